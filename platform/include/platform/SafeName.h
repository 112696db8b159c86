// Checks for names that come from data or from the network (files inside packages,
// update-list entries, course item names, page links) before they touch the file
// system: a plain name, or a relative path that stays inside its folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// A single file name: not empty, not "." or "..", no "/" or "\", no NUL or control
// characters, not longer than 255 bytes.
bool IsPlainFileName(std::string_view name);
bool IsPlainFileName(std::wstring_view name);

// A relative path ("/" or "\" as separators) whose every part is a plain file name, so
// that joined to a folder it stays inside that folder.
bool IsContainedRelativePath(std::string_view path);

// `folder` joined with a contained relative path ("\" turned into "/"); empty when the
// path is not contained.
std::filesystem::path JoinContained(const std::filesystem::path& folder, std::string_view relative);

}  // namespace platform
