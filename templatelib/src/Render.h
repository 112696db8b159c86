// The renderer behind CZyTemplate: the tag walk and what each kind of tag produces. It
// works on the object's state through friendship; one Frame is one render call (the whole
// template, a block body or a list element).
#pragma once

#include <string>
#include <string_view>

#include "Formwyn.h"

struct ZyTemplateRender {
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
    int nesting;         // render calls between this one and Parse
    int linkEmitted = 0;
    int linkOpen = 0;
    int answerCount = 0;
  };

  // One parsed tag, as the walk hands it on.
  struct Tag {
    std::string_view text;        // the tag-text
    std::string_view name;        // as written, spaces trimmed
    std::string_view upper;       // the first 31 bytes of the name, upper-cased
    std::string_view attributes;  // the attribute text
  };

  // Renders `templ` as a new render call, appending its text to `out`; returns its empty
  // mark. The text is appended whatever the mark; callers that drop marked text cut it.
  static int RenderLevel(CZyTemplate& t, std::string_view templ, const ZyXmlElement* element, bool control,
                         int index, int depth, _tagControlPanel* panel, CExamSystem* exam,
                         _tagExam_Answer_Item* answer, std::string& out, int nesting);

  static void Walk(CZyTemplate& t, Frame& f);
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
  static void CaptureRolePlay(CZyTemplate& t, const std::string& value);

  // The body of a list element: rendered, and kept only when its empty mark stays 0.
  static void RenderElement(CZyTemplate& t, Frame& f, std::string_view body, const ZyXmlElement* element, int index,
                            int depth, CExamSystem* exam);
};

// Elements of a block: the first child of `parent` named `name`, then each later sibling
// of that name.
const ZyXmlElement* FirstOfBlock(const ZyXmlElement* parent, std::string_view name);
const ZyXmlElement* NextOfBlock(const ZyXmlElement* element);
int CountOfBlock(const ZyXmlElement* parent, std::string_view name);
// The element with number `number` (from 1), or null.
const ZyXmlElement* NumberedOfBlock(const ZyXmlElement* parent, std::string_view name, int number);
