// The character courses of the course tree: the dictionary's characters linked into the
// groups of the character courses (by level and stroke count, by HSK level, by the
// second text of the first reading), the paged character list of a course, thirty to a
// page with a small picture of each, and the character page opened from it with its
// neighbours and place in the course. No windows: the tree's host shows the HTML.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Lexmora.h"
#include "characterpages/CharacterPage.h"
#include "coursetree/CourseTree.h"
#include "coursetree/ItemTreeLogic.h"
#include "glyph/GlyphPictures.h"

constexpr int kCharactersPerPage = 30;
constexpr int kPageNumbersShown = 7;

// The dictionary as the walk reads it, in position order.
class ICharacterSource {
 public:
  virtual ~ICharacterSource() = default;
  // The slots in position order (GetFirstCharacterItem, GetNextCharacterItem).
  virtual _Character_Dict_Item* First() = 0;
  virtual _Character_Dict_Item* Next() = 0;
  // The slot of a position with its entry read (GetCharacterInfo by position).
  virtual _Character_Dict_Item* Complete(int position) = 0;
};

// The file store as a character source.
class CStoreCharacterSource : public ICharacterSource {
 public:
  explicit CStoreCharacterSource(CZYDicFileManage& store) : m_store(store) {}
  _Character_Dict_Item* First() override { return m_store.GetFirstCharacterItem(); }
  _Character_Dict_Item* Next() override { return m_store.GetNextCharacterItem(); }
  // The store reads a negative position as 0: refused here, as every index a page sends.
  _Character_Dict_Item* Complete(int position) override {
    return position >= 0 ? m_store.GetCharacterInfo(position) : nullptr;
  }

 private:
  CZYDicFileManage& m_store;
};

// The character of a slot: its code word, else the GB2312 character of its position
// (written into the code word). Empty for the five unused positions 3,755 to 3,759 and
// beyond the table.
std::wstring SlotCharacter(_Character_Dict_Item& slot, int position);

// Links every character of `dictionary` into the groups of the tree's character
// courses: one detached type-7 record per group it joins, in the order level, name, HSK.
// An entry that has to be read first is read and joins its groups in the same walk.
// Returns the number of records added.
int LinkCharacterGroups(CCourseTree& tree, ICharacterSource& dictionary);

// GroupMembers and CountLearned, the walks of a group, are the course tree's
// (coursetree/CourseTree.h).

// The page numbers a list page shows: `first` to `last`, and a "..." link to last + 1
// when `more`. Pages below 1 count as 1.
struct PageNumberRange {
  int page = 1;   // the page after the below-1 rule
  int first = 1;
  int last = 0;
  bool more = false;
};
PageNumberRange CharacterPageNumbers(int page, int totalPages);
// Pages of a course of `count` characters (30 to a page, rounded up).
int CharacterTotalPages(int count);

struct CharacterListInput {
  const CourseTreeItem* course = nullptr;
  int courseId = 0;  // the category, the CourseID of every entry
  int page = 1;
  std::function<std::wstring(int)> text;  // interface text by id
  // The small picture of a character, drawn when missing: its Temp file name, or empty.
  std::function<std::wstring(std::wstring_view)> picture;
};
// The character list page XML (GBK); empty for a course without characters.
std::string BuildCharacterListXml(const CharacterListInput& input);

// The tree's character road: the list pages and the pages of characters reached from
// them, for one tree host.
class CCharacterRoad {
 public:
  static constexpr const wchar_t* kListTemplate = L"template_character_index.html";

  explicit CCharacterRoad(IItemTreeHost& host, GlyphFontSettings fonts = {});

  // The tree host's character roads (the tree view hands them here).
  void LinkCharacters(CCourseTree& tree, CZYDicFileManage* store);
  // The list page of a character course, whose cards take the study switches of
  // `settings` (its look is the host's): 1 shown, 0 failed.
  int ShowCharacterListPage(CourseTreeItem& course, int page, const CharacterPageSettings& settings);
  // The page of a character of a group: 1 shown or nothing to show, 0 no store. In two
  // steps for a caller that holds the file store's lock only while the page is built:
  // BuildCharacterPage (under the lock; the character counts as seen) and
  // PresentCharacterPage (loads the HTML).
  int ShowCharacterPage(CourseTreeItem& character, CZYDicFileManage* store, const CharacterPageSettings& settings);
  const CharacterPageResult& BuildCharacterPage(CourseTreeItem& character, CZYDicFileManage* store,
                                                const CharacterPageSettings& settings);
  int PresentCharacterPage();
  // The page of a text's first character with no navigation values ("gotochar", a word
  // double-clicked in a page), under the store's lock; PresentCharacterPage shows it.
  const CharacterPageResult& BuildTextPage(const std::wstring& text, CZYDicFileManage* store,
                                           const CharacterPageSettings& settings);

  // The request for a character's page from the course shown last: neighbours, total,
  // place. The character's study block takes the remembered count in its second field.
  CharacterPageRequest RequestFor(CourseTreeItem& character);

  // The character of the course shown last whose record is `entry` (after a study mark
  // it is shown again); null when there is none.
  CourseTreeItem* MemberFor(const _Character_Dict_Item* entry) const;

  // Null once the tree they belonged to was rebuilt.
  CourseTreeItem* CharacterCourse() const { return TreeKept() ? m_pCharacterCourse : nullptr; }
  CourseTreeItem* CharacterItem() const { return TreeKept() ? m_pCharacterItem : nullptr; }
  int TotalPages() const { return m_nTotalPages; }
  const std::string& LastXml() const { return m_lastXml; }
  const CharacterPageResult& LastPage() const { return m_lastPage; }
  CCharacterPageBuilder& Pages() { return m_pages; }
  // The tree was rebuilt: its records are gone.
  void Forget() { m_pCharacterCourse = m_pCharacterItem = nullptr; }
  // A page of `course` is shown again from the history (a record of the tree linked last).
  void ShowingCourse(CourseTreeItem& course) { m_pCharacterCourse = &course; }

 private:
  int Fail(const std::wstring& what);
  // The tree the groups were linked in still holds the records kept here. The tree is
  // rebuilt for categories without characters too, and links nothing then.
  bool TreeKept() const { return m_tree && m_tree->Generation() == m_treeGeneration; }

  IItemTreeHost& m_host;
  CCharacterPageBuilder m_pages;
  int m_courseId = 0;  // the category of the tree the groups were linked in
  const CCourseTree* m_tree = nullptr;
  uint64_t m_treeGeneration = 0;
  CourseTreeItem* m_pCharacterCourse = nullptr;
  CourseTreeItem* m_pCharacterItem = nullptr;
  int m_nTotalPages = 0;
  std::string m_lastXml;
  CharacterPageResult m_lastPage;
};
