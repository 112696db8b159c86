/*
 * Implements a printf-like formatter over a typed argument list, for both wide and narrow output.
 * Walk parses each conversion, takes arguments in order and hands literal characters, numbers and
 * text to a sink (WideOut or NarrowOut) that appends them. Numbers go through snprintf with a
 * rebuilt format string. Text is converted to the sink's width, cut to the precision and padded by
 * Pad. Widths and precisions are capped at 4096, a missing argument formats as zero or nothing,
 * and %n writes nothing.
 */
#include "platform/SafeFormat.h"

#include <cstdio>
#include <vector>

#include "platform/Saturate.h"
#include "platform/TextCodec.h"

namespace platform {
namespace {

// One parsed conversion; -1 in width or precision means none was given, and flags holds at most
// five characters.
struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  char letter = 0;
  bool wideString = false;  // %ls / %S
};

// Formats one numeric or string argument per `conversion` into narrow text (UTF-32 chars for
// strings are handled by the caller). Strings reach here already converted.
std::string FormatNumber(const Conversion& conversion, const FormatArg* arg) {
  // At most five flags and two four-digit numbers, plus "%", ".", "ll" and the letter, come to 18
  // characters, so the rebuilt format fits.
  char fmt[32];
  std::string f = "%" + conversion.flags;
  if (conversion.width >= 0) f += std::to_string(conversion.width);
  if (conversion.precision >= 0) {
    f += '.';
    f += std::to_string(conversion.precision);
  }
  // All three views are filled so any letter can use the argument; a missing argument prints as
  // zero.
  long long sv = 0;
  unsigned long long uv = 0;
  double dv = 0;
  if (arg) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // A negative value reaches %u or %x as its two's-complement bits, e.g. -1 with %x prints
          // ffffffffffffffff.
          if constexpr (std::is_same_v<T, long long>) { sv = v; uv = static_cast<unsigned long long>(v); dv = double(v); }
          else if constexpr (std::is_same_v<T, unsigned long long>) { sv = static_cast<long long>(v); uv = v; dv = double(v); }
          else if constexpr (std::is_same_v<T, double>) { sv = SaturatingCast<long long>(v); uv = static_cast<unsigned long long>(sv); dv = v; }
        },
        arg->value());
  }
  // 64 bytes cover any integer, plus room for the width and precision; e.g. %20.10d gets 94 bytes.
  std::vector<char> out(64 + (conversion.width > 0 ? conversion.width : 0) + (conversion.precision > 0 ? conversion.precision : 0));
  switch (conversion.letter) {
    case 'd': case 'i':
      std::snprintf(fmt, sizeof fmt, "%slld", f.c_str());
      std::snprintf(out.data(), out.size(), fmt, sv);
      break;
    case 'u': case 'x': case 'X': case 'o':
      std::snprintf(fmt, sizeof fmt, "%sll%c", f.c_str(), conversion.letter);
      std::snprintf(out.data(), out.size(), fmt, uv);
      break;
    default:  // f F e E g G a A
      // %f of a double near its maximum prints over 300 digits, so float letters get at least 400
      // bytes; snprintf cuts anything longer.
      if (out.size() < 400) out.resize(400);  // %f of a large double
      std::snprintf(fmt, sizeof fmt, "%s%c", f.c_str(), conversion.letter);
      std::snprintf(out.data(), out.size(), fmt, dv);
      break;
  }
  // snprintf always ends the text with a NUL inside the buffer, so this stops there.
  return std::string(out.data());
}

// Pads with spaces to the width, on the right when '-' is among the flags, else on the left; e.g.
// "ab" at width 5 becomes "   ab". A '0' flag does not pad text with zeros.
template <class Char>
std::basic_string<Char> Pad(std::basic_string<Char> s, const Conversion& conversion) {
  if (conversion.width > 0 && s.size() < size_t(conversion.width)) {
    size_t pad = size_t(conversion.width) - s.size();
    if (conversion.flags.find('-') != std::string::npos) s.append(pad, Char(' '));
    else s.insert(0, pad, Char(' '));
  }
  return s;
}

