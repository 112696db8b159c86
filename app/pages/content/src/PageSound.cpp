#include "contentview/PageSound.h"

#include <system_error>

#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace contentview {

std::optional<std::filesystem::path> PageSoundPath(const std::filesystem::path& dataFolder, std::string_view gbkName) {
  if (!platform::IsPlainFileName(gbkName)) return std::nullopt;
  std::string utf8;
  if (!platform::GbkToUtf8(gbkName, utf8) || !platform::IsPlainFileName(utf8)) return std::nullopt;
  return dataFolder / utf8;
}

CPageSound::Source CPageSound::Play(const char* gbkName) {
  if (!gbkName || !*gbkName) return Source::None;
  const std::optional<std::filesystem::path> path = PageSoundPath(m_dataFolder, gbkName);
  if (!path) {
    DebugTrace(L"Page sound refused: %s", platform::GbkToWideLossy(gbkName));
    return Source::None;
  }
  std::error_code ec;
  if (std::filesystem::is_regular_file(*path, ec)) {
    if (m_beforeChange) m_beforeChange();
    m_player.Stop();
    m_player.Play(path->string());
    m_buffer.clear();
    m_type.clear();
    m_file = *path;
    m_source = Source::File;
    DebugTrace(L"Page sound playing: %s", platform::GbkToWideLossy(gbkName));
    if (m_afterStart) m_afterStart();
    return Source::File;
  }
  std::vector<unsigned char> bytes;
  std::string type;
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
  m_player.PlayStream(m_buffer.data(), m_type.c_str(), static_cast<int>(m_buffer.size()));
  DebugTrace(L"Page sound playing: %s", platform::GbkToWideLossy(gbkName));
  if (m_afterStart) m_afterStart();
  return Source::Package;
}

void CPageSound::Replay() {
  if (m_source == Source::Package && !m_buffer.empty()) {
    m_player.PlayStream(m_buffer.data(), m_type.c_str(), static_cast<int>(m_buffer.size()));
  } else {
    // With no sound yet the player is asked for an empty path and plays nothing.
    m_player.Play(m_file.string());
  }
}

void CPageSound::Drop() {
  if (m_beforeChange) m_beforeChange();
  // Stopped before the copy it may be reading goes.
  m_player.Stop();
  if (m_source == Source::None) return;
  m_buffer = {};
  m_type.clear();
  m_file.clear();
  m_source = Source::None;
  DebugTrace(L"Page sound let go: its page was left");
}

}  // namespace contentview
