// GetSysInfo on Linux: memory from /proc/meminfo (swap in place of the page file), the
// processor from /proc/cpuinfo, the system from /etc/os-release and uname, in the texts'
// fixed formats.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "Lexmora.h"
#include "platform/SafeFormat.h"
#include "platform/TextCodec.h"

namespace {

// "Key: value" lines of a /proc file.
std::map<std::string, std::string> ReadKeyValues(const char* path, char separator) {
  // Later copies of a key are ignored. For /proc/cpuinfo, which repeats its keys for each
  // processor, this keeps the first processor's values. A file that cannot be opened gives an
  // empty map.
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  // Strips spaces, tabs and double quotes at both ends, so an os-release value written as
  // KEY="text" comes out as text. An all-blank part becomes empty.
  auto trim = [](std::string s) {
    size_t a = s.find_first_not_of(" \t\"");
    size_t b = s.find_last_not_of(" \t\"");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  while (std::getline(in, line)) {
    size_t cut = line.find(separator);
    if (cut == std::string::npos) continue;
    std::string key = trim(line.substr(0, cut));
    if (!values.count(key)) values[key] = trim(line.substr(cut + 1));
  }
  return values;
}

long long KiloBytes(const std::map<std::string, std::string>& values, const char* key) {
  auto it = values.find(key);
  // Returns -1 for an absent key. atoll reads only the leading digits, so "16384000 kB" gives
  // 16384000.
  return it == values.end() ? -1 : std::atoll(it->second.c_str());
}

// GBK into a fixed field, cut at a character boundary.
void Put(char* field, size_t size, const std::string& utf8) {
  std::string gbk;
  // A text that fails to convert is replaced by "?", so the field is still filled.
  if (!platform::Utf8ToGbk(utf8, gbk)) gbk = platform::WideToGbkOrEmpty(L"?");
  platform::CopyGbkToField(field, size, gbk);
}

void FillMemory(_SysInformation& info) {
  auto values = ReadKeyValues("/proc/meminfo", ':');
  long long total = KiloBytes(values, "MemTotal"), available = KiloBytes(values, "MemAvailable");
  // Falls back to MemFree when MemAvailable is absent.
  if (available < 0) available = KiloBytes(values, "MemFree");
  long long swapTotal = KiloBytes(values, "SwapTotal"), swapFree = KiloBytes(values, "SwapFree");
  // Without a positive total or any free figure, the memory field is left as it was. This also
  // keeps the load division below from dividing by zero.
  if (total <= 0 || available < 0) return;
  // Example: MemTotal 16384000 kB with 4096000 kB available gives 16000 MB total, 12000 MB used
  // and a load of 75 percent.
  long totalMB = long(total >> 10), usedMB = long((total - available) >> 10);
  int load = int((total - available) * 100 / total);
  long swapMB = swapTotal > 0 ? long(swapTotal >> 10) : 0;
  // A missing SwapFree counts as no swap in use.
  long swapUsedMB = swapTotal > 0 && swapFree >= 0 ? swapMB - long(swapFree >> 10) : 0;
  double swapPercent = swapMB > 0 ? double(swapUsedMB) * 100.0 / double(swapMB) : 0.0;
  Put(info.memory, sizeof info.memory,
      platform::FormatNarrow("PhyMem:%ld(MB), %ld(MB) use, %d%%, VirMem:%ld(MB), %ld(MB) use,%.0f%%", totalMB, usedMB,
                             load, swapMB, swapUsedMB, swapPercent));
  info.totalPhysicalMB = int32_t(totalMB);
}

void FillProcessor(_SysInformation& info) {
  auto values = ReadKeyValues("/proc/cpuinfo", ':');
  std::string name = values.count("model name") ? values["model name"] : "";
  if (name.empty()) {
    utsname u{};
    if (uname(&u) == 0) name = u.machine;
  }
  std::string speed;
  // The megahertz figure is cut to its integer part, so "2400.567" becomes "2400 MHz".
  if (values.count("cpu MHz")) speed = std::to_string(std::atol(values["cpu MHz"].c_str())) + " MHz";
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  // Two online processors read "Dual Core @ 2400 MHz". One or fewer, including the -1 sysconf
  // gives on failure, shows just the speed. More, such as 8, reads "8 2400 MHz".
  std::string speedText = processors == 2   ? "Dual Core @ " + speed
                          : processors <= 1 ? speed
                                            : platform::FormatNarrow("%d %s", processors, speed);
  Put(info.processor, sizeof info.processor, platform::FormatNarrow("%s %s", name, speedText));
}

void FillSystem(_SysInformation& info) {
  auto release = ReadKeyValues("/etc/os-release", '=');
  // The trailing space separates the release name from the uname text. Without PRETTY_NAME, the
  // field starts with the system name.
  std::string name = release.count("PRETTY_NAME") ? release["PRETTY_NAME"] + " " : "";
  utsname u{};
  std::string kernel, edition;
  if (uname(&u) == 0) {
    edition = u.sysname;
    kernel = u.release;
  }
  // The field holds the release name, the uname system name and the kernel release, in that order.
  Put(info.windowsVersion, sizeof info.windowsVersion, platform::FormatNarrow("%s%s %s", name, edition, kernel));
}

}  // namespace

int GetSysInfo(_SysInformation* info) {
  // Returns 1 in every case, null included. Each fill step writes only its own field, so a failed
  // memory read leaves that field alone while the other two are still filled.
  if (!info) return 1;
  FillMemory(*info);
  FillProcessor(*info);
  FillSystem(*info);
  return 1;
}
