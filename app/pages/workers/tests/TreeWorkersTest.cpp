// The tree workers against a fake clock and a fake player timeline.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>

#include "Formwyn.h"
#include "pagesworkers/TreeWorkers.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

using namespace pagesworkers;

namespace {

struct FakeClock final : IWorkerClock {
  int64_t now = 0;
  int64_t NowMs() override { return now; }
};

// A sound of `length` seconds that plays in step with the clock, or, when scripted, the
// state and position the test sets.
struct FakePlayer final : IWorkerPlayer {
  explicit FakePlayer(FakeClock& c) : clock(c) {}
  FakeClock& clock;
  int length = 0;
  bool playing = false;
  int64_t startedMs = 0;
  int offset = 0;
  bool scripted = false;
  int state = 4;
  unsigned pos = 0;
  std::deque<int> nextStates;  // scripted answers that come before `state`
  std::vector<std::string> calls;
  int statusCalls = 0;

  void PlayFrom(int seconds) {
    playing = true;
    startedMs = clock.now;
    offset = seconds;
  }
  int Heard() const { return offset + int((clock.now - startedMs) / 1000); }
  int GetStatus() override {
    ++statusCalls;
    if (scripted) {
      if (nextStates.empty()) return state;
      int s = nextStates.front();
      nextStates.pop_front();
      return s;
    }
    return playing && Heard() < length ? 3 : 4;
  }
  unsigned GetCurrentPos() override { return scripted ? pos : unsigned(std::min(Heard(), length)); }
  void RestartSound() override {
    calls.push_back("restart@" + std::to_string(clock.now));
    PlayFrom(0);
  }
  void Seek(int seconds) override {
    calls.push_back("seek " + std::to_string(seconds) + "@" + std::to_string(clock.now));
    PlayFrom(seconds);
  }
  void Stop() override {
    calls.push_back("stop@" + std::to_string(clock.now));
    if (!playing) return;
    offset = Heard();
    playing = false;
    state = 4;
  }
};

struct FakeSpeaker final : IWorkerSpeaker {
  explicit FakeSpeaker(FakeClock& c) : clock(c) {}
  FakeClock& clock;
  int mode = 1;
  int64_t busyUntil = 0;  // the frame's player or the voice is busy until then
  std::vector<std::string> spoken;
  int SpeakText(const std::wstring& text, int hint) override {
    spoken.push_back(platform::WideToUtf8Lossy(text) + "@" + std::to_string(clock.now) + (hint ? "" : " no hint"));
    return 1;
  }
  int SpeechMode() override { return mode; }
  int FramePlayerStatus() override { return mode == 0 && clock.now < busyUntil ? 3 : 4; }
  bool VoiceSpeaking() override { return mode == 1 && clock.now < busyUntil; }
};

struct FakeSink final : IWorkerSink {
  explicit FakeSink(FakeClock& c) : clock(c) {}
  FakeClock& clock;
  std::vector<std::string> events;
  std::function<void()> during;  // runs inside each call, as the page's event loop would
  void SoundSentence(int index, int count) override { Add("sound", index, count); }
  void AutoReadSentence(int index, int count) override { Add("read", index, count); }
  void PageReady() override { Add("ready", 1, 2); }
  void Add(const char* what, int a, int b) {
    events.push_back(std::string(what) + " " + std::to_string(a) + "/" + std::to_string(b) + "@" +
                     std::to_string(clock.now));
    if (during) during();
  }
};

SentenceList Lines(std::initializer_list<std::pair<int, int>> times, int firstIndex = 1) {
  SentenceList list;
  for (auto [start, end] : times) {
    SentenceRecord r;
    r.index = firstIndex++;
    r.start = start;
    r.end = end;
    r.chinese = L"L" + std::to_wstring(r.index);
    list.push_back(r);
  }
  return list;
}

struct WorkersTest : ::testing::Test {
  FakeClock clock;
  FakePlayer player{clock};
  FakeSpeaker speaker{clock};
  FakeSink sink{clock};
  TreeWorkers workers{clock, player, speaker, sink};

