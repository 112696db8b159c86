// A sample plug-in, built twice: SAMPLE_GAME 1 gives "quiz.plugin.so", a small character
// quiz drawn in the content view that speaks through the program; SAMPLE_GAME 0 gives
// "wordtip.plugin.so", a tool that shows a message. Its texts follow the interface
// language. It shows the plug-in interface end to end; it is not part of the program.
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "MorlunePlugin.h"

namespace {

// The interface language Morlune told: Chinese for "zh" and its variants, else English.
bool g_chinese = false;

// A text in the interface language.
const char* Say(const char* english, const char* chinese) { return g_chinese ? chinese : english; }

// Called when the language changes (the game's panels).
void LanguageChanged();

#if SAMPLE_GAME

struct Question {
  const char* character;
  const char* reading;
  const char* meaning;
};
const Question kQuestions[] = {
    {"水", "shuǐ", "water"}, {"火", "huǒ", "fire"}, {"山", "shān", "mountain"},
    {"木", "mù", "tree"},    {"人", "rén", "person"},
};
constexpr int kQuestionCount = sizeof kQuestions / sizeof kQuestions[0];
constexpr int kChoices = 3;

// The quiz's panel inside the content view.
class QuizPanel;
std::vector<QuizPanel*> g_panels;  // the panels shown, for a change of language

class QuizPanel : public wxPanel {
 public:
  QuizPanel(wxWindow* parent, MorluneSpeakCallback speak, void* context, std::function<void()> end)
      : wxPanel(parent, wxID_ANY), m_speak(speak), m_context(context), m_end(std::move(end)) {
    g_panels.push_back(this);
    SetBackgroundColour(wxColour(0xFA, 0xF7, 0xEF));
    auto* column = new wxBoxSizer(wxVERTICAL);
    // Its own size, set before the text so that the text is measured in it: the host's
    // small interface font would make the question hard to read.
    m_prompt = new wxStaticText(this, wxID_ANY, wxString());
    m_prompt->SetFont(wxFontInfo(14));
    m_prompt->SetForegroundColour(wxColour(0x20, 0x20, 0x20));
    m_character = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxSize(160, 160));
    m_character->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_character->Bind(wxEVT_PAINT, &QuizPanel::OnPaintCharacter, this);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (wxButton*& b : m_buttons) {
      b = new wxButton(this, wxID_ANY, wxString());
      b->SetFont(wxFontInfo(16));
      b->Bind(wxEVT_BUTTON, &QuizPanel::OnChoice, this);
      row->Add(b, 0, wxALL, 8);
    }
    m_result = new wxStaticText(this, wxID_ANY, wxString());
    m_result->SetFont(wxFontInfo(13));
    m_result->SetForegroundColour(wxColour(0x20, 0x20, 0x20));
    // After a right answer the learner reads what the character means, then goes on.
    m_next = new wxButton(this, wxID_ANY, wxString());
    m_next->SetFont(wxFontInfo(13));
    m_next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Ask(m_question + 1); });
    column->AddStretchSpacer();
    column->Add(m_prompt, 0, wxALIGN_CENTER | wxALL, 8);
    column->Add(m_character, 0, wxALIGN_CENTER | wxALL, 8);
    column->Add(row, 0, wxALIGN_CENTER);
    column->Add(m_result, 0, wxALIGN_CENTER | wxALL, 8);
    column->Add(m_next, 0, wxALIGN_CENTER | wxALL, 4);
    // The game ends itself: the program stops it and shows its page again.
    m_endButton = new wxButton(this, wxID_ANY, wxString());
    m_endButton->SetFont(wxFontInfo(12));
    m_endButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      if (m_end) m_end();
    });
    column->Add(m_endButton, 0, wxALIGN_CENTER | wxALL, 8);
    column->AddStretchSpacer();
    SetSizer(column);
    ShowTexts();
    Ask(0);
  }

  ~QuizPanel() override { std::erase(g_panels, this); }

  // The panel's own texts in the interface language (the answer shown stays as it was).
  void ShowTexts() {
    m_prompt->SetLabel(wxString::FromUTF8(Say("Which reading is right?", "哪个读音对？")));
    // The toolkit may still measure the label in the old font: the size comes from the text.
    m_prompt->SetMinSize(m_prompt->GetTextExtent(m_prompt->GetLabel()) + wxSize(4, 4));
    SetButtonLabel(m_next, Say("Next question", "下一题"));
    SetButtonLabel(m_endButton, Say("End game", "结束游戏"));
    Layout();
  }

 private:
  // A label in the button's own font: the toolkit may still measure a new label in the
  // font the button was made with, which cuts it.
  static void SetButtonLabel(wxButton* button, const char* utf8) {
    const wxString label = wxString::FromUTF8(utf8);
    button->SetLabel(label);
    button->SetMinSize(button->GetSizeFromTextSize(button->GetTextExtent(label)));
  }

  void Ask(int question) {
    m_question = question % kQuestionCount;
    m_answer = m_question % kChoices;
    m_character->Refresh();
    for (int i = 0; i < kChoices; ++i) {
      const Question& q = kQuestions[(m_question + i - m_answer + kQuestionCount) % kQuestionCount];
      SetButtonLabel(m_buttons[i], q.reading);
      m_buttons[i]->Enable();
    }
    m_result->SetLabel(wxString());
    m_next->Hide();
    Layout();
    Speak(kQuestions[m_question].character);
  }

  // The character on a square of practice paper.
  void OnPaintCharacter(wxPaintEvent&) {
    wxPaintDC dc(m_character);
    const wxSize size = m_character->GetClientSize();
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(0xD0, 0x60, 0x50), 1, wxPENSTYLE_SHORT_DASH));
    dc.DrawLine(0, size.y / 2, size.x, size.y / 2);
    dc.DrawLine(size.x / 2, 0, size.x / 2, size.y);
    dc.SetPen(wxPen(wxColour(0xD0, 0x60, 0x50), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxRect(size));
    dc.SetFont(wxFontInfo(wxSize(0, size.y * 3 / 4)));
    dc.SetTextForeground(wxColour(0x20, 0x20, 0x20));
    const wxString text = wxString::FromUTF8(kQuestions[m_question].character);
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, (size.x - extent.x) / 2, (size.y - extent.y) / 2);
  }

  void OnChoice(wxCommandEvent& event) {
    const bool right = event.GetEventObject() == m_buttons[m_answer];
    const Question& q = kQuestions[m_question];
    if (right) {
      m_result->SetLabel(wxString::FromUTF8(Say("Right! ", "对！")) + wxString::FromUTF8(q.character) + " = " +
                         q.meaning);
      Speak("对");
      // The answer stands until the learner asks for the next question.
      for (wxButton* b : m_buttons) b->Disable();
      m_next->Show();
    } else {
      m_result->SetLabel(wxString::FromUTF8(Say("Try again", "再试一次")));
      Speak(q.character);
    }
    m_result->SetMinSize(m_result->GetTextExtent(m_result->GetLabel()) + wxSize(4, 4));
    Layout();
  }

  void Speak(const char* text) {
    if (m_speak) m_speak(m_context, text);
  }

  MorluneSpeakCallback m_speak;
  void* m_context;
  std::function<void()> m_end;
  wxStaticText* m_prompt = nullptr;
  wxWindow* m_character = nullptr;
  wxStaticText* m_result = nullptr;
  wxButton* m_next = nullptr;
  wxButton* m_endButton = nullptr;
  wxButton* m_buttons[kChoices] = {};
  int m_question = 0;
  int m_answer = 0;
};

