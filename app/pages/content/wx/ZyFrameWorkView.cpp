/*
 * Builds the content view: the mini toolbar, the hidden player bar, the browser view and the sound
 * player, wiring the bar's events to the player. The player bar posts play, pause, stop, volume
 * and seek events, and the view passes them to m_player. While the bar is shown, a 500 ms timer
 * reads the player's state through contentview::ProgressOf and writes it back to the bar. Page
 * sounds go through CPageSound, which drives m_player via m_playerAdapter; playing, holding,
 * leaving and showing a page decide what the bar shows. Layout comes from LayoutContentView, so
 * every Show or Hide of a child is followed by ResizeChildren.
 */
#include "ZyFrameWorkView.h"

#include "shellui/ControlArt.h"
#include "PlayerToolBar.h"
#include "contentview/ContentAdapters.h"
#include "contentview/PageSound.h"
#include "contentview/PlayerLogic.h"
#include "shellcommon/TextHelpers.h"
#include "shellcore/LanguageTable.h"

CZyFrameWorkView::CZyFrameWorkView(wxWindow* parent, const CLanguageTable& ui, std::shared_ptr<CBrowserViews> views)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE), m_browserViews(std::move(views)) {
  m_wndMiniToolbar = new CZyMiniToolbar(this);
  m_wndMiniToolbar->LoadButtonImages();
  m_wndMiniToolbar->AddButton("", kBack, kArtBack, 0, 0);
  m_wndMiniToolbar->AddButton("", kForward, kArtForward, 0, 0);
  m_wndMiniToolbar->AddButton("", kStroke, kArtStroke, 0, 0);
  Bind(EVT_MINITOOLBAR_COMMAND, &CZyFrameWorkView::OnMiniToolbarCommand, this);
  Bind(EVT_PAGE_HISTORY_CHANGED, [this](wxCommandEvent&) { UpdateToolbarState(); });
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { ResizeChildren(); });
  // The player toolbar starts hidden; a page's sound shows it.
  m_wndPlayerBar = new CPlayerToolBar(this);
  m_wndPlayerBar->Hide();
  // The player bar must already exist here, because RefreshTexts also sets its button tips.
  RefreshTexts(ui);
  Bind(EVT_PLAYER_CONTROL, [this](wxCommandEvent& e) {
    // On Stop (2), the stop hook runs before OnPlayerControl stops the player.
    if (e.GetInt() == 2 && m_onStopPressed) m_onStopPressed();
    OnPlayerControl(e.GetInt());
  });
  Bind(EVT_PLAYER_VOLUME, [this](wxCommandEvent& e) { OnPlayerVolume(e.GetInt()); });
  Bind(EVT_PLAYER_SEEK, [this](wxCommandEvent& e) { OnPlayerSeek(e.GetInt()); });
  m_player.Initial(this, 1);
  // The adapter wraps m_player and must exist before InitPageSound, which hands it to CPageSound.
  m_playerAdapter = std::make_unique<contentview::TonvaleContentPlayer>(m_player);
  m_playerTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnPlayerTimer(); });
  // Mode 0 creates the browser view, which the Navigate call below depends on; otherwise
  // m_pBrowseView would still be null.
  SetViewMode(0);
  // The first page: the browser view needs a loaded document from the start.
  m_pBrowseView->Navigate("res://Halvane.dll/BLACK.HTML");
  UpdateToolbarState();
}

void CZyFrameWorkView::RefreshTexts(const CLanguageTable& ui) {
  m_wndMiniToolbar->SetButtonTip(kBack, LoadLangString(ui, 0x100025, L"Not found"));
  m_wndMiniToolbar->SetButtonTip(kForward, LoadLangString(ui, 0x100026, L"Not found"));
  m_wndMiniToolbar->SetButtonTip(kStroke, LoadLangString(ui, 0x100028, L"Not found"));
  m_wndPlayerBar->SetButtonTips(LoadLangString(ui, 0x10f001, L"Play"), LoadLangString(ui, 0x10f002, L"Pause"),
                                LoadLangString(ui, 0x10f003, L"Stop"), LoadLangString(ui, 0x10f004, L"Mute"),
                                LoadLangString(ui, 0x10f005, L"Sound on"));
}

