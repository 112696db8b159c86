// The yardstick of Morlune's start-up: a bare wxWidgets window holding one wxWebView that
// shows a page. It writes "Page loaded: URL" to standard error once the page has loaded,
// then closes. The web engine runs as in Morlune: the settings Morlune decides before its
// first view (how pages are drawn on this screen) come from the same place.
//
//   bare_webview [--page FILE] [--stay MS]
//
// --page: the page's HTML (UTF-8), handed to the engine as Morlune hands over its pages
// (from memory, at the page store's address); without it a small page of its own.
// --stay: the window stays MS milliseconds after the page has loaded (default 0).
#include <wx/ffile.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/webview.h>
#include <wx/wx.h>

#include <algorithm>
#include <cstdio>

#include "shellengine/WebEngineSettings.h"

class BareWebViewApp : public wxApp {
 public:
  bool OnInit() override {
    // Said as Morlune's trace says it: the benchmark checks that both sides run alike.
    if (shellengine::PrepareWebEngine() == shellengine::EngineDrawing::WithoutCompositing)
      std::fprintf(stderr, "Pages drawn without compositing: the screen has no compositing manager\n");
    wxString page;
    long stay = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
      if (argv[i] == "--page") {
        wxFFile file(argv[i + 1], "rb");
        if (!file.IsOpened() || !file.ReadAll(&page, wxConvUTF8)) return false;
      } else if (argv[i] == "--stay") {
        argv[i + 1].ToLong(&stay);
      }
    }
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Bare web view", wxDefaultPosition, wxSize(1000, 700));
    // Morlune's pages come from memory at the page store's address.
    const wxString base = "res://Halvane.dll/";
    auto* view = wxWebView::New(frame, wxID_ANY,
                                page.empty() ? wxString("data:text/html,<html><body><h1>Hello</h1><p>A small page.</p></body></html>")
                                             : wxString(wxWebViewDefaultURLStr));
    if (!view) return false;
    view->Bind(wxEVT_WEBVIEW_LOADED, [frame, stay, own = page.empty(), base](wxWebViewEvent& event) {
      // The engine's first blank page is not the page.
      if (!own && event.GetURL() != base) return;
      std::fprintf(stderr, "Page loaded: %s\n", event.GetURL().utf8_str().data());
      std::fflush(stderr);
      // Closed from the loop, not from inside the engine's signal (the process would
      // not end).
      auto* timer = new wxTimer();
      timer->Bind(wxEVT_TIMER, [frame, timer](wxTimerEvent&) {
        frame->Close(true);
        delete timer;
      });
      timer->StartOnce(int(std::max(stay, 1L)));
    });
    if (!page.empty()) view->SetPage(page, base);
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(BareWebViewApp);
