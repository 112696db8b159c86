// The two callbacks the page builders hand to the template engine: templates that a page
// loads by name come from the page store, and texts by id from the interface language
// table. Both are plain functions, so they read the program folder and the table set
// here; user-interface thread only.
#pragma once

#include <filesystem>

class CLanguageTable;

// What the callbacks work with; the table must outlive its use (null: no texts).
void SetPageCallbackContext(const std::filesystem::path& programFolder, const CLanguageTable* uiLanguage);

// (library, name), both GBK: a new buffer with the page from the store, or null.
// (buffer, null): releases a buffer this function returned (any other pointer is left
// alone) and returns null. (null, ...): null.
char* TemplateLoadResource(const char* library, const char* name);

// The GBK text of language id `id` ("Not found" when the file lacks it) in a buffer that
// the next call overwrites; null for ids below 1.
char* TemplateGetString(int id);

// While one lives, TemplateGetString reads its texts from the language file as the table
// had it at the first text asked for: a page of thousands of entries asks for thousands
// of texts, and the file is looked at once for them all rather than once each.
class PageTextsScope {
 public:
  PageTextsScope();
  ~PageTextsScope();
  PageTextsScope(const PageTextsScope&) = delete;
  PageTextsScope& operator=(const PageTextsScope&) = delete;
};
