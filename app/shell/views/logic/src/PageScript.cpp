/*
 * Builds a JavaScript expression that calls a global page function by name, passing string
 * arguments, each written as a JSON string literal.
 */
#include "viewlogic/PageScript.h"

#include <cstdio>

std::wstring JsonQuote(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size() + 2);
  out.push_back(L'"');
  for (wchar_t c : text) {
    switch (c) {
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      default:
        if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == L'<' || c == 0x7F) {
          wchar_t buf[8];
          std::swprintf(buf, 8, L"\\u%04x", unsigned(c));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back(L'"');
  return out;
}

std::wstring BuildScriptCall(std::wstring_view name, const std::vector<std::wstring>& arguments) {
  std::wstring args = L"[";
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) args += L",";
    args += JsonQuote(arguments[i]);
  }
  args += L"]";
  // The expression evaluates to 'missing' when window[name] is not a function. Otherwise it
  // applies the arguments with window as this and yields 'called'.
  return L"(function(){var f=window[" + JsonQuote(name) +
         L"];if(typeof f!=='function')return 'missing';f.apply(window," + args + L");return 'called';})()";
}
