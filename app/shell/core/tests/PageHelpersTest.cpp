/*
 * Tests small page helpers one by one. SplitKeyValue takes one key=value pair off an "&" list per
 * call. HexTextToBytes reads a handle's hex digits. ParseAppCommand and GetCommandName map verbs
 * and codes. THandleRegistry hands out and checks numeric handles. AppendTextBuffer and
 * GrowTextBuffer keep a growable text buffer. IsDirectory and GetSystemErrorText wrap system
 * calls.
 */
#include "shellcore/HandleRegistry.h"
#include "shellcore/PageHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each call returns the next value, sets the key and shortens the rest. For
// "course=5031&id=2&data=1a2b", the first call gives value 5031, key "course" and rest
// "id=2&data=1a2b".
TEST(SplitKeyValue, TakesPairsOffTheList) {
  struct Step {
    std::wstring value, key, rest;
  };
  struct Case {
    std::wstring input;
    std::vector<Step> steps;
  } cases[] = {
      {L"course=5031&id=2&data=1a2b",
       {{L"5031", L"course", L"id=2&data=1a2b"}, {L"2", L"id", L"data=1a2b"}, {L"1a2b", L"data", L""}}},
      {L"abc", {{L"abc", L"old", L""}}},               // no "=": key unchanged
      {L"&a=1&b=2", {{L"1&b=2", L"&a", L""}}},         // "&" at index 0 takes the whole rest
      {L"k=&=v", {{L"", L"k", L"=v"}, {L"=v", L"k", L""}}},  // "=" at index 0 is no key
  };
  for (auto& c : cases) {
    // The key starts as "old", so a case can show when a call leaves it unchanged.
    std::wstring rest = c.input, key = L"old";
    for (const Step& s : c.steps) {
      EXPECT_EQ(SplitKeyValue(rest, key), s.value) << c.input;
      EXPECT_EQ(key, s.key) << c.input;
      EXPECT_EQ(rest, s.rest) << c.input;
    }
  }
  std::wstring empty, key = L"k";
  // An empty list yields an empty value and keeps the key.
  EXPECT_EQ(SplitKeyValue(empty, key), L"");
  EXPECT_EQ(key, L"k");
}

TEST(HexTextToBytes, ReadsAtMostEightDigits) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"1a2b", true, 0x1A2B}, {"ff", true, 255},       {"zz", true, 0},
      {"FFFFFFFF", true, 0xFFFFFFFF}, {"0001", true, 1}, {"", false, 77},
      {"123456789", false, 77},  // nine digits are no handle
  };
  for (const Case& c : cases) {
    // The output starts at 77, so a failed read is seen to leave it untouched.
    uint32_t out = 77;
    EXPECT_EQ(HexTextToBytes(c.text, &out, int(std::strlen(c.text))), c.ok) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
  uint32_t out = 5;
  // A null text or a null output is refused.
  EXPECT_FALSE(HexTextToBytes(nullptr, &out, 2));
  EXPECT_FALSE(HexTextToBytes("12", nullptr, 2));
}

TEST(AppCommands, VerbTableAndContentNames) {
  struct Case {
    const wchar_t* verb;
    int code;
  } cases[] = {
      {L"GotoContent", 17}, {L"roleplayauto", 23}, {L"roleplay", 22}, {L"gotocmd", 14}, {L"gotoconten", 36},
      {L"GOTOCHARACTER", 18}, {L"characteritem", 18}, {L"cycleread", 27}, {L"rungame", 28}, {L"floatfunc", 35},
      {L"", 36}, {L"gotocourse ", 36},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseAppCommand(c.verb), c.code) << c.verb;
  EXPECT_STREQ(GetCommandName(10), "GotoCourse");
  EXPECT_STREQ(GetCommandName(15), "GetChar");
  EXPECT_STREQ(GetCommandName(17), "addfavor");
  // Codes without a name, such as 16 and 9, give an empty string, not null.
  EXPECT_STREQ(GetCommandName(16), "");
  EXPECT_STREQ(GetCommandName(9), "");
}

