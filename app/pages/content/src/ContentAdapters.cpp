/*
 * Adapts two outside services to the content view's interfaces. TonvaleContentPlayer forwards
 * every player call unchanged to its m_sound, giving the path to it as a C string.
 * LexmoraPageSoundSource finds a sound by name in the store that m_access hands it, and copies the
 * sound's bytes and type out.
 */
#include "contentview/ContentAdapters.h"

#include "Lexmora.h"
#include "Tonvale.h"
#include "platform/TextCodec.h"

namespace contentview {

int TonvaleContentPlayer::Play() { return m_sound.Play(); }
int TonvaleContentPlayer::Play(const std::string& utf8Path) { return m_sound.Play(utf8Path.c_str()); }
int TonvaleContentPlayer::PlayStream(const unsigned char* data, const char* type, int length) {
  return m_sound.PlayStream(data, type, length);
}
int TonvaleContentPlayer::Stop() { return m_sound.Stop(); }
int TonvaleContentPlayer::Pause() { return m_sound.Pause(); }
int TonvaleContentPlayer::Seek(int seconds) { return m_sound.Seek(seconds); }
int TonvaleContentPlayer::GetStatus() { return m_sound.GetStatus(); }
unsigned TonvaleContentPlayer::GetLength() { return m_sound.GetLength(); }
unsigned TonvaleContentPlayer::GetCurrentPos() { return m_sound.GetCurrentPos(); }
int TonvaleContentPlayer::GetVolume() { return m_sound.GetVolume(); }
void TonvaleContentPlayer::SetVolume(int volume) { m_sound.SetVolume(volume); }

// The store is reached only inside the m_access callback, so bytes and type are filled there and
// success is carried out in found. A null store, a name not found, or a load of zero or negative
// length all leave found false.
bool LexmoraPageSoundSource::LoadSound(const std::string& gbkName, std::vector<unsigned char>& bytes,
                                       std::string& type) {
  bool found = false;
  m_access([&](CZYDicFileManage* store) {
    if (!store) return;
    _Sound_Item* item = nullptr;
    _Sound_Info* package = store->FindSound(gbkName.c_str(), &item);
    if (!package || !item) return;
    unsigned char* buffer = nullptr;
    const int length = store->LoadSoundBuf(&buffer, package, item);
    if (length > 0 && buffer) {
      bytes.assign(buffer, buffer + length);
      // The type's length is bounded by the field's array size, so a field with no terminator is
      // never read past its end.
      type.assign(item->type, platform::FieldLength(item->type, sizeof item->type));
      found = true;
    }
    // The store's buffer is freed whether or not it was copied; bytes keeps its own copy.
    if (buffer) store->FreeSoundFile(buffer);
  });
  return found;
}

}  // namespace contentview
