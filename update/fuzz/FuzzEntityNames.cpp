// Entity names and install folders from packages and lists: whatever the bytes, an
// accepted destination stays inside the program folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "updatelogic/EntityTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first NUL splits the install folder (GBK) from the entity name.
  size_t split = bytes.find('\0');
  std::string_view folder = split == std::string_view::npos ? std::string_view() : bytes.substr(0, split);
  std::string_view name = split == std::string_view::npos ? bytes : bytes.substr(split + 1);
  // Course and system packages alike, chosen by the input's first byte.
  update::PackageLayout layout{platform::GbkToWideLossy(folder), !bytes.empty() && (bytes[0] & 1) != 0};
  update::EntityDestination d = update::MapEntity(name, layout);
  if (d.ok) {
    if (!platform::IsContainedRelativePath(d.relativePath)) std::abort();
    if (d.relativePath.find('\\') != std::string::npos) std::abort();
    if (d.programFile != update::IsProgramFile(d.relativePath)) std::abort();
  }
  return 0;
}
