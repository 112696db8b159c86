/*
 * Holds one page sound, taken from a plain file in the data folder or else from the packages, and
 * decides when it may play. Play and Hold both load it through Take. Take calls the before-change
 * hook and stops the player before it replaces the held buffer or path, and Play then starts the
 * new sound. The sound's owner page is the next recorded page that PageShown reports. PutAside
 * stops the sound when its page is left, after which Replay plays nothing. Only PageShown with the
 * owner's key takes the sound up again.
 */
#include "contentview/PageSound.h"

#include <system_error>

#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace contentview {

// A name must be a plain file name both as GBK bytes and after conversion to UTF-8;
// "../record/x.ogg" or "a\b.ogg" gives nullopt.
std::optional<std::filesystem::path> PageSoundPath(const std::filesystem::path& dataFolder, std::string_view gbkName) {
  if (!platform::IsPlainFileName(gbkName)) return std::nullopt;
  std::string utf8;
  if (!platform::GbkToUtf8(gbkName, utf8) || !platform::IsPlainFileName(utf8)) return std::nullopt;
  return dataFolder / utf8;
}

// A freshly loaded sound is active and waits for its owner: the next recorded PageShown names it.
void CPageSound::Held(const char* gbkName) {
  m_name = gbkName;
  m_putAside = false;
  m_ownerPending = true;
  m_hasOwner = false;
}

CPageSound::Source CPageSound::Play(const char* gbkName) { return Take(gbkName, true); }

CPageSound::Source CPageSound::Hold(const char* gbkName) {
  const Source source = Take(gbkName, false);
  // Its page is the one being shown again, not a page recorded later.
  if (source != Source::None) m_ownerPending = false;
  return source;
}

CPageSound::Source CPageSound::Take(const char* gbkName, bool play) {
  // A null or empty name stops nothing, so the sound already held stays as it was.
  if (!gbkName || !*gbkName) return Source::None;
  const std::optional<std::filesystem::path> path = PageSoundPath(m_dataFolder, gbkName);
  if (!path) {
    DebugTrace(L"Page sound refused: %s", platform::GbkToWideLossy(gbkName));
    return Source::None;
  }
  // Only a regular file of the data folder itself: never one reached through a link, which
  // could lead anywhere, nor a pipe, which would hold the player.
  std::error_code ec;
  // With ec, a path that does not exist is simply not a regular file instead of throwing, so the
  // name falls through to the packages.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(*path, ec))) {
    if (m_beforeChange) m_beforeChange();
    m_player.Stop();
    if (play) m_player.Play(path->string());
    m_buffer.clear();
    m_type.clear();
    m_file = *path;
    m_source = Source::File;
    Held(gbkName);
    DebugTrace(L"Page sound %s: %s", play ? L"playing" : L"held", platform::GbkToWideLossy(gbkName));
    if (play && m_afterStart) m_afterStart();
    return Source::File;
  }
  std::vector<unsigned char> bytes;
  std::string type;
  // An empty buffer counts as not found: nothing is stopped and the held sound is kept.
  if (!m_packages.LoadSound(gbkName, bytes, type) || bytes.empty()) {
    DebugTrace(L"Page sound not found: %s", platform::GbkToWideLossy(gbkName));
    return Source::None;
  }
  // The player stops before the sound it may be reading is replaced.
  if (m_beforeChange) m_beforeChange();
  m_player.Stop();
  m_buffer = std::move(bytes);
  m_type = std::move(type);
  m_file.clear();
  m_source = Source::Package;
  Held(gbkName);
  // The player is given m_buffer's own storage, which is replaced again only after the Stop above.
  if (play) m_player.PlayStream(m_buffer.data(), m_type.c_str(), static_cast<int>(m_buffer.size()));
  DebugTrace(L"Page sound %s: %s", play ? L"playing" : L"held", platform::GbkToWideLossy(gbkName));
  if (play && m_afterStart) m_afterStart();
  return Source::Package;
}

void CPageSound::Replay() {
  if (m_putAside) {
    DebugTrace(L"Page sound not played: its page was left");
    return;
  }
  // A package source with data streams from the buffer; otherwise m_file is played.
  if (m_source == Source::Package && !m_buffer.empty()) {
    m_player.PlayStream(m_buffer.data(), m_type.c_str(), static_cast<int>(m_buffer.size()));
  } else {
    // With no sound yet the player is asked for an empty path and plays nothing.
    m_player.Play(m_file.string());
  }
  if (m_source != Source::None) DebugTrace(L"Page sound playing again: %s", platform::GbkToWideLossy(m_name));
}

// Clearing m_ownerPending here means a sound whose page was never recorded belongs to no page, and
// PageShown can never take it up.
void CPageSound::PutAside() {
  m_ownerPending = false;
  // With nothing held or already aside, only the player is stopped; the before-change hook is not
  // called a second time.
  if (m_source == Source::None || m_putAside) {
    m_player.Stop();
    return;
  }
  if (m_beforeChange) m_beforeChange();
  m_player.Stop();
  m_putAside = true;
  DebugTrace(L"Page sound put aside: its page was left");
}

// Returns true only when this call takes the sound up again. While an owner is pending, unrecorded
// pages such as a loading page are ignored, and the first recorded one becomes the owner, with key
// 0 meaning none.
bool CPageSound::PageShown(std::size_t key, bool recorded) {
  if (m_ownerPending) {
    if (!recorded) return false;
    m_ownerPending = false;
    m_hasOwner = key != 0;
    m_owner = key;
    return false;
  }
  // Only a sound that is aside and has an owner whose key matches comes back; key 0 never matches.
  // Nothing is played here: the sound is only made playable again.
  if (!m_putAside || !m_hasOwner || key == 0 || key != m_owner) return false;
  m_putAside = false;
  DebugTrace(L"Page sound taken up again: %s, its page is shown again", platform::GbkToWideLossy(m_name));
  return true;
}

}  // namespace contentview
