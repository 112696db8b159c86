/*
 * Links the dictionary's characters into the character courses of a course tree, writes the paged
 * list XML of one course, and shows list and character pages through the tree host. LinkCharacters
 * records the tree and its generation, then LinkCharacterGroups walks the dictionary and hangs
 * detached records at the ends of each group's chain. ShowCharacterListPage counts the pages,
 * builds the XML with BuildCharacterListXml, renders it with the template engine and loads it into
 * the host. A character page is built first, under the store's lock, and kept in m_lastPage;
 * PresentCharacterPage then loads it. m_pCharacterCourse, the course shown last, supplies
 * neighbours, place and member lookups until the tree is rebuilt.
 */
#include "characterpages/CharacterCourses.h"

#include "Formwyn.h"
#include "coursetree/ListPage.h"
#include "platform/SafeFormat.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/HandleRegistry.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/PageHelpers.h"
#include "shellcore/PageStore.h"

namespace {

constexpr int kRecordTitleTextId = 0x100002;
constexpr int kStatusTitleTextId = 0x100003;
// The HSK level under a character of the list: a format with the level as %d.
constexpr int kHskLevelTextId = 0x10e235;
constexpr const wchar_t* kHskLevel = L"HskLevel%d";
constexpr int kFirstUnusedPosition = 3755;  // five positions of row 55 hold no character
constexpr int kLastUnusedPosition = 3759;

// The course's nextInGroup is the head of its chain and lastInGroup the tail. The two are set and
// cleared together, so a non-null head implies a tail. An append links both ways and adds one to
// count.
void LinkAtEnd(CourseTreeItem& course, CourseTreeItem* character) {
  if (!course.nextInGroup) {
    course.nextInGroup = character;
  } else {
    course.lastInGroup->nextInGroup = character;
    character->previousInGroup = course.lastInGroup;
  }
  course.lastInGroup = character;
  ++course.count;
}

// "[[a href='app://gotocharacter?data=HANDLE&page=N']]": the "&" escaped for the XML and
// for the HTML the template writes it into.
std::string PageLink(uint32_t handle, int page) {
  // The "&" is written as "&amp;amp;": reading the XML leaves "&amp;", which the HTML then reads
  // as a plain "&" between the two query values.
  return "[[a href='app://gotocharacter?data=" + CHandleRegistry::FormatHandle(handle) + "&amp;amp;page=" +
         std::to_string(page) + "']]";
}

// Without a text function, an empty text is converted, so the element is still written, empty.
std::string UiGbk(const CharacterListInput& input, int id, size_t limit) {
  return CharacterPageText(input.text ? input.text(id) : std::wstring(), limit);
}

// The caller passes only members whose character pointer is set; the entry is dereferenced
// unchecked.
void ListElement(std::string& out, const CourseTreeItem& character, const CharacterListInput& input) {
  const _Character_Dict_Item& entry = *character.character;
  out += "<List>\n";
  AppendXmlElement(out, "CourseID", std::to_string(input.courseId));
  AppendXmlElement(out, "Value", CHandleRegistry::FormatHandle(character.handle));
  AppendXmlElement(out, "ContentType", "CharacterItem");
  // A zero code word gives an empty text, which also skips the picture request below.
  const std::wstring text = entry.codeWord ? std::wstring(1, wchar_t(entry.codeWord)) : std::wstring();
  const std::string gbk = CharacterPageText(text, 127);
  AppendXmlElement(out, "CHValue", gbk);
  AppendXmlElement(out, "Title", gbk);
  AppendXmlElement(out, "IsHsk", entry.hskLevel > 0 ? "true" : "false");
  std::wstring hskLevel = input.text ? input.text(kHskLevelTextId) : std::wstring();
  // The language file's text is a format from data: the safe formatter takes it.
  AppendXmlElement(out, "HskLevel",
                   CharacterPageText(platform::FormatWide(hskLevel.empty() ? kHskLevel : hskLevel, entry.hskLevel), 259));
  AppendXmlElement(out, "HavePic", "");
  AppendXmlElement(out, "ShowCount", "true");
  AppendXmlElement(out, "RecordTitle", UiGbk(input, kRecordTitleTextId, 259));
  AppendXmlElement(out, "StatusTitle", UiGbk(input, kStatusTitleTextId, 259));
  AppendXmlElement(out, "Record", std::to_string(entry.study.learnCount));
  // Only status 1 counts as learned here; status 2, set when a page is seen, shows as false.
  AppendXmlElement(out, "LearnStatus", entry.study.status == 1 ? "true" : "false");
  const std::wstring picture = input.picture && !text.empty() ? input.picture(text) : std::wstring();
  std::wstring address = TempPictureAddress(picture);
  // A missing picture, or a name that is not a plain file name, yields an empty address, so the
  // shared empty picture is shown instead.
  if (address.empty()) address = TempPictureAddress(kEmptyPicture);
  AppendXmlElement(out, "ImageInformation",
          "[[li class=\"BodyImage\"]][[img src=\"" + EscapePageText(platform::WideToGbkOrEmpty(address)) +
              "\"/]][[/li]]");
  // The readings' pinyin fields are joined with " , ": two readings "a" and "b" give "a , b".
  std::wstring pinyin;
  for (size_t i = 0; i < entry.readings.size(); ++i) {
    if (i > 0) pinyin += L" , ";
    pinyin += platform::FieldText(entry.readings[i].pinyin, 8);
  }
  AppendXmlElement(out, "Description", CharacterPageText(pinyin, 127));
  out += "</List>\n";
}

}  // namespace

