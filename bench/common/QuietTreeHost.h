// The course tree's host as the windowless benchmarks give it: the page roads a benchmark
// does not take do nothing, and questions are answered no.
#pragma once

#include "coursetree/ItemTreeLogic.h"

namespace benchtree {

class QuietTreeHost : public IItemTreeHost {
 public:
  void ShowWarning(int) override {}
  int AskQuestion(int) override { return 0; }
  _Character_Dict_Item* DictionaryEntry(int) override { return nullptr; }
  void PlayPageSound(const char*) override {}
  void ShowAnalysisChart(int) override {}
  int ShowContentPage(CourseTreeItem&, int) override { return 1; }
  int ShowCharacterPage(CourseTreeItem&, int) override { return 1; }
  int ShowCharacterListPage(CourseTreeItem&, int) override { return 1; }
  void LinkCharacters(CCourseTree&) override {}
};

}  // namespace benchtree
