// The program's own fixed texts that a learner reads in its windows, each with its
// interface text id. The English text is the one the program shows in the English
// interface and wherever the interface language has no text for the id; every other text
// comes from the current language's file.
#pragma once

#include <string>
#include <string_view>

#include "shellcore/MarkupHtml.h"

class CLanguageTable;

struct InterfaceText {
  int id;
  const wchar_t* english;
};

// The text of `text.id` in the current language of `ui`; the English text when `ui` is
// null, no language is selected, or the language has no text (or an empty one) for it.
std::wstring LoadInterfaceText(const CLanguageTable* ui, const InterfaceText& text);

namespace uitext {

// Captions of message boxes and the word before a message bar's text, by kind.
inline constexpr InterfaceText kError{0x10e200, L"Error"};
inline constexpr InterfaceText kInformation{0x10e201, L"Information"};
inline constexpr InterfaceText kWarning{0x10e202, L"Warning"};
// The buttons of the program's message box, and the message bar's button for a missing
// component.
inline constexpr InterfaceText kBoxOk{0x10e203, L"Ok"};
inline constexpr InterfaceText kBoxCancel{0x10004E, L"Cancel"};
inline constexpr InterfaceText kDownload{0x10e204, L"Download"};
// The message bar's button that closes it.
inline constexpr InterfaceText kCloseBar{0x10e205, L"Close"};
// The tip of a tool plug-in's button when the plug-in gives none.
inline constexpr InterfaceText kToolPlugin{0x10e206, L"Tool Plugin"};

// Messages whose text is fixed where they arise (the course switch, help).
inline constexpr InterfaceText kNoCatalogue{0x10e210, L"Load Dic manage file Failed!"};
inline constexpr InterfaceText kNoCourse{0x10e211, L"No Course defined!"};
inline constexpr InterfaceText kNoStudyRecord{0x10e212, L"Load Current course study record failed!"};
inline constexpr InterfaceText kNoHelpFile{0x10e213, L"Help File Not Exists!"};
// Ids of the speech's messages, whose English texts are the speech's own: no engine, no
// voices, no Chinese voice, no sound at all, how to install the voice.
inline constexpr int kNoSpeechEngineId = 0x10e214;
inline constexpr int kNoSpeechVoicesId = 0x10e215;
inline constexpr int kNoChineseVoiceId = 0x10e216;
inline constexpr int kNoSoundId = 0x10e217;
inline constexpr int kVoiceInstallHintId = 0x10e218;
// "No course data could be loaded from FOLDER": %s the folder.
inline constexpr InterfaceText kNoCourseData{0x10e219, L"No course data could be loaded from %s"};
// The box of a close that waits for another writer of the study records.
inline constexpr InterfaceText kStudySaveWaits{0x10e284, L"Saving your study: the data folder is busy"};

// The loading dialog: its steps, the line that shows the step (%s), the version (three
// %d) and the notice under the picture.
inline constexpr InterfaceText kLoadingSteps[] = {
    {0x10e220, L"sound data ..."},       {0x10e221, L"chinese character data ..."},
    {0x10e222, L" auto stroke data  ..."}, {0x10e223, L" all course data ..."},
    {0x10e224, L" user data ..."},       {0x10e225, L" learning data ..."},
    {0x10e226, L"Finished!"},
};
inline constexpr InterfaceText kLoadingLine{0x10e227, L"Loading : %s"};
inline constexpr InterfaceText kVersionLine{0x10e228, L"Version: %d.%d.%d"};
inline constexpr InterfaceText kLoadingNotice{0x10e229, L"Morlune is free software for learners of Chinese."};

}  // namespace uitext

// The caption of a message box of `kind` in the current language of `ui`.
std::wstring MessageKindCaption(MessageKind kind, const CLanguageTable* ui);

// One of the fixed English texts above (the messages and the loading steps) in the
// current language of `ui`; any other text as it stands.
std::wstring TranslateFixedText(const CLanguageTable* ui, std::wstring_view text);
