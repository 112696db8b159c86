// The parsers of bytes that come from the network: status lines and header fields,
// passive-mode replies, listing lines and dates, download and form addresses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/TextCodec.h"
#include "shellcommon/net/Download.h"
#include "shellcommon/net/DownloadHelpers.h"
#include "shellcommon/net/HttpRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string firstLine = bytes.substr(0, bytes.find("\r\n"));
  ParseStatusCode(firstLine);
  GetHeaderValue(bytes, "content-length:");
  GetHeaderValue(bytes, "location:");
  std::wstring wide = platform::GbkToWideLossy(bytes);
  std::wstring host, scheme, path;
  uint16_t port = 0;
  ParsePasvReply(wide, host, port);
  ParseDownloadURL(wide, scheme, host, path, port);
  int64_t time = 0;
  ParseDateText(wide, time);
  CDownloadFtp ftp;
  ftp.ParseListLine(wide);
  std::string s, h, p;
  HttpRequest::ParseURL(bytes.c_str(), s, h, port, p);
  CleanDownloadName(wide);
  std::wstring text = wide;
  while (!TakeFirstLine(text).empty()) {
  }
  return 0;
}
