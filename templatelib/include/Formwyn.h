// Formwyn: the template library. A CZyTemplate renders an HTML page from a template with
// "{{ZyTag:" tags and a page XML document (both GBK text), calling back into the caller
// for template resources, language strings, sounds, progress and study records. It also
// builds exam-choice lists and captures role-play sentences, and, given no document,
// describes a template's tags as a tree of form controls.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LexmoraRecords.h"

#define FORMWYN_API __attribute__((visibility("default")))

// An element of the page document while a Parse runs (the library's own XML tree).
struct ZyXmlElement;

// Callbacks. Texts are GBK.
// Loads a template resource: (library, name) gives a new buffer or null; called again
// with (that buffer, null) to release it.
typedef char* (*ZyLoadResourceProc)(const char* library, const char* name);
// A translated string by id, or null.
typedef char* (*ZyGetStringProc)(int id);
// Plays the sound of this name.
typedef void (*ZyOnMusicProc)(const char* name);
typedef void (*ZyProgressRangeProc)(int low, int high);
typedef void (*ZyProgressPosProc)(int position);
// The study record of a list element, by its running index from 1.
typedef _Course_Study_Record* (*ZyGetRecordProc)(int index);

// One attribute of the tag being rendered.
struct _tag_TemplateAttriItem {
  char name[16];   // at most 15 characters
  char value[48];  // at most 47 characters
};

constexpr int kTemplateAttriSlots = 10;

// One dialogue line captured from a role-play page. Texts are GBK, zero-terminated.
struct _Dict_Explain_RolePlay_Item {
  int32_t index;        // from a "randomidx" value tag
  int32_t highlighted;  // the caller's own flag; the library leaves it 0
  char soundStart[16];  // sound positions as decimal texts
  char soundEnd[16];
  char pinyin[255];
  char chinese[255];
  char english[255];
  _Dict_Explain_RolePlay_Item* next;
};

// Control-panel mode: the form controls that describe a template's tags.
enum _tagControlType {
  ZY_CTRL_EDIT = 0,
  ZY_CTRL_PATH = 1,
  ZY_CTRL_GRID = 2,
  ZY_CTRL_CHECKBOX = 3,
  ZY_CTRL_RADIOBOX = 4,
  ZY_CTRL_PANEL = 5,
  ZY_CTRL_AUTOID = 6,
  ZY_CTRL_COMBOBOX = 7,
};

struct _tagControlAttri {
  char name[15];   // at most 14 characters
  char value[17];  // at most 16 characters
};

struct _tagControlPanel;

struct _tagControlItem {
  char name[30];  // at most 29 characters
  int isPanel;    // 1 for a list
  int fullPath;   // a path control whose "method" is "fullpath"
  int getExplain;
  int multiLanguage;
  char rootPath[30];
  _tagControlType type;
  std::vector<_tagControlAttri> attributes;
  // A list's controls; the two items of a multi-language list share one panel.
  std::shared_ptr<_tagControlPanel> subPanel;
};

struct _tagControlPanel {
  std::vector<_tagControlItem> items;
  std::string text1;  // two slots the library leaves empty
  std::string text2;
};

// Exam-choice lists.
struct _tagExam_Answer_Item {
  uint8_t displayPosition;  // the place at which the answer was printed, from 0
  uint8_t correct;          // set by ISTRUEANSWER
  uint8_t drawn;            // set when the answer was printed
  std::string inputName;
  std::string text;  // the rendered answer
};

constexpr int kExamAnswersPerQuestion = 8;

struct _tagExam_Question {
  int16_t number;  // the count of questions when it was added
  uint16_t answerCount;
  _tagExam_Answer_Item answers[kExamAnswersPerQuestion];
};

