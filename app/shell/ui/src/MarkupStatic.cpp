/*
 * Shows markup in a borderless wxHtmlWindow; SetMarkup converts the markup to HTML and loads it.
 * Pictures reach the HTML through wx's memory file system. RegisterMarkupImage stores an image as
 * a PNG under a name built from its id. The converter asks MarkupImageSource for each image id and
 * gets a memory: address, or an empty string for an id never registered. An image must therefore
 * be registered before SetMarkup runs on markup that uses it.
 */
#include "shellui/MarkupStatic.h"

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/html/htmlwin.h>

#include <map>

namespace {

std::map<int, wxString>& RegisteredImages() {
  static std::map<int, wxString> images;
  return images;
}

void EnsureMemoryFileSystem() {
  static bool added = false;
  if (added) return;
  wxFileSystem::AddHandler(new wxMemoryFSHandler);
  // Only the first call adds the handlers. The PNG handler is needed because every image is stored
  // as a PNG.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  added = true;
}

}  // namespace

void RegisterMarkupImage(int imageId, const wxImage& image) {
  EnsureMemoryFileSystem();
  const wxString name = wxString::Format("markup-image-%d.png", imageId);
  auto& images = RegisteredImages();
  // Registering an id again replaces its picture; the old memory file is removed before the new
  // one is added.
  if (images.count(imageId)) wxMemoryFSHandler::RemoveFile(name);
  wxMemoryFSHandler::AddFile(name, image, wxBITMAP_TYPE_PNG);
  images[imageId] = name;
}

std::wstring MarkupImageSource(int imageId) {
  auto& images = RegisteredImages();
  auto it = images.find(imageId);
  if (it == images.end()) return {};
  return (wxString("memory:") + it->second).ToStdWstring();
}

CMarkupStatic::CMarkupStatic(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxHtmlWindow(parent, id, pos, size, wxHW_SCROLLBAR_AUTO | wxBORDER_NONE) {
  EnsureMemoryFileSystem();
  SetBorders(0);
}

bool CMarkupStatic::SetMarkup(const std::wstring& markup) {
  CMarkupConverter converter([](int imageId) { return MarkupImageSource(imageId); });
  const bool ok = converter.ToHtml(markup, m_html);
  SetPage(wxString(m_html));
  Refresh(false);
  return ok;
}

// Overrides the default link handling. Hrefs that ParseLink rejects are ignored, and so is every
// click while no handler is set.
void CMarkupStatic::OnLinkClicked(const wxHtmlLinkInfo& link) {
  std::wstring tag;
  // Only our own hyperlinks: nothing in markup navigates the control anywhere.
  if (CMarkupConverter::ParseLink(link.GetHref().ToStdWstring(), tag) && m_onLink) m_onLink(tag);
}