CZyFrameWorkView::~CZyFrameWorkView() {
  // The timer stops first, so OnPlayerTimer cannot fire against a player that is being torn down.
  m_playerTimer.Stop();
  // The page sound goes before the player that may still be reading it.
  m_player.Stop();
  m_pageSound.reset();
}

// Returns 1 in every case. An unknown mode changes only m_nViewMode and skips the relayout. Mode 0
// leaves the player bar as it was.
int CZyFrameWorkView::SetViewMode(int mode) {
  m_nViewMode = mode;
  switch (mode) {
    case 0:
      if (m_pMovieView) m_pMovieView->Hide();
      if (!m_pBrowseView) m_pBrowseView = new CWebBrowseView(this, wxID_ANY, m_browserViews);
      m_pBrowseView->Show();
      if (m_wndMiniToolbar) m_wndMiniToolbar->Show();
      break;
    case 1:
      if (m_pBrowseView) m_pBrowseView->Hide();
      // Nothing draws a movie: the movie view stays empty.
      if (!m_pMovieView) m_pMovieView = new wxPanel(this, wxID_ANY);
      m_pMovieView->Show();
      if (m_wndPlayerBar) m_wndPlayerBar->Hide();
      if (m_wndMiniToolbar) m_wndMiniToolbar->Hide();
      break;
    case 2:
      // Mode 2 hides all four children so the game draws on the bare view; ResizeChildren then
      // reports the size to m_gameResize.
      for (wxWindow* w : {static_cast<wxWindow*>(m_wndPlayerBar), static_cast<wxWindow*>(m_wndMiniToolbar),
                          static_cast<wxWindow*>(m_pBrowseView), m_pMovieView})
        if (w) w->Hide();
      break;
    default:
      return 1;
  }
  ResizeChildren();
  return 1;
}

void CZyFrameWorkView::ShowPlayerToolbar(bool show) {
  // Nothing happens when the bar is already in the requested state, so the timer is not restarted
  // and there is no extra relayout.
  if (!m_wndPlayerBar || m_wndPlayerBar->IsShown() == show) return;
  m_wndPlayerBar->Show(show);
  DebugTrace(L"Player bar %s", show ? L"shown" : L"hidden");
  if (show) m_playerTimer.Start(500);
  else m_playerTimer.Stop();
  ResizeChildren();
}

void CZyFrameWorkView::InitPageSound(const std::filesystem::path& dataFolder, contentview::IPageSoundSource& packages,
                                     std::function<void()> beforeChange, std::function<void()> afterStart) {
  m_pageSound = std::make_unique<contentview::CPageSound>(*m_playerAdapter, packages, dataFolder);
  m_pageSound->SetHooks(std::move(beforeChange), std::move(afterStart));
}

void CZyFrameWorkView::PlayPageSound(const char* gbkName) {
  if (!m_pageSound) {
    DebugTrace(L"Page sound not played: no sound store");
    return;
  }
  // When no sound is found, the bar is left as it was.
  if (m_pageSound->Play(gbkName) == contentview::CPageSound::Source::None) return;
  ShowPageSoundBar();
}

void CZyFrameWorkView::HoldPageSound(const char* gbkName) {
  if (!m_pageSound) {
    DebugTrace(L"Page sound not held: no sound store");
    return;
  }
  if (m_pageSound->Hold(gbkName) == contentview::CPageSound::Source::None) return;
  // The bar shows the sound from its start, stopped.
  m_wndPlayerBar->SetProgressPos(0);
  m_wndPlayerBar->SetTitleText(L"00:00:00");
  m_wndPlayerBar->SetPlaying(false);
  ShowPageSoundBar();
}

void CZyFrameWorkView::ShowPageSoundBar() {
  SyncVolumeSlider();
  m_wndPlayerBar->ShowPlayControls(true);
  // The bar only appears in browser mode; in modes 1 and 2 its controls are set up but it stays
  // hidden.
  if (m_nViewMode == 0) ShowPlayerToolbar(true);
  ResizeChildren();
}

