// "file:DIR": what would be heard is written to DIR/play-N.wav, one file per opened
// output, and the microphone hears DIR/input.wav (then silence).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "ClockedDevice.h"
#include "Decoder.h"
#include "platform/Files.h"

namespace tonvale {
namespace {

namespace fs = std::filesystem;

// One above the highest N of the play-N.wav files already in the folder.
unsigned NextPlayNumber(const fs::path& dir) {
  unsigned highest = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with("play-") || !name.ends_with(".wav")) continue;
    unsigned n = 0;
    auto digits = std::string_view(name).substr(5, name.size() - 9);
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (err == std::errc() && end == digits.data() + digits.size()) highest = std::max(highest, n);
  }
  return highest + 1;
}

class FilePlayback final : public ClockedPlayback {
 public:
  FilePlayback(const PcmFormat& format, int fd) : ClockedPlayback(format), fd_(fd) {}
  ~FilePlayback() override {
    std::vector<uint8_t> header = WavHeader(Format(), dataBytes_);
    if (::pwrite(fd_, header.data(), header.size(), 0) != ssize_t(header.size())) failed_ = true;
    ::close(fd_);
  }

 protected:
  void Heard(std::span<uint8_t> frames) override {
    if (failed_) return;
    scratch_.assign(frames.begin(), frames.end());
    ApplyVolume(scratch_, Format().bitsPerSample, ProcessVolume());
    // The data chunk's size field cannot count past 4 GB.
    if (uint64_t(dataBytes_) + scratch_.size() > 0xFFFFFFD0u ||
        !platform::WriteAll(fd_, scratch_.data(), scratch_.size())) {
      failed_ = true;
      return;
    }
    dataBytes_ += uint32_t(scratch_.size());
  }

 private:
  int fd_;
  uint32_t dataBytes_ = 0;
  bool failed_ = false;
  std::vector<uint8_t> scratch_;
};

class FileCapture final : public ClockedCapture {
 public:
  FileCapture(const PcmFormat& format, std::unique_ptr<Decoder> input) : ClockedCapture(format), input_(std::move(input)) {}

 protected:
  void Produce(uint8_t* out, size_t frames) override {
    size_t bytes = frames * Format().FrameBytes(), written = 0;
    if (input_ && !input_->Decode(out, bytes, written)) input_.reset();
    std::memset(out + written, 0, bytes - written);
  }

 private:
  std::unique_ptr<Decoder> input_;
};

class FileBackend final : public AudioBackend {
 public:
  explicit FileBackend(fs::path dir) : dir_(std::move(dir)) {}

  std::unique_ptr<PlaybackDevice> OpenPlayback(const PcmFormat& format, std::function<void()>, std::string& error) override {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      fs::path path = dir_ / ("play-" + std::to_string(NextPlayNumber(dir_)) + ".wav");
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) continue;  // another player took that number
      if (fd < 0) {
        error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return nullptr;
      }
      std::vector<uint8_t> header = WavHeader(format, 0);
      if (!platform::WriteAll(fd, header.data(), header.size())) {
        error = "cannot write " + path.string();
        ::close(fd);
        return nullptr;
      }
      return std::make_unique<FilePlayback>(format, fd);
    }
    error = "no free play-N.wav name in " + dir_.string();
    return nullptr;
  }

  std::unique_ptr<CaptureDevice> OpenCapture(const PcmFormat& format, std::string& error) override {
    fs::path path = dir_ / "input.wav";
    SoundSource source;
    source.location = path.string();
    std::unique_ptr<Decoder> input = OpenDecoder("WAV", source);
    if (!input) {
      error = "cannot read " + path.string() + " as a PCM WAV file";
      return nullptr;
    }
    SoundFormatInfo info = input->Info();
    if (uint32_t(info.sampleRate) != format.sampleRate || (info.stereo ? 2 : 1) != format.channels ||
        (info.bits16 ? 16 : 8) != format.bitsPerSample) {
      error = path.string() + " must hold " + std::to_string(format.sampleRate) + " samples a second, " +
              std::to_string(format.bitsPerSample) + "-bit, " + std::to_string(format.channels) + " channels";
      return nullptr;
    }
    return std::make_unique<FileCapture>(format, std::move(input));
  }

 private:
  fs::path dir_;
};

}  // namespace

std::shared_ptr<AudioBackend> CreateFileBackend(std::filesystem::path dir) {
  return std::make_shared<FileBackend>(std::move(dir));
}

}  // namespace tonvale
