/*
 * Turns a small XAML-like markup into table-based HTML for display, and builds such markup from
 * templates. ToHtml parses with expat, whose OnStart, OnEnd and OnText handlers grow a Node tree
 * through the open-node stack in ParseState; Renderer then walks the tree and maps panels,
 * borders, text elements, images and hyperlinks to HTML. Attribute values reach the HTML only
 * through the filters Colour, Number, FontFace and PercentEncode, or through escaping.
 * FormatMarkup and BuildMessageMarkup escape their arguments so that text cannot add elements, and
 * ParseLink undoes the percent encoding of hyperlink targets.
 */
#include "shellcore/MarkupHtml.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "platform/TextCodec.h"

namespace {

// Nesting limit, counting the synthetic root; deeper markup fails to convert.
constexpr size_t kMaxDepth = 128;
constexpr int kMaxLength = 4000;  // pixels, sizes and paddings are cut to this

// One parsed element or text run; each parent owns its children.
struct Node {
  bool isText = false;
  std::string text;  // UTF-8 character data of a text node
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<Node>> children;

  const std::string* Attribute(const char* key) const {
    for (const auto& a : attributes)
      if (a.first == key) return &a.second;
    return nullptr;
  }
};

struct ParseState {
  // Open nodes from the root down; the top is where new nodes attach.
  std::vector<Node*> stack;
  bool tooDeep = false;
  XML_Parser parser = nullptr;
};

// Stops the parse on markup nested too deeply instead of growing the stack. The node is owned by
// its parent before its raw pointer is pushed, and that address stays fixed when the unique_ptr
// moves.
void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* st = static_cast<ParseState*>(data);
  if (st->stack.size() >= kMaxDepth) {
    st->tooDeep = true;
    XML_StopParser(st->parser, XML_FALSE);
    return;
  }
  auto node = std::make_unique<Node>();
  node->name = name;
  // Expat passes attributes as a null-terminated list of name and value pairs.
  for (int i = 0; attrs[i]; i += 2) node->attributes.emplace_back(attrs[i], attrs[i + 1]);
  Node* raw = node.get();
  st->stack.back()->children.push_back(std::move(node));
  st->stack.push_back(raw);
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* st = static_cast<ParseState*>(data);
  // The root is never popped, so OnText always has a parent.
  if (st->stack.size() > 1) st->stack.pop_back();
}

// Expat may split one text run over several calls; they are merged into one node so that IsBlank
// judges the whole run.
void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  auto* st = static_cast<ParseState*>(data);
  Node* parent = st->stack.back();
  if (!parent->children.empty() && parent->children.back()->isText) {
    parent->children.back()->text.append(s, size_t(len));
    return;
  }
  auto node = std::make_unique<Node>();
  node->isText = true;
  node->text.assign(s, size_t(len));
  parent->children.push_back(std::move(node));
}

