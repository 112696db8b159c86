#include "shellspeech/SpeakOperation.h"

#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "shellcommon/TextHelpers.h"

namespace shellspeech {

namespace {
constexpr size_t kMaxGbkBytes = 254;  // a speech text's 255-byte buffer with its terminator
}

const wchar_t kNoSoundHint[] = L"You didn't have sound library and not Setup TTS so no sound will play!";

bool SpeakTextToGbk(std::wstring_view text, std::string& gbk) {
  gbk.clear();
  std::string whole;
  if (!platform::EncodeGbk(text, whole)) return false;
  size_t end = 0;
  while (end < whole.size()) {
    unsigned char b = static_cast<unsigned char>(whole[end]);
    size_t length = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
    if (end + length > kMaxGbkBytes) break;
    end += length;
  }
  gbk.assign(whole, 0, end);
  return true;
}

std::string BuildSoundKey(std::string_view gbk) {
  std::string text(gbk);  // terminated, for the punctuation tests that look two bytes ahead
  std::string key;
  for (size_t i = 0; i < text.size() && key.size() < kMaxGbkBytes;) {
    const char* p = text.c_str() + i;
    char c = *p;
    if (IsChinesePunctuation(p)) {
      i += 2;
    } else if (IsAsciiPunctuation(p)) {
      i += 1;
    } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
      key += c;
      i += 1;
    } else {
      if (i + 1 >= text.size()) {  // the pair's second byte is the terminator
        key += c;
        break;
      }
      if (key.size() + 2 > kMaxGbkBytes) break;
      key.append(text, i, 2);
      i += 2;
    }
  }
  return key;
}

bool IsSingleGb2312Character(std::string_view key) {
  if (key.size() != 2) return false;
  auto lead = static_cast<unsigned char>(key[0]), trail = static_cast<unsigned char>(key[1]);
  return lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
}

SpeakOperation::SpeakOperation(ISpeakSoundStore* store, ISpeakPlayer& player, ISpeakVoice& voice, ISpeakHint& hint)
    : store_(store), player_(player), voice_(voice), hint_(hint) {}

SpeakOperation::~SpeakOperation() { ReleaseHeldSound(); }

void SpeakOperation::SetStore(ISpeakSoundStore* store) {
  std::lock_guard<std::mutex> lock(lock_);
  store_ = store;
}

void SpeakOperation::ReleaseHeldSound() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!held_) return;
  player_.Stop();
  if (store_) store_->FreeSoundFile(held_);
  held_ = nullptr;
}

bool SpeakOperation::ChooseSound(const std::string& gbk, SpeakSound& sound) {
  std::string key = BuildSoundKey(gbk);
  if (IsSingleGb2312Character(key)) {
    // A single character is heard by its reading ("hao3" for 好), not by its own name.
    std::string reading;
    return store_->CharacterReading(key, reading) && !reading.empty() && store_->FindSound(reading, sound);
  }
  if (!key.empty() && store_->FindSound(key, sound)) {
    // The key's recording comes from a later package than one that records the whole text
    // (an installed sentence named with its punctuation, and a package added after it
    // naming the key): the earlier one is heard, so that an added package only adds.
    SpeakSound whole;
    if (sound.packageOrder > 0 && key != gbk && store_->FindSound(gbk, whole) &&
        whole.packageOrder < sound.packageOrder)
      sound = std::move(whole);
    return true;
  }
  return store_->FindSound(gbk, sound);
}

int SpeakOperation::SpeakText(const std::wstring& text, int showHint) {
  std::string gbk;
  if (!SpeakTextToGbk(text, gbk)) {
    platform::Trace(L"SpeakText: no GBK form for \"%s\"", text);
    return 0;
  }
  bool hint = false;
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!store_) return 0;
    SpeakSound sound;
    if (ChooseSound(gbk, sound)) {
      mode_ = kSpokeSoundLibrary;
      unsigned char* buffer = nullptr;
      int length = store_->LoadSoundBuf(sound, &buffer);
      if (length < 0 || !buffer) return 0;
      // The new stream replaces the old one at the player before the old buffer goes
      // back, so the player never reads a buffer that was given back.
      result = player_.PlayStream(buffer, sound.type.c_str(), length);
      if (held_) store_->FreeSoundFile(held_);
      held_ = buffer;
      return result;
    }
    if (voice_.Ready()) {
      mode_ = kSpokeVoice;
      return voice_.Speak(gbk);
    }
    mode_ = kSpokeNothing;
    hint = showHint != 0;
  }
  if (hint) hint_.ShowHint(kNoSoundHint, MessageKind::Information, true);
  return result;
}

}  // namespace shellspeech
