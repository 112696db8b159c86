// GetCheck: CRC-16/XMODEM of our own, CRC-32 from zlib.
#include <zlib.h>

#include <array>
#include <cstring>

#include "Ciphers.h"
#include "Lexmora.h"

namespace lexmora {
namespace {

// Builds the byte-at-a-time table for polynomial 0x1021: entry i is the register after shifting
// byte i through eight MSB-first steps.
std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = uint16_t(i << 8);
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table[i] = crc;
  }
  return table;
}

}  // namespace

uint16_t Crc16Xmodem(const uint8_t* data, size_t size) {
  // Built once, on the first call; C++11 makes this function-local static initialization
  // thread-safe.
  static const std::array<uint16_t, 256> table = MakeCrc16Table();
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = uint16_t((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

}  // namespace lexmora

int GetCheck(const unsigned char* buffer, void* result, int length, _Check_Type type) {
  if (!buffer || !result || length <= 0) return 0;
  if (type == CHECK_CRC16) {
    uint16_t crc = lexmora::Crc16Xmodem(buffer, size_t(length));
    // Copied in host byte order: result must hold 2 bytes here and 4 bytes for CRC-32.
    std::memcpy(result, &crc, sizeof crc);
    return 1;
  }
  if (type == CHECK_CRC32) {
    // crc32(0, nullptr, 0) yields zlib's initial value, so this is the ordinary CRC-32 of the
    // whole buffer.
    uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), buffer, uInt(length)));
    std::memcpy(result, &crc, sizeof crc);
    return 1;
  }
  return 0;  // an unknown kind stores nothing and is not a success
}
