/*
 * Checks the download helpers: splitting an address into scheme, host, path and port, size texts,
 * file-name cleaning, line taking, extension splitting, Base64, month names, date texts, and
 * reading the address and port from an FTP passive-mode reply. Each test feeds fixed inputs and
 * compares exact results.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "shellcommon/net/DownloadHelpers.h"
#include "shellcommon/net/SocketClient.h"

namespace {

// On failing addresses only the return value is compared, so the other fields are left blank.
struct UrlCase {
  const wchar_t* address;
  bool ok;
  const wchar_t* scheme;
  const wchar_t* host;
  const wchar_t* path;
  uint16_t port;
};

TEST(DownloadHelpers, ParseDownloadURL) {
  // Parsing trims blanks, lowercases the host and turns backslashes into slashes. A missing scheme
  // means http, and a missing port takes the scheme's default (80, 443 or 21). A path and a host
  // are required, and the port must be digits from 1 to 65535.
  const UrlCase cases[] = {
      {L"www.Example.com:8080/Pkg/A.dat", true, L"http", L"www.example.com", L"/Pkg/A.dat", 8080},
      {L"  HTTP://Host/a\\b.dat ", true, L"http", L"host", L"/a/b.dat", 80},
      {L"https://host/x", true, L"https", L"host", L"/x", 443},
      {L"ftp://files.example.org/pub/f.bin", true, L"ftp", L"files.example.org", L"/pub/f.bin", 21},
      {L"http://host", false, L"", L"", L"", 0},
      {L"", false, L"", L"", L"", 0},
      {L"http://host:0/x", false, L"", L"", L"", 0},
      {L"http://host:99999/x", false, L"", L"", L"", 0},
      {L"http://host:8a/x", false, L"", L"", L"", 0},
      {L"http://:80/x", false, L"", L"", L"", 0},
  };
  for (const auto& c : cases) {
    std::wstring scheme, host, path;
    uint16_t port = 0;
    ASSERT_EQ(ParseDownloadURL(c.address, scheme, host, path, port), c.ok) << c.address;
    if (!c.ok) continue;
    EXPECT_EQ(scheme, c.scheme);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(port, c.port);
  }
}

TEST(DownloadHelpers, ByteSizeTexts) {
  EXPECT_EQ(FormatByteSize(0), L"0 b");
  EXPECT_EQ(FormatByteSize(-5), L"0 b");
  EXPECT_EQ(FormatByteSize(512), L"512 b");
  // 1536 / 1024 = 1.5, shown with one decimal. Sizes below 1024 are whole bytes, and negatives
  // read as 0.
  EXPECT_EQ(FormatByteSize(1536), L"1.5 K");
  EXPECT_EQ(FormatByteSize(5 * 1048576.0), L"5.0 M");
  EXPECT_EQ(FormatByteSize(3221225472.0), L"3.0 G");
}

TEST(DownloadHelpers, NamesAreCleanedAsNamesOnly) {
  // With false, folder separators and the drive colon survive and only the characters a name may
  // not hold become '_'. With true, separators are replaced as well.
  EXPECT_EQ(MakeValidFileName(L"C:\\data\\a?b\\", false), L"C:\\data\\a_b\\");
  EXPECT_EQ(MakeValidFileName(L"/srv/x:y/", false), L"/srv/x_y/");
  EXPECT_EQ(MakeValidFileName(L"a/b\\c*d", true), L"a_b_c_d");
  // Names from addresses and lists never climb out of their folder.
  EXPECT_EQ(CleanDownloadName(L"../../etc/passwd"), L".._.._etc_passwd");
  // A name that is only ".." or contains a control character is rejected whole, as an empty
  // result.
  EXPECT_EQ(CleanDownloadName(L".."), L"");
  EXPECT_EQ(CleanDownloadName(L""), L"");
  EXPECT_EQ(CleanDownloadName(L"a\x01.dat"), L"");
  EXPECT_EQ(CleanDownloadName(L"pkg.vqp"), L"pkg.vqp");
}

TEST(DownloadHelpers, LinesCharsAndExtensions) {
  std::wstring text = L"220 one\r\n230 two\r\nrest";
  // Each call removes the text through the next CRLF. When no CRLF is left it returns empty and
  // the remainder stays in text.
  EXPECT_EQ(TakeFirstLine(text), L"220 one");
  EXPECT_EQ(TakeFirstLine(text), L"230 two");
  EXPECT_EQ(TakeFirstLine(text), L"");
  EXPECT_EQ(text, L"rest");
  EXPECT_EQ(CountChar(L"a-b-c", L'-'), 2);
  EXPECT_EQ(UrlFileName(L"http://h/a/b.dat"), L"b.dat");
  std::wstring base, ext;
  // Only a dot after the last slash starts an extension, and the last such dot splits.
  SplitFileExtension(L"dir.v2/file", base, ext);
  EXPECT_EQ(base, L"dir.v2/file");
  EXPECT_EQ(ext, L"");
  SplitFileExtension(L"a.b.vqp", base, ext);
  EXPECT_EQ(base, L"a.b");
  EXPECT_EQ(ext, L"vqp");
  EXPECT_EQ(Base64Encode(L"user:pass"), L"dXNlcjpwYXNz");
  EXPECT_EQ(Base64Encode(L"ab"), L"YWI=");
  EXPECT_EQ(Base64Encode(L""), L"");
}

TEST(DownloadHelpers, DatesAndMonths) {
  EXPECT_EQ(MonthFromName(L"SEP"), 9);
  // An empty name gives 13 and an unknown name gives -1.
  EXPECT_EQ(MonthFromName(L""), 13);
  EXPECT_EQ(MonthFromName(L"xyz"), -1);
  int64_t t = 0;
  // The return tells which form was read: 1 is date and time, 2 is date only, 3 is time only, and
  // 0 is refused. Day 45 is out of range, so that text is refused.
  EXPECT_EQ(ParseDateText(L"2012-03-04 05:06:07", t), 1);
  EXPECT_EQ(t, MakeTime(2012, 3, 4, 5, 6, 7));
  EXPECT_EQ(ParseDateText(L"2012-03-04", t), 2);
  EXPECT_EQ(t, MakeTime(2012, 3, 4, 0, 0, 0));
  EXPECT_EQ(ParseDateText(L"2012-03-45 00:00:00", t), 0);
  EXPECT_EQ(ParseDateText(L"12:30:15", t), 3);
  EXPECT_EQ(ParseDateText(L"2012 03 04", t), 0);
  EXPECT_EQ(ParseDateText(L"1-2", t), 0);
}

TEST(SocketClient, PassiveReplies) {
  std::wstring host;
  uint16_t port = 0;
  // The port is the last two numbers as high and low bytes: 19 * 256 + 137 = 5001.
  EXPECT_EQ(ParsePasvReply(L"227 Entering Passive Mode (192,168,1,2,19,137)", host, port), 1);
  EXPECT_EQ(host, L"192.168.1.2");
  EXPECT_EQ(port, 5001);
  // Fewer than six numbers, or any number above 255, is refused.
  EXPECT_EQ(ParsePasvReply(L"227 (1,2,3,4,5)", host, port), 0);
  EXPECT_EQ(ParsePasvReply(L"227 (1,2,3,4,300,1)", host, port), 0);
  EXPECT_EQ(ParsePasvReply(L"227 no address", host, port), 0);
}

}  // namespace
