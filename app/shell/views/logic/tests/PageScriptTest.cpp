/*
 * Checks that JsonQuote turns any text into a double-quoted script string, and that
 * BuildScriptCall wraps a named page function call with its quoted arguments.
 */
#include "viewlogic/PageScript.h"

#include <gtest/gtest.h>

namespace {

TEST(PageScript, QuotesEveryTextAsAJsonString) {
  struct Case {
    const wchar_t* text;
    const wchar_t* quoted;
  } cases[] = {
      {L"plain", L"\"plain\""},
      {L"\u4e2d\u6587", L"\"\u4e2d\u6587\""},
      {L"a\"b\\c", L"\"a\\\"b\\\\c\""},
      {L"line\nbreak\ttab", L"\"line\\nbreak\\ttab\""},
      {L"</script><b>", L"\"\\u003c/script>\\u003cb>\""},
      {L"\u2028\u2029\x01", L"\"\\u2028\\u2029\\u0001\""},
      {L"');alert(1);('", L"\"');alert(1);('\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.text), c.quoted) << c.quoted;
}

// The built script returns 'missing' when window has no such function, else applies the quoted
// arguments in list order and returns 'called'.
TEST(PageScript, CallPassesTheArgumentsInListOrder) {
  EXPECT_EQ(BuildScriptCall(L"selectitem", {L"1", L"two", L"\"3\""}),
            L"(function(){var f=window[\"selectitem\"];if(typeof f!=='function')return 'missing';"
            L"f.apply(window,[\"1\",\"two\",\"\\\"3\\\"\"]);return 'called';})()");
  EXPECT_NE(BuildScriptCall(L"x", {}).find(L"f.apply(window,[])"), std::wstring::npos);
}

}  // namespace
