/*
 * Encrypt turns a source string into a caller's buffer by cipher type and direction. Transform
 * makes the bytes and says whether a zero terminator follows them. Encrypt then checks that the
 * result fits before copying it. A process-wide key sits behind a mutex: SetCipherKey replaces it
 * and CipherKey reads a copy.
 */
#include <cstring>
#include <mutex>
#include <optional>

#include "Ciphers.h"
#include "Lexmora.h"

namespace lexmora {
namespace {

std::mutex& KeyMutex() {
  static std::mutex m;
  return m;
}

std::string& KeyValue() {
  static std::string key = "QrimTaPlez";
  return key;
}

// What one call produces: the bytes and whether a terminator follows them.
struct Output {
  std::string bytes;
  bool terminated = true;
};

// An empty optional means failure. Raw DES cipher text is the only output without a terminator,
// since it is binary.
std::optional<Output> Transform(const char* source, _Encrypt_Type type, const char* key, _Encrypt_way way,
                                int hexFlag, int sourceLength) {
  const bool encode = way == ENCRYPT_WAY_ENCODE;
  switch (type) {
    case ENCRYPT_DES: {
      if (!key) return std::nullopt;
      if (encode) {
        std::string cipher = DesEncipher(source, key);
        if (hexFlag) return Output{HexEncode(cipher), true};
        return Output{std::move(cipher), false};
      }
      std::string cipher;
      if (hexFlag) {
        cipher = HexDecode(source);
      } else {
        // Raw cipher text can hold zero bytes, so its length must be given and cannot be found by
        // scanning.
        if (sourceLength <= 0) return std::nullopt;
        cipher.assign(source, size_t(sourceLength));
      }
      // Only the deciphered bytes before the first zero byte are kept.
      return Output{std::string(UpToZero(DesDecipher(cipher, key))), true};
    }
    case ENCRYPT_BLOWFISH:
      if (!key || !*key) return std::nullopt;
      if (encode) return Output{HexEncode(BlowfishEncipher(source, key)), true};
      return Output{BlowfishDecipher(HexDecode(source), key), true};
    case ENCRYPT_BASE64: {
      if (encode) return Output{Base64Encode(source), true};
      std::string bytes;
      if (!Base64Decode(source, bytes)) return std::nullopt;
      return Output{std::move(bytes), true};
    }
    case ENCRYPT_DIGEST:
      // The digest has no way back, so decoding it fails.
      if (!encode) return std::nullopt;
      return Output{DigestHex(source), true};
  }
  return std::nullopt;
}

}  // namespace

std::string CipherKey() {
  std::lock_guard<std::mutex> lock(KeyMutex());
  return KeyValue();
}

}  // namespace lexmora

int Encrypt(const char* source, char* destination, int destinationSize, _Encrypt_Type type, const char* key,
            _Encrypt_way way, int hexFlag, int sourceLength) {
  if (way != ENCRYPT_WAY_ENCODE && way != ENCRYPT_WAY_DECODE) return 0;
  if (destinationSize <= 0 || !source || !destination) return 0;
  std::optional<lexmora::Output> out = lexmora::Transform(source, type, key, way, hexFlag, sourceLength);
  if (!out) return 0;
  // For example, 8 output bytes plus a terminator need 9. A destinationSize of 8 returns 0 and
  // writes nothing.
  size_t needed = out->bytes.size() + (out->terminated ? 1 : 0);
  if (needed > size_t(destinationSize)) return 0;  // never cut: a cut cipher text is garbage
  std::memcpy(destination, out->bytes.data(), out->bytes.size());
  if (out->terminated) destination[out->bytes.size()] = '\0';
  return 1;
}

// A null or empty key is refused and the previous key stays.
int SetCipherKey(const char* key) {
  if (!key || !*key) return 0;
  std::lock_guard<std::mutex> lock(lexmora::KeyMutex());
  lexmora::KeyValue() = key;
  return 1;
}
