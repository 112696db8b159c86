// The decisions of the content view and its player toolbar, without windows: where the
// toolbars and the child view go, which mini-toolbar buttons are enabled, the seek target
// of a slider percentage, the slider's position under a point, the mute buttons, the time
// text and the play/pause buttons, and the bar's own layout.
#pragma once

#include <string>
#include <string_view>

namespace contentview {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The content view's children (ResizeChildren).
struct ContentLayoutInput {
  int width = 0, height = 0;
  int viewMode = 0;  // 0 browser, 1 movie, 2 none (a game draws in the view)
  bool miniToolbarShown = false;
  bool playerToolbarShown = false;
};
struct ContentLayout {
  bool placeMiniToolbar = false;
  Rect miniToolbar;
  bool placePlayerToolbar = false;
  Rect playerToolbar;
  bool placeChild = false;  // the browser view in mode 0, the movie view in mode 1
  Rect child;
};
constexpr int kMiniToolbarHeight = 24;
constexpr int kPlayerToolbarHeight = 50;
ContentLayout LayoutContentView(const ContentLayoutInput& in);

// The mini toolbar's Back (1007), Forward (1008) and stroke (1012) buttons.
struct ToolbarStateInput {
  int viewMode = 0;
  bool hasBrowser = false;
  int historyCursor = -1;
  int historyCount = 0;
  bool hasMainWindow = false;
  bool strokeAvailable = false;
  bool strokePaneExists = false;
  bool strokePaneClosed = false;
};
struct ToolbarState {
  bool change = false;  // false: the buttons are left as they are
  bool back = false, forward = false, stroke = false;
  bool setStroke = false;  // mode 0 without main window leaves the stroke button alone
};
ToolbarState MiniToolbarState(const ToolbarStateInput& in);

// WM_PLAYER_SEEK: the second to seek to for `percent` of a sound of `lengthSeconds`;
// 0 means no seek.
int SeekTarget(int percent, unsigned lengthSeconds);

// The slider's position under a point: `at` is x (y for a vertical slider), the channel
// runs from `channelStart` to `channelEnd`. The nearest whole position, which may lie
// outside lo..hi (the slider clamps it). A channel of no width gives lo.
int SliderPositionFromPoint(int at, int channelStart, int channelEnd, int lo, int hi);
// Clamped to the range, as the slider keeps it.
int ClampSliderPosition(int position, int lo, int hi);

// The slider's keys, as a native slider answers them: the left and up arrows and Page Up
// move towards lo, the right and down arrows and Page Down towards hi, Home and End to
// the ends.
enum class SliderKey { Left, Right, Up, Down, PageUp, PageDown, Home, End };
// The line is 1 and the page a fifth of the range (at least 1).
struct SliderKeyMove {
  int position;  // within lo..hi
  int code;      // the notification: 0 line up, 1 line down, 2 page up, 3 page down, 6 top, 7 bottom
};
SliderKeyMove SliderKeyPosition(SliderKey key, int position, int lo, int hi);

// The volume slider and the mute buttons: muted shows unmute (1088), not muted shows mute
// (1089). The level is the learner's: the volume slider shows it, and the player plays at
// it while not muted. Mute silences the player and leaves the level alone; Sound on gives
// it back, whatever happened meanwhile: sounds started (the player's volume is then the
// mute's 0, not the learner's), pages left. A slider move while muted chooses the level
// Sound on gives (the slider shows what will be heard) and the sound stays off until then:
// only the speaker turns it on again.
class MuteMachine {
 public:
  // Mute, Unmute and VolumeMoved give the volume to post to the content view.
  int Mute() {
    m_muted = true;
    return 0;
  }
  int Unmute() {
    m_muted = false;
    return m_level;
  }
  // The volume slider moved to `sliderPosition`.
  int VolumeMoved(int sliderPosition) {
    m_level = sliderPosition;
    return m_muted ? 0 : sliderPosition;
  }
  // A page's sound started with the player at `playerVolume`: the slider's position.
  // Not muted, the slider follows the player; muted, it keeps the level.
  int SoundStarted(int playerVolume) {
    if (!m_muted) m_level = playerVolume;
    return m_level;
  }
  // The slider's position.
  int Level() const { return m_level; }
  bool Muted() const { return m_muted; }
  bool UnmuteShown() const { return m_muted; }
  bool MuteShown() const { return !m_muted; }

 private:
  bool m_muted = false;
  int m_level = 0;  // the volume slider starts at 0; the first sound sets it
};

// The bar's time text: "0/0" at first; a new text is trimmed and stored, and only a
// change asks for a repaint.
class TitleText {
 public:
  // True when the text changed (repaint).
  bool Set(std::wstring_view text);
  const std::wstring& Text() const { return m_text; }

 private:
  std::wstring m_text = L"0/0";
};

// What the player bar shows. A page's sound shows the whole bar. Once its page is left
// there is nothing to play: the bar hides, unless muted. Mute silences every sound of the
// program (a character's voice and the record pane's too), so the bar then keeps only the
// speaker and the volume slider, where the learner turns the sound back on.
enum class PlayerBarView { Hidden, Whole, VolumeOnly };
PlayerBarView PlayerBarViewFor(bool pageSound, bool muted);

// The play button shows while not playing (paused 2, stopped 4), the pause button while
// playing (3).
struct PlayButtons {
  bool play = true, pause = false;
};
PlayButtons PlayButtonsFor(bool playing);

// The progress the content view's timer may show: percent of the sound heard and the
// time text ("%02d:%02d:%02d"; "00:00:00" when stopped; unchanged when the position is
// 0 while playing).
struct PlayerProgress {
  int percent = 0;
  bool setText = false;
  std::wstring text;
  bool setButtons = false;
  bool playing = false;
};
PlayerProgress ProgressOf(int status, unsigned position, unsigned length);

// The bar's children for a client area of W x H. The time text is 60 pixels wide and the
// volume slider 150 where the bar has room; the progress slider never goes below 100 and
// the volume slider never below 40.
constexpr int kPlayerTextWidth = 60;
constexpr int kPlayerVolumeWidth = 150;
constexpr int kPlayerMinProgressWidth = 100;
constexpr int kPlayerMinVolumeWidth = 40;
struct PlayerBarLayout {
  Rect stop, play, pause, textBox, mute, unmute, progress, volume;
};
struct PlayerBarSizes {
  int stopWidth = 24, stopHeight = 24;
  int playWidth = 39, playHeight = 40;
  int muteWidth = 15, muteHeight = 15;
};
PlayerBarLayout LayoutPlayerBar(int width, int height, const PlayerBarSizes& sizes = {});

}  // namespace contentview
