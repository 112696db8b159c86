/*
 * Reads the server's update list into UpdateFileEntry values, decides for each entry whether it
 * may be installed, and keeps the local "update.xml" record of installed packages. Text attributes
 * are converted from GBK into fixed wide arrays on reading and back to GBK on saving. Numbers go
 * through ParseDecimal, so bad digits read as 0 or as a clamped value. UpdateEntryRefusal holds
 * the checks on a single entry, and ListRefusals::Next adds the checks that need the whole list: a
 * repeated local name and, for an unverified list, a cap on the package count. An empty refusal
 * string means the entry is accepted.
 */
#include "shellcommon/UpdateList.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/SafeFormat.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"
#include "shellcommon/XmlLayer.h"
#include "shellcommon/net/DownloadHelpers.h"

namespace {

template <size_t N>
void GbkField(wchar_t (&field)[N], const std::string& gbk) {
  // The conversion is lossy; the field's capacity N is passed so that CopyToField bounds the copy.
  platform::CopyToField(field, N, platform::GbkToWideLossy(gbk));
}

std::string FieldToGbk(const wchar_t* field, size_t capacity) {
  std::wstring_view text(field, platform::FieldLength(field, capacity));
  std::string gbk;
  if (platform::EncodeGbk(text, gbk)) return gbk;
  // A character without a GBK form (only possible for texts set in code): keep the rest.
  gbk.clear();
  for (wchar_t c : text) {
    std::string one;
    gbk += platform::EncodeGbk(std::wstring_view(&c, 1), one) ? one : std::string("?");
  }
  return gbk;
}

std::string FolderFile(const wchar_t* folder, const char* name) {
  // With no folder, the name is taken relative to the current directory.
  std::filesystem::path dir(platform::WideToUtf8OrEmpty(folder ? folder : L""));
  return (dir / name).string();
}

// The install folder as the entity table joins it: "\" separates as "/" does, and a
// closing separator is dropped.
bool InstallFolderContained(std::wstring_view folder) {
  std::string text;
  if (!platform::EncodeUtf8(folder, text)) return false;
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  // An empty folder, meaning the program folder itself, is accepted.
  return text.empty() || platform::IsContainedRelativePath(text);
}

// 32 hexadecimal digits, as an MD5 digest is written.
bool IsMd5Text(std::wstring_view text) {
  if (text.size() != 32) return false;
  for (wchar_t c : text)
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'))) return false;
  return true;
}

}  // namespace

bool IsHttpsAddress(std::string_view address) {
  constexpr std::string_view kScheme = "https://";
  return address.size() >= kScheme.size() && platform::EqualsNoCaseAscii(address.substr(0, kScheme.size()), kScheme);
}

UpdateFileEntry ReadUpdateEntry(XmlElement* file) {
  UpdateFileEntry entry;
  // Zeroed so that missing attributes leave empty strings and zero numbers; a null element gives
  // an all-zero entry. A repeated attribute keeps its last value.
  std::memset(&entry, 0, sizeof entry);
  for (int i = 0; file && i < XmlAttributeCount(file); ++i) {
    const XmlAttribute* a = XmlAttributeAt(file, i);
    const std::string& n = a->name;
    if (n == "file_pkg_name") {
      GbkField(entry.packageName, a->value);
      // Measured on the full converted text, before GbkField cuts it, so UpdateEntryRefusal can
      // refuse a name that update.xml could not keep whole.
      entry.packageNameCut = platform::GbkToWideLossy(a->value).size() > kPackageNameLimit;
    }
    else if (n == "file_name") GbkField(entry.remoteName, a->value);
    else if (n == "file_path") GbkField(entry.remotePath, a->value);
    else if (n == "local_path") GbkField(entry.installFolder, a->value);
    else if (n == "md5") GbkField(entry.md5, a->value);
    else if (n == "file") GbkField(entry.localName, a->value);
    else if (n == "type") {
      // Only the kinds there are; "257" must not wrap round to a course package.
      const int32_t kind = ParseDecimal(a->value);
      entry.kind = kind >= 0 && kind <= 2 ? uint8_t(kind) : kUnknownPackageKind;
    }
    else if (n == "file_size") entry.fileSize = ParseDecimal(a->value);
    else if (n == "file_version") entry.fileVersion = ParseDecimal(a->value);
    else if (n == "operation") {
      // Any other operation text, or none, reads as 0.
      entry.operation = a->value == "add" ? 1 : a->value == "delete" ? 2 : a->value == "modify" ? 3 : 0;
    }
  }
  return entry;
}

