// The renderer behind CZyTemplate: the tag walk and what each kind of tag produces. It
// works on the object's state through friendship; one Frame is one render call (the whole
// template, a block body or a list element).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Formwyn.h"

struct ZyTemplateRender {
  // One tag of a template level as read once: list bodies are walked once per element, so
  // each level is read into a plan the first time and the plan replayed after that.
  struct PlannedTag {
    size_t start = 0;   // where "{{ZyTag:" begins
    size_t resume = 0;  // behind the tag (behind its closing tag for a block)
    std::string_view text, name, attributes, body;
    bool block = false;
    char upper[32] = {};
    uint8_t upperLength = 0;
    int keyword = 0;
    uint64_t valueFlags = 0;
    int attriCount = -1;  // -1: no attribute text, the count becomes 0 and the slots stay
    _tag_TemplateAttriItem slots[kTemplateAttriSlots] = {};
  };

  struct LevelPlan {
    enum class Ending { Complete, UnterminatedTag, MissingClose };
    bool read = false;
    std::vector<PlannedTag> tags;
    Ending ending = Ending::Complete;
    size_t errorAt = 0;      // the tag that ended the level early
    PlannedTag failed;       // a block without its closing tag (its attributes still count)
    std::wstring error;
  };

  struct PlanKey {
    const char* data;
    size_t size;
    bool operator==(const PlanKey&) const = default;
  };
  struct PlanKeyHash {
    size_t operator()(const PlanKey& k) const { return std::hash<const void*>()(k.data) ^ (k.size * 0x9E3779B97F4A7C15ULL); }
  };
  // Plans of one Parse; the template text outlives it.
  using PlanCache = std::unordered_map<PlanKey, LevelPlan, PlanKeyHash>;

  // What every render call of one Parse shares. Besides the plans, the look-ups that
  // every list element would otherwise repeat over the whole document or list: a page of
  // N elements costs N of them, not N times N.
  struct Shared {
    PlanCache plans;
    // The first child of each name of the root the index was made for (value tags fall
    // back to the root's children when their element has no child of the name).
    const ZyXmlElement* indexedRoot = nullptr;
    std::unordered_map<std::string_view, const ZyXmlElement*> rootChildren;
    // Where the next captured role-play line goes, and the head of the list it was
    // found in (a list changed under the engine is walked again).
    _Dict_Explain_RolePlay_Item** rolePlayTail = nullptr;
    const _Dict_Explain_RolePlay_Item* rolePlayHead = nullptr;
    // The names of the controls of each panel filled in this Parse.
    std::unordered_map<const _tagControlPanel*, std::unordered_set<std::string>> controlNames;
  };

  struct Scope {
    int nesting;  // render calls between this one and Parse
    Shared* shared;
  };

  struct Frame {
    std::string_view templ;  // data() null: no template
    const ZyXmlElement* element;
    int& emptyMark;
    bool control;
    int index;
    int depth;
    _tagControlPanel* panel;
    CExamSystem* exam;
    _tagExam_Answer_Item* answer;
    std::string& out;    // shared with the enclosing calls; this call's text starts at outStart
    size_t outStart;
    Scope scope;
    int linkEmitted = 0;
    int linkOpen = 0;
    int answerCount = 0;

    Scope Inner() const { return {scope.nesting + 1, scope.shared}; }
  };

  // One parsed tag, as the walk hands it on.
  struct Tag {
    std::string_view text;        // the tag-text
    std::string_view name;        // as written, spaces trimmed
    std::string_view upper;       // the first 31 bytes of the name, upper-cased
    std::string_view attributes;  // the attribute text
    int keyword;                  // which keyword tag the name is, if any
    uint64_t valueFlags;          // the value-tag attributes that are "true"
  };

  // Renders `templ` as a new render call, appending its text to `out`; returns its empty
  // mark. The text is appended whatever the mark; callers that drop marked text cut it.
  static int RenderLevel(CZyTemplate& t, std::string_view templ, const ZyXmlElement* element, bool control,
                         int index, int depth, _tagControlPanel* panel, CExamSystem* exam,
                         _tagExam_Answer_Item* answer, std::string& out, Scope scope);

  static void Walk(CZyTemplate& t, Frame& f);
  static const LevelPlan& PlanOf(Frame& f);
  static void ApplyAttributes(CZyTemplate& t, const PlannedTag& tag);
  static void RenderBlock(CZyTemplate& t, Frame& f, const Tag& tag, std::string_view body);
  static void RenderSingle(CZyTemplate& t, Frame& f, const Tag& tag);

  // Blocks (outside control mode unless said).
  static void RenderList(CZyTemplate& t, Frame& f, const Tag& tag, std::string_view body);
  static void RenderExamList(CZyTemplate& t, Frame& f, const Tag& tag, std::string_view body);
  static void RenderLoadFile(CZyTemplate& t, Frame& f, std::string_view body);
  static void RenderGoto(CZyTemplate& t, Frame& f, const Tag& tag, std::string_view body);
  static void RenderControlBlock(CZyTemplate& t, Frame& f, const Tag& tag, std::string_view body, bool isList);

  // Single tags.
  static bool RenderKeyword(CZyTemplate& t, Frame& f, const Tag& tag);
  static void RenderGetRecord(CZyTemplate& t, Frame& f);
  static void RenderTrueAnswer(CZyTemplate& t, Frame& f, const Tag& tag);
  static void RenderValue(CZyTemplate& t, Frame& f, const Tag& tag);
  static void CaptureRolePlay(CZyTemplate& t, Frame& f, const std::string& value);

  // The data element a value tag reads: the current element's child of that name, else
  // the root's (null when neither has one); and its text as GetTagValue and
  // GetRawTagValue give it.
  static const ZyXmlElement* DataElement(CZyTemplate& t, const Frame& f, std::string_view name);
  static std::string ElementValue(CZyTemplate& t, const Frame& f, std::string_view name, bool raw);

  // A control for a tag (AddTagCtrl), with the panel's names looked up in a set.
  static _tagControlPanel* AddControl(CZyTemplate& t, Frame& f, std::string_view name, std::string_view attributes,
                                      int isList);
  // Appends a control whose name is not on the panel yet (the rest of AddTagCtrl).
  static _tagControlPanel* AppendControl(CZyTemplate& t, _tagControlPanel* panel, _tagControlItem& item,
                                         std::string_view name, int isList);

  // The body of a list element: rendered, and kept only when its empty mark stays 0.
  static void RenderElement(CZyTemplate& t, Frame& f, std::string_view body, const ZyXmlElement* element, int index,
                            int depth, CExamSystem* exam);
};

// The keyword a tag name stands for (by the upper-cased name), and the value-tag flags of
// a set of attribute slots.
int KeywordOf(std::string_view upper);
uint64_t ValueFlagsOf(const _tag_TemplateAttriItem* slots, int count);
// Fills ten slots from an attribute text; returns their count.
int ParseAttributesInto(_tag_TemplateAttriItem* slots, std::string_view attributes);

// Elements of a block: the first child of `parent` named `name`, then each later sibling
// of that name.
const ZyXmlElement* FirstOfBlock(const ZyXmlElement* parent, std::string_view name);
const ZyXmlElement* NextOfBlock(const ZyXmlElement* element);
int CountOfBlock(const ZyXmlElement* parent, std::string_view name);
// The element with number `number` (from 1), or null.
const ZyXmlElement* NumberedOfBlock(const ZyXmlElement* parent, std::string_view name, int number);
