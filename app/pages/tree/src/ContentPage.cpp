/*
 * Shows the page of a course item in the content view. It loads the item's content, picks the
 * template from the item or from the course id, renders the template twice and hands the resulting
 * HTML to the host. The first pass collects the page's sentences into the card deck; the second
 * renders with the learner's settings and study record. The template engine's plain-function
 * callbacks reach the host and the study actions through two globals, which RenderScope sets only
 * while a render or sound call runs. Failures after the loading page has appeared hide the
 * progress and go to the tree logic's FailPage.
 */
#include "coursetree/ContentPage.h"

#include <cstdio>
#include <new>
#include <optional>

#include "pageslogic/StudyActions.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/PageStore.h"

namespace {

// The flash card course fetches a study record even outside tab mode 1, and the role play course
// turns on role play in the render.
constexpr int kFlashCardCourse = 5037;
constexpr int kRolePlayCourse = 5045;
// Caps, counted in wide characters, on the library and template names taken from an item.
constexpr size_t kLibraryChars = 31;
constexpr size_t kTemplateChars = 79;

// The template engine's callbacks are plain functions: while a page renders they reach
// its host and study actions through these.
IContentPageHost* g_renderHost = nullptr;
StudyActions* g_renderStudy = nullptr;

// Sets both globals and clears them when the scope ends, so a callback that arrives after the
// render finds null and does nothing.
class RenderScope {
 public:
  RenderScope(IContentPageHost* host, StudyActions* study) {
    g_renderHost = host;
    g_renderStudy = study;
  }
  ~RenderScope() {
    g_renderHost = nullptr;
    g_renderStudy = nullptr;
  }
};

void PlaySoundCallback(const char* name) {
  if (!name) return;
  if (!g_renderHost) {
    DebugTrace(L"Get MainFrame failed:0x%x\r\n", 0);
    return;
  }
  g_renderHost->PlayPageSound(name);
}

void ProgressRangeCallback(int low, int high) {
  if (g_renderHost) g_renderHost->ProgressRange(low, high);
}

void ProgressPosCallback(int position) {
  if (g_renderHost) g_renderHost->ProgressPos(position);
}

_Course_Study_Record* GetRecordCallback(int index) {
  return g_renderStudy ? g_renderStudy->GetRecordOfCurrentItem(index) : nullptr;
}

// A GBK name cut to `chars` characters, as the page builder holds it.
std::wstring CutName(const std::string& gbk, size_t chars) {
  // The cut counts converted wide characters, not GBK bytes.
  std::wstring wide = platform::GbkToWideLossy(gbk);
  if (wide.size() > chars) wide.resize(chars);
  return wide;
}

}  // namespace

// For a non-zero id the default name is built from it: 5037 gives "TEMPLATE_CONTENT_5037.HTML".
// The item's own template file and template name override the default library and name. With id 0
// and no template name, the name is empty.
std::pair<std::string, std::string> CContentPage::TemplateOf(const _Course_Item& item, int courseId) {
  std::wstring name, library = L"Halvane.dll";
  if (courseId != 0) {
    wchar_t buffer[48];
    std::swprintf(buffer, 48, L"TEMPLATE_CONTENT_%d.HTML", courseId);
    name = buffer;
  }
  if (!item.templateFile.empty()) library = CutName(item.templateFile, kLibraryChars);
  if (!item.templateName.empty()) name = CutName(item.templateName, kTemplateChars);
  return {platform::WideToUtf8Lossy(name), platform::WideToUtf8Lossy(library)};
}

// Runs the capture pass with role-play info on and copies each collected sentence. Each copy has
// its link cleared and its highlight reset, so the vector owns its lines apart from the engine. On
// a parse failure, `error` gets the engine's message and `lines` is left as it was.
bool CContentPage::CaptureTemplateLines(const char* templ, const _Course_Item& record, const std::string& library,
                                        int page, int language, const std::wstring& sysPath,
                                        std::vector<_Dict_Explain_RolePlay_Item>& lines, std::wstring& error) {
  CZyTemplate capture;
  capture.SetPage(page);
  capture.SetLanguage(language);
  capture.SetRolePlayInfo(1);
  capture.SetDefaultResFile(L"Halvane.dll");
  capture.SetSysPath(sysPath.c_str());
  const wchar_t* captured = capture.Parse(templ, record.content ? record.content->c_str() : nullptr, library.c_str(),
                                          TemplateLoadResource, TemplateGetString, nullptr);
  if (!captured) {
    error = capture.GetLastError();
    return false;
  }
  for (const _Dict_Explain_RolePlay_Item* s = capture.GetRolePlayItems(); s; s = s->next) {
    _Dict_Explain_RolePlay_Item copy = *s;
    copy.next = nullptr;
    copy.highlighted = 0;
    lines.push_back(copy);
  }
  return true;
}

