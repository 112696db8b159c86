// The product's web service as the programs see it: every address is the base address
// (a setting, ServiceSettings::baseAddress) followed by one of the paths below. Nothing
// here talks to the network.
#pragma once

#include <string>
#include <string_view>

#include "shellcore/SettingsStore.h"

namespace webservice {

inline constexpr std::string_view kFeedbackPath = "zymanage/interface.php";
inline constexpr std::string_view kUpdateQueryPath = "zymanage/user/getupload.php";
inline constexpr std::string_view kDownloadPath = "zymanage/";
inline constexpr std::string_view kSupportPath = "support.php";

// The base address followed by `path` ("" for the home page).
std::string Address(const ServiceSettings& service, std::string_view path);

// True for an address the programs may open or post to: http: or https:, printable,
// no blanks or quotes.
bool IsWebAddress(std::string_view address);

// The page an About-box link opens: the support page for the tag "support" (any case),
// else the home page.
std::string AboutLinkTarget(const ServiceSettings& service, std::wstring_view tag);

}  // namespace webservice
