// Catalogue and cipher commands.
#include <iostream>

#include "Commands.h"
#include "ToolSupport.h"

namespace tool {
namespace {

// Points the store at the folder, then loads the catalogue. Any load result other than 1 becomes a
// Failure carrying the store's last error. A command that will save must take the Writing lock
// before calling this, so that what it saves is what it read.
void LoadCatalogue(CZYDicFileManage& store, const std::string& folder) {
  OpenProgramFolder(store, folder);
  if (store.LoadManageFile(nullptr) != 1) throw Failure(StoreError(store));
}

// Holds the data folder's lock from reading the catalogue to saving it, so that another
// writer's entries are neither lost nor refused.
class Writing {
 public:
  explicit Writing(CZYDicFileManage& store) : store_(store) {
    if (store.BeginWrite() != 1) throw Failure(StoreError(store));
  }
  ~Writing() { store_.EndWrite(); }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;

 private:
  CZYDicFileManage& store_;
};

// Writes the catalogue back as dicdata.mg with the catalogue file type. Any result other than 1
// throws, and the caller's Writing destructor still releases the lock.
void SaveCatalogue(CZYDicFileManage& store) {
  if (store.SaveFile(L"dicdata.mg", FILE_TYPE_CATALOGUE, 0) != 1) throw Failure(StoreError(store));
}

}  // namespace

// Prints one version line, then one tab-separated line per catalogue entry: status, index flag,
// type, id, and the local and package names converted from wide text to UTF-8.
void Catalogue(const Args& args) {
  CZYDicFileManage store;
  LoadCatalogue(store, args[0]);
  std::cout << "version\t" << store.GetDataVersion() << "\n";
  for (const _Dic_File_Type& e : store.GetManageFile()->entries) {
    std::cout << e.status << '\t' << e.indexFlag << '\t' << e.fileType << '\t' << e.fileId << '\t'
              << WideToUtf8(e.localName) << '\t' << WideToUtf8(e.packageName) << "\n";
  }
}

void AddFiles(const Args& args) {
  CZYDicFileManage store;
  OpenProgramFolder(store, args[0]);
  // The lock is held from here until the function returns or throws, so it covers every AddFile
  // and the save.
  Writing writing(store);
  for (size_t i = 1; i < args.size(); ++i) {
    std::wstring path = Utf8ToWide(args[i]);
    // The first file the store refuses stops the command before SaveCatalogue, so none of the
    // files given are saved.
    if (store.AddFile(path.c_str()) != 1) throw Failure(args[i] + ": " + StoreError(store));
  }
  SaveCatalogue(store);
}

void DelFile(const Args& args) {
  CZYDicFileManage store;
  OpenProgramFolder(store, args[0]);
  Writing writing(store);
  // Loaded only after the lock is taken, so no other writer can change the catalogue between this
  // read and the save.
  LoadCatalogue(store, args[0]);
  std::wstring name = Utf8ToWide(args[1]);
  store.DelFile(name.c_str());
  SaveCatalogue(store);
}

void SetVersion(const Args& args) {
  CZYDicFileManage store;
  OpenProgramFolder(store, args[0]);
  int version = ParseInt(args[1], "the data version");
  // Checked before the store is called. For example, 1000 is refused here and 1001 is passed on to
  // SetDataVersion.
  if (version <= 1000) throw Failure("data versions of 1000 and below are refused");
  if (store.SetDataVersion(version) != 1) throw Failure(StoreError(store));
}

void EncryptText(const Args& args) {
  int type = ParseInt(args[0], "TYPE");
  int way = ParseInt(args[1], "WAY");
  // The programs hand Encrypt GBK text; the terminal gives UTF-8.
  std::string key = Utf8ToGbk(args[2]);
  std::string text = Utf8ToGbk(args[3]);
  // The buffer is four times the GBK text plus 64 bytes, all zero. For example, 10 bytes of text
  // get a 104-byte buffer. The result is printed up to its first zero byte.
  std::string out(text.size() * 4 + 64, '\0');
  // TYPE and WAY are cast straight to the library's enums, with no range check here.
  if (Encrypt(text.c_str(), out.data(), int(out.size()), _Encrypt_Type(type), key.c_str(), _Encrypt_way(way), 1, 0) !=
      1)
    throw Failure("Encrypt refused the call");
  std::cout << GbkToUtf8(out.c_str()) << "\n";
}

}  // namespace tool
