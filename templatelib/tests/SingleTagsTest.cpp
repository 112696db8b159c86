#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TemplateTestSupport.h"

namespace {

const char* g_string = nullptr;
std::vector<int> g_stringIds;
char* GetString(int id) {
  g_stringIds.push_back(id);
  return const_cast<char*>(g_string);
}

std::vector<std::string> g_played;
void OnMusic(const char* name) { g_played.emplace_back(name); }

struct Case {
  const char* templ;
  std::string page;
};

void RunCases(const std::function<void(CZyTemplate&)>& setUp, const char* xml, std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templ);
    CZyTemplate t;
    setUp(t);
    EXPECT_EQ(Render(t, c.templ, xml, nullptr, GetString, OnMusic), c.page);
  }
}

}  // namespace

TEST(SingleTags, NavigationLinks) {
  auto page = [](int page, int total) {
    return [=](CZyTemplate& t) {
      t.SetCourse(0x1f);
      t.SetPage(page);
      t.SetTotalPage(total);
      t.UserDefinePage(4, 0x2a);
    };
  };
  RunCases(page(3, 3), "<r/>",
           {{"{{ZyTag:LINKNEXT[[autofill:true;]]/}}{{ZyTag:HAVEPRELINK[[value:nolink|haslink;]]/}}", "nolink"},
            {"{{ZyTag:LINKEND/}}", ""}});
  RunCases(page(2, 3), "<r/>",
           {{"{{ZyTag:LINKNEXT[[autofill:true;]]/}}next{{ZyTag:LINKEND/}}"
             "{{ZyTag:HAVEPRELINK[[value:nolink|haslink;]]/}}{{ZyTag:HAVEPRELINK[[value:nolink|haslink;]]/}}",
             "<a href='app://gotocontent?data=1f&id=3' title='Next Page' id='nextpage'>next</a>haslinknolink"},
            {"{{ZyTag:LINKPRE[[autofill:true;]]/}}{{ZyTag:LINKEND/}}{{ZyTag:LINKEND/}}",
             "<a href='app://gotocontent?data=1f&id=1' title='Previous Page' id='previouspage'></a>"},
            {"{{ZyTag:LINKNEXT[[tagname:GotoCourse;]]/}}",
             "<a href='app://gotocourse?data=2a' title='Next Page' id='nextpage'>"},
            {"{{ZyTag:LINKPRE[[tagname:gotosort;]]/}}",
             "<a href='app://gotosort?data=4' title='Previous Page' id='previouspage'>"},
            {"{{ZyTag:LINKNEXT/}}{{ZyTag:HAVEPRELINK[[value:nolink|haslink;]]/}}", "nolink"},
            {"{{ZyTag:COURSEADDR/}}{{ZyTag:HAVEPRELINK[[value:nolink|haslink;]]/}}", "1fhaslink"}});
  RunCases(page(1, 3), "<r/>", {{"{{ZyTag:LINKPRE[[autofill:true;]]/}}{{ZyTag:LINKEND/}}", ""}});
  RunCases([](CZyTemplate& t) { t.UserDefinePage(0, 0); }, "<r/>",
           {{"{{ZyTag:LINKNEXT[[tagname:gotosort;]]/}}", ""}});
}

TEST(SingleTags, PageCounters) {
  auto state = [](CZyTemplate& t) {
    t.SetPage(2);
    t.SetTotalPage(5);
    t.m_nRecordStart = 10;
    t.m_nRecordEnd = 19;
    t.m_bEndPage = 1;
    t.ShowFuncBar(1);
  };
  RunCases(state, "<r/>",
           {{"{{ZyTag:RECORDST/}}-{{ZyTag:RECORDEN/}}", "10-19"},
            {"{{ZyTag:ISENDPAGE[[value:more|end;]]/}}", "end"},
            {"{{ZyTag:ISFIRSTPAGE[[value:no|yes;]]/}}", "no"},
            {"{{ZyTag:PREPAGE/}}<{{ZyTag:CURRENTRECORD/}}<{{ZyTag:NEXTPAGE/}}/{{ZyTag:TOTALRECORD/}}", "1<2<3/5"},
            {"{{ZyTag:MYNEXTPAGE/}}", "3"},  // names match by what they contain
            {"{{ZyTag:HAVEFUNCBAR[[value:nobar|bar;]]/}}", "bar"}});
  RunCases([](CZyTemplate& t) { t.SetPage(1); }, "<r/>",
           {{"{{ZyTag:ISFIRSTPAGE[[value:no|yes;]]/}}{{ZyTag:HAVEFUNCBAR[[value:nobar|bar;]]/}}", "yesnobar"}});
}

