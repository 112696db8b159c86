// What the files of CMainFrame's definition share.
#pragma once

#include <string>

#include "shellcore/LanguageTable.h"

namespace mainframe {

// A text of the interface language table ("Not found" when the table has none).
inline std::wstring UiText(const CLanguageTable& table, int id) { return LoadLangString(table, id, L"Not found"); }

}  // namespace mainframe

using mainframe::UiText;
