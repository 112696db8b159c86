// CZy_Sound: the player object, a front for its player thread.
#include <algorithm>
#include <cstring>

#include "PlayerEngine.h"
#include "Tonvale.h"
#include "platform/Trace.h"

using tonvale::PlayerEngine;

CZy_Sound::CZy_Sound() : m_pEngine(nullptr), m_nWaveType(ZY_WAVE_TYPE_2), m_hWindow(nullptr), m_nMode(0) {}

CZy_Sound::~CZy_Sound() { delete m_pEngine; }

int CZy_Sound::Initial(void* window, int mode) {
  // A second call after success does nothing and returns 0. The engine is made only once a backend
  // is found.
  if (m_pEngine) return 0;
  std::string error;
  std::shared_ptr<tonvale::AudioBackend> backend = tonvale::BackendFromEnvironment(error);
  if (!backend) {
    platform::Trace(L"tonvale: %s", error);
    return 0;
  }
  m_hWindow = window;
  m_nMode = mode;
  m_pEngine = new PlayerEngine(std::move(backend));
  return 1;
}

int CZy_Sound::Play() {
  if (m_pEngine) tonvale::PostPlay(m_pEngine->Queue());
  return 1;
}

int CZy_Sound::Play(const char* path) {
  if (!path || !m_pEngine) return 0;
  tonvale::PostPlayPath(m_pEngine->Queue(), m_pEngine->Shared(), path);
  return 1;
}

int CZy_Sound::PlayStream(const unsigned char* data, const char* type, int length) {
  // A null buffer, a null or empty type or a length of 0 or less returns 0 without posting.
  if (!data || !type || !*type || length <= 0 || !m_pEngine) return 0;
  // The player thread may read the sound long after the caller has freed its buffer.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + length);
  // The type is cut at 11 characters, and strnlen never scans past those 11.
  std::string kind(type, strnlen(type, 11));
  tonvale::PostPlayStream(m_pEngine->Queue(), m_pEngine->Shared(), std::move(bytes), std::move(kind));
  return 1;
}

int CZy_Sound::Stop() {
  if (m_pEngine) tonvale::PostStop(m_pEngine->Queue());
  return 1;
}

int CZy_Sound::Pause() {
  if (m_pEngine) tonvale::PostPause(m_pEngine->Queue());
  return 0;
}

int CZy_Sound::Seek(int seconds) {
  if (m_pEngine) tonvale::PostSeek(m_pEngine->Queue(), m_pEngine->Shared(), seconds);
  return 1;
}

_CPe_PlayerState CZy_Sound::GetStatus() {
  // The int the thread last stored is cast straight to the state enum.
  return m_pEngine ? _CPe_PlayerState(m_pEngine->Shared().state.load()) : CPE_STATE_STOPPED;
}

unsigned int CZy_Sound::GetLength() { return m_pEngine ? m_pEngine->Shared().length.load() : 0; }

unsigned int CZy_Sound::GetCurrentPos() { return m_pEngine ? m_pEngine->Shared().position.load() : 0; }

int CZy_Sound::GetVolume() { return m_pEngine ? tonvale::ProcessVolume() : 100; }

void CZy_Sound::SetVolume(int volume) {
  if (volume < 0 || !m_pEngine) return;
  // Negative values are ignored and values above 100 are clamped to 100.
  tonvale::SetProcessVolume(std::min(volume, 100));
}

void CZy_Sound::SetWaveType(_Zy_Wave_Type type) {
  // The cast to unsigned sends negative values to ZY_WAVE_TYPE_2 as well as any value above 3.
  m_nWaveType = unsigned(type) > 3 ? ZY_WAVE_TYPE_2 : type;
}

unsigned char* CZy_Sound::GetData() { return nullptr; }
