// Content pages: "春天" of course 5048 from a copy of the demo folder holds every sentence
// as the data library gives it, with its pinyin and translation; its recording is played
// from the sound package; failures after the loading page replace it with the error page.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "TreeTestSupport.h"
#include "contentview/ContentAdapters.h"
#include "contentview/PageSound.h"
#include "coursetree/TreeCommands.h"
#include "platform/TextCodec.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"
#include "shellcore/SettingsStore.h"

using namespace treetest;

namespace {

class RecordingPlayer : public contentview::IContentPlayer {
 public:
  std::vector<std::string> calls;
  int Play() override { return 1; }
  int Play(const std::string& path) override {
    calls.push_back("file " + path);
    return 1;
  }
  int PlayStream(const unsigned char*, const char* type, int length) override {
    calls.push_back(std::string("stream ") + type + " " + std::to_string(length));
    return 1;
  }
  int Stop() override { return 1; }
  int Pause() override { return 0; }
  int Seek(int) override { return 1; }
  int GetStatus() override { return 4; }
  unsigned GetLength() override { return 0; }
  unsigned GetCurrentPos() override { return 0; }
  int GetVolume() override { return 100; }
  void SetVolume(int) override {}
};

class PageScripts : public IPageScriptRunner {
 public:
  std::vector<std::wstring> calls;
  bool CallScript(const std::wstring& name, const std::vector<std::wstring>& arguments) override {
    std::wstring call = name + L"(";
    for (size_t i = 0; i < arguments.size(); ++i) call += (i ? L"|" : L"") + arguments[i];
    calls.push_back(call + L")");
    return true;
  }
};

class ContentHost : public FakeHost, public IContentPageHost {
 public:
  PageScripts scripts;
  int learnType = 5;
  int tabMode = 0;
  int LearnType() const override { return learnType; }
  int TabMode() const override { return tabMode; }
  IPageScriptRunner* ContentScripts() override { return &scripts; }

  ContentHost(const CLanguageTable* ui, CZYDicFileManage& store) : ui_(ui), store_(store) {}

  CTreeCommands* commands = nullptr;
  contentview::CPageSound* sound = nullptr;
  std::vector<std::string> sounds;
  std::vector<std::wstring> pages;
  bool failLoad = false;

  std::wstring UiText(int id) const override { return ui_ ? LoadLangString(*ui_, id, L"") : FakeHost::UiText(id); }
  int ShowContentPage(CourseTreeItem& item, int page) override { return commands->ShowContentPage(item, page); }

  ContentSettings Settings() const override {
    ContentSettings settings;
    settings.tabMode = tabMode;
    settings.learnType = learnType;
    return settings;
  }
  bool LoadCourseItem(_Course_Item& item, int index) override {
    if (failLoad) return false;
    return store_.LoadCourseItem(static_cast<_Course_File_Item*>(item.owner), index) == 1;
  }
  bool HasBrowser(PageTarget) const override { return true; }
  bool LoadPageHtml(PageTarget, const std::wstring& html) override {
    pages.push_back(html);
    return true;
  }
  void ClearHistory(PageTarget) override {}
  void ShowMovieRow() override {}
  void PlayPageSound(const char* name) override {
    sounds.push_back(name);
    if (sound) sound->Play(name);
  }

