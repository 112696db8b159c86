#include "pageslogic/PageCommandDispatcher.h"

#include <cwctype>
#include <limits>

#include "platform/TextCodec.h"
#include "shellcommon/PercentEscapes.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/PageHelpers.h"

namespace {

// The course category of the game list page.
constexpr int kGameListCategory = 5050;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = wchar_t(std::towlower(wint_t(c)));
  return text;
}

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
    if (value > int64_t(std::numeric_limits<int>::max()) + 1) value = int64_t(std::numeric_limits<int>::max()) + 1;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
  return int(value);
}

// A handle written in hexadecimal; 0 when empty or longer than 8 digits.
uint32_t ReadHandle(const std::wstring& text) {
  if (text.empty()) return 0;
  std::string bytes = platform::WideToGbkOrEmpty(text);
  if (bytes.size() > 259) bytes.resize(259);
  uint32_t value = 0;
  if (!HexTextToBytes(bytes.c_str(), &value, int(bytes.size()))) return 0;
  return value;
}

int64_t ReadTime(const std::wstring& text) {
  std::string bytes = platform::WideToGbkOrEmpty(text);
  if (bytes.size() > 254) bytes.resize(254);
  return TimeTextToReferenceTime(bytes.c_str());
}

// Takes the next pair off `rest`: key (lower case) and value, each percent-decoded once.
// The key is empty for a pair without "=".
void NextPair(std::wstring& rest, std::wstring& key, std::wstring& value) {
  std::wstring rawKey;
  const std::wstring rawValue = SplitKeyValue(rest, rawKey);
  key = Lower(DecodePercentEscapes(rawKey));
  value = DecodePercentEscapes(rawValue);
}

std::wstring FirstValue(std::wstring pairs) {
  std::wstring key, value;
  NextPair(pairs, key, value);
  return value;
}

// The value of the first "data" pair; false when there is none.
bool FirstData(std::wstring pairs, std::wstring& value) {
  std::wstring key;
  while (!pairs.empty()) {
    NextPair(pairs, key, value);
    if (key == L"data") return true;
  }
  return false;
}

// Calls `keep(key, value)` for every pair; the last occurrence of a key wins because it
// is kept last.
template <class F>
void AllPairs(std::wstring pairs, F keep) {
  std::wstring key, value;
  while (!pairs.empty()) {
    NextPair(pairs, key, value);
    keep(key, value);
  }
}

int LearnTypeOf(const std::wstring& type) {
  if (type == L"flashcard") return 1;
  if (type == L"sentence") return 2;
  if (type == L"dialog") return 3;
  if (type == L"character") return 4;
  return 0;
}

}  // namespace

ParsedAppAddress ParseAppAddress(std::wstring_view address) {
  ParsedAppAddress parsed;
  if (!StartsWithNoCase(address, L"app:")) return parsed;
  std::wstring rest(address.substr(4));
  if (rest.compare(0, 2, L"//") == 0) rest.erase(0, 2);
  for (size_t at = rest.find(L"%20"); at != std::wstring::npos; at = rest.find(L"%20", at))
    rest.erase(at, 3);
  const size_t question = rest.find(L'?');
  if (question == std::wstring::npos || question == 0) return parsed;
  std::wstring verb = rest.substr(0, question);
  if (!verb.empty() && verb.back() == L'/') verb.pop_back();
  parsed.valid = true;
  parsed.verb = Lower(verb);
  parsed.command = ParseAppCommand(parsed.verb);
  parsed.pairs = rest.substr(question + 1);
  return parsed;
}

