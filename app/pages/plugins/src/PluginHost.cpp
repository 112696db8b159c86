/*
 * Loads plug-in modules from a folder, binds up to ten of them to tool and game slots, and routes
 * the program's calls to those objects. LoadPlugins scans for "*.plugin.so", sorts by file name,
 * opens each with dlopen, checks the entry point and ABI, and then fills slot i from module i by
 * creating a tool object, or else a game object, with a complete operation table. Starting a game
 * hands it speak and end callbacks whose context is this host; m_nCurrentGame and m_running decide
 * which end requests are honoured. BuildGameListXml makes a short-lived game object per module to
 * read its texts. Objects are always released before their modules are closed.
 */
#include "pluginhost/PluginHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "coursetree/ListPage.h"
#include "platform/ProgramFolder.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".plugin.so";
constexpr size_t kLineBytes = 511;      // a line and its terminator fill 512 bytes
// A raw limit used only for the PluginFilePath line, tighter than the line budget.
constexpr size_t kMaxPathBytes = 255;   // the file path's GBK bytes on the page

// These checks fail the build if an interface id and its name's hash drift apart.
static_assert(PluginInterfaceId("Ix_PluginLoader") == MORLUNE_IID_PLUGIN_LOADER);
static_assert(PluginInterfaceId("Ix_ToolPluginInterface") == MORLUNE_IID_TOOL_PLUGIN);
static_assert(PluginInterfaceId("Ix_GamePluginInterface") == MORLUNE_IID_GAME_PLUGIN);

// BuildGameListXml falls back to the resource name when this gives an empty text.
std::wstring Wide(const fs::path& path) { return platform::Utf8ToWideOrEmpty(path.string()); }

// A plug-in's text: empty for null; a text that is not UTF-8 is traced and dropped.
std::wstring PluginText(const char* text) {
  if (!text) return {};
  std::wstring wide;
  if (!platform::DecodeUtf8(text, wide)) {
    DebugTrace(L"Plug-in text is not UTF-8; dropped");
    return {};
  }
  return wide;
}

// GBK of one character; "?" for one without a GBK form.
std::string GbkChar(wchar_t c) {
  std::string gbk;
  // A NUL character also becomes "?", so no zero byte reaches the page.
  if (c == 0 || !platform::EncodeGbk(std::wstring_view(&c, 1), gbk)) return "?";
  return gbk;
}

// The text as escaped GBK: whole characters while the raw GBK stays within `rawLimit`
// and the escaped form within `budget`.
std::string EscapedGbkWithin(std::wstring_view text, size_t rawLimit, size_t budget) {
  std::string out;
  size_t raw = 0;
  for (wchar_t c : text) {
    const std::string gbk = GbkChar(c);
    const std::string escaped = EscapePageText(gbk);
    // The loop breaks rather than skipping, so the result is always a prefix of the text.
    if (raw + gbk.size() > rawLimit || out.size() + escaped.size() > budget) break;
    raw += gbk.size();
    out += escaped;
  }
  return out;
}

std::string Line(const char* name, std::wstring_view text, bool newline, size_t rawLimit) {
  // "<name>" takes len+2 bytes and "</name>" len+3, so 2*len+5, plus one for the line feed.
  // Example: "PlgDescrip" (10 bytes) with a newline gives 26 bytes, which leaves 485 for the text.
  const size_t tags = 2 * std::strlen(name) + 5 + (newline ? 1 : 0);
  std::string line = "<";
  line += name;
  line += '>';
  // When the tags alone reach the line size, the budget is 0, so the subtraction never wraps
  // around.
  line += EscapedGbkWithin(text, rawLimit, tags < kLineBytes ? kLineBytes - tags : 0);
  line += "</";
  line += name;
  line += '>';
  if (newline) line += '\n';
  return line;
}

// Create refuses an object unless every operation is set, so later calls through the table need no
// null checks.
bool ToolComplete(const MorluneToolPlugin* t) {
  return t->release && t->description && t->run && t->init && t->icon;
}

bool GameComplete(const MorluneGamePlugin* g) {
  return g->release && g->title && g->description && g->init && g->start && g->stop && g->resize &&
         g->set_speak_callback && g->set_end_callback;
}

// The context is the host given at start; without one the text is not spoken and 0 is returned, as
// for a null text.
int SpeakThunk(void* context, const char* text) {
  return context ? static_cast<CPluginHost*>(context)->GamePlaySound(text) : 0;
}

