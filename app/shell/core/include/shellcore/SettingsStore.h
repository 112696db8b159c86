// The main program's settings, kept in "config.xml" in the program folder: the tree
// Settings / BasicSet / <section> with every value an attribute of its section. The main
// frame owns one store and is its only writer; the update program reads the section
// Service the same way. No windows here, so that tests drive it directly.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class CLanguageTable;
struct XmlElement;
struct XmlTree;

// Which file a path names and how it stood: a file replaced or written since differs.
struct ConfigFileStamp {
  uint64_t device = 0, inode = 0;
  int64_t size = -1;
  int64_t modified = 0, changed = 0;  // nanoseconds
  bool operator==(const ConfigFileStamp&) const = default;
};

// "config.xml" read and parsed once, for everything that takes its part of the file at
// start (the settings, the language, the glyph fonts): a large file then costs one
// reading, not one for each of them. Only the tree is kept, not the bytes.
class CConfigReading {
 public:
  explicit CConfigReading(const std::filesystem::path& path);
  ~CConfigReading();
  CConfigReading(const CConfigReading&) = delete;
  CConfigReading& operator=(const CConfigReading&) = delete;

  // The root element "Settings"; null when the file does not load.
  XmlElement* Root() const { return m_root; }
  // The file could be read (it may still not be a settings document).
  bool Read() const { return m_read; }
  // It was read and held nothing.
  bool Empty() const { return m_empty; }
  // Why it did not load.
  const std::string& Why() const { return m_why; }
  // The tree and the file it was read from, when the file stood still while it was read.
  const std::shared_ptr<const XmlTree>& Tree() const { return m_tree; }
  const ConfigFileStamp& Stamp() const { return m_stamp; }

 private:
  std::shared_ptr<const XmlTree> m_tree;
  XmlElement* m_root = nullptr;
  bool m_read = false;
  bool m_empty = false;
  std::string m_why;
  ConfigFileStamp m_stamp;
};

// The web service and the keys that used to be built into the programs. Every value is
// a setting; the defaults are the built-in values, so that existing data files, language
// files and packages stay readable.
struct ServiceSettings {
  // Base address of the web service: an http: or https: address ending in "/".
  std::string baseAddress = "https://service.morlune.example/";
  // 32 lower-case hexadecimal digits that identify the program to the service.
  std::string clientKey = "6d6f726c756e652d636c69656e742d31";
  // 12 lower-case letters that the service expects as "key=" of every form.
  std::string outerKey = "morluneforms";
  // The system's cipher key (the data library's enciphered fields and the form bodies).
  std::string cipherKey = "QrimTaPlez";
  // Key of the language files.
  std::string languageKey = "Quiet river knows much!!";
  // Key of the package container: four 32-bit words as 32 hexadecimal digits.
  std::string packageKey = "00000000000000000000000000000000";
  // PEM file of the certificates HTTPS connections to the service trust instead of the
  // system's store (a test service's own certificate); empty: the system's store.
  std::string caFile;

  // The package key as the container takes it; false (words zero) when it is not
  // 32 hexadecimal digits.
  bool PackageKeyWords(std::array<uint32_t, 4>& words) const;

  bool operator==(const ServiceSettings&) const = default;
};

// Loads the section Service of `configPath` into `service`; values that are missing or
// unusable keep what `service` holds. False when the file does not load.
bool LoadServiceSettings(const std::filesystem::path& configPath, ServiceSettings& service);

// Display options of the stroke view, kept for it while it does not exist.
struct StrokeOptions {
  int showBorder = 0;   // outline of the animation
  int showBorder1 = 0;  // outline of the writing pad
  int color = 0xFFFFFF;  // ink colour of the pad, 0x00BBGGRR; white when unset (the pad is black)
  int width = 0;        // ink width of the pad, 1 to 12; 0 keeps the pad's own
};

// The speech settings block, in the order the speech page reads it. A file or key that is
// missing leaves these working values (those of the installed "config.xml"): zero would
// mean a silent voice and no recognition at all.
struct SpeechSettings {
  int RecRetryTimes = 3;
  int RecTimeout = 12;
  int DefRecRetryTimes = 3;
  int DefRecTimeout = 12;
  int valume = 80;  // the file's own spelling
  int tone = 0;
  int speed = 10;
  int Defvalume = 80;
  int Deftone = 0;
  int Defspeed = 10;
};

