// The program's message box: a markup text with an icon, OK and (in two-button mode)
// Cancel. It grows to the number of lines its text needs.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>

#include <string>

#include "shellui/MarkupStatic.h"

class CLanguageTable;

class CZyMessageBox : public wxDialog {
 public:
  // The image id the standard message markup shows its icon under.
  static constexpr int kIconImageId = 13;

  // The buttons' labels come from the interface language of `ui` (null: English).
  explicit CZyMessageBox(wxWindow* parent, const CLanguageTable* ui = nullptr);

  int SetCaption(const wchar_t* caption);
  // Parses the markup into the text area at once and keeps both texts; 0 for a null
  // markup. `lineCount` <= 0 keeps the box at its own size.
  int SetMessage(const wchar_t* markup, const wchar_t* plainText, int lineCount);
  void SetOkText(const std::wstring& text) { m_okText = text; }
  void SetButtonMode(int mode) { m_buttonMode = mode; }

  // Shows the box modally: wxID_OK for OK, wxID_CANCEL for Cancel or closing.
  int ShowModal() override;
  // Shows the box without a loop of its own (a box that says what the program is doing
  // while its window goes on): its button and its close hide it, and its owner binds
  // those to what they should do.
  void ShowWithoutWaiting();
  // Once the program is closing, a box asked for is not shown: ShowModal returns
  // wxID_CANCEL at once (its caller must return before the window can go).
  static void SetProgramClosing(bool closing);

  CMarkupStatic* MarkupStatic() const { return m_static; }
  wxButton* OkButton() const { return m_ok; }
  wxButton* CancelButton() const { return m_cancel; }

 private:
  void ApplyLayout();
  void Prepare();

  std::wstring m_caption;
  std::wstring m_markup;
  std::wstring m_plainText;
  std::wstring m_okText;
  int m_lineCount = -1;
  int m_buttonMode = 0;
  CMarkupStatic* m_static = nullptr;
  wxButton* m_ok = nullptr;
  wxButton* m_cancel = nullptr;
};

// Gives `box` the look of a message of `kind`: its caption ("Error", "Information" or
// "Warning" in the interface language of `ui`, null: English), its icon (the one image
// every box shows, so each box sets its own) and `text`, escaped, in its colour.
void SetZyMessage(CZyMessageBox& box, const CLanguageTable* ui, MessageKind kind, const std::wstring& text,
                  int lineCount = -1);
// A box of `kind` showing `text` (SetZyMessage), its button in the interface language of
// `ui`. Returns the button that ended it.
int ShowZyMessage(wxWindow* parent, const CLanguageTable* ui, MessageKind kind, const std::wstring& text,
                  int lineCount = -1);
