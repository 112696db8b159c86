// Control-panel mode: with no data document, a template's tags become a tree of form
// controls (one per tag that takes data, a sub-panel per list) that a data editor reads.
#include <algorithm>
#include <cstring>

#include "Render.h"
#include "platform/TextCodec.h"

// Writes the tag name and a comma to the output, then walks the body in control mode. A list's
// tags go into the sub-panel that its grid control opens.
void ZyTemplateRender::RenderControlBlock(CZyTemplate& t, Frame& f, const Tag& tag, std::string_view body,
                                          bool isList) {
  f.out.append(tag.name).append(",");
  if (isList) {
    // With no panel open, the sub-panel is null. With a control of that name already on the panel,
    // the parent panel itself comes back, so the inner controls land beside the existing one.
    _tagControlPanel* sub = AddControl(t, f, tag.name, tag.attributes, 1);
    RenderLevel(t, body, f.element, true, 1, f.depth + 1, sub, nullptr, nullptr, f.out, f.Inner());
  } else {
    // A GOTO is one control; the tags inside it add none.
    AddControl(t, f, tag.name, tag.attributes, 0);
    RenderLevel(t, body, f.element, true, f.depth + 1, 0, nullptr, nullptr, nullptr, f.out, f.Inner());
  }
}

// ParseTagAttri has to run before AppendControl, which reads the tag's attributes from the slots
// it fills. Duplicates are found by a scan of the panel, comparing the name as cut to its field.
_tagControlPanel* CZyTemplate::AddTagCtrl(_tagControlPanel* panel, std::string_view name,
                                          std::string_view attributes, int, int isList) {
  if (!panel) return nullptr;
  _tagControlItem item;
  ResetControlItem(&item);
  ParseTagAttri(attributes);
  platform::CopyGbkToField(item.name, sizeof item.name, name);
  for (const _tagControlItem& existing : panel->items)
    if (std::strcmp(existing.name, item.name) == 0) return panel;
  return ZyTemplateRender::AppendControl(*this, panel, item, name, isList);
}

_tagControlPanel* ZyTemplateRender::AddControl(CZyTemplate& t, Frame& f, std::string_view name,
                                               std::string_view attributes, int isList) {
  _tagControlPanel* panel = f.panel;
  if (!panel) return nullptr;
  _tagControlItem item;
  t.ResetControlItem(&item);
  t.ParseTagAttri(attributes);
  platform::CopyGbkToField(item.name, sizeof item.name, name);
  // The panel's names as a set: a template of many tags is not compared tag by tag.
  auto [at, first] = f.scope.shared->controlNames.try_emplace(panel);
  std::unordered_set<std::string>& names = at->second;
  if (first)
    for (const _tagControlItem& existing : panel->items) names.emplace(existing.name);
  if (names.count(item.name)) return panel;
  const size_t before = panel->items.size();
  _tagControlPanel* result = AppendControl(t, panel, item, name, isList);
  // A multi-language tag appends two items, so every item added here goes into the set.
  for (size_t k = before; k < panel->items.size(); ++k) names.emplace(panel->items[k].name);
  return result;
}

