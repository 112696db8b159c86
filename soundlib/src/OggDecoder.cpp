// Ogg Vorbis through vorbisfile, reading the decoder's own input through callbacks.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "Decoder.h"
#include "platform/Saturate.h"

namespace tonvale {
namespace {

constexpr int kMaxHoles = 4096;

class OggDecoder final : public Decoder {
 public:
  ~OggDecoder() override { Close(); }

  bool Open(std::unique_ptr<InputStream> input) override {
    Close();
    input_ = std::move(input);
    if (!input_) return false;
    ov_callbacks callbacks = {&OggDecoder::ReadCallback, &OggDecoder::SeekCallback, &OggDecoder::CloseCallback,
                              &OggDecoder::TellCallback};
    if (ov_open_callbacks(this, &file_, nullptr, 0, callbacks) != 0) {
      // vorbisfile leaves the input to us when the open fails.
      input_.reset();
      return false;
    }
    open_ = true;
    vorbis_info* vi = ov_info(&file_, -1);
    if (ov_streams(&file_) != 1 || !vi || vi->channels < 1 || vi->channels > 2 || vi->rate <= 0) {
      Close();
      return false;
    }
    channels_ = vi->channels;
    rate_ = vi->rate;
    return true;
  }

  void Close() override {
    if (open_) ov_clear(&file_);  // closes the input through the close callback
    open_ = false;
    input_.reset();
    channels_ = 0;
    rate_ = 0;
    framesOut_ = 0;
  }

  void Seek(uint64_t numerator, uint64_t denominator) override {
    if (!open_ || !ov_seekable(&file_) || denominator == 0) return;
    ogg_int64_t total = ov_pcm_total(&file_, -1);
    if (total <= 0) return;
    double fraction = std::min(1.0, double(numerator) / double(denominator));
    // A damaged stream's total can lie next to the 64-bit limit, where the double rounds over it.
    ogg_int64_t target = std::min(total, platform::SaturatingCast<ogg_int64_t>(double(total) * fraction));
    if (ov_pcm_seek(&file_, target) == 0) framesOut_ = uint64_t(target);
  }

  SoundFormatInfo Info() override {
    SoundFormatInfo info;
    if (!open_) return info;
    // Unseekable streams have no total: their error codes are no lengths.
    double seconds = ov_time_total(&file_, -1);
    info.length = seconds > 0 ? int32_t(std::min<double>(seconds, INT32_MAX)) : 0;
    long bitrate = ov_bitrate(&file_, -1);
    info.bitRate = bitrate > 0 ? int32_t(bitrate / 1000) : 0;
    info.sampleRate = int32_t(rate_);
    info.stereo = channels_ == 2;
    info.bits16 = 1;
    return info;
  }

  bool Decode(uint8_t* out, size_t capacity, size_t& written) override {
    written = 0;
    if (!open_) return false;
    const size_t frameBytes = size_t(channels_) * 2;
    int holes = 0;
    while (capacity - written >= frameBytes) {
      int section = 0;
      size_t want = std::min<size_t>(capacity - written, 1 << 20);
      want -= want % frameBytes;
      long n = ov_read(&file_, reinterpret_cast<char*>(out + written), int(want), 0, 2, 1, &section);
      if (n == OV_HOLE) {  // a gap in the data: go on behind it, but not for ever
        if (++holes > kMaxHoles) return false;
        continue;
      }
      if (n <= 0) return false;    // the end, or damage that cannot be decoded past
      if (section != 0) return false;  // a second chained stream on an unseekable input
      written += size_t(n);
      framesOut_ += uint64_t(n) / frameBytes;
    }
    return true;
  }

  uint64_t PositionFrames() override { return framesOut_; }

 private:
  static size_t ReadCallback(void* ptr, size_t size, size_t count, void* self) {
    auto* d = static_cast<OggDecoder*>(self);
    if (!d->input_ || size == 0) return 0;
    size_t got = 0;
    ReadFully(*d->input_, ptr, size * count, &got);
    return got / size;
  }

  static int SeekCallback(void* self, ogg_int64_t offset, int whence) {
    auto* d = static_cast<OggDecoder*>(self);
    if (!d->input_ || !d->input_->Seekable()) return -1;
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(d->input_->Tell())
                                                                    : ogg_int64_t(d->input_->Size());
    ogg_int64_t target = base + offset;
    if (target < 0) return -1;
    return d->input_->Seek(target, SeekOrigin::Begin) ? 0 : -1;
  }

  static int CloseCallback(void* self) {
    static_cast<OggDecoder*>(self)->input_.reset();
    return 0;
  }

  static long TellCallback(void* self) {
    auto* d = static_cast<OggDecoder*>(self);
    return d->input_ ? long(d->input_->Tell()) : -1;
  }

  std::unique_ptr<InputStream> input_;
  OggVorbis_File file_{};
  bool open_ = false;
  int channels_ = 0;
  long rate_ = 0;
  uint64_t framesOut_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> CreateOggDecoder() { return std::make_unique<OggDecoder>(); }

}  // namespace tonvale
