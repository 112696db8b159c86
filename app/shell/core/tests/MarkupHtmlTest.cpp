/*
 * Checks CMarkupConverter, which turns a small XAML-like markup into HTML, along with the helpers
 * that build such markup for message boxes and lay the boxes out. The converter takes a callback
 * that maps an image id to a source URL. ToHtml returns false and an empty string on input it
 * rejects. Attribute values are checked or encoded before they reach the HTML, and texts inserted
 * through FormatMarkup or BuildMessageMarkup are escaped so they stay text.
 */
#include "shellcore/MarkupHtml.h"
#include "shellcore/MessageBoxLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only id 17 has an image; any other id resolves to empty, which the converter treats as no image.
// The return of ToHtml is ignored because a failed conversion leaves html empty.
std::wstring Html(std::wstring_view markup) {
  CMarkupConverter converter([](int id) { return id == 17 ? std::wstring(L"memory:icon-17.png") : std::wstring(); });
  std::wstring html;
  converter.ToHtml(markup, html);
  return html;
}

// The wrapper is stripped by length alone, 12 and 14 characters. Anything shorter than both
// together, such as empty failure output, becomes "(failed)".
std::wstring Body(std::wstring_view markup) {
  std::wstring html = Html(markup);
  const std::wstring open = L"<html><body>", close = L"</body></html>";
  if (html.size() < open.size() + close.size()) return L"(failed)";
  return html.substr(open.size(), html.size() - open.size() - close.size());
}

// Whitespace between elements is dropped, and a horizontal StackPanel becomes a one-row table with
// a cell per child. A childless Border becomes a coloured rule, and TextBlock.FontFamily on a
// panel wraps it in a font face. An unknown element keeps only its content, still escaped.
TEST(MarkupHtml, ConvertsTheElementsThePagesUse) {
  struct Case {
    const wchar_t* markup;
    const wchar_t* body;
  } cases[] = {
      {L"<TextBlock>Hello</TextBlock>", L"<div>Hello</div>"},
      {L"<TextBlock Foreground='Red' FontWeight='Bold'>x</TextBlock>", L"<div><font color=\"red\"><b>x</b></font></div>"},
      {L"<TextBlock><Bold>1</Bold>. desc<LineBreak/>next</TextBlock>", L"<div><b>1</b>. desc<br>next</div>"},
      {L"<TextBlock><Run Foreground='#365f91'>Mor</Run><Run Foreground='Black'>lune</Run></TextBlock>",
       L"<div><font color=\"#365f91\">Mor</font><font color=\"black\">lune</font></div>"},
      {L"<StackPanel>\t\t<TextBlock>a</TextBlock>   <TextBlock>b</TextBlock></StackPanel>",
       L"<div>a</div><div>b</div>"},
      {L"<StackPanel Orientation='Horizontal'><Image Source='17'/>\t<TextBlock>t</TextBlock></StackPanel>",
       L"<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr><td valign=\"top\"><img "
       L"src=\"memory:icon-17.png\"></td><td valign=\"top\"><div>t</div></td></tr></table>"},
      {L"<Image Source='17' Width='32' Height='32'/>", L"<img src=\"memory:icon-17.png\" width=\"32\" height=\"32\">"},
      {L"<Image Source='99'/>", L""},  // no such image
      {L"<Border Height='1' Background='#9ebbdd' />",
       L"<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr><td height=\"1\" "
       L"bgcolor=\"#9ebbdd\"></td></tr></table>"},
      {L"<Border Padding='4' Background='#e4ecf7'><TextBlock>x</TextBlock></Border>",
       L"<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"4\" bgcolor=\"#e4ecf7\"><tr><td>"
       L"<div>x</div></td></tr></table>"},
      {L"<StackPanel TextBlock.FontFamily='Tahoma'><TextBlock>x</TextBlock></StackPanel>",
       L"<font face=\"Tahoma\"><div>x</div></font>"},
      {L"<TextBlock><Hyperlink Click='ClickLogo'>logo</Hyperlink> <Hyperlink Tag='Sup port'>s</Hyperlink></TextBlock>",
       L"<div><a href=\"markup:ClickLogo\">logo</a> <a href=\"markup:Sup%20port\">s</a></div>"},
      {L"<ScrollViewer><TextBlock>x</TextBlock></ScrollViewer>", L"<div>x</div>"},
      {L"<Unknown>kept &amp; shown</Unknown>", L"kept &amp; shown"},
      {L"<TextBlock>line one\nline two</TextBlock>", L"<div>line one<br>line two</div>"},
      {L"<TextBlock>a</TextBlock><TextBlock>b</TextBlock>", L"<div>a</div><div>b</div>"},  // several roots
  };
  for (const Case& c : cases) EXPECT_EQ(Body(c.markup), c.body) << c.markup;
}

