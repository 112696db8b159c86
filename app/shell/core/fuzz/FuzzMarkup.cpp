// Markup from templates with inserted texts: converting it must never crash, and an
// inserted text must stay text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/TextCodec.h"
#include "shellcore/MarkupHtml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring text = platform::GbkToWideLossy(bytes);
  CMarkupConverter converter([](int id) { return id == 13 ? std::wstring(L"memory:13.png") : std::wstring(); });
  std::wstring html;
  converter.ToHtml(text, html);
  const std::wstring markup = BuildMessageMarkup(MessageKind::Error, text, 13);
  if (!converter.ToHtml(markup, html)) __builtin_trap();
  if (html.find(L"<script") != std::wstring::npos) __builtin_trap();
  std::wstring tag;
  CMarkupConverter::ParseLink(text, tag);
  return 0;
}
