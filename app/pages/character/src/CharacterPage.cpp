/*
 * Builds the XML data for one character's dictionary page from the store entry, then renders it to
 * HTML through a template engine. Every piece of entry text goes through CharacterPageText, which
 * encodes it to GBK, caps it in bytes and escapes it. CCharacterPageBuilder::Build checks the
 * request and looks up the entry by its two-byte GBK code. It draws glyph pictures only when bit 2
 * of alphabetType is set, loads the template and calls BuildCharacterXml. It then configures
 * CZyTemplate from the request and settings, and writes the page total into the entry's study
 * record.
 */
#include "characterpages/CharacterPage.h"

#include "Formwyn.h"
#include "coursetree/ListPage.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/PageStore.h"

namespace {

// Byte caps applied to the GBK bytes before escaping, so the escaped text can be longer than these
// limits.
constexpr size_t kLabelLimit = 254;     // button labels, pinyin, the structure text
constexpr size_t kExplainLimit = 1023;  // explanation, phrase and sentence texts
// Only a starting reservation; the string still grows past it for large entries.
constexpr size_t kFirstCapacity = 8192;

constexpr int kRememberTextId = 0x100004;
constexpr int kForgetTextId = 0x100005;
// The bar over the senses of a character with one reading.
constexpr int kExplainBarTitleTextId = 0x10e234;
constexpr const wchar_t* kExplainBarTitle = L"Explain of the word";

// Tries the whole text first. On failure it encodes character by character, so each unencodable
// character becomes one '?' and the rest of the text survives.
std::string GbkLossy(std::wstring_view text) {
  std::string out;
  if (platform::EncodeGbk(text, out)) return out;
  // Emptied so nothing from the failed whole-text attempt stays in front of the per-character
  // result.
  out.clear();
  for (wchar_t c : text) {
    std::string one;
    out += platform::EncodeGbk(std::wstring_view(&c, 1), one) ? one : std::string("?");
  }
  return out;
}

// A pinyin for the speak call in the page, Play('...'): only letters, tone marks,
// digits and blanks, so the call can never be broken out of.
std::string PlayArgument(std::wstring_view pinyin) {
  std::wstring kept;
  for (wchar_t c : pinyin)
    if (c > 0x7F || std::iswalnum(wint_t(c)) || c == L' ') kept += c;
  return CharacterPageText(kept, kLabelLimit);
}

// Maps the entry's alphabet type to a UI text id; any other type, including 0, takes the default
// id.
int AlphabetTextId(int type) {
  switch (type) {
    case 1: return 0x10001C;
    case 2: return 0x10001B;
    case 3: return 0x10001D;
    case 4: return 0x100024;
    default: return 0x100022;
  }
}

void AppendExplainXml(std::string& out, const _Dict_Explain_Item& item) {
  AppendXmlElement(out, "ExplainContentCH", CharacterPageText(item.chinese, kExplainLimit));
  AppendXmlElement(out, "ExplainContentPinyin", CharacterPageText(item.pinyin, kExplainLimit));
  AppendXmlElement(out, "ExplainContentEng", CharacterPageText(item.english, kExplainLimit));
}

// An absent callback and an empty text both fall back to `fallback`, which is empty by default.
// The result is cut to the label limit.
std::string UiGbk(const CharacterXmlInput& input, int id, const wchar_t* fallback = L"") {
  std::wstring text = input.text ? input.text(id) : std::wstring();
  if (text.empty()) text = fallback;
  return CharacterPageText(text, kLabelLimit);
}

}  // namespace

std::wstring TempPictureAddress(std::wstring_view fileName) {
  if (fileName.empty() || fileName == L"." || fileName == L".." ||
      fileName.find_first_of(L"/\\?#%") != std::wstring_view::npos)
    return {};
  for (wchar_t c : fileName)
    if (c < 0x20) return {};
  return L"res://Temp/" + std::wstring(fileName);
}

// Returns the row-major index into the 94-column GB2312 grid of the hanzi rows. B0 A1 gives 0, B1
// A1 gives 94, and F7 FE gives 71*94+93 = 6767. Anything else, including any length other than 2,
// gives -1.
int Gb2312Position(std::string_view gbk) {
  if (gbk.size() != 2) return -1;
  const int b1 = static_cast<unsigned char>(gbk[0]);
  const int b2 = static_cast<unsigned char>(gbk[1]);
  if (b1 < 0xB0 || b1 > 0xF7 || b2 < 0xA1 || b2 > 0xFE) return -1;
  return (b1 - 0xB0) * 94 + (b2 - 0xA1);
}

std::string CharacterPageText(std::wstring_view text, size_t maxBytes) {
  // Cutting comes before escaping, so an escape sequence is never split by the byte cap.
  return EscapePageText(CutGbk(GbkLossy(text), maxBytes));
}

