/*
 * Implements a mouse- and keyboard-driven slider and the black player toolbar that hosts two of
 * them beside its play, pause, stop and speaker buttons. The slider turns presses, drags and
 * navigation keys into positions through the contentview helpers and posts EVT_SLIDER_NOTIFY to
 * its parent with the position and a code. The toolbar turns button clicks and those notifications
 * into EVT_PLAYER_CONTROL, EVT_PLAYER_VOLUME and EVT_PLAYER_SEEK, queued to its own parent. Its
 * MuteMachine decides what volume is posted and which speaker button shows, and PlaceChildren
 * reapplies LayoutPlayerBar and that visibility on every resize and mute change.
 */
#include "PlayerToolBar.h"

#include <wx/dcbuffer.h>

#include "platform/Trace.h"
#include "shellui/ControlArt.h"
#include "shellui/ZyButton.h"

// EVT_SLIDER_NOTIFY carries the slider's position in its Int and the move's code in its ExtraLong.
wxDEFINE_EVENT(EVT_PLAYER_CONTROL, wxCommandEvent);
wxDEFINE_EVENT(EVT_PLAYER_VOLUME, wxCommandEvent);
wxDEFINE_EVENT(EVT_PLAYER_SEEK, wxCommandEvent);
wxDEFINE_EVENT(EVT_SLIDER_NOTIFY, wxCommandEvent);

namespace {

wxRect ToWx(const contentview::Rect& r) { return wxRect(r.x, r.y, r.width, r.height); }

}  // namespace

// wxWANTS_CHARS lets arrows and Tab reach OnKeyDown, and wxBG_STYLE_PAINT is required by the
// wxAutoBufferedPaintDC in OnPaint.
CSVPSliderCtrl::CSVPSliderCtrl(wxWindow* parent, wxWindowID id)
    : wxControl(parent, id, wxDefaultPosition, wxSize(100, 18), wxBORDER_NONE | wxWANTS_CHARS) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CSVPSliderCtrl::OnPaint, this);
  Bind(wxEVT_KEY_DOWN, &CSVPSliderCtrl::OnKeyDown, this);
  // Focus changes repaint so the thumb's focus outline appears or goes.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    Refresh(false);
    e.Skip();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    Refresh(false);
    e.Skip();
  });
  // Capturing the mouse keeps motion and release coming during a drag outside the control.
  // SetFocus hands the keyboard to the slider. m_moved is reset so the release reports a final
  // position only when this press moved something.
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    m_dragging = true;
    m_moved = false;
    if (!HasCapture()) CaptureMouse();
    SetFocus();
    if (SetPositionFromPoint(e.GetPosition())) {
      m_moved = true;
      Notify(kThumbTrack);
    }
  });
  // Without a drag, motion only tracks hover for the cursor and thumb colour, repainting only when
  // hover changes.
  Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
    if (!m_dragging) {
      const bool hover = Thumb().Contains(e.GetPosition());
      if (hover != m_hover) {
        m_hover = hover;
        SetCursor(wxCursor(hover ? wxCURSOR_HAND : wxCURSOR_ARROW));
        Refresh(false);
      }
      return;
    }
    if (SetPositionFromPoint(e.GetPosition())) {
      m_moved = true;
      Notify(kThumbTrack);
    }
  });
  // The release sends a last kThumbTrack if it moved the thumb, then one kThumbPosition if
  // anything moved during the drag.
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
    if (!m_dragging) return;
    m_dragging = false;
    if (HasCapture()) ReleaseMouse();
    if (SetPositionFromPoint(e.GetPosition())) {
      Notify(kThumbTrack);
      m_moved = true;
    }
    if (m_moved) {
      Notify(kThumbPosition);
      m_moved = false;
    }
    Refresh(false);
  });
  // A lost capture ends the drag without reporting, so later motion no longer moves the thumb.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
}

// Clamps and repaints but posts nothing, so positions set from outside never echo back as seeks or
// volumes.
void CSVPSliderCtrl::SetPosition(int position) {
  position = contentview::ClampSliderPosition(position, m_lo, m_hi);
  if (position == m_pos) return;
  m_pos = position;
  Refresh(false);
}