  // The view's timer, every 10 ms until `untilMs`.
  void RunUntil(int64_t untilMs) {
    while (clock.now < untilMs) {
      clock.now += 10;
      workers.Tick();
    }
  }
  std::vector<bool> Lit() const {
    std::vector<bool> lit;
    for (const SentenceRecord& s : *workers.Sentences()) lit.push_back(s.highlighted);
    return lit;
  }
};

}  // namespace

using SoundMonitor = WorkersTest;

TEST_F(SoundMonitor, HighlightsEachLineWhileItIsHeard) {
  workers.SetSentenceList(Lines({{0, 3}, {3, 7}, {7, 10}}));
  player.length = 10;
  player.PlayFrom(0);
  clock.now = 100;  // the view starts the monitor 100 ms after the sound
  platform::SetTraceEnabled(true);
  testing::internal::CaptureStderr();
  ASSERT_EQ(workers.StartSoundMonitor(), 1);
  RunUntil(5000);
  EXPECT_EQ(Lit(), (std::vector<bool>{false, true, false}));
  RunUntil(12000);
  std::string trace = testing::internal::GetCapturedStderr();
  platform::SetTraceEnabled(false);

  EXPECT_EQ(sink.events, (std::vector<std::string>{"sound 1/3@100", "sound 2/3@3000", "sound 3/3@7000"}));
  EXPECT_NE(trace.find("Highlight: line 1 at 0 s\nHighlight: line 2 at 3 s\nHighlight: line 3 at 7 s\n"),
            std::string::npos)
      << trace;
  EXPECT_EQ(Lit(), (std::vector<bool>{false, false, true}));  // the last line stays lit
  EXPECT_FALSE(workers.SoundMonitorRunning());
}

// A page of a paged text holds lines 1 and 2 of a recording of four: the sound stops once
// the page's last line has been heard, and no line of the next page is lit or played. A
// page whose lines have no times, and a cycle read, are not cut short.
TEST_F(SoundMonitor, PlaysThePagesOwnLinesOnly) {
  workers.SetSentenceList(Lines({{0, 3}, {3, 6}}));
  player.length = 12;
  player.PlayFrom(0);
  ASSERT_EQ(workers.StartSoundMonitor(), 1);
  RunUntil(12000);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"sound 1/2@0", "sound 2/2@3000"}));
  EXPECT_EQ(player.calls, (std::vector<std::string>{"stop@6000"}));
  EXPECT_EQ(player.GetStatus(), 4);

  // The next page's lines: the sound, started from its beginning, is heard from the page's
  // first line.
  player.calls.clear();
  sink.events.clear();
  clock.now = 20000;
  workers.SetSentenceList(Lines({{6, 9}, {9, 12}}));
  player.PlayFrom(0);
  workers.StartSoundMonitor();
  RunUntil(24000);
  ASSERT_FALSE(player.calls.empty());
  EXPECT_EQ(player.calls.front(), "seek 6@20000");
  EXPECT_EQ(sink.events.front(), "sound 1/2@20100");

  // Lines without times: the whole recording plays.
  player.calls.clear();
  sink.events.clear();
  workers.SetSentenceList(Lines({{0, 0}, {0, 0}}));
  player.PlayFrom(0);
  workers.StartSoundMonitor();
  RunUntil(46000);
  EXPECT_TRUE(player.calls.empty());

  // Cycle read of the page's last line goes back to its start from its end.
  workers.SetSentenceList(Lines({{0, 3}, {3, 6}}));
  workers.Cycle() = CycleRead{true, 3, 6};
  player.PlayFrom(3);
  workers.StartSoundMonitor();
  RunUntil(56000);
  ASSERT_FALSE(player.calls.empty());
  for (const std::string& call : player.calls) EXPECT_EQ(call.rfind("seek 3@", 0), 0u) << call;
}

