// Member templates of the file store, kept out of the public header.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Lexmora.h"
#include "platform/SafeFormat.h"

template <class... A>
int CZYDicFileManage::Fail(const wchar_t* format, const A&... args) {
  SetError(platform::FormatWide(format, args...));
  return 0;
}

namespace lexmora {

// The lock file of the data folder that every writer holds (see BeginWrite).
inline constexpr char kLockFileName[] = "dicdata.lock";
// The lock file of "record" that the writers of the study records hold (see
// BeginRecordWrite).
inline constexpr char kRecordLockName[] = "record.lock";
// The journal of an import in progress (see PackageImport.cpp).
inline constexpr char kImportJournalName[] = "dicdata.journal";
// The file that programs reading the data folder hold shared while they run (HoldAsReader).
inline constexpr char kReaderLockName[] = "dicdata.readers";
// The folders where imports unpack and check a package before it goes in, each held
// locked by its import: "dicdata.stage." and six characters.
inline constexpr char kStagePrefix[] = "dicdata.stage.";

// Holds the store's write lock for one operation. The second form locks only when
// `target` lies in the data folder (authoring writes anywhere).
class WriteScope {
 public:
  explicit WriteScope(CZYDicFileManage& store) : store_(store), locked_(store.BeginWrite() == 1), ok_(locked_) {}
  WriteScope(CZYDicFileManage& store, const std::string& target) : store_(store) {
    if (!store.IsInDataFolder(target)) {
      ok_ = true;
      return;
    }
    locked_ = ok_ = store.BeginWrite() == 1;
  }
  ~WriteScope() {
    if (locked_) store_.EndWrite();
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  bool Ok() const { return ok_; }

 private:
  CZYDicFileManage& store_;
  bool locked_ = false;
  bool ok_ = false;
};

// The catalogue's entries by local name and by package name, as FindFile compares them
// (ignoring ASCII case; entries without the name are never found) and with the first
// entry of a name winning, as in its scan. Built for one bulk load, which changes no
// entry; it answers only while the entries are still the vector it was built from, of
// the same size in the same place (a catalogue read again, or an entry added or removed,
// ends it).
class CatalogueNames {
 public:
  explicit CatalogueNames(std::vector<_Dic_File_Type>& entries);
  bool Covers(const std::vector<_Dic_File_Type>& entries) const;
  _Dic_File_Type* Find(std::wstring_view name, int byPackageName) const;

 private:
  std::vector<_Dic_File_Type>* entries_;
  const _Dic_File_Type* first_;
  size_t size_;
  std::unordered_map<std::wstring, size_t> byLocal_, byPackage_;
};

// Holds the study records' lock for one operation. The second form locks only when
// `target` lies in "record" itself (a pending file or one elsewhere is written without it).
class RecordScope {
 public:
  explicit RecordScope(CZYDicFileManage& store) : store_(store), locked_(store.BeginRecordWrite() == 1), ok_(locked_) {}
  RecordScope(CZYDicFileManage& store, const std::string& target) : store_(store) {
    if (!store.IsInRecordFolder(target)) {
      ok_ = true;
      return;
    }
    locked_ = ok_ = store.BeginRecordWrite() == 1;
  }
  ~RecordScope() {
    if (locked_) store_.EndRecordWrite();
  }
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;
  bool Ok() const { return ok_; }

 private:
  CZYDicFileManage& store_;
  bool locked_ = false;
  bool ok_ = false;
};

}  // namespace lexmora
