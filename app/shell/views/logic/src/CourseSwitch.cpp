#include "viewlogic/CourseSwitch.h"

#include "shellcore/InterfaceTexts.h"

void RunCourseSwitch(ICourseSwitchHost& host, int id) {
  // A page link carries any number: only the categories' own ids switch (the store keys
  // courses by 16-bit ids, and the sorts by id × 10).
  if (!IsCourseCommand(id)) {
    host.Trace(L"Course command refused: " + std::to_wstring(id) + L" is no course category");
    return;
  }
  if (!host.HasFileStore()) return;
  host.HideSubViewRow();
  if (!host.EnsureCatalogue()) {
    host.ShowMessageBox(MessageKind::Error, uitext::kNoCatalogue.english);
    return;
  }
  if (id == kGameListCourse) {
    host.ShowGameList();
    return;
  }
  host.StopGame();
  host.ShowProgress();
  host.ShowContentToolbar();
  const bool character = host.IsCharacterCategory(id);
  host.SetCurrentCourse(id);
  const int r = host.LoadAllCourseFile(id);

  if (character) {
    bool withCourse = false;
    if (r == 1) {
      withCourse = host.HasCourse(id);
      if (withCourse && host.HasTreeView()) host.LoadCourseStudyRecords(id);
    }
    host.Trace(L"start refresh tree list!");
    host.ShowTreeColumn();
    if (host.HasTreeView()) host.RefreshTreeList(id, withCourse, id);
    return;
  }

  if (r != 1) {
    host.HideTreeColumn();
    // Nothing loaded is an error; some files failed (17), a warning before the course.
    host.ShowMessageBar(host.LastError(), r == -1 ? MessageKind::Error : MessageKind::Warning);
    if (r == -1) return;
  }
  if (!host.HasCourse(id) || !host.HasTreeView()) {
    host.HideTreeColumn();
    host.ShowMessageBar(uitext::kNoCourse.english, MessageKind::Warning);
    return;
  }
  if (host.LoadCourseStudyRecords(id) > 0) host.ShowMessageBar(uitext::kNoStudyRecord.english, MessageKind::Error);
  host.ShowTreeColumn();
  host.RefreshTreeList(id, true, 0);
}

int CourseNameTextId(int id) {
  // The same ids as "Halvane/parts/course-links.html" names the categories with.
  static constexpr struct {
    int course, textId;
  } kNames[] = {{kMainPageCourse, 0x10e001}, {5033, 0x10e002}, {5037, 0x10e003}, {5039, 0x10e004},
                {5045, 0x10e005},           {5048, 0x10e006}, {kGameListCourse, 0x10e007}};
  for (const auto& name : kNames)
    if (name.course == id) return name.textId;
  return -1;
}
