#include "shellcore/SettingsStore.h"

#include <string_view>

#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcommon/XmlLayer.h"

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

bool IsPackageKey(std::string_view v) {
  if (v.size() != 32) return false;
  for (char c : v)
    if (!IsHexDigit(c)) return false;
  return true;
}

XmlElement* Section(XmlElement* basic, const char* name) { return XmlChildByName(basic, name); }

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

XmlElement* LoadBasicSet(const std::filesystem::path& path, XmlDocument& doc) {
  doc = XmlLoadFile(path.c_str(), XmlTextEncoding::Utf8);
  XmlElement* root = XmlGetRoot(doc);
  if (!root || root->name != kRoot) return nullptr;
  return XmlChildByName(root, kBasic);
}

}  // namespace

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

bool CSettingsStore::Load(const std::filesystem::path& path) {
  XmlDocument doc;
  XmlElement* basic = LoadBasicSet(path, doc);
  if (!doc) {
    DebugTrace(L"config.xml not loaded: %s", platform::Utf8ToWideOrEmpty(XmlLastError()));
    return false;
  }
  if (!basic) return true;  // a document without our tree: nothing to take

  if (XmlElement* s = Section(basic, "Language")) {
    ReadInt(s, "index", m_nLanguageIndex);
    ReadWide(s, "value", m_strLanguage);
  }
  if (XmlElement* s = Section(basic, "System")) {
    if (XmlAttributeByName(s, "index")) {
      int code = 0;
      ReadInt(s, "index", code);
      m_nDebug = code == kDebugCode ? 1 : 0;
    }
    ReadInt(s, "stroke", m_bStrokePaneVisible);
    ReadInt(s, "record", m_bRecordPaneVisible);
    ReadInt(s, "role", m_bRolePaneVisible);
    for (const char* key : {"showborder", "showborder1", "color", "width"})
      if (XmlAttributeByName(s, key)) m_bHasStrokeOptions = true;
    ReadInt(s, "showborder", m_strokeOptions.showBorder);
    ReadInt(s, "showborder1", m_strokeOptions.showBorder1);
    ReadInt(s, "color", m_strokeOptions.color);
    ReadInt(s, "width", m_strokeOptions.width);
  }
  if (XmlElement* s = Section(basic, "TTS")) {
    SpeechSettings& t = m_speech;
    ReadInt(s, "RecRetryTimes", t.RecRetryTimes);
    ReadInt(s, "RecTimeout", t.RecTimeout);
    ReadInt(s, "DefRecRetryTimes", t.DefRecRetryTimes);
    ReadInt(s, "DefRecTimeout", t.DefRecTimeout);
    ReadInt(s, "valume", t.valume);
    ReadInt(s, "tone", t.tone);
    ReadInt(s, "speed", t.speed);
    ReadInt(s, "Defvalume", t.Defvalume);
    ReadInt(s, "Deftone", t.Deftone);
    ReadInt(s, "Defspeed", t.Defspeed);
  }
  if (XmlElement* s = Section(basic, "ContentCfg")) {
    ContentConfig& c = m_content;
    ReadInt(s, "ColorCh", c.colorCh);
    ReadInt(s, "ColorEng", c.colorEng);
    ReadInt(s, "BgColor", c.bgColor);
    ReadInt(s, "DesBgColor", c.desBgColor);
    ReadInt(s, "FontSize", c.fontSize);
    ReadInt(s, "LineHeight", c.lineHeight);
  }
  if (XmlElement* s = Section(basic, "User")) {
    int date = m_nLastCheckTime;
    ReadInt(s, "date", date);
    m_nLastCheckTime = date;
    ReadInt(s, "cycle", m_nUpdateCycle);
    ReadWide(s, "CFont", m_strCFont);
    ReadWide(s, "EFont", m_strEFont);
  }
  if (XmlElement* s = Section(basic, "Service")) {
    m_bHasServiceSection = true;
    ReadService(s, m_service);
  }
  return true;
}

bool CSettingsStore::Save(const std::filesystem::path& path, std::string* error) const {
  XmlDocument doc = XmlNewTree(XmlTextEncoding::Utf8);
  XmlElement* basic = XmlAddElement(XmlAddRoot(doc, kRoot), kBasic);
  XmlElement* system = XmlAddElement(basic, "System");
  XmlElement* tts = XmlAddElement(basic, "TTS");
  XmlElement* content = XmlAddElement(basic, "ContentCfg");
  XmlElement* user = XmlAddElement(basic, "User");
  XmlElement* language = XmlAddElement(basic, "Language");

  WriteInt(system, "index", m_nDebug != 0 ? kDebugCode : 0);
  WriteInt(system, "stroke", m_bStrokePaneVisible);
  WriteInt(system, "record", m_bRecordPaneVisible);
  WriteInt(system, "role", m_bRolePaneVisible);
  if (m_bHasStrokeOptions) {
    WriteInt(system, "showborder", m_strokeOptions.showBorder);
    WriteInt(system, "showborder1", m_strokeOptions.showBorder1);
    WriteInt(system, "color", m_strokeOptions.color);
    WriteInt(system, "width", m_strokeOptions.width);
  }

  WriteInt(language, "index", m_nLanguageIndex);
  WriteWide(language, "value", m_strLanguage);

  const SpeechSettings& t = m_speech;
  WriteInt(tts, "RecRetryTimes", t.RecRetryTimes);
  WriteInt(tts, "RecTimeout", t.RecTimeout);
  WriteInt(tts, "DefRecRetryTimes", t.DefRecRetryTimes);
  WriteInt(tts, "DefRecTimeout", t.DefRecTimeout);
  WriteInt(tts, "valume", t.valume);
  WriteInt(tts, "tone", t.tone);
  WriteInt(tts, "speed", t.speed);
  WriteInt(tts, "Defvalume", t.Defvalume);
  WriteInt(tts, "Deftone", t.Deftone);
  WriteInt(tts, "Defspeed", t.Defspeed);

  const ContentConfig& c = m_content;
  WriteInt(content, "ColorCh", c.colorCh);
  WriteInt(content, "ColorEng", c.colorEng);
  WriteInt(content, "BgColor", c.bgColor);
  WriteInt(content, "DesBgColor", c.desBgColor);
  WriteInt(content, "FontSize", c.fontSize);
  WriteInt(content, "LineHeight", c.lineHeight);

  WriteInt(user, "date", m_nLastCheckTime);
  WriteInt(user, "cycle", m_nUpdateCycle);
  WriteWide(user, "CFont", m_strCFont);
  WriteWide(user, "EFont", m_strEFont);

  // Only a file that names its own service gets the section: the built-in values need
  // not be spelled out in every settings file.
  if (m_bHasServiceSection || !(m_service == ServiceSettings{})) {
    XmlElement* service = XmlAddElement(basic, "Service");
    WriteText(service, "BaseAddress", m_service.baseAddress);
    WriteText(service, "ClientKey", m_service.clientKey);
    WriteText(service, "OuterKey", m_service.outerKey);
    WriteText(service, "CipherKey", m_service.cipherKey);
    WriteText(service, "LanguageKey", m_service.languageKey);
    WriteText(service, "PackageKey", m_service.packageKey);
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
  auto take = [](int& setting, int value) {
    if (value >= 0) setting = value;
  };
  take(m_content.colorCh, colorCh);
  take(m_content.colorEng, colorEng);
  take(m_content.bgColor, bgColor);
  take(m_content.desBgColor, desBgColor);
  take(m_content.fontSize, fontSize);
  take(m_content.lineHeight, lineHeight);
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
