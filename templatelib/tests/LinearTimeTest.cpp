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

// `unit` as many times as fit in `bytes`.
std::string Filled(std::string_view unit, size_t bytes) { return Repeated(unit, bytes / unit.size()); }

// Renders and returns the page's size in bytes; fails when nothing was rendered.
size_t RenderedSize(CZyTemplate& t, const std::string& templ, const std::string& xml) {
  const std::string page = Render(t, templ, xml.empty() ? nullptr : xml.c_str());
  EXPECT_NE(page, "<null>") << LastError(t);
  return page.size();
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

TEST(LinearTime, PagesOfLargeTemplatesAndDocuments) {
  // Every block a name of its own.
  std::string distinctBlocks;
  for (int k = 0; distinctBlocks.size() < kMegabyte; ++k)
    distinctBlocks += "{{ZyTag:B" + std::to_string(k) + "}}.{{/ZyTag:B" + std::to_string(k) + "}}";
  // A block whose name repeats itself, over a body that nearly holds its opening tag at
  // every ninth byte.
  const std::string selfRepeating = Filled("x{{ZyTag:", 2 * kMegabyte);
  const std::string nearOpens = "<p>{{ZyTag:" + selfRepeating + "}}" + Filled("{{ZyTag:x", 2 * kMegabyte) +
                                "{{/ZyTag:" + selfRepeating + "}}";
  // Every tag a control of its own name.
  std::string controls;
  size_t controlCount = 0;
  for (; controls.size() < kMegabyte; ++controlCount) controls += "{{ZyTag:a" + std::to_string(controlCount) + "/}}";
  const std::string rolePlayElement = "<LIST><T>a</T></LIST>";
  const size_t rolePlayLines = 2 * kMegabyte / rolePlayElement.size();

  struct Case {
    const char* name;
    std::string templ, xml;  // no document: control mode
    int rolePlay = 0;
    int plainText = 0;
    std::string error = "";  // the last error the page leaves
  } cases[] = {
      {"a data text of \"[[\" through a value tag", "{{ZyTag:T/}}", "<R><T>" + Filled("[[", kMegabyte) + "</T></R>",
       0, 1},
      {"a template of blocks with distinct names", distinctBlocks, "<R/>"},
      // (The body's own tags never close.)
      {"a block name that repeats itself", nearOpens, "<R/>", 0, 0, "Error Tag->{{ZyTag:x{!"},
      // Each element's value tag, missing from the element, is looked for among the
      // root's children.
      {"list elements whose text is looked for at the root",
       "{{ZyTag:LIST}}{{ZyTag:MISSING[[default:-;]]/}}{{/ZyTag:LIST}}", "<R>" + Filled("<LIST/>", kMegabyte) + "</R>"},
      // Each element puts its pinyin line in place in the page built so far.
      {"list elements with aligned pinyin",
       "{{ZyTag:LIST}}{{ZyTag:P[[savepy:true;]]/}}{{ZyTag:C[[pyalign:true;]]/}}{{/ZyTag:LIST}}",
       "<R>" + Filled("<LIST><P>ni</P><C>\xC4\xE3</C></LIST>", kMegabyte) + "</R>"},
      // Each element captures one role-play line onto the end of the list.
      {"list elements captured as role-play lines",
       "{{ZyTag:LIST}}{{ZyTag:T[[rolepy:true;]]/}}{{ZyTag:T[[rolech:true;]]/}}{{ZyTag:T[[roleeng:true;]]/}}"
       "{{/ZyTag:LIST}}",
       "<R>" + Repeated(rolePlayElement, rolePlayLines) + "</R>", 1},
      {"a control panel of many tags", controls, ""},
  };

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZyTemplate t;
    t.SetRolePlayInfo(c.rolePlay);
    t.SetPlainDataText(c.plainText);
    size_t size = 0;
    EXPECT_LT(SecondsOf([&] { size = RenderedSize(t, c.templ, c.xml); }), kBoundSeconds);
    EXPECT_EQ(LastError(t), c.error);
    if (c.xml.empty()) {
      EXPECT_EQ(t.GetControlPanel()->items.size(), controlCount);
    } else if (c.rolePlay) {
      size_t lines = 0;
      for (auto* line = t.GetRolePlayItems(); line; line = line->next) ++lines;
      EXPECT_EQ(lines, rolePlayLines);
    } else {
      EXPECT_GT(size, 0u);
    }
  }
}
