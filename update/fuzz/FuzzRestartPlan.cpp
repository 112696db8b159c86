// The plan of the renames as every start reads it from disk, where a damaged disk or a
// planted file can make it anything: whatever the bytes, the reader answers with a plan or
// a reason, and a plan it takes names only what a plan may name (the staged program names
// for a restart, program files an install may write for an install, the update program's
// temporaries beside them) and is exactly what the writer writes for it. An input whose
// first byte is "!" is the rest signed with its right checksum, as a planted file can be,
// so that the lines behind the checksum are reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updatelogic/EntityTable.h"
#include "updatelogic/RestartPlan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && text[0] == '!') {
    text.erase(0, 1);
    text += "md5 " + update::PlanChecksum(text) + "\n";
  }
  update::RestartPlan plan;
  std::string error;
  if (!update::ParseRestartPlan(text, plan, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (plan.arguments.size() != 2 || (plan.arguments[0] != "finished" && plan.arguments[0] != "failed"))
    std::abort();
  for (const auto& e : plan.entries) {
    if (plan.kind == update::PlanKind::kRestart) {
      if (update::StagedProgramName(e.name) != e.name || !e.staged.empty()) std::abort();
    } else {
      if (!update::DestinationRefusal(e.name).empty() || !update::IsProgramFile(e.name)) std::abort();
      if (!update::IsWriterTemporaryName(e.staged) || e.staged == e.backup) std::abort();
    }
    if (!e.backup.empty() && !update::IsWriterTemporaryName(e.backup)) std::abort();
  }
  // The reader takes only what the writer writes: the plan written again is the input.
  if (update::FormatRestartPlan(plan) != text) std::abort();
  return 0;
}
