/*
 * Checks that ByteWriter and ByteReader agree on little-endian integers, fixed text and UTF-16,
 * and that reads which run short or ask for impossible counts fail and keep failing.
 */
#include "platform/ByteIO.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ByteIO, WriterAndReaderAgreeLittleEndian) {
  ByteWriter w;
  w.WriteU16(0x1234);
  w.WriteI32(-2);
  w.WriteU64(0x0102030405060708ull);
  w.WriteFixedText("abc", 5);
  w.WriteUtf16Le(u"\x4E2D");
  EXPECT_EQ(w.Bytes()[0], 0x34);
  // 21 bytes: 2 + 4 + 8, then "abc" padded to 5, then one UTF-16 unit.
  EXPECT_EQ(w.Size(), 2u + 4 + 8 + 5 + 2);

  ByteReader r(w.Bytes().data(), w.Size());
  uint16_t a; int32_t b; uint64_t c; std::string s; std::u16string u;
  ASSERT_TRUE(r.ReadU16(a) && r.ReadI32(b) && r.ReadU64(c) && r.ReadFixedText(5, s) && r.ReadUtf16Le(1, u));
  EXPECT_EQ(a, 0x1234);
  EXPECT_EQ(b, -2);
  EXPECT_EQ(c, 0x0102030405060708ull);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(u, u"\x4E2D");
  EXPECT_TRUE(r.AtEnd());
}

TEST(ByteIO, ShortReadsAndHugeCountsFailAndStayFailed) {
  const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
  ByteReader r(bytes, sizeof bytes);
  int32_t count;
  // The count 0x7FFFFFFF is read from FF FF FF 7F, and only 3 bytes remain for that many one-byte
  // elements.
  EXPECT_FALSE(r.ReadCount(count, 1));  // 2^31-1 elements in 3 bytes
  EXPECT_TRUE(r.Failed());
  uint8_t x;
  EXPECT_FALSE(r.ReadU8(x));  // sticky

  ByteReader negative(bytes, 4);
  const uint8_t minus[] = {0xFF, 0xFF, 0xFF, 0xFF};
  ByteReader m(minus, 4);
  // FF FF FF FF is a count of -1, refused.
  EXPECT_FALSE(m.ReadCount(count, 4));

  ByteReader shortRead(bytes, 3);
  uint32_t v;
  EXPECT_FALSE(shortRead.ReadU32(v));
  ByteReader text(bytes, 3);
  std::string s;
  EXPECT_FALSE(text.ReadFixedText(4, s));
  ByteReader empty;
  EXPECT_FALSE(empty.Skip(1));
  // Seven one-byte elements in seven bytes is an exact fit, which is accepted.
  EXPECT_TRUE(ByteReader(bytes, 7).Fits(1, 7));
}
