// The feedback dialog's decisions, without windows: the field limits and checks, the tips
// they lead to, the verification code and its picture file (a 1-bit bitmap of our own
// writer), the form sent to the web service, its enciphered body and the reply's verdict,
// and the post itself. The dialog (shellui) only shows what these decide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "shellcommon/net/NetConnection.h"
#include "shellcore/SettingsStore.h"

namespace feedback {

// Field limits, in characters.
inline constexpr size_t kSubjectLimit = 128;
inline constexpr size_t kEmailLimit = 128;
inline constexpr size_t kMessageLimit = 1024;

// Field error flags.
inline constexpr int kSubjectInvalid = 2;
inline constexpr int kEmailInvalid = 4;

// Interface text ids.
inline constexpr int kTextSubjectMissing = 0x100072;
inline constexpr int kTextEmailMissing = 0x100073;
inline constexpr int kTextEmailInvalid = 0x100074;
inline constexpr int kTextMessageMissing = 0x100075;
inline constexpr int kTextLength = 0x100077;  // two numbers: the limit, the length
inline constexpr int kTextSendFailed = 0x100078;
inline constexpr int kTextSent = 0x100079;
inline constexpr int kTextRefused = 0x10007A;
inline constexpr int kTextCodeWrong = 0x10007B;
inline constexpr int kTextCodeHint = 0x10007C;
inline constexpr int kTextHeader = 0x10007F;

// The program version the form names (3.0.1).
inline constexpr const char* kProgramVersion = "30001";
inline constexpr size_t kCodeLetters = 4;

// What the tip line shows after a check.
struct Tip {
  enum Kind { kKeep, kHide, kInfo, kError, kLength } kind = kKeep;
  int textId = 0;  // kInfo, kError
  int limit = 0;   // kLength
  int length = 0;  // kLength
  bool operator==(const Tip&) const = default;
};

// An address is valid when its first "@" has at least one character before it and at
// least three after it, and a "." follows that "@". Dots before the "@" are allowed
// ("first.last@example.com").
bool IsValidEmail(std::wstring_view email);

// Four capital letters.
std::wstring MakeVerifyCode(std::mt19937& random);

// The field checks of the dialog and its error flags.
class CFeedbackChecks {
 public:
  Tip SubjectLeft(std::wstring_view subject);
  Tip EmailLeft(std::wstring_view email);
  // A field changed: a text over `limit` characters is cut to it (`cut` then true, and the
  // edit takes the text back); the length tip follows.
  static Tip FieldChanged(std::wstring& text, size_t limit, bool& cut);
  // The checks before sending, in the dialog's order; kKeep when the form may go.
  Tip BeforeSend(std::wstring_view subject, std::wstring_view email, std::wstring_view message,
                 std::wstring_view typedCode, std::wstring_view code) const;
  int Flags() const { return m_flags; }

 private:
  int m_flags = 0;
};

// The verification code picture's geometry: the text's extent plus 4 each way, and per
// pair of letters its rotation (0 to 89 tenths of a degree) and place.
struct CaptchaLayout {
  struct Pair {
    std::wstring letters;
    int angleTenths = 0;
    int x = 0;
    int y = 0;
  };
  int width = 0;
  int height = 0;
  std::vector<Pair> pairs;
};
CaptchaLayout MakeCaptchaLayout(std::wstring_view code, int textWidth, int textHeight, std::mt19937& random);

// Size of a 1-bit bottom-up bitmap file: 62 + ((w + 31) >> 5) * 4 * h.
size_t MonochromeBmpSize(int width, int height);
// The bitmap file of `width` x `height` pixels, `dark[y * width + x]` true for black
// (palette: black, then white). Empty for sizes that are not positive or too large.
std::vector<uint8_t> MakeMonochromeBmp(int width, int height, const std::vector<bool>& dark);
// Writes the picture to `path`, creating its folder when missing. False on any failure.
bool WriteCaptchaFile(const std::filesystem::path& path, const std::vector<uint8_t>& bmp, std::string* error = nullptr);

// Form values are percent-encoded: every byte but letters, digits and "-_.~".
std::string PercentEncode(std::string_view bytes);
// The reverse, with "+" as a space; false for a "%" not followed by two hex digits.
bool PercentDecode(std::string_view text, std::string& bytes);

struct FeedbackFields {
  std::wstring subject;
  std::wstring email;
  std::wstring message;
};

// The form: key, type "FB", v, s, subject, email, content, each value GBK and
// percent-encoded. False (form empty) when a field has no GBK form.
bool BuildFeedbackForm(const FeedbackFields& fields, const std::string& clientKey, const std::string& systemGbk,
                       std::string& form);
// The request body: "key=" outer key "&data=" and the form enciphered (Blowfish with the
// cipher key, upper-case hex). False when the cipher refuses.
bool BuildRequestBody(const std::string& form, const ServiceSettings& service, std::string& body);

// The reply's verdict.
enum class ReplyVerdict {
  kAccepted,  // "result" 103 or 008: thank the learner and close
  kRefused,   // "result" 007: the service's refusal, the dialog stays
  kFailed,    // nothing was sent, no reply, a reply that does not decipher or gives no verdict
};
ReplyVerdict ParseReply(std::string_view body, const std::string& cipherKey);
// The reply enciphered the way the service answers (for the stand-in service and tests).
bool EncipherReply(std::string_view plainGbk, const std::string& cipherKey, std::string& body);
// The deciphered reply as GBK text; false when `body` is not whole blocks of hex text.
bool DecipherReply(std::string_view body, const std::string& cipherKey, std::string& plain);

// Posts the feedback to the web service and reads the verdict. Blocks until the reply
// came or a time-out or `stop` ended the wait; `detail` says why a failure failed
// (never holding a key).
ReplyVerdict SendFeedback(const ServiceSettings& service, const FeedbackFields& fields, const net::NetOptions& options,
                          const net::StopEvent* stop, std::string* detail = nullptr);

}  // namespace feedback
