// WAV files of PCM samples, 8 or 16 bits, mono or stereo, played as they are stored.
#include <algorithm>
#include <cstring>

#include "Decoder.h"

namespace tonvale {
namespace {

// Highest sample rate TakeFormat accepts. Because a rate of 0 is refused as well, the
// bytes-per-second divisor in ParseHeader is never zero.
constexpr uint32_t kMaxSampleRate = 384000;

// Little-endian, as RIFF stores its numbers: the bytes 10 27 00 00 read as 0x2710 = 10000.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Open parses the header up to the first byte of the data chunk and leaves the input there. Decode
// then reads the samples straight through in whole frames, and played_ counts how many data bytes
// have gone out.
class WavDecoder final : public Decoder {
 public:
  bool Open(std::unique_ptr<InputStream> input) override {
    // Resets any earlier file first, so a reused decoder never mixes state from two inputs.
    Close();
    input_ = std::move(input);
    if (!input_ || !ParseHeader()) {
      // Close on failure releases the input, so a refused file does not stay open.
      Close();
      return false;
    }
    return true;
  }

  void Close() override {
    input_.reset();
    head_.clear();
    headPos_ = 0;
    consumed_ = 0;
    dataSize_ = 0;
    played_ = 0;
    info_ = SoundFormatInfo();
  }

  void Seek(uint64_t numerator, uint64_t denominator) override {
    if (!input_ || !input_->Seekable() || denominator == 0) return;
    double fraction = std::min(1.0, double(numerator) / double(denominator));
    // Masking to a multiple of 4 always gives whole frames, because a frame is 1, 2 or 4 bytes.
    // For example, half of 352800 bytes gives 176400.
    uint64_t offset = uint64_t(fraction * double(dataSize_)) & ~uint64_t(3);
    offset = std::min(offset, dataSize_ - dataSize_ % info_.FrameBytes());
    // dataStart_ is an absolute offset that already counts any leading ID3 tag. played_ moves only
    // if the stream really seeked.
    if (input_->Seek(int64_t(dataStart_ + offset), SeekOrigin::Begin)) played_ = offset;
  }

  SoundFormatInfo Info() override { return info_; }

  bool Decode(uint8_t* buffer, size_t capacity, size_t& written) override {
    written = 0;
    if (!input_) return false;
    size_t frame = info_.FrameBytes();
    uint64_t left = dataSize_ - played_;
    // For example, a capacity of 1001 with 4-byte frames asks for 1000 bytes, or fewer if less
    // data is left.
    size_t want = size_t(std::min<uint64_t>(capacity - capacity % frame, left));
    // Also false when the capacity is smaller than one frame.
    if (want == 0) return false;
    size_t got = 0;
    ReadFully(*input_, buffer, want, &got);
    got -= got % frame;  // a cut-off last frame is not played
    played_ += got;
    written = got;
    // A short read from the input ends playback even if the header promised more data.
    return got == want && played_ < dataSize_;
  }

  // Guards the division when FrameBytes() is 0.
  uint64_t PositionFrames() override { return info_.FrameBytes() ? played_ / info_.FrameBytes() : 0; }

 private:
  // Reads the bytes handed back by the tag check first, then the input.
  bool ReadHeader(void* out, size_t n) {
    auto* dst = static_cast<uint8_t*>(out);
    // Bytes the ID3 check already read from the input are still waiting in head_. They must be
    // used first, or the header would be read out of order.
    size_t fromHead = std::min(n, head_.size() - headPos_);
    std::memcpy(dst, head_.data() + headPos_, fromHead);
    headPos_ += fromHead;
    size_t got = 0;
    bool ok = ReadFully(*input_, dst + fromHead, n - fromHead, &got);
    // consumed_ tracks the file offset reached, counting bytes from head_ and from the input
    // alike.
    consumed_ += fromHead + got;
    return ok;
  }

  bool SkipHeader(uint64_t n) {
    size_t fromHead = size_t(std::min<uint64_t>(n, head_.size() - headPos_));
    headPos_ += fromHead;
    n -= fromHead;
    if (!SkipForward(*input_, n)) return false;
    consumed_ += fromHead + n;
    return true;
  }

  bool ParseHeader() {
    uint64_t tag = 0;
    // consumed_ starts at the tag's size, so every later offset is relative to the start of the
    // file.
    if (!SkipId3Tag(*input_, head_, tag)) return false;
    consumed_ = tag;
    uint8_t riff[12];
    // Bytes 4 to 7 hold the RIFF size, which is not checked.
    if (!ReadHeader(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
      return false;
    bool haveFormat = false;
    for (;;) {
      uint8_t chunk[8];
      if (!ReadHeader(chunk, 8)) return false;
      uint32_t size = U32(chunk + 4);
      if (std::memcmp(chunk, "fmt ", 4) == 0) {
        if (size < 16) return false;
        uint8_t fmt[16];
        // A format chunk may be longer than 16 bytes. A size of 18 skips 2 bytes, and a size of 17
        // skips 1 plus the pad byte.
        if (!ReadHeader(fmt, 16) || !SkipHeader(uint64_t(size - 16) + (size & 1))) return false;
        if (!TakeFormat(fmt)) return false;
        haveFormat = true;
      } else if (std::memcmp(chunk, "data", 4) == 0) {
        // A data chunk before any format chunk is refused.
        if (!haveFormat) return false;
        dataStart_ = consumed_;
        dataSize_ = size;
        break;
      } else if (!SkipHeader(uint64_t(size) + (size & 1))) {  // chunks are padded to even sizes
        return false;
      }
    }
    uint64_t total = input_->Size();
    // Trims the size to what the file holds, so a cut-short file plays what is there. A Size() of
    // 0 means the size is unknown, and the header value then stands.
    if (total) dataSize_ = std::min<uint64_t>(dataSize_, total > dataStart_ ? total - dataStart_ : 0);
    dataSize_ -= dataSize_ % info_.FrameBytes();
    uint64_t bytesPerSecond = uint64_t(info_.sampleRate) * info_.FrameBytes();
    // Counts whole seconds, truncated: 352800 bytes at 176400 bytes per second gives 2, and half a
    // second gives 0.
    info_.length = int32_t(dataSize_ / bytesPerSecond);
    return true;
  }

  // Only what the output can play: PCM, 1 or 2 channels, 8 or 16 bits, a real rate.
  bool TakeFormat(const uint8_t* fmt) {
    uint16_t formatTag = U16(fmt), channels = U16(fmt + 2), bits = U16(fmt + 14);
    uint32_t rate = U32(fmt + 4);
    if (formatTag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0 ||
        rate > kMaxSampleRate)
      return false;
    info_.sampleRate = int32_t(rate);
    info_.stereo = channels == 2;
    info_.bits16 = bits == 16;
    // In kbit/s: 2 × 16 × 44100 / 1000 gives 1411.
    info_.bitRate = int32_t(uint64_t(channels) * bits * rate / 1000);
    return true;
  }

  std::unique_ptr<InputStream> input_;
  // Bytes read while checking for an ID3 tag. ReadHeader and SkipHeader take from here, starting
  // at headPos_, before they touch the input.
  std::vector<uint8_t> head_;
  size_t headPos_ = 0;
  uint64_t consumed_ = 0;
  // Offset of the first sample byte. Seek adds to it.
  uint64_t dataStart_ = 0;
  uint64_t dataSize_ = 0;
  uint64_t played_ = 0;
  SoundFormatInfo info_;
};

}  // namespace

std::unique_ptr<Decoder> CreateWavDecoder() { return std::make_unique<WavDecoder>(); }

}  // namespace tonvale
