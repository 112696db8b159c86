/*
 * Serves page templates with resources and translated strings from one process-wide Context, which
 * SetPageCallbackContext must fill first. Pages loaded by TemplateLoadResource are recorded, and
 * each is freed when the same pointer comes back with a null name. TemplateGetString returns text
 * in one shared buffer that each call overwrites. While PageTextsScope objects live, strings come
 * from one loaded language file taken at the first lookup.
 */
#include "shellcore/PageCallbacks.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "platform/TextCodec.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageStore.h"

namespace {

constexpr size_t kMaxNameChars = 253;

struct Context {
  std::filesystem::path programFolder;
  const CLanguageTable* uiLanguage = nullptr;
  std::set<char*> buffers;  // pages handed out and not yet released
  char text[255] = {};
  int textScopes = 0;  // PageTextsScope objects alive
  bool textsTaken = false;  // `texts` taken for the scopes alive
  std::shared_ptr<CLanguageTable::LoadedFile> texts;
};

Context& State() {
  static Context context;
  return context;
}

std::wstring Widen(const char* gbk) {
  std::wstring wide = platform::GbkToWideLossy(gbk);
  if (wide.size() > kMaxNameChars) wide.resize(kMaxNameChars);
  return wide;
}

}  // namespace

void SetPageCallbackContext(const std::filesystem::path& programFolder, const CLanguageTable* uiLanguage) {
  State().programFolder = programFolder;
  State().uiLanguage = uiLanguage;
}

char* TemplateLoadResource(const char* library, const char* name) {
  Context& c = State();
  if (!library) return nullptr;
  if (!name) {
    char* buffer = const_cast<char*>(library);
    // Only buffers handed out here are deleted; other pointers are ignored.
    if (c.buffers.erase(buffer)) delete[] buffer;
    return nullptr;
  }
  char* page = LoadHtmlResource(c.programFolder, Widen(library), Widen(name));
  if (page) c.buffers.insert(page);
  return page;
}

char* TemplateGetString(int id) {
  if (id < 1) return nullptr;
  Context& c = State();
  std::memset(c.text, 0, sizeof c.text);
  if (!c.uiLanguage) return c.text;
  std::wstring text;
  // Outside a scope, or with no current file, each lookup goes through the table directly.
  if (c.textScopes == 0 || c.uiLanguage->CurrentFile().empty()) {
    text = LoadLangString(*c.uiLanguage, id, L"Not found");
  } else {
    if (!c.textsTaken) {
      c.texts = c.uiLanguage->Loaded();
      c.textsTaken = true;
    }
    text = LoadLangString(c.texts.get(), id, L"Not found");
  }
  const std::string gbk = platform::WideToGbkOrEmpty(text);
  platform::CopyGbkToField(c.text, sizeof c.text, gbk);
  return c.text;
}

PageTextsScope::PageTextsScope() { ++State().textScopes; }

PageTextsScope::~PageTextsScope() {
  Context& c = State();
  // Only the last scope to end drops the file, so nested scopes share it.
  if (--c.textScopes > 0) return;
  c.texts.reset();
  c.textsTaken = false;
}
