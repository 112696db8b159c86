// Block tags: card, paged and plain lists with their page counters, inserted template
// resources and the page-chosen GOTO scope.
#include <algorithm>
#include <string>

#include "Render.h"
#include "TextHelpers.h"

// Renders one element into the frame's output. When RenderLevel returns true, everything appended
// for this element is cut back off, so the element leaves nothing on the page.
void ZyTemplateRender::RenderElement(CZyTemplate& t, Frame& f, std::string_view body, const ZyXmlElement* element,
                                     int index, int depth, CExamSystem* exam) {
  const size_t before = f.out.size();
  if (RenderLevel(t, body, element, false, index, depth, nullptr, exam, nullptr, f.out, f.Inner()))
    f.out.resize(before);
}

// The kinds are tried in this order: card list, paged list, exam list, plain list. The first
// attribute found true picks the kind.
void ZyTemplateRender::RenderList(CZyTemplate& t, Frame& f, const Tag& tag, std::string_view body) {
  // Every attribute is read before the first element: the tags inside replace them.
  const bool isStudyList = t.IsAttriTagTrue("isstcelist");
  if (t.IsAttriTagTrue("goto")) {
    // Card list: the element of the current page, one page per element.
    const int count = CountOfBlock(f.element, tag.name);
    t.m_nTotalPage = count;
    if (isStudyList) t.m_nRecordCount = count;
    if (const ZyXmlElement* e = NumberedOfBlock(f.element, tag.name, t.m_nPage))
      RenderElement(t, f, body, e, 1, f.depth + 1, nullptr);
    return;
  }
  if (t.IsAttriTagTrue("page")) {
    const char* pageSize = t.GetAttriTagValue("pagenum");
    if (!pageSize) return;
    const long long size = formwyn::ReadDecimal(pageSize);
    t.m_nPageSize = static_cast<int>(size);
    const long long count = CountOfBlock(f.element, tag.name);
    // Example: 10 elements at 3 a page give (10 + 2) / 3 = 4 pages. No elements still give one
    // page, and a page size below 1 gives the element count plus one. On page 2, first is 3 and
    // behind is 6, so elements 3 to 5 render with indexes 4 to 6.
    const long long pages = size < 1 ? count + 1 : std::max(1LL, (count + size - 1) / size);
    t.m_nTotalPage = static_cast<int>(std::min<long long>(pages, INT32_MAX));
    const long long first = (static_cast<long long>(t.m_nPage) - 1) * size;
    const long long behind = static_cast<long long>(t.m_nPage) * size;
    bool firstOnPage = true;
    long long j = 0;
    for (const ZyXmlElement* e = FirstOfBlock(f.element, tag.name); e; e = NextOfBlock(e), ++j) {
      if (j < first) continue;
      // An element past the page means more pages follow. Running out of elements instead marks
      // this as the end page.
      if (j >= behind) {
        t.m_bEndPage = 0;
        return;
      }
      if (firstOnPage) t.m_nRecordStart = static_cast<int>(j);
      firstOnPage = false;
      t.m_nRecordEnd = static_cast<int>(j);
      // Each element on the page gets its own question, added before the element renders.
      if (f.exam) f.exam->AddQuestion();
      RenderElement(t, f, body, e, static_cast<int>(j + 1), f.depth + 1, f.exam);
    }
    t.m_bEndPage = 1;
    return;
  }
  if (t.IsAttriTagTrue("examlist")) {
    RenderExamList(t, f, tag, body);
    return;
  }
  // Plain list. At the top level each element first fetches its study record.
  const bool topLevel = f.depth == 0;
  if (topLevel) {
    if (isStudyList) t.m_nRecordCount = CountOfBlock(f.element, tag.name);
    t.m_nRecordIndex = 1;
  }
  int number = 1;
  for (const ZyXmlElement* e = FirstOfBlock(f.element, tag.name); e; e = NextOfBlock(e), ++number) {
    // Record indexes run from 1 over the elements of a top-level list. Each answer, null included,
    // replaces the course record the element renders with.
    if (topLevel && t.m_pGetRecord) {
      t.m_pCourseRecord = t.m_pGetRecord(t.m_nRecordIndex++);
      if (t.m_bRolePlay) t.m_bRecordRefresh = 1;
    }
    RenderElement(t, f, body, e, number, f.depth + 1, nullptr);
  }
}

// The body is the resource name, looked up in the library named by m_szResName. The empty mark is
// cleared whether or not a text came back.
void ZyTemplateRender::RenderLoadFile(CZyTemplate& t, Frame& f, std::string_view body) {
  if (t.m_pLoadResource) {
    const std::string name(body);
    if (char* text = t.m_pLoadResource(t.m_szResName, name.c_str())) {
      f.out.append(text);
      t.m_pLoadResource(text, nullptr);  // hands the buffer back for release
    }
  }
  f.emptyMark = 0;
}

void ZyTemplateRender::RenderGoto(CZyTemplate& t, Frame& f, const Tag& tag, std::string_view body) {
  const ZyXmlElement* e = NumberedOfBlock(f.element, tag.name, t.m_nPage);
  RenderLevel(t, body, e, f.control, f.depth + 1, 0, nullptr, nullptr, nullptr, f.out, f.Inner());
  f.emptyMark = 0;
}
