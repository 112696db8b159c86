// The decoders: each turns one sound format into PCM for the output (16-bit signed, or
// 8-bit unsigned for 8-bit WAV files), little-endian, interleaved, always whole frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "InputStream.h"

namespace tonvale {

struct SoundFormatInfo {
  int32_t length = 0;      // whole seconds
  int32_t bitRate = 0;     // kbit/s
  int32_t sampleRate = 0;
  int32_t stereo = 0;
  int32_t bits16 = 0;

  size_t FrameBytes() const { return size_t(stereo ? 2 : 1) * (bits16 ? 2 : 1); }
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Takes the input; on failure it is closed and false returned.
  virtual bool Open(std::unique_ptr<InputStream> input) = 0;
  virtual void Close() = 0;
  // Moves to numerator ÷ denominator of the sound (nothing on inputs that cannot seek).
  virtual void Seek(uint64_t numerator, uint64_t denominator) = 0;
  virtual SoundFormatInfo Info() = 0;
  // Fills up to `capacity` bytes; false at the end of the sound, with `written` holding
  // what came before the end.
  virtual bool Decode(uint8_t* buffer, size_t capacity, size_t& written) = 0;
  // Frame of the sound that the next Decode starts with.
  virtual uint64_t PositionFrames() = 0;
  // Whole seconds of PositionFrames.
  uint32_t Position() {
    SoundFormatInfo info = Info();
    return info.sampleRate > 0 ? uint32_t(PositionFrames() / uint64_t(info.sampleRate)) : 0;
  }
};

std::unique_ptr<Decoder> CreateWavDecoder();
std::unique_ptr<Decoder> CreateMpegDecoder();
std::unique_ptr<Decoder> CreateOggDecoder();

// The text after the last "." of a path; empty when there is none.
std::string_view ExtensionOf(std::string_view path);

// Why a sound did not open, for the trace and for the tools.
enum class OpenProblem {
  None,
  Missing,      // no such file
  Folder,
  NotAFile,     // a device, a pipe or the like
  Unreadable,
  Empty,
  UnknownType,  // an extension no decoder takes
  NotItsType,   // the bytes are not (or no longer) a sound of that type
  NoSound,      // an address gave nothing playable
  NoDevice,     // the sound opened, the device did not
};
const char* OpenProblemText(OpenProblem problem);

// Opens the decoder whose format the extension names ("WAV"; "MP3", "MP2", "MP1"; "OGG",
// in any case) over the source. Null for another extension or a sound that does not open;
// then `problem` (when given) says why.
std::unique_ptr<Decoder> OpenDecoder(std::string_view extension, const SoundSource& source,
                                     OpenProblem* problem = nullptr);

// Skips an ID3v2 tag at the start of the input; `tagLength` is 10 + its size, or 0 without
// a tag. Reads the first 10 bytes: when they are no tag they are handed back in `head`
// (on a seekable input the input moves back to its start instead and `head` stays empty).
// False when a tag claims more bytes than the input holds.
bool SkipId3Tag(InputStream& input, std::vector<uint8_t>& head, uint64_t& tagLength);

// Frames of `bytes` decoded bytes.
inline uint64_t FramesOf(size_t bytes, const SoundFormatInfo& info) {
  return info.FrameBytes() ? bytes / info.FrameBytes() : 0;
}

}  // namespace tonvale
