// formwyn-render TEMPLATE XML [--page N] [--total N] [--lang N]
// Renders a GBK template with a GBK page document through the template engine and prints
// the page as UTF-8. LOADFILE blocks load their resource from the template's folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "Formwyn.h"
#include "platform/Files.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"

namespace {

// Set in main before Parse runs; LoadResource reads every resource relative to it.
std::filesystem::path g_folder;

// Trims spaces, tabs, CR and LF from both ends without copying; an all-white name comes back
// empty.
std::string_view TrimWhite(std::string_view s) {
  while (!s.empty() && std::strchr(" \t\r\n", s.front())) s.remove_prefix(1);
  while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
  return s;
}

// The resource store of the tool: plain file names in the template's folder.
char* LoadResource(const char* library, const char* name) {
  if (!library) return nullptr;
  if (!name) {
    delete[] library;
    return nullptr;
  }
  // Only a trimmed name that IsPlainFileName accepts is looked up, and only in the template's
  // folder.
  std::string_view file = TrimWhite(name);
  std::string text;
  if (!platform::IsPlainFileName(file) || !platform::ReadWholeFile(g_folder / std::string(file), text)) {
    std::fprintf(stderr, "formwyn-render: no resource %.*s beside the template\n", int(file.size()), file.data());
    return nullptr;
  }
  // The engine receives a new[] buffer holding the text and its terminating NUL.
  char* buffer = new char[text.size() + 1];
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

int Usage() {
  std::fprintf(stderr, "usage: formwyn-render TEMPLATE XML [--page N] [--total N] [--lang N]\n");
  return 2;
}

bool ReadNumber(const char* text, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // Rejects an empty argument, trailing characters and values beyond plus or minus one billion, so
  // the int cast cannot overflow.
  if (!*text || *end || v < -1000000000L || v > 1000000000L) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* files[2] = {nullptr, nullptr};
  int fileCount = 0, page = 1, total = 0, language = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    int* option = arg == "--page" ? &page : arg == "--total" ? &total : arg == "--lang" ? &language : nullptr;
    if (option) {
      if (i + 1 >= argc || !ReadNumber(argv[++i], *option)) return Usage();
    } else if (arg.starts_with("--") || fileCount == 2) {
      return Usage();
    } else {
      files[fileCount++] = argv[i];
    }
  }
  if (fileCount != 2) return Usage();

  std::string templ, xml, error;
  for (auto [path, text] : {std::pair{files[0], &templ}, std::pair{files[1], &xml}}) {
    // Each file is capped at 64 MiB (64 << 20 bytes); the first unreadable file ends the run with
    // status 1.
    if (!platform::ReadWholeFile(path, *text, &error, 64u << 20)) {
      std::fprintf(stderr, "formwyn-render: %s: %s\n", path, error.c_str());
      return 1;
    }
  }
  // A bare template name gives an empty folder, so resources then resolve against the working
  // directory.
  g_folder = std::filesystem::path(files[0]).parent_path();

  CZyTemplate engine;
  engine.SetPage(page);
  engine.SetTotalPage(total);
  engine.SetLanguage(language);
  engine.SetDefaultResFile(L"Halvane.dll");  // as the program renders its pages
  const wchar_t* result = engine.Parse(templ.c_str(), xml.c_str(), "Halvane.dll", LoadResource, nullptr, nullptr);
  // Read even on success: a page that rendered with an error is still printed, and the error goes
  // to stderr as a warning.
  const std::string lastError = platform::WideToUtf8Lossy(engine.GetLastError());
  if (!result) {
    std::fprintf(stderr, "formwyn-render: %s\n", lastError.empty() ? "nothing rendered" : lastError.c_str());
    return 1;
  }
  const std::string out = platform::WideToUtf8Lossy(result);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (!lastError.empty()) std::fprintf(stderr, "formwyn-render: warning: %s\n", lastError.c_str());
  // A failed flush, such as a closed pipe, becomes exit status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
