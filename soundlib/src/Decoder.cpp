// Choosing a decoder by extension, and the ID3 tag that may precede WAV and MPEG data.
#include "Decoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/TextCodec.h"

namespace tonvale {
namespace {

// What is wrong with the source itself, whatever its type; None when nothing is.
OpenProblem ProblemOfSource(const SoundSource& source) {
  if (source.memory) return source.bytes.empty() ? OpenProblem::Empty : OpenProblem::None;
  if (IsHttpLocation(source.location)) return OpenProblem::None;
  struct stat st;
  if (source.location.empty()) return OpenProblem::Missing;
  if (::stat(source.location.c_str(), &st) != 0) return errno == EACCES ? OpenProblem::Unreadable : OpenProblem::Missing;
  if (S_ISDIR(st.st_mode)) return OpenProblem::Folder;
  if (!S_ISREG(st.st_mode)) return OpenProblem::NotAFile;
  if (::access(source.location.c_str(), R_OK) != 0) return OpenProblem::Unreadable;
  if (st.st_size == 0) return OpenProblem::Empty;
  return OpenProblem::None;
}

}  // namespace

const char* OpenProblemText(OpenProblem problem) {
  switch (problem) {
    case OpenProblem::None: return "no problem";
    case OpenProblem::Missing: return "no such file";
    case OpenProblem::Folder: return "is a folder";
    case OpenProblem::NotAFile: return "is not a file";
    case OpenProblem::Unreadable: return "cannot be read";
    case OpenProblem::Empty: return "is empty";
    case OpenProblem::UnknownType: return "unknown sound type (WAV, MP3, MP2, MP1 and OGG play)";
    case OpenProblem::NotItsType: return "not a sound of its type, or damaged";
    case OpenProblem::NoSound: return "no playable sound came from the address";
    case OpenProblem::NoDevice: return "the sound device would not open";
  }
  return "unknown problem";
}

std::string_view ExtensionOf(std::string_view path) {
  size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

std::unique_ptr<Decoder> OpenDecoder(std::string_view extension, const SoundSource& source,
                                     OpenProblem* problem) {
  using platform::EqualsNoCaseAscii;
  // The source's own problem comes first: a missing "x.aac" is missing before it is of an
  // unknown type.
  auto refuse = [&](OpenProblem otherwise) -> std::unique_ptr<Decoder> {
    if (problem) {
      OpenProblem own = ProblemOfSource(source);
      *problem = own != OpenProblem::None ? own : otherwise;
    }
    return nullptr;
  };
  if (problem) *problem = OpenProblem::None;
  std::unique_ptr<Decoder> decoder;
  if (EqualsNoCaseAscii(extension, "WAV")) {
    decoder = CreateWavDecoder();
  } else if (EqualsNoCaseAscii(extension, "MP3") || EqualsNoCaseAscii(extension, "MP2") ||
             EqualsNoCaseAscii(extension, "MP1")) {
    decoder = CreateMpegDecoder();
  } else if (EqualsNoCaseAscii(extension, "OGG")) {
    decoder = CreateOggDecoder();
  } else {
    return refuse(OpenProblem::UnknownType);
  }
  bool network = !source.memory && IsHttpLocation(source.location);
  std::unique_ptr<InputStream> input = OpenInputStream(source);
  if (!input) return refuse(network ? OpenProblem::NoSound : OpenProblem::Unreadable);
  if (!decoder->Open(std::move(input))) return refuse(network ? OpenProblem::NoSound : OpenProblem::NotItsType);
  return decoder;
}

bool SkipId3Tag(InputStream& input, std::vector<uint8_t>& head, uint64_t& tagLength) {
  tagLength = 0;
  head.assign(10, 0);
  size_t got = 0;
  ReadFully(input, head.data(), head.size(), &got);
  head.resize(got);
  bool tag = got == 10 && head[0] == 'I' && head[1] == 'D' && head[2] == '3' && !(head[6] & 0x80) &&
             !(head[7] & 0x80) && !(head[8] & 0x80) && !(head[9] & 0x80);
  if (!tag) {
    if (input.Seekable() && input.Seek(0, SeekOrigin::Begin)) head.clear();
    return true;
  }
  uint64_t size = (uint64_t(head[6]) << 21) | (uint64_t(head[7]) << 14) | (uint64_t(head[8]) << 7) | head[9];
  head.clear();
  tagLength = 10 + size;
  return SkipForward(input, size);
}

}  // namespace tonvale
