/*
 * Builds and checks service addresses. Address joins the base address and a path, adding a '/'
 * only when the base is non-empty and lacks one at its end. IsWebAddress accepts only printable
 * http or https addresses without quotes, angle brackets or backslashes. AboutLinkTarget maps an
 * about-box tag to a page under the base.
 */
#include "shellcore/WebService.h"

#include "platform/TextCodec.h"

namespace webservice {

std::string Address(const ServiceSettings& service, std::string_view path) {
  std::string address = service.baseAddress;
  if (!address.empty() && address.back() != '/') address += '/';
  address += path;
  return address;
}

bool IsWebAddress(std::string_view address) {
  for (char c : address)
    if (c <= ' ' || c > '~' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\') return false;
  auto starts = [&](std::string_view prefix) {
    return address.size() > prefix.size() && platform::EqualsNoCaseAscii(address.substr(0, prefix.size()), prefix);
  };
  return starts("http://") || starts("https://");
}

std::string AboutLinkTarget(const ServiceSettings& service, std::wstring_view tag) {
  // Any tag but "support" yields the base address with a trailing '/'.
  return Address(service, platform::EqualsNoCaseAscii(tag, L"support") ? kSupportPath : std::string_view());
}

}  // namespace webservice