void EndThunk(void* context, MorluneGamePlugin* game) {
  if (context) static_cast<CPluginHost*>(context)->GameEndRequest(game);
}

}  // namespace

// The whole line size serves as the raw limit, so the escaped budget in Line decides where the
// text is cut.
std::string GameListLine(const char* name, std::wstring_view text, bool newline) {
  return Line(name, text, newline, kLineBytes);
}

// Owns the dlopen handle. `entry` points into the module's static storage and is unusable after
// dlclose, which is why every object must be released before a Module is destroyed.
struct CPluginHost::Module {
  fs::path path;
  void* handle = nullptr;
  const MorlunePluginModule* entry = nullptr;
  MorlunePluginLanguageFn setLanguage = nullptr;  // null: the module keeps its texts
  std::string classId;

  ~Module() {
    if (handle) dlclose(handle);
  }
};

CPluginHost::CPluginHost() = default;

CPluginHost::~CPluginHost() { UnloadAll(); }

// If the path cannot be made absolute, the program folder is used as returned.
fs::path CPluginHost::DefaultFolder() {
  std::error_code ec;
  fs::path folder = fs::absolute(platform::ProgramFolder(), ec);
  return (ec ? platform::ProgramFolder() : folder) / "Plugins";
}

// These calls only trace a negative count; callers do not use the returned count.
long CPluginHost::Release(MorluneToolPlugin* tool) {
  const long count = tool->release(tool);
  if (count < 0) DebugTrace(L"Tool plug-in reference count below zero: %d", count);
  return count;
}

long CPluginHost::Release(MorluneGamePlugin* game) {
  const long count = game->release(game);
  if (count < 0) DebugTrace(L"Game plug-in reference count below zero: %d", count);
  return count;
}

int CPluginHost::LoadPlugins(const fs::path& folder) {
  // Empties every slot and module first, so a second load never mixes with the first.
  UnloadAll();
  // A relative folder loads nothing, but the call still returns 1.
  if (!folder.is_absolute()) {
    DebugTrace(L"Plug-in folder refused (not an absolute path): %s", Wide(folder));
    return 1;
  }
  std::vector<fs::path> files;
  std::error_code ec;
  // A missing folder sets ec and the loop never runs; an error during the scan stops it and keeps
  // the files found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test skips a file named exactly ".plugin.so".
    if (name.size() > kSuffix.size() && name.ends_with(kSuffix) && it->is_regular_file(ec)) files.push_back(it->path());
  }
  // This byte-wise name order fixes each module's index, and with it the slot and the tool command
  // 1093 + i.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

  for (const fs::path& file : files) {
    // On every `continue` below, the Module is destroyed, which closes any handle that was opened.
    auto module = std::make_unique<Module>();
    module->path = file;
    // RTLD_NOW resolves every symbol at once, so a module with an unresolved symbol fails here
    // instead of at its first call.
    module->handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->handle) {
      const char* why = dlerror();
      DebugTrace(L"Plug-in not loaded: %s: %s", Wide(file), platform::Utf8ToWideOrEmpty(why ? why : ""));
      continue;
    }
    auto entry = reinterpret_cast<MorlunePluginEntryFn>(dlsym(module->handle, MORLUNE_PLUGIN_ENTRY_NAME));
    module->entry = entry ? entry() : nullptr;
    if (!module->entry) {
      DebugTrace(L"Plug-in refused (no entry point): %s", Wide(file));
      continue;
    }
    // `abi` is the first member, so it is checked before any other field is trusted.
    if (module->entry->abi != kAbi) {
      DebugTrace(L"Plug-in refused (ABI %u, this program %u): %s", module->entry->abi, kAbi, Wide(file));
      continue;
    }
    // Copies at most 39 bytes; a null or empty class id leaves classId empty, and the binding loop
    // and BuildGameListXml then skip the module.
    if (module->entry->class_id) module->classId.assign(module->entry->class_id, ::strnlen(module->entry->class_id, 39));
    module->setLanguage =
        reinterpret_cast<MorlunePluginLanguageFn>(dlsym(module->handle, MORLUNE_PLUGIN_LANGUAGE_NAME));
    // Before any object is made, so that the first texts are already in the language.
    if (module->setLanguage && !m_language.empty()) module->setLanguage(m_language.c_str());
    DebugTrace(L"Plug-in loaded: %s", Wide(file));
    m_modules.push_back(std::move(module));
  }

  // Reset before each init, because a plug-in may write through the pointer and the next one must
  // still see 0.
  int zero = 0;
  // Slot i belongs to module i, and modules from index 10 on get no slot. A class that offers both
  // interfaces is bound only as a tool.
  for (int i = 0; i < Count() && i < kMaxPlugins; ++i) {
    if (m_modules[i]->classId.empty()) continue;
    if (auto* tool = static_cast<MorluneToolPlugin*>(Create(i, MORLUNE_IID_TOOL_PLUGIN))) {
      m_tools[i] = tool;
      zero = 0;
      tool->init(tool, &zero);
    } else if (auto* game = static_cast<MorluneGamePlugin*>(Create(i, MORLUNE_IID_GAME_PLUGIN))) {
      m_games[i] = game;
      zero = 0;
      game->init(game, &zero);
    }
  }
  return 1;
}

