// The update list (the packages one online update fetches) and the installed-package
// list "update.xml" that both programs read and the update program writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct XmlElement;

inline constexpr uint8_t kUnknownPackageKind = 0xFF;

// One package of an update list. Texts are converted from GBK and cut to their fields.
struct UpdateFileEntry {
  int32_t number;                // running number in document order
  wchar_t packageName[64];       // "file_pkg_name"
  wchar_t remoteName[255];       // "file_name"
  wchar_t remotePath[255];       // "file_path"
  wchar_t installFolder[255];    // "local_path"
  wchar_t md5[128];              // "md5"
  wchar_t localName[129];        // "file"
  int32_t fileSize;              // "file_size"
  int32_t fileVersion;           // "file_version"
  int32_t totalBytes;            // filled by the download
  int32_t downloadedBytes;
  double speed;
  uint8_t kind;                  // "type": 0 system, 1 course, 2 system; any other kUnknownPackageKind
  uint8_t operation;             // "operation": "add" 1, "delete" 2, "modify" 3, else 0
  int32_t state;                 // the update dialog's state of the entry
  bool packageNameCut;           // "file_pkg_name" was longer than its field and was cut
};

// One installed package of "update.xml".
struct UpdateFileRecord {
  wchar_t fileName[64];  // "filename"
  int32_t kind;          // "type"
  int32_t version;       // "ver"
  int32_t size;          // "size"
  wchar_t date[33];      // "date": 14 digits of the local install time
  wchar_t md5[35];       // "md5"
};

// What an update list holds: its entries in document order and the data version.
struct UpdateListData {
  std::vector<UpdateFileEntry> entries;
  int32_t dataVersion = 0;
};

// Whether `address` is of the https scheme ("https://", compared without regard to case):
// the one decision of both programs on whether a list or its packages come over HTTPS.
bool IsHttpsAddress(std::string_view address);

// The most characters of a package name ("file_pkg_name") that "update.xml" keeps.
inline constexpr size_t kPackageNameLimit = 63;

// One "file" element of an update list as both programs read it.
UpdateFileEntry ReadUpdateEntry(XmlElement* file);

// Files of the program's data folder that no package of an update list may be saved as:
// the catalogue "dicdata.mg", its lock, the import and replace journals, the readers'
// file, "course.srt".
// The files the catalogue lists are the caller's to add.
bool IsProgramDataFileName(std::wstring_view name);

// A data package: a course package (kind 1) whose file name ("file") holds ".pkg". It is
// handed whole to the data library, which makes numbered data files of it; nothing of it
// is unpacked under a name of its own choosing.
bool IsDataPackageEntry(const UpdateFileEntry& entry);

// Why a package other than a data package is refused from a list that did not come over
// verified HTTPS.
inline constexpr std::wstring_view kOnlyDataPackagesRefusal =
    L"the update list did not come over verified HTTPS, and from such a list only data packages (course packages "
    L"whose file holds \".pkg\") are installed";

// Why a later package of a list is refused when an earlier one is saved under the same
// name: the two downloads would replace each other between a digest check and an install.
inline constexpr std::wstring_view kSameNameRefusal = L"another package of the list is saved under the same name";

// What one update list that did not come over verified HTTPS may bring as a whole: its
// first kUnverifiedListPackages data packages, which may add kUnverifiedListEntities
// entities in all (as their headers count them; the data library refuses a package that
// would pass that, and every one after it). Each entity takes one of the catalogue's file
// names and is read at every start: a long list is taken a few packages at each check.
inline constexpr int kUnverifiedListPackages = 8;
inline constexpr int kUnverifiedListEntities = 64;

// Why a data package past the first kUnverifiedListPackages of such a list is refused.
inline constexpr std::wstring_view kUnverifiedListCapRefusal =
    L"the update list did not come over verified HTTPS, and from such a list only its first 8 data packages are "
    L"installed; the others are offered again at the next check";
static_assert(kUnverifiedListPackages == 8, "the refusal names the number");

// Why the update program refuses a package of an update list before it downloads a byte,
// in words for the user; empty when it takes it. Morlune's update check leaves out of
// "update.dat" exactly the packages this refuses. `catalogued` holds the file names the
// catalogue lists (compared without regard to ASCII case, as the other names are).
// `verifiedList`: the list came over verified HTTPS (Morlune's mark) and its packages come
// from an https: address; from any other list only data packages (IsDataPackageEntry) are
// taken, since its digests come from the same unauthenticated list and prove nothing.
// Refused: a file name ("file") that is missing or not a plain name, one that names a
// download's partial file or one of the program's own data files, a package name
// ("file_pkg_name", recorded in "update.xml") holding a character an XML file cannot
// carry or longer than the kPackageNameLimit characters it keeps, an MD5 digest that is not 32 hexadecimal digits, an install folder ("local_path")
// that would leave the program folder, and from an unverified list anything but a data
// package. The list as a whole also refuses a later package saved under an earlier one's
// name (kSameNameRefusal, with ListRefusals).
std::wstring UpdateEntryRefusal(const UpdateFileEntry& entry, const std::vector<std::wstring>& catalogued,
                                bool verifiedList);

// The refusals of one list's packages, decided in the list's order as the update program
// and Morlune's check both decide them: UpdateEntryRefusal, then kSameNameRefusal for a
// package saved under the name of one taken before it (its "file", cleaned as every
// download name is, compared without regard to case), then, from a list that did not
// come over verified HTTPS, kUnverifiedListCapRefusal for every package after the first
// kUnverifiedListPackages taken.
class ListRefusals {
 public:
  ListRefusals(const std::vector<std::wstring>& catalogued, bool verifiedList)
      : catalogued_(catalogued), verifiedList_(verifiedList) {}
  // Why `entry`, the next package of the list, is refused; empty when it is taken.
  std::wstring Next(const UpdateFileEntry& entry);

 private:
  const std::vector<std::wstring>& catalogued_;
  bool verifiedList_;
  std::set<std::wstring> taken_;
  int packagesTaken_ = 0;
};

// Reads the update list at `path` (a file-system path), appending its "file" entries and
// setting the data version from "dataver". 1 on success; 0 for a null path, a file that
// does not parse, or a document without a root or without a child element.
int ParseUpdateList(UpdateListData& list, const char* path);

// Reads "update.xml" from `folder`, appending one record per child of the root. 1 on
// success; 0 (records unchanged) when the file does not parse or has no root or child.
int LoadUpdateFileList(std::vector<UpdateFileRecord>& records, const wchar_t* folder);

// Writes the records as "update.xml" into `folder`, replacing the file atomically. An
// empty list leaves the file as it is and returns 1. Returns 0 when the file could not be
// written (the old file then stays as it was).
int SaveUpdateFileList(const wchar_t* folder, const std::vector<UpdateFileRecord>& records);

// The first record whose file name equals `name` exactly (case-sensitive), or null.
UpdateFileRecord* FindUpdateFile(const wchar_t* name, std::vector<UpdateFileRecord>& records);

// The local install time as 14 digits, as "update.xml" keeps it.
void FormatInstallDate(wchar_t* date, size_t capacity);
