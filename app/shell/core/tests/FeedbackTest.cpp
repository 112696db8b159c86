// The feedback dialog's decisions without windows: the e-mail check, the field checks and
// tips, the code picture's bitmap file, the form codec and the reply's verdict.
#include "shellcore/Feedback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/TextCodec.h"

using namespace feedback;

namespace {

uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(Feedback, EmailTable) {
  struct Case {
    const wchar_t* email;
    bool valid;
  } cases[] = {
      {L"a@b.cc", true},                  // the shortest accepted form
      {L"first.last@example.com", true},  // dots before the "@"
      {L"x.y.z@mail.example.cn", true},
      {L"@b.com", false},                 // nothing before the "@"
      {L"a@b.c", true},
      {L"ab@.c", false},                  // fewer than three characters after the "@"
      {L"a@bcde", false},                 // no dot after the "@"
      {L"first.last@examplecom", false},  // the only dot is before the "@"
      {L"ab.cd", false},                  // no "@"
      {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidEmail(c.email), c.valid) << platform::WideToUtf8OrEmpty(c.email);
}

TEST(Feedback, FieldChecksSetAndClearTheirFlags) {
  CFeedbackChecks checks;
  EXPECT_EQ(checks.SubjectLeft(L""), (Tip{Tip::kError, kTextSubjectMissing}));
  EXPECT_EQ(checks.EmailLeft(L""), (Tip{Tip::kError, kTextEmailMissing}));
  EXPECT_EQ(checks.Flags(), kSubjectInvalid | kEmailInvalid);
  EXPECT_EQ(checks.EmailLeft(L"nobody"), (Tip{Tip::kError, kTextEmailInvalid}));
  // A subject error is reported first while both flags stand.
  EXPECT_EQ(checks.BeforeSend(L"S", L"a@b.cc", L"m", L"ABCD", L"ABCD"), (Tip{Tip::kError, kTextSubjectMissing}));
  EXPECT_EQ(checks.SubjectLeft(L"Sound"), (Tip{Tip::kHide}));
  EXPECT_EQ(checks.BeforeSend(L"S", L"a@b.cc", L"m", L"ABCD", L"ABCD"), (Tip{Tip::kError, kTextEmailInvalid}));
  EXPECT_EQ(checks.EmailLeft(L"first.last@example.com"), (Tip{Tip::kHide}));
  EXPECT_EQ(checks.Flags(), 0);
}

TEST(Feedback, BeforeSendOrder) {
  CFeedbackChecks checks;
  // The code first, typed in any case; then message, e-mail, subject.
  EXPECT_EQ(checks.BeforeSend(L"", L"", L"", L"abce", L"ABCD").textId, kTextCodeWrong);
  EXPECT_EQ(checks.BeforeSend(L"", L"", L"", L"abcd", L"ABCD").textId, kTextMessageMissing);
  EXPECT_EQ(checks.BeforeSend(L"", L"", L"m", L"abcd", L"ABCD").textId, kTextEmailInvalid);
  EXPECT_EQ(checks.BeforeSend(L"", L"a@b.cc", L"m", L"abcd", L"ABCD").textId, kTextSubjectMissing);
  EXPECT_EQ(checks.BeforeSend(L"s", L"a@b.cc", L"m", L"abcd", L"ABCD").kind, Tip::kKeep);
}

TEST(Feedback, PastedTextIsCutToTheLimitWithTheLengthTip) {
  std::wstring pasted(2000, L'字');
  bool cut = false;
  EXPECT_EQ(CFeedbackChecks::FieldChanged(pasted, kMessageLimit, cut), (Tip{Tip::kLength, 0, 1024, 1024}));
  EXPECT_TRUE(cut);
  EXPECT_EQ(pasted, std::wstring(1024, L'字'));
  // Limits count characters: 100 Chinese characters fit a 128-character subject.
  std::wstring subject(100, L'中');
  EXPECT_EQ(CFeedbackChecks::FieldChanged(subject, kSubjectLimit, cut), (Tip{Tip::kLength, 0, 128, 100}));
  EXPECT_FALSE(cut);
  std::wstring tiny = L"abcdef";
  EXPECT_EQ(CFeedbackChecks::FieldChanged(tiny, 5, cut).kind, Tip::kKeep);  // no tip for limits of 5 or less
}

TEST(Feedback, VerifyCodeAndLayout) {
  std::mt19937 random(7);
  const std::wstring code = MakeVerifyCode(random);
  ASSERT_EQ(code.size(), 4u);
  for (wchar_t c : code) EXPECT_TRUE(c >= L'A' && c <= L'Z');
  EXPECT_NE(MakeVerifyCode(random), code);  // a click gives another code (for this seed)
  const CaptchaLayout layout = MakeCaptchaLayout(code, 40, 14, random);
  EXPECT_EQ(layout.width, 44);
  EXPECT_EQ(layout.height, 18);
  ASSERT_EQ(layout.pairs.size(), 2u);
  EXPECT_EQ(layout.pairs[0].letters, code.substr(0, 2));
  EXPECT_EQ(layout.pairs[1].letters, code.substr(2, 2));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_LT(layout.pairs[i].angleTenths, 90);
    EXPECT_GE(layout.pairs[i].x, static_cast<int>(i) * 22);
    EXPECT_LE(layout.pairs[i].x, static_cast<int>(i) * 22 + 4);
    EXPECT_LE(layout.pairs[i].y, 4);
  }
}

TEST(Feedback, MonochromeBitmapHeaderAndSize) {
  for (auto [w, h] : {std::pair{44, 18}, std::pair{1, 1}, std::pair{32, 3}, std::pair{33, 2}}) {
    std::vector<bool> dark(static_cast<size_t>(w) * h, false);
    dark[0] = true;  // top-left black
    const std::vector<uint8_t> bmp = MakeMonochromeBmp(w, h, dark);
    const size_t imageSize = ((static_cast<size_t>(w) + 31) >> 5) * 4 * h;
    ASSERT_EQ(bmp.size(), 62 + imageSize) << w << "x" << h;
    EXPECT_EQ(MonochromeBmpSize(w, h), bmp.size());
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Read32(bmp, 2), bmp.size());
    EXPECT_EQ(Read32(bmp, 6), 0u);
    EXPECT_EQ(Read32(bmp, 10), 62u);
    EXPECT_EQ(Read32(bmp, 14), 40u);
    EXPECT_EQ(Read32(bmp, 18), static_cast<uint32_t>(w));
    EXPECT_EQ(Read32(bmp, 22), static_cast<uint32_t>(h));
    EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);
    EXPECT_EQ(bmp[28] | bmp[29] << 8, 1);
    EXPECT_EQ(Read32(bmp, 30), 0u);
    EXPECT_EQ(Read32(bmp, 34), imageSize);
    EXPECT_EQ(Read32(bmp, 46), 2u);
    EXPECT_EQ(Read32(bmp, 54), 0u);           // black
    EXPECT_EQ(Read32(bmp, 58), 0x00FFFFFFu);  // white
    // Bottom-up: the top row is the last one; its first pixel is black (bit 0).
    const size_t stride = imageSize / h;
    EXPECT_EQ(bmp[62 + stride * (h - 1)] & 0x80, 0);
    if (w > 1) {
      EXPECT_EQ(bmp[62 + stride * (h - 1)] & 0x40, 0x40);
    }
  }
  EXPECT_TRUE(MakeMonochromeBmp(0, 5, {}).empty());
  EXPECT_TRUE(MakeMonochromeBmp(2, 2, std::vector<bool>(3)).empty());
}

