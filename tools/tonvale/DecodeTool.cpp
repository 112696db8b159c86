// tonvale-decode IN OUT.wav: decodes a sound file as fast as it can through the player's
// own decoders (chosen by IN's extension, as the player chooses them) and writes the PCM
// they give as a WAV file. A developer tool: it times the decoders as whole processes
// beside other command-line decoders, and shows what the player would hear.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AudioBackend.h"
#include "Decoder.h"
#include "OutputModule.h"
#include "platform/Files.h"

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-') {
    std::fprintf(stderr, "usage: tonvale-decode IN OUT.wav\n");
    return 2;
  }
  const char* in = argv[1];
  const char* out = argv[2];
  if (tonvale::IsHttpLocation(in)) {
    std::fprintf(stderr, "tonvale-decode: %s: files only\n", in);
    return 2;
  }
  tonvale::SoundSource source;
  source.location = in;
  tonvale::OpenProblem problem = tonvale::OpenProblem::None;
  std::unique_ptr<tonvale::Decoder> decoder = tonvale::OpenDecoder(tonvale::ExtensionOf(in), source, &problem);
  if (!decoder) {
    std::fprintf(stderr, "tonvale-decode: %s cannot be decoded: %s\n", in, tonvale::OpenProblemText(problem));
    return 1;
  }
  tonvale::PcmFormat format = tonvale::OutputModule::FormatOf(decoder->Info());
  int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "tonvale-decode: cannot write %s: %s\n", out, std::strerror(errno));
    return 1;
  }
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "tonvale-decode: %s %s: %s\n", what, out, std::strerror(errno ? errno : EIO));
    ::close(fd);
    ::unlink(out);
    return 1;
  };
  std::vector<uint8_t> header = tonvale::WavHeader(format, 0);
  if (!platform::WriteAll(fd, header.data(), header.size())) return fail("cannot write");
  // 64 KB: many frames for each write, and still within the cache.
  std::vector<uint8_t> block(size_t(1) << 16);
  uint64_t dataBytes = 0;
  for (bool more = true; more;) {
    size_t written = 0;
    more = decoder->Decode(block.data(), block.size(), written);
    if (!platform::WriteAll(fd, block.data(), written)) return fail("cannot write");
    dataBytes += written;
    if (dataBytes > 0xFFFFFFD0u) {  // the data chunk's size field cannot count further
      errno = EFBIG;
      return fail("too long for a WAV file:");
    }
  }
  header = tonvale::WavHeader(format, uint32_t(dataBytes));
  if (::pwrite(fd, header.data(), header.size(), 0) != ssize_t(header.size())) return fail("cannot write");
  if (::close(fd) != 0) {
    std::fprintf(stderr, "tonvale-decode: cannot write %s: %s\n", out, std::strerror(errno));
    ::unlink(out);
    return 1;
  }
  return 0;
}
