/*
 * Converts text between GBK (code page 936), UTF-8, UTF-16 and wide strings, and copies text into
 * fixed-size character fields. GBK goes through iconv on a per-thread descriptor, exchanging
 * UTF-32LE bytes that BytesToWide and WideToBytes turn to and from wchar_t; UTF-8 and UTF-16 are
 * coded by hand. The strict functions return false on a bad sequence, the OrEmpty forms turn that
 * into an empty string, and the Lossy forms put U+FFFD in place of what fails. The case helpers
 * fold only A to Z.
 */
#include "platform/TextCodec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>

namespace platform {
namespace {

// iconv descriptors are expensive to open; each thread keeps its own pair.
class IconvHandle {
 public:
  // iconv_open gives (iconv_t)-1 when the pair is not available; then valid() is false and Convert
  // returns false with an empty result.
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input; on an invalid or incomplete sequence stops there and
  // returns false with `out` holding what was converted before it.
  bool Convert(const char* in, size_t inLen, std::string& out) {
    out.clear();
    if (!valid()) return false;
    // Clears shift state a previous failed call may have left, since the same thread reuses one
    // descriptor.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    char* src = const_cast<char*>(in);
    size_t left = inLen;
    char buffer[4096];
    while (left > 0) {
      char* dst = buffer;
      size_t room = sizeof(buffer);
      size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buffer, dst - buffer);
      if (r == static_cast<size_t>(-1)) {
        // E2BIG only means the 4096-byte buffer filled; its bytes are already appended, so the
        // loop goes on with a fresh buffer.
        if (errno == E2BIG) continue;
        return false;  // EILSEQ or EINVAL (truncated sequence)
      }
    }
    char* dst = buffer;
    size_t room = sizeof(buffer);
    // The flush call with no input writes any closing shift sequence the target needs.
    iconv(cd_, nullptr, nullptr, &dst, &room);
    out.append(buffer, dst - buffer);
    return true;
  }