class FORMWYN_API CExamSystem {
 public:
  // Appends a question without answers; returns the new count.
  int AddQuestion();
  // Copies `answer` into question `question`; 0 for a null answer or an index beyond the
  // count. A question keeps at most eight answers.
  int AddAnswer(int question, const _tagExam_Answer_Item* answer);
  _tagExam_Question* GetQuestion(int index);
  int GetQuestionCount() const { return static_cast<int>(m_questions.size()); }

 private:
  std::deque<_tagExam_Question> m_questions;  // questions keep their address as others are added
};

class FORMWYN_API CZyTemplate {
 public:
  CZyTemplate();
  ~CZyTemplate();
  CZyTemplate(const CZyTemplate&) = delete;
  CZyTemplate& operator=(const CZyTemplate&) = delete;

  // Renders `templ` over the XML document `xml` (control mode when `xml` is null). The
  // result belongs to the object until the next Parse, ReleaseBuf or destruction; null
  // when nothing was rendered (the previous result then stays valid).
  wchar_t* Parse(const char* templ, const char* xml, const char* resourceName, ZyLoadResourceProc load,
                 ZyGetStringProc getString, ZyOnMusicProc onMusic);
  // The older entry: renders nothing.
  wchar_t* Parse(const char* templ, int kind, const char* itemData, const char* resourceName,
                 ZyLoadResourceProc load, ZyGetStringProc getString, ZyOnMusicProc onMusic);

  int ReleaseBuf();
  wchar_t* GetResult() { return m_pResult; }
  const wchar_t* GetLastError() const { return m_szLastError; }

  void SetPage(int page) { m_nPage = page; }
  void SetTotalPage(int total) { m_nTotalPage = total; }
  void SetCourse(uint32_t course) { m_nCourse = course; }
  void SetSkipRemember(int value) { m_nSkipRemember = value; }
  void SetAutoSwitchInterval(int value) { m_nAutoSwitchInterval = value; }
  void SetAutoRead(int value) { m_nAutoRead = value; }
  void SetAlwaysShowTranslate(int value) { m_nAlwaysShowTranslate = value; }
  void SetCallBack(ZyProgressRangeProc range, ZyProgressPosProc position) {
    m_pProgressRange = range;
    m_pProgressPos = position;
  }
  void SetGetRecordCallBack(ZyGetRecordProc getRecord) { m_pGetRecord = getRecord; }
  void SetCourseRecord(_Course_Study_Record* record) { m_pCourseRecord = record; }
  void SetRolePlayInfo(int capture) { m_bRolePlayInfo = capture; }
  void SetRolePlay(int rolePlay) { m_bRolePlay = rolePlay; }
  // 1: the texts of the data are outside input: value tags write them as character data,
  // with only the markup the converter knows as tags (the page's scripts and handlers
  // stay the template's own). 0 (default): texts are inserted as they stand.
  void SetPlainDataText(int plain) { m_bPlainDataText = plain; }
  void ShowFuncBar(int show) { m_bFuncBar = show; }
  void UserDefinePage(int previous, int next) {
    m_nUserPrePage = previous;
    m_nUserNextPage = next;
  }
  void SetLanguage(int language) { m_nLanguage = language; }
  // Each argument that is not negative replaces the current setting.
  bool SetWebDefaultConfig(int fontColorCh, int fontColorEng, int bgColor, int desBgColor, int fontSize,
                           int lineHeight);
  bool SetDefaultResFile(const wchar_t* name);
  void SetSysPath(const wchar_t* path);
  int SetItemData(const wchar_t* data);
  int SetTemplate(const wchar_t* templ);

  int GetRecordCount() const { return m_nRecordCount; }
  _Dict_Explain_RolePlay_Item* GetRolePlayItems() { return m_pRolePlayList; }
  // Frees a list of lines by their next links; 1 when it freed any.
  int FreeRolePlayItems(_Dict_Explain_RolePlay_Item* head);
  int GetTemplateAttriCnt() const { return m_nAttriCnt; }
  _tag_TemplateAttriItem* GetTemplateAttriItem() { return m_AttriItems; }
  _tagControlPanel* GetControlPanel() { return &m_ControlPanel; }

