// Content pages: "春天" of course 5048 from a copy of the demo folder holds every sentence
// as the data library gives it, with its pinyin and translation; its recording is played
// from the sound package; failures after the loading page replace it with the error page.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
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

class ContentHost : public FakeHost, public IContentPageHost {
 public:
  ContentHost(const CLanguageTable* ui, CZYDicFileManage& store) : ui_(ui), store_(store) {}

  CTreeCommands* commands = nullptr;
  contentview::CPageSound* sound = nullptr;
  std::vector<std::string> sounds;
  std::vector<std::wstring> pages;
  bool failLoad = false;

  std::wstring UiText(int id) const override { return ui_ ? LoadLangString(*ui_, id, L"") : FakeHost::UiText(id); }
  int ShowContentPage(CourseTreeItem& item, int page) override { return commands->ShowContentPage(item, page); }

  ContentSettings Settings() const override { return {}; }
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
  void SetUp() override {
    demo_ = DemoFolder();
    ASSERT_FALSE(demo_.empty()) << "MORLUNE_DEMO is not set";
    const fs::path home = scratch_.Path();
    fs::create_directories(home / "data");
    for (const char* name : {"course.srt", "course5048.dat", "course5048.dat.idx", "coursesounds.dat",
                             "coursesounds.dat.idx"})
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
    ASSERT_EQ(store_.LoadCourseFile((home / "data" / "course5048.dat").string().c_str(), 5048, nullptr, 0), 1);
    ASSERT_EQ(store_.LoadSoundFile((home / "data" / "coursesounds.dat").string().c_str(), nullptr, 0), 1);
    course_ = store_.FindCourse(5048);
    ASSERT_NE(course_, nullptr);

    host_.folder = home;
    host_.currentCourse = 5048;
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
  CTreeCommands commands_{logic_, host_, statistics_, [] { return 1'700'000'000; }};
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
