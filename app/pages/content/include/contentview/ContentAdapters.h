// The content view's interfaces over the real pieces: the Tonvale player and the file
// store's sound packages.
#pragma once

#include <functional>
#include <mutex>

#include "contentview/PageSound.h"

class CZy_Sound;
class CZYDicFileManage;

namespace contentview {

class TonvaleContentPlayer final : public IContentPlayer {
 public:
  explicit TonvaleContentPlayer(CZy_Sound& sound) : m_sound(sound) {}
  int Play() override;
  int Play(const std::string& utf8Path) override;
  int PlayStream(const unsigned char* data, const char* type, int length) override;
  int Stop() override;
  int Pause() override;
  int Seek(int seconds) override;
  int GetStatus() override;
  unsigned GetLength() override;
  unsigned GetCurrentPos() override;
  int GetVolume() override;
  void SetVolume(int volume) override;

 private:
  CZy_Sound& m_sound;
};

// Reads a package sound under the store's lock and gives the library's buffer back at once.
class LexmoraPageSoundSource final : public IPageSoundSource {
 public:
  // `store` gives the file store under its lock (null when there is none).
  using StoreAccess = std::function<void(const std::function<void(CZYDicFileManage*)>&)>;
  explicit LexmoraPageSoundSource(StoreAccess access) : m_access(std::move(access)) {}
  bool LoadSound(const std::string& gbkName, std::vector<unsigned char>& bytes, std::string& type) override;

 private:
  StoreAccess m_access;
};

}  // namespace contentview