_tagControlPanel* ZyTemplateRender::AppendControl(CZyTemplate& t, _tagControlPanel* panel, _tagControlItem& item,
                                                  std::string_view name, int isList) {
  _tagControlPanel* result = panel;
  const bool multiLanguage = t.IsAttriTagTrue("mulitlang");
  if (isList) {
    item.subPanel = std::make_shared<_tagControlPanel>();
    item.type = ZY_CTRL_GRID;
    item.isPanel = 1;
    result = item.subPanel.get();
  } else {
    // An autoid attribute wins over any ctype.
    item.type = t.IsAttriTagTrue("autoid") ? ZY_CTRL_AUTOID : t.GetControlType();
    if (item.type == ZY_CTRL_PATH) {
      const char* method = t.GetAttriTagValue("method");
      if (method && std::strcmp(method, "fullpath") == 0) item.fullPath = 1;
      if (const char* root = t.GetAttriTagValue("rootpath"))
        platform::CopyGbkToField(item.rootPath, sizeof item.rootPath, root);
    }
    if (item.type == ZY_CTRL_EDIT && t.IsAttriTagTrue("getexplain")) item.getExplain = 1;
    if (multiLanguage) item.multiLanguage = 1;
  }
  t.SetControlAttri(&item);
  if (!multiLanguage) {
    panel->items.push_back(std::move(item));
    return result;
  }
  // One control per content language; the English one's title says so.
  const std::string base(name);
  // The copy is taken before the renaming, so it keeps the attributes and, for a list, shares the
  // same sub-panel. Example: tag word gives wordc and worde. A title of Word becomes Worde on the
  // English item only when the value is at most 15 characters long.
  _tagControlItem english = item;
  platform::CopyGbkToField(item.name, sizeof item.name, base + "c");
  platform::CopyGbkToField(english.name, sizeof english.name, base + "e");
  for (_tagControlAttri& attribute : english.attributes) {
    const size_t length = std::strlen(attribute.value);
    if (std::strcmp(attribute.name, "title") == 0 && length + 1 < sizeof attribute.value) {
      attribute.value[length] = 'e';
      attribute.value[length + 1] = '\0';
    }
  }
  panel->items.push_back(std::move(item));
  panel->items.push_back(std::move(english));
  return result;
}

_tagControlType CZyTemplate::GetControlType() {
  static constexpr struct {
    const char* name;
    _tagControlType type;
  } kTypes[] = {{"grid", ZY_CTRL_GRID},         {"edit", ZY_CTRL_EDIT},         {"checkbox", ZY_CTRL_CHECKBOX},
                {"radiobox", ZY_CTRL_RADIOBOX}, {"combobox", ZY_CTRL_COMBOBOX}, {"panel", ZY_CTRL_PANEL},
                {"path", ZY_CTRL_PATH}};
  // A missing or unrecognised ctype gives an edit control.
  const char* ctype = GetAttriTagValue("ctype");
  if (!ctype) return ZY_CTRL_EDIT;
  for (const auto& k : kTypes)
    if (std::strcmp(ctype, k.name) == 0) return k.type;
  return ZY_CTRL_EDIT;
}

bool CZyTemplate::SetControlAttri(_tagControlItem* item) {
  if (!item) return false;
  // At most ten slots are copied, each name cut to 14 characters and each value to 16 by the
  // fields. The attributes are appended to any the item already has.
  const int count = std::min(m_nAttriCnt, kTemplateAttriSlots);
  for (int k = 0; k < count; ++k) {
    _tagControlAttri attribute{};
    platform::CopyGbkToField(attribute.name, sizeof attribute.name, m_AttriItems[k].name);
    platform::CopyGbkToField(attribute.value, sizeof attribute.value, m_AttriItems[k].value);
    item->attributes.push_back(attribute);
  }
  return true;
}

// Releases what the item holds but leaves the item in its panel.
bool CZyTemplate::FreeControlItem(_tagControlItem* item) {
  if (!item) return false;
  item->subPanel.reset();  // the last item that shares a sub-panel releases it
  item->attributes.clear();
  return true;
}

// Empties each item but keeps it in the vector, unlike ResetControlPanel, which removes them.
bool CZyTemplate::FreeControlPanel(_tagControlPanel* panel) {
  if (!panel) return false;
  panel->text1.clear();
  panel->text2.clear();
  for (_tagControlItem& item : panel->items) FreeControlItem(&item);
  return true;
}

void CZyTemplate::ResetControlPanel(_tagControlPanel* panel) {
  if (!panel) return;
  panel->text1.clear();
  panel->text2.clear();
  panel->items.clear();
}

// Returns the item to a blank edit control with no attributes and no sub-panel.
void CZyTemplate::ResetControlItem(_tagControlItem* item) {
  if (!item) return;
  std::memset(item->name, 0, sizeof item->name);
  item->isPanel = item->fullPath = item->getExplain = item->multiLanguage = 0;
  std::memset(item->rootPath, 0, sizeof item->rootPath);
  item->type = ZY_CTRL_EDIT;
  item->attributes.clear();
  item->subPanel.reset();
}