// Returns "" when there is no entry or the character lies outside the GB2312 hanzi rows. Otherwise
// the root is always closed.
std::string BuildCharacterXml(const CharacterXmlInput& input) {
  const _Character_Dict_Item* entry = input.entry;
  const int position = Gb2312Position(input.characterGbk);
  if (!entry || position < 0) return {};
  std::string out;
  out.reserve(kFirstCapacity);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<Root>\n";
  AppendXmlElement(out, "RESFILE", "Halvane.dll");
  // Not cut: the title is the two validated GBK bytes.
  AppendXmlElement(out, "Title", EscapePageText(input.characterGbk));
  AppendXmlElement(out, "position", std::to_string(position));
  AppendXmlElement(out, "remember", UiGbk(input, kRememberTextId));
  AppendXmlElement(out, "forget", UiGbk(input, kForgetTextId));
  out += "<Favor>show</Favor>\n";
  const auto& readings = entry->readings;
  // Shows only the first reading, or an empty element when there are none.
  AppendXmlElement(out, "PinyinCode",
          readings.empty() ? std::string() : CharacterPageText(platform::FieldText(readings[0].pinyin, 8), kLabelLimit));
  if (entry->hskLevel > 0)
    out += "<HskLevel>[[span class=\"tip\"]]HSK : " + std::to_string(entry->hskLevel) + "[[/span]]</HskLevel>";
  AppendXmlElement(out, "AlphabetType", UiGbk(input, AlphabetTextId(entry->alphabetType), L"Not found"));
  AppendXmlElement(out, "StrokeNum", std::to_string(entry->strokeCount));

  // Every reading fits: the joined readings are not cut.
  std::string pronounce;
  for (size_t i = 0; i < readings.size(); ++i) {
    if (i > 0) pronounce += "  ,  ";
    const std::wstring pinyin = platform::FieldText(readings[i].pinyin, 8);
    // Each pinyin appears twice: once filtered as the Play argument and once escaped as the
    // visible text.
    pronounce += "[[span class=\"pronc\" onmouseover=\"Play('" + PlayArgument(pinyin) + "');\"]]" +
                 CharacterPageText(pinyin, kLabelLimit) + "[[/span]]";
  }
  AppendXmlElement(out, "Pronounce", pronounce);

  // The same bit test Build uses to decide whether pictures were drawn at all.
  const bool showPictures = (entry->alphabetType & 2) != 0;
  out += showPictures ? "<ShowCharacterRoute>Show</ShowCharacterRoute>\n"
                      : "<ShowCharacterRoute>Hidden</ShowCharacterRoute>\n";
  if (showPictures) {
    for (const CharacterPicture& picture : input.pictures) {
      std::wstring address = TempPictureAddress(picture.fileName);
      // A rejected or empty file name shows the empty picture instead.
      if (address.empty()) address = TempPictureAddress(kEmptyPicture);
      AppendXmlElement(out, picture.element, EscapePageText(platform::WideToGbkOrEmpty(address)));
    }
  }

  for (const _Dict_Reading_Item& reading : readings) {
    out += "<List>\n";
    // A single reading gets the generic bar title. With several readings, each bar is titled by
    // its own pinyin.
    if (readings.size() == 1) {
      AppendXmlElement(out, "ExplainBarTitle", UiGbk(input, kExplainBarTitleTextId, kExplainBarTitle));
    } else {
      AppendXmlElement(out, "ExplainBarTitle", CharacterPageText(platform::FieldText(reading.pinyin, 8), kLabelLimit));
    }
    // A reading with no explanations still gets one empty ExplainList.
    if (reading.explanations.empty()) out += "<ExplainList></ExplainList>\n";
    for (const _Dict_Explain_Item& explanation : reading.explanations) {
      out += "<ExplainList>\n";
      AppendExplainXml(out, explanation);
      out += "</ExplainList>\n";
    }
    for (const _Dict_Phrase_Item& phrase : reading.phrases) {
      out += "<PhraseItemList>\n";
      AppendExplainXml(out, phrase.phrase);
      // With no explanations, the phrase is marked hidden and still carries one empty
      // ExamplePhraseList.
      if (phrase.explanations.empty()) {
        out += "<HavePhraseExplain>hidden</HavePhraseExplain>\n";
        out += "<ExamplePhraseList></ExamplePhraseList>\n";
      } else {
        out += "<HavePhraseExplain>Show</HavePhraseExplain>\n";
      }
      for (const _Dict_Explain_Item& explanation : phrase.explanations) {
        out += "<ExamplePhraseList>\n";
        AppendExplainXml(out, explanation);
        out += "</ExamplePhraseList>\n";
      }
      out += phrase.sentences.empty() ? "<HaveSentenseExample>hidden</HaveSentenseExample>\n"
                                      : "<HaveSentenseExample>Show</HaveSentenseExample>\n";
      for (const _Dict_Explain_Item& sentence : phrase.sentences) {
        out += "<ExampleSentenseList>\n";
        AppendExplainXml(out, sentence);
        out += "</ExampleSentenseList>\n";
      }
      out += "</PhraseItemList>\n";
    }
    out += "</List>\n";
  }
  // The learner's mark of the character (0 new, 1 remembered, 2 seen): the page shows it.
  AppendXmlElement(out, "LearnStatus", std::to_string(entry->study.status));
  out += "</Root>\n";
  return out;
}

