/*
 * Supports the feedback dialog with field checks, a letter code with its distorted picture, and
 * sending the message to the web service. Leaving a field records its validity in flags that
 * BeforeSend reads again, after it compares the code the learner typed with the one from
 * MakeVerifyCode. Sending runs BuildFeedbackForm, which percent-encodes the GBK fields, then
 * BuildRequestBody, which enciphers the form into hexadecimal; the body is posted and ParseReply
 * deciphers the answer and looks for a result key. MakeCaptchaLayout places the code letters, and
 * MakeMonochromeBmp stores a picture as a one-bit BMP.
 */
#include "shellcore/Feedback.h"

#include <algorithm>
#include <cwctype>
#include <system_error>

#include "Lexmora.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "shellcommon/net/HttpRequest.h"
#include "shellcore/PageHelpers.h"
#include "shellcore/WebService.h"

namespace feedback {

bool IsValidEmail(std::wstring_view email) {
  const size_t at = email.find(L'@');
  if (at == std::wstring_view::npos || at < 1 || at + 3 >= email.size()) return false;
  return email.find(L'.', at + 1) != std::wstring_view::npos;
}

std::wstring MakeVerifyCode(std::mt19937& random) {
  std::wstring code;
  // Upper-case letters only, so BeforeSend can compare the typed code after raising it to upper
  // case.
  for (size_t i = 0; i < kCodeLetters; ++i) code += static_cast<wchar_t>(L'A' + random() % 26);
  return code;
}

Tip CFeedbackChecks::SubjectLeft(std::wstring_view subject) {
  if (!subject.empty()) {
    m_flags &= ~kSubjectInvalid;
    return {Tip::kHide};
  }
  m_flags |= kSubjectInvalid;
  return {Tip::kError, kTextSubjectMissing};
}

Tip CFeedbackChecks::EmailLeft(std::wstring_view email) {
  if (email.empty()) {
    m_flags |= kEmailInvalid;
    return {Tip::kError, kTextEmailMissing};
  }
  if (IsValidEmail(email)) {
    m_flags &= ~kEmailInvalid;
    return {Tip::kHide};
  }
  m_flags |= kEmailInvalid;
  return {Tip::kError, kTextEmailInvalid};
}

// Cuts text to limit and reports whether it did so; fields of five characters or fewer keep their
// current tip, and longer ones get a length tip with the limit and the length after cutting.
Tip CFeedbackChecks::FieldChanged(std::wstring& text, size_t limit, bool& cut) {
  cut = text.size() > limit;
  if (cut) text.resize(limit);
  if (limit <= 5) return {Tip::kKeep};
  return {Tip::kLength, 0, static_cast<int>(limit), static_cast<int>(text.size())};
}

Tip CFeedbackChecks::BeforeSend(std::wstring_view subject, std::wstring_view email, std::wstring_view message,
                                std::wstring_view typedCode, std::wstring_view code) const {
  // The checks run in this order, so a wrong code is reported before any empty field, and the
  // flags left by SubjectLeft and EmailLeft are consulted last.
  std::wstring typed(typedCode);
  for (wchar_t& c : typed) c = static_cast<wchar_t>(std::towupper(c));
  if (typed != code) return {Tip::kError, kTextCodeWrong};
  if (message.empty()) return {Tip::kError, kTextMessageMissing};
  if (email.empty()) return {Tip::kError, kTextEmailInvalid};
  if (subject.empty()) return {Tip::kError, kTextSubjectMissing};
  if (m_flags & kSubjectInvalid) return {Tip::kError, kTextSubjectMissing};
  if (m_flags & kEmailInvalid) return {Tip::kError, kTextEmailInvalid};
  return {Tip::kKeep};
}

CaptchaLayout MakeCaptchaLayout(std::wstring_view code, int textWidth, int textHeight, std::mt19937& random) {
  CaptchaLayout layout;
  layout.width = std::max(textWidth, 1) + 4;
  layout.height = std::max(textHeight, 1) + 4;
  const int letters = static_cast<int>(std::max<size_t>(code.size(), 1));
  // Letters are drawn in pairs, so each pair advances two letters' share of the width. Example:
  // six letters and a text width of 56 give width 60, advance 20 and three pairs at x 0, 20 and
  // 40, each moved right by up to 4.
  const int advance = layout.width * 2 / letters;
  for (size_t i = 0; i * 2 < code.size(); ++i) {
    CaptchaLayout::Pair pair;
    // An odd-length code leaves one letter in its last pair; an empty code gives no pairs.
    pair.letters = std::wstring(code.substr(i * 2, 2));
    pair.angleTenths = static_cast<int>(random() % 90);
    pair.x = static_cast<int>(i) * advance + static_cast<int>(random() % 5);
    pair.y = static_cast<int>(random() % 5);
    layout.pairs.push_back(pair);
  }
  return layout;
}

// 62 header bytes (14 file, 40 info, 8 palette) plus rows padded to whole 32-bit words. Example:
// width 60 gives (60 + 31) >> 5 = 2 words, 8 bytes a row, so a height of 24 makes 62 + 192 = 254.
size_t MonochromeBmpSize(int width, int height) {
  return 62 + ((static_cast<size_t>(width) + 31) >> 5) * 4 * static_cast<size_t>(height);
}

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> MakeMonochromeBmp(int width, int height, const std::vector<bool>& dark) {
  // A code picture is a few dozen pixels; anything near 16 bits is a caller's mistake.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return {};
  // One flag per pixel, row by row from the top; any other count gives no picture.
  if (dark.size() != static_cast<size_t>(width) * height) return {};
  const size_t stride = ((static_cast<size_t>(width) + 31) >> 5) * 4;
  const size_t imageSize = stride * height;
  std::vector<uint8_t> out(62 + imageSize, 0);
  out[0] = 'B';
  out[1] = 'M';
  // Header fields in order: file size, pixel data offset 62, info header size 40, width, height,
  // one plane, one bit a pixel, image size and two palette colours used.
  Put32(out, 2, static_cast<uint32_t>(out.size()));
  Put32(out, 10, 62);
  Put32(out, 14, 40);
  Put32(out, 18, static_cast<uint32_t>(width));
  Put32(out, 22, static_cast<uint32_t>(height));
  Put16(out, 26, 1);
  Put16(out, 28, 1);
  Put32(out, 34, static_cast<uint32_t>(imageSize));
  Put32(out, 46, 2);
  // Palette: index 0 black, index 1 white (blue, green, red, reserved).
  out[58] = out[59] = out[60] = 0xFF;
  for (int y = 0; y < height; ++y) {
    // BMP rows run bottom-up, so top row y goes to stored row height - 1 - y; bits fill each byte
    // from its high bit, and a set bit selects white, leaving dark pixels 0.
    uint8_t* row = out.data() + 62 + stride * static_cast<size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x)
      if (!dark[static_cast<size_t>(y) * width + x]) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  return out;
}

bool WriteCaptchaFile(const std::filesystem::path& path, const std::vector<uint8_t>& bmp, std::string* error) {
  // MakeMonochromeBmp returns an empty picture on bad input, so it is refused here before any
  // directory is made.
  if (bmp.empty()) {
    if (error) *error = "no picture";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    if (error) *error = ec.message();
    return false;
  }
  return platform::WriteFileAtomic(path, std::span<const uint8_t>(bmp), error);
}

std::string PercentEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  // Only letters, digits and - _ . ~ pass unchanged; every other byte becomes % and two upper-case
  // hex digits, so a space gives %20 and the byte 0xB0 gives %B0.
  for (unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Turns '+' into a space and %XX into its byte; a '%' without two hex digits after it fails,
// leaving what was decoded so far in bytes.
bool PercentDecode(std::string_view text, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      bytes += ' ';
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return false;
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      bytes += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return true;
}

bool BuildFeedbackForm(const FeedbackFields& fields, const std::string& clientKey, const std::string& systemGbk,
                       std::string& form) {
  form.clear();
  std::string subject, email, message;
  // All three fields must encode as GBK before anything is built; on failure form stays empty.
  if (!platform::EncodeGbk(fields.subject, subject) || !platform::EncodeGbk(fields.email, email) ||
      !platform::EncodeGbk(fields.message, message))
    return false;
  form = "key=" + PercentEncode(clientKey) + "&type=FB&v=" + kProgramVersion + "&s=" + PercentEncode(systemGbk) +
         "&subject=" + PercentEncode(subject) + "&email=" + PercentEncode(email) + "&content=" +
         PercentEncode(message);
  return true;
}

bool BuildRequestBody(const std::string& form, const ServiceSettings& service, std::string& body) {
  // Hex text of whole 8-byte blocks and a terminator: sized from the form, never cut.
  std::string hex(((form.size() / 8) + 1) * 16 + 1, '\0');
  if (Encrypt(form.c_str(), hex.data(), static_cast<int>(hex.size()), ENCRYPT_BLOWFISH, service.cipherKey.c_str(),
              ENCRYPT_WAY_ENCODE, 1, 0) != 1)
    return false;
  // Encrypt writes a zero-terminated string, so the text is cut at its terminator. Example: a
  // 20-byte form gets (2 + 1) * 16 + 1 = 49 bytes of room.
  hex.resize(std::char_traits<char>::length(hex.c_str()));
  body = "key=" + service.outerKey + "&data=" + hex;
  return true;
}

bool EncipherReply(std::string_view plainGbk, const std::string& cipherKey, std::string& body) {
  const std::string plain(plainGbk);
  std::string hex(((plain.size() / 8) + 1) * 16 + 1, '\0');
  if (Encrypt(plain.c_str(), hex.data(), static_cast<int>(hex.size()), ENCRYPT_BLOWFISH, cipherKey.c_str(),
              ENCRYPT_WAY_ENCODE, 1, 0) != 1)
    return false;
  hex.resize(std::char_traits<char>::length(hex.c_str()));
  body = hex;
  return true;
}

bool DecipherReply(std::string_view body, const std::string& cipherKey, std::string& plain) {
  // The service may end its text with a line end.
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' ')) body.remove_suffix(1);
  // Whole 8-byte blocks are 16 hex digits each, so other lengths or non-hex characters are refused
  // before deciphering.
  if (body.empty() || body.size() % 16 != 0) return false;
  for (char c : body)
    if (HexValue(c) < 0) return false;
  const std::string hex(body);
  // Two digits make one byte, with room for a terminator; the result ends at its first zero byte.
  std::string out(hex.size() / 2 + 1, '\0');
  if (Encrypt(hex.c_str(), out.data(), static_cast<int>(out.size()), ENCRYPT_BLOWFISH, cipherKey.c_str(),
              ENCRYPT_WAY_DECODE, 1, 0) != 1)
    return false;
  out.resize(std::char_traits<char>::length(out.c_str()));
  plain = out;
  return true;
}

