// The "res:" scheme of every web view in the program, served from the page store.
//
// The engine keeps one table of schemes for the whole process, and the toolkit's own
// registration would tie it to the first web view, which may be destroyed while others
// go on loading pages. The scheme is therefore registered once for the process, and
// each request goes to one process-wide handler.
#pragma once

#include <wx/webview.h>

#include <functional>
#include <string>

// Reads one page store address: true with the bytes and their MIME type, false when
// there is no such page.
using PageSource = std::function<bool(const std::wstring& address, std::string& bytes, std::string& mimeType)>;

// Serves "res:" addresses from the page source.
class PageStoreHandler : public wxWebViewHandler {
 public:
  PageStoreHandler() : wxWebViewHandler("res") {}
  wxFSFile* GetFile(const wxString& uri) override;

  static void SetPageSource(PageSource source);
  // The page's bytes and MIME type; false when there is none.
  static bool Read(const std::wstring& address, std::string& bytes, std::string& mimeType);
};

// Registers the scheme with the engine (once; later calls do nothing).
void RegisterPageScheme();
