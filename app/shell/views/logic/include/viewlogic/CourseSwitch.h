// The switch of the course category (a course command from the system menu, the main
// page, a page link or the tree): which panes show, what is loaded and what the learner
// is told. The frame carries the steps out through the host; the order and the
// decisions live here, so a table of cases drives them without windows.
#pragma once

#include <string>

#include "shellcommon/MessageKind.h"

class ICourseSwitchHost {
 public:
  virtual ~ICourseSwitchHost() = default;

  // The file store (the application object's); false: nothing happens.
  virtual bool HasFileStore() = 0;
  // The catalogue is loaded, or loads now; false when it cannot.
  virtual bool EnsureCatalogue() = 0;
  virtual void HideSubViewRow() = 0;
  virtual void ShowMessageBox(MessageKind kind, const std::wstring& text) = 0;
  // Never with the download button.
  virtual void ShowMessageBar(const std::wstring& text, MessageKind kind) = 0;

  // The game list: content view in browser mode, its mini toolbar and the tree column
  // hidden, the game list page built.
  virtual void ShowGameList() = 0;

  virtual void StopGame() = 0;
  virtual void ShowProgress() = 0;
  // The content view's mini toolbar shown, its children laid out, its timer started.
  virtual void ShowContentToolbar() = 0;

  // A course-sort node with id × 10 and kind 6 marks a character course.
  virtual bool IsCharacterCategory(int id) = 0;
  virtual void SetCurrentCourse(int id) = 0;
  // 1 all course files loaded, 17 some failed, -1 none; other values as the store says.
  virtual int LoadAllCourseFile(int id) = 0;
  virtual std::wstring LastError() = 0;
  // The course of `id` exists in the store.
  virtual bool HasCourse(int id) = 0;
  virtual bool HasTreeView() = 0;
  // Loads the study record of every file of the course; the number of files that failed.
  virtual int LoadCourseStudyRecords(int id) = 0;

  // Column 0 of the main splitter (the course tree): shown and expanded, or hidden.
  virtual void ShowTreeColumn() = 0;
  virtual void HideTreeColumn() = 0;
  // Rebuilds the tree for course `id` (or for no course data when `withCourse` is
  // false), starting at sort `sortId` (0: every root).
  virtual void RefreshTreeList(int id, bool withCourse, int sortId) = 0;
  virtual void Trace(const std::wstring& text) = 0;
};

constexpr int kGameListCourse = 5050;
constexpr int kMainPageCourse = 5035;
constexpr int kFirstCourseCommand = 5031;
constexpr int kLastCourseCommand = 5070;

inline bool IsCourseCommand(int id) { return id >= kFirstCourseCommand && id <= kLastCourseCommand; }

// The interface text that names course category `id`: the name its link shows in the
// pages' row of course links ("Conversations" for 5039); -1 for a category without one.
// The course-sort nodes of a category are its units and groups, never the category.
int CourseNameTextId(int id);

// Runs the switch to category `id` through the host.
void RunCourseSwitch(ICourseSwitchHost& host, int id);