TEST(SingleTags, PageInfoTreatsItsPatternAsData) {
  struct PatternCase {
    const char* pattern;
    std::string page;
  } cases[] = {
      {"Page %d of %d", "[Page 2 of 7]"},
      {"%s%s%s%n%d|%x", "[270|0]"},  // more conversions than numbers, and a %n
      {"100%", "[100%]"},
      {nullptr, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern ? c.pattern : "null");
    g_string = c.pattern;
    g_stringIds.clear();
    CZyTemplate t;
    t.SetPage(2);
    t.SetTotalPage(7);
    EXPECT_EQ(Render(t, "[{{ZyTag:PAGEINFO/}}]", "<r/>", nullptr, GetString), c.page);
    EXPECT_EQ(g_stringIds, std::vector<int>{0x1000A9});
  }
  std::string longPattern(300, 'x');
  g_string = longPattern.c_str();
  CZyTemplate t;
  EXPECT_EQ(Render(t, "{{ZyTag:PAGEINFO/}}", "<r/>", nullptr, GetString), std::string(254, 'x'));
  // Without the callback nothing is printed and the list element keeps its mark.
  EXPECT_EQ(Render("{{ZyTag:ITEMLIST}}[{{ZyTag:NONE/}}{{ZyTag:PAGEINFO/}}]{{/ZyTag:ITEMLIST}}",
                   "<r><ITEMLIST/></r>"),
            "");
  g_string = nullptr;
}

TEST(SingleTags, StudyRecordFigures) {
  _Course_Study_Record record{};
  record.rememberedCount = 3;
  record.lastTime = -5;
  record.learnCount = 12;
  record.status = 1;
  auto withRecord = [&](CZyTemplate& t) {
    t.SetCourseRecord(&record);
    t.SetTotalPage(10);
  };
  RunCases(withRecord, "<r/>",
           {{"{{ZyTag:GETRECORD[[learnstatus:true;value:new|known;]]/}}", "known"},
            {"{{ZyTag:GETRECORD[[lasttime:true;]]/}}", "-5"},
            {"{{ZyTag:GETRECORD[[learntotal:true;]]/}}", "12"},
            {"{{ZyTag:GETRECORD[[remembercnt:true;]]/}}", "3"},
            {"{{ZyTag:GETRECORD[[forgetcnt:true;]]/}}", "7"},
            {"{{ZyTag:GETRECORD/}}", ""}});
  RunCases([](CZyTemplate&) {}, "<r/>", {{"{{ZyTag:GETRECORD[[learntotal:true;value:none|x;]]/}}", "none"}});
  // A GETRECORD that prints nothing leaves an empty element out.
  RunCases(withRecord, "<r><ITEMLIST/></r>",
           {{"{{ZyTag:ITEMLIST}}[{{ZyTag:NONE/}}{{ZyTag:GETRECORD/}}]{{/ZyTag:ITEMLIST}}", ""},
            {"{{ZyTag:ITEMLIST}}[{{ZyTag:NONE/}}{{ZyTag:GETRECORD[[remembercnt:true;]]/}}]{{/ZyTag:ITEMLIST}}",
             "[3]"}});
}

