// The loading dialog: shown modally before the main window exists while one loading
// thread loads every kind of data through the file store; the user cannot close it, and
// it closes itself when the thread announces the end. The splash is a separate small
// window that the main frame keeps.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/gauge.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "framelogic/LoadingSequence.h"
#include "framelogic/PostGate.h"

class CZyFrameWorkApp;

class CFlashDlg : public wxDialog {
 public:
  explicit CFlashDlg(CZyFrameWorkApp& app);
  ~CFlashDlg() override;

  int ShowModal() override;
  // Run on the interface thread when loading has ended and the dialog holds its last
  // step: the data and `flags` are the caller's from then on.
  void SetHoldAction(std::function<void(const LoadFlags& flags)> action) { m_onHold = std::move(action); }
  // What loaded; valid once ShowModal has returned.
  const LoadFlags& Flags() const { return m_flags; }
  int Progress() const { return m_nProgress; }

 private:
  void StartLoading();
  void OnStep(int progress, const std::wstring& text);
  void OnHold(const LoadFlags& flags);
  void OnFinished();
  void OnPaint(wxPaintEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void StopThread();

  CZyFrameWorkApp& m_app;
  int m_bAllowClose = 0;
  int m_nProgress = 50;
  std::wstring m_strLoading;
  wxRect m_rcProgress{20, 260, 450, 40};
  wxBitmap m_picture;
  wxBitmap m_bar;
  LoadFlags m_flags;
  std::function<void(const LoadFlags&)> m_onHold;
  std::shared_ptr<PostGate> m_gate;
  std::jthread m_hThread;
};

class CSplash : public wxDialog {
 public:
  static constexpr int kProgressId = 1054;

  explicit CSplash(wxWindow* parent);

  // Drawn over the picture; empty unless the owner sets it.
  void SetText(const std::wstring& text);
  wxGauge* Progress() const { return m_progress; }

 private:
  void OnPaint(wxPaintEvent& event);

  wxGauge* m_progress = nullptr;
  std::wstring m_strText;
  wxBitmap m_picture;
};
