/*
 * Enciphers and deciphers a buffer in place, eight bytes at a time, using 32 rounds under a
 * four-word key. Load and Store read and write each four-byte half of a block in little-endian
 * order. TeaDecipher undoes TeaEncipher by running the same round steps backwards, starting from
 * the running sum the encipher loop finishes with.
 */
#include "Ciphers.h"

namespace lexmora {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr int kRounds = 32;

uint32_t Load(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

void Store(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

void TeaEncipher(uint8_t* data, size_t size, const uint32_t key[4]) {
  // Any trailing part shorter than eight bytes is left unchanged, and a size under eight changes
  // nothing at all.
  for (size_t at = 0; at + 8 <= size; at += 8) {
    uint32_t v0 = Load(data + at), v1 = Load(data + at + 4), sum = 0;
    for (int i = 0; i < kRounds; ++i) {
      sum += kDelta;
      v0 += ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
      v1 += ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
    }
    Store(data + at, v0);
    Store(data + at + 4, v1);
  }
}

void TeaDecipher(uint8_t* data, size_t size, const uint32_t key[4]) {
  for (size_t at = 0; at + 8 <= size; at += 8) {
    // kDelta * kRounds wraps modulo 2^32 to the same sum the encipher loop reaches after its 32
    // additions, so the rounds can be undone in reverse.
    uint32_t v0 = Load(data + at), v1 = Load(data + at + 4), sum = kDelta * kRounds;
    for (int i = 0; i < kRounds; ++i) {
      v1 -= ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
      v0 -= ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
      sum -= kDelta;
    }
    Store(data + at, v0);
    Store(data + at + 4, v1);
  }
}

}  // namespace lexmora
