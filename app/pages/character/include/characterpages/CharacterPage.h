// The character page: one dictionary character with its readings, meanings, phrases,
// example sentences, HSK level, stroke count, its pictures in five scripts and its study
// marks, rendered from the page store's template "TEMPLATE_CHARACTER_5022.HTML". No
// windows: the caller (the frame, the course tree) loads the HTML into its browser.
//
// Page XML is GBK under a UTF-8 declaration, as the template engine reads it. Texts from
// the dictionary and the language table are escaped for the XML and again for the HTML
// the template inserts them into (EscapePageText), so a sense holding "<" or "&" is shown
// as written and never read as markup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Lexmora.h"
#include "coursetree/ItemTreeLogic.h"
#include "glyph/GlyphPictures.h"

// The picture a page shows where a script could not be drawn: a file of the program
// folder's "Temp", which the build puts there and the program never writes.
inline constexpr const wchar_t* kEmptyPicture = L"Empty.png";

// The address a page reaches a picture of "Temp" with: "res://Temp/NAME", served by the
// same scheme handler as the page store. Empty for a name that is not a plain file name.
std::wstring TempPictureAddress(std::wstring_view fileName);

// The GB2312 position of a character's two GBK bytes, (b1 - 0xB0) x 94 + (b2 - 0xA1);
// -1 when the bytes are no GB2312 character of rows 16 to 87.
int Gb2312Position(std::string_view gbk);

// A dictionary text for page XML: converted to GBK (a character without a GBK form
// becomes "?"), cut to `maxBytes` at a character boundary, then escaped.
std::string CharacterPageText(std::wstring_view text, size_t maxBytes);

// What the page XML is written from.
struct CharacterXmlInput {
  const _Character_Dict_Item* entry = nullptr;
  std::string characterGbk;                // the character's GBK bytes
  std::vector<CharacterPicture> pictures;  // in page order; an empty file name: not drawn
  std::function<std::wstring(int)> text;   // interface text by id
};

// The page XML; empty without an entry or for a character outside GB2312.
std::string BuildCharacterXml(const CharacterXmlInput& input);

// What the frame or the tree asks for: the character (only the first character of the
// text counts) and, from a character course, its neighbours and place.
struct CharacterPageRequest {
  std::wstring text;
  uint32_t previous = 0;  // handles of the previous and next character of the group
  uint32_t next = 0;
  int total = 0;          // characters of the course
  int position = 0;       // 1-based place of the character in it
};

// The frame's page settings the template takes.
struct CharacterPageSettings {
  PageLook look;
  int autoSwitchInterval = -1;
  int skipRemember = 0;
  int alwaysShowTranslate = 0;
  int autoRead = 1;
};

struct CharacterPageResult {
  // 1 done (also: nothing to show), 0 no file store. As the frame's entry returns it.
  int result = 1;
  std::wstring html;                  // empty: nothing to show
  std::string xml;                    // the page XML (GBK), for tools and tests
  std::vector<std::wstring> pictures; // the Temp files drawn for this page
  _Character_Dict_Item* entry = nullptr;
  std::wstring error;                 // why nothing is shown, when something failed
  bool Shown() const { return !html.empty(); }
};

// Builds character pages for one program folder. Keeps the glyph renderer (and its
// fonts) between pages. User-interface thread only.
class CCharacterPageBuilder {
 public:
  static constexpr const wchar_t* kTemplate = L"TEMPLATE_CHARACTER_5022.HTML";

  explicit CCharacterPageBuilder(std::filesystem::path programFolder, GlyphFontSettings fonts = {});

  // The page of the request's first character from `store` (the caller holds the file
  // store's lock). No store: result 0. An unknown character, a missing template or a
  // page that does not render: result 1 and no HTML (`error` says why). The character's
  // study block takes `total` in its first field, as the course counts it.
  CharacterPageResult Build(CZYDicFileManage* store, const CharacterPageRequest& request,
                            const CharacterPageSettings& settings, const std::function<std::wstring(int)>& uiText);

  CGlyphRenderer& Renderer() { return m_renderer; }
  const std::filesystem::path& ProgramFolder() const { return m_programFolder; }

 private:
  std::filesystem::path m_programFolder;
  CGlyphRenderer m_renderer;
};