// A slot's own code word wins whatever the position. Otherwise the position becomes two GBK bytes:
// position 95 gives row 95/94 = 1 and column 95%94 = 1, so bytes B1 A2. A decoded character is
// stored back into the slot, so later calls return it at once.
std::wstring SlotCharacter(_Character_Dict_Item& slot, int position) {
  if (slot.codeWord) return std::wstring(1, wchar_t(slot.codeWord));
  if (position < 0 || position >= kGb2312Positions) return {};
  if (position >= kFirstUnusedPosition && position <= kLastUnusedPosition) return {};
  const char bytes[2] = {char(0xB0 + position / 94), char(0xA1 + position % 94)};
  std::wstring wide;
  if (!platform::DecodeGbk(std::string_view(bytes, 2), wide) || wide.size() != 1) return {};
  slot.codeWord = uint32_t(wide[0]);
  return wide;
}

// Courses are keyed by id. Ids 101 to 999 are level groups keyed level*100 + strokes, so level 2
// with 7 strokes finds course 207. Ids above 1000 are HSK groups keyed 1000 + level. Any other id
// with a name is a name group. Counts and chains are reset first, so each link starts from empty
// groups.
int LinkCharacterGroups(CCourseTree& tree, ICharacterSource& dictionary) {
  std::map<int, CourseTreeItem*> levelGroups, hskGroups;
  std::map<std::wstring, CourseTreeItem*> nameGroups;
  for (CourseTreeItem* course : tree.CharacterCourses()) {
    course->count = 0;
    course->nextInGroup = course->lastInGroup = nullptr;
    // When two courses have the same key, the first keeps it.
    if (course->id > 100 && course->id < 1000) {
      levelGroups.emplace(course->id, course);
    } else if (course->id > 1000) {
      hskGroups.emplace(course->id, course);
    } else if (!course->name.empty()) {
      nameGroups.emplace(course->name, course);
    }
  }
  DebugTrace(L"Show Character Course! 0x%x", unsigned(tree.CharacterCourses().size()));

  int added = 0;
  int position = 0;
  // Position advances in the loop step, so every skipped slot still counts and the position stays
  // the slot's index.
  for (_Character_Dict_Item* slot = dictionary.First(); slot; slot = dictionary.Next(), ++position) {
    if (slot->strokeCount == 0 || slot->readingCount == 0) continue;
    if (!slot->loaded) {
      // Read now, the entry joins its groups in this walk; one that cannot be read joins
      // by what its slot holds.
      if (_Character_Dict_Item* completed = dictionary.Complete(position)) slot = completed;
    }
    const std::wstring character = SlotCharacter(*slot, position);
    if (character.empty()) {
      // Past the table no later position can give a character, so the walk ends. Inside it, the
      // unused positions or a failed decode only skip the slot.
      if (position >= kGb2312Positions) break;
      continue;
    }
    CourseTreeItem* groups[3] = {};
    auto level = levelGroups.find(slot->level * 100 + slot->strokeCount);
    if (level != levelGroups.end()) groups[0] = level->second;
    if (!slot->readings.empty()) {
      auto name = nameGroups.find(platform::FieldText(slot->readings[0].secondText, 8));
      if (name != nameGroups.end()) groups[1] = name->second;
    }
    auto hsk = hskGroups.find(1000 + slot->hskLevel);
    if (hsk != hskGroups.end()) groups[2] = hsk->second;
    // One character may join up to three groups, each with its own record, so the count returned
    // is records, not characters.
    for (CourseTreeItem* course : groups) {
      if (!course) continue;
      CourseTreeItem record;
      record.type = kTreeCharacter;
      record.id = slot->strokeCount;
      record.name = character;
      record.character = slot;
      LinkAtEnd(*course, tree.AddDetachedItem(record));
      ++added;
    }
  }
  return added;
}

