// The update check's reply comes from the network: the pairs and the update list inside
// must never crash the reader or the writer of "update.dat", and the list written must
// hold Morlune's marker exactly when the reply came over HTTPS.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "shellcommon/UpdateList.h"
#include "shellcommon/XmlLayer.h"
#include "shellupdatecheck/UpdateCheck.h"

namespace {

const std::filesystem::path& Target() {
  static const std::filesystem::path path = [] {
    char pattern[] = "/tmp/fuzz-update-reply-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return std::filesystem::path(dir ? dir : "/tmp") / "update.dat";
  }();
  return path;
}

int Markers(const std::filesystem::path& path) {
  XmlDocument doc = XmlLoadFile(path.c_str());
  XmlElement* root = XmlGetRoot(doc);
  int n = 0;
  if (root)
    for (auto& child : root->children) n += child->name == updatecheck::kTransportElement;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const updatecheck::UpdateReply reply = updatecheck::ReadUpdateReply(bytes);
  if (reply.stop && reply.success) __builtin_trap();
  std::vector<UpdateFileRecord> installed(1);
  installed[0] = {};
  installed[0].fileName[0] = L'a';
  const bool verified = size % 2 == 0;
  std::error_code ec;
  std::filesystem::remove(Target(), ec);
  updatecheck::ListResult r =
      updatecheck::WriteUpdateList(reply.listGbk.empty() ? bytes : reply.listGbk, installed, verified, Target(),
                                   [](int) { return std::wstring(L"t"); });
  if (r.written && Markers(Target()) != (verified ? 1 : 0)) __builtin_trap();
  if (!r.parsed && std::filesystem::exists(Target(), ec)) __builtin_trap();
  return 0;
}
