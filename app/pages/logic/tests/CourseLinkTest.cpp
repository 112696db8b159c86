// What the links of a course text reach: the text rendered by the template library as a
// content page renders it, each link of the page taken as the page engine hands its address
// to the browser view, classified, and dispatched to recording targets. Course data can
// come from any update list; its links reach the moves through the courses and the sounds,
// nothing that marks, changes a setting, starts a game or a reading mode, or opens a pane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Formwyn.h"
#include "PageCommandFakes.h"
#include "pageslogic/PageCommandDispatcher.h"
#include "platform/TextCodec.h"
#include "viewlogic/LinkClassifier.h"

namespace {

using namespace pagefakes;
using Calls = std::vector<std::wstring>;

// An attribute's value as the page engine reads it: character references decoded.
std::wstring DecodeReferences(std::wstring_view v) {
  std::wstring out;
  for (size_t i = 0; i < v.size(); ++i) {
    const size_t semicolon = v.find(L';', i);
    if (v[i] != L'&' || semicolon == std::wstring_view::npos) {
      out += v[i];
      continue;
    }
    const std::wstring_view name = v.substr(i + 1, semicolon - i - 1);
    if (name == L"amp") out += L'&';
    else if (name == L"lt") out += L'<';
    else if (name == L"gt") out += L'>';
    else if (name == L"quot") out += L'"';
    else if (name.size() > 1 && name[0] == L'#') out += wchar_t(std::stoul(std::wstring(name.substr(1))));
    else out.append(v.substr(i, semicolon - i + 1));
    i = semicolon;
  }
  return out;
}

// The address the engine reports for a link: blanks and control characters around it
// dropped, tabs and line ends inside it removed, the scheme in lower case, characters
// beyond ASCII and blanks as UTF-8 percent escapes.
std::wstring EngineAddress(std::wstring href) {
  while (!href.empty() && href.front() <= L' ') href.erase(0, 1);
  while (!href.empty() && href.back() <= L' ') href.pop_back();
  std::erase_if(href, [](wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r'; });
  const size_t colon = href.find(L':');
  if (colon != std::wstring::npos) href = platform::LowerAscii(std::wstring_view(href).substr(0, colon)) + href.substr(colon);
  std::wstring out;
  for (wchar_t c : href) {
    if (c > L' ' && c < 0x7F && c != L'"' && c != L'<' && c != L'>' && c != L'`') {
      out += c;
      continue;
    }
    std::string utf8;
    platform::EncodeUtf8(std::wstring(1, c), utf8);
    for (unsigned char b : utf8) {
      wchar_t escape[4];
      std::swprintf(escape, 4, L"%%%02X", b);
      out += escape;
    }
  }
  return out;
}

// The href of every link ("<a ...>") of the page, as written (quoted or bare).
std::vector<std::wstring> LinksOf(std::wstring_view page) {
  std::vector<std::wstring> links;
  for (size_t at = page.find(L"<a"); at != std::wstring_view::npos; at = page.find(L"<a", at + 2)) {
    if (at + 2 >= page.size() || (page[at + 2] != L' ' && page[at + 2] != L'>')) continue;
    const size_t end = page.find(L'>', at);
    const std::wstring_view tag = page.substr(at, end - at);
    const size_t href = tag.find(L"href=");
    if (href == std::wstring_view::npos) continue;
    size_t i = href + 5;
    std::wstring_view value;
    if (i < tag.size() && (tag[i] == L'"' || tag[i] == L'\'')) {
      const size_t close = tag.find(tag[i], i + 1);
      value = tag.substr(i + 1, close - i - 1);
    } else {
      const size_t stop = tag.find_first_of(L" \t\n", i);
      value = tag.substr(i, stop == std::wstring_view::npos ? std::wstring_view::npos : stop - i);
    }
    links.push_back(DecodeReferences(value));
  }
  return links;
}

// What a click on each link of the page runs.
Calls Clicks(std::wstring_view page) {
  Log log;
  FakeFrame frame(log);
  for (const std::wstring& href : LinksOf(page)) {
    const LinkDecision decision = ClassifyLink(EngineAddress(href));
    if (decision.action == LinkAction::Dispatch) DispatchAppCommand(decision.address, frame);
    else log.Add(L"Navigation %s", href);
  }
  return log.calls;
}

std::string Gbk(std::string_view utf8) {
  std::string gbk;
  EXPECT_TRUE(platform::Utf8ToGbk(utf8, gbk)) << utf8;
  return gbk;
}

// The content page of a course text that holds a link to `href` (UTF-8, as the course's
// text holds it) labelled "Next lesson": plain data text, as content pages take their data.
std::wstring CoursePage(std::string_view href) {
  std::string xml = "<r><English>[[a href=\"";
  for (char c : href) xml += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
  xml += "\"]]Next lesson[[/a]]</English></r>";
  const std::string templ = "<div class=\"english\">{{ZyTag:English/}}</div>";
  CZyTemplate engine;
  engine.SetPlainDataText(1);
  const wchar_t* page = engine.Parse(templ.c_str(), Gbk(xml).c_str(), "Halvane.dll", nullptr, nullptr, nullptr);
  return page ? page : L"<null>";
}

struct Row {
  const char* href;  // as the course text writes it
  Calls calls;       // what a click on the page's links runs
};

void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.href);
    const std::wstring page = CoursePage(row.href);
    EXPECT_EQ(Clicks(page), row.calls) << platform::WideToUtf8Lossy(page);
    EXPECT_NE(page.find(L"Next lesson"), std::wstring::npos);
  }
}

