// The content view's and the player toolbar's arithmetic.
#include <gtest/gtest.h>

#include <vector>

#include "contentview/PlayerLogic.h"

using namespace contentview;

namespace {

TEST(ContentLayout, ToolbarsAndChildByMode) {
  struct Case {
    int mode;
    bool mini, player;
    Rect child;
    bool placeChild;
  } cases[] = {
      {0, true, true, {0, 76, 599, 323}, true},   // mini 600x24, player 600x50 at y 25
      {0, true, false, {0, 24, 599, 375}, true},
      {1, false, false, {0, 0, 599, 399}, true},  // movie mode hides both toolbars
      {2, false, false, {}, false},
  };
  for (const Case& c : cases) {
    const ContentLayout out = LayoutContentView({600, 400, c.mode, c.mini, c.player});
    EXPECT_EQ(out.placeChild, c.placeChild) << c.mode;
    EXPECT_EQ(out.child, c.child) << c.mode << c.mini << c.player;
    EXPECT_EQ(out.placeMiniToolbar, c.mini);
    EXPECT_EQ(out.placePlayerToolbar, c.player);
  }
  const ContentLayout both = LayoutContentView({600, 400, 0, true, true});
  EXPECT_EQ(both.miniToolbar, (Rect{0, 0, 600, 24}));
  EXPECT_EQ(both.playerToolbar, (Rect{0, 25, 600, 50}));
  // A view smaller than its toolbars gives its child no negative size.
  EXPECT_EQ(LayoutContentView({0, 10, 0, true, true}).child, (Rect{0, 76, 0, 0}));
}

TEST(ContentToolbarState, Table) {
  struct Case {
    ToolbarStateInput in;
    ToolbarState out;
  } cases[] = {
      // Mode 1 disables all three whatever the history.
      {{1, true, 3, 5, true, true, true, true}, {true, false, false, false, true}},
      // Mode 0: back from cursor 1, forward while entries follow, stroke when the pane is closed.
      {{0, true, 0, 1, true, false, false, false}, {true, false, false, false, true}},
      {{0, true, 1, 3, true, true, true, true}, {true, true, true, true, true}},
      {{0, true, 2, 3, true, true, true, false}, {true, true, false, false, true}},
      {{0, true, -1, 0, false, true, true, true}, {true, false, false, false, false}},
      // No browser, or mode 2: nothing changes.
      {{0, false, 2, 3, true, true, true, true}, {false, false, false, false, false}},
      {{2, true, 2, 3, true, true, true, true}, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    const ToolbarState s = MiniToolbarState(c.in);
    EXPECT_EQ(s.change, c.out.change);
    EXPECT_EQ(s.back, c.out.back);
    EXPECT_EQ(s.forward, c.out.forward);
    EXPECT_EQ(s.stroke, c.out.stroke);
    EXPECT_EQ(s.setStroke, c.out.setStroke);
  }
}

TEST(Seek, PercentOfTheLength) {
  EXPECT_EQ(SeekTarget(0, 61), 0);    // no seek
  EXPECT_EQ(SeekTarget(50, 61), 30);
  EXPECT_EQ(SeekTarget(100, 61), 61);
  EXPECT_EQ(SeekTarget(1, 61), 0);    // rounds down to no seek
  EXPECT_EQ(SeekTarget(50, 0), 0);
  EXPECT_EQ(SeekTarget(100, 4'000'000'000u), 2'147'483'647);  // held within an int
  EXPECT_EQ(SeekTarget(-5, 61), 0);
  EXPECT_EQ(SeekTarget(250, 61), 61);  // never beyond the end
}

TEST(Slider, KeysMoveByLinePageAndToTheEnds) {
  struct Case {
    SliderKey key;
    int from, lo, hi;
    int to, code;
  };
  const Case cases[] = {
      {SliderKey::Left, 50, 0, 100, 49, 0},     {SliderKey::Up, 50, 0, 100, 49, 0},
      {SliderKey::Right, 50, 0, 100, 51, 1},    {SliderKey::Down, 50, 0, 100, 51, 1},
      {SliderKey::PageUp, 50, 0, 100, 30, 2},   {SliderKey::PageDown, 50, 0, 100, 70, 3},
      {SliderKey::Home, 50, 0, 100, 0, 6},      {SliderKey::End, 50, 0, 100, 100, 7},
      // At the ends the position stays: nothing moves.
      {SliderKey::Left, 0, 0, 100, 0, 0},       {SliderKey::Right, 100, 0, 100, 100, 1},
      {SliderKey::PageUp, 10, 0, 100, 0, 2},    {SliderKey::PageDown, 95, 0, 100, 100, 3},
      // A range narrower than five still pages by one; an empty range stays at lo.
      {SliderKey::PageDown, 1, 0, 4, 2, 3},     {SliderKey::End, 0, 7, 7, 7, 7},
      {SliderKey::PageDown, 0, 0, 2147483647, 429496729, 3},
  };
  for (const Case& c : cases) {
    const SliderKeyMove move = SliderKeyPosition(c.key, c.from, c.lo, c.hi);
    EXPECT_EQ(move.position, c.to) << int(c.key) << " from " << c.from;
    EXPECT_EQ(move.code, c.code) << int(c.key);
  }
}

TEST(Slider, PositionFromPoint) {
  // Channel 10..110 over 0..100: the nearest whole position under the point.
  EXPECT_EQ(SliderPositionFromPoint(10, 10, 110, 0, 100), 0);
  EXPECT_EQ(SliderPositionFromPoint(60, 10, 110, 0, 100), 50);
  EXPECT_EQ(SliderPositionFromPoint(110, 10, 110, 0, 100), 100);
  EXPECT_EQ(SliderPositionFromPoint(35, 10, 110, 0, 100), 25);
  // Outside the channel the value leaves the range, and the slider clamps it.
  EXPECT_LT(SliderPositionFromPoint(0, 10, 110, 0, 100), 0);
  EXPECT_EQ(ClampSliderPosition(SliderPositionFromPoint(0, 10, 110, 0, 100), 0, 100), 0);
  EXPECT_EQ(ClampSliderPosition(SliderPositionFromPoint(500, 10, 110, 0, 100), 0, 100), 100);
  // A small range: nearest of 0..4 along 100 pixels.
  EXPECT_EQ(SliderPositionFromPoint(20, 0, 100, 0, 4), 1);
  EXPECT_EQ(SliderPositionFromPoint(90, 0, 100, 0, 4), 4);
  // A channel of no width (not laid out yet) gives the minimum, not a division by zero.
  EXPECT_EQ(SliderPositionFromPoint(5, 7, 7, 0, 100), 0);
  EXPECT_EQ(SliderPositionFromPoint(0, 0, 0, 10, 20), 10);
}

TEST(Mute, MachinePostsAndButtons) {
  MuteMachine mute;
  EXPECT_FALSE(mute.Muted());
  EXPECT_TRUE(mute.MuteShown());
  EXPECT_FALSE(mute.UnmuteShown());
  EXPECT_EQ(mute.VolumeMoved(70), 70);
  EXPECT_EQ(mute.Mute(), 0);
  EXPECT_TRUE(mute.UnmuteShown());
  EXPECT_FALSE(mute.MuteShown());
  EXPECT_EQ(mute.VolumeMoved(40), 0);  // moving while muted keeps posting 0
  EXPECT_EQ(mute.VolumeMoved(90), 0);
  EXPECT_EQ(mute.Unmute(), 90);        // Sound on posts the slider's position
  EXPECT_TRUE(mute.MuteShown());
  EXPECT_EQ(mute.VolumeMoved(30), 30);
}

// Mute, the sounds of the pages that follow, Sound on and slider moves in any order: what
// each step posts to the player (-1: nothing) and where the slider stands after it. The
// player's volume a sound starts with is the last volume posted (100 before any).
TEST(Mute, SoundOnGivesBackTheLevelWhateverCameBetween) {
  enum Kind { MuteClick, SoundOn, NewSound, Slider };
  struct Step {
    Kind kind;
    int value;   // the slider's position for Slider
    int posted;  // -1: nothing posted
    int slider;
    bool muted;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"within one sound",
       {{NewSound, 0, -1, 100, false}, {MuteClick, 0, 0, 100, true}, {SoundOn, 0, 100, 100, false}}},
      {"another lesson's sound while muted",
       {{NewSound, 0, -1, 100, false},
        {Slider, 60, 60, 60, false},
        {MuteClick, 0, 0, 60, true},
        {NewSound, 0, -1, 60, true},
        {NewSound, 0, -1, 60, true},
        {SoundOn, 0, 60, 60, false},
        {NewSound, 0, -1, 60, false}}},
      {"the slider moved while muted chooses the level Sound on gives",
       {{NewSound, 0, -1, 100, false},
        {MuteClick, 0, 0, 100, true},
        {Slider, 35, 0, 35, true},
        {NewSound, 0, -1, 35, true},
        {Slider, 45, 0, 45, true},
        {SoundOn, 0, 45, 45, false}}},
      {"a level of 0 chosen before the mute stays 0",
       {{NewSound, 0, -1, 100, false},
        {Slider, 0, 0, 0, false},
        {MuteClick, 0, 0, 0, true},
        {NewSound, 0, -1, 0, true},
        {SoundOn, 0, 0, 0, false},
        {Slider, 80, 80, 80, false}}},
      {"muted twice over, Sound on twice",
       {{NewSound, 0, -1, 100, false},
        {MuteClick, 0, 0, 100, true},
        {SoundOn, 0, 100, 100, false},
        {Slider, 20, 20, 20, false},
        {MuteClick, 0, 0, 20, true},
        {NewSound, 0, -1, 20, true},
        {SoundOn, 0, 20, 20, false},
        {SoundOn, 0, 20, 20, false}}},
  };
  for (const Case& c : cases) {
    MuteMachine mute;
    int player = 100;
    int slider = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      int posted = -1;
      switch (step.kind) {
        case MuteClick: posted = mute.Mute(); break;
        case SoundOn: posted = mute.Unmute(); break;
        case NewSound: slider = mute.SoundStarted(player); break;
        case Slider:
          slider = step.value;
          posted = mute.VolumeMoved(step.value);
          break;
      }
      if (posted >= 0) player = posted;
      EXPECT_EQ(posted, step.posted) << c.name << ", step " << i;
      EXPECT_EQ(mute.Level(), step.slider) << c.name << ", step " << i;
      if (step.kind == NewSound) {
        EXPECT_EQ(slider, step.slider) << c.name << ", step " << i;
      }
      EXPECT_EQ(mute.Muted(), step.muted) << c.name << ", step " << i;
      EXPECT_EQ(mute.UnmuteShown(), step.muted) << c.name << ", step " << i;
    }
  }
}

TEST(PlayerBar, NothingToPlayHidesItUnlessMuted) {
  EXPECT_EQ(PlayerBarViewFor(true, false), PlayerBarView::Whole);
  EXPECT_EQ(PlayerBarViewFor(true, true), PlayerBarView::Whole);
  EXPECT_EQ(PlayerBarViewFor(false, false), PlayerBarView::Hidden);
  // Muted, the speaker stays where the learner can turn every sound back on.
  EXPECT_EQ(PlayerBarViewFor(false, true), PlayerBarView::VolumeOnly);
}

TEST(TitleText, TrimmedAndRepaintOnlyOnChange) {
  TitleText title;
  EXPECT_EQ(title.Text(), L"0/0");
  EXPECT_FALSE(title.Set(L"0/0"));
  EXPECT_TRUE(title.Set(L"  00:01:02 "));
  EXPECT_EQ(title.Text(), L"00:01:02");
  EXPECT_FALSE(title.Set(L"00:01:02"));
  EXPECT_FALSE(title.Set(L"\t00:01:02"));
  EXPECT_TRUE(title.Set(L""));
  EXPECT_EQ(title.Text(), L"");
}

TEST(PlayerProgress, StatesTextsAndButtons) {
  PlayerProgress p = ProgressOf(3, 3725, 7450);
  EXPECT_EQ(p.percent, 50);
  EXPECT_TRUE(p.setText);
  EXPECT_EQ(p.text, L"01:02:05");
  EXPECT_TRUE(p.setButtons);
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(PlayButtonsFor(p.playing).pause, true);
  EXPECT_EQ(PlayButtonsFor(p.playing).play, false);
  p = ProgressOf(2, 0, 60);
  EXPECT_FALSE(p.setText);
  EXPECT_FALSE(p.playing);
  p = ProgressOf(4, 30, 60);
  EXPECT_EQ(p.text, L"00:00:00");
  EXPECT_EQ(p.percent, 0);
  EXPECT_EQ(ProgressOf(3, 10, 0).percent, 0);  // no length: no division
}

TEST(PlayerBar, Layout) {
  const PlayerBarLayout l = LayoutPlayerBar(600, 50);
  EXPECT_EQ(l.stop, (Rect{10, 13, 24, 24}));
  EXPECT_EQ(l.play, (Rect{44, 5, 39, 40}));
  EXPECT_EQ(l.pause, l.play);
  EXPECT_EQ(l.textBox, (Rect{93, 20, 60, 13}));
  EXPECT_EQ(l.mute, (Rect{420, 17, 15, 15}));
  EXPECT_EQ(l.progress, (Rect{153, 17, 257, 20}));
  EXPECT_EQ(l.volume, (Rect{440, 17, 150, 20}));
  // Too narrow for the progress slider: no negative width, and none below its least.
  EXPECT_EQ(LayoutPlayerBar(100, 50).progress.width, kPlayerMinProgressWidth);
}

// A narrow bar keeps its controls: the progress slider keeps a track to point into, the
// volume slider gives its room first, then the time text; no control covers another, and
// while the bar has room for the sliders' least widths nothing passes its right end.
TEST(PlayerBar, NarrowBarKeepsItsControls) {
  struct Row {
    int width, text, progress, volume;
  };
  const Row rows[] = {
      {600, 60, 257, 150}, {443, 60, 100, 150}, {400, 60, 100, 107}, {343, 60, 100, 50}, {333, 60, 100, 40},
      {300, 27, 100, 40},  {273, 0, 100, 40},   {250, 0, 100, 40},   {150, 0, 100, 40},
  };
  for (const Row& r : rows) {
    const PlayerBarLayout l = LayoutPlayerBar(r.width, 50);
    EXPECT_EQ(l.textBox.width, r.text) << r.width;
    EXPECT_EQ(l.progress.width, r.progress) << r.width;
    EXPECT_EQ(l.volume.width, r.volume) << r.width;
    EXPECT_EQ(l.textBox.x, l.play.x + l.play.width + 10) << r.width;
    EXPECT_EQ(l.progress.x, l.textBox.x + l.textBox.width) << r.width;
    EXPECT_EQ(l.mute.x, l.progress.x + l.progress.width + 10) << r.width;
    EXPECT_EQ(l.unmute, l.mute) << r.width;
    EXPECT_EQ(l.volume.x, l.mute.x + l.mute.width + 5) << r.width;
    if (r.width >= 273) {
      EXPECT_EQ(l.volume.x + l.volume.width, r.width - 10) << r.width;
    }
  }
}

}  // namespace