struct GameState {
  long refs = 1;
  MorluneSpeakCallback speak = nullptr;
  void* context = nullptr;
  MorluneEndCallback end = nullptr;
  void* endContext = nullptr;
  wxWeakRef<QuizPanel> panel;  // gone with the content view, should it go first
};

// The operations first, so that the object's address is that of its operations.
struct Game {
  MorluneGamePlugin ops;
  GameState* state;
};

GameState* Self(MorluneGamePlugin* p) { return reinterpret_cast<Game*>(p)->state; }

void Stop(MorluneGamePlugin* p) {
  if (QuizPanel* panel = Self(p)->panel.get()) panel->Destroy();
  Self(p)->panel = nullptr;
}

const MorluneGamePlugin kGameOps = {
    [](MorluneGamePlugin* p) -> long {
      const long left = --Self(p)->refs;
      if (left == 0) {
        Stop(p);
        delete Self(p);
        delete reinterpret_cast<Game*>(p);
      }
      return left;
    },
    [](MorluneGamePlugin*) -> const char* { return Say("Character quiz", "汉字问答"); },
    [](MorluneGamePlugin*) -> const char* {
      return Say("Pick the reading of the character you hear and see.", "听一听，看一看，选出这个汉字的读音。");
    },
    [](MorluneGamePlugin*, int*) {},
    [](MorluneGamePlugin* p, void* window, int) {
      Stop(p);
      auto* parent = static_cast<wxWindow*>(window);
      if (!parent) return;
      GameState* state = Self(p);
      auto* panel = new QuizPanel(parent, state->speak, state->context, [p, state] {
        if (state->end) state->end(state->endContext, p);
      });
      panel->SetSize(parent->GetClientSize());
      panel->Show();
      Self(p)->panel = panel;
    },
    Stop,
    [](MorluneGamePlugin* p, int x, int y, int width, int height) {
      if (QuizPanel* panel = Self(p)->panel.get()) panel->SetSize(x, y, width, height);
    },
    [](MorluneGamePlugin* p, MorluneSpeakCallback speak, void* context) {
      Self(p)->speak = speak;
      Self(p)->context = context;
    },
    [](MorluneGamePlugin* p, MorluneEndCallback end, void* context) {
      Self(p)->end = end;
      Self(p)->endContext = context;
    },
};