TEST(Feedback, CodePictureFolderIsCreated) {
  const auto dir = std::filesystem::temp_directory_path() / ("morlune-fb-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const auto path = dir / "images" / "code.bmp";
  const auto bmp = MakeMonochromeBmp(8, 2, std::vector<bool>(16, true));
  ASSERT_TRUE(WriteCaptchaFile(path, bmp));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), bmp);
  std::filesystem::remove_all(dir);
}

TEST(Feedback, PercentEncodingRoundTrip) {
  const std::string awkward = "a&type=U=+%\xD6\xD0 b";
  const std::string encoded = PercentEncode(awkward);
  EXPECT_EQ(encoded, "a%26type%3DU%3D%2B%25%D6%D0%20b");
  std::string decoded;
  ASSERT_TRUE(PercentDecode(encoded, decoded));
  EXPECT_EQ(decoded, awkward);
  EXPECT_TRUE(PercentDecode("a+b", decoded));
  EXPECT_EQ(decoded, "a b");
  EXPECT_FALSE(PercentDecode("%4", decoded));
  EXPECT_FALSE(PercentDecode("%zz", decoded));
}

TEST(Feedback, FormFieldsInOrder) {
  std::string form;
  ASSERT_TRUE(BuildFeedbackForm({L"主题", L"a@b.cc", L"x&type=U"}, "0123abcd", "Debian 12", form));
  EXPECT_EQ(form, "key=0123abcd&type=FB&v=30001&s=Debian%2012&subject=%D6%F7%CC%E2&email=a%40b.cc&content=x%26type%3DU");
  // A character without a GBK form is refused, never sent cut.
  EXPECT_FALSE(BuildFeedbackForm({L"\U0001F600", L"a@b.cc", L"m"}, "k", "s", form));
}

