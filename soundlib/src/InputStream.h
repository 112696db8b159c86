// Where a decoder reads its sound from: a file, a memory buffer or an "http:" address,
// behind one set of operations so that the decoders never know which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace tonvale {

enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads up to `count` bytes; `got` says how many arrived. A file or memory stream at its
  // end succeeds with 0 bytes; a network stream fails at its end or after a long stall.
  virtual bool Read(void* buffer, size_t count, size_t& got) = 0;
  virtual bool Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual uint64_t Tell() = 0;
  // Total bytes; 0 when unknown (network).
  virtual uint64_t Size() = 0;
  virtual bool Seekable() const = 0;
};

// What to open. With `bytes` set the sound is read from memory (kept alive by `owner`);
// otherwise `location` is a UTF-8 file path or an "http:" address.
struct SoundSource {
  std::string location;
  std::span<const uint8_t> bytes;
  std::shared_ptr<const void> owner;
  bool memory = false;
  // Asked while a network stream waits for data: true gives up at once (the player has
  // been told to stop).
  std::function<bool()> cancelled;
};

bool IsHttpLocation(std::string_view location);

std::unique_ptr<InputStream> OpenFileStream(const std::string& path);
std::unique_ptr<InputStream> OpenMemoryStream(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner);
std::unique_ptr<InputStream> OpenHttpStream(const std::string& address, std::function<bool()> cancelled);

// Picks the stream for a source: "http:" addresses, memory, then files. Null when the
// file cannot be opened or the memory is empty.
std::unique_ptr<InputStream> OpenInputStream(const SoundSource& source);

// Reads until `count` bytes arrived or the stream ends; true when all arrived.
bool ReadFully(InputStream& input, void* buffer, size_t count, size_t* got = nullptr);
// Moves `count` bytes forward: by seeking when it can, else by reading them.
bool SkipForward(InputStream& input, uint64_t count);

}  // namespace tonvale
