// The package container on arbitrary bytes: opened from a memory file, every entity read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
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
    package.GetItemPKG(package.GetItemName(i, 0), &bytes);
    delete[] bytes;
  }
  return 0;
}
