// Language files and "res://" addresses from outside: reading must never crash, whatever
// the bytes, and an address must never resolve outside the store.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/TextCodec.h"
#include "shellcore/IniFile.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CIniFile ini;
  ini.Parse(DecodeTextFile(bytes));
  const std::string key = "Quiet river knows much!!";
  for (const CIniFile::Section& s : ini.Sections())
    for (const auto& entry : s.entries) DecipherLanguageValue(entry.second, key);

  std::wstring library, name;
  const std::wstring address = platform::GbkToWideLossy(bytes);
  if (CPageStore::ParseResAddress(address, library, name)) {
    if (library.find(L'/') != std::wstring::npos || name.find(L'/') != std::wstring::npos || name == L".." ||
        library == L"..")
      __builtin_trap();
  }
  return 0;
}