// Character data and attribute values of the HTML.
void AppendEscaped(std::string& out, std::string_view text, bool lineBreaks) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // A carriage return is dropped so that CRLF gives one break.
      case '\r': break;
      // Inside attribute values a newline turns into a blank.
      case '\n': out += lineBreaks ? "<br>" : " "; break;
      case '\t': out += ' '; break;
      default: out.push_back(c);
    }
  }
}

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// A colour as HTML takes it: "#rrggbb" from "#rgb", "#rrggbb" or "#aarrggbb", or a name
// of letters only; empty for anything else.
std::string Colour(const std::string* value) {
  if (!value) return {};
  const std::string& v = *value;
  if (!v.empty() && v[0] == '#') {
    std::string hex = v.substr(1);
    if (!std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return {};
    // Examples: "#abc" gives "#aabbcc", and "#80ff0000" drops its first byte pair and gives
    // "#ff0000".
    if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    else if (hex.size() == 8) hex = hex.substr(2);
    else if (hex.size() != 6) return {};
    return "#" + hex;
  }
  if (v.empty() || v.size() > 24) return {};
  std::string name;
  for (char c : v) {
    // Letters only, so no quote or bracket can reach the attribute the name is written into; "Red"
    // gives "red".
    if (!std::isalpha(static_cast<unsigned char>(c))) return {};
    name.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  }
  return name;
}

// The first number of a value such as "4" or "8, 3, 0, 3"; -1 when there is none.
int Number(const std::string* value) {
  if (!value) return -1;
  size_t i = 0;
  while (i < value->size() && (*value)[i] == ' ') ++i;
  if (i >= value->size() || !std::isdigit(static_cast<unsigned char>((*value)[i]))) return -1;
  int n = 0;
  while (i < value->size() && std::isdigit(static_cast<unsigned char>((*value)[i]))) {
    // Capped at each digit so it cannot overflow: "99999" gives 4000, " 12px" gives 12 and "-5"
    // gives -1.
    n = std::min(n * 10 + ((*value)[i] - '0'), kMaxLength);
    ++i;
  }
  return n;
}

// A font family: letters, digits, blanks and hyphens.
std::string FontFace(const std::string* value) {
  // The result is written into a face attribute without escaping, and none of these characters can
  // end that attribute.
  if (!value || value->empty() || value->size() > 64) return {};
  for (char c : *value)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ' && c != '-') return {};
  return *value;
}

// Keeps unreserved characters and writes every other byte as %XX in upper-case hex, so "a b" gives
// "a%20b"; ParseLink reverses it.
std::string PercentEncode(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

class Renderer {
 public:
  explicit Renderer(const CMarkupConverter::ImageResolver& images) : m_images(images) {}

  // Container elements skip texts that are only blanks; inline elements keep them.
  void Children(const Node& node, std::string& out, bool container) {
    for (const auto& child : node.children) {
      if (child->isText) {
        if (container && IsBlank(child->text)) continue;  // layout white space between elements
        AppendEscaped(out, child->text, true);
      } else {
        Element(*child, out);
      }
    }
  }

  // Children side by side, one table cell each.
  void Row(const Node& node, std::string& out) {
    out += "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>";
    for (const auto& child : node.children) {
      if (child->isText && IsBlank(child->text)) continue;
      out += "<td valign=\"top\">";
      if (child->isText) AppendEscaped(out, child->text, true);
      else Element(*child, out);
      out += "</td>";
    }
    out += "</tr></table>";
  }

  void Element(const Node& n, std::string& out) {
    const std::string& name = n.name;
    // A font family set on a panel applies to the texts inside it.
    const std::string face = FontFace(n.Attribute("TextBlock.FontFamily"));
    // Opened before the element's output and closed after it, so the family wraps all of it.
    if (!face.empty()) out += "<font face=\"" + face + "\">";

    if (name == "Border") {
      Border(n, out);
    } else if (name == "StackPanel") {
      const std::string* orientation = n.Attribute("Orientation");
      // Any other orientation stacks the children vertically.
      if (orientation && *orientation == "Horizontal") Row(n, out);
      else Children(n, out, true);
    } else if (name == "WrapPanel") {
      Row(n, out);
    } else if (name == "ScrollViewer") {
      Children(n, out, true);
    } else if (name == "Image") {
      Image(n, out);
    } else if (name == "TextBlock") {
      out += "<div>";
      Inline(n, out);
      out += "</div>";
    } else if (name == "Run" || name == "Span" || name == "Bold" || name == "Italic" || name == "Underline") {
      // Run and Span add no tag of their own; their colour and weight still apply through Inline.
      const char* tag = name == "Bold" ? "b" : name == "Italic" ? "i" : name == "Underline" ? "u" : nullptr;
      if (tag) out += std::string("<") + tag + ">";
      Inline(n, out);
      if (tag) out += std::string("</") + tag + ">";
    } else if (name == "LineBreak") {
      out += "<br>";
    } else if (name == "Hyperlink") {
      const std::string* tag = n.Attribute("Tag");
      // The link target is Tag, else Click, else empty; ParseLink recovers it from the href.
      if (!tag) tag = n.Attribute("Click");
      out += "<a href=\"markup:" + PercentEncode(tag ? *tag : std::string()) + "\">";
      Inline(n, out);
      out += "</a>";
    } else {
      Children(n, out, false);  // unknown elements show their texts
    }
    if (!face.empty()) out += "</font>";
  }

  // Text styling shared by text blocks and runs: colour and weight.
  void Inline(const Node& n, std::string& out) {
    const std::string colour = Colour(n.Attribute("Foreground"));
    const std::string* weight = n.Attribute("FontWeight");
    const bool bold = weight && *weight == "Bold";
    // Colour opens outside bold and closes after it, so the tags nest.
    if (!colour.empty()) out += "<font color=\"" + colour + "\">";
    if (bold) out += "<b>";
    Children(n, out, false);
    if (bold) out += "</b>";
    if (!colour.empty()) out += "</font>";
  }

  void Border(const Node& n, std::string& out) {
    const std::string background = Colour(n.Attribute("Background"));
    const std::string brush = Colour(n.Attribute("BorderBrush"));
    const int thickness = Number(n.Attribute("BorderThickness"));
    const int padding = std::max(0, Number(n.Attribute("Padding")));
    const int height = Number(n.Attribute("Height"));
    auto bg = [](const std::string& c) { return c.empty() ? std::string() : " bgcolor=\"" + c + "\""; };
    // A childless Border with a Height draws a full-width bar of that height in its background
    // colour.
    if (height >= 0 && n.children.empty()) {  // a rule
      out += "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr><td height=\"" +
             std::to_string(height) + "\"" + bg(background) + "></td></tr></table>";
      return;
    }
    // A frame is an outer table whose cell padding equals the thickness and whose background is
    // the brush, so the brush shows as a band around the inner table. The message template gives a
    // 1-pixel band of #767676 around a cell of #e4ecf7 padded by 4 pixels.
    const bool framed = thickness > 0 && !brush.empty();
    if (framed)
      out += "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"" + std::to_string(thickness) +
             "\"" + bg(brush) + "><tr><td>";
    out += "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"" + std::to_string(padding) + "\"" +
           bg(background) + "><tr><td>";
    Children(n, out, true);
    out += "</td></tr></table>";
    if (framed) out += "</td></tr></table>";
  }

  void Image(const Node& n, std::string& out) {
    // Source is an image id resolved by the converter's resolver; an empty result leaves out the
    // image.
    const int id = Number(n.Attribute("Source"));
    if (id < 0 || !m_images) return;
    const std::wstring source = m_images(id);
    if (source.empty()) return;
    out += "<img src=\"";
    // Escaped without line breaks, since it is an attribute value.
    AppendEscaped(out, platform::WideToUtf8Lossy(source), false);
    out += "\"";
    if (int w = Number(n.Attribute("Width")); w > 0) out += " width=\"" + std::to_string(w) + "\"";
    if (int h = Number(n.Attribute("Height")); h > 0) out += " height=\"" + std::to_string(h) + "\"";
    out += ">";
  }

 private:
  // Held by reference, so the Renderer must not outlive the converter's resolver; ToHtml keeps it
  // alive only as a temporary.
  const CMarkupConverter::ImageResolver& m_images;
};

}  // namespace

std::wstring EscapeMarkupText(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      // &apos; here since the output is markup; AppendEscaped writes &#39; for HTML.
      case L'\'': out += L"&apos;"; break;
      default:
        // Characters XML cannot carry would make the whole markup fail to parse.
        if ((c < 0x20 && c != L'\n' && c != L'\t' && c != L'\r') || c == 0xFFFE || c == 0xFFFF ||
            (c >= 0xD800 && c <= 0xDFFF))
          out += L'\xFFFD';
        else
          out += c;
    }
  }
  return out;
}