void* CPluginHost::Create(int i, uint32_t iid) const {
  // `entry` is never null here, because only modules with an entry point are kept.
  if (i < 0 || i >= Count() || !m_modules[i]->entry->create) return nullptr;
  void* object = m_modules[i]->entry->create(iid);
  if (!object) return nullptr;
  // A table with a missing operation would be called through null later on.
  if (iid == MORLUNE_IID_TOOL_PLUGIN && !ToolComplete(static_cast<MorluneToolPlugin*>(object))) {
    auto* tool = static_cast<MorluneToolPlugin*>(object);
    DebugTrace(L"Tool plug-in refused (operation missing): %s", Wide(m_modules[i]->path));
    // The incomplete object is released through its own operation whenever it has one.
    if (tool->release) Release(tool);
    return nullptr;
  }
  if (iid == MORLUNE_IID_GAME_PLUGIN && !GameComplete(static_cast<MorluneGamePlugin*>(object))) {
    auto* game = static_cast<MorluneGamePlugin*>(object);
    DebugTrace(L"Game plug-in refused (operation missing): %s", Wide(m_modules[i]->path));
    if (game->release) Release(game);
    return nullptr;
  }
  return object;
}

int CPluginHost::Count() const { return static_cast<int>(m_modules.size()); }

fs::path CPluginHost::FilePath(int i) const { return i >= 0 && i < Count() ? m_modules[i]->path : fs::path(); }

bool CPluginHost::HasTool(int i) const { return i >= 0 && i < kMaxPlugins && m_tools[i]; }

bool CPluginHost::HasGame(int i) const { return i >= 0 && i < kMaxPlugins && m_games[i]; }

void CPluginHost::SetLanguage(std::string languageTag) {
  m_language = std::move(languageTag);
  // An empty tag is stored but not passed on, so the modules keep their current texts.
  if (m_language.empty()) return;
  for (const auto& module : m_modules)
    if (module->setLanguage) module->setLanguage(m_language.c_str());
}

std::wstring CPluginHost::ToolTip(int i, std::wstring_view fallback) const {
  std::wstring tip = HasTool(i) ? PluginText(m_tools[i]->description(m_tools[i])) : std::wstring();
  // An empty or non-UTF-8 description gives the fallback.
  return tip.empty() ? std::wstring(fallback) : tip;
}

std::vector<unsigned char> CPluginHost::ToolIcon(int i) const {
  if (!HasTool(i)) return {};
  size_t size = 0;
  const unsigned char* bytes = m_tools[i]->icon(m_tools[i], &size);
  // The bytes are copied, so the plug-in's buffer need not outlive this call.
  if (!bytes || size == 0) return {};
  return std::vector<unsigned char>(bytes, bytes + size);
}

bool CPluginHost::OnToolPlugin(int commandId, void* frameWindow) {
  // Example: command 1095 gives slot 2; a command below 1093 gives a negative index, which HasTool
  // refuses.
  const int i = commandId - kFirstToolCommand;
  if (!HasTool(i)) return false;
  m_tools[i]->run(m_tools[i], frameWindow, 1);
  return true;
}

bool CPluginHost::StartGamePlugin(IGameSurface* surface, int index) {
  if (index < 0 || index >= kMaxPlugins || !surface || !m_games[index]) return false;
  // The current game, the view mode and m_running are all set before start, so a request to end
  // made from inside start already passes GameEndRequest's check.
  m_nCurrentGame = index;
  surface->SetViewMode(2);
  MorluneGamePlugin* game = m_games[index];
  // The callbacks are given again before each start with this host as context, so the host must
  // outlive the running game.
  game->set_speak_callback(game, SpeakThunk, this);
  game->set_end_callback(game, EndThunk, this);
  m_running = true;
  game->start(game, surface->GameWindow(), 1);
  return true;
}

