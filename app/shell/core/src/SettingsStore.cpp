#include "shellcore/SettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcommon/XmlLayer.h"
#include "shellcore/LanguageTable.h"

namespace {

constexpr const char* kRoot = "Settings";
constexpr const char* kBasic = "BasicSet";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Cipher keys: printable ASCII, at most the 56 bytes Blowfish uses.
bool IsUsableCipherKey(std::string_view v) {
  if (v.empty() || v.size() > 56) return false;
  for (char c : v)
    if (c < ' ' || c > '~') return false;
  return true;
}

// Keys that travel inside form bodies: none of the characters that would split or
// extend a name=value form.
bool IsUsableFormKey(std::string_view v) {
  if (v.empty() || v.size() > 256) return false;
  for (char c : v)
    if (c <= ' ' || c > '~' || c == '&' || c == '=') return false;
  return true;
}

bool IsUsableBaseAddress(std::string_view v) {
  if (v.size() > 1024) return false;
  for (char c : v)
    if (c <= ' ' || c > '~' || c == '"' || c == '<' || c == '>') return false;
  auto starts = [&](std::string_view prefix) {
    return v.size() > prefix.size() && platform::EqualsNoCaseAscii(v.substr(0, prefix.size()), prefix);
  };
  return starts("http://") || starts("https://");
}

// A file of trusted certificates: a path of printable characters; empty: the system's store.
bool IsUsableCaFile(std::string_view v) {
  if (v.size() > 4096) return false;
  for (char c : v)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) return false;
  return true;
}

bool IsPackageKey(std::string_view v) {
  if (v.size() != 32) return false;
  for (char c : v)
    if (!IsHexDigit(c)) return false;
  return true;
}

XmlElement* Section(XmlElement* basic, const char* name) { return XmlChildByName(basic, name); }