// Replaces %s and %d with the args in order and %% with a percent sign; any other percent stays as
// it is. A number arg prints under either specifier. A string arg prints, escaped, only under %s;
// under %d it is used up without output. Specifiers beyond the args print nothing. Example: "%d%%"
// with 5 gives "5%".
std::wstring FormatMarkup(std::wstring_view markupTemplate, const std::vector<MarkupArg>& args) {
  std::wstring out;
  size_t next = 0;
  for (size_t i = 0; i < markupTemplate.size(); ++i) {
    const wchar_t c = markupTemplate[i];
    const wchar_t k = i + 1 < markupTemplate.size() ? markupTemplate[i + 1] : L'\0';
    if (c != L'%' || (k != L's' && k != L'd' && k != L'%')) {
      out += c;
      continue;
    }
    ++i;
    if (k == L'%') {
      out += L'%';
      continue;
    }
    if (next >= args.size()) continue;
    const MarkupArg& arg = args[next++];
    if (const long long* number = std::get_if<long long>(&arg)) out += std::to_wstring(*number);
    else if (k == L's') out += EscapeMarkupText(std::get<std::wstring>(arg));
  }
  return out;
}

const wchar_t* MessageKindCaption(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error: return L"Error";
    case MessageKind::Warning: return L"Warning";
    default: return L"Information";
  }
}

