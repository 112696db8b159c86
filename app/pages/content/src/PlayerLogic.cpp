/*
 * Pure layout and state decisions for the content view and its player bar. Only TitleText keeps
 * state, which is the text shown. Callers pass window sizes, slider ranges or the player's status,
 * and copy the returned rectangles, flags and positions onto their controls.
 */
#include "contentview/PlayerLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace contentview {

// Stacks from the top: the mini toolbar, then the player bar one pixel lower with one pixel after
// it, then the child. For 600x400 with both bars: the player bar is at y 25, y becomes 24+52=76,
// and the child is {0,76,599,323}.
ContentLayout LayoutContentView(const ContentLayoutInput& in) {
  ContentLayout out;
  int y = 0;
  if (in.miniToolbarShown) {
    out.placeMiniToolbar = true;
    out.miniToolbar = {0, 0, in.width, kMiniToolbarHeight};
    y = kMiniToolbarHeight;
  }
  if (in.playerToolbarShown) {
    out.placePlayerToolbar = true;
    out.playerToolbar = {0, y + 1, in.width, kPlayerToolbarHeight};
    y += kPlayerToolbarHeight + 2;
  }
  if (in.viewMode == 0 || in.viewMode == 1) {
    out.placeChild = true;
    // The child is one pixel narrower and shorter than its room; max with 0 keeps a tiny view from
    // getting negative sizes.
    out.child = {0, y, std::max(in.width - 1, 0), std::max(in.height - y - 1, 0)};
  }
  return out;
}

// Mode 1 returns change and setStroke with all three buttons false, so the movie view disables
// them. Any other mode, or mode 0 without a browser, returns change false.
ToolbarState MiniToolbarState(const ToolbarStateInput& in) {
  ToolbarState out;
  if (in.viewMode == 1) {
    out.change = out.setStroke = true;
    return out;
  }
  if (in.viewMode != 0 || !in.hasBrowser) return out;
  out.change = true;
  // Back needs a page before the cursor and forward a page after it: cursor 2 of count 3 enables
  // back and disables forward.
  out.back = in.historyCursor > 0;
  out.forward = in.historyCursor + 1 < in.historyCount;
  if (in.hasMainWindow) {
    out.setStroke = true;
    out.stroke = in.strokeAvailable && in.strokePaneExists && in.strokePaneClosed;
  }
  return out;
}

int SeekTarget(int percent, unsigned lengthSeconds) {
  // Uses 64 bits so percent times length cannot overflow, then clamps to 0..length and int's
  // range. For 241 seconds, 50 gives 120, 150 gives 241, and a negative percent gives 0.
  const long long target = static_cast<long long>(percent) * lengthSeconds / 100;
  return static_cast<int>(std::clamp<long long>(target, 0, std::min<long long>(lengthSeconds, 2'147'483'647)));
}

int SliderPositionFromPoint(int at, int channelStart, int channelEnd, int lo, int hi) {
  // A channel of no width (a slider not laid out yet) has nothing to divide by.
  if (channelEnd == channelStart) return lo;
  const double f = double(at - channelStart) / double(channelEnd - channelStart);
  // Maps the channel onto lo..hi+1, then shifts by half a step that falls from +0.5 at the start
  // to -0.5 at the end, and truncates. With lo 0, hi 100 and a channel from 0 to 200, a point at
  // 100 gives f 0.5 and value 50.5, so 50. The ends give 0 and 100.
  const double value = lo + f * (double(hi) - lo + 1) + 0.5 * (1 - 2 * f);
  // Points outside the channel can give any value; clamping to ±2e9 keeps the cast within int.
  return static_cast<int>(std::clamp(std::trunc(value), -2.0e9, 2.0e9));
}

// max(lo, hi) makes an inverted range collapse to lo, because std::clamp needs lo <= hi.
int ClampSliderPosition(int position, int lo, int hi) { return std::clamp(position, lo, std::max(lo, hi)); }

SliderKeyMove SliderKeyPosition(SliderKey key, int position, int lo, int hi) {
  hi = std::max(lo, hi);
  // A range of 0..100 gives a page of 20, and 0..3 gives 1. Long long lets a page be added near
  // int's limits before the final clamp.
  const long long page = std::max<long long>(1, (static_cast<long long>(hi) - lo) / 5);
  long long to = std::clamp(position, lo, hi);
  int code = 0;
  switch (key) {
    case SliderKey::Left:
    case SliderKey::Up: to -= 1; code = 0; break;
    case SliderKey::Right:
    case SliderKey::Down: to += 1; code = 1; break;
    case SliderKey::PageUp: to -= page; code = 2; break;
    case SliderKey::PageDown: to += page; code = 3; break;
    case SliderKey::Home: to = lo; code = 6; break;
    case SliderKey::End: to = hi; code = 7; break;
  }
  return {static_cast<int>(std::clamp<long long>(to, lo, hi)), code};
}

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }

}  // namespace

bool TitleText::Set(std::wstring_view text) {
  // The untrimmed text is compared first to skip the trim. The trimmed text is compared again, so
  // " 12:00 " over "12:00" returns false and asks for no repaint.
  if (text == m_text) return false;
  size_t first = 0, last = text.size();
  while (first < last && IsSpace(text[first])) ++first;
  while (last > first && IsSpace(text[last - 1])) --last;
  const std::wstring_view trimmed = text.substr(first, last - first);
  if (trimmed == m_text) return false;
  m_text.assign(trimmed);
  return true;
}

PlayerBarView PlayerBarViewFor(bool pageSound, bool muted) {
  if (pageSound) return PlayerBarView::Whole;
  return muted ? PlayerBarView::VolumeOnly : PlayerBarView::Hidden;
}

PlayButtons PlayButtonsFor(bool playing) { return {!playing, playing}; }

PlayerProgress ProgressOf(int status, unsigned position, unsigned length) {
  PlayerProgress out;
  // Percent is capped at 100 when the position passes the length; a zero length leaves it at 0.
  if (length > 0) out.percent = static_cast<int>(std::min<unsigned long long>(100, 100ULL * position / length));
  // Position 0 sets no text. Position 3725 gives 01:02:05.
  if (position != 0) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%02u:%02u:%02u", position / 3600, position / 60 % 60, position % 60);
    out.setText = true;
    out.text = text;
  }
  // Statuses 2 and 4 show play, and status 3 shows pause; any other status leaves the buttons
  // alone.
  if (status == 2 || status == 4) {
    out.setButtons = true;
    out.playing = false;
  } else if (status == 3) {
    out.setButtons = true;
    out.playing = true;
  }
  // Stopped comes after the computations above and overrides their text and percent.
  if (status == 4) {
    out.setText = true;
    out.text = L"00:00:00";
    out.percent = 0;
  }
  return out;
}