std::string_view TrimSpace(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

void ReadInt(XmlElement* section, const char* key, int& value) {
  if (XmlAttribute* a = XmlAttributeByName(section, key)) value = ParseDecimal(a->value);
}

void ReadWide(XmlElement* section, const char* key, std::wstring& value) {
  XmlAttribute* a = XmlAttributeByName(section, key);
  if (!a) return;
  std::wstring wide;
  if (platform::DecodeUtf8(a->value, wide)) value = wide;
  else DebugTrace(L"config.xml: the value of %s is not UTF-8; kept the old value", key);
}

void ReadService(XmlElement* section, ServiceSettings& service) {
  struct Key {
    const char* name;
    std::string* value;
    bool (*usable)(std::string_view);
  };
  const Key keys[] = {
      {"BaseAddress", &service.baseAddress, IsUsableBaseAddress},
      {"ClientKey", &service.clientKey, IsUsableFormKey},
      {"OuterKey", &service.outerKey, IsUsableFormKey},
      {"CipherKey", &service.cipherKey, IsUsableCipherKey},
      {"LanguageKey", &service.languageKey, IsUsableCipherKey},
      {"PackageKey", &service.packageKey, IsPackageKey},
      {"CaFile", &service.caFile, IsUsableCaFile},
  };
  for (const Key& k : keys) {
    XmlAttribute* a = XmlAttributeByName(section, k.name);
    if (!a) continue;
    if (k.usable(a->value)) *k.value = a->value;
    else DebugTrace(L"config.xml: Service %s is not usable; kept the built-in value", k.name);
  }
  if (!service.baseAddress.empty() && service.baseAddress.back() != '/') service.baseAddress += '/';
}

void WriteInt(XmlElement* section, const char* key, int value) {
  XmlAddAttribute(section, key, std::to_string(value).c_str());
}

void WriteText(XmlElement* section, const char* key, const std::string& value) {
  XmlAddAttribute(section, key, value.c_str());
}

void WriteWide(XmlElement* section, const char* key, const std::wstring& value) {
  WriteText(section, key, platform::WideToUtf8Lossy(value));
}

// No settings file comes near this; a larger one does not load.
constexpr uint64_t kMaxConfigSize = 64u << 20;

// The settings file's bytes. `missing` tells a file that is not there from one that is
// there and cannot be read (a pipe or a device is never waited on: it is no file).
bool ReadConfigBytes(const std::filesystem::path& path, std::string& bytes, std::string& why, bool& missing) {
  missing = false;
  if (platform::ReadWholeFile(path, bytes, &why, kMaxConfigSize)) return true;
  bytes.clear();
  std::error_code ec;
  missing = !std::filesystem::exists(path, ec) && !ec;
  return false;
}

// Our tree, or null for bytes that are not a settings document (cut, binary, another
// document); `why` says what is wrong.
XmlElement* SettingsRoot(const std::string& bytes, XmlDocument& doc, std::string& why) {
  doc = XmlLoadBuffer(bytes.data(), bytes.size(), XmlTextEncoding::Utf8);
  XmlElement* root = XmlGetRoot(doc);
  if (!doc) why = XmlLastError().empty() ? "not XML" : XmlLastError();
  else if (!root || root->name != kRoot) why = "no Settings element at the top";
  else return root;
  return nullptr;
}

// The kept copies of damaged settings files, newest first: "<name>.damaged",
// "<name>.damaged.1", "<name>.damaged.2".
constexpr int kKeptDamagedCopies = 3;

std::filesystem::path DamagedCopyName(const std::filesystem::path& path, int age) {
  std::filesystem::path aside = path;
  aside += age == 0 ? ".damaged" : ".damaged." + std::to_string(age);
  return aside;
}

// True when `a` and `b` are regular files (neither reached through a link) with the same
// bytes.
bool SameRegularFileBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  const int fa = platform::OpenRegularFile(a, O_RDONLY | O_NOFOLLOW);
  if (fa < 0) return false;
  const int fb = platform::OpenRegularFile(b, O_RDONLY | O_NOFOLLOW);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  struct stat sa {}, sb {};
  bool same = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && sa.st_size == sb.st_size;
  std::vector<char> x(65536), y(65536);
  while (same) {
    const ssize_t n = ::read(fa, x.data(), x.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0;
      break;
    }
    // Regular files give what they hold; a short read of the second is read on.
    ssize_t got = 0;
    while (got < n) {
      const ssize_t m = ::read(fb, y.data() + got, size_t(n - got));
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) break;
      got += m;
    }
    same = got == n && std::memcmp(x.data(), y.data(), size_t(n)) == 0;
  }
  ::close(fa);
  ::close(fb);
  return same;
}