TEST(SingleTags, ValueAttributesTransformTheText) {
  const char* xml =
      "<r><T>a 'b' \"c\"</T><PY>ni,[hao]</PY><CH>\xC4\xE3\xBA\xC3</CH><G>\xA8\xC0ood</G><B>is true</B>"
      "<F>\xCE\xD2\xB5\xC4\xCA\xE9\xC1\xCB\xC2\xF0</F><Hc>zh</Hc><He>en</He><M>bell.mp3</M><A>abc</A></r>";
  RunCases([](CZyTemplate& t) { t.SetLanguage(1); }, xml,
           {{"{{ZyTag:T[[nospace:true;]]/}}", "a'b'\"c\""},
            {"{{ZyTag:T[[autorep:true;]]/}}", "a \xA1\xAF" "b\xA1\xAF \xA1\xB1" "c\xA1\xB1"},
            {"{{ZyTag:B[[autofill:true;value:off|on;]]/}}{{ZyTag:T[[autofill:true;value:off|on;]]/}}", "onoff"},
            {"{{ZyTag:G[[ispy:true;]]/}}", "good"},
            {"{{ZyTag:F[[filtertag:\xB5\xC4|\xC1\xCB;]]/}}", "\xCE\xD2 \xCA\xE9 \xC2\xF0"},
            {"{{ZyTag:F[[filtertag:\xB5\xC4;]]/}}", "\xCE\xD2\xB5\xC4\xCA\xE9\xC1\xCB\xC2\xF0"},
            {"{{ZyTag:F[[filtertag:\xB5\xC4||\xC1\xCB;]]/}}", "\xCE\xD2 \xCA\xE9\xC1\xCB\xC2\xF0"},
            {"{{ZyTag:H[[mulitlang:true;]]/}}", "en"},
            {"{{ZyTag:A[[crypt:true;]]/}}", "900150983cd24fb0d6963f7d28e17f72"},
            {"{{ZyTag:T[[hidden:true;]]/}}", ""},
            {"{{ZyTag:X[[randomidx:true;]]/}},{{ZyTag:X[[randomidx:true;]]/}}", "1,2"},
            {"<{{ZyTag:PY[[savepy:true;]]/}}>{{ZyTag:CH[[pyalign:true;]]/}}",
             "<ni&nbsp;hao&nbsp;>\xC4\xE3&nbsp;&nbsp;\xBA\xC3&nbsp;"},
            {"{{ZyTag:CH[[pyalign:true;]]/}}", "\xC4\xE3\xBA\xC3"}});
  RunCases([](CZyTemplate& t) { t.SetLanguage(0); }, xml, {{"{{ZyTag:H[[mulitlang:true;]]/}}", "zh"}});

  g_played.clear();
  RunCases([](CZyTemplate&) {}, xml, {{"{{ZyTag:M[[ismusic:true;]]/}}", "bell.mp3"}});
  EXPECT_EQ(g_played, std::vector<std::string>{"bell.mp3"});
}