bool IsProgramDataFileName(std::wstring_view name) {
  static constexpr const wchar_t* kOwn[] = {L"dicdata.mg",      L"dicdata.lock", L"dicdata.journal",
                                            L"dicdata.readers", L"update.journal", L"course.srt"};
  // Compared without regard to ASCII case, so "DicData.MG" counts too.
  const std::wstring lower = platform::LowerAscii(name);
  for (const wchar_t* own : kOwn)
    if (lower == own) return true;
  return false;
}

bool IsDataPackageEntry(const UpdateFileEntry& entry) {
  const std::wstring_view name(entry.localName, platform::FieldLength(entry.localName, 129));
  // ".pkg" may appear anywhere in the name and the match is case-sensitive; any kind other than 1
  // is not a data package.
  return entry.kind == 1 && name.find(L".pkg") != std::wstring_view::npos;
}

std::wstring UpdateEntryRefusal(const UpdateFileEntry& entry, const std::vector<std::wstring>& catalogued,
                                bool verifiedList) {
  // The checks run in this order and the first one that fails supplies the refusal text; an empty
  // result means the entry passes.
  const std::wstring_view name(entry.localName, platform::FieldLength(entry.localName, 129));
  if (!platform::IsPlainFileName(name)) return L"the package's file name is not a plain name";
  const std::wstring lower = platform::LowerAscii(name);
  if (lower.ends_with(kPartialDownloadSuffix)) return L"the package's file name is that of a partial download";
  bool own = IsProgramDataFileName(name);
  // Catalogued names are also compared without regard to case; a match in either list refuses the
  // entry.
  for (size_t i = 0; !own && i < catalogued.size(); ++i) own = platform::LowerAscii(catalogued[i]) == lower;
  if (own) return L"the package's file name " + std::wstring(name) + L" is one of the program's own data files";
  // The name goes into "update.xml": a control character there would leave a file no
  // reader takes, and every package would be offered again.
  const std::wstring_view packageName(entry.packageName, platform::FieldLength(entry.packageName, 64));
  for (wchar_t c : packageName)
    if (c < 0x20 || c == 0x7F || c == 0xFFFE || c == 0xFFFF) return L"the package's name holds a control character";
  // Cut on saving, the name would never match again: the package would be offered and
  // fetched at every check.
  if (entry.packageNameCut)
    return L"the package's name (file_pkg_name) is longer than the " + std::to_wstring(kPackageNameLimit) +
           L" characters update.xml keeps";
  // A digest the download can never match would only fetch the package again and again.
  if (!IsMd5Text(std::wstring_view(entry.md5, platform::FieldLength(entry.md5, 128))))
    return L"the package's MD5 digest is not 32 hexadecimal digits";
  if (!InstallFolderContained(std::wstring_view(entry.installFolder, platform::FieldLength(entry.installFolder, 255))))
    return L"the package's install folder leaves the program folder";
  // Only unverified lists are restricted to data packages.
  if (!verifiedList && !IsDataPackageEntry(entry)) return std::wstring(kOnlyDataPackagesRefusal);
  return {};
}

std::wstring ListRefusals::Next(const UpdateFileEntry& entry) {
  std::wstring refusal = UpdateEntryRefusal(entry, catalogued_, verifiedList_);
  if (!refusal.empty()) return refusal;
  // Names are compared after the same cleaning the download uses, then lower-cased, so "A.pkg" and
  // "a.PKG" collide.
  const std::wstring name = platform::LowerAscii(
      CleanDownloadName(std::wstring_view(entry.localName, platform::FieldLength(entry.localName, 129))));
  // The name is recorded before the cap check, so an entry refused by the cap still blocks a later
  // entry of the same name.
  if (!taken_.insert(name).second) return std::wstring(kSameNameRefusal);
  // Counts only unverified entries that got this far; with a cap of N, the (N+1)th entry and every
  // later one are refused.
  if (!verifiedList_ && ++packagesTaken_ > kUnverifiedListPackages) return std::wstring(kUnverifiedListCapRefusal);
  return {};
}