// Width 257 gives a channel at x 7, 243 wide, six pixels high around the middle; std::max keeps a
// narrow control from a negative width.
wxRect CSVPSliderCtrl::Channel() const {
  // The thumb's half width at each end, as a slider's channel leaves room for its thumb.
  const wxSize size = GetClientSize();
  return wxRect(7, size.y / 2 - 3, std::max(0, size.x - 14), 6);
}

// span of at least 1 avoids dividing by zero on an empty range, and the long long product avoids
// overflow. Width 243, range 0..100, position 50: x = 7 + 121 = 128, so the 15-wide thumb spans
// 121..135.
wxRect CSVPSliderCtrl::Thumb() const {
  const wxRect c = Channel();
  const int span = std::max(1, m_hi - m_lo);
  const int x = c.x + static_cast<int>(static_cast<long long>(c.width) * (m_pos - m_lo) / span);
  return wxRect(x - 7, c.y + c.height / 2 - 5, 15, 10);
}

// The helper can return values outside the range for points beyond the channel, hence the clamp;
// the result tells callers whether to notify.
bool CSVPSliderCtrl::SetPositionFromPoint(const wxPoint& point) {
  const wxRect c = Channel();
  const int position = contentview::ClampSliderPosition(
      contentview::SliderPositionFromPoint(point.x, c.x, c.x + c.width, m_lo, m_hi), m_lo, m_hi);
  if (position == m_pos) return false;
  m_pos = position;
  Refresh(false);
  return true;
}

// Main and numpad keys map to the same moves. During a drag the key is consumed without moving, so
// the keyboard cannot fight the mouse.
void CSVPSliderCtrl::OnKeyDown(wxKeyEvent& event) {
  using contentview::SliderKey;
  SliderKey key;
  switch (event.GetKeyCode()) {
    case WXK_LEFT: case WXK_NUMPAD_LEFT: key = SliderKey::Left; break;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: key = SliderKey::Right; break;
    case WXK_UP: case WXK_NUMPAD_UP: key = SliderKey::Up; break;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: key = SliderKey::Down; break;
    case WXK_PAGEUP: case WXK_NUMPAD_PAGEUP: key = SliderKey::PageUp; break;
    case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEDOWN: key = SliderKey::PageDown; break;
    case WXK_HOME: case WXK_NUMPAD_HOME: key = SliderKey::Home; break;
    case WXK_END: case WXK_NUMPAD_END: key = SliderKey::End; break;
    default:
      // Tab and the rest keep their usual meaning.
      event.Skip();
      return;
  }
  if (m_dragging) return;
  const contentview::SliderKeyMove move = contentview::SliderKeyPosition(key, m_pos, m_lo, m_hi);
  // A key at the end of the range moves nothing and reports nothing.
  if (move.position == m_pos) return;
  m_pos = move.position;
  Refresh(false);
  Notify(move.code);
}

// wxPostEvent queues the event, so the parent sees it after this handler returns.
void CSVPSliderCtrl::Notify(int code) {
  wxCommandEvent event(EVT_SLIDER_NOTIFY, GetId());
  event.SetEventObject(this);
  event.SetInt(m_pos);
  event.SetExtraLong(code);
  if (wxWindow* parent = GetParent()) wxPostEvent(parent, event);
}