// Rounds up: 30 characters give 1 page, 31 give 2, 0 or fewer give 0.
int CharacterTotalPages(int count) { return count <= 0 ? 0 : (count + kCharactersPerPage - 1) / kCharactersPerPage; }

// Traced: pages 1 to 6 show 1..7; page 7 shows 6..12; page 13, where (13+1)%7 == 0, shows 12..18;
// page 8 gives first 7*(8/7) = 7, so 7..13. last is capped at totalPages, and more is set only
// when pages remain after it.
PageNumberRange CharacterPageNumbers(int page, int totalPages) {
  PageNumberRange range;
  range.page = page < 1 ? 1 : page;
  const int p = range.page;
  if (p <= 6) {
    range.first = 1;
  } else if (p == 7) {
    range.first = 6;
  } else if ((p + 1) % kPageNumbersShown == 0) {
    range.first = p - 1;
  } else {
    range.first = kPageNumbersShown * (p / kPageNumbersShown);
  }
  range.last = std::min(range.first + kPageNumbersShown - 1, totalPages);
  range.more = range.last < totalPages;
  return range;
}

std::string BuildCharacterListXml(const CharacterListInput& input) {
  const CourseTreeItem* course = input.course;
  // Empty for no course or no members. ShowCharacterListPage already refuses such a course before
  // this call.
  if (!course || course->count <= 0) return {};
  const int total = CharacterTotalPages(course->count);
  const PageNumberRange range = CharacterPageNumbers(input.page, total);
  const int page = range.page;
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<Root>\n";
  AppendXmlElement(out, "ResourceLink", "Halvane.dll");
  if (course->sort) {
    AppendXmlElement(out, "Title", UiGbk(input, course->sort->nameStringId, 259));
    AppendXmlElement(out, "DescriptionEng", UiGbk(input, int(course->sort->wordH), 259));
  }
  // The hidden link elements are still written empty, so the template always finds all three.
  if (page <= 1) {
    out += "<HaveUsrPreLink>hidden</HaveUsrPreLink>\n<UsrPreLink></UsrPreLink>\n<UsrEndPreLink></UsrEndPreLink>\n";
  } else {
    out += "<HaveUsrPreLink>show</HaveUsrPreLink>\n";
    AppendXmlElement(out, "UsrPreLink", PageLink(course->handle, page - 1));
    out += "<UsrEndPreLink>[[/a]]</UsrEndPreLink>\n";
  }
  // The next link shows only while a later page exists.
  if (total > 1 && page < total) {
    out += "<HaveUsrNextLink>show</HaveUsrNextLink>\n";
    AppendXmlElement(out, "UsrNextLink", PageLink(course->handle, page + 1));
    out += "<UsrEndNextLink>[[/a]]</UsrEndNextLink>\n";
  } else {
    out += "<HaveUsrNextLink>hidden</HaveUsrNextLink>\n<UsrNextLink></UsrNextLink>\n<UsrEndNextLink></UsrEndNextLink>\n";
  }
  out += "<PageList>\n";
  for (int n = range.first; n <= range.last; ++n) {
    if (n == page) {
      out += "[[strong]]" + std::to_string(n) + "[[/strong]]\n";
    } else {
      out += PageLink(course->handle, n) + std::to_string(n) + "[[/a]]\n";
    }
  }
  if (range.more) out += PageLink(course->handle, range.last + 1) + "...[[/a]]\n";
  out += "</PageList>\n";
  // Page 2 lists members 31 to 60. A member without an entry still takes its place in the
  // numbering but writes no element.
  const int firstNumber = kCharactersPerPage * (page - 1) + 1;
  const int lastNumber = kCharactersPerPage * page;
  int number = 0;
  for (const CourseTreeItem* member : GroupMembers(*course)) {
    ++number;
    if (number < firstNumber) continue;
    if (number > lastNumber) break;
    if (member->character) ListElement(out, *member, input);
  }
  out += "</Root>\n";
  return out;
}

