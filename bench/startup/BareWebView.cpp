// The yardstick of Morlune's start-up: a bare wxWidgets window holding one wxWebView that
// shows a small page. It writes "Page loaded: URL" to standard error once the page has
// loaded, then closes.
#include <wx/frame.h>
#include <wx/webview.h>
#include <wx/wx.h>

#include <cstdio>

class BareWebViewApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Bare web view", wxDefaultPosition, wxSize(1000, 700));
    auto* view = wxWebView::New(frame, wxID_ANY,
                                "data:text/html,<html><body><h1>Hello</h1><p>A small page.</p></body></html>");
    if (!view) return false;
    view->Bind(wxEVT_WEBVIEW_LOADED, [frame](wxWebViewEvent& event) {
      std::fprintf(stderr, "Page loaded: %s\n", event.GetURL().utf8_str().data());
      std::fflush(stderr);
      frame->Close(true);
    });
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(BareWebViewApp);