// The green fill covers the share of the channel up to the position; its guard also keeps an empty
// range from dividing by zero. The fill is inset one pixel top and bottom unless the channel is
// under 5 high.
void CSVPSliderCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  const wxRect c = Channel();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxColour(60, 56, 60)));
  dc.DrawRoundedRectangle(c, 2);
  if (m_pos > m_lo && m_hi > m_lo) {
    const int w = static_cast<int>(static_cast<long long>(c.width) * (m_pos - m_lo) / (m_hi - m_lo));
    dc.SetBrush(wxBrush(wxColour(165, 255, 0)));
    dc.DrawRoundedRectangle(wxRect(c.x, c.y + (c.height < 5 ? 0 : 1), w, c.height < 5 ? c.height : c.height - 2), 2);
  }
  const wxRect t = Thumb();
  dc.SetBrush(wxBrush(m_dragging ? wxColour(200, 200, 200) : m_hover ? *wxWHITE : wxColour(225, 225, 225)));
  // The slider that has the keyboard shows it on its thumb.
  dc.SetPen(HasFocus() ? wxPen(wxColour(165, 255, 0), 2) : wxPen(wxColour(90, 90, 90)));
  dc.DrawRoundedRectangle(t, 3);
}

// Pause and unmute start hidden, as the bar starts stopped and unmuted; the volume sits at 0 until
// SetVolumePos. PlaceChildren runs here so children are placed before any size event.
CPlayerToolBar::CPlayerToolBar(wxWindow* parent)
    : wxPanel(parent, kBarId, wxDefaultPosition, wxSize(100, contentview::kPlayerToolbarHeight), wxBORDER_NONE,
              "MusicBar") {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(*wxBLACK);
  m_stop = new CZyButton(this, kStop, kArtPlayerStop);
  m_play = new CZyButton(this, kPlay, kArtPlayerPlay);
  m_pause = new CZyButton(this, kPause, kArtPlayerPause);
  m_unmute = new CZyButton(this, kUnmute, kArtPlayerUnmute);
  m_muteButton = new CZyButton(this, kMute, kArtPlayerMute);
  m_pause->Hide();
  m_unmute->Hide();
  m_progress = new CSVPSliderCtrl(this, kProgress);
  m_progress->SetRange(0, 100);
  m_volume = new CSVPSliderCtrl(this, kVolume);
  m_volume->SetRange(0, 100);
  m_volume->SetPosition(0);
  Bind(wxEVT_PAINT, &CPlayerToolBar::OnPaint, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { PlaceChildren(); });
  Bind(wxEVT_BUTTON, &CPlayerToolBar::OnButton, this);
  Bind(EVT_SLIDER_NOTIFY, &CPlayerToolBar::OnSlider, this);
  PlaceChildren();
}

// Events go to the parent with the bar's own id.
void CPlayerToolBar::Post(const wxEventType& type, int value) {
  wxCommandEvent event(type, GetId());
  event.SetEventObject(this);
  event.SetInt(value);
  if (wxWindow* parent = GetParent()) wxPostEvent(parent, event);
}

// Control codes are 0 play, 1 pause, 2 stop. Unmute posts the level the MuteMachine gives back and
// moves the volume slider there; both speaker cases call PlaceChildren, which swaps the speaker
// buttons.
void CPlayerToolBar::OnButton(wxCommandEvent& event) {
  switch (event.GetId()) {
    case kPlay: Post(EVT_PLAYER_CONTROL, 0); break;
    case kPause: Post(EVT_PLAYER_CONTROL, 1); break;
    case kStop: Post(EVT_PLAYER_CONTROL, 2); break;
    case kUnmute:
      Post(EVT_PLAYER_VOLUME, m_mute.Unmute());
      m_volume->SetPosition(m_mute.Level());
      PlaceChildren();
      break;
    case kMute:
      Post(EVT_PLAYER_VOLUME, m_mute.Mute());
      PlaceChildren();
      break;
    default: event.Skip(); break;
  }
}

// Both track and final notifications are forwarded, so a drag posts a seek per step. A volume move
// goes through VolumeMoved, which posts 0 while muted.
void CPlayerToolBar::OnSlider(wxCommandEvent& event) {
  if (event.GetId() == kProgress) Post(EVT_PLAYER_SEEK, event.GetInt());
  else if (event.GetId() == kVolume) Post(EVT_PLAYER_VOLUME, m_mute.VolumeMoved(m_volume->GetPosition()));
}

