/*
 * Decodes GBK bytes into wide text and walks GBK byte strings so that ASCII work (case changes,
 * truncation, HTML escaping) never lands on the second byte of a double-byte character.
 * DecodeGbkInto copies ASCII runs as they are and looks each pair up in a shared table. RowOf
 * builds that table one lead byte at a time, on first use, through the platform decoder. Pairs
 * with no character become U+FFFD, and byte 0x80 alone is decoded through Euro. EncodeCodePoint
 * writes ASCII itself and leaves every other code point to the platform encoder.
 */
#include "GbkText.h"

#include <array>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/TextCodec.h"

namespace formwyn {
namespace {

constexpr unsigned kTrailFirst = 0x40;
// 191 slots: trail 0x40 is index 0 and 0xFE is index 190. The 0x7F slot is kept, so the index is
// always trail minus 0x40.
constexpr unsigned kTrailCount = 0xFF - kTrailFirst;  // 0x40..0xFE
constexpr wchar_t kBad = 0;                          // no character for this pair

// One lead byte's characters, built from the system's converter the first time a page
// uses that lead byte: a table look-up per character instead of a converter call.
struct Row {
  std::array<wchar_t, kTrailCount> chars{};
};

struct Table {
  // One entry per lead byte 0x81..0xFE.
  std::array<std::once_flag, 126> once;
  std::array<std::unique_ptr<Row>, 126> rows;
  std::array<std::atomic<const Row*>, 126> ready{};  // set once a row is built
  std::once_flag euroOnce;
  wchar_t euro = kBad;
};

Table& TheTable() {
  static Table table;
  return table;
}

const Row& RowOf(unsigned char lead) {
  Table& t = TheTable();
  // Callers must pass a lead byte (IsGbkLead), so that the index falls in 0..125.
  size_t index = lead - 0x81;
  // Pairs with the release store made once the row is built. A non-null pointer means the row's
  // characters are visible, and call_once's lock is skipped.
  if (const Row* row = t.ready[index].load(std::memory_order_acquire)) return *row;
  std::call_once(t.once[index], [&] {
    auto row = std::make_unique<Row>();
    // Convert the row in one call; only a row with holes is converted pair by pair.
    std::string pairs;
    for (unsigned trail = kTrailFirst; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      pairs.push_back(char(lead));
      pairs.push_back(char(trail));
    }
    std::wstring wide;
    // The row counts as whole only when there is exactly one wide character per pair. Otherwise
    // one bad pair could shift every later slot, so each pair is decoded on its own.
    bool whole = platform::DecodeGbk(pairs, wide) && wide.size() == pairs.size() / 2;
    size_t k = 0;
    for (unsigned trail = kTrailFirst; trail <= 0xFE; ++trail) {
      wchar_t& slot = row->chars[trail - kTrailFirst];
      if (trail == 0x7F) {
        slot = kBad;
        continue;
      }
      std::wstring one;
      // k counts only the pairs sent, which skip 0x7F, so wide[k] belongs to this trail byte.
      if (whole) slot = wide[k];
      else slot = platform::DecodeGbk(std::string_view(pairs).substr(k * 2, 2), one) && one.size() == 1 ? one[0] : kBad;
      ++k;
    }
    t.rows[index] = std::move(row);
    t.ready[index].store(t.rows[index].get(), std::memory_order_release);
  });
  return *t.rows[index];
}

wchar_t Euro() {
  Table& t = TheTable();
  std::call_once(t.euroOnce, [&] {
    std::wstring one;
    if (platform::DecodeGbk("\x80", one) && one.size() == 1) t.euro = one[0];
  });
  return t.euro;
}

}  // namespace

size_t DecodeGbkInto(std::string_view gbk, wchar_t* out) {
  size_t w = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(gbk.data());
  const size_t n = gbk.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, most of a page: eight bytes at a time while no high bit is set.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      // Any byte of 0x80 or above among the eight ends the fast copy.
      if (word & 0x8080808080808080ULL) break;
      for (int k = 0; k < 8; ++k) out[w + k] = wchar_t(s[i + k]);
      i += 8;
      w += 8;
    }
    while (i < n && s[i] < 0x80) out[w++] = wchar_t(s[i++]);
    if (i >= n) break;
    unsigned char c = s[i];
    // Trail 0xFF has no slot in a row. Trail 0x7F and unmapped pairs hold kBad and fall through
    // below.
    if (IsGbkLead(c) && i + 1 < n && s[i + 1] >= kTrailFirst && s[i + 1] != 0xFF) {
      wchar_t ch = RowOf(c).chars[s[i + 1] - kTrailFirst];
      if (ch != kBad) {
        out[w++] = ch;
        i += 2;
        continue;
      }
    }
    wchar_t single = c == 0x80 ? Euro() : kBad;
    // Only the one byte is consumed, so a following ASCII byte is decoded as itself.
    out[w++] = single != kBad ? single : L'\xFFFD';
    ++i;
  }
  return w;
}

std::wstring DecodeGbk(std::string_view gbk) {
  // Each byte yields at most one character, so gbk.size() is enough room.
  std::wstring out(gbk.size(), L'\0');
  out.resize(DecodeGbkInto(gbk, out.data()));
  return out;
}

bool EncodeCodePoint(uint32_t codePoint, std::string& out) {
  out.clear();
  // Zero, surrogates and values beyond U+10FFFF have no encoding here.
  if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
  if (codePoint < 0x80) {
    out.push_back(char(codePoint));
    return true;
  }
  std::wstring one(1, wchar_t(codePoint));
  return platform::EncodeGbk(one, out) && !out.empty();
}

void LowerAsciiGbk(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = text[i];
    if (IsGbkLead(c)) {
      ++i;  // the trail byte may look like a letter
    } else if (c >= 'A' && c <= 'Z') {
      text[i] = char(c - 'A' + 'a');
    }
  }
}

void UpperAsciiGbk(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = text[i];
    if (IsGbkLead(c)) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      text[i] = char(c - 'a' + 'A');
    }
  }
}

void TruncateGbk(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  size_t n = 0;
  while (n < limit) {
    // With a limit of 3, "ab" followed by a pair keeps only "ab": at n = 2 the step of 2 would
    // reach 4. A lead byte at the very end steps by 1.
    size_t step = IsGbkLead(static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2 : 1;
    if (n + step > limit) break;
    n += step;
  }
  text.resize(n);
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsGbkPairAt(text, i)) {
      out += text[i];
      out += text[++i];
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += char(c); break;
    }
  }
}

}  // namespace formwyn