// Each kept copy moves one place older up to the first free place, so that the copy about
// to be made takes the newest place and no kept copy is lost but the oldest of three. A
// rename moves a link or a pipe planted there as it is, never what it leads to.
bool MakeRoomForNewestCopy(const std::filesystem::path& path, std::string& why) {
  int free = 0;
  struct stat st {};
  while (free < kKeptDamagedCopies - 1 && ::lstat(DamagedCopyName(path, free).c_str(), &st) == 0) ++free;
  // A folder at one of these names is nothing a copy may replace or move.
  for (int age = 0; age <= free; ++age) {
    const std::filesystem::path name = DamagedCopyName(path, age);
    if (::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      why = "a folder is at " + name.filename().string();
      return false;
    }
  }
  for (int age = free; age > 0; --age) {
    const std::filesystem::path from = DamagedCopyName(path, age - 1), to = DamagedCopyName(path, age);
    if (::rename(from.c_str(), to.c_str()) != 0) {
      why = "cannot move " + from.filename().string() + " to " + to.filename().string() + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Copies the regular file at `path` (never through a link) to the newest kept copy, the
// older copies moved one place on; the copy is on the disk before this returns true, and
// a copy that cannot be made moves none of them.
bool CopyAside(const std::filesystem::path& path, std::string& why) {
  const std::filesystem::path aside = DamagedCopyName(path, 0);
  const int fd = platform::OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) {
    why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
    return false;
  }
  // A copy made by a run killed before its rename goes first.
  platform::RemoveAtomicLeftoversOf(aside);
  platform::AtomicFileWriter writer;
  bool ok = writer.Open(aside);
  char buffer[65536];
  while (ok) {
    const ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      why = std::strerror(errno);
      ok = false;
    } else if (r == 0) {
      break;
    } else {
      ok = writer.Write(buffer, size_t(r));
    }
  }
  ::close(fd);
  // Killed once the older copies have moved, the next save finds the newest place free
  // and moves nothing: the three newest are still kept.
  if (ok) ok = MakeRoomForNewestCopy(path, why);
  if (ok) ok = writer.Commit();
  if (!ok && why.empty()) why = writer.Error();
  if (!ok) writer.Discard();
  return ok;
}

// Before the settings file that does not load is replaced: a regular file with bytes in it
// is copied to "<name>.damaged" (the newest of three kept copies), so that nothing the
// learner kept in it (the service, the glyph fonts) is lost. False when it is there and
// could not be kept: then it must not be replaced.
bool KeepUnreadableAside(const std::filesystem::path& path, bool read, bool missing, const std::string& bytes,
                         const std::string& why) {
  if (missing) return true;
  const std::wstring name = platform::Utf8ToWideOrEmpty(path.string());
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) {
    // The save replaces the link, not the file it leads to: that file stays as it is.
    DebugTrace(L"config.xml is a link to what does not load (%s); the link is replaced: %s",
               platform::Utf8ToWideOrEmpty(why), name);
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    // A pipe or a device holds no settings.
    DebugTrace(L"config.xml is not a regular file; it is replaced: %s", name);
    return true;
  }
  if (read && bytes.empty()) return true;  // an empty file holds nothing to keep
  const std::filesystem::path aside = DamagedCopyName(path, 0);
  if (SameRegularFileBytes(path, aside)) {
    // Kept already (a save that failed after its copy): another copy would only push an
    // older damage out.
    DebugTrace(L"config.xml does not load (%s); it is kept already as %s", platform::Utf8ToWideOrEmpty(why),
               platform::Utf8ToWideOrEmpty(aside.string()));
    return true;
  }
  std::string copyWhy;
  if (!CopyAside(path, copyWhy)) {
    DebugTrace(L"config.xml does not load (%s) and could not be kept as %s (%s): it is not written",
               platform::Utf8ToWideOrEmpty(why), platform::Utf8ToWideOrEmpty(aside.string()),
               platform::Utf8ToWideOrEmpty(copyWhy));
    return false;
  }
  DebugTrace(L"config.xml does not load (%s): kept as %s before it is written again", platform::Utf8ToWideOrEmpty(why),
             platform::Utf8ToWideOrEmpty(aside.string()));
  return true;
}

// How long ago the settings file must have been written for its stamp to tell a later write.
constexpr int kSettledSeconds = 2;

ConfigFileStamp StampOf(const std::filesystem::path& path) {
  ConfigFileStamp stamp;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.device = uint64_t(st.st_dev);
  stamp.inode = uint64_t(st.st_ino);
  stamp.size = int64_t(st.st_size);
  stamp.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return stamp;
}

std::unique_ptr<XmlElement> CopyElement(const XmlElement& from, XmlElement* parent) {
  auto to = std::make_unique<XmlElement>();
  to->name = from.name;
  to->contents = from.contents;
  to->attributes = from.attributes;
  to->parent = parent;
  for (const auto& child : from.children) to->children.push_back(CopyElement(*child, to.get()));
  return to;
}

XmlDocument CopyTree(const XmlTree& from) {
  auto tree = std::make_unique<XmlTree>();
  tree->encoding = from.encoding;
  if (from.root) tree->root = CopyElement(*from.root, nullptr);
  return tree;
}

XmlElement* LoadBasicSet(const std::filesystem::path& path, XmlDocument& doc) {
  doc = XmlLoadFile(path.c_str(), XmlTextEncoding::Utf8);
  XmlElement* root = XmlGetRoot(doc);
  if (!root || root->name != kRoot) return nullptr;
  return XmlChildByName(root, kBasic);
}

}  // namespace

bool ReadSettingNumber(std::string_view text, int base, int& value) {
  text = TrimSpace(text);
  // from_chars takes a sign; a setting is never written with one, and "-1" is not a colour.
  if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  int read = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read, base);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = read;
  return true;
}

