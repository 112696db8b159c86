// The feedback post end to end against the loopback stand-in service: what the service
// receives (fields in order, intact) and what the program makes of its replies.
#include <gtest/gtest.h>

#include "ServiceStandIn.h"
#include "shellcore/Feedback.h"

using namespace feedback;

namespace {

// Each test starts its own CServiceStandIn from the keys set here, so queued replies, received
// forms and log lines never carry over between tests.
class FeedbackService : public ::testing::Test {
 protected:
  void SetUp() override {
    m_service.clientKey = "00112233445566778899aabbccddeeff";
    m_service.outerKey = "testouterkey";
    m_service.cipherKey = "TestCipher";
    m_standIn = std::make_unique<CServiceStandIn>(m_service);
    ASSERT_TRUE(m_standIn->Start(0));
    // The address is only known once Start succeeds, so it is filled in after the server is built
    // from the keys.
    m_service.baseAddress = m_standIn->BaseAddress();
    // Ten-second limits on connecting, sending and receiving keep a stalled exchange from hanging
    // the test.
    m_options.connectTimeoutMs = m_options.sendTimeoutMs = m_options.receiveTimeoutMs = 10000;
  }

  // When detail is given, it receives the failure text the tests compare.
  ReplyVerdict Send(const FeedbackFields& fields, std::string* detail = nullptr) {
    return SendFeedback(m_service, fields, m_options, nullptr, detail);
  }

  ServiceSettings m_service;
  net::NetOptions m_options;
  std::unique_ptr<CServiceStandIn> m_standIn;
};

TEST_F(FeedbackService, FormsArriveIntactWithFieldsInOrder) {
  std::wstring chinese;
  // Each of these 200 consecutive characters takes three UTF-8 bytes, so the expected bytes can be
  // built by hand below.
  for (int i = 0; i < 200; ++i) chinese += static_cast<wchar_t>(L'一' + i);
  ASSERT_EQ(Send({L"声音没有了", L"first.last@example.com", chinese}), ReplyVerdict::kAccepted);
  // Separators, escapes and a newline inside values must arrive as plain text, not as extra or
  // altered fields.
  ASSERT_EQ(Send({L"a&b", L"a@b.cc", L"x=1&type=U&content=%41+\n2"}), ReplyVerdict::kAccepted);

  const std::vector<ReceivedForm> received = m_standIn->Received();
  ASSERT_EQ(received.size(), 2u);
  std::string chineseUtf8;
  for (int i = 0; i < 200; ++i) {
    const char32_t c = U'一' + i;
    // Three-byte UTF-8 form: the top four bits go after 1110, then two groups of six bits, each
    // after 10.
    chineseUtf8 += static_cast<char>(0xE0 | (c >> 12));
    chineseUtf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    chineseUtf8 += static_cast<char>(0x80 | (c & 0x3F));
  }
  for (const ReceivedForm& form : received) {
    EXPECT_EQ(form.path, "zymanage/interface.php");
    EXPECT_TRUE(form.outerKeyMatched);
    EXPECT_TRUE(form.clientKeyMatched);
    ASSERT_EQ(form.fields.size(), 6u);  // the client key is checked, not kept
    const char* names[] = {"type", "v", "s", "subject", "email", "content"};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(form.fields[i].first, names[i]);
    EXPECT_EQ(form.Field("type"), "FB");
    EXPECT_EQ(form.Field("v"), "30001");
  }
  EXPECT_EQ(received[0].Field("subject"), "声音没有了");
  EXPECT_EQ(received[0].Field("email"), "first.last@example.com");
  EXPECT_EQ(received[0].Field("content"), chineseUtf8);
  EXPECT_EQ(received[1].Field("subject"), "a&b");
  EXPECT_EQ(received[1].Field("content"), "x=1&type=U&content=%41+\n2");

  // The log says what arrived, in UTF-8, and never holds a key.
  const std::vector<std::string> log = m_standIn->LogLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("subject=声音没有了"), std::string::npos) << log[0];
  // The newline in the content appears escaped as backslash-n in the log line.
  EXPECT_NE(log[1].find("content=x=1&type=U&content=%41+\\n2"), std::string::npos) << log[1];
  for (const std::string& line : log) {
    EXPECT_EQ(line.find(m_service.clientKey), std::string::npos);
    EXPECT_EQ(line.find(m_service.outerKey), std::string::npos);
    EXPECT_EQ(line.find(m_service.cipherKey), std::string::npos);
  }
}

TEST_F(FeedbackService, RepliesGiveTheirVerdicts) {
  const std::string path = "zymanage/interface.php";
  // Replies are queued for the path and used one per Send, in order. result=008 and 103 accept and
  // 007 refuses. A reply without a result fails with its detail. The HTML body added with true
  // fails too.
  m_standIn->AddReply(path, "result=008");
  m_standIn->AddReply(path, "x=1&result=103");
  m_standIn->AddReply(path, "result=007&a=b");
  m_standIn->AddReply(path, "x=1");
  m_standIn->AddReply(path, "<html>busy</html>", true);
  const FeedbackFields fields{L"s", L"a@b.cc", L"m"};
  EXPECT_EQ(Send(fields), ReplyVerdict::kAccepted);
  EXPECT_EQ(Send(fields), ReplyVerdict::kAccepted);
  EXPECT_EQ(Send(fields), ReplyVerdict::kRefused);
  std::string detail;
  EXPECT_EQ(Send(fields, &detail), ReplyVerdict::kFailed);
  EXPECT_EQ(detail, "the reply gave no verdict");
  EXPECT_EQ(Send(fields), ReplyVerdict::kFailed);
}

TEST_F(FeedbackService, WrongKeysAndNoServiceFail) {
  ServiceSettings wrong = m_service;
  wrong.clientKey = "ffffffffffffffffffffffffffffffff";
  // A wrong client key still passes the outer check and is refused by the service. A wrong outer
  // key fails outright. The log names which key was wrong.
  EXPECT_EQ(SendFeedback(wrong, {L"s", L"a@b.cc", L"m"}, m_options, nullptr), ReplyVerdict::kRefused);
  wrong = m_service;
  wrong.outerKey = "anotherouter";
  EXPECT_EQ(SendFeedback(wrong, {L"s", L"a@b.cc", L"m"}, m_options, nullptr), ReplyVerdict::kFailed);
  const std::vector<std::string> log = m_standIn->LogLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("client key WRONG"), std::string::npos);
  EXPECT_NE(log[1].find("outer key WRONG"), std::string::npos);

  // With the server stopped, the post itself fails and detail says so.
  m_standIn->Stop();
  std::string detail;
  EXPECT_EQ(Send({L"s", L"a@b.cc", L"m"}, &detail), ReplyVerdict::kFailed);
  EXPECT_EQ(detail, "the post failed");
}

}  // namespace