// What pages are drawn with (colours 0x00BBGGRR). Without a file: dark text on white at a
// readable size, never black on black at size 0.
struct ContentConfig {
  // What a page can be drawn with (the page's own buttons keep to the same): a value
  // outside these, from a page or from the file, is refused and the setting keeps its own.
  static constexpr int kMinFontSize = 10, kMaxFontSize = 40;
  static constexpr int kMinLineHeight = 12, kMaxLineHeight = 80;
  static constexpr int kMaxColour = 0xFFFFFF;

  int colorCh = 0;
  int colorEng = 0x800000;
  int bgColor = 0xFFFFFF;
  int desBgColor = 0xF7E8E4;
  int fontSize = 14;
  int lineHeight = 24;
};

// A whole number in `base` (10 or 16) with nothing else but white space around it, as a
// page setting is written by a page or in the file; false (and `value` untouched) for
// anything else, also for a number beyond 32 bits.
bool ReadSettingNumber(std::string_view text, int base, int& value);

class CSettingsStore {
 public:
  // The value of System "index" that switches the data library's debug output on.
  static constexpr int kDebugCode = 9273;

  CSettingsStore() = default;
  explicit CSettingsStore(std::filesystem::path configPath) : m_configPath(std::move(configPath)) {}

  const std::filesystem::path& ConfigPath() const { return m_configPath; }
  void SetConfigPath(std::filesystem::path path) { m_configPath = std::move(path); }

  // 0 loads, 1 saves. Loading returns 0 when the file does not load (every setting then
  // keeps its value); saving returns 1 when the file was replaced, else 0 and the old
  // file stays as it was. A save writes the keys above into the file as it stands and
  // keeps every element and key it does not own (other sections, such as GlyphFonts).
  // A file that is there and does not load (cut short, a stray byte, another document) is
  // first copied to "<name>.damaged", the copies before it kept as "<name>.damaged.1" and
  // "<name>.damaged.2" (the three newest); a file the same as the newest copy is not copied
  // again. When that copy cannot be made, the file is not replaced.
  // The voice's volumes (0 to 100) and speeds (0 to 20) and the update interval (-1, 1, 7
  // or 30) take their built-in values when the file holds anything else for them.
  int SerializeSettings(int saving);
  bool Load(const std::filesystem::path& path);
  // The same from a reading made already.
  bool Load(const CConfigReading& config);
  bool Save(const std::filesystem::path& path, std::string* error = nullptr) const;

  // Each argument of 0 or more replaces that content setting, a negative one keeps it,
  // as does one outside the setting's range (ContentConfig); then saves. Returns 1.
  int SetContentConfig(int colorCh, int colorEng, int bgColor, int desBgColor, int fontSize, int lineHeight);

  // The update interval for a radio index of the settings page: 0 never (-1), 1 one day,
  // 2 a week, 3 thirty days, anything else one day.
  static int CycleFromRadioIndex(int index);

  // Saving writes Language "index" and "value" from this table's current entry (the
  // language the program shows), not from the values loaded. Null: from the members.
  void SetLanguageSource(const CLanguageTable* ui) { m_languageSource = ui; }

  // The stroke view's values: saved from now on even when the file had none.
  void SetStrokeOptions(const StrokeOptions& options) {
    m_strokeOptions = options;
    m_bHasStrokeOptions = true;
  }

  // Language
  int m_nLanguageIndex = 0;
  std::wstring m_strLanguage = L"english";
  // System
  int m_nDebug = 0;  // 1 when the file held the debug code
  int m_bStrokePaneVisible = 1;
  int m_bRecordPaneVisible = 1;
  int m_bRolePaneVisible = 1;
  StrokeOptions m_strokeOptions;
  bool m_bHasStrokeOptions = false;  // loaded from the file or set by the stroke view
  // TTS
  SpeechSettings m_speech;
  // The text-to-speech voices by name: the Chinese voice and the voice for Latin letters.
  std::wstring m_strChineseVoice = L"cmn-latn-pinyin";
  std::wstring m_strOtherVoice = L"en";
  // ContentCfg
  ContentConfig m_content;
  // User
  int32_t m_nLastCheckTime = 0;  // seconds since 1970-01-01 UTC
  int m_nUpdateCycle = 1;        // days: -1 never, 1, 7 or 30
  std::wstring m_strCFont = L"SimSun";
  std::wstring m_strEFont = L"SimSun";
  // Service
  ServiceSettings m_service;
  bool m_bHasServiceSection = false;  // written back only when the file had one

 private:
  std::filesystem::path m_configPath;
  const CLanguageTable* m_languageSource = nullptr;
  // The tree the settings were loaded from and its file: a save finds the file as it stood
  // then (no one wrote it since) and starts from that tree instead of reading it again.
  std::shared_ptr<const XmlTree> m_loadedTree;
  ConfigFileStamp m_loadedStamp;
};