void DispatchAppCommand(std::wstring_view address, IPageCommandFrame& frame) {
  const ParsedAppAddress parsed = ParseAppAddress(address);
  if (!parsed.valid) {
    DebugTrace(L"Page command ignored: %s", std::wstring(address));
    return;
  }
  const std::wstring& pairs = parsed.pairs;
  const int code = parsed.command;

  if (code == APP_GOTOCMD || code == APP_UNKNOWN) {
    // Shown as plain text: the address comes from a page and is never read as markup.
    frame.ShowPlainMessage(std::wstring(address));
    return;
  }
  if (code == 16) return;  // no verb maps here
  if (!frame.HasMainWindow()) {
    DebugTrace(L"Page command without main window: %s", parsed.verb);
    return;
  }
  IPageCommandTree* tree = frame.Tree();

  switch (code) {
    case APP_GOTOCOURSE: {
      // Course and sort numbers come first; only the third value, the handle, is used.
      std::wstring rest = pairs, key, value;
      std::wstring third;
      for (int i = 0; i < 3; ++i) {
        NextPair(rest, key, value);
        if (i == 2) third = value;
      }
      if (tree) tree->SelectCourseItem(ReadHandle(third));
      break;
    }
    case APP_GOTOSORT: {
      uint32_t handle = 0;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"data") handle = ReadHandle(v);
      });
      if (tree) tree->SelectCourseItem(handle);
      break;
    }
    case APP_PLAYMOVIE: {
      std::wstring text;
      if (FirstData(pairs, text)) frame.PlayMovie(text);
      break;
    }
    case APP_PLAYSOUND:
      frame.SpeakText(FirstValue(pairs), 1);
      break;
    case APP_GOTOCHAR: {
      std::wstring text;
      if (FirstData(pairs, text)) frame.ShowCharacterPage(text);
      break;
    }
    case APP_GOTOCONTENT:
    case APP_CHARACTERITEM: {
      const wchar_t* pageKey = code == APP_GOTOCONTENT ? L"id" : L"page";
      int page = 0;
      uint32_t handle = 0;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == pageKey) page = ReadDecimal(v);
        else if (k == L"data") handle = ReadHandle(v);
      });
      if (tree) tree->OpenItemPage(handle, page);
      break;
    }
    case APP_OPENCOURSE: {
      const int id = ReadDecimal(FirstValue(pairs));
      frame.OnCourseCommand(id);
      // The course switch may have rebuilt the tree. The game list has no tree: its
      // switch leaves the previous category's tree, whose root page would replace the list.
      if (id == kGameListCategory) break;
      if (IPageCommandTree* t = frame.Tree()) t->SelectRootItem();
      break;
    }
    case APP_CHARACTERFUNC: {
      std::wstring action;
      int index = 0;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"action") action = v;
        else if (k == L"data") index = ReadDecimal(v);
      });
      frame.CharacterAction(index, action);
      break;
    }
    case APP_IMAGEFUNC: {
      std::wstring action;
      int key = 0;
      uint32_t handle = 0;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"action") action = v;
        else if (k == L"id") key = ReadDecimal(v);
        else if (k == L"data") handle = ReadHandle(v);
      });
      if (tree) tree->ImageAction(action, handle, key);
      break;
    }
    case APP_ROLEPLAY:
    case APP_ROLEPLAYAUTO: {
      uint32_t handle = 0;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"data") handle = ReadHandle(v);
      });
      if (tree) {
        if (code == APP_ROLEPLAY) tree->LoadItemsFromTemplate(handle);
        else tree->StartRolePlayAuto(handle);
      }
      break;
    }
    case APP_FOLLOWREAD:
      frame.ShowRecordPane(true, FirstValue(pairs));
      break;
    case APP_GOTOMOVIEPOS: {
      int64_t start = 0;
      int end = 0;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"start") start = ReadTime(v);
        else if (k == L"end") end = ReadDecimal(v);
      });
      if (tree) {
        tree->SetCycleStart(start);
        tree->SetCycleEnd(end);
      }
      break;
    }
    case APP_GOTOMUSICPOS: {
      int start = 0, end = 0;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"start") start = ReadDecimal(v);
        else if (k == L"end") end = ReadDecimal(v);
      });
      if (frame.HasContentView()) frame.SeekContentSound(start);
      if (tree) {
        tree->SetCycleStart(start);
        tree->SetCycleEnd(end);
      }
      break;
    }
    case APP_CYCLEREAD:
      if (tree) tree->SetCycleRead(Lower(FirstValue(pairs)) == L"true");
      break;
    case APP_RUNGAME:
      frame.StartGamePlugin(ReadDecimal(FirstValue(pairs)));
      break;
    case APP_SETCONFIG: {
      int lineHeight = -1, fontSize = -1;
      int32_t bg = -1, descriptionBg = -1, chinese = -1, english = -1;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"lheight") lineHeight = ReadDecimal(v);
        else if (k == L"fsize") fontSize = ReadDecimal(v);
        else if (k == L"bgcolor") bg = int32_t(ReadHandle(v));
        else if (k == L"desbgcolor") descriptionBg = int32_t(ReadHandle(v));
        else if (k == L"fontchc") chinese = int32_t(ReadHandle(v));
        else if (k == L"fontengc") english = int32_t(ReadHandle(v));
      });
      frame.SetContentConfig(lineHeight, fontSize, bg, descriptionBg, chinese, english);
      break;
    }
    case APP_TABSWITCH: {
      std::wstring action, type;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"action") action = v;
        else if (k == L"type") type = v;
      });
      const int mode = action == L"learn" ? 1 : 0;
      frame.SetTabMode(mode);
      if (mode == 1) {
        if (const int learnType = LearnTypeOf(type)) frame.SetLearnType(learnType);
        if (tree) tree->UpdateCard();
      }
      break;
    }
    case APP_SENTENCEGOTO: {
      std::wstring action;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"action") action = v;
      });
      if (!tree) break;
      if (action == L"pre") tree->GotoPrevItem();
      else if (action == L"next") tree->GotoNextItem();
      break;
    }
    case APP_GETLEARNRECORD: {
      std::wstring action, frameName, type;
      bool global = false;
      int page = 0, index = 0;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"action") action = v;
        else if (k == L"framename") frameName = v;
        else if (k == L"type") type = v;
        else if (k == L"rang") global = v == L"global";
        else if (k == L"page" && !v.empty()) page = ReadDecimal(v);
        else if (k == L"index" && !v.empty()) index = ReadDecimal(v);
      });
      if (type == L"updatedata") frame.ShowLearnRecordTables(index, action, frameName);
      else if (type == L"refcurcourse") frame.ShowAnalysisChart(page, global ? 240 : frame.CurrentCourse());
      break;
    }
    case APP_COURSEACTION: {
      std::wstring lastKey, lastValue;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"method" || k == L"action") {
          lastKey = k;
          lastValue = v;
        }
      });
      if (!tree) break;
      if (lastKey == L"method") {
        if (lastValue == L"gotonext") tree->GotoNextItem();
        else if (lastValue == L"gotopre") tree->GotoPrevItem();
      } else if (lastKey == L"action") {
        tree->CourseAction(lastValue);
      }
      break;
    }
    case APP_GOTOCOURSEITEM: {
      int id = 0;
      uint32_t handle = 0;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"id") id = ReadDecimal(v);
        else if (k == L"data") handle = ReadHandle(v);
      });
      if (tree) tree->SelectItemByKey(id, handle);
      break;
    }
    case APP_FLOATFUNC: {
      std::wstring name;
      int value = 0;
      AllPairs(pairs, [&](const std::wstring& k, const std::wstring& v) {
        if (k == L"action") name = v;
        else if (k == L"value" && !v.empty()) value = ReadDecimal(v);
      });
      if (name == L"timerinterval") frame.SetFloatSetting(FloatSetting::AutoSwitchInterval, value);
      else if (name == L"skipremember") frame.SetFloatSetting(FloatSetting::SkipRemember, value);
      else if (name == L"autoread") frame.SetFloatSetting(FloatSetting::AutoRead, value);
      else if (name == L"alwaysshow") frame.SetFloatSetting(FloatSetting::AlwaysShowTranslate, value);
      break;
    }
    default:
      break;
  }
}

void TraceCommandNotBuilt(std::wstring_view verb) {
  DebugTrace(L"Page command not built yet: %s", std::wstring(verb));
}
