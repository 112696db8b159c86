/*
 * Renders the game list page: loads the game template from the default page store, fills it
 * through the template engine with the host's game list document, and returns the HTML; a missing
 * template or a failed render gives an empty string after a trace.
 */
#include "Formwyn.h"
#include "platform/TextCodec.h"
#include "pluginhost/PluginHost.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/PageStore.h"

namespace {

// Appears only in the trace text of a missing template.
constexpr int kGameCourse = 5050;
constexpr std::wstring_view kGameTemplate = L"template_game_index.html";

}  // namespace

std::wstring RenderGameListPage(const CPluginHost& host, const std::filesystem::path& programFolder,
                                int contentLanguage) {
  char* templ = LoadHtmlResource(programFolder, CPageStore::kDefaultLibrary, kGameTemplate);
  if (!templ) {
    DebugTrace(L"get template res failed! index:0x%x", kGameCourse);
    return {};
  }
  const std::string xml = host.BuildGameListXml();
  CZyTemplate engine;
  engine.SetDefaultResFile(CPageStore::kDefaultLibrary.data());
  engine.SetLanguage(contentLanguage);
  std::wstring folder = platform::Utf8ToWideOrEmpty(programFolder.string());
  // The engine gets a folder that ends in a slash, for example "dir/plugins" becomes
  // "dir/plugins/"; an empty folder is passed on as it is.
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  engine.SetSysPath(folder.c_str());
  const wchar_t* html = engine.Parse(templ, xml.c_str(), "Halvane.dll", TemplateLoadResource, TemplateGetString, nullptr);
  // The template is freed right after Parse, so neither it nor the engine may use it later.
  delete[] templ;
  if (!html) {
    DebugTrace(L"The game list page could not be rendered: %s", engine.GetLastError());
    return {};
  }
  // The engine's text is copied into the returned string before the engine goes out of scope.
  return html;
}
