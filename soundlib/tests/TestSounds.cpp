#include "TestSounds.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/ByteIO.h"

namespace tonvale::test {

std::string Fixture(const std::string& name) { return std::string(TONVALE_FIXTURES) + "/" + name; }

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double Decoded::Seconds() const {
  // Whole frames divided by the rate: 176400 bytes of 4-byte frames at 44100 give 1.0 s. A rate of
  // 0 gives 0.
  return info.sampleRate > 0 ? double(pcm.size() / info.FrameBytes()) / info.sampleRate : 0.0;
}

std::vector<int16_t> Decoded::Left() const {
  std::vector<int16_t> out;
  size_t step = info.FrameBytes();
  // Takes the first two bytes of each frame as a little-endian sample, so the result is meaningful
  // only for 16-bit PCM.
  for (size_t i = 0; i + 1 < pcm.size(); i += step) out.push_back(int16_t(uint16_t(pcm[i] | pcm[i + 1] << 8)));
  return out;
}

Decoded DecodeAll(Decoder& decoder, size_t limitBytes) {
  Decoded d;
  d.info = decoder.Info();
  std::vector<uint8_t> block(32768);
  // Stops at the limit, at the decoder's end or when nothing was written. The result can pass the
  // limit by up to one 32 KB block.
  while (d.pcm.size() < limitBytes) {
    size_t written = 0;
    bool more = decoder.Decode(block.data(), block.size(), written);
    d.pcm.insert(d.pcm.end(), block.begin(), block.begin() + ptrdiff_t(written));
    if (!more || written == 0) break;
  }
  return d;
}

std::vector<uint8_t> MakeWav(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits,
                             const std::vector<uint8_t>& data, const std::vector<Chunk>& before,
                             const std::vector<Chunk>& after) {
  platform::ByteWriter body;
  body.WriteBytes("WAVE", 4);
  // Odd-sized chunks get a zero pad byte, while the size field keeps the unpadded length.
  auto chunk = [&](const std::string& id, const std::vector<uint8_t>& bytes) {
    body.WriteBytes(id.data(), 4);
    body.WriteU32(uint32_t(bytes.size()));
    body.WriteBytes(bytes.data(), bytes.size());
    if (bytes.size() & 1) body.WriteU8(0);
  };
  platform::ByteWriter fmt;
  fmt.WriteU16(formatTag);
  fmt.WriteU16(channels);
  fmt.WriteU32(rate);
  // The byte rate is rate × channels × bits / 8, for example 44100 × 2 × 16 / 8 = 176400.
  fmt.WriteU32(rate * channels * bits / 8);
  fmt.WriteU16(uint16_t(channels * bits / 8));
  fmt.WriteU16(bits);
  chunk("fmt ", fmt.Bytes());
  for (const Chunk& c : before) chunk(c.id, c.bytes);
  chunk("data", data);
  for (const Chunk& c : after) chunk(c.id, c.bytes);
  platform::ByteWriter file;
  file.WriteBytes("RIFF", 4);
  // The RIFF size covers "WAVE" and all chunks but not the 8 bytes of its own id and size.
  file.WriteU32(uint32_t(body.Size()));
  file.WriteBytes(body.Bytes().data(), body.Size());
  return file.Take();
}

std::vector<uint8_t> SineStereo16(double hz, double seconds, uint32_t rate, double amplitude) {
  platform::ByteWriter w;
  // The frame count is truncated, not rounded.
  size_t frames = size_t(seconds * rate);
  for (size_t i = 0; i < frames; ++i) {
    // Amplitude 1.0 maps to ±32767. The same sample goes to both channels, so each frame is 4
    // bytes.
    int16_t v = int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * double(i) / rate)));
    w.WriteI16(v);
    w.WriteI16(v);
  }
  return w.Take();
}

double ZeroCrossingHz(const std::vector<int16_t>& samples, uint32_t rate) {
  // Samples within ±64 count as neither side. A crossing is counted only when a sample lands
  // clearly on the side opposite the last one.
  constexpr int kThreshold = 64;
  size_t crossings = 0, first = 0, last = 0;
  int side = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    int now = samples[i] > kThreshold ? 1 : samples[i] < -kThreshold ? -1 : 0;
    if (now == 0 || now == side) continue;
    if (side != 0) {
      // Measuring from the first counted crossing to the last makes crossings − 1 half-periods.
      // For example, 881 crossings spanning 44100 samples at 44100 Hz give 880 / 2 / 1 s = 440 Hz.
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
    side = now;
  }
  // Fewer than three crossings give too few half-periods to measure, and 0 is returned.
  if (crossings < 3) return 0;
  return double(crossings - 1) / 2.0 / (double(last - first) / rate);
}

SoundSource MemorySource(const std::vector<uint8_t>& bytes) {
  // The source takes its bytes from a shared copy and holds that copy in owner, so it does not
  // depend on the caller's vector staying alive.
  auto copy = std::make_shared<const std::vector<uint8_t>>(bytes);
  SoundSource s;
  s.memory = true;
  s.bytes = *copy;
  s.owner = copy;
  return s;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  // Binding port 0 lets the system pick a free port, which getsockname then reads back into port_.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 4);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Run(); });
}

// Run notices stopping_ within its 50 ms poll, or through the handler that watches the same flag,
// so the join can finish.
LoopbackServer::~LoopbackServer() {
  stopping_.store(true);
  thread_.join();
  ::close(listener_);
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool LoopbackServer::SendAll(int socket, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. Any error or
    // zero-byte send gives false.
    ssize_t n = ::send(socket, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

void LoopbackServer::Respond(int socket, int status, const std::vector<uint8_t>& body) {
  // Any status other than 200 gets the reason "Not Found". Connection: close matches the socket
  // being closed after the handler returns.
  std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  if (SendAll(socket, head.data(), head.size())) SendAll(socket, body.data(), body.size());
}

void LoopbackServer::Run() {
  while (!stopping_.load()) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms timeout lets the loop check stopping_ even when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string request;
    char buf[1024];
    // Reads only up to the blank line that ends the headers, or until the client closes. No
    // request body is read.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, size_t(n));
    }
    // The path is the text between the first two spaces, so "GET /slow.mp3 HTTP/1.1" gives
    // "/slow.mp3". A request line without two spaces gives an empty path.
    size_t start = request.find(' ');
    size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
    std::string path = end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
    handler_(path, client, stopping_);
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
  }
}

// Binds a system-chosen loopback port and closes it without listening, so a connection there is
// normally refused until something else takes the port.
int ClosedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

}  // namespace tonvale::test
