/*
 * Adapts the file store and the frame's player to the speak operation's interfaces. Each store
 * call holds the shared lock for its whole look-up, so other threads' use of the store never
 * interleaves with it.
 */
#include "shellspeech/SpeakAdapters.h"

#include "Lexmora.h"
#include "Tonvale.h"
#include "platform/TextCodec.h"

namespace shellspeech {

bool LexmoraSpeakStore::FindSound(const std::string& gbkName, SpeakSound& sound) {
  std::lock_guard<std::mutex> lock(lock_);
  _Sound_Item* item = nullptr;
  _Sound_Info* package = store_.FindSound(gbkName.c_str(), &item);
  if (!package || !item) return false;
  sound.package = package;
  sound.item = item;
  sound.type.assign(item->type, platform::FieldLength(item->type, sizeof item->type));
  sound.packageOrder = 0;
  // Counts the packages walked before the found one; for example, finding it in the third package
  // gives 2. The walk uses the store's first/next iteration, so it stays under the same lock as
  // the look-up.
  for (_Sound_Info* p = store_.GetFirstSoundInfo(); p && p != package; p = store_.GetNextSoundInfo())
    ++sound.packageOrder;
  return true;
}

bool LexmoraSpeakStore::CharacterReading(const std::string& gbkCharacter, std::string& gbkReading) {
  std::lock_guard<std::mutex> lock(lock_);
  _Character_Dict_Item* character = store_.GetCharacterInfo(gbkCharacter.c_str());
  if (!character || character->readings.empty()) return false;
  const _Dict_Reading_Item& reading = character->readings.front();
  // Only the character's first reading is used. An empty reading, or one that cannot be encoded as
  // GBK or is longer than 30 bytes, counts as no reading.
  std::wstring_view pinyin(reading.pinyin, platform::FieldLength(reading.pinyin, 8));
  std::string gbk;
  if (pinyin.empty() || !platform::EncodeGbk(pinyin, gbk) || gbk.size() > 30) return false;
  gbkReading = gbk;
  return true;
}

int LexmoraSpeakStore::LoadSoundBuf(const SpeakSound& sound, unsigned char** buffer) {
  std::lock_guard<std::mutex> lock(lock_);
  return store_.LoadSoundBuf(buffer, static_cast<_Sound_Info*>(const_cast<void*>(sound.package)),
                             static_cast<_Sound_Item*>(const_cast<void*>(sound.item)));
}

void LexmoraSpeakStore::FreeSoundFile(unsigned char* buffer) {
  std::lock_guard<std::mutex> lock(lock_);
  store_.FreeSoundFile(buffer);
}

int TonvaleSpeakPlayer::PlayStream(const unsigned char* data, const char* type, int length) {
  return sound_.PlayStream(data, type, length);
}

int TonvaleSpeakPlayer::Stop() { return sound_.Stop(); }

}  // namespace shellspeech
