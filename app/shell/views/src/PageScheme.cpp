/*
 * Serves the "res" scheme from one process-wide page source. RegisterPageScheme hands
 * ServePageRequest to the engine's default context once; GetFile serves the toolkit's handler
 * path. Both paths read through PageStoreHandler::Read, so SetPageSource must be called before any
 * page is requested, or every read fails.
 */
#include "PageScheme.h"

#include <wx/filesys.h>
#include <wx/mstream.h>

#include <cstdlib>
#include <cstring>

#include "shellcommon/TextHelpers.h"

// The few calls of the web engine and GLib that the registration needs (C interfaces
// with a stable ABI; the engine's development headers are not needed for them).
extern "C" {
struct _WebKitWebContext;
struct _WebKitURISchemeRequest;
struct _GInputStream;
struct _GError;
_WebKitWebContext* webkit_web_context_get_default(void);
void webkit_web_context_register_uri_scheme(_WebKitWebContext* context, const char* scheme,
                                            void (*callback)(_WebKitURISchemeRequest*, void*), void* userData,
                                            void (*destroy)(void*));
const char* webkit_uri_scheme_request_get_uri(_WebKitURISchemeRequest* request);
void webkit_uri_scheme_request_finish(_WebKitURISchemeRequest* request, _GInputStream* stream, long long length,
                                      const char* contentType);
void webkit_uri_scheme_request_finish_error(_WebKitURISchemeRequest* request, _GError* error);
_GInputStream* g_memory_input_stream_new_from_data(const void* data, long length, void (*destroy)(void*));
void g_object_unref(void* object);
unsigned g_quark_from_static_string(const char* text);
_GError* g_error_new_literal(unsigned domain, int code, const char* message);
void g_error_free(_GError* error);
}

namespace {

// A function-local static shared by both serving paths; it stays an empty function until
// SetPageSource replaces it.
PageSource& SharedPageSource() {
  static PageSource source;
  return source;
}

// The user data is the nullptr passed at registration, so the function works only from the request
// and the shared source.
void ServePageRequest(_WebKitURISchemeRequest* request, void*) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string bytes, mime;
  if (!uri || !PageStoreHandler::Read(wxString::FromUTF8(uri).ToStdWstring(), bytes, mime)) {
    _GError* error = g_error_new_literal(g_quark_from_static_string("morlune-page-store"), 1, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream owns a copy of the bytes and frees it when the engine is done.
  void* copy = std::malloc(bytes.size() ? bytes.size() : 1);
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  _GInputStream* stream = g_memory_input_stream_new_from_data(copy, long(bytes.size()), std::free);
  webkit_uri_scheme_request_finish(request, stream, (long long)bytes.size(), mime.c_str());
  // Drops this function's reference once the request has been finished with the stream.
  g_object_unref(stream);
}

}  // namespace

// Replacing the source changes what every later request on either path reads.
void PageStoreHandler::SetPageSource(PageSource source) { SharedPageSource() = std::move(source); }

bool PageStoreHandler::Read(const std::wstring& address, std::string& bytes, std::string& mimeType) {
  const PageSource& source = SharedPageSource();
  // An empty source and a source that answers false are both treated as no page.
  if (!source || !source(address, bytes, mimeType)) {
    DebugTrace(L"No page for %s", address);
    return false;
  }
  // A source that leaves the MIME type empty has its page served as HTML.
  if (mimeType.empty()) mimeType = "text/html";
  // Tests read from this which pictures and files a page really asked for.
  DebugTrace(L"Page served: %s", address);
  return true;
}

wxFSFile* PageStoreHandler::GetFile(const wxString& uri) {
  std::string bytes, mime;
  // A missing page returns nullptr.
  if (!Read(uri.ToStdWstring(), bytes, mime)) return nullptr;
  wxMemoryOutputStream out;
  out.Write(bytes.data(), bytes.size());
  // The bytes are copied into a memory stream, and the caller receives a newly allocated file.
  return new wxFSFile(new wxMemoryInputStream(out), uri, wxString::FromUTF8(mime), wxString(), wxDateTime::Now());
}

void RegisterPageScheme() {
  // The static flag makes later calls return at once, so the scheme is registered only once for
  // the process.
  static bool registered = false;
  if (registered) return;
  registered = true;
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "res", ServePageRequest, nullptr, nullptr);
}
