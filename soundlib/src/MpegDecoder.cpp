// MPEG audio layers I to III through libmad, dithered to 16 bits.
#include <mad.h>

#include <algorithm>
#include <cstring>

#include "Decoder.h"

namespace tonvale {
namespace {

constexpr size_t kInputBytes = 40000;
constexpr uint64_t kPrerollBytes = 4096;

// Noise-shaped dither from libmad's fixed point (28 fraction bits) to 16 bits. One state
// per channel and per decoder, so that players on different threads share nothing.
struct Dither {
  int64_t error[3] = {0, 0, 0};
  uint32_t random = 0;

  int16_t Apply(mad_fixed_t in) {
    constexpr int64_t kMax = int64_t(MAD_F_ONE) - 1, kMin = -int64_t(MAD_F_ONE);
    int64_t sample = int64_t(in) + error[0] - error[1] + error[2];
    error[2] = error[1];
    error[1] = error[0] / 2;
    uint32_t next = random * 1664525u + 1013904223u;
    int64_t output = sample + 4096 + int64_t(next & 0x1FFF) - int64_t(random & 0x1FFF);
    random = next;
    if (output > kMax) {
      output = kMax;
      if (sample > kMax) sample = kMax;
    } else if (output < kMin) {
      output = kMin;
      if (sample < kMin) sample = kMin;
    }
    output &= ~int64_t(0x1FFF);
    error[0] = sample - output;
    return int16_t(output >> 13);
  }
};

struct XingHeader {
  bool haveFrames = false;
  uint32_t frames = 0;
  bool haveToc = false;
  uint8_t toc[100] = {};
};

// The Xing (or, from LAME for constant bit rates, "Info") header in the ancillary data of
// the first frame. A header too short for what its flags announce is ignored.
bool ParseXing(mad_bitptr ptr, unsigned bits, XingHeader& out) {
  if (bits < 64) return false;
  unsigned long magic = mad_bit_read(&ptr, 32);
  if (magic != 0x58696E67UL && magic != 0x496E666FUL) return false;  // "Xing", "Info"
  unsigned long flags = mad_bit_read(&ptr, 32);
  bits -= 64;
  unsigned need = (flags & 1 ? 32 : 0) + (flags & 2 ? 32 : 0) + (flags & 4 ? 800 : 0) + (flags & 8 ? 32 : 0);
  if (bits < need) return false;
  XingHeader x;
  if (flags & 1) {
    x.haveFrames = true;
    x.frames = uint32_t(mad_bit_read(&ptr, 32));
  }
  if (flags & 2) mad_bit_read(&ptr, 32);
  if (flags & 4) {
    x.haveToc = true;
    for (auto& entry : x.toc) entry = uint8_t(mad_bit_read(&ptr, 8));
  }
  out = x;
  return true;
}

class MpegDecoder final : public Decoder {
 public:
  MpegDecoder() : buffer_(kInputBytes + MAD_BUFFER_GUARD) { InitMad(); }
  ~MpegDecoder() override { FinishMad(); }

  bool Open(std::unique_ptr<InputStream> input) override {
    Close();
    input_ = std::move(input);
    if (!input_ || !SkipId3Tag(*input_, head_, startOffset_)) {
      Close();
      return false;
    }
    fileSize_ = input_->Size();
    if (input_->Seekable()) {
      endTagBytes_ = MeasureEndTags();
      if (!input_->Seek(int64_t(startOffset_), SeekOrigin::Begin)) {
        Close();
        return false;
      }
    }
    bufferOffset_ = input_->Seekable() ? startOffset_ : 0;
    if (!Scan()) {
      Close();
      return false;
    }
    return true;
  }

