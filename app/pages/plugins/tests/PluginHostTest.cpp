#include "pluginhost/PluginHost.h"

#include <cstdint>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>

#include "TestPluginState.h"
#include "shellcore/LanguageTable.h"
#include "shellcore/PageCallbacks.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

namespace fs = std::filesystem;

namespace {

// A scratch "Plugins" folder with copies of the built test plug-ins.
class PluginFolder {
 public:
  explicit PluginFolder(std::initializer_list<const char*> names) {
    dir_ = fs::temp_directory_path() / ("morlune-plugins-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Copied in reverse so that the folder's own order is not the file-name order.
    std::vector<const char*> list(names);
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      fs::copy_file(fs::path(MORLUNE_TEST_PLUGINS) / (std::string(*it) + ".plugin.so"),
                    dir_ / (std::string(*it) + ".plugin.so"));
  }
  ~PluginFolder() { fs::remove_all(dir_); }
  const fs::path& path() const { return dir_; }

 private:
  static inline int serial_ = 0;
  fs::path dir_;
};

// The call record of a loaded test plug-in.
TestPluginState* StateOf(const fs::path& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  auto fn = reinterpret_cast<TestPluginStateFn>(dlsym(handle, TEST_PLUGIN_STATE_NAME));
  dlclose(handle);  // the host keeps its own reference
  return fn ? fn() : nullptr;
}

// The last game a test plug-in started asks to end itself.
void AskToEnd(const fs::path& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(handle);
  auto fn = reinterpret_cast<TestPluginAskToEndFn>(dlsym(handle, TEST_PLUGIN_ASK_TO_END_NAME));
  dlclose(handle);
  ASSERT_TRUE(fn);
  fn();
}

class FakeSurface : public IGameSurface {
 public:
  void* GameWindow() override { return this; }
  void SetViewMode(int mode) override { modes.push_back(mode); }
  std::vector<int> modes;
};

// Captures the trace while alive.
class TraceCapture {
 public:
  TraceCapture() {
    platform::SetTraceEnabled(true);
    testing::internal::CaptureStderr();
  }
  std::string Take() {
    platform::SetTraceEnabled(false);
    return testing::internal::GetCapturedStderr();
  }
};

const std::initializer_list<const char*> kTwelve = {"p00", "p01", "p02", "p03", "p04", "p05",
                                                    "p06", "p07", "p08", "p09", "p10", "p11"};

}  // namespace

TEST(PluginInterfaceId, KeepsTheNamesHashes) {
  EXPECT_EQ(PluginInterfaceId("Ix_PluginLoader"), 0xC3AB4A26u);
  EXPECT_EQ(PluginInterfaceId("Ix_ToolPluginInterface"), 0x88483A3Eu);
  EXPECT_EQ(PluginInterfaceId("Ix_GamePluginInterface"), 0x0CD35DFAu);
  EXPECT_EQ(PluginInterfaceId(""), 0u);
}

TEST(PluginHost, TwelvePluginsInNameOrderOfWhichTenAreBoundToolFirst) {
  PluginFolder folder(kTwelve);
  std::ofstream(folder.path() / "notes.txt") << "not a plug-in";
  std::ofstream(folder.path() / "x.so") << "not a plug-in either";
  CPluginHost host;
  ASSERT_EQ(host.LoadPlugins(folder.path()), 1);

  ASSERT_EQ(host.Count(), 12);
  for (int i = 0; i < 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.plugin.so", i);
    EXPECT_EQ(host.FilePath(i), folder.path() / name);
  }
  // Kinds: 0 tool, 1 game, 2 tool and game (bound as a tool), 3 game, 4 neither, 5 tool,
  // 6-10 games, 11 tool; 10 and 11 lie beyond the ten slots.
  const bool tools[] = {true, false, true, false, false, true, false, false, false, false, false, false};
  const bool games[] = {false, true, false, true, false, false, true, true, true, true, false, false};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(host.HasTool(i), tools[i]) << i;
    EXPECT_EQ(host.HasGame(i), games[i]) << i;
  }
  // Bound objects were initialised with a pointer to 0; unbound modules made none.
  TestPluginState* both = StateOf(folder.path() / "p02.plugin.so");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->inits, 1);
  EXPECT_EQ(both->initArg, 0);
  EXPECT_EQ(both->live, 1);  // the game object was never made
  EXPECT_EQ(StateOf(folder.path() / "p10.plugin.so")->created, 0);
  EXPECT_EQ(StateOf(folder.path() / "p11.plugin.so")->created, 0);

  FakeSurface surface;
  for (int index : {10, -1, INT32_MIN}) EXPECT_FALSE(host.StartGamePlugin(&surface, index)) << index;
  EXPECT_EQ(host.CurrentGame(), -1);
  EXPECT_TRUE(surface.modes.empty());
}

