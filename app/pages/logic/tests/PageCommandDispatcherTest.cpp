#include "pageslogic/PageCommandDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PageCommandFakes.h"
#include "shellcore/PageHelpers.h"

namespace {

using namespace pagefakes;

std::vector<std::wstring> Dispatch(std::wstring_view address, bool mainWindow = true, bool treeView = true,
                              bool contentView = true) {
  Log log;
  FakeFrame frame(log);
  frame.mainWindow = mainWindow;
  frame.treeView = treeView;
  frame.contentView = contentView;
  DispatchAppCommand(address, frame);
  return log.calls;
}

using Calls = std::vector<std::wstring>;

struct Row {
  const wchar_t* address;
  Calls calls;
};

void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) EXPECT_EQ(Dispatch(row.address), row.calls) << row.address;
}

TEST(PageCommandDispatcher, EveryVerbReachesItsTarget) {
  ExpectRows({
      // Course and sort numbers come first in "gotocourse": only the third value counts.
      {L"app://gotocourse/?course=5048&sort=3&data=1a2b", {L"SelectCourseItem 1a2b"}},
      {L"app://gotocourse/?a=1&b=2", {L"SelectCourseItem 0"}},
      {L"app://gotosort/?course=1&data=ff&id=2", {L"SelectCourseItem ff"}},
      {L"app://playmovie/?x=1&data=film.avi&data=other", {L"PlayMovie film.avi"}},
      {L"app://playsound/?text=ni3hao3", {L"SpeakText ni3hao3 1"}},
      {L"app://gotochar/?data=中", {L"ShowCharacterPage 中"}},
      {L"app://gotocontent/?data=1a2b&id=3", {L"OpenItemPage 1a2b 3"}},
      {L"app://characteritem/?course=1&page=2&data=c0&id=9", {L"OpenItemPage c0 2"}},
      {L"app://gotocharacter/?data=c0", {L"OpenItemPage c0 0"}},
      {L"app://opencourse/?id=5033", {L"OnCourseCommand 5033", L"SelectRootItem"}},
      // The game list is the whole page: no tree root replaces it.
      {L"app://opencourse/?id=5050", {L"OnCourseCommand 5050"}},
      {L"app://characterfunc/?action=remember&data=17", {L"CharacterAction 17 remember"}},
      {L"app://imagefunc/?action=forget&id=4&data=2f", {L"ImageAction forget 2f 4"}},
      {L"app://roleplay/?data=a", {L"LoadItemsFromTemplate a"}},
      {L"app://roleplayauto/?data=b", {L"StartRolePlayAuto b"}},
      {L"app://followread/?t=我的家", {L"ShowRecordPane 1 我的家"}},
      // The start of a film is a time text in units of 100 ns; 64-bit, so 300 s fits.
      {L"app://gotomoviepos/?start=0:05:00.000&end=9", {L"SetCycleStart 3000000000", L"SetCycleEnd 9"}},
      {L"app://gotomusicpos/?start=12&end=20",
       {L"SeekContentSound 12", L"SetCycleStart 12", L"SetCycleEnd 20"}},
      {L"app://cycleread/?on=false", {L"SetCycleRead 0"}},
      {L"app://rungame/?index=3", {L"StartGamePlugin 3"}},
      {L"app://setconfig/?lheight=20&fsize=18&bgcolor=ffffff&desbgcolor=ff&fontchc=0&fontengc=10",
       {L"SetContentConfig 20 18 16777215 255 0 16"}},
      {L"app://tabswitch/?action=learn&type=flashcard", {L"SetTabMode 1", L"SetLearnType 1", L"UpdateCard"}},
      {L"app://tabswitch/?action=learn&type=sentence", {L"SetTabMode 1", L"SetLearnType 2", L"UpdateCard"}},
      {L"app://tabswitch/?action=learn&type=dialog", {L"SetTabMode 1", L"SetLearnType 3", L"UpdateCard"}},
      {L"app://tabswitch/?action=learn&type=character", {L"SetTabMode 1", L"SetLearnType 4", L"UpdateCard"}},
      {L"app://tabswitch/?action=learn&type=other", {L"SetTabMode 1", L"UpdateCard"}},
      {L"app://sentencegoto/?action=pre", {L"GotoPrevItem"}},
      {L"app://sentencegoto/?action=next", {L"GotoNextItem"}},
      {L"app://sentencegoto/?action=Next", {}},
      {L"app://getlearnrecord/?type=updatedata&action=day&framename=f1&index=2",
       {L"ShowLearnRecordTables 2 day f1"}},
      {L"app://getlearnrecord/?type=refcurcourse&page=2", {L"ShowAnalysisChart 2 5048"}},
      {L"app://getlearnrecord/?type=other&page=2", {}},
      {L"app://courseaction/?method=gotonext", {L"GotoNextItem"}},
      {L"app://courseaction/?method=gotopre", {L"GotoPrevItem"}},
      {L"app://courseaction/?action=forget", {L"CourseAction forget"}},
      {L"app://courseaction/?other=1", {}},
      {L"app://gotocourseitem/?id=5048&data=3c", {L"SelectItemByKey 5048 3c"}},
      {L"app://floatfunc/?action=timerinterval&value=5", {L"SetFloatSetting 0 5"}},
      {L"app://floatfunc/?action=skipremember&value=1", {L"SetFloatSetting 1 1"}},
      {L"app://floatfunc/?action=alwaysshow&value=1", {L"SetFloatSetting 3 1"}},
      {L"app://floatfunc/?action=volume&value=1", {}},
      {L"app://gotocmd/?x=1", {L"ShowPlainMessage app://gotocmd/?x=1"}},
  });
}

