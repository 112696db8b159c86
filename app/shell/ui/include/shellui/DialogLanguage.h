// Translates a dialog when it opens: its caption and its controls' texts from the
// current language file, by dialog id and control id. Controls without a text keep
// their own.
#pragma once

#include <wx/window.h>

#include "shellcore/LanguageTable.h"

int ApplyDialogLanguage(const CLanguageTable& table, wxWindow* dialog, int dialogId);