TEST_F(SoundMonitor, MatchesHeardPositionsInStartToEnd) {
  workers.SetSentenceList(Lines({{1000, 2000}, {3000, 4000}}));
  player.scripted = true;
  player.state = 3;
  workers.StartSoundMonitor();
  struct Step {
    unsigned pos;
    std::vector<std::string> events;
    std::vector<bool> lit;
  };
  const Step steps[] = {
      {999, {}, {false, false}},
      {1000, {"sound 1/2"}, {true, false}},
      {1999, {}, {true, false}},
      {2000, {}, {true, false}},  // no line holds 2000: the first stays lit, nothing is posted
      {3000, {"sound 2/2"}, {false, true}},
  };
  for (const Step& s : steps) {
    player.pos = s.pos;
    sink.events.clear();
    RunUntil(clock.now + 100);
    for (std::string& e : sink.events) e.erase(e.find('@'));
    EXPECT_EQ(sink.events, s.events) << s.pos;
    EXPECT_EQ(Lit(), s.lit) << s.pos;
  }
}

TEST_F(SoundMonitor, CycleReadSeeksBackToTheRange) {
  workers.SetSentenceList(Lines({{0, 3}, {3, 7}, {7, 10}}));
  workers.Cycle().on = true;  // no range: the first sentence's
  player.length = 10;
  player.PlayFrom(0);
  workers.StartSoundMonitor();
  RunUntil(6500);
  EXPECT_EQ(workers.Cycle().start, 0);
  EXPECT_EQ(workers.Cycle().end, 3);
  EXPECT_EQ(player.calls, (std::vector<std::string>{"seek 0@3000", "seek 0@6000"}));
  EXPECT_EQ(sink.events, (std::vector<std::string>{"sound 1/3@0", "sound 2/3@3000", "sound 1/3@3100",
                                                   "sound 2/3@6000", "sound 1/3@6100"}));

  // A range of the second sentence: the first one heard seeks there at once; a sound that
  // stopped meanwhile is started again first.
  player.calls.clear();
  workers.Cycle() = {true, 3, 7};
  player.PlayFrom(0);
  workers.StartSoundMonitor();
  RunUntil(clock.now + 10);
  EXPECT_EQ(player.calls, (std::vector<std::string>{"seek 3@6500"}));
  player.calls.clear();
  player.scripted = true;
  player.pos = 8;
  player.state = 3;
  player.nextStates = {3, 4};  // playing when polled, stopped when the seek is due
  RunUntil(clock.now + 100);
  EXPECT_EQ(player.calls, (std::vector<std::string>{"restart@6600", "seek 3@6600"}));
}

// The last sentence's range reaches the end of the sound: the sound ends inside it and
// starts again there, again and again, until the learner's Stop.
TEST_F(SoundMonitor, CycleReadOfTheLastSentenceKeepsCycling) {
  workers.SetSentenceList(Lines({{0, 3}, {3, 7}, {7, 10}}));
  workers.Cycle() = {true, 7, 10};
  player.length = 10;
  player.PlayFrom(7);
  workers.StartSoundMonitor();
  RunUntil(9500);
  EXPECT_EQ(player.calls, (std::vector<std::string>{"restart@3000", "seek 7@3000", "restart@6000", "seek 7@6000",
                                                    "restart@9000", "seek 7@9000"}));
  EXPECT_TRUE(workers.SoundMonitorRunning());
  EXPECT_EQ(Lit(), (std::vector<bool>{false, false, true}));

  // Stop: the monitor ends, the sound ends inside the range and stays ended.
  workers.StopSoundMonitor();
  player.calls.clear();
  RunUntil(20000);
  EXPECT_TRUE(player.calls.empty());

  // Without cycle read the sound that ended stays ended, and the monitor ends.
  workers.Cycle().on = false;
  player.PlayFrom(7);
  workers.StartSoundMonitor();
  RunUntil(clock.now + 5000);
  EXPECT_TRUE(player.calls.empty());
  EXPECT_FALSE(workers.SoundMonitorRunning());
}

TEST_F(SoundMonitor, PausingKeepsItSevenIdlePollsEndIt) {
  workers.SetSentenceList(Lines({{0, 3}}));
  player.scripted = true;
  player.state = 2;
  workers.StartSoundMonitor();
  RunUntil(60000);
  EXPECT_TRUE(workers.SoundMonitorRunning());
  player.state = 4;
  player.statusCalls = 0;
  RunUntil(61000);
  EXPECT_FALSE(workers.SoundMonitorRunning());
  EXPECT_EQ(player.statusCalls, 7);
}

