// The sound of a content page: the page names it, and it is played from the data folder
// when a regular file of that name (not a link) lies there, else from the sound packages. The content view's
// player plays it; the last sound is kept so that the play button and the sound monitor
// can start it again.
//
// The sound read from a package is held here as our own copy (the package's buffer is
// given back at once), and the player is stopped before that copy is replaced, so no
// buffer is ever freed while the player may still read it. UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace contentview {

// The content view's player (CZy_Sound's operations).
class IContentPlayer {
 public:
  virtual ~IContentPlayer() = default;
  virtual int Play() = 0;                                // resumes, or plays the open sound
  virtual int Play(const std::string& utf8Path) = 0;
  virtual int PlayStream(const unsigned char* data, const char* type, int length) = 0;
  virtual int Stop() = 0;
  virtual int Pause() = 0;
  virtual int Seek(int seconds) = 0;
  virtual int GetStatus() = 0;  // 2 paused, 3 playing, 4 stopped
  virtual unsigned GetLength() = 0;
  virtual unsigned GetCurrentPos() = 0;
  virtual int GetVolume() = 0;
  virtual void SetVolume(int volume) = 0;
};

// The sound packages of the file store.
class IPageSoundSource {
 public:
  virtual ~IPageSoundSource() = default;
  // The sound of that GBK name (by name, then by key) read into `bytes` with its type
  // text ("OGG", "WAV", ...); false when no package holds it or it cannot be read.
  virtual bool LoadSound(const std::string& gbkName, std::vector<unsigned char>& bytes, std::string& type) = 0;
};

// The file a page's sound name stands for: `dataFolder`/name, when the name is a plain
// file name (no "..", no separator, not absolute, not empty, not longer than a file name
// may be). The path itself is never cut. Empty for any other name.
std::optional<std::filesystem::path> PageSoundPath(const std::filesystem::path& dataFolder, std::string_view gbkName);

class CPageSound {
 public:
  enum class Source { None, File, Package };

  CPageSound(IContentPlayer& player, IPageSoundSource& packages, std::filesystem::path dataFolder)
      : m_player(player), m_packages(packages), m_dataFolder(std::move(dataFolder)) {}

  // Run before the held sound changes (the sound monitor stops) and after a sound starts
  // (the monitor starts again, the volume display follows the player).
  void SetHooks(std::function<void()> beforeChange, std::function<void()> afterStart) {
    m_beforeChange = std::move(beforeChange);
    m_afterStart = std::move(afterStart);
  }

  // PlaySoundCallback: plays the page sound of that GBK name. A name that is refused or
  // found nowhere plays nothing and leaves the held sound as it was.
  Source Play(const char* gbkName);
  // The same sound made ready for Play without starting it (a page shown again from the
  // history): held for the page being shown, the player stopped.
  Source Hold(const char* gbkName);
  // The play button while stopped: the held sound again (the package copy, else the file);
  // nothing while the sound is put aside.
  void Replay();

  // The sound belongs to the page it started for: the first page recorded in the history
  // after it (the loading page shown meanwhile is not). Leaving that page puts the sound
  // aside: the player stops, and Play, or a sentence's play link on another page, has
  // nothing to play. That page shown again (Back, Forward) takes it up again.
  void PutAside();
  // A page was shown: `key` names its text, `recorded` says whether it went into the
  // history (a page built anew; not one shown again by Back or Forward). True when it is
  // the page of the sound put aside, which is then taken up again (not played).
  bool PageShown(std::size_t key, bool recorded);
  bool PutAsideNow() const { return m_putAside; }
  // A sound held and not put aside.
  bool HasSoundToPlay() const { return m_source != Source::None && !m_putAside; }

  Source HeldSource() const { return m_source; }
  const std::filesystem::path& SoundFile() const { return m_file; }
  const std::vector<unsigned char>& SoundBuffer() const { return m_buffer; }
  const std::string& SoundType() const { return m_type; }

 private:
  // A new sound of that name is held: it waits for its page.
  void Held(const char* gbkName);
  // The sound of that name read from the data folder or a package; None when refused or
  // found nowhere (the held sound then stays as it was). Starts it when `play`.
  Source Take(const char* gbkName, bool play);

  IContentPlayer& m_player;
  IPageSoundSource& m_packages;
  std::filesystem::path m_dataFolder;
  std::function<void()> m_beforeChange;
  std::function<void()> m_afterStart;
  Source m_source = Source::None;
  std::string m_name;  // GBK, for the trace
  bool m_putAside = false;
  bool m_ownerPending = false;  // the sound's page not shown yet
  bool m_hasOwner = false;
  std::size_t m_owner = 0;
  std::filesystem::path m_file;
  std::vector<unsigned char> m_buffer;
  std::string m_type;
};

}  // namespace contentview