// Values that fail a check are dropped, not copied. A colour with a quote or with five hex digits
// gives no font tag, and #80ff0000 loses its alpha byte to become #ff0000. A non-numeric Padding
// falls back to 0, a Tag is percent-encoded into the link, and a width of 99999999999 is held to
// 4000.
TEST(MarkupHtml, AttributeValuesNeverReachTheHtmlUnchecked) {
  struct Case {
    const wchar_t* markup;
    const wchar_t* body;
  } cases[] = {
      {L"<TextBlock Foreground='red&quot; onclick=&quot;x'>t</TextBlock>", L"<div>t</div>"},
      {L"<TextBlock Foreground='#12345'>t</TextBlock>", L"<div>t</div>"},
      {L"<TextBlock Foreground='#80ff0000'>t</TextBlock>", L"<div><font color=\"#ff0000\">t</font></div>"},
      {L"<StackPanel TextBlock.FontFamily='a&quot;&gt;'><TextBlock>t</TextBlock></StackPanel>", L"<div>t</div>"},
      {L"<Border Padding='&quot;9' Background='x y'><TextBlock>t</TextBlock></Border>",
       L"<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr><td><div>t</div></td></tr></table>"},
      {L"<TextBlock><Hyperlink Tag='&quot;&gt;&lt;script&gt;'>x</Hyperlink></TextBlock>",
       L"<div><a href=\"markup:%22%3E%3Cscript%3E\">x</a></div>"},
      {L"<Image Source='17' Width='99999999999'/>", L"<img src=\"memory:icon-17.png\" width=\"4000\">"},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(c.markup), c.body) << c.markup;
}

// BuildMessageMarkup escapes the text for the markup, and the converter escapes it again for HTML.
// Tags therefore appear as &lt;…&gt; and the single quote as &#39;, while the Error kind's red
// colour and image 17 are still added.
TEST(MarkupHtml, InsertedTextsStayText) {
  const std::wstring hostile = L"<b>bold</b> & <script>alert('x')</script> \"quoted\" 100%";
  const std::wstring markup = BuildMessageMarkup(MessageKind::Error, hostile, 17);
  EXPECT_EQ(markup.find(L"<script>"), std::wstring::npos);
  const std::wstring html = Html(markup);
  ASSERT_FALSE(html.empty());
  EXPECT_EQ(html.find(L"<script>"), std::wstring::npos);
  EXPECT_EQ(html.find(L"<b>bold"), std::wstring::npos);
  EXPECT_NE(html.find(L"&lt;b&gt;bold&lt;/b&gt; &amp; &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; "
                      L"&quot;quoted&quot; 100%"),
            std::wstring::npos);
  EXPECT_NE(html.find(L"<font color=\"red\">"), std::wstring::npos);
  EXPECT_NE(html.find(L"memory:icon-17.png"), std::wstring::npos);
  // A text with a character XML cannot hold still converts.
  EXPECT_FALSE(Html(BuildMessageMarkup(MessageKind::Warning, std::wstring(L"bell\a"), 17)).empty());
}

// Each rejected input returns false and clears html, even though it held "old". Rejected inputs
// include unclosed or mismatched tags, text with no element, undefined entities, XML declarations
// and DOCTYPEs.
TEST(MarkupHtml, BrokenMarkupGivesNothing) {
  for (const wchar_t* bad : {L"<TextBlock>unclosed", L"<a></b>", L"", L"plain text only", L"&undefined;",
                             L"<?xml version='1.0'?><TextBlock/>", L"<!DOCTYPE x [<!ENTITY a 'b'>]><x>&a;</x>"}) {
    std::wstring html = L"old";
    EXPECT_FALSE(CMarkupConverter().ToHtml(bad, html)) << bad;
    EXPECT_TRUE(html.empty());
  }
  std::wstring deep;
  // 500 nested opening tags are refused as well.
  for (int i = 0; i < 500; ++i) deep += L"<Bold>";
  std::wstring html;
  EXPECT_FALSE(CMarkupConverter().ToHtml(deep, html));
}

