// The character page: its XML for the page's cases (golden), escaping of dictionary texts,
// and the page of 学 rendered from a copy of the demo folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

#include "characterpages/CharacterCourses.h"
#include "characterpages/CharacterPage.h"
#include "platform/TextCodec.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/SettingsStore.h"

namespace {

namespace fs = std::filesystem;

// Builds an explanation item in field order Chinese, pinyin, English. The golden XML expects its
// three ExplainContent tags in that same order.
_Dict_Explain_Item Explain(const wchar_t* ch, const wchar_t* py, const wchar_t* en) { return {ch, py, en}; }

// Copies the pinyin into the reading's fixed pinyin field, passing CopyToField a size of 8.
_Dict_Reading_Item Reading(const wchar_t* pinyin) {
  _Dict_Reading_Item reading;
  platform::CopyToField(reading.pinyin, 8, pinyin);
  return reading;
}

std::string Gbk(const wchar_t* text) { return platform::WideToGbkOrEmpty(text); }

// BuildCharacterXml returns GBK text, so every comparison converts to UTF-8 first. A failed
// conversion is reported through EXPECT_TRUE, but whatever was written to out is still returned.
std::string Utf8(const std::string& gbk) {
  std::string out;
  EXPECT_TRUE(platform::GbkToUtf8(gbk, out));
  return out;
}

// The text lookup handed to the builder has text for only three ids; any other id gives an empty
// string. The second test shows that a page text left empty makes the XML fall back to its
// default, such as "Not found".
std::wstring Texts(int id) {
  switch (id) {
    case 0x100004: return L"Remember";
    case 0x100005: return L"Forget";
    case 0x10001B: return L"Left and right";
    default: return L"";
  }
}

std::vector<CharacterPicture> Pictures() {
  return {{GLYPH_ORACLE, "OracleCharacterImage", L""},
          {GLYPH_BRONZE, "BronzeCharacterImage", L""},
          {GLYPH_SEAL, "SealCharacterImage", L"Seal-597d.png"},
          {GLYPH_REGULAR, "RegularCharacterImage", L"Regular-597d.png"},
          {GLYPH_TRADITIONAL, "TraditionalCharacterImage", L"../Traditional-597d.png"}};
}

// The first reading has an explanation and a phrase with a sentence; the second has a phrase with
// an explanation only. Between them, both HavePhraseExplain and HaveSentenseExample appear once as
// Show and once as hidden.
TEST(CharacterXml, GoldenPageOfTwoReadings) {
  _Character_Dict_Item entry;
  entry.alphabetType = 2;
  entry.hskLevel = 3;
  entry.strokeCount = 6;
  entry.readings = {Reading(L"hǎo"), Reading(L"hào")};
  entry.readings[0].explanations = {Explain(L"优点多的", L"", L"good; fine")};
  _Dict_Phrase_Item phrase;
  phrase.phrase = Explain(L"好人", L"hǎo rén", L"a good person");
  phrase.sentences = {Explain(L"他是个好人。", L"tā shì gè hǎo rén.", L"He is a good person.")};
  entry.readings[0].phrases = {phrase};
  _Dict_Phrase_Item explained;
  explained.phrase = Explain(L"好学", L"hào xué", L"");
  explained.explanations = {Explain(L"", L"", L"eager to learn")};
  entry.readings[1].phrases = {explained};
  // The input holds a pointer to entry, so the status change below reaches the second build
  // without building a new input.
  CharacterXmlInput input{&entry, Gbk(L"好"), Pictures(), Texts};
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n<RESFILE>Halvane.dll</RESFILE>\n<Title>好</Title>\n"
      "<position>974</position>\n<remember>Remember</remember>\n<forget>Forget</forget>\n<Favor>show</Favor>\n"
      "<PinyinCode>hǎo</PinyinCode>\n"
      "<HskLevel>[[span class=\"tip\"]]HSK : 3[[/span]]</HskLevel><AlphabetType>Left and right</AlphabetType>\n"
      "<StrokeNum>6</StrokeNum>\n"
      "<Pronounce>[[span class=\"pronc\" onmouseover=\"Play('hǎo');\"]]hǎo[[/span]]  ,  "
      "[[span class=\"pronc\" onmouseover=\"Play('hào');\"]]hào[[/span]]</Pronounce>\n"
      "<ShowCharacterRoute>Show</ShowCharacterRoute>\n"
      "<OracleCharacterImage>res://Temp/Empty.png</OracleCharacterImage>\n"
      "<BronzeCharacterImage>res://Temp/Empty.png</BronzeCharacterImage>\n"
      "<SealCharacterImage>res://Temp/Seal-597d.png</SealCharacterImage>\n"
      "<RegularCharacterImage>res://Temp/Regular-597d.png</RegularCharacterImage>\n"
      "<TraditionalCharacterImage>res://Temp/Empty.png</TraditionalCharacterImage>\n"
      "<List>\n<ExplainBarTitle>hǎo</ExplainBarTitle>\n<ExplainList>\n"
      "<ExplainContentCH>优点多的</ExplainContentCH>\n<ExplainContentPinyin></ExplainContentPinyin>\n"
      "<ExplainContentEng>good; fine</ExplainContentEng>\n</ExplainList>\n"
      "<PhraseItemList>\n<ExplainContentCH>好人</ExplainContentCH>\n<ExplainContentPinyin>hǎo rén</ExplainContentPinyin>\n"
      "<ExplainContentEng>a good person</ExplainContentEng>\n<HavePhraseExplain>hidden</HavePhraseExplain>\n"
      "<ExamplePhraseList></ExamplePhraseList>\n<HaveSentenseExample>Show</HaveSentenseExample>\n"
      "<ExampleSentenseList>\n<ExplainContentCH>他是个好人。</ExplainContentCH>\n"
      "<ExplainContentPinyin>tā shì gè hǎo rén.</ExplainContentPinyin>\n"
      "<ExplainContentEng>He is a good person.</ExplainContentEng>\n</ExampleSentenseList>\n</PhraseItemList>\n</List>\n"
      "<List>\n<ExplainBarTitle>hào</ExplainBarTitle>\n<ExplainList></ExplainList>\n"
      "<PhraseItemList>\n<ExplainContentCH>好学</ExplainContentCH>\n<ExplainContentPinyin>hào xué</ExplainContentPinyin>\n"
      "<ExplainContentEng></ExplainContentEng>\n<HavePhraseExplain>Show</HavePhraseExplain>\n<ExamplePhraseList>\n"
      "<ExplainContentCH></ExplainContentCH>\n<ExplainContentPinyin></ExplainContentPinyin>\n"
      "<ExplainContentEng>eager to learn</ExplainContentEng>\n</ExamplePhraseList>\n"
      "<HaveSentenseExample>hidden</HaveSentenseExample>\n</PhraseItemList>\n</List>\n"
      "<LearnStatus>0</LearnStatus>\n</Root>\n";
  EXPECT_EQ(Utf8(BuildCharacterXml(input)), expected);
  // Only the study status changes, and its value appears unchanged as the last tag before </Root>.
  entry.study.status = 1;
  EXPECT_NE(Utf8(BuildCharacterXml(input)).find("<LearnStatus>1</LearnStatus>\n</Root>"), std::string::npos);
}

// Loops over alphabet types 0 through 4. The route and picture tags appear only for types 2 and 3,
// and an entry with no HSK level set writes no HskLevel tag at all.
TEST(CharacterXml, OneReadingHiddenPicturesNoHskAndPositions) {
  _Character_Dict_Item entry;
  entry.strokeCount = 10;
  entry.readings = {Reading(L"ā")};
  for (int type : {0, 1, 2, 3, 4}) {
    entry.alphabetType = uint8_t(type);
    const std::string xml = Utf8(BuildCharacterXml({&entry, Gbk(L"啊"), Pictures(), Texts}));
    const bool shown = type == 2 || type == 3;
    EXPECT_EQ(xml.find("<ShowCharacterRoute>Show</ShowCharacterRoute>\n") != std::string::npos, shown) << type;
    EXPECT_EQ(xml.find("CharacterImage") != std::string::npos, shown) << type;
    EXPECT_NE(xml.find("<position>0</position>"), std::string::npos);
    EXPECT_EQ(xml.find("<HskLevel>"), std::string::npos);
    // A reading with no explanations or phrases still gets its List, with the default bar title
    // and an empty ExplainList.
    EXPECT_NE(xml.find("<ExplainBarTitle>Explain of the word</ExplainBarTitle>\n<ExplainList></ExplainList>\n</List>"),
              std::string::npos);
    // Texts the table lacks: the structure's default.
    if (type != 2) {
      // The default appears here for every type except 2, the one the golden test saw written as
      // "Left and right".
      EXPECT_NE(xml.find("<AlphabetType>Not found</AlphabetType>"), std::string::npos) << type;
    }
  }
  // An empty picture list is accepted. The character here is expected at position 6767, the same
  // value Gb2312Position gives for the byte pair tested below.
  EXPECT_NE(Utf8(BuildCharacterXml({&entry, Gbk(L"齄"), {}, Texts})).find("<position>6767</position>"),
            std::string::npos);
  // With no readings the PinyinCode tag stays, but empty, and no List is written.
  entry.readings.clear();
  const std::string none = Utf8(BuildCharacterXml({&entry, Gbk(L"齄"), {}, Texts}));
  EXPECT_NE(none.find("<PinyinCode></PinyinCode>\n"), std::string::npos);
  EXPECT_EQ(none.find("<List>"), std::string::npos);
  // A null entry, a text outside GB2312, and a GBK character with no GB2312 position all produce
  // an empty string instead of a page.
  EXPECT_EQ(BuildCharacterXml({nullptr, Gbk(L"啊"), {}, Texts}), "");
  EXPECT_EQ(BuildCharacterXml({&entry, "ab", {}, Texts}), "");     // not GB2312
  EXPECT_EQ(BuildCharacterXml({&entry, Gbk(L"丂"), {}, Texts}), "");  // GBK, but no GB2312 position
}

// Dictionary text is escaped once as entities, and the XML then escapes the ampersands of those
// entities, so "<" reaches the XML as &amp;lt;. The double brackets that the page uses for its own
// span markup are escaped too, as &#91; and &#93;, so dictionary text cannot add markup of that
// form.
TEST(CharacterXml, DictionaryTextsAreEscapedAndCut) {
  _Character_Dict_Item entry;
  entry.alphabetType = 1;
  entry.readings = {Reading(L"x'<\\")};
  entry.readings[0].explanations = {Explain(L"<b>粗</b>", L"a&b", L"less < more & \"quoted\" [[x]]")};
  std::wstring sentence;
  while (sentence.size() < 1500) sentence += L"学习";  // 3,000 bytes of GBK
  _Dict_Phrase_Item phrase;
  phrase.phrase = Explain(L"学习", L"xuéxí", L"study");
  phrase.sentences = {Explain(sentence.c_str(), L"", L"\U0001F600 ok")};
  entry.readings[0].phrases = {phrase};
  const std::string xml = Utf8(BuildCharacterXml({&entry, Gbk(L"学"), {}, Texts}));
  EXPECT_NE(xml.find("<ExplainContentCH>&amp;lt;b&amp;gt;粗&amp;lt;/b&amp;gt;</ExplainContentCH>"), std::string::npos);
  EXPECT_NE(xml.find("<ExplainContentPinyin>a&amp;amp;b</ExplainContentPinyin>"), std::string::npos);
  EXPECT_NE(xml.find("<ExplainContentEng>less &amp;lt; more &amp;amp; &amp;quot;quoted&amp;quot; "
                     "&amp;#91;&amp;#91;x&amp;#93;&amp;#93;</ExplainContentEng>"),
            std::string::npos);
  // The speak call keeps only what cannot leave its quotes.
  EXPECT_NE(xml.find("Play('x');"), std::string::npos);
  // The shown pinyin keeps all four characters, escaped, whereas the Play argument above keeps
  // only the x.
  EXPECT_NE(xml.find("]]x&amp;#39;&amp;lt;\\[[/span]]"), std::string::npos);
  // The 3,000-byte sentence is cut to 1,022 bytes (511 characters), whole characters only.
  std::wstring cut = sentence.substr(0, 511);
  // 1,500 characters at two GBK bytes each make 3,000 bytes. The expected cut keeps the first 511
  // characters, which is 1,022 bytes, and never splits a character's two bytes.
  EXPECT_NE(xml.find("<ExplainContentCH>" + platform::WideToUtf8OrEmpty(cut) + "</ExplainContentCH>"),
            std::string::npos);
  // A character without a GBK form becomes "?".
  EXPECT_NE(xml.find("<ExplainContentEng>? ok</ExplainContentEng>"), std::string::npos);
  // No raw markup from the dictionary anywhere.
  EXPECT_EQ(xml.find("<b>"), std::string::npos);
  EXPECT_EQ(xml.find("\"quoted\""), std::string::npos);
}

TEST(CharacterXml, TempAddresses) {
  EXPECT_EQ(TempPictureAddress(L"Regular-5b66.png"), L"res://Temp/Regular-5b66.png");
  for (const wchar_t* bad : {L"", L"..", L"a/b.png", L"a\\b.png", L"x?.png", L"x%2f.png", L"\x01.png"})
    EXPECT_EQ(TempPictureAddress(bad), L"") << bad;
  // A pair in the character region gives its position counted from 0. The pair A1A1 and a single
  // byte both give -1.
  EXPECT_EQ(Gb2312Position("\xB0\xA1"), 0);
  EXPECT_EQ(Gb2312Position("\xF7\xFE"), 6767);
  EXPECT_EQ(Gb2312Position("\xA1\xA1"), -1);
  EXPECT_EQ(Gb2312Position("a"), -1);
}

// A copy of the demo folder with its dictionary, page store, languages and Temp.
class DemoCopy {
 public:
  // mkdtemp replaces the trailing XXXXXX of the pattern in place with a unique folder name and
  // creates that folder, which is why pattern.data() is passed.
  DemoCopy() {
    std::string pattern = (fs::temp_directory_path() / "charpage-XXXXXX").string();
    home_ = mkdtemp(pattern.data());
    const char* demo = std::getenv("MORLUNE_DEMO");
    // Without MORLUNE_DEMO the folder stays empty and ok_ stays false, so the test's assertion
    // reports the cause.
    if (!demo) return;
    std::error_code ec;
    fs::create_directories(home_ / "data");
    // Data files missing from the demo are skipped. Copy errors land in ec instead of throwing;
    // only the template and Empty.png checks below decide ok_.
    for (const char* name : {"dicfile.mg", "dicdata.mg", "dictionary.dat", "dictionary.dat.idx", "strokes.dat"})
      if (fs::exists(fs::path(demo) / "data" / name)) fs::copy_file(fs::path(demo) / "data" / name, home_ / "data" / name, ec);
    for (const char* folder : {"Language", "Halvane", "Temp"})
      fs::copy(fs::path(demo) / folder, home_ / folder, fs::copy_options::recursive, ec);
    ok_ = fs::exists(home_ / "Halvane" / "TEMPLATE_CHARACTER_5022.HTML") && fs::exists(home_ / "Temp" / "Empty.png");
  }
  // Removes the whole copy, with errors kept in ec so the destructor never throws.
  ~DemoCopy() {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  bool ok() const { return ok_; }
  const fs::path& home() const { return home_; }

 private:
  fs::path home_;
  bool ok_ = false;
};

// Reads the whole file as bytes. A missing file gives an empty string, so the golden comparison
// fails instead of throwing.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CharacterPage, PageOfXueFromTheDemoFolder) {
  DemoCopy demo;
  ASSERT_TRUE(demo.ok()) << "MORLUNE_DEMO is not set or incomplete";
  const fs::path home = demo.home();
  CLanguageTable content, ui;
  std::wstring language = L"english";
  int index = 0;
  ASSERT_EQ(LoadLanguageFiles(home / "Language", ServiceSettings().languageKey, content, ui, language, index), 2);
  ASSERT_EQ(ui.SelectLanguage(L"English"), 1);
  SetPageCallbackContext(home, &ui);
  CZYDicFileManage store;
  ASSERT_EQ(store.SetCurrentPath(home.wstring().c_str()), 1);
  ASSERT_EQ(store.LoadAllCharacterInfo(), 1);

