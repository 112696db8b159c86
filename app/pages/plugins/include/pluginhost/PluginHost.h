// The plug-in host: loads the tool and game plug-ins of the folder "Plugins", binds the
// first ten, runs tools, starts, stops and resizes the running game, and builds the game
// list page's document. No windows here: windows are passed through as the toolkit's
// pointers, and the content view is reached through a small seam.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "MorlunePlugin.h"

// The interface id of an interface name: h × 33 + c over its bytes, from 0, modulo 2^32.
constexpr uint32_t PluginInterfaceId(std::string_view name) {
  uint32_t h = 0;
  for (char c : name) h = h * 33u + static_cast<unsigned char>(c);
  return h;
}

// What a running game needs of the content view.
class IGameSurface {
 public:
  virtual ~IGameSurface() = default;
  // The toolkit's window the game draws in.
  virtual void* GameWindow() = 0;
  // 0 pages, 2 a game (no child view).
  virtual void SetViewMode(int mode) = 0;
};

class CPluginHost {
 public:
  static constexpr int kMaxPlugins = 10;      // slots of either table
  static constexpr int kFirstToolCommand = 1093;  // command of tool i: 1093 + i
  static constexpr uint32_t kAbi = MORLUNE_PLUGIN_ABI;

  CPluginHost();
  // Stops and releases every object, then unloads the modules.
  ~CPluginHost();
  CPluginHost(const CPluginHost&) = delete;
  CPluginHost& operator=(const CPluginHost&) = delete;

  // "Plugins" in the program folder, absolute.
  static std::filesystem::path DefaultFolder();

  // Loads every "*.plugin.so" of `folder` in file-name order (refused modules are traced
  // and skipped) and binds the first ten: each as a tool when its class offers one, else
  // as a game. A missing folder loads nothing. Returns 1. Loading again first unloads.
  int LoadPlugins(const std::filesystem::path& folder);

  // Loaded modules (all of them, also beyond the ten bound).
  int Count() const;
  // Full path of module i; empty for an index out of range.
  std::filesystem::path FilePath(int i) const;

  // The interface language as a language tag ("en", "zh-CN"), told to every module that
  // asks for it: to those loaded now at once, to those loaded later as they load. Their
  // texts (tool tips, titles, descriptions) are then read again.
  void SetLanguage(std::string languageTag);
  const std::string& Language() const { return m_language; }

  // Tools.
  bool HasTool(int i) const;
  // The tool's description, or `fallback` when it has none.
  std::wstring ToolTip(int i, std::wstring_view fallback = L"Tool Plugin") const;
  // The tool's PNG bytes; empty when none.
  std::vector<unsigned char> ToolIcon(int i) const;
  // Runs the tool of command 1093 + i with the main window; false (nothing done) for
  // other commands and empty slots.
  bool OnToolPlugin(int commandId, void* frameWindow);

  // Games. Index and the content view are checked: nothing happens for an index outside
  // 0-9, without a surface or for an empty slot. Returns whether the game was started.
  bool StartGamePlugin(IGameSurface* surface, int index);
  // Stops the last started game (again on every call) and puts the surface, when there is
  // one, back to pages.
  void StopGamePlugin(IGameSurface* surface);
  // Gives the running game the content view's client size.
  void ResizeGamePlugin(IGameSurface* surface, int height, int width);
  int CurrentGame() const { return m_nCurrentGame; }
  bool HasGame(int i) const;

  // Where the games' speech goes (the frame's speak operation). Without one, games'
  // texts are dropped.
  void SetSpeaker(std::function<void(const std::wstring&)> speaker) { m_speaker = std::move(speaker); }
  // What a game's speak callback does: 0 for a null text, else speaks and gives 1.
  int GamePlaySound(const char* utf8Text);

  // Where a running game's request to end itself goes, with its index: the frame stops it
  // once the game's call has returned (the game may be inside its own button's handler).
  // Without one, requests are dropped.
  void SetGameEndHandler(std::function<void(int index)> handler) { m_endHandler = std::move(handler); }
  // What a game's end callback does: passes the request on when `game` is the running one.
  void GameEndRequest(const MorluneGamePlugin* game);

  // The game list page's document (GBK): one GameList per loaded module whose class
  // offers a game, also beyond the ten bound. `resourceFile` names the page store.
  std::string BuildGameListXml(std::string_view resourceFile = "Halvane.dll") const;

  // Stops every bound game and releases every bound object (before the windows they
  // draw in go).
  void ReleaseObjects();
  // Releases what is left and unloads the modules.
  void UnloadAll();

 private:
  struct Module;
  static long Release(MorluneToolPlugin* tool);
  static long Release(MorluneGamePlugin* game);
  void* Create(int i, uint32_t iid) const;

  std::vector<std::unique_ptr<Module>> m_modules;
  MorluneToolPlugin* m_tools[kMaxPlugins] = {};
  MorluneGamePlugin* m_games[kMaxPlugins] = {};
  int m_nCurrentGame = -1;
  bool m_running = false;  // started and not stopped since: may ask to end itself
  std::function<void(const std::wstring&)> m_speaker;
  std::function<void(int)> m_endHandler;
  std::string m_language;
};

// One line of the game list document: `<name>text</name>` with the text (UTF-8 from the
// plug-in) converted to GBK, escaped for the page, and cut at a character boundary so the
// whole line with its tags stays within the 511 bytes of a line; characters without a GBK
// form become "?". `newline` adds the line feed (counted in the 511).
std::string GameListLine(const char* name, std::wstring_view text, bool newline = true);

// The game list page (course category 5050): the template "template_game_index.html" of
// the page store in `programFolder` rendered over BuildGameListXml. Empty, with a trace,
// when the template is missing or does not render.
std::wstring RenderGameListPage(const CPluginHost& host, const std::filesystem::path& programFolder,
                                int contentLanguage);