CCharacterRoad::CCharacterRoad(IItemTreeHost& host, GlyphFontSettings fonts)
    : m_host(host), m_pages(host.ProgramFolder(), std::move(fonts)) {}

// Forget runs first, so no course or character of an earlier tree outlives the relink. The
// generation kept here lets TreeKept notice a later rebuild. Without a store the tree is still
// recorded, but no group gets members.
void CCharacterRoad::LinkCharacters(CCourseTree& tree, CZYDicFileManage* store) {
  Forget();
  m_tree = &tree;
  m_treeGeneration = tree.Generation();
  m_courseId = tree.CourseData() ? tree.CourseData()->courseId : tree.CourseId();
  if (!store) {
    DebugTrace(L"Character courses: no file store");
    return;
  }
  CStoreCharacterSource source(*store);
  LinkCharacterGroups(tree, source);
}

// Shows an error page in the host instead of the requested page, and always returns 0.
int CCharacterRoad::Fail(const std::wstring& what) {
  DebugTrace(L"Page failed: %s", what);
  m_host.LoadHtml(BuildErrorPage(what, m_host.UiText(kErrorPageHeadingTextId)), L"", false);
  return 0;
}

int CCharacterRoad::ShowCharacterListPage(CourseTreeItem& course, int page, const CharacterPageSettings& settings) {
  // The course and page total are recorded before the empty check, so RequestFor and MemberFor use
  // this course even when the list fails.
  m_pCharacterCourse = &course;
  m_nTotalPages = CharacterTotalPages(course.count);
  if (course.count <= 0) {
    DebugTrace(L"No child items\r\n");
    return Fail(L"\"" + course.name + L"\" has no characters to list.");
  }
  CharacterListInput input;
  input.course = &course;
  input.courseId = m_courseId;
  input.page = page;
  input.text = [this](int id) { return m_host.UiText(id); };
  input.picture = [this](std::wstring_view character) {
    return EnsureGlyphPicture(m_pages.Renderer(), character, GLYPH_REGULAR);
  };
  m_lastXml = BuildCharacterListXml(input);

  const std::filesystem::path folder = m_host.ProgramFolder();
  // The template buffer is released with delete[] right after Parse, before the result is checked,
  // so both the failing and the succeeding path free it.
  char* templ = LoadHtmlResource(folder, CPageStore::kDefaultLibrary, kListTemplate);
  if (!templ) return Fail(L"The page template " + std::wstring(kListTemplate) + L" is missing.");
  CZyTemplate engine;
  engine.SetLanguage(m_host.ContentLanguage());
  engine.SetCourse(course.handle);
  engine.SetDefaultResFile(CPageStore::kDefaultLibrary.data());
  // The engine gets the same below-1-corrected page as the XML, so both agree on which page is
  // shown.
  engine.SetPage(CharacterPageNumbers(page, m_nTotalPages).page);
  engine.SetTotalPage(m_nTotalPages);
  // The cards of the list page are studied as word cards are: reveal, read aloud, go on.
  engine.SetAutoSwitchInterval(settings.autoSwitchInterval);
  engine.SetSkipRemember(settings.skipRemember);
  engine.SetAlwaysShowTranslate(settings.alwaysShowTranslate);
  engine.SetAutoRead(settings.autoRead);
  const PageLook look = m_host.Look();
  engine.SetWebDefaultConfig(look.colorCh, look.colorEng, look.bgColor, look.desBgColor, look.fontSize, look.lineHeight);
  const wchar_t* html =
      engine.Parse(templ, m_lastXml.c_str(), "Halvane.dll", TemplateLoadResource, TemplateGetString, nullptr);
  delete[] templ;
  if (!html) return Fail(L"The character list could not be rendered: " + std::wstring(engine.GetLastError()));
  // A host that cannot load the page is only traced; the call still reports 1.
  if (!m_host.LoadHtml(html, L"History", true)) DebugTrace(L"Get Browse view failed!");
  return 1;
}

