/*
 * Start-up and layout helpers: they read the update program's command line, lower-case a language
 * name, and size the loading bar and the content rows from plain numbers.
 */
#include "framelogic/StartupLogic.h"

#include <algorithm>

#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

UpdateCommandLine ParseUpdateCommandLine(const std::vector<std::wstring>& arguments) {
  UpdateCommandLine c;
  if (arguments.size() == 3 && arguments[1] == L"finished") {
    c.m_bUpdateFinished = 1;
    std::string digits;
    platform::EncodeUtf8(arguments[2], digits);
    c.m_nUpdateDataVersion = ParseDecimal(digits);
  }
  return c;
}

std::wstring LowerLanguageName(std::wstring name) {
  for (wchar_t& c : name)
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  return name;
}

int LoadingBarRight(int progress) {
  progress = std::clamp(progress, 0, 100);
  // Maps 0..100 to 20..470, e.g. 50 * 144 >> 5 = 225, plus 20 gives 245.
  return ((progress * 144) >> 5) + 20;
}

ContentRows ComputeContentRows(int clientHeight, bool messageBarVisible, bool bottomCollapsed) {
  const int space = clientHeight - (messageBarVisible ? 240 : 200);
  ContentRows r;
  if (bottomCollapsed) {
    r.contentRow = space > 0 ? space : -1;
    r.subViewRow = 0;
  } else {
    // With the sub-view row shown it takes 200 more pixels; when nothing is left the content row
    // is -1.
    r.contentRow = space - 200 > 0 ? space - 200 : -1;
    r.subViewRow = 200;
  }
  return r;
}
