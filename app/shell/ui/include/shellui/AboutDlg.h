// The About box: the product's logo and a markup text whose links open the web
// service's support page ("support") or its home page (any other tag). A page that could
// not be opened is told in a message box.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>

#include "shellcore/LanguageTable.h"
#include "shellcore/SettingsStore.h"
#include "shellui/MarkupStatic.h"

class CAboutDlg : public wxDialog {
 public:
  using Opener = std::function<void(const std::string& address)>;
  using Notifier = std::function<void(const std::wstring& text)>;

  // Its texts in the current language of `ui` (null: English).
  CAboutDlg(wxWindow* parent, const ServiceSettings& service, const CLanguageTable* ui = nullptr);

  // What a link click does: open the page for the tag, then show the tag. Tests replace
  // the opener (default: the desktop's browser) and the notifier (default: a message box).
  void OnHyperlinkClick(const std::wstring& tag);
  void SetOpener(Opener opener) { m_open = std::move(opener); }
  void SetNotifier(Notifier notifier) { m_notify = std::move(notifier); }

  CMarkupStatic* MarkupStatic() const { return m_static; }

 private:
  void OnPaint(wxPaintEvent& event);

  ServiceSettings m_service;
  CMarkupStatic* m_static = nullptr;
  Opener m_open;
  Notifier m_notify;
};
