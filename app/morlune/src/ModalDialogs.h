// The dialogs shown modally now, the toolkit's own among them: a message box of
// wxMessageBox, which a plug-in may show, runs its own loop and is no window of the
// program's list of windows.
#pragma once

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <vector>

class CModalDialogs final : private wxModalDialogHook {
 public:
  CModalDialogs() { Register(); }
  ~CModalDialogs() override { Unregister(); }

  // Ends each of the toolkit's own dialogs shown modally now as its close button does (its
  // caller gets Cancel once its loop has returned). True when one was open: its caller is
  // still on the stack. The program's own dialogs (wxDialog::ShowModal) are not touched.
  bool EndToolkitDialogs();

 private:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;

  std::vector<wxDialog*> m_open;
};
