// The lasting key of a page the program builds: what the browser view's history keeps of
// it, and what the course tree gives for its own pages and takes back to build one again.
#pragma once

#include <cstdint>

// What a key names: a page of the course tree (a node's, or a character's of a character
// course), the page of a character opened by its text (a sentence's character link, a word
// double-clicked), the game list.
enum class PageKind : uint8_t { None, Tree, Character, GameList };

// What names a page beyond the course tree's life. A tree page: the course category, the
// node's lasting key (for a character of a character course, its course's), the handle
// of the record it was built from (released at the next rebuild, never reused) and the
// page it was built with. A character's page: the character (also a tree character's).
// Where the learner is on a page with cards: the card reached (a sentence card's number,
// a character card's place in its course; 0 for none) and the learn type of the cards
// when they are shown in place of the list (0: the list).
struct PageHistoryKey {
  PageKind kind = PageKind::None;
  int courseId = 0;
  uint32_t node = 0;
  uint32_t handle = 0;
  int page = 0;
  int card = 0;
  int learnType = 0;
  uint32_t character = 0;

  bool Valid() const { return kind != PageKind::None; }
  // The same page (its place on it aside).
  bool SamePage(const PageHistoryKey& other) const {
    return kind == other.kind && courseId == other.courseId && node == other.node && handle == other.handle &&
           character == other.character;
  }
};