ReplyVerdict ParseReply(std::string_view body, const std::string& cipherKey) {
  std::string plain;
  if (!DecipherReply(body, cipherKey, plain)) return ReplyVerdict::kFailed;
  std::wstring rest;
  if (!platform::DecodeGbk(plain, rest)) return ReplyVerdict::kFailed;
  if (rest.find(L"result") == std::wstring::npos) return ReplyVerdict::kFailed;
  // Scans key/value pairs for result keys; the first with a known value decides, and a result with
  // another value does not stop the scan.
  while (!rest.empty()) {
    std::wstring key;
    const std::wstring value = SplitKeyValue(rest, key);
    if (key != L"result") continue;
    if (value == L"103" || value == L"008") return ReplyVerdict::kAccepted;
    if (value == L"007") return ReplyVerdict::kRefused;
  }
  // A reply without a verdict the program knows would otherwise leave the learner
  // without any answer.
  return ReplyVerdict::kFailed;
}

ReplyVerdict SendFeedback(const ServiceSettings& service, const FeedbackFields& fields, const net::NetOptions& options,
                          const net::StopEvent* stop, std::string* detail) {
  // Each failure returns kFailed with a short reason in detail when it is given; success clears
  // detail.
  auto fail = [&](const char* why) {
    if (detail) *detail = why;
    return ReplyVerdict::kFailed;
  };
  _SysInformation info{};
  GetSysInfo(&info);
  // The version field has a fixed size, and only the length platform::FieldLength gives for it is
  // copied.
  const std::string system(info.windowsVersion, platform::FieldLength(info.windowsVersion, sizeof info.windowsVersion));
  std::string form;
  if (!BuildFeedbackForm(fields, service.clientKey, system, form)) return fail("a field has no GBK form");
  std::string body;
  if (!BuildRequestBody(form, service, body)) return fail("the form could not be enciphered");
  const std::string url = webservice::Address(service, webservice::kFeedbackPath);
  if (!webservice::IsWebAddress(url)) return fail("the service address is not usable");
  HttpRequest request(options);
  request.SetStopEvent(stop);
  std::string reply, header;
  if (request.PostRequest(reply, body, url.c_str(), header) != 1) return fail("the post failed");
  const ReplyVerdict verdict = ParseReply(reply, service.cipherKey);
  if (verdict == ReplyVerdict::kFailed) return fail("the reply gave no verdict");
  if (detail) detail->clear();
  return verdict;
}

}  // namespace feedback