TEST(Feedback, ReplyTable) {
  ServiceSettings service;
  auto reply = [&](const char* plain) {
    std::string body;
    EXPECT_TRUE(EncipherReply(plain, service.cipherKey, body));
    return body;
  };
  EXPECT_EQ(ParseReply(reply("result=008"), service.cipherKey), ReplyVerdict::kAccepted);
  EXPECT_EQ(ParseReply(reply("x=1&result=103"), service.cipherKey), ReplyVerdict::kAccepted);
  EXPECT_EQ(ParseReply(reply("result=007&a=b"), service.cipherKey), ReplyVerdict::kRefused);
  EXPECT_EQ(ParseReply(reply("result=008") + "\r\n", service.cipherKey), ReplyVerdict::kAccepted);
  // Nothing that closes or refuses: the learner is told that sending failed.
  EXPECT_EQ(ParseReply(reply("x=1&y=2"), service.cipherKey), ReplyVerdict::kFailed);
  EXPECT_EQ(ParseReply(reply("result=555"), service.cipherKey), ReplyVerdict::kFailed);
  EXPECT_EQ(ParseReply("<html>Not Found</html>", service.cipherKey), ReplyVerdict::kFailed);
  EXPECT_EQ(ParseReply("", service.cipherKey), ReplyVerdict::kFailed);
  EXPECT_EQ(ParseReply(reply("result=008").substr(2), service.cipherKey), ReplyVerdict::kFailed);  // not whole blocks
  EXPECT_EQ(ParseReply(reply("result=008"), "another key"), ReplyVerdict::kFailed);
}

TEST(Feedback, LongMessageIsEnciphered) {
  // The largest form (every field at its limit; a Chinese character is two GBK bytes,
  // each sent as three characters) still enciphers whole.
  std::string form;
  ASSERT_TRUE(BuildFeedbackForm({std::wstring(kSubjectLimit, L'中'), std::wstring(kEmailLimit, L'a'),
                                 std::wstring(kMessageLimit, L'中')},
                                "k", "s", form));
  EXPECT_GT(form.size(), 6000u);
  std::string body;
  ServiceSettings service;
  ASSERT_TRUE(BuildRequestBody(form, service, body));
  ASSERT_EQ(body.rfind("key=" + service.outerKey + "&data=", 0), 0u);
  std::string plain;
  ASSERT_TRUE(DecipherReply(body.substr(body.find("&data=") + 6), service.cipherKey, plain));
  EXPECT_EQ(plain, form);
}

}  // namespace
