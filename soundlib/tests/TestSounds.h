// Helpers the sound library's tests share: fixture sounds, decoding a whole sound, WAV
// bytes made in memory, a pitch estimate, and a small HTTP server on 127.0.0.1.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Decoder.h"

namespace tonvale::test {

std::string Fixture(const std::string& name);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

struct Decoded {
  SoundFormatInfo info;
  std::vector<uint8_t> pcm;
  double Seconds() const;
  // Left (or only) channel of 16-bit PCM.
  std::vector<int16_t> Left() const;
};

// Decodes to the end, 32 KB at a time (at most `limitBytes`).
Decoded DecodeAll(Decoder& decoder, size_t limitBytes = size_t(1) << 28);

// A PCM WAV file in memory; `extra` chunks (id + bytes) go before or after the data.
struct Chunk {
  std::string id;
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> MakeWav(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits,
                             const std::vector<uint8_t>& data, const std::vector<Chunk>& before = {},
                             const std::vector<Chunk>& after = {});
// 16-bit stereo samples of a sine (the same on both channels).
std::vector<uint8_t> SineStereo16(double hz, double seconds, uint32_t rate, double amplitude);

// Frequency of a tone from its zero crossings (with hysteresis, so that the dither noise
// of silent stretches does not count).
double ZeroCrossingHz(const std::vector<int16_t>& samples, uint32_t rate);

// A memory source over a copy of `bytes` that the source keeps alive.
SoundSource MemorySource(const std::vector<uint8_t>& bytes);

// A one-connection-at-a-time HTTP server on 127.0.0.1. The handler gets the request path
// and the connected socket, and writes whatever the test needs.
class LoopbackServer {
 public:
  using Handler = std::function<void(const std::string& path, int socket, const std::atomic<bool>& stopping)>;
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  int Port() const { return port_; }
  std::string Url(const std::string& path) const;

  static void Respond(int socket, int status, const std::vector<uint8_t>& body);
  static bool SendAll(int socket, const void* data, size_t size);

 private:
  void Run();
  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A port on 127.0.0.1 that nobody listens on.
int ClosedPort();

}  // namespace tonvale::test
