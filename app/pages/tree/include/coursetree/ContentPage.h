// The content page of a course item (a lesson, movie, sound or other page entry): its
// content XML from the course file, rendered through the item's or the course's content
// template, with its sentences captured as the cards of the page and its sound played
// through the page's sound callback. Windowless: the frame and the content view are
// reached through IContentPageHost. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "coursetree/CardNavigator.h"
#include "coursetree/ItemTreeLogic.h"

class StudyActions;

// The frame's settings a content page renders with.
struct ContentSettings {
  int tabMode = 0;             // 1 learn tab
  int learnType = 5;           // 1 flash cards
  int autoSwitchInterval = 0;
  int skipRemember = 0;
  int alwaysShowTranslate = 0;
  int autoRead = 0;
};

// Where the page goes.
enum class PageTarget { Content, SubView };

// What a content page reaches outside the tree: the file store, the two browsers, the
// movie row, the page sound and the status-bar progress.
class IContentPageHost {
 public:
  virtual ~IContentPageHost() = default;
  virtual ContentSettings Settings() const = 0;
  // The item's content XML read from its course file (LoadCourseItem); false on failure.
  virtual bool LoadCourseItem(_Course_Item& item, int index) = 0;
  virtual bool HasBrowser(PageTarget target) const = 0;
  virtual bool LoadPageHtml(PageTarget target, const std::wstring& html) = 0;
  virtual void ClearHistory(PageTarget target) = 0;
  // A movie item: the lower row of the right splitter shown and the content view in
  // movie mode.
  virtual void ShowMovieRow() = 0;
  // PlaySoundCallback: the page's sound by its GBK name.
  virtual void PlayPageSound(const char* gbkName) = 0;
  virtual void ShowProgress() {}
  virtual void HideProgress() {}
  virtual void ProgressRange(int, int) {}
  virtual void ProgressPos(int) {}
  // The page-ready waiter of a flash-card page: 1 started, 0 no main window, -1 failed.
  virtual int RestartPageReady() { return 1; }
};

class CContentPage {
 public:
  static constexpr const char* kDefaultLibrary = "Halvane.dll";

  CContentPage(CItemTreeLogic& logic, IItemTreeHost& tree, StudyActions& study, CardDeck& deck)
      : m_logic(logic), m_tree(tree), m_study(study), m_deck(deck) {}

  void SetHost(IContentPageHost* host) { m_host = host; }

  // The page of `item` (tree types lesson, movie, other, sound); the result of GotoItem.
  int Show(CourseTreeItem& item, int page);

  // The template the item renders with (its own, else "TEMPLATE_CONTENT_<course>.HTML")
  // and its library; empty name when no course is known.
  static std::pair<std::string, std::string> TemplateOf(const _Course_Item& item, int courseId);
  // The lines of an item's page, captured through its template without playing its sound
  // (role play); empty when it has none or cannot be rendered.
  std::vector<_Dict_Explain_RolePlay_Item> CaptureLines(CourseTreeItem& item);
  // The last page rendered (for tools and tests).
  const std::wstring& LastHtml() const { return m_lastHtml; }

 private:
  int Fail(const std::wstring& what);
  static bool CaptureTemplateLines(const char* templ, const _Course_Item& record, const std::string& library, int page,
                                   int language, const std::wstring& sysPath,
                                   std::vector<_Dict_Explain_RolePlay_Item>& lines, std::wstring& error);

  CItemTreeLogic& m_logic;
  IItemTreeHost& m_tree;
  StudyActions& m_study;
  CardDeck& m_deck;
  IContentPageHost* m_host = nullptr;
  std::wstring m_lastHtml;
};
