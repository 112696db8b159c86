// Texts to speak come from pages ("playsound") and from course data: splitting them into
// voice runs and building their sound keys must never crash, lose a byte of a run or pass
// the 254-byte key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/TextCodec.h"
#include "shellspeech/SpeakOperation.h"
#include "shellspeech/TtsEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  // The runs put together give the text back, spaces-only texts aside.
  std::string joined;
  for (const shellspeech::TtsRun& run : shellspeech::SplitTtsRuns(bytes)) {
    if (run.gbk.empty()) std::abort();
    joined += run.gbk;
  }
  if (joined != bytes && bytes.find_first_not_of(' ') != std::string::npos) std::abort();

  if (shellspeech::BuildSoundKey(bytes).size() > 254) std::abort();

  std::string gbk;
  if (shellspeech::SpeakTextToGbk(platform::GbkToWideLossy(bytes), gbk)) {
    if (gbk.size() > 254) std::abort();
    std::wstring back;
    if (!platform::DecodeGbk(gbk, back)) std::abort();  // never cut inside a character
  }
  return 0;
}
