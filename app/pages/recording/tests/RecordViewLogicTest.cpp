// The recording view's decisions: text height, layout, and the commands with the states
// of their buttons, over scripted devices that log the order of the calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/RecordViewLogic.h"

namespace recording {
namespace {

class ScriptedDevices : public IRecordDevices {
 public:
  void StopPlayer() override {
    log.push_back("stop player");
    playing = false;
  }
  bool PlayWav(std::span<const uint8_t> wav) override {
    log.push_back("play " + std::to_string(wav.size()));
    played.assign(wav.begin(), wav.end());
    playing = true;
    return true;
  }
  bool StartRecording() override {
    log.push_back(playing ? "start while playing" : "start");
    if (!canStart) return false;
    recording = true;
    image = {'R', 'I', 'F', 'F', uint8_t(++takes)};
    return true;
  }
  bool IsRecording() override { return recording; }
  void StopRecording() override {
    log.push_back("stop recording");
    recording = false;
  }
  std::vector<uint8_t> CopyRecording() override { return image; }
  const double* Spectrum() override { return spectrum; }

  std::vector<std::string> log;
  bool canStart = true, recording = false, playing = false;
  int takes = 0;
  std::vector<uint8_t> image, played;
  double spectrum[1024] = {};
};

TEST(RecordViewText, HeightInWholeLinesAndNarrowClientAreas) {
  struct Case {
    int textWidth, clientWidth, height;
  } cases[] = {
      {0, 200, 18},        // empty text: one line
      {192, 200, 18},      // exactly the available width (200 - 2 x 4)
      {384, 200, 36},      // twice the available width: two lines
      {385, 200, 54},      // one pixel more: three
      {1, 9, 18},          // one pixel of room
      {2, 9, 36},
      {100, 8, 18},        // client width twice the margin: no room, one line
      {100, 7, 18},        // below it
      {100, 0, 18},
      {100, -50, 18},
      {0, 8, 18},
      {2147483647, 9, 1 << 20},  // counted without overflow, held to a bound
  };
  for (const Case& c : cases)
    EXPECT_EQ(RecordViewLogic::TextHeightFor(c.textWidth, c.clientWidth), c.height)
        << c.textWidth << " in " << c.clientWidth;
}

TEST(RecordViewText, LinesBreakAtWordsElseAtCharacters) {
  const auto tenEach = [](const std::wstring& t) { return int(t.size()) * 10; };
  struct Case {
    std::wstring text;
    int width;
    std::vector<std::wstring> lines;
  } cases[] = {
      {L"", 100, {}},
      {L"one two three", 130, {L"one two three"}},
      {L"one two three", 100, {L"one two", L"three"}},
      {L"one two three", 70, {L"one two", L"three"}},  // the space at the break goes
      {L"我们一起学习中文", 30, {L"我们一", L"起学习", L"中文"}},
      {L"abcdefgh", 0, {L"a", L"b", L"c", L"d", L"e", L"f", L"g", L"h"}},  // no room: one character a line
      {L"ab\ncd", 100, {L"ab", L"cd"}},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordViewLogic::WrapLines(c.text, c.width, tenEach), c.lines) << c.width;

  // The height holds every drawn line, and never less than the one-line count gives.
  ScriptedDevices devices;
  RecordViewLogic logic(devices, {});
  EXPECT_EQ(logic.CalcTextHeight(L"one two three", 130, 78, 2), 36);
  EXPECT_EQ(logic.CalcTextHeight(L"one two three", 130, 78, 3), 54);
  EXPECT_EQ(logic.CalcTextHeight(L"one two three", 130, 8, 13), 18);  // no room: one line
}

TEST(RecordViewText, LayoutPlacesTextGraphAndToolbar) {
  RecordViewLayout l = RecordViewLogic::LayoutFor(200, 150, 18);
  EXPECT_EQ(l.toolbar, (ViewRect{0, 126, 200, 24}));
  EXPECT_EQ(l.graph, (ViewRect{0, 26, 200, 150 - 26 - 24}));
  EXPECT_EQ(l.text, (ViewRect{4, 4, 192, 18}));
  // Without a text block the graph starts below the top margin.
  l = RecordViewLogic::LayoutFor(200, 150, 0);
  EXPECT_EQ(l.graph, (ViewRect{0, 2, 200, 126}));
  // Too small a view leaves the graph no height rather than a negative one.
  l = RecordViewLogic::LayoutFor(10, 20, 36);
  EXPECT_EQ(l.graph.height, 0);
  EXPECT_EQ(l.text.width, 2);
}

class RecordViewCommands : public testing::Test {
 protected:
  void ExpectButtons(bool record, bool stop, bool play) {
    EXPECT_EQ(logic.IsEnabled(RecordViewLogic::kRecord), record);
    EXPECT_EQ(logic.IsEnabled(RecordViewLogic::kStop), stop);
    EXPECT_EQ(logic.IsEnabled(RecordViewLogic::kPlayOwn), play);
  }

