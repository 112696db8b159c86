/*
 * Switches the shown course through a host interface, in a fixed order. It refuses ids that are
 * not course categories and stops without a file store or catalogue. The game-list id gets its own
 * view; any other id loads the course's files and study records, then shows the tree or a message
 * bar.
 */
#include "framelogic/CourseSwitch.h"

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
    host.ShowMessageBox(0, uitext::kNoCatalogue.english);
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

  // Records are loaded only after a load that returned 1 and for a course that exists; the tree is
  // refreshed even after a failed load, with withCourse false.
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

  // -1 stops after showing the error with 1; any other result but 1 shows it with 0 and still goes
  // on to look for the course.
  if (r != 1) {
    host.HideTreeColumn();
    host.ShowMessageBar(host.LastError(), r == -1 ? 1 : 0);
    if (r == -1) return;
  }
  if (!host.HasCourse(id) || !host.HasTreeView()) {
    host.HideTreeColumn();
    host.ShowMessageBar(uitext::kNoCourse.english, 0);
    return;
  }
  // A positive result from LoadCourseStudyRecords shows the no-study-record text; the tree is
  // shown anyway.
  if (host.LoadCourseStudyRecords(id) > 0) host.ShowMessageBar(uitext::kNoStudyRecord.english, 1);
  host.ShowTreeColumn();
  host.RefreshTreeList(id, true, 0);
}