TEST(PageCommandDispatcher, EdgeCases) {
  ExpectRows({
      {L"app://floatfunc/?action=autoread&value=", {L"SetFloatSetting 2 0"}},
      {L"app://tabswitch/?action=self&type=dialog", {L"SetTabMode 0"}},
      {L"app://courseaction/?method=gotonext&action=remember", {L"CourseAction remember"}},
      {L"app://courseaction/?action=remember&method=gotopre", {L"GotoPrevItem"}},
      // Only the font size changes: every other value stays -1 (keep the stored one).
      {L"app://setconfig/?fsize=18", {L"SetContentConfig -1 18 -1 -1 -1 -1"}},
      // What is not a whole number keeps the stored value (-1), never 0 over it; the store
      // refuses numbers out of range.
      {L"app://setconfig/?fsize=NaN&lheight=12px&bgcolor=%23zzz&fontchc=-1&fontengc=1234567890abcdef",
       {L"SetContentConfig -1 -1 -1 -1 -1 -1"}},
      {L"app://setconfig/?fsize=&lheight=%2018%20&desbgcolor=16777216&fontchc=FFFFFF",
       {L"SetContentConfig 18 -1 -1 376926742 16777215 -1"}},
      {L"app://setconfig/?fsize=2147483648&lheight=99999", {L"SetContentConfig 99999 -1 -1 -1 -1 -1"}},
      {L"app://cycleread/?on=TRUE", {L"SetCycleRead 1"}},
      {L"app://getlearnrecord/?type=refcurcourse&rang=global&page=1", {L"ShowAnalysisChart 1 240"}},
      {L"app://gotochar/?x=1", {}},
      {L"app://play%20sound/?a=b", {L"SpeakText b 1"}},
      // The last occurrence of a key wins; numbers read their leading digits only.
      {L"app://gotocontent/?id=1&data=5&id=+7x", {L"OpenItemPage 5 7"}},
      {L"app://gotocontent/?id=abc&data=zz", {L"OpenItemPage 0 0"}},
      // More than 8 hexadecimal digits is no handle.
      {L"app://gotocontent/?data=123456789&id=1", {L"OpenItemPage 0 1"}},
      // Keys are compared in lower case, values exactly.
      {L"app://gotocontent/?DATA=1a&ID=2", {L"OpenItemPage 1a 2"}},
      {L"app://tabswitch/?action=Learn&type=dialog", {L"SetTabMode 0"}},
      // Without "?" (or with "?" first) nothing happens.
      {L"app://gotocontent", {}},
      {L"app://?data=1", {}},
      {L"", {}},
      {L"res://Halvane.dll/x.html?data=1", {}},
  });
}