bool ServiceSettings::PackageKeyWords(std::array<uint32_t, 4>& words) const {
  words = {0, 0, 0, 0};
  if (!IsPackageKey(packageKey)) return false;
  for (size_t w = 0; w < 4; ++w) {
    uint32_t v = 0;
    for (size_t i = 0; i < 8; ++i) {
      char c = packageKey[w * 8 + i];
      uint32_t d = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
      v = (v << 4) | d;
    }
    words[w] = v;
  }
  return true;
}

bool LoadServiceSettings(const std::filesystem::path& configPath, ServiceSettings& service) {
  XmlDocument doc;
  XmlElement* basic = LoadBasicSet(configPath, doc);
  if (!doc) return false;
  if (XmlElement* section = Section(basic, "Service")) ReadService(section, service);
  return true;
}

namespace {

// The plain keys: read and written the same way, in the order they are saved.
struct IntKey {
  const char* section;
  const char* key;
  int& (*field)(CSettingsStore&);
  bool stroke;  // one of the stroke view's options
  // The page settings: only a whole decimal number within these is taken from the file;
  // anything else keeps the value the setting had.
  bool ranged = false;
  int min = INT_MIN, max = INT_MAX;
};

// The voice and the update interval: what the file may hold for them. A value outside it
// (or no number, or one past 32 bits) takes the built-in value: a volume of -5 is silence,
// one of 100000 clips, and a cycle of 0 would check every day without saying so.
struct CheckedKey {
  const char* section;
  const char* key;
  int& (*field)(CSettingsStore&);
  int min, max;
  // When not empty, the only values taken (within min and max).
  std::array<int, 4> oneOf;
  size_t oneOfCount;
};

using Content = ContentConfig;

#define MORLUNE_FIELD(expr) [](CSettingsStore& s) -> int& { return s.expr; }
const IntKey kIntKeys[] = {
    {"System", "stroke", MORLUNE_FIELD(m_bStrokePaneVisible), false},
    {"System", "record", MORLUNE_FIELD(m_bRecordPaneVisible), false},
    {"System", "role", MORLUNE_FIELD(m_bRolePaneVisible), false},
    {"System", "showborder", MORLUNE_FIELD(m_strokeOptions.showBorder), true},
    {"System", "showborder1", MORLUNE_FIELD(m_strokeOptions.showBorder1), true},
    {"System", "color", MORLUNE_FIELD(m_strokeOptions.color), true},
    {"System", "width", MORLUNE_FIELD(m_strokeOptions.width), true},
    {"TTS", "RecRetryTimes", MORLUNE_FIELD(m_speech.RecRetryTimes), false},
    {"TTS", "RecTimeout", MORLUNE_FIELD(m_speech.RecTimeout), false},
    {"TTS", "DefRecRetryTimes", MORLUNE_FIELD(m_speech.DefRecRetryTimes), false},
    {"TTS", "DefRecTimeout", MORLUNE_FIELD(m_speech.DefRecTimeout), false},
    {"TTS", "valume", MORLUNE_FIELD(m_speech.valume), false},
    {"TTS", "tone", MORLUNE_FIELD(m_speech.tone), false},
    {"TTS", "speed", MORLUNE_FIELD(m_speech.speed), false},
    {"TTS", "Defvalume", MORLUNE_FIELD(m_speech.Defvalume), false},
    {"TTS", "Deftone", MORLUNE_FIELD(m_speech.Deftone), false},
    {"TTS", "Defspeed", MORLUNE_FIELD(m_speech.Defspeed), false},
    {"ContentCfg", "ColorCh", MORLUNE_FIELD(m_content.colorCh), false, true, 0, Content::kMaxColour},
    {"ContentCfg", "ColorEng", MORLUNE_FIELD(m_content.colorEng), false, true, 0, Content::kMaxColour},
    {"ContentCfg", "BgColor", MORLUNE_FIELD(m_content.bgColor), false, true, 0, Content::kMaxColour},
    {"ContentCfg", "DesBgColor", MORLUNE_FIELD(m_content.desBgColor), false, true, 0, Content::kMaxColour},
    {"ContentCfg", "FontSize", MORLUNE_FIELD(m_content.fontSize), false, true, Content::kMinFontSize,
     Content::kMaxFontSize},
    {"ContentCfg", "LineHeight", MORLUNE_FIELD(m_content.lineHeight), false, true, Content::kMinLineHeight,
     Content::kMaxLineHeight},
    {"User", "date", MORLUNE_FIELD(m_nLastCheckTime), false},
    {"User", "cycle", MORLUNE_FIELD(m_nUpdateCycle), false},
    {"Language", "index", MORLUNE_FIELD(m_nLanguageIndex), false},
};

const CheckedKey kCheckedKeys[] = {
    {"TTS", "valume", MORLUNE_FIELD(m_speech.valume), 0, 100, {}, 0},
    {"TTS", "speed", MORLUNE_FIELD(m_speech.speed), 0, 20, {}, 0},
    {"TTS", "Defvalume", MORLUNE_FIELD(m_speech.Defvalume), 0, 100, {}, 0},
    {"TTS", "Defspeed", MORLUNE_FIELD(m_speech.Defspeed), 0, 20, {}, 0},
    {"User", "cycle", MORLUNE_FIELD(m_nUpdateCycle), -1, 30, {-1, 1, 7, 30}, 4},
};
#undef MORLUNE_FIELD

struct TextKey {
  const char* section;
  const char* key;
  std::wstring& (*field)(CSettingsStore&);
};

const TextKey kTextKeys[] = {
    {"TTS", "ChineseVoice", [](CSettingsStore& s) -> std::wstring& { return s.m_strChineseVoice; }},
    {"TTS", "OtherVoice", [](CSettingsStore& s) -> std::wstring& { return s.m_strOtherVoice; }},
    {"User", "CFont", [](CSettingsStore& s) -> std::wstring& { return s.m_strCFont; }},
    {"User", "EFont", [](CSettingsStore& s) -> std::wstring& { return s.m_strEFont; }},
    {"Language", "value", [](CSettingsStore& s) -> std::wstring& { return s.m_strLanguage; }},
};

// A page setting edited by hand: a value the pages cannot show (a font of 99999 pixels)
// or no number at all is refused, and the setting keeps what it had.
void ReadRangedInt(XmlElement* section, const IntKey& k, int& value) {
  XmlAttribute* a = XmlAttributeByName(section, k.key);
  if (!a) return;
  int read = 0;
  if (ReadSettingNumber(a->value, 10, read) && read >= k.min && read <= k.max) {
    value = read;
    return;
  }
  DebugTrace(L"config.xml: %s %s is not a number from %d to %d; kept %d", k.section, k.key, k.min, k.max, value);
}

// A whole decimal number, a minus sign allowed, with nothing else but white space around
// it; false for anything else, also for a number beyond 32 bits.
bool ReadSignedSettingNumber(std::string_view text, int& value) {
  text = TrimSpace(text);
  int read = 0;
  // from_chars takes a leading minus and nothing else before the digits.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read, 10);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  value = read;
  return true;
}

void ReadCheckedInt(XmlElement* section, const CheckedKey& k, int& value, int builtIn) {
  XmlAttribute* a = XmlAttributeByName(section, k.key);
  if (!a) return;
  int read = 0;
  bool ok = ReadSignedSettingNumber(a->value, read) && read >= k.min && read <= k.max;
  if (ok && k.oneOfCount > 0) {
    const std::span<const int> allowed(k.oneOf.data(), k.oneOfCount);
    ok = std::find(allowed.begin(), allowed.end(), read) != allowed.end();
  }
  if (ok) {
    value = read;
    return;
  }
  value = builtIn;
  DebugTrace(L"config.xml: %s %s=\"%s\" is not a value it can take; the built-in %d stands", k.section, k.key,
             platform::Utf8ToWideOrEmpty(a->value.substr(0, 24)), builtIn);
}

bool IsCheckedKey(const IntKey& k) {
  return std::any_of(std::begin(kCheckedKeys), std::end(kCheckedKeys), [&k](const CheckedKey& c) {
    return std::string_view(c.section) == k.section && std::string_view(c.key) == k.key;
  });
}

// Sections in the order they are saved.
constexpr const char* kSections[] = {"System", "TTS", "ContentCfg", "User", "Language"};

}  // namespace

