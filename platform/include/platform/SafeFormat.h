// A printf-style formatter for formats that may come from data (language files, course
// data): every argument carries its type, a conversion is checked against the argument
// it takes, a missing argument formats as nothing (a number as 0), and "%n" is never
// honoured. A format from data therefore can neither read past the arguments nor write
// memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace platform {

class FormatArg {
 public:
  using Value = std::variant<long long, unsigned long long, double, std::wstring_view, std::string_view>;

  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : value_(static_cast<long long>(v)) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : value_(static_cast<unsigned long long>(v)) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(float v) : value_(double(v)) {}
  FormatArg(const wchar_t* s) : value_(std::wstring_view(s ? s : L"(null)")) {}
  FormatArg(const std::wstring& s) : value_(std::wstring_view(s)) {}
  FormatArg(std::wstring_view s) : value_(s) {}
  // Narrow texts are taken as GBK when a wide result is formatted.
  FormatArg(const char* s) : value_(std::string_view(s ? s : "(null)")) {}
  FormatArg(const std::string& s) : value_(std::string_view(s)) {}
  FormatArg(std::string_view s) : value_(s) {}

  const Value& value() const { return value_; }

 private:
  Value value_;
};

std::wstring FormatWideArgs(std::wstring_view format, std::initializer_list<FormatArg> args);
std::string FormatNarrowArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <class... A>
std::wstring FormatWide(std::wstring_view format, const A&... args) {
  return FormatWideArgs(format, {FormatArg(args)...});
}

template <class... A>
std::string FormatNarrow(std::string_view format, const A&... args) {
  return FormatNarrowArgs(format, {FormatArg(args)...});
}

}  // namespace platform