TEST(PageCommandDispatcher, EngineForms) {
  ExpectRows({
      // With and without the "/" the engine may put before "?".
      {L"app://gotocontent/?data=1a2b&id=3", {L"OpenItemPage 1a2b 3"}},
      {L"app://gotocontent?data=1a2b&id=3", {L"OpenItemPage 1a2b 3"}},
      {L"app:gotocontent?data=1a2b&id=3", {L"OpenItemPage 1a2b 3"}},
      // Upper-case scheme and verb.
      {L"APP://GOTOCONTENT/?data=1A2B&id=3", {L"OpenItemPage 1a2b 3"}},
      {L"App://PlaySound?text=a", {L"SpeakText a 1"}},
      // Percent-encoded Chinese, decoded once as UTF-8.
      {L"app://playsound/?text=%E6%88%91%E7%9A%84%E5%AE%B6", {L"SpeakText 我的家 1"}},
      {L"app://gotochar?data=%E4%B8%AD", {L"ShowCharacterPage 中"}},
      // Once only: an escaped "%" stays a "%"; an escaped "&" stays inside its value.
      {L"app://playsound/?text=100%2541", {L"SpeakText 100%41 1"}},
      {L"app://playsound/?text=a%26id%3D2&x=1", {L"SpeakText a&id=2 1"}},
      // Keys are decoded too.
      {L"app://gotocontent/?%64ata=10&id=1", {L"OpenItemPage 10 1"}},
      // "%20" goes before anything else, in the verb and in the values.
      {L"app://play%20sound?text=ni%20hao", {L"SpeakText nihao 1"}},
      // Bad escapes and bad UTF-8 stay as written.
      {L"app://playsound/?text=%E6%88x%zz", {L"SpeakText %E6%88x%zz 1"}},
      // A handle the tree does not know is passed on unchanged: the tree refuses it.
      {L"app://gotocontent/?data=ffffffff&id=1", {L"OpenItemPage ffffffff 1"}},
      {L"app://imagefunc/?action=remember&id=1&data=deadbeef", {L"ImageAction remember deadbeef 1"}},
  });
}

TEST(PageCommandDispatcher, UnknownVerbsShowTheAddressAsPlainText) {
  // The markup a page could put into an address reaches the box as text; the box is
  // never asked to read markup.
  const std::wstring address = L"app://<b>bold</b>&amp;/?x=<i>1</i>";
  EXPECT_EQ(Dispatch(address), Calls{L"ShowPlainMessage " + address});
  EXPECT_EQ(Dispatch(L"app://nosuchverb?x=1"), Calls{L"ShowPlainMessage app://nosuchverb?x=1"});
  // A verb that would not fit the old 29-character buffer is simply unknown.
  const std::wstring longVerb = L"app://" + std::wstring(40, L'a') + L"/?x=1";
  EXPECT_EQ(Dispatch(longVerb), Calls{L"ShowPlainMessage " + longVerb});
  // The box needs no main window.
  EXPECT_EQ(Dispatch(L"app://nosuchverb?x=1", false), Calls{L"ShowPlainMessage app://nosuchverb?x=1"});
}

