// Replies of the web service and forms the stand-in service decodes: both come from the
// network. Parsing must never crash; a reply enciphered from the input must decipher back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shellcore/Feedback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  feedback::ParseReply(bytes, "QrimTaPlez");
  std::string decoded;
  if (feedback::PercentDecode(bytes, decoded) && bytes.find('+') == std::string::npos) {
    if (feedback::PercentEncode(decoded).size() < decoded.size()) __builtin_trap();
  }
  if (feedback::PercentDecode(feedback::PercentEncode(bytes), decoded) && decoded != bytes) __builtin_trap();
  std::string body, plain;
  if (!bytes.empty() && bytes.find('\0') == std::string::npos && feedback::EncipherReply(bytes, "QrimTaPlez", body)) {
    if (!feedback::DecipherReply(body, "QrimTaPlez", plain) || plain != bytes) __builtin_trap();
  }
  return 0;
}