int ParseUpdateList(UpdateListData& list, const char* path) {
  if (!path) return 0;
  XmlDocument doc = XmlLoadFile(path);
  XmlElement* root = XmlGetRoot(doc);
  // A missing root, or a root without children, reports failure. Entries already in list are kept
  // and new ones are appended.
  if (!root || !XmlNextChild(root, nullptr)) return 0;
  int32_t counter = 0;
  for (XmlElement* child = XmlNextChild(root, nullptr); child; child = XmlNextChild(root, child)) {
    if (child->name == "file") {
      UpdateFileEntry entry = ReadUpdateEntry(child);
      // number counts "file" elements only, from 0, in document order.
      entry.number = counter++;
      list.entries.push_back(entry);
    } else if (child->name == "dataver") {
      // With several "dataver" elements, the last one wins.
      list.dataVersion = ParseDecimal(child->contents);
    }
  }
  return 1;
}

int LoadUpdateFileList(std::vector<UpdateFileRecord>& records, const wchar_t* folder) {
  XmlDocument doc = XmlLoadFile(FolderFile(folder, "update.xml").c_str());
  XmlElement* root = XmlGetRoot(doc);
  if (!root || !XmlNextChild(root, nullptr)) return 0;
  for (XmlElement* child = XmlNextChild(root, nullptr); child; child = XmlNextChild(root, child)) {
    // Every child becomes a record whatever its element name; unset fields stay zero.
    UpdateFileRecord record;
    std::memset(&record, 0, sizeof record);
    for (int i = 0; i < XmlAttributeCount(child); ++i) {
      const XmlAttribute* a = XmlAttributeAt(child, i);
      if (a->name == "filename") GbkField(record.fileName, a->value);
      else if (a->name == "date") GbkField(record.date, a->value);
      else if (a->name == "md5") GbkField(record.md5, a->value);
      else if (a->name == "type") record.kind = ParseDecimal(a->value);
      else if (a->name == "ver") record.version = ParseDecimal(a->value);
      else if (a->name == "size") record.size = ParseDecimal(a->value);
    }
    records.push_back(record);
  }
  return 1;
}

int SaveUpdateFileList(const wchar_t* folder, const std::vector<UpdateFileRecord>& records) {
  // Nothing is written for an empty list, so an existing update.xml stays as it was.
  if (records.empty()) return 1;
  XmlDocument doc = XmlNewTree();
  XmlElement* root = XmlAddRoot(doc, "UpdateList");
  if (!root) return 0;
  for (const UpdateFileRecord& r : records) {
    XmlElement* item = XmlAddElement(root, "Item");
    // If an element cannot be added, the remaining records are dropped, but what was already built
    // is still saved.
    if (!item) break;
    // The Item is already in the tree, so a record with no file name leaves an empty Item, and one
    // with no MD5 leaves only its filename.
    if (platform::FieldLength(r.fileName, 64) == 0) continue;
    XmlAddAttribute(item, "filename", FieldToGbk(r.fileName, 64).c_str());
    if (platform::FieldLength(r.md5, 35) == 0) continue;
    XmlAddAttribute(item, "md5", FieldToGbk(r.md5, 35).c_str());
    XmlAddAttribute(item, "type", std::to_string(r.kind).c_str());
    XmlAddAttribute(item, "ver", std::to_string(r.version).c_str());
    XmlAddAttribute(item, "size", std::to_string(r.size).c_str());
    XmlAddAttribute(item, "date", FieldToGbk(r.date, 33).c_str());
  }
  return XmlSaveFile(doc, FolderFile(folder, "update.xml").c_str());
}

UpdateFileRecord* FindUpdateFile(const wchar_t* name, std::vector<UpdateFileRecord>& records) {
  if (!name) return nullptr;
  for (auto& r : records)
    if (std::wcsncmp(r.fileName, name, 64) == 0 && std::wcslen(name) < 64) return &r;
  return nullptr;
}

void FormatInstallDate(wchar_t* date, size_t capacity) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // Fourteen digits in local time: year, month, day, hour, minute, second.
  platform::CopyToField(date, capacity,
                        platform::FormatWide(L"%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                             t.tm_hour, t.tm_min, t.tm_sec));
}
