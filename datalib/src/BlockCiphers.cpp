// DES and Blowfish come from nettle; this file only shapes their input: the key, the zero
// padding of the last block, and whole blocks on the way back. Weak keys are still keys
// that stored data and peers use, so nettle's weak-key answer is not a refusal here.
#include <nettle/blowfish.h>
#include <nettle/des.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Ciphers.h"

namespace lexmora {
namespace {

constexpr size_t kBlock = 8;

std::string PadToBlocks(std::string_view plain) {
  std::string padded(plain);
  padded.resize((plain.size() + kBlock - 1) / kBlock * kBlock, '\0');
  return padded;
}

std::string_view WholeBlocks(std::string_view cipher) { return cipher.substr(0, cipher.size() / kBlock * kBlock); }

template <class Context, class Function>
std::string Run(const Context& ctx, Function function, std::string_view in) {
  std::string out(in.size(), '\0');
  if (!in.empty())
    function(&ctx, in.size(), reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(in.data()));
  return out;
}

// Building a DES key schedule costs more than deciphering a short text field, and every
// text field of the files uses the same key: each thread keeps the schedule of the last
// key it used (per thread, so no lock and no sharing).
const des_ctx& DesKey(std::string_view key) {
  struct Cached {
    bool valid = false;
    uint8_t key[DES_KEY_SIZE] = {};
    des_ctx ctx{};
  };
  thread_local Cached cached;
  uint8_t bytes[DES_KEY_SIZE] = {};
  std::copy_n(key.begin(), std::min(key.size(), sizeof bytes), bytes);
  if (!cached.valid || std::memcmp(cached.key, bytes, sizeof bytes) != 0) {
    des_set_key(&cached.ctx, bytes);
    std::memcpy(cached.key, bytes, sizeof bytes);
    cached.valid = true;
  }
  return cached.ctx;
}

// Blowfish's key schedule costs far more than a language text: the same per-thread cache.
const blowfish_ctx& BlowfishKey(std::string_view key) {
  struct Cached {
    bool valid = false;
    std::string key;
    blowfish_ctx ctx{};
  };
  thread_local Cached cached;
  key = key.substr(0, std::min<size_t>(key.size(), BLOWFISH_MAX_KEY_SIZE));
  if (!cached.valid || cached.key != key) {
    blowfish_set_key(&cached.ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    cached.key.assign(key);
    cached.valid = true;
  }
  return cached.ctx;
}

}  // namespace

std::string DesEncipher(std::string_view plain, std::string_view key) {
  return Run(DesKey(key), des_encrypt, PadToBlocks(plain));
}

std::string DesDecipher(std::string_view cipher, std::string_view key) {
  return Run(DesKey(key), des_decrypt, WholeBlocks(cipher));
}

std::string BlowfishEncipher(std::string_view plain, std::string_view key) {
  return Run(BlowfishKey(key), blowfish_encrypt, PadToBlocks(plain));
}

std::string BlowfishDecipher(std::string_view cipher, std::string_view key) {
  return Run(BlowfishKey(key), blowfish_decrypt, WholeBlocks(cipher));
}

}  // namespace lexmora