// Returns no lines when there is no host, no course item, no loadable content, no template name or
// no template resource. A failed capture is only traced. The capture uses page 0.
std::vector<_Dict_Explain_RolePlay_Item> CContentPage::CaptureLines(CourseTreeItem& item) {
  std::vector<_Dict_Explain_RolePlay_Item> lines;
  if (!m_host || !item.courseItem) return lines;
  _Course_Item& record = *item.courseItem;
  if (!record.content && !m_host->LoadCourseItem(record, item.id)) return lines;
  int courseId = 0;
  // The open course data's id, cut to 16 bits, wins over the logic's course id.
  if (const _Course_Data* course = m_logic.Tree().CourseData()) courseId = static_cast<uint16_t>(course->courseId);
  else courseId = m_logic.CourseId();
  const auto [templateName, library] = TemplateOf(record, courseId);
  if (templateName.empty()) return lines;
  const std::filesystem::path folder = m_tree.ProgramFolder();
  char* templ = LoadHtmlResource(folder, platform::Utf8ToWideOrEmpty(library), platform::Utf8ToWideOrEmpty(templateName));
  if (!templ) return lines;
  std::wstring error;
  if (!CaptureTemplateLines(templ, record, library, 0, m_tree.ContentLanguage(), platform::FolderWithSlash(folder), lines, error))
    DebugTrace(L"Role play: the lines could not be captured: %s", error);
  // The loaded template buffer is this caller's to free.
  delete[] templ;
  return lines;
}

int CContentPage::Fail(const std::wstring& what) {
  // A failure after the loading page was shown must not leave the learner before it.
  if (m_host) m_host->HideProgress();
  return m_logic.FailPage(what);
}