CConfigReading::CConfigReading(const std::filesystem::path& path) {
  std::string bytes;
  bool missing = false;
  const ConfigFileStamp before = StampOf(path);
  m_read = ReadConfigBytes(path, bytes, m_why, missing);
  DebugTrace(L"Settings file read: %s, %d bytes", platform::Utf8ToWideOrEmpty(path.string()), int(bytes.size()));
  if (!m_read) return;
  m_empty = bytes.empty();
  XmlDocument doc;
  m_root = SettingsRoot(bytes, doc, m_why);
  if (!m_root) return;
  m_tree = std::shared_ptr<const XmlTree>(std::move(doc));
  // A file written while it was read is no file the tree stands for; nor is one written a
  // moment before: the file system's clock is coarse, and a write in the same tick as the
  // last would leave the stamp as it was.
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const int64_t settled = int64_t(kSettledSeconds) * 1000000000;
  if (before.size >= 0 && StampOf(path) == before && now - before.modified > settled &&
      now - before.changed > settled)
    m_stamp = before;
}

CConfigReading::~CConfigReading() = default;

bool CSettingsStore::Load(const std::filesystem::path& path) { return Load(CConfigReading(path)); }

bool CSettingsStore::Load(const CConfigReading& config) {
  m_loadedTree = config.Stamp().size >= 0 ? config.Tree() : nullptr;
  m_loadedStamp = config.Stamp();
  if (!config.Read()) {
    DebugTrace(L"config.xml not loaded: %s", platform::Utf8ToWideOrEmpty(config.Why()));
    return false;
  }
  XmlElement* root = config.Root();
  if (!root) {
    if (config.Empty())
      DebugTrace(L"config.xml is empty: the default settings stand");
    else
      DebugTrace(
          L"config.xml does not load (%s): the default settings stand, and the file is kept as "
          L"config.xml.damaged before it is written again",
          platform::Utf8ToWideOrEmpty(config.Why()));
    return false;
  }
  XmlElement* basic = XmlChildByName(root, kBasic);
  if (!basic) return true;  // our root without our tree: nothing to take

  if (XmlElement* s = Section(basic, "System"); s && XmlAttributeByName(s, "index")) {
    int code = 0;
    ReadInt(s, "index", code);
    m_nDebug = code == kDebugCode ? 1 : 0;
  }
  for (const IntKey& k : kIntKeys) {
    XmlElement* s = Section(basic, k.section);
    if (k.stroke && XmlAttributeByName(s, k.key)) m_bHasStrokeOptions = true;
    if (IsCheckedKey(k)) continue;  // below
    if (k.ranged) ReadRangedInt(s, k, k.field(*this));
    else ReadInt(s, k.key, k.field(*this));
  }
  CSettingsStore builtIn;
  for (const CheckedKey& k : kCheckedKeys)
    ReadCheckedInt(Section(basic, k.section), k, k.field(*this), k.field(builtIn));
  for (const TextKey& k : kTextKeys) ReadWide(Section(basic, k.section), k.key, k.field(*this));
  if (XmlElement* s = Section(basic, "Service")) {
    m_bHasServiceSection = true;
    ReadService(s, m_service);
  }
  return true;
}

