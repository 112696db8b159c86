/*
 * Relabels a dialog from the language table: the caption when the table has one, and each direct
 * child whose window id has a text. Returns 1, even for a null dialog.
 */
#include "shellui/DialogLanguage.h"

int ApplyDialogLanguage(const CLanguageTable& table, wxWindow* dialog, int dialogId) {
  if (!dialog) return 1;
  const DialogTexts texts = LoadDialogTexts(table, dialogId);
  if (!texts.caption.empty()) dialog->SetLabel(wxString(texts.caption));
  for (wxWindow* child : dialog->GetChildren()) {
    auto it = texts.controls.find(child->GetId());
    if (it != texts.controls.end()) child->SetLabel(wxString(it->second));
  }
  return 1;
}
