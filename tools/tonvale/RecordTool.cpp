// tonvale-rec --seconds N OUT.wav: records N seconds from the microphone of the backend
// that TONVALE_AUDIO names (with file:DIR, DIR/input.wav) and writes the WAV image.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "Tonvale.h"
#include "platform/Files.h"
#include "platform/WavHeader.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: tonvale-rec --seconds N OUT.wav   (N from 1 to 3600)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "--seconds") != 0) return Usage();
  unsigned seconds = 0;
  const char* text = argv[2];
  auto [end, err] = std::from_chars(text, text + std::strlen(text), seconds);
  if (err != std::errc() || *end || seconds < 1 || seconds > 3600) return Usage();
  const char* out = argv[3];

  CZy_SoundRecord recorder;
  recorder.Open();
  if (!recorder.IsDeviceOpen()) {
    std::fprintf(stderr, "tonvale-rec: no microphone (MORLUNE_TRACE=1 tells why)\n");
    return 1;
  }
  if (!recorder.Start()) {
    std::fprintf(stderr, "tonvale-rec: the microphone does not start\n");
    return 1;
  }
  const unsigned long frames = 44100ul * seconds;
  // A microphone that stops delivering must not hold the tool for ever.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 10);
  while (recorder.GetPosition() < frames) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "tonvale-rec: the microphone stopped delivering sound\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  recorder.Stop();
  const unsigned char* image = recorder.GetRecord();
  const _SoundRecord_Data* data = recorder.GetData();
  if (!image || data->nLength < data->nHeaderLength) {
    std::fprintf(stderr, "tonvale-rec: nothing was recorded\n");
    return 1;
  }
  // The recorder stops at the block after the last poll: what came after the N seconds is
  // cut, so the file holds exactly what was asked however late the poll woke.
  std::string file(reinterpret_cast<const char*>(image), size_t(data->nLength));
  const size_t wanted = size_t(data->nHeaderLength) + frames * 4;
  if (file.size() > wanted) file.resize(wanted);
  platform::WriteWavSizes(reinterpret_cast<uint8_t*>(file.data()), file.size(), size_t(data->nHeaderLength));
  std::string error;
  if (!platform::WriteFileAtomic(out, file, &error)) {
    std::fprintf(stderr, "tonvale-rec: cannot write %s: %s\n", out, error.c_str());
    return 1;
  }
  std::printf("%s: %.2f seconds\n", out, double(file.size() - data->nHeaderLength) / 176400.0);
  return 0;
}