TEST(CourseLinks, TheMovesThroughTheCoursesAndTheirSoundsAreReached) {
  ExpectRows({
      {"app://gotocontent/?data=1a2b&id=3", {L"OpenItemPage 1a2b 3"}},
      {"app://gotocourse/?course=5048&id=3&data=1a2b", {L"SelectCourseItem 1a2b"}},
      {"app://gotosort/?course=5048&data=ff&id=2", {L"SelectCourseItem ff"}},
      {"app://gotocourseitem/?id=5048&data=2f", {L"SelectItemByKey 5048 2f"}},
      {"app://characteritem/?course=5022&page=2&data=c0&id=9", {L"OpenItemPage c0 2"}},
      {"app://gotochar/?data=学", {L"ShowCharacterPage 学"}},
      {"app://opencourse/?id=5033", {L"OnCourseCommand 5033", L"SelectRootItem"}},
      {"app://sentencegoto/?action=next", {L"GotoNextItem"}},
      {"app://sentencegoto/?action=pre", {L"GotoPrevItem"}},
      {"app://gotomusicpos/?start=12&end=20", {L"SeekContentSound 12", L"SetCycleStart 12", L"SetCycleEnd 20"}},
      {"app://playsound/?text=ni3hao3", {L"SpeakText ni3hao3 1"}},
      {"app://playsound/?text=你好", {L"SpeakText 你好 1"}},
      {"app://courseaction/?method=gotonext", {L"GotoNextItem"}},
      {"app://courseaction/?method=gotopre", {L"GotoPrevItem"}},
      // The case of scheme, command and keys does not count, nor a "/" before the "?".
      {"APP://GotoContent?DATA=1A2B&Id=3", {L"OpenItemPage 1a2b 3"}},
  });
}

