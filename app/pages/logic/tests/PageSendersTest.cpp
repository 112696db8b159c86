// Every verb of the page command dispatcher must have a sender in the pages a learner is
// shown: a link or form address "app://VERB..." or a call of a page script helper that
// sends one, appCommand("VERB", ...) or another function named "...Command". The pages are the page store's templates and fixed pages
// (resources/halvane) and the help page, plus the pages a road run dumped through
// MORLUNE_PAGE_DUMP, which hold what the program's code writes into its pages. Name the
// dump folders in MORLUNE_SENDER_PAGES (separated by ":"); without it the check is skipped,
// since the templates alone do not hold the addresses the page builders write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pageslogic/PageCommandDispatcher.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// Verbs no page of Morlune's sends: "gotocmd" (any unknown verb shows its
// address), "playmovie" and "gotomoviepos" (no course has movies), "roleplay" (the role
// play page loads its lines itself). Code 16 has no verb.
const std::set<std::string> kExempt = {"gotocmd", "playmovie", "gotomoviepos", "roleplay"};

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool VerbChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The verbs `page` sends. Verbs are ASCII, so GBK and UTF-8 pages read alike.
std::set<std::string> SentVerbs(const std::string& page) {
  const std::string text = Lower(page);
  std::set<std::string> verbs;
  auto take = [&](size_t at) {
    size_t end = at;
    while (end < text.size() && VerbChar(text[end])) ++end;
    return text.substr(at, end - at);
  };
  for (size_t at = text.find("app:"); at != std::string::npos; at = text.find("app:", at + 1)) {
    size_t verb = at + 4;
    if (text.compare(verb, 2, "//") == 0) verb += 2;
    const std::string name = take(verb);
    const size_t after = verb + name.size();
    // An address goes on with "/", "?" or ends with the attribute or string.
    if (!name.empty() && after < text.size() && std::string("/?\"'").find(text[after]) != std::string::npos)
      verbs.insert(name);
  }
  // A script helper that sends: a function whose name ends in "Command" (appCommand and
  // those built on it) called with the verb as its first argument, written as a string.
  for (size_t at = text.find("command("); at != std::string::npos; at = text.find("command(", at + 1)) {
    size_t q = at + 8;
    while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
    if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) continue;
    const std::string name = take(q + 1);
    if (!name.empty() && q + 1 + name.size() < text.size() && text[q + 1 + name.size()] == text[q]) verbs.insert(name);
  }
  return verbs;
}

bool IsPage(const fs::path& file) {
  const std::string ext = Lower(file.extension().string());
  return ext == ".html" || ext == ".htm";
}

// Every page under the folders, with the verbs it sends.
void ScanFolder(const fs::path& folder, std::set<std::string>& verbs, int& pages) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || !IsPage(it->path())) continue;
    std::string bytes;
    if (!platform::ReadWholeFile(it->path(), bytes)) continue;
    ++pages;
    for (const std::string& v : SentVerbs(bytes)) verbs.insert(v);
  }
}

std::vector<fs::path> DumpFolders() {
  std::vector<fs::path> folders;
  const char* list = std::getenv("MORLUNE_SENDER_PAGES");
  if (!list) return folders;
  std::string rest = list;
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string one = rest.substr(0, colon);
    if (!one.empty()) folders.emplace_back(one);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  return folders;
}

}  // namespace

TEST(PageSenders, FindsAddressesAndScriptCallsButNotProse) {
  const std::string page =
      "<a href=\"app://gotochar/?data=%E4%B8%AD\">中</a>"
      "<a href='APP://TabSwitch?action=learn'>cards</a>"
      "<a href=\"app:gotocontent?id=2\">x</a>"
      "<button onclick=\"appCommand('cycleread', {data: 'true'})\">loop</button>"
      "<script>appCommand( \"sentencegoto\", {action: 'next'}); appCommand(verb, {});"
      "queueCommand(\"floatfunc\", {}); say(\"setconfig\");</script>"
      "<p>Links go through app:// addresses; the rungame command starts a game.</p>"
      "<a href=\"app://setconfigx\">another verb than setconfig</a>";
  const std::set<std::string> expected = {"gotochar",     "tabswitch",  "gotocontent", "cycleread",
                                          "sentencegoto", "setconfigx", "floatfunc"};
  EXPECT_EQ(SentVerbs(page), expected);
}

TEST(PageSenders, EveryVerbOfTheDispatcherHasASender) {
  const std::vector<fs::path> dumps = DumpFolders();
  if (dumps.empty()) GTEST_SKIP() << "MORLUNE_SENDER_PAGES names no folder of dumped pages";
  std::set<std::string> sent;
  int pages = 0;
  for (const fs::path& folder : dumps) {
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    const int before = pages;
    ScanFolder(folder, sent, pages);
    EXPECT_GT(pages, before) << "no page in " << folder;
  }
  ScanFolder(fs::path(MORLUNE_RESOURCES_DIR) / "halvane", sent, pages);
  ScanFolder(fs::path(MORLUNE_RESOURCES_DIR) / "help", sent, pages);

  std::vector<std::string> missing;
  for (std::wstring_view verb : DispatchedVerbs()) {
    const std::string name(verb.begin(), verb.end());
    if (!kExempt.count(name) && !sent.count(name)) missing.push_back(name);
  }
  std::string list;
  for (const std::string& name : missing) list += " " + name;
  EXPECT_TRUE(missing.empty()) << "verbs without a sender in " << pages << " pages:" << list;
}