void CZyFrameWorkView::LeavePageSound() {
  // Without a page-sound store, the player is stopped directly.
  if (m_pageSound) m_pageSound->PutAside();
  else m_player.Stop();
  if (!m_wndPlayerBar) return;
  // What the bar showed was the sound left: it comes back with a sound from the start.
  m_wndPlayerBar->SetProgressPos(0);
  m_wndPlayerBar->SetTitleText(L"00:00:00");
  m_wndPlayerBar->SetPlaying(false);
  if (contentview::PlayerBarViewFor(false, m_wndPlayerBar->Muted()) == contentview::PlayerBarView::VolumeOnly) {
    m_wndPlayerBar->ShowPlayControls(false);
    if (m_nViewMode == 0) ShowPlayerToolbar(true);
  } else {
    ShowPlayerToolbar(false);
  }
}

void CZyFrameWorkView::PageShown(std::size_t key, bool recorded) {
  // Returns early unless CPageSound reports that this is the page of the sound that was put aside.
  if (!m_pageSound || !m_pageSound->PageShown(key, recorded) || !m_wndPlayerBar) return;
  // The page of the sound put aside is shown again: its bar, stopped (as leaving the page
  // left it: the player's own state may not have caught up yet), plays it again.
  m_wndPlayerBar->ShowPlayControls(true);
  if (m_nViewMode == 0) ShowPlayerToolbar(true);
}

bool CZyFrameWorkView::HasSoundToPlay() const { return m_pageSound && m_pageSound->HasSoundToPlay(); }

void CZyFrameWorkView::OnPlayerControl(int command) {
  if (command == 0) {
    // The page of the sound was left: nothing is left to play or resume.
    if (m_pageSound && m_pageSound->PutAsideNow()) {
      m_pageSound->Replay();
      return;
    }
    // A paused player resumes where it was; in any other state the page sound is replayed from the
    // start.
    if (m_player.GetStatus() == CPE_STATE_PAUSED) m_player.Play();
    else if (m_pageSound) m_pageSound->Replay();
    // Not at once: Play also comes from inside the monitor's own step (cycle read).
    if (m_onPlayStarted) CallAfter([this] {
        // Checked again because the hook may have been cleared between posting and running.
        if (m_onPlayStarted) m_onPlayStarted();
      });
  } else if (command == 1) {
    m_player.Pause();
  } else {
    m_player.Stop();
  }
  // Refreshes the bar at once instead of waiting up to 500 ms for the timer.
  OnPlayerTimer();
}

void CZyFrameWorkView::OnPlayerVolume(int volume) {
  DebugTrace(L"Player volume: %d", volume);
  m_player.SetVolume(volume);
}

void CZyFrameWorkView::OnPlayerSeek(int percent) {
  const int target = contentview::SeekTarget(percent, m_player.GetLength());
  DebugTrace(L"Player seek: %d%%, %d s of %d", percent, target, int(m_player.GetLength()));
  if (target != 0) m_player.Seek(target);
}

int CZyFrameWorkView::SyncVolumeSlider() {
  // Returns 1 whether or not the bar exists.
  if (m_wndPlayerBar) m_wndPlayerBar->SetVolumePos(m_player.GetVolume());
  return 1;
}

void CZyFrameWorkView::OnPlayerTimer() {
  if (!m_wndPlayerBar) return;
  const contentview::PlayerProgress p =
      contentview::ProgressOf(m_player.GetStatus(), m_player.GetCurrentPos(), m_player.GetLength());
  m_wndPlayerBar->SetProgressPos(p.percent);
  // The percentage is always written; the text and buttons only change when ProgressOf asks for
  // it.
  if (p.setText) m_wndPlayerBar->SetTitleText(p.text);
  if (p.setButtons) m_wndPlayerBar->SetPlaying(p.playing);
}

void CZyFrameWorkView::ShowMiniToolbar(bool show) {
  m_wndMiniToolbar->Show(show);
  ResizeChildren();
}

