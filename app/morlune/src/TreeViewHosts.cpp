/*
 * Adapts the main frame and the application object to the course tree view's two host interfaces.
 * TreeViewFrame forwards each call to the frame's browsers, content view, splitter, stroke pane
 * and progress bar. It checks each view pointer first, so with a view absent the call does nothing
 * or reports false. TreeViewProgram hands out the application's folder, language table,
 * statistics, file store and glyph fonts. Both hold only references, so neither may outlive the
 * object it wraps.
 */
#include "TreeViewHosts.h"

#include "MainFrm.h"
#include "WebBrowseView.h"
#include "ZyFrameWorkApp.h"

// Nested in CMainFrame so that it can reach the frame's members directly.
class CMainFrame::TreeViewFrame final : public ITreeViewFrame {
 public:
  explicit TreeViewFrame(CMainFrame& frame) : f_(frame) {}

  // Callers can check this before touching any view, since the frame's views may already be going.
  bool Alive() const override { return !f_.IsBeingDeleted(); }
  int CurrentCourse() const override { return f_.m_nCurrentCourse; }
  int ContentLanguage() const override { return f_.ContentLanguage(); }
  // Returns a copy; only SetLearnType writes back into the frame's m_study.
  ContentSettings Settings() const override { return f_.m_study; }
  void SetLearnType(int tabMode, int learnType) override {
    f_.m_study.tabMode = tabMode;
    f_.m_study.learnType = learnType;
  }
  PageLook Look() const override {
    const ContentConfig& c = f_.m_settings.m_content;
    // Aggregate initialisation: the order must match PageLook's member order, or colours and sizes
    // land in the wrong fields.
    return {c.colorCh, c.colorEng, c.bgColor, c.desBgColor, c.fontSize, c.lineHeight};
  }

  bool HasBrowser(PageTarget target) const override { return Browser(target) != nullptr; }
  bool LoadHtml(PageTarget target, const std::wstring& html, const std::wstring& name, int noHistory) override {
    CWebBrowseView* browser = Browser(target);
    // False both when the target has no browser and when the load itself fails.
    return browser && browser->LoadHtml(html, name, noHistory);
  }
  bool Navigate(const std::wstring& address) override {
    CWebBrowseView* browser = Browser(PageTarget::Content);
    if (!browser) return false;
    browser->Navigate(address);
    return true;
  }
  bool CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments, bool forPageAsked) override {
    CWebBrowseView* browser = Browser(PageTarget::Content);
    using For = PageTraffic::ScriptFor;
    // The flag only chooses which ScriptFor value tags the call.
    const For meant = forPageAsked ? For::PageAsked : For::PageShown;
    return browser && browser->CallScript(name, arguments, meant);
  }
  void ClearHistory(PageTarget target) override {
    if (CWebBrowseView* browser = Browser(target)) browser->History().FreeEntries();
  }
  bool PageComplete() const override {
    CWebBrowseView* browser = Browser(PageTarget::Content);
    // With no content browser, the page counts as complete, so a caller polling for completion is
    // never held by a missing view.
    return !browser || browser->m_bDocumentComplete.load() != 0;
  }

  bool HasContentView() const override { return f_.m_pContentView != nullptr; }
  CZy_Sound* ContentPlayer() override { return f_.m_pContentView ? &f_.m_pContentView->m_player : nullptr; }
  shellspeech::FrameSpeech* Speech() override { return f_.m_speech.get(); }
  void PlayerControl(int command) override {
    if (f_.m_pContentView) f_.m_pContentView->OnPlayerControl(command);
  }
  void ShowPageRows(bool withMovie) override {
    if (f_.m_wndSplitterRight) {
      if (withMovie) f_.m_wndSplitterRight->ShowRow();
      else f_.m_wndSplitterRight->HideRow();
    }
    // Mode 1 goes with the movie row shown, mode 0 with it hidden, keeping the splitter and the
    // view in step.
    if (f_.m_pContentView) f_.m_pContentView->SetViewMode(withMovie ? 1 : 0);
  }
  bool HasPageSound() const override { return f_.m_pContentView && f_.m_pContentView->HasPageSound(); }
  void InitPageSound(const std::filesystem::path& dataFolder, contentview::IPageSoundSource& packages,
                     std::function<void()> beforeChange, std::function<void()> afterStart) override {
    if (f_.m_pContentView)
      f_.m_pContentView->InitPageSound(dataFolder, packages, std::move(beforeChange), std::move(afterStart));
  }
  void PlayPageSound(const char* gbkName) override {
    if (f_.m_pContentView) f_.m_pContentView->PlayPageSound(gbkName);
  }
  void HoldPageSound(const char* gbkName) override {
    if (f_.m_pContentView) f_.m_pContentView->HoldPageSound(gbkName);
  }
  void LeavePageSound() override {
    if (f_.m_pContentView) f_.m_pContentView->LeavePageSound();
  }

  bool HasStrokeView() const override { return f_.m_pStrokeView != nullptr; }
  void SetStrokeAvailable(int available) override { f_.m_bStrokeAvailable = available; }
  void ShowStrokePane(int show) override { f_.ShowStrokePane(show); }
  void ShowStrokeCharacter(const std::wstring& text) override { f_.ShowStrokeCharacter(text); }
  // The frame's first argument is always 0 here; only the course comes from the caller.
  void ShowAnalysisChart(int courseId) override { f_.ShowAnalysisChart(0, courseId); }
  void ShowProgress() override { f_.ShowProgress(); }
  void HideProgress() override { f_.HideProgress(); }
  void ProgressRange(int low, int high) override { f_.m_pageProgress.SetRange(low, high); }
  // Writes the field directly, without the range call that ProgressRange makes.
  void ProgressPos(int position) override { f_.m_pageProgress.pos = position; }

 private:
  // Content maps to the main page's browser. Every other target maps to the character sub-view's
  // browser, which is null while that sub-view does not exist.
  CWebBrowseView* Browser(PageTarget target) const {
    if (target == PageTarget::Content) return f_.GetMainPageDocument();
    return f_.m_pCharacterSubView ? f_.m_pCharacterSubView->Browser() : nullptr;
  }

  CMainFrame& f_;
};

std::unique_ptr<ITreeViewFrame> CMainFrame::MakeTreeViewFrame() { return std::make_unique<TreeViewFrame>(*this); }

namespace {

class TreeViewProgram final : public ITreeViewProgram {
 public:
  explicit TreeViewProgram(CZyFrameWorkApp& app) : app_(app) {}

  const std::filesystem::path& Folder() const override { return app_.m_strAppDir; }
  CLanguageTable& UiLanguage() override { return app_.m_uiLanguage; }
  LearningStatistics& CourseStats() override { return app_.m_courseStats; }
  // Each call makes a new LockedFileStore over the application's file-store mutex and store.
  LockedFileStore FileStore() override { return app_.FileStore(); }
  // Returned by value: a copy of the application's settings at call time.
  GlyphFontSettings GlyphFonts() override { return app_.m_glyphFonts; }

 private:
  CZyFrameWorkApp& app_;
};

}  // namespace

// The result refers to app, so app must outlive it.
std::unique_ptr<ITreeViewProgram> MakeTreeViewProgram(CZyFrameWorkApp& app) {
  return std::make_unique<TreeViewProgram>(app);
}