  // Fills the attribute slots from an attribute text; returns their count.
  int ParseTagAttri(std::string_view attributes);

  // The page state, in this order; callers read and write these fields directly.
  wchar_t* m_pResult;
  wchar_t m_szLastError[1024];
  char m_szDefaultResFile[64];
  int m_nPage;
  int m_nTotalPage;
  int m_nPageSize;
  int m_nRecordCount;
  int m_nRecordStart;  // first record on the page, from 0
  int m_nRecordEnd;    // last record on the page
  int m_bEndPage;
  uint32_t m_nCourse;
  const ZyXmlElement* m_pRoot;
  int m_nRandomIndex;
  int m_nFontColorCh;
  int m_nFontColorEng;
  int m_nBgColor;
  int m_nDesBgColor;
  int m_nFontSize;
  int m_nLineHeight;
  int m_nSkipRemember;
  int m_nAutoSwitchInterval;
  int m_nAutoRead;
  int m_nAlwaysShowTranslate;
  ZyProgressRangeProc m_pProgressRange;
  ZyProgressPosProc m_pProgressPos;
  ZyLoadResourceProc m_pLoadResource;
  ZyGetStringProc m_pGetString;
  ZyOnMusicProc m_pOnMusic;
  ZyGetRecordProc m_pGetRecord;
  CExamSystem m_ExamSystem;
  int m_nAttriCnt;
  _tag_TemplateAttriItem m_AttriItems[kTemplateAttriSlots];
  char m_szResName[80];
  char m_szSysPath[4096];  // a full file-system path, GBK
  std::string m_strSavedPinyin;
  _tagControlPanel m_ControlPanel;
  int m_nUserPrePage;
  int m_nUserNextPage;
  int m_bFuncBar;
  int m_bRolePlayInfo;
  int m_nRecordIndex;
  int m_bRolePlay;
  int m_bRecordRefresh;
  _Course_Study_Record* m_pCourseRecord;
  _Dict_Explain_RolePlay_Item m_CurRolePlay;
  _Dict_Explain_RolePlay_Item* m_pRolePlayList;
  int m_nLanguage;  // 0 Chinese, 1 English
  int m_bPlainDataText;

 protected:
  std::string ParseTemplate(std::string_view templ, const ZyXmlElement* element, int& emptyMark, int controlMode,
                            int index, int depth, _tagControlPanel* panel, CExamSystem* exam,
                            _tagExam_Answer_Item* answer);
  std::string GetTagName(std::string_view tagText);
  std::string GetTagAttri(std::string_view tagText);
  int GetEndTagPos(std::string_view text, std::string_view open, std::string_view close, size_t start);
  bool IsAttriTagTrue(std::string_view name);
  const char* GetAttriTagValue(std::string_view name);
  const char* DefaultString();
  std::string GetTagValue(int choice);
  std::string GetTagValue(std::string_view name, const ZyXmlElement* element);
  // The element text with "[[" and "]]" turned into angle brackets, whatever the mode
  // (for names, digests and tests of the value rather than the page).
  std::string GetRawTagValue(std::string_view name, const ZyXmlElement* element);
  bool StlReplace(std::string& text, const char* from, const char* to);
  std::string ParseTag(std::string_view name, std::string_view data, const ZyXmlElement* element);

  _tagControlPanel* AddTagCtrl(_tagControlPanel* panel, std::string_view name, std::string_view attributes,
                               int depth, int isList);
  _tagControlType GetControlType();
  bool SetControlAttri(_tagControlItem* item);
  bool FreeControlItem(_tagControlItem* item);
  bool FreeControlPanel(_tagControlPanel* panel);
  void ResetControlPanel(_tagControlPanel* panel);
  void ResetControlItem(_tagControlItem* item);

 private:
  friend struct ZyTemplateRender;
  void SetLastError(std::wstring_view text);
};
