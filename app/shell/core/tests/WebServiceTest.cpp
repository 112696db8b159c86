/*
 * Checks the web-service address helpers: Address joins a base from ServiceSettings with a path,
 * adding the slash that a base set without one lacks; AboutLinkTarget maps a link name to an
 * address; and IsWebAddress accepts only the http and https addresses that pass its checks.
 */
#include "shellcore/WebService.h"

#include <gtest/gtest.h>

namespace {

TEST(WebService, AddressesFollowTheBaseSetting) {
  ServiceSettings service;
  service.baseAddress = "http://127.0.0.1:8080/";
  EXPECT_EQ(webservice::Address(service, webservice::kFeedbackPath), "http://127.0.0.1:8080/zymanage/interface.php");
  EXPECT_EQ(webservice::Address(service, webservice::kUpdateQueryPath),
            "http://127.0.0.1:8080/zymanage/user/getupload.php");
  service.baseAddress = "https://example.org";  // a base set in code without its slash
  EXPECT_EQ(webservice::Address(service, webservice::kSupportPath), "https://example.org/support.php");

  // A link name in mixed case still reaches the support page, while the other names given here,
  // the empty one included, lead to the base with its slash.
  EXPECT_EQ(webservice::AboutLinkTarget(service, L"SuPPort"), "https://example.org/support.php");
  EXPECT_EQ(webservice::AboutLinkTarget(service, L"home"), "https://example.org/");
  EXPECT_EQ(webservice::AboutLinkTarget(service, L""), "https://example.org/");
}

TEST(WebService, OnlyWebAddressesAreOpened) {
  for (const char* good : {"http://127.0.0.1/", "HTTPS://service.example/support.php"})
    EXPECT_TRUE(webservice::IsWebAddress(good)) << good;
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https://a b/", "https://a\"b/", "http://",
                          "", "ftp://host/"})
    EXPECT_FALSE(webservice::IsWebAddress(bad)) << bad;
  EXPECT_TRUE(webservice::IsWebAddress(webservice::Address(ServiceSettings{}, "")));  // the default base
}

}  // namespace