  ScriptedDevices devices;
  std::vector<std::pair<std::wstring, int>> spoken;
  RecordViewLogic logic{devices, [this](const std::wstring& t, int hint) { spoken.emplace_back(t, hint); }};
};

TEST_F(RecordViewCommands, RecordStopPlayAndRecordAgain) {
  ExpectButtons(true, false, false);
  logic.CalcTextHeight(L"你好", 24, 200);
  EXPECT_EQ(logic.OnCommand(RecordViewLogic::kSpeak), 1);
  EXPECT_EQ(spoken, (std::vector<std::pair<std::wstring, int>>{{L"你好", 1}}));

  EXPECT_EQ(logic.OnCommand(RecordViewLogic::kRecord), 1);
  ExpectButtons(false, true, false);
  EXPECT_EQ(logic.OnCommand(RecordViewLogic::kStop), 1);
  ExpectButtons(true, false, true);
  EXPECT_EQ(logic.OnCommand(RecordViewLogic::kPlayOwn), 1);
  EXPECT_EQ(devices.played, devices.image);
  ExpectButtons(true, false, true);

  // Recording while the own recording plays: the player stops first; the new take
  // replaces the old one.
  EXPECT_EQ(logic.OnCommand(RecordViewLogic::kRecord), 1);
  EXPECT_EQ(logic.OnCommand(RecordViewLogic::kStop), 1);
  EXPECT_EQ(logic.OwnRecording().back(), 2);
  EXPECT_EQ(devices.log, (std::vector<std::string>{"stop player", "start", "stop recording", "stop player", "play 5",
                                                   "stop player", "start", "stop recording"}));
  EXPECT_EQ(logic.TakeChangedButtons(),
            (std::vector<int>{RecordViewLogic::kRecord, RecordViewLogic::kStop, RecordViewLogic::kPlayOwn}));
  EXPECT_TRUE(logic.TakeChangedButtons().empty());
}

TEST_F(RecordViewCommands, PlayBeforeAnyRecordingDisablesItself) {
  // Stop when not recording still offers record and play.
  EXPECT_EQ(logic.OnCommand(RecordViewLogic::kStop), 1);
  ExpectButtons(true, false, true);
  EXPECT_EQ(logic.OnCommand(RecordViewLogic::kPlayOwn), 0);
  ExpectButtons(true, false, false);
  EXPECT_TRUE(devices.played.empty());
  EXPECT_EQ(devices.log, (std::vector<std::string>{"stop player"}));
}

TEST_F(RecordViewCommands, ARecordingThatCannotStartKeepsRecordEnabledAndSaysSo) {
  devices.canStart = false;
  EXPECT_EQ(logic.OnCommand(RecordViewLogic::kRecord), 1);
  ExpectButtons(true, false, false);
  EXPECT_EQ(logic.GetNotice(), RecordViewLogic::Notice::kCannotRecord);
  // A later try that works clears the notice.
  devices.canStart = true;
  EXPECT_EQ(logic.Press(RecordViewLogic::kRecord), 1);
  ExpectButtons(false, true, false);
  EXPECT_EQ(logic.GetNotice(), RecordViewLogic::Notice::kNone);
}

TEST_F(RecordViewCommands, PressesOfDisabledButtonsDoNothing) {
  EXPECT_EQ(logic.Press(RecordViewLogic::kStop), 0);
  EXPECT_EQ(logic.Press(RecordViewLogic::kPlayOwn), 0);
  EXPECT_EQ(logic.Press(RecordViewLogic::kSeparator), 0);
  EXPECT_EQ(logic.Press(4242), 0);
  EXPECT_TRUE(devices.log.empty());
  ExpectButtons(true, false, false);
}

}  // namespace
}  // namespace recording