TEST(MarkupHtml, FormatMarkupEscapesTextArguments) {
  // %d takes an integer and %s a text, escaped so that a<b becomes a&lt;b and ' becomes &apos;. %%
  // gives %, and a placeholder with no argument gives nothing, while an unknown one such as %x
  // stays literal. A text given for %d empties the whole result.
  EXPECT_EQ(FormatMarkup(L"<Bold>%d</Bold>. %s %%", {MarkupArg(3LL), MarkupArg(std::wstring(L"a<b"))}),
            L"<Bold>3</Bold>. a&lt;b %");
  EXPECT_EQ(FormatMarkup(L"%s|%s|%x", {MarkupArg(std::wstring(L"'"))}), L"&apos;||%x");  // missing: nothing
  EXPECT_EQ(FormatMarkup(L"%d", {MarkupArg(std::wstring(L"text for a number"))}), L"");
  std::wstring tag;
  // ParseLink accepts only the markup: prefix and decodes its percent escapes. An escape cut
  // short, such as %2, is refused.
  ASSERT_TRUE(CMarkupConverter::ParseLink(L"markup:Sup%20port", tag));
  EXPECT_EQ(tag, L"Sup port");
  EXPECT_FALSE(CMarkupConverter::ParseLink(L"http://x", tag));
  EXPECT_FALSE(CMarkupConverter::ParseLink(L"markup:%2", tag));
  EXPECT_STREQ(MessageKindCaption(MessageKind::Warning), L"Warning");
  EXPECT_STREQ(MessageKindIconName(MessageKind::Error), "MSG_ERROR.PNG");
}

// Heights follow 28 pixels per line: two lines give 56, and the client grows by the same 1 pixel
// the text area grew, from 115 to 116. A lineCount of -1 keeps the template's sizes.
TEST(MessageBoxLayout, FitsTheTextToItsLines) {
  MessageBoxLayoutInput base;
  base.clientWidth = 450;
  base.clientHeight = 115;
  base.staticWidth = 430;
  base.staticHeight = 55;

  MessageBoxLayoutInput keep = base;
  keep.lineCount = -1;
  keep.plainTextWidth = 430 * 30;
  MessageBoxLayout k = ComputeMessageBoxLayout(keep);
  EXPECT_FALSE(k.relayout);  // the template's size whatever the text
  EXPECT_EQ(k.clientHeight, 115);
  EXPECT_EQ(k.staticHeight, 55);

  MessageBoxLayoutInput two = base;
  two.lineCount = 2;
  two.plainTextWidth = 100;
  // Button mode 1 shows Cancel beside OK, right-aligned 10 pixels from the client edge.
  two.buttonMode = 1;
  MessageBoxLayout t = ComputeMessageBoxLayout(two);
  EXPECT_EQ(t.lines, 2);
  EXPECT_EQ(t.staticHeight, 56);
  EXPECT_EQ(t.clientHeight, 116);
  EXPECT_TRUE(t.placeButtons && t.cancelShown);
  EXPECT_EQ(t.okX + t.okWidth + 10, t.cancelX);  // side by side, 10 apart
  EXPECT_EQ(t.cancelX + t.cancelWidth, 450 - 10);

  MessageBoxLayoutInput longText = base;
  longText.lineCount = 2;
  longText.plainTextWidth = 430 * 15;
  MessageBoxLayout l = ComputeMessageBoxLayout(longText);
  // A text 15 widths long would need 15 lines but is held to 10, giving 10 × 28 = 280.
  EXPECT_EQ(l.lines, 10);
  EXPECT_EQ(l.staticHeight, 280);
  EXPECT_FALSE(l.placeButtons || l.cancelShown);

  MessageBoxLayoutInput noPlain = base;
  noPlain.lineCount = 12;  // without a plain text the caller's count stands, uncapped
  EXPECT_EQ(ComputeMessageBoxLayout(noPlain).lines, 12);
  MessageBoxLayoutInput zeroWidth = base;
  zeroWidth.lineCount = 3;
  zeroWidth.plainTextWidth = 500;
  // A static width of 0 gives nothing to divide the text width by, so the caller's count of 3 is
  // used.
  zeroWidth.staticWidth = 0;
  EXPECT_EQ(ComputeMessageBoxLayout(zeroWidth).lines, 3);
}

}  // namespace
