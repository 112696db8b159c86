// Encrypt and the codecs behind it: published test vectors, the system's own key, and
// the refusals that keep a caller's buffer intact.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Ciphers.h"
#include "Lexmora.h"

namespace {

// Calls Encrypt into a zeroed buffer: its result and the text up to the first zero.
struct Result {
  int ok;
  std::string text;
};

Result Call(const std::string& source, _Encrypt_Type type, const char* key, _Encrypt_way way, int hex = 1,
           int size = 4096, int sourceLength = 0) {
  std::string buffer(size_t(size > 0 ? size : 1), '\0');
  int ok = Encrypt(source.c_str(), buffer.data(), size, type, key, way, hex, sourceLength);
  return {ok, std::string(buffer.c_str())};
}

TEST(EncryptDes, FipsVectorAndBlockCounts) {
  // FIPS 46 worked example: key 133457799BBCDFF1, plain 0123456789ABCDEF.
  const std::string key = "\x13\x34\x57\x79\x9B\xBC\xDF\xF1";
  const std::string plain = "\x01\x23\x45\x67\x89\xAB\xCD\xEF";
  EXPECT_EQ(Call(plain, ENCRYPT_DES, key.c_str(), ENCRYPT_WAY_ENCODE).text, "85E813540F0AB405");

  // 8 bytes give one block (16 digits), 9 bytes two (32 digits).
  Result eight = Call("ABCDEFGH", ENCRYPT_DES, "QrimTaPlez", ENCRYPT_WAY_ENCODE);
  Result nine = Call("ABCDEFGHI", ENCRYPT_DES, "QrimTaPlez", ENCRYPT_WAY_ENCODE);
  ASSERT_EQ(eight.ok, 1);
  EXPECT_EQ(eight.text.size(), 16u);
  EXPECT_EQ(nine.text.size(), 32u);
  EXPECT_EQ(nine.text.substr(0, 16), eight.text);
  for (const std::string& text : {eight.text, nine.text})
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  // Only the first 8 key bytes count.
  EXPECT_EQ(Call("ABCDEFGH", ENCRYPT_DES, "QrimTaPl", ENCRYPT_WAY_ENCODE).text, eight.text);
}

TEST(EncryptDes, RoundTripsHexAndRawForms) {
  const std::string text = "\xC4\xE3\xBA\xC3 hello";  // GBK bytes as the programs pass them
  Result hex = Call(text, ENCRYPT_DES, "QrimTaPlez", ENCRYPT_WAY_ENCODE);
  EXPECT_EQ(Call(hex.text, ENCRYPT_DES, "QrimTaPlez", ENCRYPT_WAY_DECODE).text, text);
  // Lower-case hex deciphers the same.
  std::string lower = hex.text;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(Call(lower, ENCRYPT_DES, "QrimTaPlez", ENCRYPT_WAY_DECODE).text, text);

  // Raw cipher bytes, deciphered with their length.
  char raw[64] = {};
  ASSERT_EQ(Encrypt(text.c_str(), raw, sizeof raw, ENCRYPT_DES, "QrimTaPlez", ENCRYPT_WAY_ENCODE, 0, 0), 1);
  EXPECT_EQ((Call(std::string(raw, 16), ENCRYPT_DES, "QrimTaPlez", ENCRYPT_WAY_DECODE, 0, 64, 0)).ok, 0);
  char plain[64] = {};
  ASSERT_EQ(Encrypt(raw, plain, sizeof plain, ENCRYPT_DES, "QrimTaPlez", ENCRYPT_WAY_DECODE, 0, 16), 1);
  EXPECT_EQ(std::string(plain), text);
}

TEST(EncryptBlowfish, PublishedVectorAndTailDropped) {
  // Published Blowfish vector: key FEDCBA9876543210, plain 0123456789ABCDEF.
  const std::string key = "\xFE\xDC\xBA\x98\x76\x54\x32\x10";
  const std::string plain = "\x01\x23\x45\x67\x89\xAB\xCD\xEF";
  EXPECT_EQ(Call(plain, ENCRYPT_BLOWFISH, key.c_str(), ENCRYPT_WAY_ENCODE, 0).text, "0ACEAB0FC6A0A28D");

  Result cipher = Call("ABCDEFG", ENCRYPT_BLOWFISH, "QrimTaPlez", ENCRYPT_WAY_ENCODE);
  ASSERT_EQ(cipher.text.size(), 16u);
  EXPECT_EQ(Call(cipher.text, ENCRYPT_BLOWFISH, "QrimTaPlez", ENCRYPT_WAY_DECODE).text, "ABCDEFG");
  // A tail shorter than a block (here 5 bytes) is dropped; the whole block still deciphers.
  EXPECT_EQ(Call(cipher.text + "0123456789", ENCRYPT_BLOWFISH, "QrimTaPlez", ENCRYPT_WAY_DECODE).text, "ABCDEFG");
  // Keys beyond 56 bytes use their first 56.
  std::string longKey(56, 'k');
  EXPECT_EQ(Call("x", ENCRYPT_BLOWFISH, (longKey + "zzz").c_str(), ENCRYPT_WAY_ENCODE).text,
            Call("x", ENCRYPT_BLOWFISH, longKey.c_str(), ENCRYPT_WAY_ENCODE).text);
}

TEST(EncryptBase64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, coded] : vectors) {
    EXPECT_EQ(Call(plain, ENCRYPT_BASE64, nullptr, ENCRYPT_WAY_ENCODE).text, coded) << plain;
    EXPECT_EQ(Call(coded, ENCRYPT_BASE64, nullptr, ENCRYPT_WAY_DECODE).text, plain) << coded;
  }
  EXPECT_EQ(Call("Zm9v!", ENCRYPT_BASE64, nullptr, ENCRYPT_WAY_DECODE).ok, 0);
  std::string bytes;
  ASSERT_TRUE(lexmora::Base64Decode(lexmora::Base64Encode(std::string("\0\xFF\x80", 3)), bytes));
  EXPECT_EQ(bytes, std::string("\0\xFF\x80", 3));
}

