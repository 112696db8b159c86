// Lexmora: the data library. The file store (CZYDicFileManage) keeps the catalogue, the
// course, course-sort, dictionary, stroke and sound-package files and the study records;
// the package container (CLexmora) carries data updates; Encrypt, GetCheck and
// GetSysInfo serve the programs.
//
// Conventions: narrow texts are GBK (code page 936) except file-system paths, which are
// the UTF-8 paths of the file system; wide texts are wchar_t. Operations report failure
// through their result (0, -1 or null) and the store's error text; nothing is thrown.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LexmoraRecords.h"

#if defined(__GNUC__)
#define LEXMORA_API __attribute__((visibility("default")))
#else
#define LEXMORA_API
#endif

// ---------------------------------------------------------------------------------------
// Text ciphers and digests

// The kinds of Encrypt.
enum _Encrypt_Type : int {
  ENCRYPT_DIGEST = 11,    // 32 lower-case hex digits of the digest; encipher only
  ENCRYPT_DES = 21,       // DES, ECB, zero-padded to whole blocks
  ENCRYPT_BLOWFISH = 32,  // Blowfish, ECB, zero-padded; cipher text always as hex
  ENCRYPT_BASE64 = 64,    // RFC 4648, standard alphabet, "=" padding
};

// The direction of Encrypt.
enum _Encrypt_way : int {
  ENCRYPT_WAY_ENCODE = 99,   // encipher or encode
  ENCRYPT_WAY_DECODE = 100,  // decipher or decode
};

// Enciphers, deciphers, encodes, decodes or digests `source` into `destination` of
// `destinationSize` bytes. Returns 1 on success, 0 when refused; a refused call leaves
// the destination untouched.
//
//   type 21 DES, way 99: the text's bytes padded with zeros to whole 8-byte blocks and
//       enciphered; hexFlag != 0: upper-case hex text, terminated; hexFlag == 0: the raw
//       cipher bytes.
//   type 21 DES, way 100: hexFlag != 0: `source` is hex text; hexFlag == 0: `source` is
//       `sourceLength` raw bytes. The plain bytes up to their first zero, terminated.
//   type 32 Blowfish, way 99: the text padded to whole blocks, enciphered, as upper-case
//       hex text, terminated (hexFlag is not used; the key is at most 56 bytes).
//   type 32 Blowfish, way 100: `source` is hex text; its whole 8-byte blocks (a shorter
//       tail is dropped) deciphered and written raw, followed by a terminator.
//   type 64 Base64, way 99 / 100: the Base64 text of the text's bytes / the bytes a Base64
//       text encodes, terminated.
//   type 11 digest, way 99: 32 lower-case hex digits of the digest of the text's bytes,
//       terminated. Way 100 is refused.
//
// `source` is a zero-terminated text except for DES deciphering with hexFlag 0. Hex input
// accepts both cases; other characters count as the digit 0. Refused: a way other than 99
// or 100, destinationSize <= 0, a null source or destination, an unknown type, a null key
// for DES, a null or empty key for Blowfish, a digest with way 100, raw DES deciphering
// with sourceLength <= 0, malformed Base64, and any output that does not fit the
// destination (with its terminator where it has one): output is never cut.
// Thread-safe: every call builds its own key schedule.
LEXMORA_API int Encrypt(const char* source, char* destination, int destinationSize, _Encrypt_Type type,
                        const char* key, _Encrypt_way way, int hexFlag, int sourceLength);

// Sets the key with which the library enciphers and deciphers the text fields of its own
// files (course files, sound indexes, course sorts). The default is "QrimTaPlez"; files
// written with one key are readable only with the same key. A null or empty key is
// refused (0); otherwise 1. Only the first 8 bytes take part in DES.
LEXMORA_API int SetCipherKey(const char* key);
