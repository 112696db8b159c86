// The one speaking entry of the main program: plays a word's or sentence's recording from
// the sound packages when one exists (for a single character, the recording of its
// reading), else speaks the text with the voice, else offers the hint with "Download".
// Every call is serialised by one lock: the page commands on the user-interface thread
// and the readers share the player, the voice, the held sound buffer and the file store.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "shellcommon/MessageKind.h"

namespace shellspeech {

// A sound of the sound packages, as the store hands it out.
struct SpeakSound {
  const void* package = nullptr;
  const void* item = nullptr;
  std::string type;  // the file extension: "ogg", "wav", "mp3"
  // The package's place among the store's packages, in the order they loaded (the
  // catalogue's: an installed package before any added after it); 0 the first.
  size_t packageOrder = 0;
};

// The file store's sound look-up (through its lock).
class ISpeakSoundStore {
 public:
  virtual ~ISpeakSoundStore() = default;
  // The sound named (or keyed) `gbkName`; false when there is none.
  virtual bool FindSound(const std::string& gbkName, SpeakSound& sound) = 0;
  // The reading of one GB2312 character (two GBK bytes), as GBK text of at most 30 bytes;
  // false without the character or its reading.
  virtual bool CharacterReading(const std::string& gbkCharacter, std::string& gbkReading) = 0;
  // A new buffer holding the sound; its length, or -1.
  virtual int LoadSoundBuf(const SpeakSound& sound, unsigned char** buffer) = 0;
  virtual void FreeSoundFile(unsigned char* buffer) = 0;
};

// The main frame's player.
class ISpeakPlayer {
 public:
  virtual ~ISpeakPlayer() = default;
  // Starts a sound held in memory; it replaces the sound playing before.
  virtual int PlayStream(const unsigned char* data, const char* type, int length) = 0;
  virtual int Stop() = 0;
};

// The text-to-speech voice.
class ISpeakVoice {
 public:
  virtual ~ISpeakVoice() = default;
  virtual bool Ready() = 0;
  virtual int Speak(const std::string& gbk) = 0;
};

// The message bar, reached on the user-interface thread (the frame posts it there).
class ISpeakHint {
 public:
  virtual ~ISpeakHint() = default;
  // showDownload adds the "Download" button.
  virtual void ShowHint(const std::wstring& text, MessageKind kind, bool showDownload) = 0;
};

// How the last call spoke.
enum SpeechMode { kSpokeSoundLibrary = 0, kSpokeVoice = 1, kSpokeNothing = 2 };

// The GBK form of a text, cut at a character boundary to at most 254 bytes (a terminator
// makes 255). False when a character has no GBK form.
bool SpeakTextToGbk(std::wstring_view text, std::string& gbk);
// The sound key of a GBK text: Chinese and ASCII punctuation dropped, hexadecimal digits
// copied one by one, any other byte copied with the byte after it; at most 254 bytes.
std::string BuildSoundKey(std::string_view gbk);
// True for a key that is one GB2312 Chinese character.
bool IsSingleGb2312Character(std::string_view key);

extern const wchar_t kNoSoundHint[];

class SpeakOperation {
 public:
  // The store may be null (no file store yet): nothing is then spoken.
  SpeakOperation(ISpeakSoundStore* store, ISpeakPlayer& player, ISpeakVoice& voice, ISpeakHint& hint);
  // Stops the player before the held buffer goes back to the store.
  ~SpeakOperation();
  SpeakOperation(const SpeakOperation&) = delete;
  SpeakOperation& operator=(const SpeakOperation&) = delete;

  void SetStore(ISpeakSoundStore* store);

  // The player's or the voice's result when something was started, else 0.
  int SpeakText(const std::wstring& text, int showHint);
  // The frame's "speak again" message: the word "Again", and no hint when nothing can
  // speak it (the learner asked for nothing new).
  int SpeakAgain() { return SpeakText(kAgainText, 0); }
  static constexpr const wchar_t* kAgainText = L"Again";
  // 0 the sound library played, 1 the voice spoke, 2 nothing could (readable from any thread).
  int GetSpeechMode() const { return mode_.load(); }
  // Stops the player, then gives the held buffer back and clears it.
  void ReleaseHeldSound();
  const unsigned char* HeldSound() const { return held_; }

 private:
  bool ChooseSound(const std::string& gbk, SpeakSound& sound);

  std::mutex lock_;
  ISpeakSoundStore* store_;
  ISpeakPlayer& player_;
  ISpeakVoice& voice_;
  ISpeakHint& hint_;
  unsigned char* held_ = nullptr;
  std::atomic<int> mode_{kSpokeSoundLibrary};
};

}  // namespace shellspeech
