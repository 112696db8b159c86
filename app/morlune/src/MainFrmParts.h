// What the files of CMainFrame's definition share.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "coursetree/ItemTreeLogic.h"
#include "shellcore/LanguageTable.h"
#include "viewlogic/PageHistory.h"

namespace mainframe {

// A text of the interface language table ("Not found" when the table has none).
inline std::wstring UiText(const CLanguageTable& table, int id) { return LoadLangString(table, id, L"Not found"); }

// Milliseconds on the steady clock (a change of the wall clock moves no deadline).
inline int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The history's key of a tree page and back: the same fields (the history knows no tree).
inline PageHistoryKey HistoryKeyOf(const TreePageKey& key) {
  if (!key.node) return {};
  return {PageKind::Tree, key.courseId, key.node,    key.handle,
          key.page,       key.card,     key.learnType, key.character};
}
inline TreePageKey TreeKeyOf(const PageHistoryKey& key) {
  return {key.courseId, key.node, key.handle, key.page, key.card, key.learnType, key.character};
}

}  // namespace mainframe

using mainframe::HistoryKeyOf;
using mainframe::SteadyMs;
using mainframe::TreeKeyOf;
using mainframe::UiText;