void* Create(uint32_t iid) {
  if (iid != MORLUNE_IID_GAME_PLUGIN) return nullptr;
  return new Game{kGameOps, new GameState};
}

const MorlunePluginModule kModule = {MORLUNE_PLUGIN_ABI, "SampleCharacterQuiz", Create};

void LanguageChanged() {
  for (QuizPanel* panel : g_panels) panel->ShowTexts();
}

#else

// 16 x 16 PNG: a question mark on blue.
const unsigned char kIcon[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0xf3, 0xff, 0x61, 0x00, 0x00, 0x00,
    0x35, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xd0, 0x8a, 0x9d, 0xff, 0x9f, 0x12, 0xcc, 0x00, 0x22, 0xec,
    0xdb, 0xae, 0x91, 0x85, 0x69, 0x67, 0x00, 0x2e, 0x40, 0xb1, 0x01, 0xe8, 0x86, 0x90, 0xe4, 0x85, 0x21, 0x6a,
    0x00, 0xd9, 0x81, 0x88, 0xcf, 0x56, 0xfa, 0x1a, 0x40, 0x71, 0x4a, 0x1c, 0x42, 0x5e, 0xa0, 0x04, 0x03, 0x00,
    0x87, 0x9a, 0xa9, 0x91, 0x86, 0x8c, 0x6e, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42,
    0x60, 0x82};

struct Tool {
  MorluneToolPlugin ops;
  long refs;
};

const MorluneToolPlugin kToolOps = {
    [](MorluneToolPlugin* p) -> long {
      const long left = --reinterpret_cast<Tool*>(p)->refs;
      if (left == 0) delete reinterpret_cast<Tool*>(p);
      return left;
    },
    [](MorluneToolPlugin*) -> const char* { return Say("Sample tool: a word of encouragement", "示例工具：一句鼓励的话"); },
    [](MorluneToolPlugin*, void* frame, int) {
      wxMessageDialog box(static_cast<wxWindow*>(frame),
                          wxString::FromUTF8(Say("Keep going: a little every day.", "加油！每天学一点。")), "Morlune",
                          wxOK | wxICON_INFORMATION);
      // The box's button too: the toolkit's own label reads in the toolkit's language.
      box.SetOKLabel(wxString::FromUTF8(Say("OK", "确定")));
      box.ShowModal();
    },
    [](MorluneToolPlugin*, int*) {},
    [](MorluneToolPlugin*, size_t* size) -> const unsigned char* {
      *size = sizeof kIcon;
      return kIcon;
    },
};

void* Create(uint32_t iid) {
  if (iid != MORLUNE_IID_TOOL_PLUGIN) return nullptr;
  return new Tool{kToolOps, 1};
}

const MorlunePluginModule kModule = {MORLUNE_PLUGIN_ABI, "SampleWordTip", Create};

// The tip is asked for again after each change; nothing of the tool is on the screen.
void LanguageChanged() {}

#endif

}  // namespace

extern "C" MORLUNE_PLUGIN_EXPORT const MorlunePluginModule* MorlunePluginEntry(void) { return &kModule; }

extern "C" MORLUNE_PLUGIN_EXPORT void MorlunePluginSetLanguage(const char* language) {
  g_chinese = language && std::strncmp(language, "zh", 2) == 0 && (language[2] == '\0' || language[2] == '-');
  LanguageChanged();
}