void CPluginHost::StopGamePlugin(IGameSurface* surface) {
  // m_nCurrentGame is not reset, so each further call stops the same game again.
  if (m_nCurrentGame < 0 || m_nCurrentGame >= kMaxPlugins) return;
  // Cleared before stop, so an end request made while stopping is ignored.
  m_running = false;
  if (MorluneGamePlugin* game = m_games[m_nCurrentGame]) game->stop(game);
  if (surface) surface->SetViewMode(0);
}

void CPluginHost::ResizeGamePlugin(IGameSurface* surface, int height, int width) {
  if (m_nCurrentGame < 0 || m_nCurrentGame >= kMaxPlugins || !surface) return;
  // The host takes height before width; the plug-in gets width before height.
  if (MorluneGamePlugin* game = m_games[m_nCurrentGame]) game->resize(game, 0, 0, width, height);
}

int CPluginHost::GamePlaySound(const char* utf8Text) {
  if (!utf8Text) return 0;
  std::wstring text;
  if (!platform::DecodeUtf8(utf8Text, text)) {
    DebugTrace(L"Game text to speak is not UTF-8; not spoken");
    return 0;
  }
  // Without a speaker the text is dropped, but 1 is still returned.
  if (m_speaker) m_speaker(text);
  return 1;
}

void CPluginHost::GameEndRequest(const MorluneGamePlugin* game) {
  // Only the running game may end itself: another slot's object, or a game asking after it
  // was stopped, changes nothing.
  if (!game || m_nCurrentGame < 0 || m_nCurrentGame >= kMaxPlugins || m_games[m_nCurrentGame] != game || !m_running) {
    DebugTrace(L"Game end request ignored: the game is not running");
    return;
  }
  DebugTrace(L"Game plug-in %d asks to end", m_nCurrentGame);
  // The handler gets the slot index and does the stopping itself, after this call has returned.
  if (m_endHandler) m_endHandler(m_nCurrentGame);
}

std::string CPluginHost::BuildGameListXml(std::string_view resourceFile) const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n";
  std::string resource(resourceFile);
  xml += "<RESFILE>" + resource + "</RESFILE>\n";
  // Every module with a class id is checked, also those beyond the ten bound; a module whose class
  // gives no game object is left off the list.
  for (int i = 0; i < Count(); ++i) {
    if (m_modules[i]->classId.empty()) continue;
    auto* game = static_cast<MorluneGamePlugin*>(Create(i, MORLUNE_IID_GAME_PLUGIN));
    if (!game) continue;
    xml += "<GameList>\n";
    // The module index, which StartGamePlugin accepts only from 0 to 9 and for a bound game slot.
    xml += "<PluginIndex>" + std::to_string(i) + "</PluginIndex>\n";
    xml += GameListLine("PlgDescrip", PluginText(game->description(game)));
    const std::wstring path = Wide(m_modules[i]->path);
    // The path is cut at 255 raw GBK bytes as well as at the line budget; an empty path is
    // replaced by the resource name.
    xml += Line("PluginFilePath", path.empty() ? platform::Utf8ToWideOrEmpty(resource) : path, true, kMaxPathBytes);
    // Without its own line feed, so "</GameList>" follows on the same line.
    xml += GameListLine("PluginTitle", PluginText(game->title(game)), false);
    xml += "</GameList>\n";
    // The object was made only to read its texts and is released before the next module.
    Release(game);
  }
  xml += "</Root>\n";
  return xml;
}

// Games are stopped before release so that they leave their windows; the slots are emptied so that
// later calls find nothing to run.
void CPluginHost::ReleaseObjects() {
  for (MorluneGamePlugin*& game : m_games) {
    if (!game) continue;
    game->stop(game);
    Release(game);
    game = nullptr;
  }
  for (MorluneToolPlugin*& tool : m_tools) {
    if (!tool) continue;
    Release(tool);
    tool = nullptr;
  }
  m_nCurrentGame = -1;
  m_running = false;
}

void CPluginHost::UnloadAll() {
  // Runs first, so that no object outlives the code of its module.
  ReleaseObjects();
  // Later modules may use earlier ones: unload in reverse order of loading.
  while (!m_modules.empty()) m_modules.pop_back();
}