  void Close() override {
    input_.reset();
    head_.clear();
    FinishMad();
    InitMad();
    guardAdded_ = false;
    refilled_ = false;
    xingFrame_ = false;
    startOffset_ = fileSize_ = endTagBytes_ = bufferOffset_ = 0;
    sampleRate_ = channels_ = 0;
    bitRate_ = 0;
    xing_ = XingHeader();
    durationMs_ = 0;
    framesOut_ = frameCount_ = 0;
    bitRateSum_ = 0;
    skipFrames_ = 0;
    dither_[0] = dither_[1] = Dither();
  }

  void Seek(uint64_t numerator, uint64_t denominator) override {
    if (!input_ || !input_->Seekable() || denominator == 0) return;
    double fraction = std::min(1.0, double(numerator) / double(denominator));
    double byteFraction = fraction;
    if (xing_.haveToc) {
      int i = std::min(99, int(fraction * 100));
      double a = xing_.toc[i], b = i < 99 ? xing_.toc[i + 1] : 256.0;
      byteFraction = ((fraction * 100 - i) * (b - a) + a) / 256.0;
    }
    uint64_t target = startOffset_ + uint64_t(byteFraction * double(AudioBytes()));
    // Frames borrow data from the frames before them (the bit reservoir): start decoding a
    // little earlier and play from the first frame at the target, so that it is whole.
    uint64_t from = target > startOffset_ + kPrerollBytes ? target - kPrerollBytes : startOffset_;
    if (!input_->Seek(int64_t(from), SeekOrigin::Begin)) return;
    FinishMad();
    InitMad();
    guardAdded_ = false;
    head_.clear();
    bufferOffset_ = from;
    framesOut_ = uint64_t(double(durationMs_) * fraction * sampleRate_ / 1000.0);
    skipFrames_ = 0;
    if (numerator == 0) {
      skipFrames_ = xingFrame_ ? 1 : 0;
      return;
    }
    while (NextFrame()) {
      uint64_t at = bufferOffset_ + uint64_t(stream_.this_frame - buffer_.data());
      if (at < target || (xingFrame_ && at == startOffset_)) continue;
      mad_synth_frame(&synth_, &frame_);
      pcmPos_ = 0;
      break;
    }
  }

  SoundFormatInfo Info() override {
    SoundFormatInfo info;
    if (!input_) return info;
    // Without a frame count the duration is an estimate from the size; the average bit
    // rate of what was decoded refines it.
    if (!xing_.haveFrames && frameCount_ > 0 && bitRateSum_ > 0 && AudioBytes() > 0) {
      uint64_t average = bitRateSum_ / frameCount_;
      if (average > 0) durationMs_ = AudioBytes() * 8 / average;
      uint64_t positionMs = framesOut_ * 1000 / uint64_t(sampleRate_);
      if (positionMs > durationMs_) {
        durationMs_ = positionMs;
        fileSize_ = input_->Size();
      }
    }
    info.length = int32_t(std::min<uint64_t>(durationMs_ / 1000, INT32_MAX));
    info.bitRate = int32_t(bitRate_ / 1000);
    info.sampleRate = int32_t(sampleRate_);
    info.stereo = channels_ == 2;
    info.bits16 = 1;
    return info;
  }

  bool Decode(uint8_t* out, size_t capacity, size_t& written) override {
    written = 0;
    if (!input_) return false;
    const size_t frameBytes = size_t(channels_) * 2;
    while (written + frameBytes <= capacity) {
      if (pcmPos_ >= synth_.pcm.length) {
        if (!NextFrame()) return false;
        if (skipFrames_ > 0) {  // the Xing frame holds no sound
          --skipFrames_;
          continue;
        }
        ++frameCount_;
        bitRate_ = frame_.header.bitrate;
        bitRateSum_ += frame_.header.bitrate / 1000;
        mad_synth_frame(&synth_, &frame_);
        pcmPos_ = 0;
        continue;
      }
      const mad_pcm& pcm = synth_.pcm;
      mad_fixed_t left = pcm.samples[0][pcmPos_];
      mad_fixed_t right = pcm.channels == 2 ? pcm.samples[1][pcmPos_] : left;
      Put16(out + written, dither_[0].Apply(left));
      if (channels_ == 2) Put16(out + written + 2, dither_[1].Apply(right));
      written += frameBytes;
      ++pcmPos_;
      ++framesOut_;
    }
    return true;
  }