// The order matters: learn time and the loading page come first, then the item-type checks, then
// the template, the capture pass, the render and the host. The result is 1 except when
// RestartPageReady answers other than 1.
int CContentPage::Show(CourseTreeItem& item, int page) {
  if (!m_host || !item.courseItem) {
    // Nothing is shown: the page shown stays.
    DebugTrace(L"Content page of 0x%x, page %d, not shown: %s", item.handle, page,
               m_host ? L"the item holds no course item" : L"no content view");
    return 1;
  }
  _Course_Item& record = *item.courseItem;
  const ContentSettings settings = m_host->Settings();
  const int currentCourse = m_tree.CurrentCourse();
  std::optional<PageTarget> target;
  // The content view is the target when the host has one; movie items switch to the sub view.
  // Without a target, the content load and the sound still happen, but nothing is rendered.
  if (m_host->HasBrowser(PageTarget::Content)) target = PageTarget::Content;

  // The item owns the learn time from now; a first visit gets its study head here, so
  // that the time spent on a text is kept (the course file frees its items' heads).
  if (!record.studyHead) record.studyHead = new (std::nothrow) _Course_Study_Record_Head{};
  m_study.OnContentPageShown(&record);
  m_logic.ShowLoadingPage();

  _Course_Study_Record* study = nullptr;
  // The record of `page` is fetched only in tab mode 1 or in the flash card course, and its
  // remembered count restarts from the item's firstStateCount.
  if (settings.tabMode == 1 || currentCourse == kFlashCardCourse) study = m_study.GetStudyRecord(&record, page);
  if (study) study->rememberedCount = record.firstStateCount;

  const std::wstring name = platform::GbkToWideLossy(record.name);
  // Type 0 needs loadable content, type 2 needs a file path or content, and type 4 plays its file
  // at once; other types need nothing here.
  switch (record.itemType) {
    case 0:
      if (!record.content && !m_host->LoadCourseItem(record, item.id)) {
        if (record.name.empty()) DebugTrace(L"Load course content failed!\r\n");
        else DebugTrace(L"Load course content failed! %s, %d\r\n", name, item.id);
        return Fail(L"The content of \"" + name + L"\" could not be read from its course file.");
      }
      break;
    case 2:
      if (record.filePath.empty() && !record.content) {
        DebugTrace(L"Get Movie information failed!");
        return Fail(L"\"" + name + L"\" names no movie.");
      }
      m_host->ShowMovieRow();
      if (m_host->HasBrowser(PageTarget::SubView)) target = PageTarget::SubView;
      if (target) m_host->ClearHistory(*target);
      break;
    case 4:
      if (!record.filePath.empty()) {
        // The scope lets PlaySoundCallback reach the host outside a render.
        RenderScope scope(m_host, &m_study);
        PlaySoundCallback(record.filePath.c_str());
      }
      break;
    default:
      break;
  }
  if (!target) return 1;

  int courseId = 0;
  if (const _Course_Data* course = m_logic.Tree().CourseData()) courseId = static_cast<uint16_t>(course->courseId);
  else courseId = m_logic.CourseId();
  if (courseId == 0) {
    DebugTrace(L"Get Current course Failed!\r\n");
    return Fail(L"No course is open for \"" + name + L"\".");
  }
  const auto [templateName, library] = TemplateOf(record, courseId);
  const std::filesystem::path folder = m_tree.ProgramFolder();
  char* templ = LoadHtmlResource(folder, platform::Utf8ToWideOrEmpty(library), platform::Utf8ToWideOrEmpty(templateName));
  if (!templ) {
    DebugTrace(L"Can't get the template:%s, %s\r\n", platform::Utf8ToWideOrEmpty(templateName),
               platform::Utf8ToWideOrEmpty(library));
    DebugTrace(L"Parse xml data failed!\r\n");
    Fail(L"The page template " + platform::Utf8ToWideOrEmpty(templateName) + L" is missing.");
    return 1;
  }
  const std::wstring sysPath = platform::FolderWithSlash(folder);
  const int language = m_tree.ContentLanguage();
  m_host->ShowProgress();
  // If this load fails, content stays null, so no render runs below and the page fails with the
  // engine's error.
  if (!record.content) m_host->LoadCourseItem(record, item.id);  // the result shows below

  // The capture pass: the sentences of the page become its cards.
  {
    std::wstring error;
    std::vector<_Dict_Explain_RolePlay_Item> lines;
    if (!CaptureTemplateLines(templ, record, library, page, language, sysPath, lines, error)) {
      delete[] templ;
      return Fail(L"The page of \"" + name + L"\" could not be rendered: " + error);
    }
    // The deck is replaced only after a successful capture; a failed capture leaves the previous
    // cards.
    m_deck.Clear();
    m_deck.sentences = std::move(lines);
  }

  CZyTemplate engine;
  engine.SetCallBack(ProgressRangeCallback, ProgressPosCallback);
  // The course handle is set only while course data is open.
  if (m_logic.Tree().CourseData()) engine.SetCourse(item.handle);
  engine.SetPage(page);
  engine.SetCourseRecord(study);
  engine.SetAutoSwitchInterval(settings.autoSwitchInterval);
  engine.SetSkipRemember(settings.skipRemember);
  engine.SetAlwaysShowTranslate(settings.alwaysShowTranslate);
  engine.SetAutoRead(settings.autoRead);
  engine.SetGetRecordCallBack(GetRecordCallback);
  engine.SetRolePlay(currentCourse == kRolePlayCourse ? 1 : 0);
  engine.SetDefaultResFile(L"Halvane.dll");
  engine.SetSysPath(sysPath.c_str());
  engine.SetLanguage(language);
  // Course data is outside input: its texts enter the page as text and checked markup.
  engine.SetPlainDataText(1);
  const PageLook look = m_tree.Look();
  engine.SetWebDefaultConfig(look.colorCh, look.colorEng, look.bgColor, look.desBgColor, look.fontSize, look.lineHeight);
  const wchar_t* html = nullptr;
  {
    RenderScope scope(m_host, &m_study);
    if (record.content)
      html = engine.Parse(templ, record.content->c_str(), library.c_str(), TemplateLoadResource, TemplateGetString,
                          PlaySoundCallback);
  }
  delete[] templ;
  // The record count is taken from the engine even when rendering produced nothing.
  m_deck.recordCount = engine.GetRecordCount();
  if (study) study->pageRecordCount = m_deck.recordCount;

  if (!html) {
    DebugTrace(L"Parse xml data failed!\r\n");
    Fail(L"The page of \"" + name + L"\" could not be rendered: " + engine.GetLastError());
    return 1;
  }
  m_lastHtml = html;
  m_host->LoadPageHtml(*target, m_lastHtml);
  m_logic.LoadingDone();
  int result = 1;
  // Only in tab mode 1 with learn type 1 is the page-ready step restarted. A -1 answer is traced,
  // and any answer other than 1 becomes the result.
  if (settings.tabMode == 1 && settings.learnType == 1) {
    const int ready = m_host->RestartPageReady();
    if (ready == -1) DebugTrace(L"Create movie moni thread failed!");
    if (ready != 1) result = ready;
  }
  m_host->HideProgress();
  return result;
}