bool CSettingsStore::Save(const std::filesystem::path& path, std::string* error) const {
  // The file as it stands is the start: sections, keys and elements that other parts of
  // the program or the learner keep in it (GlyphFonts, say) stay as they are. The file as
  // it was loaded is not read again (a large one took seconds at start).
  std::string bytes, why;
  bool missing = false;
  XmlDocument doc;
  XmlElement* root = nullptr;
  bool read = false;
  if (m_loadedTree && path == m_configPath && StampOf(path) == m_loadedStamp) {
    doc = CopyTree(*m_loadedTree);
    root = XmlGetRoot(doc);
    read = true;
  }
  if (!root) {
    read = ReadConfigBytes(path, bytes, why, missing);
    root = read ? SettingsRoot(bytes, doc, why) : nullptr;
  }
  if (!root) {
    // What does not load is kept before it is replaced, or not replaced at all.
    if (!KeepUnreadableAside(path, read, missing, bytes, why)) {
      if (error) *error = "config.xml does not load and could not be kept aside";
      return false;
    }
    doc = XmlNewTree(XmlTextEncoding::Utf8);
    root = XmlAddRoot(doc, kRoot);
  }
  XmlElement* basic = XmlChildByName(root, kBasic);
  if (!basic) basic = XmlAddElement(root, kBasic);
  for (const char* section : kSections)
    if (!Section(basic, section)) XmlAddElement(basic, section);
  WriteInt(Section(basic, "System"), "index", m_nDebug != 0 ? kDebugCode : 0);
  // The tables hand out references; saving only reads through them.
  auto& self = const_cast<CSettingsStore&>(*this);
  for (const IntKey& k : kIntKeys)
    if (!k.stroke || m_bHasStrokeOptions) WriteInt(Section(basic, k.section), k.key, k.field(self));
  for (const TextKey& k : kTextKeys) WriteWide(Section(basic, k.section), k.key, k.field(self));
  if (m_languageSource && !m_languageSource->GetCurrentLanguage().empty()) {
    WriteInt(Section(basic, "Language"), "index", m_languageSource->CurrentIndex());
    WriteWide(Section(basic, "Language"), "value", m_languageSource->GetCurrentLanguage());
  }

  // Only a file that names its own service gets the section: the built-in values need
  // not be spelled out in every settings file.
  if (m_bHasServiceSection || !(m_service == ServiceSettings{})) {
    XmlElement* service = Section(basic, "Service");
    if (!service) service = XmlAddElement(basic, "Service");
    WriteText(service, "BaseAddress", m_service.baseAddress);
    WriteText(service, "ClientKey", m_service.clientKey);
    WriteText(service, "OuterKey", m_service.outerKey);
    WriteText(service, "CipherKey", m_service.cipherKey);
    WriteText(service, "LanguageKey", m_service.languageKey);
    WriteText(service, "PackageKey", m_service.packageKey);
    if (!m_service.caFile.empty()) {
      WriteText(service, "CaFile", m_service.caFile);
    } else {
      // No file of our own: the system's store, whatever the file named before.
      std::erase_if(service->attributes, [](const XmlAttribute& a) { return a.name == "CaFile"; });
    }
  }

  if (XmlSaveFile(doc, path.c_str()) == 1) return true;
  if (error) *error = doc->error;
  DebugTrace(L"config.xml not saved: %s", platform::Utf8ToWideOrEmpty(doc->error));
  return false;
}