void CZyFrameWorkView::ResizeChildren() {
  const wxSize size = GetClientSize();
  // The view mode and both toolbars' visibility are inputs here, so the layout is only correct if
  // this runs after each of them changes.
  const contentview::ContentLayout l = contentview::LayoutContentView(
      {size.x, size.y, m_nViewMode, m_wndMiniToolbar && m_wndMiniToolbar->IsShown(),
       m_wndPlayerBar && m_wndPlayerBar->IsShown()});
  const auto place = [](wxWindow* w, const contentview::Rect& r) {
    if (w) w->SetSize(r.x, r.y, r.width, r.height);
  };
  if (l.placeMiniToolbar) place(m_wndMiniToolbar, l.miniToolbar);
  if (l.placePlayerToolbar) place(m_wndPlayerBar, l.playerToolbar);
  // In mode 1 (and in mode 2, if the layout asks for it) the movie view takes the child rectangle.
  if (l.placeChild) place(m_nViewMode == 0 ? static_cast<wxWindow*>(m_pBrowseView) : m_pMovieView, l.child);
  // The game gets the full client size, not the child rectangle.
  if (m_nViewMode == 2 && m_gameResize) m_gameResize(size.x, size.y);
}

void CZyFrameWorkView::UpdateToolbarState() {
  contentview::ToolbarStateInput in;
  in.viewMode = m_nViewMode;
  in.hasBrowser = m_pBrowseView != nullptr;
  if (m_pBrowseView) {
    // Only whether the browser can go back or forward is known, so cursor and count are made up
    // from those two answers. For example, back and forward both possible gives cursor 1 and count
    // 3; neither gives cursor 0 and count 1.
    in.historyCursor = m_pBrowseView->History().CanGoBack() ? 1 : 0;
    in.historyCount = in.historyCursor + 1 + (m_pBrowseView->History().CanGoForward() ? 1 : 0);
  }
  in.hasMainWindow = bool(m_strokePaneOpenable);
  // A single answer from the callback fills all three stroke flags.
  if (m_strokePaneOpenable) in.strokeAvailable = in.strokePaneExists = in.strokePaneClosed = m_strokePaneOpenable();
  const contentview::ToolbarState state = contentview::MiniToolbarState(in);
  // When MiniToolbarState reports no change, the buttons keep their current enabling.
  if (!state.change) return;
  m_wndMiniToolbar->EnableButton(kBack, state.back);
  m_wndMiniToolbar->EnableButton(kForward, state.forward);
  if (state.setStroke) m_wndMiniToolbar->EnableButton(kStroke, state.stroke);
}

void CZyFrameWorkView::OnMiniToolbarCommand(wxCommandEvent& event) {
  // Commands are ignored outside browser mode.
  if (m_nViewMode != 0 || !m_pBrowseView) return;
  switch (event.GetInt()) {
    case kBack:
      m_pBrowseView->GoBack();
      // Refreshed right away; the page-history event also calls UpdateToolbarState.
      UpdateToolbarState();
      break;
    case kForward:
      m_pBrowseView->GoForward();
      UpdateToolbarState();
      break;
    case kStroke:
      if (m_openStrokePane) m_openStrokePane();
      break;
    default:
      break;
  }
}

CCharacterSubView::CCharacterSubView(wxWindow* parent, std::shared_ptr<CBrowserViews> views)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE), m_browserViews(std::move(views)) {
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) {
    if (m_pBrowseView) m_pBrowseView->SetSize(GetClientSize());
  });
  // Skip lets other show handlers still see the event. The browser is created the first time the
  // sub-view is shown.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    if (event.IsShown()) Browser();
    event.Skip();
  });
}

void CCharacterSubView::SetSelectionHandler(std::function<void(const std::wstring&)> handler) {
  m_selection = std::move(handler);
  if (m_pBrowseView) m_pBrowseView->SetSelectionHandler(m_selection);
}

CWebBrowseView* CCharacterSubView::Browser() {
  if (!m_pBrowseView) {
    m_pBrowseView = new CWebBrowseView(this, wxID_ANY, m_browserViews);
    if (m_selection) m_pBrowseView->SetSelectionHandler(m_selection);
    m_pBrowseView->SetSize(GetClientSize());
    // about:blank gives the new browser a loaded document to start from.
    m_pBrowseView->Navigate("about:blank");
  }
  return m_pBrowseView;
}
