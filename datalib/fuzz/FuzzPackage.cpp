// The package container on arbitrary bytes: opened from a memory file, every entity read whole and streamed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Lexmora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("package", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  CLexmora package;
  if (package.OpenDicPackage(path.c_str()) != 1) return 0;
  for (int i = 0; i < package.GetItemCount(); ++i) {
    unsigned char* bytes = nullptr;
    int size = package.GetItemPKG(package.GetItemName(i, 0), &bytes);
    // The streamed form yields the same bytes, or fails where the whole read fails.
    size_t streamed = 0;
    bool same = true;
    int result = package.GetItemTo(package.GetItemName(i, 0), [&](unsigned char* piece, size_t count) {
      same = same && bytes && streamed + count <= size_t(size) && std::memcmp(bytes + streamed, piece, count) == 0;
      streamed += count;
      return true;
    });
    if ((result == 1) != (bytes != nullptr) || (bytes && (!same || streamed != size_t(size)))) __builtin_trap();
    delete[] bytes;
  }
  return 0;
}
