/*
 * Turns an "app:" link clicked in a page into one call on the main frame or the course tree view.
 * ParseAppAddress strips the scheme, an optional "//" and every "%20", splits the verb from the
 * pair list at the first "?", and lower-cases the verb. DispatchAppCommand then finds the verb's
 * row, reads the pairs as that row says and calls its handler with a PageCommand. The PageCommand
 * holds the address, the frame, the tree (null when the frame has none) and the decoded pairs.
 * Handlers read values through Find, Text, Decimal and Handle, where the last pair with a given
 * key wins.
 */
#include "pageslogic/PageCommandDispatcher.h"

#include <cwctype>
#include <limits>
#include <utility>
#include <vector>

#include "platform/TextCodec.h"
#include "shellcommon/PercentEscapes.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/PageHelpers.h"
#include "shellcore/SettingsStore.h"

namespace {

// The course category of the game list page.
constexpr int kGameListCategory = 5050;

// Compares one wide character at a time through towlower, so "APP:" and "App:" both match "app:".
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towlower(wint_t(text[i])) != std::towlower(wint_t(prefix[i]))) return false;
  return true;
}

// The leading decimal integer (white space and a sign allowed); 0 when there is none.
// Saturates instead of wrapping.
int ReadDecimal(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(wint_t(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // The cap is one above INT_MAX so that "-2147483648" comes out exactly as INT_MIN after
    // negation; it also keeps a long run of digits from overflowing the 64-bit sum.
    if (value > int64_t(std::numeric_limits<int>::max()) + 1) value = int64_t(std::numeric_limits<int>::max()) + 1;
  }
  if (negative) value = -value;
  // A positive value over INT_MAX (kept at INT_MAX + 1 by the loop) ends at INT_MAX: "99999999999"
  // gives 2147483647, "  -12ab" gives -12, "abc" gives 0.
  if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
  return int(value);
}

// A handle written in hexadecimal; 0 when empty or longer than 8 digits.
uint32_t ReadHandle(const std::wstring& text) {
  if (text.empty()) return 0;
  // The text is converted to GBK bytes and cut to 259 bytes before the hex parse; a failed parse
  // gives 0, which the tree only traces.
  std::string bytes = platform::WideToGbkOrEmpty(text);
  if (bytes.size() > 259) bytes.resize(259);
  uint32_t value = 0;
  if (!HexTextToBytes(bytes.c_str(), &value, int(bytes.size()))) return 0;
  return value;
}

int64_t ReadTime(const std::wstring& text) {
  // Cut to 254 bytes before conversion; the result is the 64-bit cycle start that SetCycleStart
  // takes.
  std::string bytes = platform::WideToGbkOrEmpty(text);
  if (bytes.size() > 254) bytes.resize(254);
  return TimeTextToReferenceTime(bytes.c_str());
}

// Takes the next pair off `rest`: key (lower case) and value, each percent-decoded once.
// The key is empty for a pair without "=".
void NextPair(std::wstring& rest, std::wstring& key, std::wstring& value) {
  std::wstring rawKey;
  // The split runs on the raw text and decoding comes after it, so an escaped "=" inside a value
  // does not split the pair. The key is lower-cased after decoding, so "DATA" matches the
  // handlers' "data"; values keep their case.
  const std::wstring rawValue = SplitKeyValue(rest, rawKey);
  key = platform::LowerText(DecodePercentEscapes(rawKey));
  value = DecodePercentEscapes(rawValue);
}

// Zero for any other name, which TabSwitch takes as "leave the learn type as it is".
int LearnTypeOf(const std::wstring& type) {
  if (type == L"flashcard") return 1;
  if (type == L"sentence") return 2;
  if (type == L"dialog") return 3;
  if (type == L"character") return 4;
  return 0;
}

void ShowAddress(const PageCommand& c) {
  // Shown as plain text: the address comes from a page and is never read as markup.
  c.frame.ShowPlainMessage(std::wstring(c.address));
}

// Course and sort numbers come first; only the third value, the handle, is used.
void GotoCourse(const PageCommand& c) {
  // A link with fewer than three pairs has an empty third value, which reads as handle 0.
  if (c.tree) c.tree->SelectCourseItem(ReadHandle(c.Value(2)));
}

void GotoSort(const PageCommand& c) {
  if (c.tree) c.tree->SelectCourseItem(c.Handle(L"data"));
}

void PlayMovie(const PageCommand& c) {
  // Without a "data" pair nothing is played; an empty data value is still passed on.
  if (const std::wstring* text = c.Find(L"data")) c.frame.PlayMovie(*text);
}

// The hint is always 1 for pages; the first value is spoken whatever its key.
void PlaySound(const PageCommand& c) { c.frame.SpeakText(c.Value(0), 1); }

void GotoChar(const PageCommand& c) {
  if (const std::wstring* text = c.Find(L"data")) c.frame.ShowCharacterPage(*text);
}

void GotoContent(const PageCommand& c) {
  // A missing "id" passes Decimal's fallback as the page.
  if (c.tree) c.tree->OpenItemPage(c.Handle(L"data"), c.Decimal(L"id"));
}

// Serves both "characteritem" and "gotocharacter"; the page comes from "page", not "id".
void CharacterItem(const PageCommand& c) {
  if (c.tree) c.tree->OpenItemPage(c.Handle(L"data"), c.Decimal(L"page"));
}

void OpenCourse(const PageCommand& c) {
  const int id = ReadDecimal(c.Value(0));
  c.frame.OnCourseCommand(id);
  // The course switch may have rebuilt the tree. The game list has no tree: its switch
  // leaves the previous category's tree, whose root page would replace the list.
  if (id == kGameListCategory) return;
  // The tree is asked of the frame again here instead of using c.tree, which was taken before the
  // switch and may no longer be the frame's tree view.
  if (IPageCommandTree* tree = c.frame.Tree()) tree->SelectRootItem();
}

// Goes to the frame, not the tree, so it runs even without a tree view; the index range is checked
// by the study actions, not here.
void CharacterFunc(const PageCommand& c) { c.frame.CharacterAction(c.Decimal(L"data"), c.Text(L"action")); }

void ImageFunc(const PageCommand& c) {
  // The 1 or 0 that the tree returns is not used here.
  if (c.tree) c.tree->ImageAction(c.Text(L"action"), c.Handle(L"data"), c.Decimal(L"id"));
}

void RolePlay(const PageCommand& c) {
  if (c.tree) c.tree->LoadItemsFromTemplate(c.Handle(L"data"));
}

void RolePlayAuto(const PageCommand& c) {
  if (c.tree) c.tree->StartRolePlayAuto(c.Handle(L"data"));
}

void FollowRead(const PageCommand& c) { c.frame.ShowRecordPane(true, c.Value(0)); }

void GotoMoviePos(const PageCommand& c) {
  if (!c.tree) return;
  const std::wstring* start = c.Find(L"start");
  // Start is parsed as a time text and end as a plain decimal; a link without "start" sets start
  // 0.
  c.tree->SetCycleStart(start ? ReadTime(*start) : 0);
  c.tree->SetCycleEnd(c.Decimal(L"end"));
}

void GotoMusicPos(const PageCommand& c) {
  const int start = c.Decimal(L"start");
  // The seek does not need the tree view, so it happens even when there is none.
  if (c.frame.HasContentView()) c.frame.SeekContentSound(start);
  if (!c.tree) return;
  c.tree->SetCycleStart(start);
  c.tree->SetCycleEnd(c.Decimal(L"end"));
}

void CycleRead(const PageCommand& c) {
  // Any case of "true" turns cycle reading on; anything else, including an empty value, turns it
  // off.
  if (c.tree) c.tree->SetCycleRead(platform::LowerText(c.Value(0)) == L"true");
}

// The game index is not range-checked here; the frame ignores numbers outside 0 to 9.
void RunGame(const PageCommand& c) { c.frame.StartGamePlugin(ReadDecimal(c.Value(0))); }

// A page setting as the page writes it (sizes in decimal, colours in hexadecimal); -1,
// which keeps the stored value, for a key not given and for anything that is not such a
// number: "NaN" or "#zzz" must not become 0 over the learner's setting. The store refuses
// numbers outside what a page can show.
int SettingOf(const PageCommand& c, std::wstring_view key, int base) {
  const std::wstring* text = c.Find(key);
  int value = -1;
  // A present key with an unreadable value ends at -1, just like an absent key.
  if (text && !ReadSettingNumber(platform::WideToUtf8Lossy(*text), base, value)) value = -1;
  return value;
}

void SetConfig(const PageCommand& c) {
  // Line height and font size are read in decimal, the four colours in hexadecimal, in the order
  // SetContentConfig takes them.
  c.frame.SetContentConfig(SettingOf(c, L"lheight", 10), SettingOf(c, L"fsize", 10), SettingOf(c, L"bgcolor", 16),
                           SettingOf(c, L"desbgcolor", 16), SettingOf(c, L"fontchc", 16),
                           SettingOf(c, L"fontengc", 16));
}

void TabSwitch(const PageCommand& c) {
  // Values are not lower-cased, so only an exact "learn" selects mode 1; "Learn" or a missing
  // action selects mode 0, and then the learn type and the cards are left alone.
  const int mode = c.Text(L"action") == L"learn" ? 1 : 0;
  c.frame.SetTabMode(mode);
  if (mode != 1) return;
  if (const int learnType = LearnTypeOf(c.Text(L"type"))) c.frame.SetLearnType(learnType);
  if (c.tree) c.tree->UpdateCard();
}

void SentenceGoto(const PageCommand& c) {
  if (!c.tree) return;
  const std::wstring action = c.Text(L"action");
  // Only the exact lower-case values move; any other action does nothing.
  if (action == L"pre") c.tree->GotoPrevItem();
  else if (action == L"next") c.tree->GotoNextItem();
}

void GetLearnRecord(const PageCommand& c) {
  const std::wstring type = c.Text(L"type");
  // Empty values are skipped, so "index=3&index=" reads 3; with no non-empty index the value is 0.
  const int index = c.Decimal(L"index", 0, true);
  if (type == L"updatedata") {
    c.frame.ShowLearnRecordTables(index, c.Text(L"action"), c.Text(L"framename"));
  } else if (type == L"refcurcourse") {
    const bool global = c.Text(L"rang") == L"global";
    // "global" passes 240 in place of the frame's current course.
    c.frame.ShowAnalysisChart(c.Decimal(L"page", 0, true), global ? 240 : c.frame.CurrentCourse());
  }
}

// The last of the keys "method" and "action" met decides.
void CourseAction(const PageCommand& c) {
  if (!c.tree) return;
  // Searching from the back makes the last key win: "action=remember&method=gotonext" only moves
  // on and marks nothing. A method with an unknown value still ends the search.
  for (auto it = c.pairs.rbegin(); it != c.pairs.rend(); ++it) {
    if (it->first == L"method") {
      if (it->second == L"gotonext") c.tree->GotoNextItem();
      else if (it->second == L"gotopre") c.tree->GotoPrevItem();
      return;
    }
    if (it->first == L"action") {
      c.tree->CourseAction(it->second);
      return;
    }
  }
}

void GotoCourseItem(const PageCommand& c) {
  if (c.tree) c.tree->SelectItemByKey(c.Decimal(L"id"), c.Handle(L"data"));
}

void FloatFunc(const PageCommand& c) {
  static constexpr std::pair<std::wstring_view, FloatSetting> kSettings[] = {
      {L"timerinterval", FloatSetting::AutoSwitchInterval},
      {L"skipremember", FloatSetting::SkipRemember},
      {L"autoread", FloatSetting::AutoRead},
      {L"alwaysshow", FloatSetting::AlwaysShowTranslate},
  };
  const std::wstring name = c.Text(L"action");
  // An unknown setting name does nothing; the value defaults to 0, skipping empty values.
  for (const auto& [settingName, setting] : kSettings)
    if (name == settingName) c.frame.SetFloatSetting(setting, c.Decimal(L"value", 0, true));
}

// One row per verb: what the dispatcher reads off the pairs and what it calls (every row's
// handler is called, whatever it reads). Every verb of ParseAppCommand has its row; any
// other verb shows the address.
constexpr VerbRow kVerbRows[] = {
    {L"gotocourse", PairReading::FirstThree, GotoCourse},
    {L"gotosort", PairReading::AllPairs, GotoSort},
    {L"playmovie", PairReading::FirstData, PlayMovie},
    {L"playsound", PairReading::FirstValue, PlaySound},
    {L"gotocmd", PairReading::Address, ShowAddress},
    {L"gotochar", PairReading::FirstData, GotoChar},
    {L"gotocontent", PairReading::AllPairs, GotoContent},
    {L"characteritem", PairReading::AllPairs, CharacterItem},
    {L"gotocharacter", PairReading::AllPairs, CharacterItem},
    {L"opencourse", PairReading::FirstValue, OpenCourse},
    {L"characterfunc", PairReading::AllPairs, CharacterFunc},
    {L"imagefunc", PairReading::AllPairs, ImageFunc},
    {L"roleplay", PairReading::AllPairs, RolePlay},
    {L"roleplayauto", PairReading::AllPairs, RolePlayAuto},
    {L"followread", PairReading::FirstValue, FollowRead},
    {L"gotomoviepos", PairReading::AllPairs, GotoMoviePos},
    {L"gotomusicpos", PairReading::AllPairs, GotoMusicPos},
    {L"cycleread", PairReading::FirstValue, CycleRead},
    {L"rungame", PairReading::FirstValue, RunGame},
    {L"setconfig", PairReading::AllPairs, SetConfig},
    {L"tabswitch", PairReading::AllPairs, TabSwitch},
    {L"sentencegoto", PairReading::AllPairs, SentenceGoto},
    {L"getlearnrecord", PairReading::AllPairs, GetLearnRecord},
    {L"courseaction", PairReading::AllPairs, CourseAction},
    {L"gotocourseitem", PairReading::AllPairs, GotoCourseItem},
    {L"floatfunc", PairReading::AllPairs, FloatFunc},
};

// An exact match on the lower-cased verb; with duplicate verbs the first row wins.
const VerbRow* FindRow(std::span<const VerbRow> rows, std::wstring_view verb) {
  for (const VerbRow& row : rows)
    if (row.verb == verb) return &row;
  return nullptr;
}

// Takes the pairs off `list` as `reading` says.
std::vector<std::pair<std::wstring, std::wstring>> ReadPairs(std::wstring list, PairReading reading) {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  std::wstring key, value;
  switch (reading) {
    case PairReading::Address:
      break;
    case PairReading::FirstValue:
    case PairReading::FirstThree:
      // Exactly one or three pairs are appended, even when the list runs out first, so Value(0) to
      // Value(2) always refer to stored pairs.
      for (int n = reading == PairReading::FirstValue ? 1 : 3; n > 0; --n) {
        NextPair(list, key, value);
        pairs.emplace_back(key, value);
      }
      break;
    case PairReading::FirstData:
      while (!list.empty()) {
        NextPair(list, key, value);
        // Only the first "data" pair is kept and the rest of the list is not read, so here the
        // first "data" wins, unlike Find; with none the result is empty.
        if (key == L"data") return {{key, value}};
      }
      break;
    case PairReading::AllPairs:
      while (!list.empty()) {
        NextPair(list, key, value);
        pairs.emplace_back(key, value);
      }
      break;
  }
  return pairs;
}

}  // namespace

