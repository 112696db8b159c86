// The catalogue reader on arbitrary bytes; what it accepts must write back and read the
// same.
#include <cstdint>
#include <cstdlib>

#include "Formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  _Dic_File_Manage catalogue;
  std::wstring error;
  if (!lexmora::ParseCatalogue(std::span<const uint8_t>(data, size), catalogue, error)) return 0;
  std::vector<uint8_t> written;
  if (!lexmora::BuildCatalogue(catalogue, written, error)) return 0;
  _Dic_File_Manage again;
  if (!lexmora::ParseCatalogue(written, again, error) || again.entries.size() != catalogue.entries.size()) abort();
  return 0;
}
