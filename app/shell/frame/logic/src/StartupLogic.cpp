#include "framelogic/StartupLogic.h"

#include <algorithm>
#include <system_error>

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

std::vector<std::filesystem::path> ListLanguageFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    const std::string ext = it->path().extension().string();
    if (platform::EqualsNoCaseAscii(std::string_view(ext), std::string_view(".lang"))) files.push_back(it->path());
  }
  // Sorted by name, so that every run numbers the languages the same way.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

StartupLanguage ChooseStartupLanguage(const std::vector<LanguageFile>& files, std::wstring name, int index) {
  StartupLanguage s;
  s.name = std::move(name);
  s.index = index;
  int counter = 0;
  for (const LanguageFile& f : files) {
    if (f.name.empty()) continue;
    s.tableEntries.push_back(f);
    if (s.name == f.name || s.index == counter) {
      s.name = f.name;
      s.index = counter;
    }
    ++counter;
  }
  return s;
}

std::wstring LowerLanguageName(std::wstring name) {
  for (wchar_t& c : name)
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  return name;
}

int LoadingBarRight(int progress) {
  progress = std::clamp(progress, 0, 100);
  return ((progress * 144) >> 5) + 20;
}

ContentRows ComputeContentRows(int clientHeight, bool messageBarVisible, bool bottomCollapsed) {
  const int space = clientHeight - (messageBarVisible ? 240 : 200);
  ContentRows r;
  if (bottomCollapsed) {
    r.contentRow = space > 0 ? space : -1;
    r.subViewRow = 0;
  } else {
    r.contentRow = space - 200 > 0 ? space - 200 : -1;
    r.subViewRow = 200;
  }
  return r;
}