// Positional, whatever the key; an empty string past the last pair.
std::wstring PageCommand::Value(size_t n) const { return n < pairs.size() ? pairs[n].second : std::wstring(); }

// Searches from the back so the last pair with the key wins. With nonEmptyOnly an empty value is
// passed over for an earlier one: "a=1&a=" gives "1". The pointer refers into this command's
// pairs.
const std::wstring* PageCommand::Find(std::wstring_view key, bool nonEmptyOnly) const {
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
    if (it->first == key && !(nonEmptyOnly && it->second.empty())) return &it->second;
  return nullptr;
}

std::wstring PageCommand::Text(std::wstring_view key) const {
  const std::wstring* v = Find(key);
  return v ? *v : std::wstring();
}

int PageCommand::Decimal(std::wstring_view key, int fallback, bool nonEmptyOnly) const {
  const std::wstring* v = Find(key, nonEmptyOnly);
  return v ? ReadDecimal(*v) : fallback;
}

// A missing key gives empty text and so handle 0.
uint32_t PageCommand::Handle(std::wstring_view key) const { return ReadHandle(Text(key)); }

std::span<const VerbRow> VerbTable() { return kVerbRows; }

ParsedAppAddress ParseAppAddress(std::wstring_view address) {
  ParsedAppAddress parsed;
  if (!StartsWithNoCase(address, L"app:")) return parsed;
  std::wstring rest(address.substr(4));
  if (rest.compare(0, 2, L"//") == 0) rest.erase(0, 2);
  // Every "%20" is erased before percent decoding, in the verb and the values alike, so an encoded
  // space disappears instead of becoming a space.
  for (size_t at = rest.find(L"%20"); at != std::wstring::npos; at = rest.find(L"%20", at))
    rest.erase(at, 3);
  const size_t question = rest.find(L'?');
  // Without a "?", or with nothing before it, the address is invalid: "app:gotocourse" alone is
  // only traced.
  if (question == std::wstring::npos || question == 0) return parsed;
  std::wstring verb = rest.substr(0, question);
  if (!verb.empty() && verb.back() == L'/') verb.pop_back();
  parsed.valid = true;
  parsed.verb = platform::LowerText(verb);
  parsed.command = ParseAppCommand(parsed.verb);
  parsed.pairs = rest.substr(question + 1);
  return parsed;
}

