// Course texts and templates of megabytes, shaped the way that costs a converter the most
// (markup that never closes, blocks of many names, lists of many elements), are rendered
// in time that grows with their size alone: each within a bound that a converter doing
// work for every pair of places misses by minutes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "TemplateTestSupport.h"
#include "TextHelpers.h"

namespace {

constexpr size_t kMegabyte = 1 << 20;
// Wide: these take well under a second even under the sanitizers on a busy machine.
constexpr double kBoundSeconds = 10;

std::string Repeated(std::string_view unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t k = 0; k < times; ++k) out += unit;
  return out;
}


double SecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(LinearTime, DataTextsThatNeverCloseTheirMarkup) {
  struct Case {
    const char* name;
    std::string unit;
    std::string expectedUnit;  // what each unit becomes, when it is that simple
  } cases[] = {
      {"\"[[\" without \"]]\"", "[[", "&lt;"},
      {"\"]]\" without \"[[\"", "]]", "&gt;"},
      {"an open quote in every tag", "[[a href='x", ""},
      {"lead bytes after every \"[[\"", "[[\x81", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t units = kMegabyte / c.unit.size();
    const std::string text = Repeated(c.unit, units);
    std::string html;
    EXPECT_LT(SecondsOf([&] { html = formwyn::DataTextToHtml(text); }), kBoundSeconds);
    if (!c.expectedUnit.empty()) EXPECT_EQ(html, Repeated(c.expectedUnit, units));
    else EXPECT_GE(html.size(), text.size());
  }
}