// Narrow text is decoded through GbkToWideLossy; numbers go through to_wstring.
std::wstring ArgAsWide(const FormatArg& arg) {
  return std::visit(
      [](const auto& v) -> std::wstring {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::wstring_view>) return std::wstring(v);
        else if constexpr (std::is_same_v<T, std::string_view>) return GbkToWideLossy(v);
        else if constexpr (std::is_same_v<T, double>) return std::to_wstring(v);
        else return std::to_wstring(v);
      },
      arg.value());
}

// Wide text is encoded through EncodeGbk; numbers go through to_string.
std::string ArgAsNarrow(const FormatArg& arg) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string_view>) return std::string(v);
        else if constexpr (std::is_same_v<T, std::wstring_view>) {
          std::string s;
          EncodeGbk(v, s);
          return s;
        } else return std::to_string(v);
      },
      arg.value());
}

bool IsText(const FormatArg& arg) {
  return std::holds_alternative<std::wstring_view>(arg.value()) ||
         std::holds_alternative<std::string_view>(arg.value());
}

// Integer view used for '*' and %c; a text argument counts as 0.
long long ArgAsInt(const FormatArg& arg) {
  return std::visit(
      [](const auto& v) -> long long {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, long long>) return v;
        else if constexpr (std::is_same_v<T, unsigned long long>) return static_cast<long long>(v);
        else if constexpr (std::is_same_v<T, double>) return SaturatingCast<long long>(v);
        else return 0;
      },
      arg.value());
}

// The shared engine: walks the format once; `emitText` appends literal format text,
// `emitArg` appends one converted argument.
template <class Char, class Out>
void Walk(std::basic_string_view<Char> format, std::initializer_list<FormatArg> args, Out& out) {
  auto next = args.begin();
  // Arguments are handed out in order and null once they run out, so extra conversions never read
  // past the list.
  auto take = [&]() -> const FormatArg* { return next == args.end() ? nullptr : &*next++; };
  size_t i = 0;
  const size_t n = format.size();
  while (i < n) {
    Char c = format[i];
    if (c != Char('%')) {
      out.Literal(c);
      ++i;
      continue;
    }
    // start marks the '%' so an unfinished or unknown conversion can be copied back as written.
    size_t start = i++;
    if (i < n && format[i] == Char('%')) {
      out.Literal(Char('%'));
      ++i;
      continue;
    }
    Conversion conversion;
    while (i < n && (format[i] == Char('-') || format[i] == Char('+') || format[i] == Char(' ') ||
                     format[i] == Char('#') || format[i] == Char('0'))) {
      // Flags past the fifth are skipped, which keeps the rebuilt snprintf format short.
      if (conversion.flags.size() < 5) conversion.flags.push_back(char(format[i]));
      ++i;
    }
    // A '*' takes the next argument, and a value below 0 or above 4096 counts as absent. Digits
    // are capped at 4096, e.g. %99999d gets width 4096; no digits leave -1.
    auto readNumber = [&](int& value) {
      if (i < n && format[i] == Char('*')) {
        ++i;
        const FormatArg* a = take();
        long long v = a ? ArgAsInt(*a) : 0;
        value = (v < 0 || v > 4096) ? -1 : int(v);
        return;
      }
      long long v = -1;
      while (i < n && format[i] >= Char('0') && format[i] <= Char('9')) {
        v = (v < 0 ? 0 : v) * 10 + (format[i] - Char('0'));
        if (v > 4096) v = 4096;  // a width from data never asks for a huge buffer
        ++i;
      }
      value = int(v);
    };
    readNumber(conversion.width);
    if (i < n && format[i] == Char('.')) {
      ++i;
      readNumber(conversion.precision);
      // A bare '.' means precision 0, as in printf.
      if (conversion.precision < 0) conversion.precision = 0;
    }
    // Length modifiers are accepted and ignored: the argument carries its own type.
    while (i < n && (format[i] == Char('h') || format[i] == Char('l') || format[i] == Char('L') ||
                     format[i] == Char('q') || format[i] == Char('j') || format[i] == Char('z') ||
                     format[i] == Char('t') || format[i] == Char('I') || format[i] == Char('6') ||
                     format[i] == Char('4') || format[i] == Char('3') || format[i] == Char('2'))) {
      if (format[i] == Char('l')) conversion.wideString = true;
      ++i;
    }
    if (i >= n) {  // a lone '%' at the end: keep it as written
      for (size_t k = start; k < n; ++k) out.Literal(format[k]);
      break;
    }
    Char conv = format[i++];
    switch (conv) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
        conversion.letter = char(conv);
        const FormatArg* a = take();
        if (a && IsText(*a)) out.Text(*a, conversion);  // a text where a number was asked
        else out.Number(FormatNumber(conversion, a));
        break;
      }
      case 's': case 'S': {
        conversion.letter = 's';
        const FormatArg* a = take();
        if (a) out.Text(*a, conversion);
        break;
      }
      case 'c': case 'C': {
        const FormatArg* a = take();
        // The integer is emitted as one character: the wide sink casts it to wchar_t, and the
        // narrow one keeps it only below 0x100.
        if (a) out.Char32(a ? uint32_t(ArgAsInt(*a)) : 0, conversion);
        break;
      }
      case 'p': {
        const FormatArg* a = take();
        // %p prints the argument's integer view as lowercase hex, with the parsed flags and width.
        conversion.letter = 'x';
        out.Number(FormatNumber(conversion, a));
        break;
      }
      case 'n':  // never writes memory; consumes nothing
        break;
      default:  // unknown conversion: keep it as written
        // Copies from the '%' through the unknown letter, so %y prints as %y.
        for (size_t k = start; k < i; ++k) out.Literal(format[k]);
        break;
    }
  }
}

