#include "AutomateLocate.h"

#include <wx/button.h>
#include <wx/toolbar.h>
#include <wx/tooltip.h>

#include <functional>

#include "ItemTreeView.h"
#include "MainFrm.h"
#include "ZySplitterWnd.h"

// Popup menus and toolbar tools are the toolkit's own widgets, not windows of the program:
// they are found in its widget tree (GTK, which the frame runs on).
extern "C" {
struct GtkWidgetList {
  GtkWidget* data;
  GtkWidgetList* next;
  GtkWidgetList* prev;
};
GtkWidgetList* gtk_window_list_toplevels(void);
GtkWidgetList* gtk_container_get_children(GtkWidget* container);
void g_list_free(GtkWidgetList* list);
unsigned long gtk_container_get_type(void);
unsigned long gtk_menu_item_get_type(void);
int g_type_check_instance_is_a(void* instance, unsigned long type);
int gtk_widget_get_mapped(GtkWidget* widget);
const char* gtk_menu_item_get_label(GtkWidget* item);
unsigned long gtk_label_get_type(void);
GtkWidget* gtk_bin_get_child(GtkWidget* bin);
const char* gtk_label_get_text(GtkWidget* label);
char* gtk_widget_get_tooltip_text(GtkWidget* widget);
void g_free(void* memory);
GtkWidget* gtk_widget_get_toplevel(GtkWidget* widget);
int gtk_widget_translate_coordinates(GtkWidget* source, GtkWidget* target, int x, int y, int* targetX, int* targetY);
void* gtk_widget_get_window(GtkWidget* widget);
int gdk_window_get_origin(void* window, int* x, int* y);
int gdk_window_get_state(void* window);
int gtk_widget_get_allocated_width(GtkWidget* widget);
int gtk_widget_get_allocated_height(GtkWidget* widget);
}

namespace automate {

bool Holds(const wxString& label, const std::wstring& text) {
  wxString plain = label;
  plain.Replace("&", "");
  return plain.ToStdWstring().find(text) != std::wstring::npos;
}

bool FindTreeItem(wxTreeCtrl* tree, const wxTreeItemId& item, const std::wstring& text, wxTreeItemId& found) {
  if (!item.IsOk()) return false;
  if (item != tree->GetRootItem() || !tree->HasFlag(wxTR_HIDE_ROOT)) {
    if (Holds(tree->GetItemText(item), text)) {
      found = item;
      return true;
    }
  }
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk(); child = tree->GetNextChild(item, cookie))
    if (FindTreeItem(tree, child, text, found)) return true;
  return false;
}

wxDialog* TopDialog() {
  wxDialog* top = nullptr;
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsShown()) top = dialog;
  return top;
}

}  // namespace automate