// Texts of outside data: character data, and only the converter's own tags with checked
// attributes, whatever the text tries.
TEST(SingleTags, PlainDataTextIsTextWithCheckedMarkup) {
  const auto plain = [](CZyTemplate& t) { t.SetPlainDataText(1); };
  const auto value = [](const char* text) {
    return "<r><T>" + std::string(text) + "</T><Q>a&amp;b</Q><M>bell&amp;1.mp3</M></r>";
  };
  const struct {
    const char* text;  // as the XML holds it
    const char* page;
  } cases[] = {
      {"&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"&gt;&lt;img src=x onerror=alert(1)&gt;", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"&lt;/textarea&gt;x", "&lt;/textarea&gt;x"},
      {"it's &amp;nbsp;", "it&#39;s &amp;nbsp;"},
      {"[[img src=x onerror=alert(1)]]", "<img src=x>"},
      {"[[img src=\"x\" onerror=\"alert(1)\"/]]", "<img src=x>"},
      {"[[IMG SRC=javascript:alert(1)]][[img src='data:image/png,x']]", "<img><img>"},
      {"[[script]]alert(1)[[/script]]", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"[[iframe src=x]][[svg onload=alert(1)]]", "&lt;iframe src=x&gt;&lt;svg onload=alert(1)&gt;"},
      {"[[b]]Hi[[/b]] [[br/]]", "<b>Hi</b> <br>"},
      {"[[li class=\"BodyImage\"]][[img src=\"res://Temp/Empty.png\"/]][[/li]]",
       "<li class=BodyImage><img src=res://Temp/Empty.png></li>"},
      {"[[span class=\"pronc\" onmouseover=\"Play('x');\" style=\"x\"]]t[[/span]]", "<span class=pronc>t</span>"},
      {"[[a href='app://gotochar/?data=x']]x[[/a]][[a href='javascript:alert(1)']]y[[/a]]",
       "<a href=app://gotochar/?data&#61;x>x</a>y"},
      {"[[a href=\"http://example.org/\"]]z[[/a]]", "z"},
      {"[[font color=\"#f00\" size=\"+1\" face=\"x\"]]r[[/font]][[td colspan=2 width='50%']]",
       "<font color=#f00 size=&#43;1>r</font><td colspan=2 width=50&#37;>"},
      {"[[span title='a\"b&lt;c d']]t[[/span]][[span title='' class=\"x  y\"]]u[[/span]]",
       "<span title=a&quot;b&#60;c&#32;d>t</span><span class=x&#32;&#32;y>u</span>"},
      {"[[span class='x\" onclick=\"y']]t[[/span]]", "<span>t</span>"},
      {"1 [[ 2 ]] 0, a ]] b, c [[ d", "1 &lt; 2 &gt; 0, a &gt; b, c &lt; d"},
      {"[[b onclick=\"x]]y", "&lt;b onclick=&quot;x&gt;y"},
      // A bracket that is the second byte of a double-byte character opens no markup.
      {"\xB0[[b]]", "\xB0[[b&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CZyTemplate t;
    plain(t);
    EXPECT_EQ(Render(t, "{{ZyTag:T/}}", value(c.text).c_str(), nullptr, GetString, OnMusic), c.page);
  }

  // Quotes for script strings also when they come as references; digests and sound names
  // take the text itself, the page shows it escaped.
  g_played.clear();
  RunCases(plain, value("a 'b' \"c\"").c_str(),
           {{"{{ZyTag:T[[autorep:true;]]/}}", "a \xA1\xAF" "b\xA1\xAF \xA1\xB1" "c\xA1\xB1"},
            {"{{ZyTag:Q[[crypt:true;]]/}}", "b96e7bda9c9feee3259b177bd456b0a5"},
            {"{{ZyTag:M[[ismusic:true;]]/}}", "bell&amp;1.mp3"}});
  EXPECT_EQ(g_played, std::vector<std::string>{"bell&1.mp3"});
}

// A link of a text is written only with an address of the commands texts may name
// (which commands and keys: the course link table of the frame's tests), in one form the
// page reads as written. Any other link is written as nothing, its end too: its label stays,
// as the text it is, with the label's own markup. A link ends with its text.
TEST(SingleTags, PlainDataTextLinksAreWrittenAgainOrLeftOut) {
  const auto value = [](const char* text) { return "<r><T>" + std::string(text) + "</T></r>"; };
  const struct {
    const char* text;  // as the XML holds it
    const char* page;
  } cases[] = {
      {"[[a href=\"APP://GotoContent?DATA=1A2b&amp;Id=3\" title='t']]Next[[/a]]",
       "<a href=app://gotocontent/?data&#61;1A2b&amp;id&#61;3 title=t>Next</a>"},
      {"[[a href=\"app://setconfig/?fsize=40&amp;bgcolor=0\"]][[b]]Next lesson[[/b]][[/a]] on",
       "<b>Next lesson</b> on"},
      {"[[a href=\"app://rungame/?index=1\"]]a[[a href=#top]]b[[/a]]c[[/a]]d", "a<a href=#top>b</a>cd"},
      {"[[a href='#x' href='app://setconfig/?fsize=1']]t[[/a]][[a href]]u[[/a]][[a]]v[[/a]]", "tu<a>v</a>"},
      {"[[a href='#x']]open [[i]]end", "<a href=#x>open <i>end</a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CZyTemplate t;
    t.SetPlainDataText(1);
    EXPECT_EQ(Render(t, "{{ZyTag:T/}}", value(c.text).c_str()), c.page);
  }
}

// The markup a text brings holds no quote, blank or "=" of its own: where a template
// puts the text inside a quoted attribute or a script string, the markup cannot end it and
// add a handler of its own, and the template's changes to the text (blanks removed, quotes
// made full-width) cannot split one attribute into two.
TEST(SingleTags, PlainDataTextMarkupStaysInsideTheTemplatesAttribute) {
  const char* xml =
      "<r><T>[[span title=\"x onclick=alert(1) y\" class='a b']]t[[/span]]</T></r>";
  const std::string span = "<span title=x&#32;onclick&#61;alert&#40;1&#41;&#32;y class=a&#32;b>t</span>";
  RunCases([](CZyTemplate& t) { t.SetPlainDataText(1); }, xml,
           {{"<tr data-start=\"{{ZyTag:T/}}\"><script>var s = '{{ZyTag:T/}}';</script>",
             "<tr data-start=\"" + span + "\"><script>var s = '" + span + "';</script>"},
            {"<a href=\"app://followread/?text={{ZyTag:T[[autorep:true;nospace:true;]]/}}\">",
             "<a href=\"app://followread/?text=<spantitle=x&#32;onclick&#61;alert&#40;1&#41;&#32;yclass=a&#32;b>t</span>\">"}});
}

// A lead byte of a double-byte character before a byte that cannot close one is shown as
// U+FFFD, and that byte as itself: a quote or "<" there is the text's own and stays
// escaped, inside a quoted attribute as in the page's text.
TEST(SingleTags, PlainDataTextStrayLeadByteEscapesTheNextCharacter) {
  CZyTemplate t;
  t.SetPlainDataText(1);
  const char* xml = "<r><T>\x81&lt;script \x81&gt;x\x81&quot;\x81'\x81&amp;\xB0\xA1</T></r>";
  const wchar_t* page = t.Parse("<p title=\"{{ZyTag:T/}}\">{{ZyTag:T/}}</p>", xml, "Halvane.dll", nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  const std::wstring text = L"\xFFFD&lt;script \xFFFD&gt;x\xFFFD&quot;\xFFFD&#39;\xFFFD&amp;\x554A";
  EXPECT_EQ(std::wstring(page), L"<p title=\"" + text + L"\">" + text + L"</p>");
}

TEST(SingleTags, NumberingAndLanguageStrings) {
  const char* xml = "<r><ITEMLIST/><ITEMLIST/><ITEMLIST/></r>";
  RunCases([](CZyTemplate&) {}, xml,
           {{"{{ZyTag:ITEMLIST}}{{ZyTag:N[[pautoid:true;ctype:alphabet;]]/}}{{/ZyTag:ITEMLIST}}", "ABC"},
            {"{{ZyTag:ITEMLIST}}{{ZyTag:N[[pautoid:true;]]/}}{{/ZyTag:ITEMLIST}}", "012"},
            {"{{ZyTag:ITEMLIST}}{{ZyTag:N[[autoid:true;ctype:alphabet;]]/}}{{/ZyTag:ITEMLIST}}", "BCD"},
            {"{{ZyTag:ITEMLIST}}{{ZyTag:N[[autoid:true;]]/}}{{/ZyTag:ITEMLIST}}", "123"}});

  g_string = "text";
  g_stringIds.clear();
  RunCases([](CZyTemplate&) {}, "<r/>",
           {{"{{ZyTag:S[[systag:true;loadlang:true;value:x1a;]]/}}", "text"},
            {"{{ZyTag:S[[systag:true;loadlang:true;]]/}}", "text"},
            {"{{ZyTag:S[[systag:true;]]/}}|", "|"}});
  EXPECT_EQ(g_stringIds, (std::vector<int>{26, 0x200001}));
  g_string = nullptr;
}

TEST(SingleTags, SystemPathKeepsDoubleByteCharacters) {
  CZyTemplate t;
  std::strcpy(t.m_szSysPath, "C:\\a\x81\x5C" "b\\");
  EXPECT_EQ(Render(t, "{{ZyTag:SYSTEM_PATH/}}", "<r/>"), "C:/a\x81\x5C" "b/");
}