TEST_F(SoundMonitor, WaitsForThePageSentencesAndFollowsANewPage) {
  player.length = 10;
  player.PlayFrom(0);
  workers.StartSoundMonitor();
  RunUntil(500);
  EXPECT_TRUE(sink.events.empty());
  auto lines = Lines({{0, 5}, {5, 10}});
  lines[1].highlighted = true;  // flags from an earlier page are cleared
  workers.SetSentenceList(lines);
  RunUntil(600);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"sound 1/2@600"}));
  workers.SetSentenceList(Lines({{0, 5}}));
  RunUntil(700);
  EXPECT_EQ(sink.events.back(), "sound 1/1@700");
  EXPECT_EQ(Lit(), std::vector<bool>{true});
}

using PageReady = WorkersTest;

TEST_F(PageReady, PostedWhenCompleteOrAfterTenPointOneSeconds) {
  ASSERT_EQ(workers.StartPageReady([] { return false; }), 1);
  RunUntil(20000);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"ready 1/2@10100"}));
  EXPECT_FALSE(workers.PageReadyRunning());

  sink.events.clear();
  clock.now = 0;
  workers.StartPageReady([this] { return clock.now >= 2350; });
  RunUntil(5000);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"ready 1/2@2400"}));
}

using AutoRead = WorkersTest;

TEST_F(AutoRead, ReadsLineAfterLineTwoSecondsApart) {
  ASSERT_EQ(workers.StartRolePlayAuto({}), 0);
  ASSERT_EQ(workers.StartRolePlayAuto(Lines({{0, 0}, {0, 0}, {0, 0}}, 10)), 1);
  RunUntil(8000);
  EXPECT_EQ(speaker.spoken, (std::vector<std::string>{"L10@0", "L11@1000", "L12@3000"}));
  EXPECT_EQ(sink.events, (std::vector<std::string>{"read 10/3@1000", "read 11/3@1000", "read 12/3@3000"}));
  EXPECT_TRUE(workers.RolePlayList().empty());  // the pass's list is done with
  EXPECT_TRUE(workers.AutoReadRunning());       // and the reader waits for another
}

TEST_F(AutoRead, WaitsWhileTheRecordingOrTheVoiceIsBusy) {
  speaker.mode = 0;
  speaker.busyUntil = 4500;
  workers.StartRolePlayAuto(Lines({{0, 0}, {0, 0}}, 1));
  RunUntil(8000);
  EXPECT_EQ(speaker.spoken, (std::vector<std::string>{"L1@0", "L2@5000"}));
}

TEST_F(AutoRead, AListReplacedMidPassIsReadByTheNextPass) {
  workers.StartRolePlayAuto(Lines({{0, 0}, {0, 0}, {0, 0}}, 1));
  RunUntil(1500);
  EXPECT_EQ(workers.StartRolePlayAuto(Lines({{0, 0}, {0, 0}}, 20)), 1);
  EXPECT_FALSE(workers.Reading());
  // Restarting the other workers leaves the reader alone.
  workers.StartPageReady([] { return true; });
  workers.StartSoundMonitor();
  RunUntil(10000);
  EXPECT_EQ(speaker.spoken, (std::vector<std::string>{"L1@0", "L2@1000", "L20@3100", "L21@5100"}));
  EXPECT_TRUE(workers.RolePlayList().empty());
}

TEST_F(AutoRead, StopAllEndsEveryWorker) {
  workers.SetSentenceList(Lines({{0, 3}}));
  player.length = 10;
  player.PlayFrom(0);
  workers.StartRolePlayAuto(Lines({{0, 0}, {0, 0}}));
  workers.StartSoundMonitor();
  workers.StartPageReady([] { return false; });
  ASSERT_EQ(workers.StartMovieMonitor(true), 1);
  workers.StopAll();
  size_t spoken = speaker.spoken.size(), events = sink.events.size();
  RunUntil(20000);
  EXPECT_EQ(speaker.spoken.size(), spoken);
  EXPECT_EQ(sink.events.size(), events);
}