void DispatchAppCommand(std::wstring_view address, IPageCommandFrame& frame) {
  DispatchAppCommand(address, frame, kVerbRows);
}

// The checks run in this order: an invalid address is traced; an unknown verb shows the address,
// even without the main window; an address row runs with no tree and no pairs; every other row
// needs the main window.
void DispatchAppCommand(std::wstring_view address, IPageCommandFrame& frame, std::span<const VerbRow> rows) {
  const ParsedAppAddress parsed = ParseAppAddress(address);
  if (!parsed.valid) {
    DebugTrace(L"Page command ignored: %s", std::wstring(address));
    return;
  }
  const VerbRow* row = FindRow(rows, parsed.verb);
  if (!row) {
    ShowAddress(PageCommand{address, frame, nullptr, {}});
    return;
  }
  if (row->reading == PairReading::Address) {
    row->handler(PageCommand{address, frame, nullptr, {}});
    return;
  }
  if (!frame.HasMainWindow()) {
    DebugTrace(L"Page command without main window: %s", parsed.verb);
    return;
  }
  // The tree is taken once per command and may be null; each handler that uses it checks it.
  row->handler(PageCommand{address, frame, frame.Tree(), ReadPairs(parsed.pairs, row->reading)});
}

// Always lists the built-in table in table order, whatever rows the three-argument overload is
// given.
std::vector<std::wstring_view> DispatchedVerbs() {
  std::vector<std::wstring_view> verbs;
  for (const VerbRow& row : kVerbRows) verbs.push_back(row.verb);
  return verbs;
}
