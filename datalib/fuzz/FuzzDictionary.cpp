// The dictionary readers on arbitrary bytes: a head, index records by its version, then
// what is left as the entries of the slots read.
#include <cstdint>

#include "DataFile.h"
#include "Formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ByteReader in(data, size);
  _Dic_File_Head head;
  if (!lexmora::ReadHead(in, head)) return 0;
  std::vector<_Character_Dict_Item> slots;
  for (int i = 0; i < head.nameCounter && i < 64; ++i) {
    _Character_Dict_Item slot;
    if (!lexmora::ReadDictionaryIndexRecord(in, head, i, slot)) break;
    slots.push_back(std::move(slot));
  }
  for (_Character_Dict_Item& slot : slots) {
    if (!lexmora::ReadDictionaryEntry(in, slot)) break;
    platform::ByteWriter out;
    lexmora::WriteDictionaryEntry(out, slot);
    lexmora::WriteDictionaryIndexRecord(out, slot, 0);
  }
  return 0;
}
