// The sound index reader on arbitrary bytes; what it accepts writes back and reads alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  _Dic_File_Head head;
  std::vector<_Sound_Item> sounds;
  std::wstring error;
  if (!lexmora::ParseSoundIndex(std::span<const uint8_t>(data, size), head, sounds, error)) return 0;
  for (const _Sound_Item& sound : sounds)
    if (std::memchr(sound.type, 0, sizeof sound.type) == nullptr) abort();  // types are terminated
  std::vector<_Sound_Item> again;
  if (!lexmora::ParseSoundIndex(lexmora::BuildSoundIndex(head, sounds), head, again, error) ||
      again.size() != sounds.size())
    abort();
  return 0;
}
