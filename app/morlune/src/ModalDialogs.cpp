#include "ModalDialogs.h"

#include <algorithm>

// The toolkit's own dialogs (GTK, which the frame runs on) run in gtk_dialog_run, which
// returns once the dialog has a response.
extern "C" {
unsigned long gtk_dialog_get_type(void);
void gtk_dialog_response(GtkWidget* dialog, int response);
int g_type_check_instance_is_a(void* instance, unsigned long type);
}

namespace {

// GTK_RESPONSE_DELETE_EVENT: the window manager's close, read as Cancel.
constexpr int kResponseClosed = -4;

}  // namespace

int CModalDialogs::Enter(wxDialog* dialog) {
  m_open.push_back(dialog);
  return wxID_NONE;
}

void CModalDialogs::Exit(wxDialog* dialog) {
  const auto it = std::find(m_open.begin(), m_open.end(), dialog);
  if (it != m_open.end()) m_open.erase(it);
}

bool CModalDialogs::EndToolkitDialogs() {
  bool open = false;
  for (wxDialog* dialog : m_open) {
    if (dialog->IsModal()) continue;
    open = true;
    GtkWidget* widget = dialog->GetHandle();
    if (widget && g_type_check_instance_is_a(widget, gtk_dialog_get_type())) gtk_dialog_response(widget, kResponseClosed);
  }
  return open;
}
