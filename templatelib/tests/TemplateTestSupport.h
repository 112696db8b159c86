// Shared helpers of the template tests: a subclass that opens the engine's protected
// operations, and rendering that hands back the page as GBK bytes.
#pragma once

#include <string>
#include <string_view>

#include "Formwyn.h"
#include "platform/TextCodec.h"

class TemplateProbe : public CZyTemplate {
 public:
  using CZyTemplate::AddTagCtrl;
  using CZyTemplate::DefaultString;
  using CZyTemplate::GetAttriTagValue;
  using CZyTemplate::GetEndTagPos;
  using CZyTemplate::GetTagAttri;
  using CZyTemplate::GetTagName;
  using CZyTemplate::GetTagValue;
  using CZyTemplate::IsAttriTagTrue;
  using CZyTemplate::ParseTemplate;
  using CZyTemplate::StlReplace;
};

// The page as GBK bytes, or "<null>" when Parse rendered nothing.
inline std::string Render(CZyTemplate& t, std::string_view templ, const char* xml,
                          ZyLoadResourceProc load = nullptr, ZyGetStringProc getString = nullptr,
                          ZyOnMusicProc onMusic = nullptr) {
  std::string text(templ);
  const wchar_t* page = t.Parse(text.c_str(), xml, "Halvane.dll", load, getString, onMusic);
  if (!page) return "<null>";
  std::string gbk;
  platform::EncodeGbk(page, gbk);
  return gbk;
}

inline std::string Render(std::string_view templ, const char* xml) {
  CZyTemplate t;
  return Render(t, templ, xml);
}

inline std::string LastError(const CZyTemplate& t) { return platform::WideToUtf8OrEmpty(t.GetLastError()); }
