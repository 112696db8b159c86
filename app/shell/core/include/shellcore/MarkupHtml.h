// The markup that message boxes, the About box and the status bar are written in (a
// small element tree: Border, StackPanel, WrapPanel, ScrollViewer, Image, TextBlock,
// Run, Bold, Italic, Underline, Hyperlink, LineBreak) and its conversion into the plain
// HTML that an HTML window shows. Texts are escaped on both roads: a text inserted into
// a markup template becomes character data, never markup, and every text and attribute
// value written into the HTML is escaped or checked, so no text from data or from the
// web service can become markup or HTML.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shellcommon/MessageKind.h"

// A text made safe to stand as character data or an attribute value in markup.
std::wstring EscapeMarkupText(std::wstring_view text);

// Fills a markup template: "%s" takes the next argument (a text, escaped; a number in
// decimal), "%d" the next argument as a number, "%%" a percent sign. Missing arguments
// give nothing; other "%" sequences stay as written.
using MarkupArg = std::variant<std::wstring, long long>;
std::wstring FormatMarkup(std::wstring_view markupTemplate, const std::vector<MarkupArg>& args);

// Each kind of message box with its caption, text colour and icon.
const wchar_t* MessageKindCaption(MessageKind kind);  // "Error", "Information", "Warning"
const char* MessageKindIconName(MessageKind kind);    // "MSG_ERROR.PNG", ...
// The message box body: a bordered panel with the icon of image `imageId` and `text`
// (escaped) in the kind's colour.
std::wstring BuildMessageMarkup(MessageKind kind, std::wstring_view text, int imageId);

class CMarkupConverter {
 public:
  // The address of a registered image (`Image Source='17'`), or empty when there is none.
  using ImageResolver = std::function<std::wstring(int imageId)>;

  CMarkupConverter() = default;
  explicit CMarkupConverter(ImageResolver images) : m_images(std::move(images)) {}

  // The HTML of `markup`. False, with an empty `html`, when the markup does not parse.
  bool ToHtml(std::wstring_view markup, std::wstring& html) const;

  // Hyperlinks become links to "markup:" followed by their tag (the Tag attribute, else
  // the Click handler's name), percent-encoded; this reads the tag back.
  static bool ParseLink(std::wstring_view href, std::wstring& tag);

 private:
  ImageResolver m_images;
};