TEST(PluginHost, ToolsRunByCommandWithTheirTipAndIcon) {
  PluginFolder folder({"p00", "p01"});
  CPluginHost host;
  host.LoadPlugins(folder.path());
  TestPluginState* tool = StateOf(folder.path() / "p00.plugin.so");
  ASSERT_TRUE(tool);

  int frame = 0;
  EXPECT_FALSE(host.OnToolPlugin(1092, &frame));
  EXPECT_FALSE(host.OnToolPlugin(1094, &frame));  // slot 1 holds a game
  EXPECT_FALSE(host.OnToolPlugin(1103, &frame));
  EXPECT_EQ(tool->runs, 0);
  EXPECT_TRUE(host.OnToolPlugin(1093, &frame));
  EXPECT_EQ(tool->runs, 1);
  EXPECT_EQ(tool->lastWindow, &frame);
  EXPECT_EQ(tool->lastFlag, 1);

  EXPECT_EQ(host.ToolTip(0), L"About p00");
  EXPECT_EQ(host.ToolTip(1), L"Tool Plugin");
  EXPECT_EQ(host.ToolIcon(0), (std::vector<unsigned char>{0x89, 'P', 'N', 'G', 0}));
  EXPECT_TRUE(host.ToolIcon(1).empty());
}

// A module that follows the interface language is told it before its first object is
// made and after each change, and its texts follow at once; a module without the function
// (one made before it existed) works as before; a refused module is never called.
TEST(PluginHost, ModulesThatAskAreToldTheInterfaceLanguage) {
  PluginFolder folder({"p00", "p01", "p13"});
  // Held here, so that the refused module's record outlives the host's unloading of it.
  void* refused = dlopen((folder.path() / "p13.plugin.so").c_str(), RTLD_NOW);
  ASSERT_TRUE(refused);
  {
    CPluginHost host;
    host.SetLanguage("zh-CN");
    host.LoadPlugins(folder.path());
    TestPluginState* tool = StateOf(folder.path() / "p00.plugin.so");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->languageCalls, 1);
    EXPECT_EQ(tool->objectsAtFirstLanguage, 0);
    EXPECT_STREQ(tool->language, "zh-CN");
    EXPECT_EQ(host.ToolTip(0), L"关于 p00");
    ASSERT_TRUE(host.HasGame(1));
    EXPECT_NE(host.BuildGameListXml().find("<PluginTitle>Game p01</PluginTitle>"), std::string::npos);

    host.SetLanguage("en");
    EXPECT_EQ(tool->languageCalls, 2);
    EXPECT_STREQ(tool->language, "en");
    EXPECT_EQ(host.ToolTip(0), L"About p00");
    // A slot without a tool's text gives the caller's (the language's) text.
    EXPECT_EQ(host.ToolTip(1, L"工具插件"), L"工具插件");
  }
  auto stateOf = reinterpret_cast<TestPluginStateFn>(dlsym(refused, TEST_PLUGIN_STATE_NAME));
  ASSERT_TRUE(stateOf);
  EXPECT_EQ(stateOf()->languageCalls, 0);
  dlclose(refused);
}