// Each of these is shown as its label alone: no link, so a click runs nothing.
TEST(CourseLinks, EverythingElseIsShownAsText) {
  ExpectRows({
      // Settings, marks, games, reading modes, panes and the other commands.
      {"app://setconfig/?lheight=80&fsize=40&bgcolor=0&desbgcolor=0&fontchc=0&fontengc=0", {}},
      {"app://courseaction/?action=remember", {}},
      {"app://imagefunc/?action=remember&id=1&data=1a2b", {}},
      {"app://characterfunc/?action=forget&data=17", {}},
      {"app://rungame/?index=0", {}},
      {"app://floatfunc/?action=autoread&value=0", {}},
      {"app://tabswitch/?action=learn&type=flashcard", {}},
      {"app://followread/?text=x", {}},
      {"app://cycleread/?on=true", {}},
      {"app://roleplayauto/?data=1a2b", {}},
      {"app://roleplay/?data=1a2b", {}},
      {"app://getlearnrecord/?type=refcurcourse&rang=global&page=1", {}},
      {"app://playmovie/?data=film.avi", {}},
      {"app://gotomoviepos/?start=0:05:00.000&end=9", {}},
      {"app://gotocmd/?x=1", {}},
      {"app://gotocharacter/?data=c0&page=1", {}},
      {"app://nosuchverb/?x=1", {}},
      // An allowed command with a key it does not take, its key twice, or a value of
      // another kind than it reads.
      {"app://courseaction/?method=gotonext&action=remember", {}},
      {"app://courseaction/?action=remember&method=gotonext", {}},
      {"app://courseaction/?method=remember", {}},
      {"app://courseaction/?method=GotoNext", {}},
      {"app://gotocontent/?data=1a2b&id=3&action=remember", {}},
      {"app://sentencegoto/?action=pre&action=next", {}},
      {"app://gotocontent/?data=123456789&id=3", {}},
      {"app://gotocontent/?data=1a2b&id=-3", {}},
      {"app://gotocontent/?data=1a2b&id=", {}},
      {"app://gotocontent/?data", {}},
      {"app://gotocontent/?", {}},
      {"app://playsound/?text=a b", {}},
      {"app://playsound/?text=../../config.xml", {}},
      // Case, escapes, blanks, tabs and line ends the engine or the dispatcher would
      // undo, a second "?", a "#", characters beyond ASCII in a name.
      {"APP://SetConfig/?FSize=40", {}},
      {"app://set%63onfig/?fsize=40", {}},
      {"app://set%20config/?fsize=40", {}},
      {"app://set config/?fsize=40", {}},
      {"app://set\tconfig/?fsize=40", {}},
      {"app://setcon\nfig/?fsize=40", {}},
      {" app://setconfig/?fsize=40", {}},
      {"app://courseaction/?method=gotonext%26action%3Dremember", {}},
      {"app://courseaction/?method=gotonext?action=remember", {}},
      {"app://courseaction?/?method=gotonext", {}},
      {"app://gotocontent/?data=1a2b&id=3#x", {}},
      {"app://setconｆig/?fsize=40", {}},
      {"app:setconfig/?fsize=40", {}},
      {"app:/gotocontent/?data=1a2b", {}},
      // Other schemes.
      {"javascript:location='app://setconfig/?fsize=40'", {}},
      {"http://example.org/", {}},
      {"res://Halvane/TEMPLATE_CONTENT.HTML", {}},
      {"data:text/html,x", {}},
      {"", {}},
  });
}

// The templates' own links are no course text: they keep every command.
TEST(CourseLinks, TheTemplatesOwnLinksKeepEveryCommand) {
  const struct {
    const char* templ;
    Calls calls;
  } rows[] = {
      {"<a href=\"app://setconfig/?fsize=40\">A</a>", {L"SetContentConfig -1 40 -1 -1 -1 -1"}},
      {"<a href=\"app://courseaction/?action=remember\">A</a>", {L"CourseAction remember"}},
      {"<a href=\"app://rungame/?index=3\">A</a>", {L"StartGamePlugin 3"}},
  };
  for (const auto& row : rows) {
    CZyTemplate engine;
    engine.SetPlainDataText(1);
    const wchar_t* page = engine.Parse(row.templ, "<r/>", "Halvane.dll", nullptr, nullptr, nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Clicks(page), row.calls) << row.templ;
  }
}

}  // namespace