// The page is left: nothing of it is lit, read, sought or restarted any more, and its
// cycle read does not carry over to the next page's sound.
TEST_F(AutoRead, LeavingThePageEndsItsWork) {
  workers.SetSentenceList(Lines({{0, 3}, {3, 7}}));
  workers.Cycle() = {true, 3, 7};
  player.length = 10;
  player.PlayFrom(0);
  workers.StartSoundMonitor();
  workers.StartRolePlayAuto(Lines({{0, 0}, {0, 0}, {0, 0}}));
  RunUntil(1500);
  ASSERT_FALSE(player.calls.empty());
  workers.LeavePage();
  EXPECT_EQ(workers.Sentences(), nullptr);
  EXPECT_FALSE(workers.Cycle().on);
  EXPECT_FALSE(workers.SoundMonitorRunning());
  EXPECT_FALSE(workers.AutoReadRunning());
  const size_t spoken = speaker.spoken.size(), events = sink.events.size(), calls = player.calls.size();
  RunUntil(8000);
  EXPECT_EQ(speaker.spoken.size(), spoken);
  EXPECT_EQ(sink.events.size(), events);
  EXPECT_EQ(player.calls.size(), calls);

  // The next page's sound is followed without seeking, and ends with its last line.
  workers.SetSentenceList(Lines({{0, 3}, {3, 7}}));
  player.PlayFrom(0);
  workers.StartSoundMonitor();
  RunUntil(16000);
  ASSERT_EQ(player.calls.size(), calls + 1);
  EXPECT_EQ(player.calls.back(), "stop@15000");
  EXPECT_EQ(sink.events.back(), "sound 2/2@11000");
}

// The window closes while a worker's page call waits: the step that made it neither seeks,
// restarts nor speaks afterwards.
TEST_F(AutoRead, StopAllDuringAPageCallEndsThatStep) {
  sink.during = [this] { workers.StopAll(); };
  workers.SetSentenceList(Lines({{0, 3}, {3, 7}}));
  workers.Cycle() = {true, 3, 7};  // the first line heard would seek into the range
  player.length = 10;
  player.PlayFrom(0);
  workers.StartSoundMonitor();
  RunUntil(2000);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"sound 1/2@0"}));
  EXPECT_TRUE(player.calls.empty());

  sink.events.clear();
  workers.StartRolePlayAuto(Lines({{0, 0}, {0, 0}}, 1));
  RunUntil(8000);
  EXPECT_EQ(speaker.spoken, (std::vector<std::string>{"L1@2000"}));
  EXPECT_EQ(sink.events, (std::vector<std::string>{"read 1/2@3000"}));
}

using MovieMonitor = WorkersTest;

TEST_F(MovieMonitor, AlwaysEnds) {
  EXPECT_EQ(workers.StartMovieMonitor(false), 0);
  EXPECT_FALSE(workers.MovieMonitorRunning());
  auto lines = Lines({{0, 3}});
  lines[0].highlighted = true;
  workers.SetSentenceList(lines);
  ASSERT_EQ(workers.StartMovieMonitor(true), 1);
  RunUntil(590);
  EXPECT_TRUE(workers.MovieMonitorRunning());
  EXPECT_EQ(Lit(), std::vector<bool>{false});
  RunUntil(700);
  EXPECT_FALSE(workers.MovieMonitorRunning());
}

TEST(SentenceRecords, CopiedFromTheTemplatesLines) {
  _Dict_Explain_RolePlay_Item second{};
  second.index = 8;
  std::strcpy(second.soundStart, "12");
  std::strcpy(second.soundEnd, "15");
  std::strcpy(second.chinese, "\xC4\xE3\xBA\xC3");
  _Dict_Explain_RolePlay_Item first{};
  first.index = 7;
  std::strcpy(first.soundStart, "0");
  std::strcpy(first.soundEnd, "12");
  std::strcpy(first.pinyin, "ni3");
  first.next = &second;
  SentenceList list = CopyRolePlayItems(&first);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].index, 7);
  EXPECT_EQ(list[0].end, 12);
  EXPECT_EQ(list[0].pinyin, L"ni3");
  EXPECT_EQ(list[1].start, 12);
  EXPECT_EQ(list[1].chinese, L"你好");
  EXPECT_FALSE(list[1].highlighted);
}
