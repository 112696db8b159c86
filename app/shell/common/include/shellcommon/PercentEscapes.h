// Percent escapes of addresses and their values (links of the pages, "app:" commands).
#pragma once

#include <string>
#include <string_view>

// Percent escapes decoded as UTF-8, except the ones listed in `keep` (e.g. L"20").
// Escapes that do not decode to one UTF-8 character, and control characters, stay as
// written.
std::wstring DecodePercentEscapes(std::wstring_view text, std::wstring_view keep = {});
