// Fakes of the speak operation's store, player, voice and hint. Their logs are plain
// vectors: the operation's lock is what keeps two speakers from writing them at once.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shellspeech/SpeakOperation.h"

namespace speakfakes {

using namespace shellspeech;

class FakePlayer final : public ISpeakPlayer {
 public:
  int PlayStream(const unsigned char* data, const char* type, int length) override {
    // reading keeps the handed buffer until Stop. FakeStore uses it to count frees of a buffer
    // still being played.
    reading = data;  // like a player that does not copy: it reads this buffer from now on
    calls.push_back(std::string("play ") + type + " " + std::to_string(length));
    // Tests expect SpeakText to return this 7 when a recording is played.
    return 7;
  }
  int Stop() override {
    reading = nullptr;
    calls.push_back("stop");
    return 1;
  }
  const unsigned char* reading = nullptr;
  std::vector<std::string> calls;
};

class FakeStore final : public ISpeakSoundStore {
 public:
  explicit FakeStore(FakePlayer& player) : player_(player) {}
  // Each lookup is logged, so tests can check the order of look-ups. A found sound points at this
  // store and its map entry, with the type as its key.
  bool FindSound(const std::string& name, SpeakSound& sound) override {
    log.push_back("find " + name);
    auto it = sounds.find(name);
    if (it == sounds.end()) return false;
    sound.package = this;
    sound.item = &it->second;
    sound.type = it->second;
    auto order = packageOrders.find(name);
    sound.packageOrder = order == packageOrders.end() ? 0 : order->second;
    return true;
  }
  bool CharacterReading(const std::string& character, std::string& reading) override {
    log.push_back("reading " + character);
    auto it = readings.find(character);
    if (it == readings.end()) return false;
    reading = it->second;
    return true;
  }
  // Each load makes a fresh zeroed 16-byte buffer tracked in live, which is the 16 seen in "play
  // ogg 16". With failLoads set it returns -1 and allocates nothing.
  int LoadSoundBuf(const SpeakSound& sound, unsigned char** buffer) override {
    log.push_back("load " + sound.type);
    if (failLoads) return -1;
    *buffer = new unsigned char[16]();
    live.insert(*buffer);
    return 16;
  }
  // Only buffers in live are deleted. A double or foreign free counts in badFrees instead, and a
  // free of the buffer the player reads counts in freedWhileRead.
  void FreeSoundFile(unsigned char* buffer) override {
    if (buffer == player_.reading) ++freedWhileRead;
    if (live.erase(buffer)) delete[] buffer;
    else ++badFrees;
    log.push_back("free");
  }
  // Leftover buffers are freed here, so tests check live before the store goes away.
  ~FakeStore() override {
    for (unsigned char* b : live) delete[] b;
  }

  std::map<std::string, std::string> sounds;  // name -> type
  std::map<std::string, size_t> packageOrders;  // name -> its package's place (0 when not given)
  std::map<std::string, std::string> readings;
  bool failLoads = false;
  std::vector<std::string> log;
  std::set<unsigned char*> live;
  int freedWhileRead = 0;
  int badFrees = 0;

 private:
  FakePlayer& player_;
};

class FakeVoice final : public ISpeakVoice {
 public:
  bool Ready() override { return ready; }
  // Always succeeds. Setting ready to false is what makes the operation find no voice.
  int Speak(const std::string& gbk) override {
    spoken.push_back(gbk);
    return 1;
  }
  bool ready = true;
  std::vector<std::string> spoken;
};

class FakeHint final : public ISpeakHint {
 public:
  void ShowHint(const std::wstring& text, MessageKind kind, bool download) override {
    const wchar_t* word = kind == MessageKind::Error         ? L"error"
                          : kind == MessageKind::Information ? L"information"
                                                             : L"warning";
    // An entry reads as text|kind, with |download added, for example
    // kNoSoundHint|information|download.
    shown.push_back(text + L"|" + word + (download ? L"|download" : L""));
  }
  std::vector<std::wstring> shown;
};

}  // namespace speakfakes
