// The black bar of the content view that controls the page's sound: stop, play and pause
// buttons, the time text, a progress slider, the mute buttons and a volume slider. It
// owns no player: each click or slider move becomes an event to its parent (the content
// view), which drives the player and writes back what the bar shows. The decisions are
// contentview/PlayerLogic.h's.
#pragma once

#include <wx/control.h>
#include <wx/panel.h>

#include "contentview/PlayerLogic.h"

class CZyButton;

// Sent to the bar's parent; the value is GetInt(): EVT_PLAYER_CONTROL 0 play, 1 pause,
// 2 stop; EVT_PLAYER_VOLUME the volume (0 to 100); EVT_PLAYER_SEEK a percentage.
wxDECLARE_EVENT(EVT_PLAYER_CONTROL, wxCommandEvent);
wxDECLARE_EVENT(EVT_PLAYER_VOLUME, wxCommandEvent);
wxDECLARE_EVENT(EVT_PLAYER_SEEK, wxCommandEvent);
// A slider's notification to the bar: GetInt() the position, GetExtraLong() the code
// (5 thumb track, 4 thumb position; from the keyboard 0 and 1 a line, 2 and 3 a page,
// 6 and 7 the ends).
wxDECLARE_EVENT(EVT_SLIDER_NOTIFY, wxCommandEvent);

// The slider drawn on black: a dark track, a green fill up to the position, a small
// thumb; a click or drag puts the thumb under the pointer, and with the keyboard's focus
// the arrows, Page Up and Down, Home and End move it.
class CSVPSliderCtrl : public wxControl {
 public:
  static constexpr int kThumbTrack = 5;
  static constexpr int kThumbPosition = 4;

  CSVPSliderCtrl(wxWindow* parent, wxWindowID id);
  void SetRange(int lo, int hi) {
    m_lo = lo;
    m_hi = hi;
  }
  void SetPosition(int position);
  int GetPosition() const { return m_pos; }

 private:
  wxRect Channel() const;
  wxRect Thumb() const;
  bool SetPositionFromPoint(const wxPoint& point);
  void Notify(int code);
  void OnKeyDown(wxKeyEvent& event);
  void OnPaint(wxPaintEvent& event);
  wxSize DoGetBestSize() const override { return wxSize(100, 20); }

  int m_lo = 0, m_hi = 100, m_pos = 0;
  bool m_dragging = false, m_moved = false, m_hover = false;
};

class CPlayerToolBar : public wxPanel {
 public:
  static constexpr int kPlay = 1085, kPause = 1086, kStop = 1087, kUnmute = 1088, kMute = 1089;
  static constexpr int kProgress = 1090, kVolume = 1091, kBarId = 1092;

  explicit CPlayerToolBar(wxWindow* parent);

  void SetTitleText(const std::wstring& text);
  void SetProgressPos(int percent);
  void SetPlaying(bool playing);
  // Play, pause, stop, the time and the position slider: hidden while there is nothing to
  // play (the speaker and the volume slider stay).
  void ShowPlayControls(bool show);
  bool PlayControlsShown() const { return m_playControls; }
  // The player's volume once a page's sound has started: the volume slider follows it,
  // unless muted (the player's volume is then the mute's 0; the slider keeps the level
  // that Sound on gives back).
  void SetVolumePos(int volume);
  // The buttons' tool tips (the buttons carry pictures only).
  void SetButtonTips(const std::wstring& play, const std::wstring& pause, const std::wstring& stop,
                     const std::wstring& mute, const std::wstring& unmute);

  const std::wstring& TitleText() const { return m_title.Text(); }
  bool Muted() const { return m_mute.Muted(); }

 private:
  void Post(const wxEventType& type, int value);
  void PlaceChildren();
  void OnPaint(wxPaintEvent& event);
  void OnButton(wxCommandEvent& event);
  void OnSlider(wxCommandEvent& event);

  CZyButton* m_play = nullptr;
  CZyButton* m_pause = nullptr;
  CZyButton* m_stop = nullptr;
  CZyButton* m_unmute = nullptr;
  CZyButton* m_muteButton = nullptr;
  CSVPSliderCtrl* m_progress = nullptr;
  CSVPSliderCtrl* m_volume = nullptr;
  contentview::MuteMachine m_mute;
  contentview::TitleText m_title;
  wxRect m_textBox;
  int m_tracedWidth = -1;  // the width of the layout traced last
  bool m_playControls = true;
  bool m_playing = false;
};