  uint64_t PositionFrames() override { return framesOut_; }

 private:
  static void Put16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(uint16_t(v) & 0xFF);
    p[1] = uint8_t(uint16_t(v) >> 8);
  }

  // The bytes of the frames: the file without its tags (cover art alone can be many times
  // the size of the sound).
  uint64_t AudioBytes() const {
    uint64_t tags = startOffset_ + endTagBytes_;
    return fileSize_ > tags ? fileSize_ - tags : 0;
  }

  // Bytes of the tags at the end of a seekable input: an ID3v1 tag ("TAG", 128 bytes) and
  // an APE tag (a 32-byte footer "APETAGEX" whose size covers items and footer, plus a
  // 32-byte header when its flags say so), in either order. A tag claiming more than the
  // space behind the start tag is not one.
  uint64_t MeasureEndTags() {
    uint64_t end = fileSize_;
    uint8_t block[32];
    auto readAt = [&](uint64_t offset, size_t count) {
      return input_->Seek(int64_t(offset), SeekOrigin::Begin) && ReadFully(*input_, block, count);
    };
    for (int round = 0; round < 4; ++round) {
      if (end >= startOffset_ + 128 && readAt(end - 128, 3) && std::memcmp(block, "TAG", 3) == 0) {
        end -= 128;
        continue;
      }
      if (end >= startOffset_ + 32 && readAt(end - 32, 32) && std::memcmp(block, "APETAGEX", 8) == 0) {
        auto le32 = [&](int at) {
          return uint32_t(block[at]) | uint32_t(block[at + 1]) << 8 | uint32_t(block[at + 2]) << 16 |
                 uint32_t(block[at + 3]) << 24;
        };
        uint64_t size = le32(12) + ((le32(20) & 0x80000000u) != 0 ? 32u : 0u);
        if (le32(12) < 32 || size > end - startOffset_) break;
        end -= size;
        continue;
      }
      break;
    }
    return fileSize_ - end;
  }

  void InitMad() {
    mad_stream_init(&stream_);
    mad_frame_init(&frame_);
    mad_synth_init(&synth_);
    pcmPos_ = 0;
  }

  void FinishMad() {
    mad_synth_finish(&synth_);
    mad_frame_finish(&frame_);
    mad_stream_finish(&stream_);
  }

  // Moves what libmad has not used to the front and reads more behind it. At the end of
  // the input, libmad's guard bytes (zeros) follow the last frame so that it decodes too.
  bool Fill() {
    if (guardAdded_) return false;
    size_t rest = 0;
    if (stream_.buffer && stream_.next_frame) {
      rest = size_t(stream_.bufend - stream_.next_frame);
      bufferOffset_ += uint64_t(stream_.next_frame - buffer_.data());
      std::memmove(buffer_.data(), stream_.next_frame, rest);
    }
    if (rest >= kInputBytes) return false;  // a whole buffer without a frame
    if (stream_.buffer) refilled_ = true;
    size_t got = std::min(head_.size(), kInputBytes - rest);
    std::memcpy(buffer_.data() + rest, head_.data(), got);
    head_.erase(head_.begin(), head_.begin() + ptrdiff_t(got));
    size_t more = 0, want = kInputBytes - rest - got;
    if (endTagBytes_ > 0) {  // the end tags are no frames: stop in front of them
      uint64_t end = fileSize_ - endTagBytes_, at = input_->Tell();
      want = size_t(std::min<uint64_t>(want, end > at ? end - at : 0));
    }
    if (want > 0) input_->Read(buffer_.data() + rest + got, want, more);
    got += more;
    if (got == 0) {
      std::memset(buffer_.data() + rest, 0, MAD_BUFFER_GUARD);
      got = MAD_BUFFER_GUARD;
      guardAdded_ = true;
    }
    mad_stream_buffer(&stream_, buffer_.data(), rest + got);
    stream_.error = MAD_ERROR_NONE;
    return true;
  }