TEST(PluginHost, GamesStartStopAndResizeInTheSurface) {
  PluginFolder folder({"p00", "p01"});
  CPluginHost host;
  std::vector<std::wstring> spoken;
  host.SetSpeaker([&](const std::wstring& text) { spoken.push_back(text); });
  host.LoadPlugins(folder.path());
  TestPluginState* game = StateOf(folder.path() / "p01.plugin.so");
  ASSERT_TRUE(game);
  FakeSurface surface;

  // Nothing before a start.
  host.StopGamePlugin(&surface);
  host.ResizeGamePlugin(&surface, 10, 20);
  EXPECT_EQ(game->stops, 0);
  EXPECT_TRUE(surface.modes.empty());

  for (int refused : {-1, -100, 0, 10, 1000}) EXPECT_FALSE(host.StartGamePlugin(&surface, refused)) << refused;
  EXPECT_FALSE(host.StartGamePlugin(nullptr, 1));
  EXPECT_EQ(game->starts, 0);
  EXPECT_EQ(host.CurrentGame(), -1);

  ASSERT_TRUE(host.StartGamePlugin(&surface, 1));
  EXPECT_EQ(host.CurrentGame(), 1);
  EXPECT_EQ(game->starts, 1);
  EXPECT_EQ(game->lastWindow, &surface);
  EXPECT_EQ(game->lastFlag, 1);
  EXPECT_EQ(surface.modes, std::vector<int>{2});
  // The game spoke through its callback: nothing for null, the text otherwise.
  EXPECT_EQ(game->speakNull, 0);
  EXPECT_EQ(game->speakText, 1);
  EXPECT_EQ(spoken, std::vector<std::wstring>{L"你好"});

  host.ResizeGamePlugin(nullptr, 300, 400);
  EXPECT_EQ(game->resize[2], 0);
  host.ResizeGamePlugin(&surface, 300, 400);
  EXPECT_EQ((std::vector<int>(game->resize, game->resize + 4)), (std::vector<int>{0, 0, 400, 300}));

  // Every later stop stops the same game again.
  host.StopGamePlugin(&surface);
  host.StopGamePlugin(nullptr);
  EXPECT_EQ(game->stops, 2);
  EXPECT_EQ(surface.modes, (std::vector<int>{2, 0}));
  EXPECT_EQ(host.CurrentGame(), 1);
}

TEST(PluginHost, AGameEndsItselfThroughTheFrameOnceItsCallReturned) {
  PluginFolder folder({"p00", "p01", "p03"});
  CPluginHost host;
  FakeSurface surface;
  // The frame's part: the request is kept and carried out after the game's call returned.
  std::vector<int> requests;
  host.SetGameEndHandler([&](int index) { requests.push_back(index); });
  host.LoadPlugins(folder.path());
  TestPluginState* game = StateOf(folder.path() / "p01.plugin.so");
  TestPluginState* other = StateOf(folder.path() / "p03.plugin.so");
  ASSERT_TRUE(game && other);

  // Nothing runs yet: a request changes nothing.
  AskToEnd(folder.path() / "p01.plugin.so");
  EXPECT_TRUE(requests.empty());

  ASSERT_TRUE(host.StartGamePlugin(&surface, 1));
  EXPECT_EQ(game->views, 1);
  // A game that is not the running one cannot end it.
  ASSERT_TRUE(host.StartGamePlugin(&surface, 2));
  host.StopGamePlugin(&surface);
  ASSERT_TRUE(host.StartGamePlugin(&surface, 1));
  AskToEnd(folder.path() / "p03.plugin.so");
  EXPECT_TRUE(requests.empty());

  const int stopsBefore = game->stops;
  AskToEnd(folder.path() / "p01.plugin.so");
  EXPECT_EQ(requests, std::vector<int>{1});
  EXPECT_EQ(game->stopsDuringEnd, 0);  // never stopped inside its own call
  EXPECT_EQ(game->stops, stopsBefore);
  host.StopGamePlugin(&surface);
  EXPECT_EQ(game->views, 0);
  EXPECT_EQ(surface.modes.back(), 0);
  const int released = game->viewsReleased;

  // A second stop, and a late request, are harmless: the view went once.
  host.StopGamePlugin(&surface);
  AskToEnd(folder.path() / "p01.plugin.so");
  EXPECT_EQ(requests, std::vector<int>{1});
  EXPECT_EQ(game->viewsReleased, released);
  EXPECT_EQ(game->views, 0);

  // Released once at the end, with nothing left.
  host.ReleaseObjects();
  EXPECT_EQ(game->live, 0);
  EXPECT_EQ(game->views, 0);
  EXPECT_EQ(game->viewsReleased, released);
}

