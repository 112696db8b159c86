/*
 * Turns the program's fixed English interface texts into the selected interface language, by id
 * through the language table. Falls back to the English text when there is no table or the table
 * gives an empty text.
 */
#include "shellcore/InterfaceTexts.h"

#include <iterator>

#include "shellcore/LanguageTable.h"

std::wstring LoadInterfaceText(const CLanguageTable* ui, const InterfaceText& text) {
  if (!ui) return text.english;
  std::wstring shown = LoadLangString(*ui, text.id, text.english);
  return shown.empty() ? std::wstring(text.english) : shown;
}

std::wstring MessageKindCaption(MessageKind kind, const CLanguageTable* ui) {
  switch (kind) {
    case MessageKind::Error: return LoadInterfaceText(ui, uitext::kError);
    case MessageKind::Warning: return LoadInterfaceText(ui, uitext::kWarning);
    default: return LoadInterfaceText(ui, uitext::kInformation);
  }
}

// Only texts equal to one of the known English messages or loading steps are translated; any other
// text comes back unchanged.
std::wstring TranslateFixedText(const CLanguageTable* ui, std::wstring_view text) {
  static constexpr const InterfaceText* kMessages[] = {&uitext::kNoCatalogue, &uitext::kNoCourse,
                                                       &uitext::kNoStudyRecord, &uitext::kNoHelpFile};
  for (const InterfaceText* fixed : kMessages)
    if (text == fixed->english) return LoadInterfaceText(ui, *fixed);
  for (const InterfaceText& step : uitext::kLoadingSteps)
    if (text == step.english) return LoadInterfaceText(ui, step);
  return std::wstring(text);
}