TEST(EncryptDigest, PinnedChainingWords) {
  // These values pin the digest of every stored sound key; they must never change.
  EXPECT_EQ(Call("", ENCRYPT_DIGEST, nullptr, ENCRYPT_WAY_ENCODE).text, lexmora::DigestHex(""));
  EXPECT_EQ(lexmora::DigestHex("").size(), 32u);
  EXPECT_EQ(lexmora::DigestHex(""), "9ba3aac8bb7249cfdb7a2adb5f123b02");
  EXPECT_EQ(lexmora::DigestHex("ni hao"), "670edb5510cd98ae6fec31e62d35ed6b");
  // Not plain MD5 (whose digest of "" is d41d8cd98f00b204e9800998ecf8427e).
  EXPECT_NE(lexmora::DigestHex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Call("abc", ENCRYPT_DIGEST, nullptr, ENCRYPT_WAY_DECODE).ok, 0);
}

TEST(Encrypt, RefusalsLeaveTheDestinationUntouched) {
  struct Case {
    const char* name;
    const char* source;
    int size;
    int type;
    const char* key;
    int way;
    int hex;
    int length;
  };
  const Case cases[] = {
      {"bad way", "abc", 64, ENCRYPT_DES, "k", 98, 1, 0},
      {"zero size", "abc", 0, ENCRYPT_DES, "k", ENCRYPT_WAY_ENCODE, 1, 0},
      {"null source", nullptr, 64, ENCRYPT_DES, "k", ENCRYPT_WAY_ENCODE, 1, 0},
      {"unknown type", "abc", 64, 22, "k", ENCRYPT_WAY_ENCODE, 1, 0},
      {"DES without key", "abc", 64, ENCRYPT_DES, nullptr, ENCRYPT_WAY_ENCODE, 1, 0},
      {"Blowfish without key", "abc", 64, ENCRYPT_BLOWFISH, nullptr, ENCRYPT_WAY_ENCODE, 1, 0},
      {"Blowfish empty key", "abc", 64, ENCRYPT_BLOWFISH, "", ENCRYPT_WAY_ENCODE, 1, 0},
      {"raw DES without length", "abcdefgh", 64, ENCRYPT_DES, "k", ENCRYPT_WAY_DECODE, 0, 0},
      // 16 hex digits and a terminator need 17 bytes.
      {"DES hex does not fit", "abc", 16, ENCRYPT_DES, "k", ENCRYPT_WAY_ENCODE, 1, 0},
      {"digest does not fit", "abc", 32, ENCRYPT_DIGEST, nullptr, ENCRYPT_WAY_ENCODE, 1, 0},
      {"Base64 does not fit", "abcdef", 8, ENCRYPT_BASE64, nullptr, ENCRYPT_WAY_ENCODE, 1, 0},
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(Encrypt(c.source, buffer, c.size, _Encrypt_Type(c.type), c.key, _Encrypt_way(c.way), c.hex, c.length),
              0)
        << c.name;
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(64, 'Z')) << c.name;
  }
  // The exact fit is accepted.
  char exact[17];
  EXPECT_EQ(Encrypt("abc", exact, 17, ENCRYPT_DES, "k", ENCRYPT_WAY_ENCODE, 1, 0), 1);
  char raw[8];
  EXPECT_EQ(Encrypt("abc", raw, 8, ENCRYPT_DES, "k", ENCRYPT_WAY_ENCODE, 0, 0), 1);
  EXPECT_EQ(Encrypt(nullptr, raw, 8, ENCRYPT_DES, "k", ENCRYPT_WAY_ENCODE, 0, 0), 0);
  EXPECT_EQ(Encrypt("abc", nullptr, 8, ENCRYPT_DES, "k", ENCRYPT_WAY_ENCODE, 0, 0), 0);
}

TEST(CipherKey, DefaultAndSetting) {
  EXPECT_EQ(lexmora::CipherKey(), "QrimTaPlez");
  EXPECT_EQ(SetCipherKey(nullptr), 0);
  EXPECT_EQ(SetCipherKey(""), 0);
  ASSERT_EQ(SetCipherKey("OtherKey"), 1);
  EXPECT_EQ(lexmora::CipherKey(), "OtherKey");
  ASSERT_EQ(SetCipherKey("QrimTaPlez"), 1);
}

TEST(HexText, DecodesBothCasesAndTreatsOthersAsZero) {
  EXPECT_EQ(lexmora::HexDecode("4a4B"), "JK");
  EXPECT_EQ(lexmora::HexDecode("G1"), std::string("\x01"));
  EXPECT_EQ(lexmora::HexDecode("414"), "A");
  EXPECT_EQ(lexmora::HexEncode("\x01\xFE", false), "01fe");
}

}  // namespace
