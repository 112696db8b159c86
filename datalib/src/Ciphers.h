// The ciphers, digests and text codings behind Encrypt and the files' enciphered text
// fields. Byte strings in, byte strings out; no buffers of the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lexmora {

// Hexadecimal text: upper-case digits on output; both cases on input, where any other
// character counts as the digit 0 (stored fields were written that way). An odd last
// digit is ignored.
std::string HexEncode(std::string_view bytes, bool upperCase = true);
std::string HexDecode(std::string_view hex);

// RFC 4648 Base64 with the standard alphabet and "=" padding. The decoder reads groups of
// four characters and stops at padding; false for a character outside the alphabet or a
// lone trailing character.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string& out);

// DES in ECB mode. The key is the first 8 bytes of `key`, padded with zeros. Enciphering
// pads the bytes with zeros to whole blocks; deciphering takes whole blocks only (a
// shorter tail is dropped).
std::string DesEncipher(std::string_view plain, std::string_view key);
std::string DesDecipher(std::string_view cipher, std::string_view key);

// Blowfish in ECB mode with at most 56 key bytes (the caller refuses an empty key). The
// same padding and whole-block rules as DES.
std::string BlowfishEncipher(std::string_view plain, std::string_view key);
std::string BlowfishDecipher(std::string_view cipher, std::string_view key);

// The digest of sound keys: MD5 started from two changed chaining words, as 32
// lower-case hex digits.
std::string DigestHex(std::string_view bytes);

// TEA (32 rounds, delta 0x9E3779B9) in place over the whole 8-byte blocks of `data`, each
// block two little-endian words; a shorter tail stays plain.
void TeaEncipher(uint8_t* data, size_t size, const uint32_t key[4]);
void TeaDecipher(uint8_t* data, size_t size, const uint32_t key[4]);

// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final exclusive-or.
uint16_t Crc16Xmodem(const uint8_t* data, size_t size);

// The library-wide code of the package container's last failure (1 after a success).
int LastPackageError();

// Bytes up to the first zero byte.
std::string_view UpToZero(std::string_view bytes);

// The key of the library's own enciphered text fields (SetCipherKey).
std::string CipherKey();

}  // namespace lexmora
