// The engine object: construction, settings, the Parse entry and the result.
#include <algorithm>
#include <cstring>
#include <new>

#include "Formwyn.h"
#include "GbkText.h"
#include "Random.h"
#include "Render.h"
#include "XmlReader.h"
#include "platform/SafeFormat.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

// Every pointer starts null and every count, flag and text buffer zero, except m_nRandomIndex and
// m_nAutoRead at 1; with m_pResult and m_pRolePlayList null, delete[] and FreeRolePlayItems in the
// destructor do nothing on an object that never rendered.
CZyTemplate::CZyTemplate()
    : m_pResult(nullptr),
      m_szLastError{},
      m_szDefaultResFile{},
      m_nPage(0),
      m_nTotalPage(0),
      m_nPageSize(0),
      m_nRecordCount(0),
      m_nRecordStart(0),
      m_nRecordEnd(0),
      m_bEndPage(0),
      m_nCourse(0),
      m_pRoot(nullptr),
      m_nRandomIndex(1),
      m_nFontColorCh(0),
      m_nFontColorEng(0),
      m_nBgColor(0),
      m_nDesBgColor(0),
      m_nFontSize(0),
      m_nLineHeight(0),
      m_nSkipRemember(0),
      m_nAutoSwitchInterval(0),
      m_nAutoRead(1),
      m_nAlwaysShowTranslate(0),
      m_pProgressRange(nullptr),
      m_pProgressPos(nullptr),
      m_pLoadResource(nullptr),
      m_pGetString(nullptr),
      m_pOnMusic(nullptr),
      m_pGetRecord(nullptr),
      m_nAttriCnt(0),
      m_AttriItems{},
      m_szResName{},
      m_szSysPath{},
      m_nUserPrePage(0),
      m_nUserNextPage(0),
      m_bFuncBar(0),
      m_bRolePlayInfo(0),
      m_nRecordIndex(0),
      m_bRolePlay(0),
      m_bRecordRefresh(0),
      m_pCourseRecord(nullptr),
      m_CurRolePlay{},
      m_pRolePlayList(nullptr),
      m_nLanguage(0),
      m_bPlainDataText(0) {}

CZyTemplate::~CZyTemplate() {
  delete[] m_pResult;
  FreeControlPanel(&m_ControlPanel);
  FreeRolePlayItems(m_pRolePlayList);
}

void CZyTemplate::SetLastError(std::wstring_view text) {
  platform::CopyToField(m_szLastError, std::size(m_szLastError), text);
}

// The returned text belongs to the object and lasts until the next successful Parse, ReleaseBuf or
// destruction. A null template returns null with nothing changed and no error set; the callbacks,
// null ones included, are replaced on every call.
wchar_t* CZyTemplate::Parse(const char* templ, const char* xml, const char* resourceName, ZyLoadResourceProc load,
                            ZyGetStringProc getString, ZyOnMusicProc onMusic) {
  if (!templ) return nullptr;
  formwyn::SeedRandom(formwyn::ClockSeconds());
  m_pLoadResource = load;
  m_pGetString = getString;
  m_pOnMusic = onMusic;
  platform::CopyGbkToField(m_szResName, sizeof m_szResName, resourceName ? resourceName : "");

  try {
    formwyn::XmlDocument document;
    // A null xml means control mode: nothing is parsed, no progress range is reported, and the
    // render gets control as true.
    const bool control = xml == nullptr;
    if (!control) {
      if (m_pProgressRange) m_pProgressRange(0, 100);
      // On a parse error the previous result buffer stays in place, and the error text carries the
      // reader's message with its byte offset.
      if (!document.Parse(xml)) {
        SetLastError(platform::FormatWide(L"Error xml data! %s", document.Error()));
        return nullptr;
      }
    }
    // m_pRoot points into document, which dies when this block ends, so both the success path and
    // the catch set it back to null.
    m_pRoot = document.Root();
    FreeControlPanel(&m_ControlPanel);
    ResetControlPanel(&m_ControlPanel);

    std::string page;
    ZyTemplateRender::Shared shared;
    ZyTemplateRender::RenderLevel(*this, templ, m_pRoot, control, 0, 0, &m_ControlPanel, &m_ExamSystem, nullptr,
                                  page, {0, &shared});
    if (m_pProgressPos) m_pProgressPos(100);

    // n + 1 characters, zero behind the converted text.
    auto* result = new wchar_t[page.size() + 1];
    const size_t length = formwyn::DecodeGbkInto(page, result);
    std::fill(result + length, result + page.size() + 1, L'\0');
    // The old buffer goes only once the new one is complete, so an allocation failure above leaves
    // the previous page valid.
    delete[] m_pResult;
    m_pResult = result;
    m_pRoot = nullptr;
    return m_pResult;
  } catch (const std::bad_alloc&) {
    // No exception leaves the library: an exhausted heap is a page not rendered.
    m_pRoot = nullptr;
    SetLastError(L"Error memory!");
    return nullptr;
  }
}

