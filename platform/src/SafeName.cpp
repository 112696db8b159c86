/*
 * Checks names and relative paths taken from data before they reach the file system. PlainName is
 * the rule for one component. IsContainedRelativePath splits on both slash kinds and applies that
 * rule to each segment, and JoinContained joins only a path that passes.
 */
#include "platform/SafeName.h"

#include <string>

namespace platform {
namespace {

template <class View>
bool PlainName(View name) {
  if (name.empty() || name.size() > 255) return false;
  if (name.size() == 1 && name[0] == '.') return false;
  if (name.size() == 2 && name[0] == '.' && name[1] == '.') return false;
  for (auto c : name) {
    // Made unsigned so that bytes 0x80 and above in multibyte text are not read as negative and
    // refused by the 0x20 test.
    auto u = static_cast<std::make_unsigned_t<decltype(c)>>(c);
    if (u < 0x20 || c == '/' || c == '\\' || u == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool IsPlainFileName(std::string_view name) { return PlainName(name); }
bool IsPlainFileName(std::wstring_view name) { return PlainName(name); }

bool IsContainedRelativePath(std::string_view path) {
  if (path.empty() || path.size() > 4096) return false;
  if (path[0] == '/' || path[0] == '\\') return false;
  size_t start = 0;
  // The "<=" also checks the segment after the last separator, so "a/" ends in an empty segment
  // and fails; for "a/b" the segments are [0,1) and [2,3), then start becomes 4 and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (!PlainName(path.substr(start, end - start))) return false;
    // A drive letter ("C:") would make the path absolute on the system it came from.
    if (start == 0 && end == 2 && path[1] == ':') return false;
    start = end + 1;
  }
  return true;
}

std::filesystem::path JoinContained(const std::filesystem::path& folder, std::string_view relative) {
  if (!IsContainedRelativePath(relative)) return {};
  // On POSIX a backslash is an ordinary name character, so without this "a\b" would stay one
  // component.
  std::string r(relative);
  for (char& c : r)
    if (c == '\\') c = '/';
  return folder / r;
}

}  // namespace platform
