// Recording targets of the page command dispatcher for the tests: both write every call
// they receive into one log, in order, as a line of text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pageslogic/PageCommandTargets.h"
#include "platform/SafeFormat.h"

namespace pagefakes {

// Log is the one record shared by a frame and its tree. Each call becomes one formatted line,
// added in the order it arrives, and the tests compare the whole vector to the expected lines, so
// both the order and the exact text count.
struct Log {
  std::vector<std::wstring> calls;
  template <class... A>
  void Add(std::wstring_view format, const A&... args) {
    // Handles are formatted with %x, so a handle of 0x1a2b is logged as "1a2b". This is the
    // lower-case hex the tests' expected lines use.
    calls.push_back(platform::FormatWide(format, args...));
  }
};

// FakeTree records the tree calls into its frame's log. ImageAction and CourseAction always return
// 1.
class FakeTree : public IPageCommandTree {
 public:
  explicit FakeTree(Log& log) : log_(log) {}
  void SelectCourseItem(uint32_t h) override { log_.Add(L"SelectCourseItem %x", h); }
  void OpenItemPage(uint32_t h, int page) override { log_.Add(L"OpenItemPage %x %d", h, page); }
  void SelectRootItem() override { log_.Add(L"SelectRootItem"); }
  int ImageAction(const std::wstring& a, uint32_t h, int key) override {
    log_.Add(L"ImageAction %s %x %d", a, h, key);
    return 1;
  }
  void LoadItemsFromTemplate(uint32_t h) override { log_.Add(L"LoadItemsFromTemplate %x", h); }
  void StartRolePlayAuto(uint32_t h) override { log_.Add(L"StartRolePlayAuto %x", h); }
  void UpdateCard() override { log_.Add(L"UpdateCard"); }
  void GotoPrevItem() override { log_.Add(L"GotoPrevItem"); }
  void GotoNextItem() override { log_.Add(L"GotoNextItem"); }
  int CourseAction(const std::wstring& a) override {
    log_.Add(L"CourseAction %s", a);
    return 1;
  }
  void SelectItemByKey(int id, uint32_t h) override { log_.Add(L"SelectItemByKey %d %x", id, h); }
  // The 64-bit values are printed through std::to_wstring and %s, so a value such as 3000000000
  // (300 s in units of 100 ns) appears in full.
  void SetCycleStart(int64_t v) override { log_.Add(L"SetCycleStart %s", std::to_wstring(v)); }
  void SetCycleEnd(int64_t v) override { log_.Add(L"SetCycleEnd %s", std::to_wstring(v)); }
  void SetCycleRead(bool on) override { log_.Add(L"SetCycleRead %d", int(on)); }

 private:
  Log& log_;
};

// FakeFrame has three flags, all true by default, which decide what the dispatcher sees:
// HasMainWindow, whether Tree gives a tree, and HasContentView.
class FakeFrame : public IPageCommandFrame {
 public:
  // tree_ writes to the same log, so frame and tree calls appear in one sequence, in the order the
  // dispatcher made them.
  explicit FakeFrame(Log& log) : log_(log), tree_(log) {}
  bool mainWindow = true;
  bool treeView = true;
  bool contentView = true;
  // CurrentCourse reports this value, and the analysis-chart rows expect 5048 when they use the
  // current course.
  int currentCourse = 5048;

  bool HasMainWindow() const override { return mainWindow; }
  // When treeView is false, Tree gives nullptr, and the tests then expect no tree lines while the
  // frame's own calls are still logged.
  IPageCommandTree* Tree() override { return treeView ? &tree_ : nullptr; }
  bool HasContentView() const override { return contentView; }
  void OnCourseCommand(int id) override { log_.Add(L"OnCourseCommand %d", id); }
  void PlayMovie(const std::wstring& t) override { log_.Add(L"PlayMovie %s", t); }
  void SpeakText(const std::wstring& t, int hint) override { log_.Add(L"SpeakText %s %d", t, hint); }
  void ShowCharacterPage(const std::wstring& t) override { log_.Add(L"ShowCharacterPage %s", t); }
  void ShowRecordPane(bool show, const std::wstring& t) override {
    log_.Add(L"ShowRecordPane %d %s", int(show), t);
  }
  void SeekContentSound(int s) override { log_.Add(L"SeekContentSound %d", s); }
  void StartGamePlugin(int i) override { log_.Add(L"StartGamePlugin %d", i); }
  void SetContentConfig(int lh, int fs, int32_t bg, int32_t dbg, int32_t ch, int32_t en) override {
    log_.Add(L"SetContentConfig %d %d %d %d %d %d", lh, fs, bg, dbg, ch, en);
  }
  void SetTabMode(int m) override { log_.Add(L"SetTabMode %d", m); }
  void SetLearnType(int t) override { log_.Add(L"SetLearnType %d", t); }
  void ShowLearnRecordTables(int index, const std::wstring& a, const std::wstring& f) override {
    log_.Add(L"ShowLearnRecordTables %d %s %s", index, a, f);
  }
  void ShowAnalysisChart(int page, int course) override { log_.Add(L"ShowAnalysisChart %d %d", page, course); }
  int CurrentCourse() const override { return currentCourse; }
  int CharacterAction(int index, const std::wstring& a) override {
    log_.Add(L"CharacterAction %d %s", index, a);
    return 1;
  }
  // The setting is logged as its integer, so autoread appears as 2.
  void SetFloatSetting(FloatSetting s, int v) override { log_.Add(L"SetFloatSetting %d %d", int(s), v); }
  void ShowPlainMessage(const std::wstring& t) override { log_.Add(L"ShowPlainMessage %s", t); }

 private:
  Log& log_;
  FakeTree tree_;
};

}  // namespace pagefakes