  // A negative index names no character (the store alone would give position 0).
  CStoreCharacterSource source(store);
  // Negative indices, including INT32_MIN, give null, while index 0 gives the same record as the
  // store.
  EXPECT_EQ(source.Complete(-1), nullptr);
  EXPECT_EQ(source.Complete(INT32_MIN), nullptr);
  EXPECT_EQ(source.Complete(0), store.GetCharacterInfo(0));

  CCharacterPageBuilder builder(home);
  const auto uiText = [&](int id) { return LoadLangString(ui, id, L""); };
  // The later course request shows what these fields carry: the first goes into the characteritem
  // link, the third becomes pageRecordCount and the fourth is shown as stat-position. Zero here
  // leaves the function bar hidden.
  CharacterPageRequest request{L"学习", 0, 0, 0, 0};
  CharacterPageResult page = builder.Build(&store, request, {}, uiText);
  ASSERT_TRUE(page.Shown()) << page.error;
  EXPECT_EQ(page.result, 1);

  // Golden XML: the pictures are named per character, so the document is stable.
  const std::string xml = Utf8(page.xml);
  const fs::path golden = fs::path(MORLUNE_CHARACTER_GOLDEN) / "xue.xml";
  // With MORLUNE_UPDATE_GOLDEN set, the golden file is rewritten from this run before the
  // comparison, so the comparison then passes.
  if (std::getenv("MORLUNE_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << xml;
  EXPECT_EQ(xml, ReadFile(golden));

  const std::wstring& html = page.html;
  EXPECT_NE(html.find(L"xué"), std::wstring::npos);
  EXPECT_TRUE(html.find(L"learn") != std::wstring::npos || html.find(L"study") != std::wstring::npos);
  EXPECT_NE(html.find(L"HSK : 1"), std::wstring::npos);
  EXPECT_NE(html.find(L"<span id=\"stroke-count\">8</span>"), std::wstring::npos);
  EXPECT_NE(html.find(L"学生"), std::wstring::npos);  // a phrase with 学
  EXPECT_NE(html.find(L"funcbar-hidden"), std::wstring::npos);
  // Five pictures, each an address the scheme handler resolves to a file of Temp.
  ASSERT_EQ(page.pictures.size(), 5u);
  int addresses = 0;
  // Searching again from at + 1 visits each picture address once. The counter is incremented in
  // the loop header, so it counts every match.
  for (size_t at = html.find(L"src=\"res://Temp/"); at != std::wstring::npos;
       at = html.find(L"src=\"res://Temp/", at + 1), ++addresses) {
    const size_t start = at + 16;
    const std::wstring name = html.substr(start, html.find(L'"', start) - start);
    EXPECT_TRUE(fs::is_regular_file(home / "Temp" / name)) << platform::WideToUtf8OrEmpty(name);
  }
  EXPECT_EQ(addresses, 5);
  for (const std::wstring& name : page.pictures) EXPECT_TRUE(fs::is_regular_file(home / "Temp" / name));

  // From a course: the function bar and the place in it; the study block takes the total.
  request = {L"学", 3, 5, 40, 7};
  page = builder.Build(&store, request, {}, uiText);
  ASSERT_TRUE(page.Shown());
  EXPECT_NE(page.html.find(L"funcbar-show"), std::wstring::npos);
  EXPECT_NE(page.html.find(L"app://characteritem?data=3"), std::wstring::npos);
  EXPECT_NE(page.html.find(L"<span id=\"stat-position\">7</span>"), std::wstring::npos);
  // page.entry points at the store's record, so the count from the request stays on the record
  // after the page is built.
  EXPECT_EQ(page.entry->study.pageRecordCount, 40);

  // A dictionary text with markup characters reaches the HTML as text.
  page.entry->readings[0].explanations[0].english = L"<b>bold</b> & \"more\"";
  page = builder.Build(&store, {L"学"}, {}, uiText);
  ASSERT_TRUE(page.Shown());
  EXPECT_NE(page.html.find(L"&lt;b&gt;bold&lt;/b&gt; &amp; &quot;more&quot;"), std::wstring::npos);
  EXPECT_EQ(page.html.find(L"<b>bold"), std::wstring::npos);

  // Nothing to show.
  EXPECT_EQ(builder.Build(nullptr, request, {}, uiText).result, 0);
  for (const wchar_t* text : {L"", L"a", L"丂", L"\U0001F600"}) {
    page = builder.Build(&store, {text}, {}, uiText);
    EXPECT_EQ(page.result, 1);
    EXPECT_FALSE(page.Shown());
    EXPECT_FALSE(page.error.empty());
  }
  // Without the template, Build shows no page and its error names the file as missing.
  fs::remove(home / "Halvane" / "TEMPLATE_CHARACTER_5022.HTML");
  page = builder.Build(&store, {L"学"}, {}, uiText);
  EXPECT_FALSE(page.Shown());
  EXPECT_NE(page.error.find(L"missing"), std::wstring::npos);
}

}  // namespace