TEST(HandleRegistry, RefusesUnknownStaleAndLongHandles) {
  int a = 1, b = 2;
  THandleRegistry<int> registry;
  const uint32_t ha = registry.Register(&a);
  const uint32_t hb = registry.Register(&b);
  EXPECT_NE(ha, 0u);
  EXPECT_NE(ha, hb);
  // Registering the same item again returns its existing handle, and a null item gets 0.
  EXPECT_EQ(registry.Register(&a), ha);  // one handle per item
  EXPECT_EQ(registry.Register(nullptr), 0u);
  EXPECT_EQ(registry.Lookup(ha), &a);
  // Lookup also takes the handle as the text FormatHandle makes.
  EXPECT_EQ(registry.Lookup(CHandleRegistry::FormatHandle(hb)), &b);

  EXPECT_EQ(registry.Lookup(0u), nullptr);
  EXPECT_EQ(registry.Lookup(hb + 100), nullptr);  // unknown
  registry.Release(ha);
  EXPECT_EQ(registry.Lookup(ha), nullptr);  // stale
  const uint32_t again = registry.Register(&a);
  // After Release, a new registration of the same item gets a fresh handle, so the stale one stays
  // dead.
  EXPECT_NE(again, ha);  // a released handle is not handed out again
  EXPECT_EQ(registry.Lookup(ha), nullptr);

  const std::string text = CHandleRegistry::FormatHandle(hb);
  // Text handles are refused with nine digits, when empty, with a trailing non-hex character, with
  // a sign or with a leading space. Leading zeros up to eight digits are accepted.
  for (const std::string& bad : {std::string(9 - text.size(), '0').append(text),  // 9 digits
                                 std::string(), text + "g", std::string("-").append(text), std::string(" ").append(text)})
    EXPECT_EQ(registry.Lookup(bad), nullptr) << bad;
  EXPECT_EQ(registry.Lookup(std::string(8 - text.size(), '0') + text), &b);  // 8 digits are fine

  // ReleaseItem drops b's handle by its pointer. Only the re-registered a remains, so Count is 1.
  registry.ReleaseItem(&b);
  EXPECT_EQ(registry.Lookup(hb), nullptr);
  EXPECT_EQ(registry.Count(), 1u);
}

TEST(TextBuffer, GrowsBeforeTheTextWouldNotFit) {
  int capacity = 8192;
  char* buffer = new char[capacity]();
  std::memset(buffer, 'a', 8190);
  int length = 8190;
  // 8190 characters plus 10 plus the terminator need 8201 bytes, more than 8192. The buffer grows
  // to 16400, twice the 8200 characters it then holds.
  length += AppendTextBuffer(buffer, capacity, "0123456789", length);
  EXPECT_EQ(capacity, 16400);
  EXPECT_EQ(length, 8200);
  EXPECT_EQ(std::strlen(buffer), 8200u);
  EXPECT_EQ(std::string(buffer + 8190), "0123456789");

  // A text longer than any staging buffer goes in whole.
  const std::string big(5000, 'x');
  // 8200 + 5000 = 13200 characters fit in 16400, so the capacity stays.
  length += AppendTextBuffer(buffer, capacity, big.c_str(), length);
  EXPECT_EQ(std::strlen(buffer), 13200u);
  EXPECT_EQ(capacity, 16400);
  delete[] buffer;
}

TEST(TextBuffer, WrongRunningLengthCannotOverflow) {
  int capacity = 16;
  char* buffer = new char[capacity]();
  std::strcpy(buffer, "0123456789");
  // The caller claims an empty buffer; the text still goes after what is there.
  EXPECT_EQ(AppendTextBuffer(buffer, capacity, "abcdefghij", 0), 10);
  EXPECT_STREQ(buffer, "0123456789abcdefghij");
  EXPECT_GE(capacity, 21);
  // Refusals.
  EXPECT_EQ(AppendTextBuffer(buffer, capacity, nullptr, 0), 0);
  int zero = 0;
  EXPECT_EQ(AppendTextBuffer(buffer, zero, "x", 0), 0);
  char* none = nullptr;
  EXPECT_EQ(AppendTextBuffer(none, capacity, "x", 0), 0);
  // GrowTextBuffer refuses a size of 0 and a null buffer.
  EXPECT_FALSE(GrowTextBuffer(0, buffer, capacity));
  EXPECT_FALSE(GrowTextBuffer(10, none, capacity));
  delete[] buffer;
}

TEST(SystemHelpers, DirectoryTestAndErrorText) {
  EXPECT_TRUE(IsDirectory(L"/"));
  // A regular file, a missing path and null all count as no directory.
  EXPECT_FALSE(IsDirectory(L"/proc/self/status"));
  EXPECT_FALSE(IsDirectory(L"/no/such/folder"));
  EXPECT_FALSE(IsDirectory(nullptr));
  EXPECT_FALSE(GetSystemErrorText(2).empty());
}

}  // namespace