const char* MessageKindIconName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error: return "MSG_ERROR.PNG";
    case MessageKind::Warning: return "MSG_WARNING.PNG";
    default: return "MSG_INFO.PNG";
  }
}

std::wstring BuildMessageMarkup(MessageKind kind, std::wstring_view text, int imageId) {
  static constexpr std::wstring_view kTemplate =
      L"<Border Padding='4' BorderThickness='1' BorderBrush='#767676' Background='#e4ecf7'>"
      L"<StackPanel TextBlock.FontFamily='Tahoma'><WrapPanel>"
      L"<Image Source='%d' Width='32' Height='32' HorizontalAlignment='Left'/>"
      L"<TextBlock Margin='8, 3, 0, 3' TextWrapping='Wrap' Foreground='%s'>%s</TextBlock>"
      L"</WrapPanel></StackPanel></Border>";
  // Arguments follow the template order: image id, text colour, message text; FormatMarkup escapes
  // the text.
  const wchar_t* colour = kind == MessageKind::Error ? L"Red" : kind == MessageKind::Warning ? L"Blue" : L"Green";
  return FormatMarkup(kTemplate, {MarkupArg(static_cast<long long>(imageId)), MarkupArg(std::wstring(colour)),
                                  MarkupArg(std::wstring(text))});
}

bool CMarkupConverter::ToHtml(std::wstring_view markup, std::wstring& html) const {
  html.clear();
  std::string utf8;
  if (!platform::EncodeUtf8(markup, utf8)) return false;
  // One synthetic root, so that markup of several top-level elements (or none) parses.
  const std::string document = "<MarkupRoot>" + utf8 + "</MarkupRoot>";
  Node root;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser) return false;
  ParseState st;
  st.parser = parser;
  st.stack.push_back(&root);
  XML_SetUserData(parser, &st);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  // The size check keeps the int length passed to XML_Parse in range; tooDeep is checked as well
  // as the parse status.
  const bool ok = document.size() < (1u << 30) &&
                  XML_Parse(parser, document.data(), int(document.size()), XML_TRUE) == XML_STATUS_OK && !st.tooDeep;
  XML_ParserFree(parser);
  if (!ok || root.children.empty()) return false;
  // The root's child is MarkupRoot, and its children are the markup's top-level nodes.
  const auto& kids = root.children[0]->children;
  // Markup is an element tree: a text alone is no markup.
  if (std::none_of(kids.begin(), kids.end(), [](const auto& k) { return !k->isText; })) return false;

  std::string out = "<html><body>";
  Renderer(m_images).Children(*root.children[0], out, true);
  out += "</body></html>";
  html = platform::Utf8ToWideOrEmpty(out);
  // Output that fails to convert to wide text counts as failure.
  return !html.empty();
}

bool CMarkupConverter::ParseLink(std::wstring_view href, std::wstring& tag) {
  constexpr std::wstring_view kScheme = L"markup:";
  // Only hrefs that start with markup:, as Element writes them, are links of this kind.
  if (href.substr(0, kScheme.size()) != kScheme) return false;
  std::string encoded;
  if (!platform::EncodeUtf8(href.substr(kScheme.size()), encoded)) return false;
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded.push_back(encoded[i]);
      continue;
    }
    // A percent sign without two hex digits after it rejects the whole link; "markup:a%20b" gives
    // "a b".
    if (i + 2 >= encoded.size() || !std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(encoded[i + 2])))
      return false;
    decoded.push_back(char(std::stoi(encoded.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return platform::DecodeUtf8(decoded, tag);
}