TEST(PageCommandDispatcher, NothingWithoutMainWindowAndNoTreeCallsWithoutTree) {
  for (const wchar_t* address :
       {L"app://gotocontent/?data=1&id=1", L"app://playsound/?t=a", L"app://opencourse/?id=5033",
        L"app://setconfig/?fsize=1", L"app://floatfunc/?action=autoread&value=1"})
    EXPECT_TRUE(Dispatch(address, false).empty()) << address;

  // Without the tree view only the frame's part runs.
  EXPECT_EQ(Dispatch(L"app://opencourse/?id=5033", true, false), Calls{L"OnCourseCommand 5033"});
  EXPECT_EQ(Dispatch(L"app://gotomusicpos/?start=3&end=4", true, false), Calls{L"SeekContentSound 3"});
  EXPECT_EQ(Dispatch(L"app://tabswitch/?action=learn&type=dialog", true, false),
            (Calls{L"SetTabMode 1", L"SetLearnType 3"}));
  for (const wchar_t* address : {L"app://gotocontent/?data=1&id=1", L"app://imagefunc/?action=remember&id=1&data=2",
                                 L"app://courseaction/?action=remember", L"app://cycleread/?on=true"})
    EXPECT_TRUE(Dispatch(address, true, false).empty()) << address;

  // Without the content view the sound is not sought, the range is still set.
  EXPECT_EQ(Dispatch(L"app://gotomusicpos/?start=3&end=4", true, true, false),
            (Calls{L"SetCycleStart 3", L"SetCycleEnd 4"}));
}

TEST(PageCommandDispatcher, ParsesTheAddress) {
  const ParsedAppAddress a = ParseAppAddress(L"APP://Play%20Sound/?a=%20b");
  EXPECT_TRUE(a.valid);
  EXPECT_EQ(a.verb, L"playsound");
  EXPECT_EQ(a.command, int(APP_PLAYSOUND));
  EXPECT_EQ(a.pairs, L"a=b");
  // Only one trailing "/" is dropped.
  EXPECT_EQ(ParseAppAddress(L"app://gotocontent//?x").verb, L"gotocontent/");
  EXPECT_EQ(ParseAppAddress(L"app://gotocontent//?x").command, int(APP_UNKNOWN));
  EXPECT_FALSE(ParseAppAddress(L"app://gotocontent").valid);
  EXPECT_FALSE(ParseAppAddress(L"http://gotocontent/?x").valid);
}

// What the handlers of a copied table were given.
std::vector<std::wstring> g_reached;
void NoteReached(const PageCommand& c) { g_reached.emplace_back(c.address); }

// Every row reaches its own handler, whatever it reads: the table's rows with their
// handlers replaced, and a row of each reading added as a new verb would be. Only the
// rows that read the address itself run without the main window; nothing else is called
// (no address box for a verb that has its row).
TEST(PageCommandDispatcher, EveryRowCallsItsHandler) {
  std::vector<VerbRow> rows(VerbTable().begin(), VerbTable().end());
  ASSERT_FALSE(rows.empty());
  for (VerbRow& row : rows) row.handler = NoteReached;
  rows.push_back({L"addedaddress", PairReading::Address, NoteReached});
  rows.push_back({L"addedfirstvalue", PairReading::FirstValue, NoteReached});
  rows.push_back({L"addedfirstdata", PairReading::FirstData, NoteReached});
  rows.push_back({L"addedfirstthree", PairReading::FirstThree, NoteReached});
  rows.push_back({L"addedallpairs", PairReading::AllPairs, NoteReached});
  for (const VerbRow& row : rows) {
    const std::wstring address = L"app://" + std::wstring(row.verb) + L"/?data=1&id=2";
    for (bool mainWindow : {true, false}) {
      Log log;
      FakeFrame frame(log);
      frame.mainWindow = mainWindow;
      g_reached.clear();
      DispatchAppCommand(address, frame, rows);
      const bool runs = mainWindow || row.reading == PairReading::Address;
      EXPECT_EQ(g_reached, runs ? Calls{address} : Calls{}) << address << " main window " << mainWindow;
      EXPECT_TRUE(log.calls.empty()) << address;
    }
  }
}

}  // namespace

// The dispatcher's table and the verbs ParseAppCommand knows are the same list, so that
// no known verb falls through to the address box and no row is unreachable.
TEST(PageCommandDispatcher, TableHoldsEveryKnownVerbOnce) {
  std::vector<std::wstring_view> dispatched = DispatchedVerbs(), known = AppCommandVerbs();
  std::sort(dispatched.begin(), dispatched.end());
  std::sort(known.begin(), known.end());
  EXPECT_EQ(std::adjacent_find(dispatched.begin(), dispatched.end()), dispatched.end());
  EXPECT_EQ(dispatched, known);
}