  // The next frame of the sound's own sample rate. Recoverable errors are skipped; any
  // other error, or the end of the input, ends the sound.
  bool NextFrame() {
    for (;;) {
      if (!stream_.buffer || stream_.error == MAD_ERROR_BUFLEN) {
        if (!Fill()) return false;
      }
      if (mad_frame_decode(&frame_, &stream_) == 0) {
        if (sampleRate_ != 0 && frame_.header.samplerate != sampleRate_) continue;
        return true;
      }
      if (stream_.error == MAD_ERROR_BUFLEN || MAD_RECOVERABLE(stream_.error)) continue;
      return false;
    }
  }

  // Reads the first frames for the format and, when the first holds one, the Xing header;
  // then goes back to the first frame.
  bool Scan() {
    int frames = 0;
    bool xing = false;
    mad_header first{};
    while (frames < 2 && NextFrame()) {
      if (frames == 0) {
        sampleRate_ = frame_.header.samplerate;
        first = frame_.header;
        xing = ParseXing(stream_.anc_ptr, stream_.anc_bitlen, xing_);
      }
      bitRate_ = frame_.header.bitrate;
      channels_ = frame_.header.mode == MAD_MODE_SINGLE_CHANNEL ? 1 : 2;
      ++frames;
      if (xing) break;
    }
    if (frames == 0 || sampleRate_ == 0) return false;
    if (xing_.haveFrames) {
      mad_timer_t total = first.duration;
      mad_timer_multiply(&total, long(xing_.frames));
      durationMs_ = uint64_t(std::max<long>(0, mad_timer_count(total, MAD_UNITS_MILLISECONDS)));
    } else if (bitRate_ > 0) {
      durationMs_ = AudioBytes() * 8000 / bitRate_;
    }
    xingFrame_ = xing;
    if (!refilled_ && stream_.buffer) {
      // Everything scanned is still in the buffer: start over from it without reading.
      size_t held = size_t(stream_.bufend - stream_.buffer);
      FinishMad();
      InitMad();
      mad_stream_buffer(&stream_, buffer_.data(), held);
      skipFrames_ = xing ? 1 : 0;
    } else if (input_->Seekable() && input_->Seek(int64_t(startOffset_), SeekOrigin::Begin)) {
      FinishMad();
      InitMad();
      guardAdded_ = false;
      bufferOffset_ = startOffset_;
      skipFrames_ = xing ? 1 : 0;
    }
    mad_frame_mute(&frame_);
    mad_synth_mute(&synth_);
    synth_.pcm.length = 0;
    pcmPos_ = 0;
    return true;
  }

  std::unique_ptr<InputStream> input_;
  std::vector<uint8_t> head_;
  std::vector<uint8_t> buffer_;
  mad_stream stream_;
  mad_frame frame_;
  mad_synth synth_;
  unsigned pcmPos_ = 0;
  bool guardAdded_ = false;
  bool refilled_ = false;
  bool xingFrame_ = false;  // the first frame holds the Xing header, not sound
  uint64_t bufferOffset_ = 0;  // input position of the buffer's first byte
  uint64_t startOffset_ = 0;
  uint64_t fileSize_ = 0;
  uint64_t endTagBytes_ = 0;  // ID3v1 and APE tags behind the last frame
  unsigned sampleRate_ = 0;
  int channels_ = 0;
  unsigned long bitRate_ = 0;
  XingHeader xing_;
  uint64_t durationMs_ = 0;
  uint64_t framesOut_ = 0;
  uint64_t frameCount_ = 0;
  uint64_t bitRateSum_ = 0;
  int skipFrames_ = 0;
  Dither dither_[2];
};

}  // namespace

std::unique_ptr<Decoder> CreateMpegDecoder() { return std::make_unique<MpegDecoder>(); }

}  // namespace tonvale