// m_renderer is built from m_programFolder, not from the moved-from parameter, so m_programFolder
// must be initialized first.
CCharacterPageBuilder::CCharacterPageBuilder(std::filesystem::path programFolder, GlyphFontSettings fonts)
    : m_programFolder(std::move(programFolder)), m_renderer(m_programFolder, std::move(fonts)) {}

// Each failure returns early with only `error` set. `result` is set to 0 only when the store is
// missing, and `entry` is set once the lookup succeeds.
CharacterPageResult CCharacterPageBuilder::Build(CZYDicFileManage* store, const CharacterPageRequest& request,
                                                 const CharacterPageSettings& settings,
                                                 const std::function<std::wstring(int)>& uiText) {
  CharacterPageResult result;
  if (!store) {
    result.result = 0;
    result.error = L"No file store.";
    return result;
  }
  if (request.text.empty()) {
    result.error = L"No character.";
    return result;
  }
  // Only the first character is used: "学习" looks up "学".
  const std::wstring character(1, request.text[0]);
  std::string gbk;
  // The character must encode to exactly two GBK bytes inside the GB2312 hanzi rows before the
  // store is asked.
  if (!platform::EncodeGbk(character, gbk) || Gb2312Position(gbk) < 0) {
    result.error = L"The character " + character + L" is not in the dictionary.";
    return result;
  }
  _Character_Dict_Item* entry = store->GetCharacterInfo(gbk.c_str());
  if (!entry) {
    DebugTrace(L"Get character info failed: %s", character);
    result.error = L"The character " + character + L" is not in the dictionary.";
    return result;
  }
  result.entry = entry;

  CharacterXmlInput input;
  input.entry = entry;
  input.characterGbk = gbk;
  input.text = uiText;
  // The pictures are drawn only where the page shows them.
  if (entry->alphabetType & 2) {
    input.pictures = RenderCharacterPictures(m_renderer, character);
    // Pictures with an empty file name are still passed to the XML, where they become the empty
    // picture, but are not listed in the result.
    for (const CharacterPicture& picture : input.pictures)
      if (!picture.fileName.empty()) result.pictures.push_back(picture.fileName);
  }

  // Loaded before the XML is built, so a missing template returns without building it.
  char* templ = LoadHtmlResource(m_programFolder, CPageStore::kDefaultLibrary, kTemplate);
  if (!templ) {
    result.error = L"The page template " + std::wstring(kTemplate) + L" is missing.";
    return result;
  }
  result.xml = BuildCharacterXml(input);

  CZyTemplate engine;
  // The function bar is shown when either neighbour handle is non-zero.
  if (request.previous > 0 || request.next > 0) engine.ShowFuncBar(1);
  // This writes into the store's entry, not only into the result.
  entry->study.pageRecordCount = request.total;
  engine.SetTotalPage(request.total);
  engine.SetPage(request.position);
  engine.SetAutoSwitchInterval(settings.autoSwitchInterval);
  engine.SetSkipRemember(settings.skipRemember);
  engine.SetAlwaysShowTranslate(settings.alwaysShowTranslate);
  engine.SetAutoRead(settings.autoRead);
  // Handles above the int range are no handles of the registry: no link then.
  const auto asLink = [](uint32_t handle) { return handle <= 0x7FFFFFFFu ? int(handle) : 0; };
  engine.UserDefinePage(asLink(request.previous), asLink(request.next));
  engine.SetDefaultResFile(CPageStore::kDefaultLibrary.data());
  engine.SetSysPath(platform::FolderWithSlash(m_programFolder).c_str());
  const PageLook& look = settings.look;
  engine.SetWebDefaultConfig(look.colorCh, look.colorEng, look.bgColor, look.desBgColor, look.fontSize, look.lineHeight);
  const wchar_t* html =
      engine.Parse(templ, result.xml.c_str(), "Halvane.dll", TemplateLoadResource, TemplateGetString, nullptr);
  // The template buffer is released whatever Parse returns.
  delete[] templ;
  if (!html) {
    // The XML stays in the result even when rendering fails.
    result.error = L"The character page could not be rendered: " + std::wstring(engine.GetLastError());
    return result;
  }
  result.html = html;
  return result;
}