namespace {

using automate::FindTreeItem;
using automate::Holds;

bool NamedExactly(const wxString& label, const std::wstring& text) {
  wxString plain = label;
  plain.Replace("&", "");
  return plain.Strip(wxString::both).ToStdWstring() == text;
}

std::wstring FromUtf8(const char* text) { return text ? wxString::FromUTF8(text).ToStdWstring() : std::wstring(); }

// Every mapped widget under `widget`, depth first, until `visit` returns true.
bool WalkWidgets(GtkWidget* widget, const std::function<bool(GtkWidget*)>& visit) {
  if (!widget || !gtk_widget_get_mapped(widget)) return false;
  if (visit(widget)) return true;
  if (!g_type_check_instance_is_a(widget, gtk_container_get_type())) return false;
  GtkWidgetList* children = gtk_container_get_children(widget);
  bool found = false;
  for (GtkWidgetList* child = children; child && !found; child = child->next) found = WalkWidgets(child->data, visit);
  g_list_free(children);
  return found;
}

// Where `widget` is on the screen, once its window is: the window system has shown its
// top-level window (the window manager placed it first), and the origin is asked of the
// X server, not taken from what the program last heard.
std::optional<wxRect> WidgetScreenRect(GtkWidget* widget) {
  constexpr int kWithdrawn = 1;  // GDK_WINDOW_STATE_WITHDRAWN
  GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  void* window = top ? gtk_widget_get_window(top) : nullptr;
  if (!window || !gtk_widget_get_mapped(widget) || (gdk_window_get_state(window) & kWithdrawn)) return std::nullopt;
  int x = 0, y = 0, originX = 0, originY = 0;
  if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return std::nullopt;
  gdk_window_get_origin(window, &originX, &originY);
  return wxRect(originX + x, originY + y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
}

std::optional<wxRect> WindowScreenRect(wxWindow* window) {
  return window ? WidgetScreenRect(static_cast<GtkWidget*>(window->GetHandle())) : std::nullopt;
}

// An open popup menu's item whose label holds `text`; `open` tells whether a menu is open.
std::optional<wxRect> LocateMenuItem(const std::wstring& text, bool& open, std::wstring& shown) {
  std::optional<wxRect> found;
  GtkWidgetList* tops = gtk_window_list_toplevels();
  for (GtkWidgetList* top = tops; top && !found; top = top->next) {
    WalkWidgets(top->data, [&](GtkWidget* widget) {
      if (!g_type_check_instance_is_a(widget, gtk_menu_item_get_type())) return false;
      open = true;
      // What the item shows: its label widget's text (a stock item's own label names the
      // stock entry); else its label without the mnemonic marks.
      GtkWidget* child = gtk_bin_get_child(widget);
      wxString label;
      if (child && g_type_check_instance_is_a(child, gtk_label_get_type())) {
        label = FromUtf8(gtk_label_get_text(child));
      } else {
        label = FromUtf8(gtk_menu_item_get_label(widget));
        label.Replace("_", "");
      }
      if (label.empty()) return false;
      if (Holds(label, text)) {
        found = WidgetScreenRect(widget);
        return found.has_value();
      }
      shown += L" [" + label.ToStdWstring() + L"]";
      return false;
    });
  }
  g_list_free(tops);
  return found;
}

std::optional<wxRect> LocateTool(wxToolBar* bar, const std::wstring& text, std::wstring& shown) {
  if (!bar || !bar->IsShownOnScreen()) return std::nullopt;
  std::optional<wxRect> found;
  WalkWidgets(static_cast<GtkWidget*>(bar->GetHandle()), [&](GtkWidget* widget) {
    // The tip is the tool's button's, inside its tool item.
    char* tip = gtk_widget_get_tooltip_text(widget);
    const std::wstring name = FromUtf8(tip);
    g_free(tip);
    if (name.empty()) return false;
    if (name == text) {
      found = WidgetScreenRect(widget);
      return found.has_value();
    }
    shown += L" [" + name + L"]";
    return false;
  });
  return found;
}

template <class F>
wxWindow* FindShownWindow(wxWindow* root, F match) {
  if (!root || !root->IsShownOnScreen()) return nullptr;
  if (match(root)) return root;
  for (wxWindow* child : root->GetChildren()) {
    if (child->IsTopLevel() && child != root) continue;  // a dialog or a floating pane: its own search
    if (wxWindow* found = FindShownWindow(child, match)) return found;
  }
  return nullptr;
}

// A button by its label or a control by its tool tip (`exact`: the whole name), or any
// window by its id ("#1091").
wxWindow* FindControl(wxWindow* root, const std::wstring& text, bool exact) {
  long id = 0;
  const bool byId = text.size() > 1 && text[0] == L'#' && wxString(text.substr(1)).ToLong(&id);
  return FindShownWindow(root, [&](wxWindow* w) {
    if (byId) return w->GetId() == id;
    auto matches = [&](const wxString& name) { return exact ? NamedExactly(name, text) : Holds(name, text); };
    if (dynamic_cast<wxButton*>(w) && matches(w->GetLabel())) return true;
    const wxToolTip* tip = w->GetToolTip();
    return tip && matches(tip->GetTip());
  });
}

void ListControls(wxWindow* root, std::wstring& shown) {
  FindShownWindow(root, [&](wxWindow* w) {
    if (dynamic_cast<wxButton*>(w)) shown += L" [" + w->GetLabel().ToStdWstring() + L"]";
    else if (const wxToolTip* tip = w->GetToolTip()) shown += L" [" + tip->GetTip().ToStdWstring() + L"]";
    return false;
  });
}

// The arrow on a splitter's bar, as drawn: it points the way its click moves the bar.
const wchar_t* ArrowGlyph(SplitterArrow arrow) {
  switch (arrow) {
    case SplitterArrow::Left: return L"\u25C0";
    case SplitterArrow::Right: return L"\u25B6";
    case SplitterArrow::Up: return L"\u25B2";
    case SplitterArrow::Down: return L"\u25BC";
  }
  return L"";
}

std::optional<wxRect> LocateArrow(CZySplitterWnd* splitter, const std::wstring& text, std::wstring& shown) {
  if (!splitter || !splitter->IsShownOnScreen()) return std::nullopt;
  const SplitterLogic& logic = splitter->Logic();
  const SplitterRect button = logic.ButtonRect();
  if (!logic.buttonEnabled || button.Width() <= 0 || button.Height() <= 0) return std::nullopt;
  const std::wstring glyph = ArrowGlyph(logic.ButtonArrow());
  if (glyph != text) {
    shown += L" [" + glyph + L"]";
    return std::nullopt;
  }
  return wxRect(splitter->ClientToScreen(wxPoint(button.left, button.top)), wxSize(button.Width(), button.Height()));
}

std::optional<wxRect> LocateTreeNode(wxWindow* treeView, const std::wstring& text) {
  auto* tree = static_cast<wxTreeCtrl*>(
      FindShownWindow(treeView, [](wxWindow* w) { return dynamic_cast<wxTreeCtrl*>(w) != nullptr; }));
  wxTreeItemId item;
  if (!tree || !FindTreeItem(tree, tree->GetRootItem(), text, item)) return std::nullopt;
  // As the learner scrolls to it and opens its parents.
  tree->EnsureVisible(item);
  wxRect rect;
  if (!tree->GetBoundingRect(item, rect, true)) return std::nullopt;
  return wxRect(tree->ClientToScreen(rect.GetPosition()), rect.GetSize());
}

}  // namespace

std::optional<wxRect> LocateControl(CMainFrame& frame, const std::wstring& text, std::wstring& shown) {
  shown.clear();
  bool menuOpen = false;
  std::optional<wxRect> found = LocateMenuItem(text, menuOpen, shown);
  if (found || menuOpen) return found;

  if (wxDialog* dialog = automate::TopDialog()) {
    wxWindow* control = FindControl(dialog, text, true);
    if (!control) control = FindControl(dialog, text, false);
    if (control) return WindowScreenRect(control);
    ListControls(dialog, shown);
    return std::nullopt;
  }

  if ((found = LocateTool(frame.GetToolBar(), text, shown))) return found;
  // The main window and its floating panes.
  std::vector<wxWindow*> roots{&frame};
  for (wxWindow* window : wxTopLevelWindows)
    if (window != &frame && window->IsShown() && window->GetParent() == &frame) roots.push_back(window);
  for (bool exact : {true, false})
    for (wxWindow* root : roots)
      if (wxWindow* control = FindControl(root, text, exact)) return WindowScreenRect(control);
  for (CZySplitterWnd* splitter : {frame.MainSplitter(), frame.RightSplitter()})
    if ((found = LocateArrow(splitter, text, shown))) return found;
  if ((found = LocateTreeNode(frame.TreeView(), text))) return found;
  for (wxWindow* root : roots) ListControls(root, shown);
  return std::nullopt;
}
