// What the files of CMainFrame's definition share.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "shellcore/LanguageTable.h"

namespace mainframe {

// A text of the interface language table ("Not found" when the table has none).
inline std::wstring UiText(const CLanguageTable& table, int id) { return LoadLangString(table, id, L"Not found"); }

// Milliseconds on the steady clock (a change of the wall clock moves no deadline).
inline int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace mainframe

using mainframe::SteadyMs;
using mainframe::UiText;
