// The two views of the right side of the page area. The content view (right top pane)
// holds the mini toolbar and, under it, the browser view; the character sub-view (right
// bottom pane) holds a browser view of its own. The player toolbar, the movie view and
// the page commands join them with the page issues.
#pragma once

#include <wx/panel.h>

#include "WebBrowseView.h"
#include "ZyMiniToolbar.h"

class CLanguageTable;

class CZyFrameWorkView : public wxPanel {
 public:
  static constexpr int kToolbarHeight = 24;
  static constexpr int kBack = 1007;
  static constexpr int kForward = 1008;
  static constexpr int kStroke = 1012;

  CZyFrameWorkView(wxWindow* parent, const CLanguageTable& ui);

  // 0 browser view; other modes come with the views that fill them.
  int SetViewMode(int mode);
  void ResizeChildren();
  void UpdateToolbarState();
  void ShowMiniToolbar(bool show);

  CWebBrowseView* m_pBrowseView = nullptr;
  CZyMiniToolbar* m_wndMiniToolbar = nullptr;
  int m_nViewMode = 0;

 private:
  void OnMiniToolbarCommand(wxCommandEvent& event);
};

class CCharacterSubView : public wxPanel {
 public:
  explicit CCharacterSubView(wxWindow* parent);

  CWebBrowseView* m_pBrowseView = nullptr;
};