 private:
  iconv_t cd_;
};

// Each thread opens its descriptor on first use and closes it when the thread ends.
IconvHandle& GbkToUtf32() {
  thread_local IconvHandle h("UTF-32LE", "CP936");
  return h;
}
IconvHandle& Utf32ToGbk() {
  thread_local IconvHandle h("CP936", "UTF-32LE");
  return h;
}

// Reads each group of four bytes as a little-endian code point; a trailing group shorter than four
// bytes is dropped.
void BytesToWide(const std::string& bytes, std::wstring& out) {
  out.resize(bytes.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
    out[i] = static_cast<wchar_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
  }
}

// Writes four little-endian bytes per character, e.g. U+4E2D becomes 2D 4E 00 00.
std::string WideToBytes(std::wstring_view wide) {
  std::string bytes(wide.size() * 4, '\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t c = static_cast<uint32_t>(wide[i]);
    bytes[i * 4] = char(c & 0xFF);
    bytes[i * 4 + 1] = char((c >> 8) & 0xFF);
    bytes[i * 4 + 2] = char((c >> 16) & 0xFF);
    bytes[i * 4 + 3] = char((c >> 24) & 0xFF);
  }
  return bytes;
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// On failure `out` still holds the characters converted before the bad byte, because BytesToWide
// runs whatever the result.
bool DecodeGbk(std::string_view gbk, std::wstring& out) {
  if (IsAscii(gbk)) {  // the common case in data files: no conversion needed
    out.assign(gbk.begin(), gbk.end());
    return true;
  }
  std::string bytes;
  bool ok = GbkToUtf32().Convert(gbk.data(), gbk.size(), bytes);
  BytesToWide(bytes, out);
  return ok;
}

bool EncodeGbk(std::wstring_view wide, std::string& out) {
  // The c >= 0 test keeps negative values of a signed wchar_t off the copy path; those go to
  // iconv.
  if (std::all_of(wide.begin(), wide.end(), [](wchar_t c) { return c >= 0 && c < 0x80; })) {
    out.assign(wide.size(), '\0');
    std::transform(wide.begin(), wide.end(), out.begin(), [](wchar_t c) { return char(c); });
    return true;
  }
  std::string bytes = WideToBytes(wide);
  // A character CP936 lacks ends the conversion with false, and `out` holds the bytes converted
  // before it.
  return Utf32ToGbk().Convert(bytes.data(), bytes.size(), out);
}

// Returns false at the first bad sequence, with `out` holding the characters decoded before it.
bool DecodeUtf8(std::string_view s, std::wstring& out) {
  out.clear();
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int extra;
    uint32_t cp;
    uint32_t min;
    // The lead byte fixes the continuation count and the smallest code point that length may
    // carry; a stray continuation byte (0x80 to 0xBF) or 0xF8 and up is refused.
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
    else return false;
    // For a lead at i, bytes i+1 through i+extra must exist, so i+extra must be below the size.
    if (i + extra >= s.size()) return false;  // truncated sequence
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF (F4 90 80 80
    // gives 0x110000) and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(static_cast<wchar_t>(cp));
    i += extra + 1;
  }
  return true;
}

namespace {

// A code point UTF-8 can carry (not a surrogate, at most U+10FFFF).
bool IsScalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Appends the UTF-8 bytes of the code point `c`, which IsScalar accepts.
void AppendUtf8(uint32_t c, std::string& out) {
  // For example U+4E2D takes the three-byte branch: E4, then B8 (0x4E2D >> 6 is 0x138, low six
  // bits 0x38), then AD.
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool EncodeUtf8(std::wstring_view wide, std::string& out) {
  out.clear();
  out.reserve(wide.size());
  for (wchar_t wc : wide) {
    const uint32_t c = static_cast<uint32_t>(wc);
    // Stops at the first non-scalar value, leaving `out` with the bytes of the characters before
    // it.
    if (!IsScalar(c)) return false;
    AppendUtf8(c, out);
  }
  return true;
}

// An empty result cannot tell empty input from failed input.
std::wstring GbkToWideOrEmpty(std::string_view gbk) {
  std::wstring w;
  return DecodeGbk(gbk, w) ? w : std::wstring();
}
std::string WideToGbkOrEmpty(std::wstring_view wide) {
  std::string s;
  return EncodeGbk(wide, s) ? s : std::string();
}
std::wstring Utf8ToWideOrEmpty(std::string_view utf8) {
  std::wstring w;
  return DecodeUtf8(utf8, w) ? w : std::wstring();
}
std::string WideToUtf8OrEmpty(std::wstring_view wide) {
  std::string s;
  return EncodeUtf8(wide, s) ? s : std::string();
}

// Used when exact decoding fails; bytes that cannot be decoded each become one U+FFFD and the rest
// of the text is kept.
std::wstring GbkToWideLossy(std::string_view gbk) {
  std::wstring result;
  if (DecodeGbk(gbk, result)) return result;  // the usual case: valid text in one call
  result.clear();
  std::wstring part;
  size_t i = 0;
  while (i < gbk.size()) {
    // Convert the longest run that converts; replace one bad byte and go on.
    size_t end = i;
    while (end < gbk.size()) {
      unsigned char c = gbk[end];
      if (c < 0x80) { ++end; continue; }
      // A candidate pair is a lead 0x81 to 0xFE with a trail 0x40 to 0xFE other than 0x7F, and
      // each pair is also decoded on its own, so a pair iconv refuses ends the run.
      if (c >= 0x81 && c <= 0xFE && end + 1 < gbk.size()) {
        unsigned char t = gbk[end + 1];
        if (t >= 0x40 && t <= 0xFE && t != 0x7F) {
          std::wstring one;
          if (DecodeGbk(gbk.substr(end, 2), one)) { end += 2; continue; }
        }
      }
      if (c == 0x80) {  // the euro sign in code page 936
        std::wstring one;
        if (DecodeGbk(gbk.substr(end, 1), one)) { ++end; continue; }
      }
      break;
    }
    // The run was checked piece by piece, so the result of this call is not tested.
    DecodeGbk(gbk.substr(i, end - i), part);
    result += part;
    // Only the byte that stopped the run is replaced. For 0x81 0x30 the lead becomes U+FFFD and
    // 0x30 is read again as '0' on the next round.
    if (end < gbk.size()) {
      result.push_back(L'\xFFFD');
      ++end;
    }
    i = end;
  }
  return result;
}

std::string WideToUtf8Lossy(std::wstring_view wide) {
  // One pass (a page of megabytes goes through here): as EncodeUtf8, with U+FFFD for a
  // character it refuses.
  std::string out;
  out.reserve(wide.size());
  for (wchar_t wc : wide) {
    const uint32_t c = static_cast<uint32_t>(wc);
    AppendUtf8(IsScalar(c) ? c : 0xFFFD, out);
  }
  return out;
}

// On failure `out` holds the UTF-8 of the part decoded before the bad byte, and the result is
// still false.
bool GbkToUtf8(std::string_view gbk, std::string& out) {
  std::wstring w;
  bool ok = DecodeGbk(gbk, w);
  EncodeUtf8(w, out);
  return ok;
}

bool Utf8ToGbk(std::string_view utf8, std::string& out) {
  std::wstring w;
  // On a UTF-8 failure `out` is cleared, so no partial GBK text is returned.
  if (!DecodeUtf8(utf8, w)) {
    out.clear();
    return false;
  }
  return EncodeGbk(w, out);
}

std::u16string WideToUtf16(std::wstring_view wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t wc : wide) {
    uint32_t c = static_cast<uint32_t>(wc);
    // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D (0xD800 + 0x3D) and 0xDE00 (0xDC00 + 0x200).
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else if (c > 0x10FFFF) {
      out.push_back(u'\xFFFD');
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

std::wstring Utf16ToWide(std::u16string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // A high surrogate is joined only with a low surrogate right after it; D83D DE00 gives 0x10000
    // + 0xF400 + 0x200 = U+1F600. A surrogate left unpaired becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      out.push_back(wchar_t(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00)));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back(L'\xFFFD');
    } else {
      out.push_back(wchar_t(c));
    }
  }
  return out;
}

// `bytes` must hold 2 * units bytes; each unit is read low byte first.
std::u16string ReadUtf16Le(const uint8_t* bytes, size_t units) {
  std::u16string out(units, u'\0');
  for (size_t i = 0; i < units; ++i) out[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

void AppendUtf16Le(std::vector<uint8_t>& out, std::u16string_view text) {
  for (char16_t c : text) {
    out.push_back(uint8_t(c & 0xFF));
    out.push_back(uint8_t(c >> 8));
  }
}

// Keeps at most capacity - 1 characters and zero-fills the rest, so the field is always terminated
// and carries no stale data; with capacity 4, "hello" gives "hel" and one NUL.
void CopyToField(wchar_t* field, size_t capacity, std::wstring_view text) {
  if (!field || capacity == 0) return;
  size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, field);
  std::fill(field + n, field + capacity, L'\0');
}

void CopyToField(char* field, size_t capacity, std::string_view text) {
  if (!field || capacity == 0) return;
  size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, field);
  std::fill(field + n, field + capacity, '\0');
}

// Counts whole characters only, so a two-byte character is never cut in half. With capacity 3, "a"
// followed by B0 A1 keeps only "a", because 1 + 2 exceeds the 2 bytes of room.
void CopyGbkToField(char* field, size_t capacity, std::string_view gbk) {
  if (!field || capacity == 0) return;
  size_t n = 0;
  while (n < gbk.size()) {
    unsigned char c = gbk[n];
    size_t step = (c >= 0x81 && c <= 0xFE && n + 1 < gbk.size()) ? 2 : 1;
    if (n + step > capacity - 1) break;
    n += step;
  }
  std::copy_n(gbk.data(), n, field);
  std::fill(field + n, field + capacity, '\0');
}

// The scan stops at capacity, so a field with no NUL reports its full capacity.
size_t FieldLength(const wchar_t* field, size_t capacity) {
  if (!field) return 0;
  size_t n = 0;
  while (n < capacity && field[n] != L'\0') ++n;
  return n;
}

size_t FieldLength(const char* field, size_t capacity) {
  if (!field) return 0;
  size_t n = 0;
  while (n < capacity && field[n] != '\0') ++n;
  return n;
}

std::wstring FieldText(const wchar_t* field, size_t capacity) {
  if (!field) return std::wstring();
  return std::wstring(field, FieldLength(field, capacity));
}

std::wstring LowerText(std::wstring_view text) {
  std::wstring out(text);
  // towlower follows the current C locale, unlike LowerAscii below.
  for (wchar_t& c : out) c = wchar_t(std::towlower(wint_t(c)));
  return out;
}

namespace {
template <class C>
C FoldAscii(C c) {
  // Only A to Z change; every other value, including bytes 0x80 and above, passes unchanged.
  return (c >= 'A' && c <= 'Z') ? C(c - 'A' + 'a') : c;
}
template <class C>
std::basic_string<C> FoldAsciiText(std::basic_string_view<C> text) {
  std::basic_string<C> out(text);
  for (C& c : out) c = FoldAscii(c);
  return out;
}
template <class View>
int CompareFolded(View a, View b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = FoldAscii(a[i]);
    auto cb = FoldAscii(b[i]);
    // Code units are compared as unsigned after folding; when one string is a prefix of the other,
    // the shorter one sorts first.
    if (ca != cb) return (static_cast<uint32_t>(ca) < static_cast<uint32_t>(cb)) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
}  // namespace

char LowerAscii(char c) { return FoldAscii(c); }
wchar_t LowerAscii(wchar_t c) { return FoldAscii(c); }
std::string LowerAscii(std::string_view text) { return FoldAsciiText(text); }
std::wstring LowerAscii(std::wstring_view text) { return FoldAsciiText(text); }

int CompareNoCaseAscii(std::string_view a, std::string_view b) {
  // Compare as unsigned bytes so that GBK text sorts after ASCII.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = FoldAscii(static_cast<unsigned char>(a[i]));
    unsigned char cb = FoldAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
int CompareNoCaseAscii(std::wstring_view a, std::wstring_view b) { return CompareFolded(a, b); }
// The size test settles unequal lengths without scanning.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareNoCaseAscii(a, b) == 0; }
bool EqualsNoCaseAscii(std::wstring_view a, std::wstring_view b) { return a.size() == b.size() && CompareFolded(a, b) == 0; }

}  // namespace platform