// Wide sink: each char of a formatted number is widened one for one.
struct WideOut {
  std::wstring s;
  void Literal(wchar_t c) { s.push_back(c); }
  void Number(const std::string& t) { s.append(t.begin(), t.end()); }
  void Text(const FormatArg& a, const Conversion& conversion) {
    std::wstring t = ArgAsWide(a);
    // Precision counts wide characters and is applied before padding; e.g. %.3s of "abcdef" gives
    // "abc".
    if (conversion.precision >= 0 && t.size() > size_t(conversion.precision)) t.resize(conversion.precision);
    s += Pad(std::move(t), conversion);
  }
  void Char32(uint32_t c, const Conversion& conversion) { s += Pad(std::wstring(1, wchar_t(c)), conversion); }
};

struct NarrowOut {
  std::string s;
  void Literal(char c) { s.push_back(c); }
  void Number(const std::string& t) { s += t; }
  void Text(const FormatArg& a, const Conversion& conversion) {
    std::string t = ArgAsNarrow(a);
    // Here precision counts bytes of the narrow form, so it can cut a multi-byte character.
    if (conversion.precision >= 0 && t.size() > size_t(conversion.precision)) t.resize(conversion.precision);
    s += Pad(std::move(t), conversion);
  }
  void Char32(uint32_t c, const Conversion& conversion) {
    std::string t;
    // A code point from 0x100 up leaves an empty string, which is still padded to the width.
    if (c < 0x100) t.push_back(char(c));
    s += Pad(std::move(t), conversion);
  }
};

}  // namespace

// Arguments left over when the format ends are ignored.
std::wstring FormatWideArgs(std::wstring_view format, std::initializer_list<FormatArg> args) {
  WideOut out;
  Walk<wchar_t>(format, args, out);
  return std::move(out.s);
}

// The narrow counterpart, with the same argument handling.
std::string FormatNarrowArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  NarrowOut out;
  Walk<char>(format, args, out);
  return std::move(out.s);
}

}  // namespace platform