// The stop button is at x 10 and play 10 pixels after it, with pause in the same place, all
// centred vertically. With a 600x50 bar: a is 83, muteX is 420 and the progress room is
// 420-10-153=257. That puts progress at x 153 with width 257, mute at 420 and volume at 440, 150
// wide.
PlayerBarLayout LayoutPlayerBar(int width, int height, const PlayerBarSizes& s) {
  PlayerBarLayout out;
  const auto centred = [height](int h) { return (height - h) / 2; };
  out.stop = {10, centred(s.stopHeight), s.stopWidth, s.stopHeight};
  const int playX = 10 + s.stopWidth + 10;
  out.play = {playX, centred(s.playHeight), s.playWidth, s.playHeight};
  out.pause = out.play;
  const int a = playX + s.playWidth;
  // The bar's own proportions while they leave the progress slider its least width, a
  // track the learner can still point into; in a narrower bar the volume slider gives its
  // room first, down to its least width, then the time text. Narrower still, the sliders
  // keep their least widths and the bar's right end is cut.
  int textWidth = kPlayerTextWidth;
  int volumeWidth = kPlayerVolumeWidth;
  int muteX = width - s.muteWidth - 165;
  const auto progressRoom = [&] { return muteX - 10 - (a + 10 + textWidth); };
  // For a bar 300 wide: muteX is 120 and the room is -43. The volume would shrink by 143 but stops
  // at 40, so muteX becomes 230 and the room 67. The text then gives up 33, leaving it 27 wide and
  // progress exactly 100.
  if (progressRoom() < kPlayerMinProgressWidth) {
    volumeWidth = std::max(kPlayerMinVolumeWidth, volumeWidth - (kPlayerMinProgressWidth - progressRoom()));
    muteX = width - 10 - volumeWidth - 5 - s.muteWidth;
  }
  if (progressRoom() < kPlayerMinProgressWidth)
    textWidth = std::max(0, textWidth - (kPlayerMinProgressWidth - progressRoom()));
  const int progressX = a + 10 + textWidth;
  const int progressWidth = std::max(kPlayerMinProgressWidth, progressRoom());
  // Mute and volume are placed after the progress slider, so in a bar too narrow for the least
  // widths they run past width.
  muteX = progressX + progressWidth + 10;
  // The text box starts 20 pixels down and ends at height/2+8; a bar 50 high gives it 13.
  out.textBox = {a + 10, 20, textWidth, height / 2 + 8 - 20};
  out.mute = {muteX, centred(s.muteHeight), s.muteWidth, s.muteHeight};
  out.unmute = out.mute;
  out.progress = {progressX, out.mute.y, progressWidth, 20};
  out.volume = {muteX + s.muteWidth + 5, out.mute.y, volumeWidth, 20};
  return out;
}

}  // namespace contentview