wchar_t* CZyTemplate::Parse(const char*, int, const char*, const char*, ZyLoadResourceProc, ZyGetStringProc,
                            ZyOnMusicProc) {
  return nullptr;
}

// Returns 1 even when there was nothing to free; a second call is harmless because the pointer is
// nulled.
int CZyTemplate::ReleaseBuf() {
  delete[] m_pResult;
  m_pResult = nullptr;
  return 1;
}

// A negative argument leaves that setting as it was, while 0 is stored: SetWebDefaultConfig(-1,
// ...) keeps the current Chinese font colour.
bool CZyTemplate::SetWebDefaultConfig(int fontColorCh, int fontColorEng, int bgColor, int desBgColor, int fontSize,
                                      int lineHeight) {
  auto keep = [](int& field, int value) {
    if (value >= 0) field = value;
  };
  keep(m_nFontColorCh, fontColorCh);
  keep(m_nFontColorEng, fontColorEng);
  keep(m_nBgColor, bgColor);
  keep(m_nDesBgColor, desBgColor);
  keep(m_nFontSize, fontSize);
  keep(m_nLineHeight, lineHeight);
  return true;
}

// A null name or one with no GBK form leaves the stored name unchanged, and the call still reports
// true.
bool CZyTemplate::SetDefaultResFile(const wchar_t* name) {
  if (!name) return true;
  std::string gbk;
  if (!platform::EncodeGbk(name, gbk)) {
    platform::Trace(L"SetDefaultResFile: %ls has no GBK form", name);
    return true;
  }
  platform::CopyGbkToField(m_szDefaultResFile, sizeof m_szDefaultResFile, gbk);
  return true;
}

void CZyTemplate::SetSysPath(const wchar_t* path) {
  if (!path) return;
  std::string gbk;
  // Pages print the path; one that GBK cannot hold, or that does not fit, is not cut.
  if (!platform::EncodeGbk(path, gbk) || gbk.size() >= sizeof m_szSysPath) {
    platform::Trace(L"SetSysPath: %ls cannot be kept as a GBK path", path);
    return;
  }
  platform::CopyToField(m_szSysPath, sizeof m_szSysPath, gbk);
}

int CZyTemplate::SetItemData(const wchar_t*) { return 1; }

int CZyTemplate::SetTemplate(const wchar_t*) { return 1; }

// Reads each next pointer before deleting its node; returns 1 when at least one item was freed, 0
// for a null head.
int CZyTemplate::FreeRolePlayItems(_Dict_Explain_RolePlay_Item* head) {
  // The object's own list handed back here must not be freed again by the destructor.
  if (head && head == m_pRolePlayList) m_pRolePlayList = nullptr;
  int freed = 0;
  while (head) {
    _Dict_Explain_RolePlay_Item* next = head->next;
    delete head;
    head = next;
    freed = 1;
  }
  return freed;
}