int CSettingsStore::SerializeSettings(int saving) {
  if (saving) return Save(m_configPath) ? 1 : 0;
  return Load(m_configPath) ? 1 : 0;
}

int CSettingsStore::SetContentConfig(int colorCh, int colorEng, int bgColor, int desBgColor, int fontSize,
                                     int lineHeight) {
  auto take = [](const wchar_t* name, int& setting, int value, int min, int max) {
    if (value < 0) return;
    if (value >= min && value <= max) setting = value;
    else DebugTrace(L"Page setting %s refused: %d is not from %d to %d", name, value, min, max);
  };
  take(L"ColorCh", m_content.colorCh, colorCh, 0, ContentConfig::kMaxColour);
  take(L"ColorEng", m_content.colorEng, colorEng, 0, ContentConfig::kMaxColour);
  take(L"BgColor", m_content.bgColor, bgColor, 0, ContentConfig::kMaxColour);
  take(L"DesBgColor", m_content.desBgColor, desBgColor, 0, ContentConfig::kMaxColour);
  take(L"FontSize", m_content.fontSize, fontSize, ContentConfig::kMinFontSize, ContentConfig::kMaxFontSize);
  take(L"LineHeight", m_content.lineHeight, lineHeight, ContentConfig::kMinLineHeight, ContentConfig::kMaxLineHeight);
  SerializeSettings(1);
  return 1;
}

int CSettingsStore::CycleFromRadioIndex(int index) {
  switch (index) {
    case 0: return -1;
    case 2: return 7;
    case 3: return 30;
    default: return 1;
  }
}