// Play and pause share one rectangle, as do mute and unmute; visibility chooses between them. The
// trace runs only when the width differs from the last one traced.
void CPlayerToolBar::PlaceChildren() {
  const wxSize size = GetClientSize();
  const contentview::PlayerBarLayout l = contentview::LayoutPlayerBar(
      size.x, size.y,
      {m_stop->FrameWidth(), m_stop->FrameHeight(), m_play->FrameWidth(), m_play->FrameHeight(),
       m_muteButton->FrameWidth(), m_muteButton->FrameHeight()});
  m_stop->SetSize(ToWx(l.stop));
  m_play->SetSize(ToWx(l.play));
  m_pause->SetSize(ToWx(l.pause));
  m_unmute->SetSize(ToWx(l.unmute));
  m_muteButton->SetSize(ToWx(l.mute));
  m_progress->SetSize(ToWx(l.progress));
  m_volume->SetSize(ToWx(l.volume));
  if (size.x != m_tracedWidth) {
    m_tracedWidth = size.x;
    platform::Trace(L"Player bar laid out: width %d, time text %d, progress %d, volume %d", size.x, l.textBox.width,
                    l.progress.width, l.volume.width);
  }
  m_textBox = ToWx(l.textBox);
  // Reapplying the mute machine's visibility on every layout keeps the unmute button through a
  // resize while muted.
  m_unmute->Show(m_mute.UnmuteShown());
  m_muteButton->Show(m_mute.MuteShown());
  m_progress->Refresh(false);
  m_volume->Refresh(false);
  Refresh(false);
}

// The time text is ellipsized and right-aligned inside m_textBox and drawn only while play
// controls show.
void CPlayerToolBar::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  dc.SetTextForeground(*wxWHITE);
  dc.SetFont(*wxNORMAL_FONT);
  // A narrow bar leaves the time text little room or none: it never spills over the buttons.
  if (m_textBox.width <= 0 || !m_playControls) return;
  wxDCClipper clip(dc, m_textBox);
  const wxString text = wxControl::Ellipsize(m_title.Text(), dc, wxELLIPSIZE_END, m_textBox.width);
  dc.DrawLabel(text, m_textBox, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
}

// Set returns true only when the trimmed text differs, so an unchanged time costs no repaint.
void CPlayerToolBar::SetTitleText(const std::wstring& text) {
  if (m_title.Set(text)) Refresh(false);
}

// SetPosition clamps to the fresh 0..100 range and posts no seek.
void CPlayerToolBar::SetProgressPos(int percent) {
  m_progress->SetRange(0, 100);
  m_progress->SetPosition(percent);
}

// m_playing is remembered so ShowPlayControls can restore play or pause when the controls return.
void CPlayerToolBar::SetPlaying(bool playing) {
  m_playing = playing;
  const contentview::PlayButtons b = contentview::PlayButtonsFor(playing);
  m_play->Show(m_playControls && b.play);
  m_pause->Show(m_playControls && b.pause);
}

// The early return keeps repeated calls from tracing again. Only stop, progress and play/pause
// change; the speaker and volume stay.
void CPlayerToolBar::ShowPlayControls(bool show) {
  if (show == m_playControls) return;
  m_playControls = show;
  platform::Trace(L"Player bar: %s", show ? L"play controls shown" : L"nothing to play, the speaker and volume only");
  m_stop->Show(show);
  m_progress->Show(show);
  SetPlaying(m_playing);
  Refresh(false);
}

// SoundStarted picks where the slider stands: while muted it keeps the learner's level rather than
// the 0 the player holds. Nothing is posted.
void CPlayerToolBar::SetVolumePos(int volume) { m_volume->SetPosition(m_mute.SoundStarted(volume)); }

void CPlayerToolBar::SetButtonTips(const std::wstring& play, const std::wstring& pause, const std::wstring& stop,
                                   const std::wstring& mute, const std::wstring& unmute) {
  m_play->SetToolTip(play);
  m_pause->SetToolTip(pause);
  m_stop->SetToolTip(stop);
  m_muteButton->SetToolTip(mute);
  m_unmute->SetToolTip(unmute);
}
