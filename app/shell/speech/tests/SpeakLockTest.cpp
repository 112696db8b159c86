// Two speakers at once (the user-interface thread and a reader): the operation's lock
// keeps their use of the store, the player and the held buffer apart.
#include <gtest/gtest.h>

#include <thread>

#include "SpeakFakes.h"

using namespace shellspeech;
using namespace speakfakes;

TEST(SpeakLock, TwoThreadsShareOneOperation) {
  FakePlayer player;
  FakeStore store(player);
  FakeVoice voice;
  FakeHint hint;
  store.sounds = {{"aa", "ogg"}};
  {
    SpeakOperation speak(&store, player, voice, hint);
    auto speaker = [&](const wchar_t* text) {
      for (int i = 0; i < 300; ++i) speak.SpeakText(text, 1);
    };
    std::thread recorded(speaker, L"aa"), voiced(speaker, L"bb");
    recorded.join();
    voiced.join();
    EXPECT_EQ(voice.spoken.size(), 300u);
    EXPECT_EQ(store.live.size(), 1u);
  }
  EXPECT_TRUE(store.live.empty());
  EXPECT_EQ(store.freedWhileRead, 0);
  EXPECT_EQ(store.badFrees, 0);
}