 private:
  const CLanguageTable* ui_;
  CZYDicFileManage& store_;
};

struct Sentence {
  std::string pinyin, chinese, english;  // UTF-8
};

// The sentences of page `index` of course `id` as the data tool prints them.
std::vector<Sentence> ToolSentences(const fs::path& demo, int id, int index) {
  std::vector<Sentence> out;
#ifdef MORLUNE_LEXMORA_TOOL
  const std::string command = std::string(MORLUNE_LEXMORA_TOOL) + " course '" + demo.string() + "' " +
                              std::to_string(id) + " --content " + std::to_string(index);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  const std::regex block("<SentenceList>\\s*<Pinyin>([^<]*)</Pinyin>\\s*<Chinese>([^<]*)</Chinese>\\s*"
                         "<English>([^<]*)</English>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[1], (*it)[2], (*it)[3]});
#endif
  return out;
}

std::string Utf8(const char* gbk, size_t size) {
  std::string out;
  platform::GbkToUtf8(std::string_view(gbk, platform::FieldLength(gbk, size)), out);
  return out;
}

class DemoContentTest : public ::testing::Test {
 protected:
  explicit DemoContentTest(int courseId = 5048) : courseId_(courseId) {}
  void SetUp() override {
    demo_ = DemoFolder();
    ASSERT_FALSE(demo_.empty()) << "MORLUNE_DEMO is not set";
    const fs::path home = scratch_.Path();
    fs::create_directories(home / "data");
    for (const char* name : {"course.srt", "course5048.dat", "course5048.dat.idx", "course5037.dat",
                             "course5037.dat.idx", "coursesounds.dat", "coursesounds.dat.idx"})
      fs::copy_file(demo_ / "data" / name, home / "data" / name);
    fs::copy(demo_ / "Language", home / "Language", fs::copy_options::recursive);
    ASSERT_TRUE(CopyHalvane(home));
    CLanguageTable content;
    std::wstring language = L"english";
    int index = 0;
    ASSERT_EQ(LoadLanguageFiles(home / "Language", ServiceSettings().languageKey, content, ui_, language, index), 2);
    ASSERT_EQ(ui_.SelectLanguage(L"English"), 1);
    SetPageCallbackContext(home, &ui_);

    ASSERT_EQ(store_.SetCurrentPath(home.wstring().c_str()), 1);
    ASSERT_EQ(store_.LoadCourseSort((home / "data" / "course.srt").string().c_str()), 1);
    const std::string file = "course" + std::to_string(courseId_) + ".dat";
    ASSERT_EQ(store_.LoadCourseFile((home / "data" / file).string().c_str(), courseId_, nullptr, 0), 1);
    ASSERT_EQ(store_.LoadSoundFile((home / "data" / "coursesounds.dat").string().c_str(), nullptr, 0), 1);
    course_ = store_.FindCourse(courseId_);
    ASSERT_NE(course_, nullptr);

    host_.folder = home;
    host_.currentCourse = courseId_;
    for (_tagCourseSortItem* sort = store_.GetFirstCourseSort(); sort; sort = store_.GetNextCourseSort())
      host_.sorts.push_back(sort);
    host_.commands = &commands_;
    host_.sound = &sound_;
    commands_.SetContentHost(&host_);
    control_.onSelect = [this](TreeNode node) { logic_.OnSelectionChanged(node); };
    logic_.RefreshTreeList(course_, 0);
  }
  void TearDown() override {
    commands_.Study().ForgetItems();
    SetPageCallbackContext({}, nullptr);
  }

  int courseId_;
  fs::path demo_;
  ScratchFolder scratch_;
  CLanguageTable ui_;
  CZYDicFileManage store_;
  _Course_Data* course_ = nullptr;
  ContentHost host_{&ui_, store_};
  RecordingPlayer player_;
  contentview::LexmoraPageSoundSource packages_{[this](const std::function<void(CZYDicFileManage*)>& use) { use(&store_); }};
  contentview::CPageSound sound_{player_, packages_, scratch_.Path() / "data"};
  CMemoryTreeControl control_;
  CItemTreeLogic logic_{control_, host_};
  LearningStatistics statistics_{};
  int32_t now_ = 1'700'000'000;
  CTreeCommands commands_{logic_, host_, statistics_, [this] { return now_; }};
};

TEST_F(DemoContentTest, SpringHoldsEverySentenceWithPinyinAndTranslation) {
  const std::vector<Sentence> expected = ToolSentences(demo_, 5048, 1);
  ASSERT_GE(expected.size(), 4u) << "the data tool gave no sentences";

  host_.shown.clear();
  ASSERT_TRUE(logic_.SelectByLabel(L"春天"));
  ASSERT_EQ(host_.pages.size(), 1u);
  ASSERT_FALSE(host_.shown.empty());
  EXPECT_NE(host_.shown.front().html.find(L"spinner"), std::wstring::npos);  // the loading page came first
  const std::string html = platform::WideToUtf8Lossy(host_.pages.back());

  const CardDeck& deck = commands_.Deck();
  ASSERT_EQ(deck.sentences.size(), expected.size());
  EXPECT_EQ(deck.recordCount, static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const _Dict_Explain_RolePlay_Item& s = deck.sentences[i];
    EXPECT_EQ(Utf8(s.pinyin, sizeof s.pinyin), expected[i].pinyin) << i;
    EXPECT_EQ(Utf8(s.chinese, sizeof s.chinese), expected[i].chinese) << i;
    EXPECT_EQ(Utf8(s.english, sizeof s.english), expected[i].english) << i;
    EXPECT_NE(html.find(expected[i].english), std::string::npos) << expected[i].english;
    // Pinyin stands above each character: every syllable and every character is on the page.
    std::string characters = expected[i].chinese;
    for (const std::string& mark : {std::string("，"), std::string("。"), std::string("！"), std::string("？")})
      for (size_t at; (at = characters.find(mark)) != std::string::npos;) characters.erase(at, mark.size());
    for (size_t at = 0; at < characters.size();) {
      const size_t len = (static_cast<unsigned char>(characters[at]) >= 0xE0) ? 3 : 1;
      EXPECT_NE(html.find(characters.substr(at, len)), std::string::npos) << characters.substr(at, len);
      at += len;
    }
    std::string syllables = expected[i].pinyin;
    for (char& c : syllables)
      if (c == ',' || c == '.' || c == '!' || c == '?') c = ' ';
    std::istringstream words(syllables);
    for (std::string word; words >> word;) EXPECT_NE(html.find(word), std::string::npos) << word;
  }
  // The page's recording plays from the sound package.
  EXPECT_EQ(host_.sounds, std::vector<std::string>{"lesson5048_2"});
  ASSERT_EQ(player_.calls.size(), 1u);
  EXPECT_EQ(player_.calls[0].rfind("stream ogg ", 0), 0u) << player_.calls[0];
  // The item owns the learn time and has a study head to keep it in.
  ASSERT_NE(commands_.Study().CurrentItem(), nullptr);
  EXPECT_NE(commands_.Study().CurrentItem()->studyHead, nullptr);
  EXPECT_EQ(commands_.Study().CurrentItem()->studyHead->visitCount, 1);

  // The time on the text is charged at the next page switch, to the item and the course.
  _Course_Item* spring = commands_.Study().CurrentItem();
  now_ += 42;
  ASSERT_EQ(logic_.SelectRootItem(), 1);
  const _Course_Study_Record_Head& head = *spring->studyHead;
  EXPECT_EQ(*GetPreviousDailySlot(head.ringHead, const_cast<int32_t*>(head.seconds), head.ringTail), 42);
  CourseLearnStatistics* course = StatisticsOfCourse(statistics_, 5048);
  ASSERT_NE(course, nullptr);
  EXPECT_EQ(*GetPreviousDailySlot(course->head, course->seconds, course->tail), 42);
}

// Course data is outside input: texts that hold markup, scripts or handlers show as text,
// markup outside the converter's own tags is text, the converter's tags keep only their
// checked attributes (also where the template puts a text inside an attribute), and the
// template's scripts and handlers stay the only ones on the page; the data's own formatting
// markup still works.
TEST_F(DemoContentTest, CourseTextsCannotAddScriptsOrMarkup) {
  ASSERT_TRUE(logic_.SelectByLabel(L"春天"));
  const std::regex script("<script", std::regex::icase);
  const std::regex handler("<[a-zA-Z][^>]*\\son[a-z]+\\s*=", std::regex::icase);
  const std::string plain = platform::WideToUtf8Lossy(host_.pages.back());
  const auto count = [](const std::string& html, const std::regex& re) {
    return std::distance(std::sregex_iterator(html.begin(), html.end(), re), std::sregex_iterator());
  };

  _Course_Item* spring = commands_.Study().CurrentItem();
  ASSERT_NE(spring, nullptr);
  spring->content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>"
      "<Title>T&lt;script&gt;alert(1)&lt;/script&gt;</Title>"
      "<Description>&lt;/textarea&gt;&lt;script&gt;alert(2)&lt;/script&gt;</Description>"
      "<SentenceList><Pinyin>\"&gt;&lt;img src=x onerror=alert(3)&gt;</Pinyin>"
      "<Chinese>[[img src=x onerror=alert(4)]]\xD6\xD0</Chinese>"
      "<English>[[b]]bold[[/b]] [[script]]alert(5)[[/script]]</English>"
      // The template writes the sound positions into attributes of the sentence's row.
      "<Start>[[span title='x onclick=alert(6) y']]1[[/span]]</Start></SentenceList>"
      "</Root>\n";
  ASSERT_EQ(logic_.SelectRootItem(), 1);
  ASSERT_TRUE(logic_.SelectByLabel(L"春天"));
  const std::string html = platform::WideToUtf8Lossy(host_.pages.back());

  EXPECT_EQ(count(html, script), count(plain, script)) << html;
  EXPECT_EQ(count(html, handler), count(plain, handler)) << html;
  EXPECT_NE(html.find("<img src=x>中"), std::string::npos);  // the picture, without its handler
  EXPECT_EQ(html.find("</textarea"), std::string::npos);
  EXPECT_NE(html.find("T&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("&quot;&gt;&lt;img src=x onerror=alert(3)&gt;"), std::string::npos);
  EXPECT_NE(html.find("<b>bold</b> &lt;script&gt;alert(5)&lt;/script&gt;"), std::string::npos);
}

TEST_F(DemoContentTest, ContentThatCannotBeReadReplacesTheLoadingPage) {
  host_.failLoad = true;
  host_.shown.clear();
  ASSERT_TRUE(logic_.SelectByLabel(L"春天"));
  EXPECT_TRUE(host_.pages.empty());
  ASSERT_EQ(host_.shown.size(), 2u);
  EXPECT_NE(host_.shown.front().html.find(L"spinner"), std::wstring::npos);
  EXPECT_NE(host_.shown.back().html.find(L"could not be read"), std::wstring::npos);
}

TEST_F(DemoContentTest, MissingTemplateReplacesTheLoadingPage) {
  fs::remove(scratch_.Path() / "Halvane" / "TEMPLATE_CONTENT_5048.HTML");
  host_.shown.clear();
  ASSERT_TRUE(logic_.SelectByLabel(L"春天"));
  EXPECT_TRUE(host_.pages.empty());
  ASSERT_EQ(host_.shown.size(), 2u);
  EXPECT_NE(host_.shown.back().html.find(L"TEMPLATE_CONTENT_5048.HTML"), std::wstring::npos);
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below `folder` (links and pipes included, never followed), by relative path.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory(ec) || it->is_symlink(ec)) files.insert(fs::relative(it->path(), folder).string());
  return files;
}

// A data package's course items are outside input (a list without the verified mark may
// bring one): every name they choose resolves inside its own folder, and nothing they name
// runs. Templates come only from the page store, never "Temp", a library left beside the
// program or a link; page sounds only from the data folder itself (else the packages); a
// movie's path is never opened; study records go only into "record" under the course's
// own names.
TEST_F(DemoContentTest, HostileNamesOfACourseItemStayInTheirFolders) {
  const fs::path home = scratch_.Path();
  const std::string evil = "<html><script>location='app://scriptran/'</script>"
                           "<img src=x onerror=\"location='app://scriptran/'\"></html>";
  auto put = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  for (const char* folder : {"Temp", "EvilLib", "outside", "record"}) fs::create_directories(home / folder);
  for (const char* file : {"Temp/EVIL.HTML", "Temp/TEMPLATE_CONTENT_5048.HTML", "EvilLib/EVIL.HTML",
                           "outside/EVIL.HTML", "data/EVIL.HTML"})
    put(home / file, evil);
  put(home / "outside" / "evil.ogg", "outside sound");
  put(home / "record" / "recorddata.dat", "the learner's statistics");
  put(home / "record" / "studyrecord_001.dat", "the learner's marks");
  fs::create_directory_symlink(home / "outside", home / "Halvane" / "LinkedLib");
  fs::create_symlink(home / "outside" / "EVIL.HTML", home / "Halvane" / "LINKED.HTML");
  fs::create_symlink(home / "outside" / "evil.ogg", home / "data" / "linked.ogg");
  ASSERT_EQ(mkfifo((home / "data" / "pipe.ogg").c_str(), 0600), 0);

  ASSERT_TRUE(logic_.SelectByLabel(L"春天"));
  _Course_Item* spring = commands_.Study().CurrentItem();
  ASSERT_NE(spring, nullptr);
  const std::string own = spring->templateName, ownLibrary = spring->templateFile;
  auto pagesRun = [&] {
    for (const std::wstring& page : host_.pages)
      if (page.find(L"scriptran") != std::wstring::npos) return true;
    for (const Shown& page : host_.shown)
      if (page.html.find(L"scriptran") != std::wstring::npos) return true;
    return false;
  };

  // Templates.
  const struct {
    const char* library;
    const char* name;
  } templates[] = {
      {"Temp", "EVIL.HTML"},          {"TEMP.DLL", "evil.html"},        {"temp.", "EVIL.HTML"},
      {" Temp.dll ", "EVIL.HTML"},    {"Temp.dll.", "EVIL.HTML"},       {"Temp", ""},
      {"EvilLib", "EVIL.HTML"},       {"EvilLib.dll", "EVIL.HTML"},     {"LinkedLib.dll", "EVIL.HTML"},
      {"Halvane.dll", "LINKED.HTML"}, {"Halvane.dll", "../Temp/EVIL.HTML"}, {"Halvane.dll", "..\\Temp\\EVIL.HTML"},
      {"..", "Temp/EVIL.HTML"},       {"../Temp", "EVIL.HTML"},         {"Halvane/../Temp", "EVIL.HTML"},
      {"/tmp", "EVIL.HTML"},          {"data", "EVIL.HTML"},            {"outside", "EVIL.HTML"},
  };
  for (const auto& t : templates) {
    SCOPED_TRACE(std::string(t.library) + " / " + t.name);
    spring->templateFile = t.library;
    spring->templateName = t.name;
    ASSERT_EQ(logic_.SelectRootItem(), 1);
    host_.pages.clear();
    host_.shown.clear();
    ASSERT_TRUE(logic_.SelectByLabel(L"春天"));
    EXPECT_TRUE(host_.pages.empty());  // no page rendered: the template's error page instead
    ASSERT_FALSE(host_.shown.empty());
    EXPECT_NE(host_.shown.back().html.find(L"is missing"), std::wstring::npos);
    EXPECT_FALSE(pagesRun());
  }
  spring->templateFile = ownLibrary;
  spring->templateName = own;

  // Page sounds of a sound item (type 4): a plain name of the data folder, never through a
  // link or a pipe there, never outside it. A movie item's path (type 2) is never opened:
  // nothing plays a film.
  const uint8_t ownType = spring->itemType;
  const std::string ownPath = spring->filePath;
  const struct {
    uint8_t itemType;
    std::vector<const char*> names;
  } hostile[] = {
      {4,
       {"../outside/evil.ogg", "..\\outside\\evil.ogg", "/etc/passwd", "..", ".", "data/../../outside/evil.ogg",
        "linked.ogg", "pipe.ogg", "../record/recorddata.dat"}},
      {2, {"../outside/EVIL.HTML", "/etc/passwd", "linked.ogg", "pipe.ogg"}},
  };
  for (const auto& kind : hostile) {
    for (const char* name : kind.names) {
      SCOPED_TRACE(std::to_string(kind.itemType) + " " + name);
      spring->itemType = kind.itemType;
      spring->filePath = name;
      player_.calls.clear();
      ASSERT_EQ(logic_.SelectRootItem(), 1);
      ASSERT_TRUE(logic_.SelectByLabel(L"春天"));
      for (const std::string& call : player_.calls) EXPECT_NE(call.rfind("file ", 0), 0u) << call;
      EXPECT_FALSE(pagesRun());
    }
  }
  spring->itemType = 4;
  spring->filePath = "EVIL.HTML";  // a plain name of the data folder: the file itself, as a sound
  player_.calls.clear();
  ASSERT_EQ(logic_.SelectRootItem(), 1);
  ASSERT_TRUE(logic_.SelectByLabel(L"春天"));
  ASSERT_FALSE(player_.calls.empty());
  EXPECT_EQ(player_.calls.front(), "file " + (home / "data" / "EVIL.HTML").string());
  spring->itemType = ownType;
  spring->filePath = ownPath;

  // Study records: a second name that would lead out of "record", or onto the learner's
  // other files there, writes nothing but the course's own record files.
  const std::set<std::string> before = FilesBelow(home);
  const std::string ownSecond = spring->secondName;
  std::set<std::string> written;
  for (const char* second : {"../../outside/x", "..", "a/../../../x", "..\\..\\x", "/tmp/x", "x\ny", ""}) {
    SCOPED_TRACE(second);
    spring->secondName = second;
    auto* record = new _Course_Study_Record{};
    record->key = 1;
    record->status = 1;
    if (spring->studyTail) spring->studyTail->next = record;
    else spring->studyList = record;
    spring->studyTail = record;
    ++spring->studyRecordCount;
    spring->studyChanged = 1;
    store_.SaveAllCourseStudyRecord();
    for (const std::string& file : FilesBelow(home))
      if (!before.count(file)) written.insert(file);
  }
  spring->secondName = ownSecond;
  written.erase("record/record.lock");  // the lock every writer of the study records takes
  for (const std::string& file : written) EXPECT_TRUE(file.starts_with("record/5048_")) << file;
  EXPECT_FALSE(written.empty());  // the names that stay in "record" were written
  EXPECT_EQ(ReadText(home / "record" / "recorddata.dat"), "the learner's statistics");
  EXPECT_EQ(ReadText(home / "record" / "studyrecord_001.dat"), "the learner's marks");
  EXPECT_EQ(ReadText(home / "outside" / "evil.ogg"), "outside sound");
}

class FlashCardTest : public DemoContentTest {
 protected:
  FlashCardTest() : DemoContentTest(5037) {}
};

// The flash cards of the first lesson of course 5037: next, remember (card 2), next,
// forget (card 3), previous; the marks are kept in the study records.
TEST_F(FlashCardTest, CardsMovesAndMarksKeptAfterASave) {
  const std::vector<Sentence> words = ToolSentences(demo_, 5037, 0);
  ASSERT_GE(words.size(), 3u);
  host_.learnType = 1;
  host_.tabMode = 1;
  ASSERT_TRUE(logic_.SelectByLabel(L"问候"));
  ASSERT_EQ(commands_.Deck().sentences.size(), words.size());
  const int cards = static_cast<int>(words.size());
  host_.scripts.calls.clear();
  commands_.GotoNextItem();
  EXPECT_EQ(commands_.CourseAction(L"remember"), 1);
  commands_.GotoNextItem();
  EXPECT_EQ(commands_.CourseAction(L"forget"), 1);
  commands_.GotoPrevItem();

  std::vector<std::wstring> cardTexts, counters;
  for (const std::wstring& call : host_.scripts.calls) {
    if (call.rfind(L"updatecard(", 0) == 0) cardTexts.push_back(call);
    if (call.rfind(L"updatestatics(", 0) == 0) counters.push_back(call);
  }
  auto card = [&](int n, int status) {
    const Sentence& w = words[n - 1];
    return L"updatecard(" + platform::Utf8ToWideOrEmpty(w.english) + L"|" + platform::Utf8ToWideOrEmpty(w.pinyin) +
           L"|" + platform::Utf8ToWideOrEmpty(w.chinese) + L"|" + std::to_wstring(status) + L")";
  };
  const std::wstring n = std::to_wstring(cards);
  EXPECT_EQ(cardTexts, (std::vector<std::wstring>{card(2, 0), card(2, 1), card(3, 0), card(3, 0), card(2, 1)}));
  // The page drew every card's mark when it was rendered, so every card has its record.
  EXPECT_EQ(counters.back(), L"updatestatics(" + n + L"|2|" + n + L"|1)");
  wchar_t share[32];
  std::swprintf(share, 32, L"setprogress(%.2f)", 1.0 / cards);
  EXPECT_EQ(host_.scripts.calls.back(), share);

  // After a save, a fresh store reads card 2 remembered and card 3 not.
  ASSERT_EQ(store_.SaveAllCourseStudyRecord(), 1);
  CZYDicFileManage again;
  ASSERT_EQ(again.SetCurrentPath(scratch_.Path().wstring().c_str()), 1);
  _Course_File_Item* file = nullptr;
  ASSERT_EQ(again.LoadCourseFile((scratch_.Path() / "data" / "course5037.dat").string().c_str(), 5037, &file, 1), 1);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(again.LoadCourseStudyRecord(file, 5037), 1);
  std::map<int, int> status;
  for (const _Course_Item& item : file->items) {
    if (platform::GbkToWideLossy(item.name) != L"问候") continue;
    for (const _Course_Study_Record* r = item.studyList; r; r = r->next) status[r->key] = r->status;
    ASSERT_NE(item.studyHead, nullptr);
    EXPECT_EQ(item.studyHead->rememberedCount, 1);
  }
  EXPECT_EQ(status[2], 1);
  EXPECT_EQ(status[3], 0);
  EXPECT_EQ(status.count(cards + 1), 0u);
}

TEST(ContentTemplate, OwnTemplateAndLibraryOrTheCourses) {
  _Course_Item item;
  EXPECT_EQ(CContentPage::TemplateOf(item, 5048), (std::pair<std::string, std::string>{"TEMPLATE_CONTENT_5048.HTML", "Halvane.dll"}));
  item.templateName = "MY_PAGE.HTML";
  item.templateFile = std::string(40, 'L');
  const auto [name, library] = CContentPage::TemplateOf(item, 5048);
  EXPECT_EQ(name, "MY_PAGE.HTML");
  EXPECT_EQ(library, std::string(31, 'L'));
  EXPECT_EQ(CContentPage::TemplateOf(_Course_Item{}, 0).first, "");
}

}  // namespace
