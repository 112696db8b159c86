// Calls of page script functions: the function name and every argument travel as JSON
// strings, so that no text from data can change what the script does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `text` as a JSON string literal, quotes included. Characters that end a script line
// (U+2028, U+2029) and "<" are escaped too, so the literal is safe inside any script.
std::wstring JsonQuote(std::wstring_view text);

// A script that calls the page's global function `name` with `arguments` (strings, in
// list order) and evaluates to "called", or to "missing" when the page has no such
// function. A function that throws makes the script fail.
std::wstring BuildScriptCall(std::wstring_view name, const std::vector<std::wstring>& arguments);