// Walks the group in order and returns the first record of the entry; it finds nothing once the
// tree is rebuilt, because CharacterCourse is then null.
CourseTreeItem* CCharacterRoad::MemberFor(const _Character_Dict_Item* entry) const {
  CourseTreeItem* course = CharacterCourse();
  if (!entry || !course) return nullptr;
  for (CourseTreeItem* member : GroupMembers(*course))
    if (member->character == entry) return member;
  return nullptr;
}

// A group end gives a neighbour handle of 0. Without a live course, total, place and the
// remembered count stay 0. The count is written into the entry's study block as a side effect of
// building the request.
CharacterPageRequest CCharacterRoad::RequestFor(CourseTreeItem& character) {
  CharacterPageRequest request;
  if (character.character && character.character->codeWord)
    request.text = std::wstring(1, wchar_t(character.character->codeWord));
  request.previous = character.previousInGroup ? character.previousInGroup->handle : 0;
  request.next = character.nextInGroup ? character.nextInGroup->handle : 0;
  int remembered = 0;
  if (CourseTreeItem* course = CharacterCourse()) {
    remembered = CountLearned(*course, 1);
    request.position = GetItemIndex(course, &character);
    request.total = course->count;
  }
  if (character.character) character.character->study.rememberedCount = remembered;
  return request;
}

const CharacterPageResult& CCharacterRoad::BuildCharacterPage(CourseTreeItem& character, CZYDicFileManage* store,
                                                              const CharacterPageSettings& settings) {
  // The result is reset first, so a record without an entry leaves result 1 and no HTML, and
  // PresentCharacterPage then loads nothing.
  m_lastPage = {};
  if (!character.character) return m_lastPage;
  const CharacterPageRequest request = RequestFor(character);
  m_pCharacterItem = &character;
  m_lastPage = m_pages.Build(store, request, settings, [this](int id) { return m_host.UiText(id); });
  if (!m_lastPage.error.empty()) DebugTrace(L"Character page not shown: %s", m_lastPage.error);
  // The seen mark is set after the build, so the page shows the status from before this visit. It
  // is set whenever a store is given, even when the page failed to render, and it never lowers
  // status 1.
  if (store && character.character->study.status != 1) character.character->study.status = 2;
  return m_lastPage;
}

const CharacterPageResult& CCharacterRoad::BuildTextPage(const std::wstring& text, CZYDicFileManage* store,
                                                         const CharacterPageSettings& settings) {
  // A text page has no neighbours or place, and it changes neither the character kept here nor any
  // study status.
  CharacterPageRequest request;
  request.text = text;
  m_lastPage = m_pages.Build(store, request, settings, [this](int id) { return m_host.UiText(id); });
  if (!m_lastPage.error.empty()) DebugTrace(L"Character page not shown: %s", m_lastPage.error);
  return m_lastPage;
}

// Loads only a page that has HTML and returns the last build's result, 1 or 0, whether the load
// succeeded or not.
int CCharacterRoad::PresentCharacterPage() {
  if (m_lastPage.Shown() && !m_host.LoadHtml(m_lastPage.html, L"History", true)) DebugTrace(L"Get Browse view failed!");
  return m_lastPage.result;
}

// Runs both steps back to back, for a caller that does not need to release the store's lock
// between them.
int CCharacterRoad::ShowCharacterPage(CourseTreeItem& character, CZYDicFileManage* store,
                                      const CharacterPageSettings& settings) {
  BuildCharacterPage(character, store, settings);
  return PresentCharacterPage();
}