TEST(PluginHost, ObjectsAreReleasedBeforeTheModulesGo) {
  PluginFolder folder({"p00", "p01"});
  auto host = std::make_unique<CPluginHost>();
  host->LoadPlugins(folder.path());
  TestPluginState* tool = StateOf(folder.path() / "p00.plugin.so");
  TestPluginState* game = StateOf(folder.path() / "p01.plugin.so");
  ASSERT_TRUE(tool && game);
  FakeSurface surface;
  host->StartGamePlugin(&surface, 1);

  host->ReleaseObjects();
  // Stopped and released while the modules are still loaded.
  EXPECT_EQ(game->stops, 1);
  EXPECT_EQ(game->live, 0);
  EXPECT_EQ(tool->live, 0);
  EXPECT_EQ(host->Count(), 2);
  EXPECT_FALSE(host->HasGame(1));
  EXPECT_FALSE(host->StartGamePlugin(&surface, 1));

  host.reset();
  EXPECT_EQ(StateOf(folder.path() / "p00.plugin.so"), nullptr);  // unloaded
}

TEST(PluginHost, RefusalsAndBadCountsAreTraced) {
  PluginFolder folder({"p00", "p12", "p13"});
  TraceCapture trace;
  {
    CPluginHost host;
    host.LoadPlugins(folder.path());
    // The module of another ABI is not loaded, so it takes no index.
    ASSERT_EQ(host.Count(), 2);
    EXPECT_EQ(host.FilePath(1), folder.path() / "p12.plugin.so");
    EXPECT_EQ(StateOf(folder.path() / "p13.plugin.so"), nullptr);
  }
  const std::string log = trace.Take();
  EXPECT_NE(log.find("Plug-in refused (ABI 999, this program " + std::to_string(MORLUNE_PLUGIN_ABI) + "): " + (folder.path() / "p13.plugin.so").string()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Tool plug-in reference count below zero: -1"), std::string::npos) << log;
}

TEST(PluginHost, RelativeOrMissingFoldersLoadNothing) {
  TraceCapture trace;
  CPluginHost host;
  EXPECT_EQ(host.LoadPlugins("Plugins"), 1);
  EXPECT_EQ(host.Count(), 0);
  EXPECT_EQ(host.LoadPlugins(fs::temp_directory_path() / "morlune-no-such-plugins"), 1);
  EXPECT_EQ(host.Count(), 0);
  EXPECT_NE(trace.Take().find("Plug-in folder refused (not an absolute path): Plugins"), std::string::npos);
  EXPECT_TRUE(CPluginHost::DefaultFolder().is_absolute());
  EXPECT_EQ(CPluginHost::DefaultFolder().filename(), "Plugins");
}

TEST(GameList, ListsEveryGameAmongAllModulesEscaped) {
  PluginFolder folder(kTwelve);
  CPluginHost host;
  host.LoadPlugins(folder.path());
  const std::string xml = host.BuildGameListXml();

  auto entry = [&](int i, const std::string& description, const std::string& title) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.plugin.so", i);
    return "<GameList>\n<PluginIndex>" + std::to_string(i) + "</PluginIndex>\n<PlgDescrip>" + description +
           "</PlgDescrip>\n<PluginFilePath>" + (folder.path() / name).string() + "</PluginFilePath>\n<PluginTitle>" +
           title + "</PluginTitle></GameList>\n";
  };
  auto plain = [&](int i) {
    char name[8];
    std::snprintf(name, sizeof name, "p%02d", i);
    return entry(i, std::string("About ") + name, std::string("Game ") + name);
  };
  // 300 汉 do not fit a line: as many whole characters as leave room for the tags.
  std::string han;
  ASSERT_TRUE(platform::EncodeGbk(L"汉", han));
  std::string cut;
  while (cut.size() + 2 <= 511 - std::string("<PlgDescrip></PlgDescrip>\n").size()) cut += han;

  std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n<RESFILE>Halvane.dll</RESFILE>\n";
  expected += plain(1) + plain(2) + entry(3, "", "Game p03");
  std::string ci;
  ASSERT_TRUE(platform::EncodeGbk(L"词", ci));
  expected += entry(6, cut, "&amp;lt;Quiz&amp;gt; &amp;amp; &amp;quot;" + ci + "&amp;quot; &amp;#91;1&amp;#93;");
  expected += entry(7, "About p07", "") + entry(8, "", "Game p08") + plain(9) + plain(10);
  expected += "</Root>\n";
  EXPECT_EQ(xml, expected);
  EXPECT_EQ(cut.size(), 484u);

  // Objects made for the list are released again.
  EXPECT_EQ(StateOf(folder.path() / "p10.plugin.so")->live, 0);
  EXPECT_EQ(StateOf(folder.path() / "p02.plugin.so")->live, 1);  // its bound tool
}

TEST(GameList, PageRendersWithTheTemplateOfThePageStore) {
  const char* demo = std::getenv("MORLUNE_DEMO");
  ASSERT_TRUE(demo);
  CLanguageTable language;
  language.AddLanguage(L"english", (fs::path(demo) / "Language" / "english.lang").wstring().c_str());
  language.SelectLanguage(L"english");
  SetPageCallbackContext(demo, &language);
  PluginFolder folder(kTwelve);
  CPluginHost host;
  host.LoadPlugins(folder.path());

  const std::wstring html = RenderGameListPage(host, demo, 0);
  SetPageCallbackContext(demo, nullptr);
  ASSERT_FALSE(html.empty());
  // The title reaches the page escaped once: shown as written, never as markup.
  EXPECT_NE(html.find(L"app://rungame/?index=6\"><h2>&#9654; &lt;Quiz&gt; &amp; &quot;词&quot; &#91;1&#93;</h2>"),
            std::wstring::npos)
      << platform::WideToUtf8Lossy(html);
  EXPECT_NE(html.find(L"app://rungame/?index=10\">"), std::wstring::npos);
  EXPECT_EQ(html.find(L"app://rungame/?index=11"), std::wstring::npos);  // a tool
  EXPECT_EQ(html.find(L"<Quiz>"), std::wstring::npos);

  TraceCapture trace;
  EXPECT_TRUE(RenderGameListPage(host, folder.path(), 0).empty());  // no page store there
  EXPECT_NE(trace.Take().find("get template res failed! index:0x13ba"), std::string::npos);
}

TEST(GameList, LinesCutWholeCharactersAndEscapesNeverTheTags) {
  // Each row: text, expected element text.
  struct Case {
    std::wstring text;
    std::string inner;
  } cases[] = {
      {L"", ""},
      {L"a&b", "a&amp;amp;b"},
      {std::wstring(600, L'x'), std::string(511 - 12, 'x')},
      // An escape that would not fit whole is left out whole.
      {std::wstring(498, L'x') + L"&", std::string(498, 'x')},
      {L"\U0001F600", "?"},  // no GBK form
  };
  for (const Case& c : cases) {
    const std::string line = GameListLine("Tag", c.text);
    EXPECT_EQ(line, "<Tag>" + c.inner + "</Tag>\n");
    EXPECT_LE(line.size(), 511u);
  }
  EXPECT_EQ(GameListLine("T", L"x", false), "<T>x</T>");
}

#ifdef MORLUNE_SAMPLE_PLUGINS
TEST(SamplePlugin, BindsAsGameZeroAndToolOne) {
  TraceCapture trace;
  CPluginHost host;
  host.LoadPlugins(MORLUNE_SAMPLE_PLUGINS);
  const std::string log = trace.Take();
  ASSERT_EQ(host.Count(), 2) << log;
  EXPECT_TRUE(host.HasGame(0));
  EXPECT_TRUE(host.HasTool(1));
  EXPECT_EQ(host.ToolTip(1), L"Sample tool: a word of encouragement");
  const std::vector<unsigned char> icon = host.ToolIcon(1);
  ASSERT_GT(icon.size(), 8u);
  EXPECT_EQ(std::string(icon.begin() + 1, icon.begin() + 4), "PNG");
  std::string title;
  ASSERT_TRUE(platform::EncodeGbk(L"<PluginTitle>Character quiz</PluginTitle></GameList>", title));
  EXPECT_NE(host.BuildGameListXml().find(title), std::string::npos);

  // Both follow the interface language, and back.
  host.SetLanguage("zh-CN");
  EXPECT_EQ(host.ToolTip(1), L"示例工具：一句鼓励的话");
  std::string chinese;
  ASSERT_TRUE(platform::EncodeGbk(L"<PlgDescrip>听一听，看一看，选出这个汉字的读音。</PlgDescrip>", chinese));
  ASSERT_TRUE(platform::EncodeGbk(L"<PluginTitle>汉字问答</PluginTitle></GameList>", title));
  EXPECT_NE(host.BuildGameListXml().find(chinese), std::string::npos);
  EXPECT_NE(host.BuildGameListXml().find(title), std::string::npos);
  host.SetLanguage("en");
  EXPECT_EQ(host.ToolTip(1), L"Sample tool: a word of encouragement");
}
#endif
