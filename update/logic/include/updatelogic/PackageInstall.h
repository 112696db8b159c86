// Installing an update package: the entities of a package container written below the
// program folder by the entity table, data packages imported through the file store.
// Shared by the offline install and the install thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "updatelogic/EntityTable.h"

class CZYDicFileManage;
struct _Dic_File_Type;

namespace update {

// The file store's import of a data package (a seam for the tests).
class PackageImporter {
 public:
  virtual ~PackageImporter() = default;
  virtual bool Import(const std::filesystem::path& packagePath, std::string* error) = 0;
};

// Imports through Lexmora's file store of the program folder.
class FileStoreImporter : public PackageImporter {
 public:
  // `ledger` notes the temporaries of the journal below (may be null). `mayReplace`: the
  // package comes from a verified list or is the offline package, and may replace installed
  // data; otherwise it may only add (IMPORT_ADD_ONLY), and the importer's packages, those
  // of one update list, add kUnverifiedListEntities entities in all: once a package does
  // not fit what is left, it and every later one are refused.
  FileStoreImporter(const std::filesystem::path& programFolder, TemporaryLedger* ledger, bool mayReplace);
  ~FileStoreImporter() override;
  bool Import(const std::filesystem::path& packagePath, std::string* error) override;
  int DataVersion();

 private:
  std::filesystem::path programFolder_;
  TemporaryLedger* ledger_;
  bool mayReplace_;
  int entitiesLeft_;
  std::unique_ptr<CZYDicFileManage> store_;
};

// The data version of the catalogue in the program folder; 0 when there is none.
int InstalledDataVersion(const std::filesystem::path& programFolder);
// Points `store` at the data folder of `programFolder`; false when it cannot be.
bool AimStoreAt(CZYDicFileManage& store, const std::filesystem::path& programFolder);

struct InstallOptions {
  std::filesystem::path programFolder;
  PackageLayout layout;
  // Program files come only from an update list fetched over verified HTTPS (or a
  // package the user placed in the program folder); otherwise a package that carries one
  // is refused whole and nothing of it is written.
  bool programFilesAllowed = false;
  // Entities whose name holds ".pkg" are imported as data packages, then removed.
  bool importPackages = false;
  // The container's TEA key (the setting PackageKey; zero by default).
  std::array<uint32_t, 4> packageKey{};
  // Notes the writer's temporaries, so that a kill leaves none for good (may be null).
  TemporaryLedger* ledger = nullptr;
};

// A package's program files are staged first and go in together after its other
// entities; when one of them cannot be staged or put in place, none of them goes in, and
// nothing of the package is written when one cannot be staged.
struct InstallReport {
  bool opened = false;
  std::vector<std::string> failed;  // "entity: reason", for the user
  // Program names written as "new_<name>" (all of the package's, or none), committed to
  // the restart: the plan in the program folder is then the restart's for them, which the
  // restart at the end of the run finishes (RestartMainProgram).
  std::vector<std::string> staged;
  bool Complete() const { return opened && failed.empty(); }
};

// The entries of the catalogue "data/dicdata.mg" of the program folder, read through the
// file store; false when it is missing, no regular file or cannot be read.
bool ReadCatalogueEntries(const std::filesystem::path& programFolder, std::vector<_Dic_File_Type>& entries);

// An import that replaces a catalogued package leaves the replaced data files unlisted.
// Before each import the catalogue's entries (numbered data name, package name and id)
// are noted in "data/update.journal"; after it, and at the start of the next run when a
// kill came between, a noted file is removed only when it can be proved replaced: a
// numbered data name ("%08d.tmp") that the catalogue on disk no longer lists while it
// lists its package under another name. Nothing else is ever removed (the
// catalogue, its lock, "course.srt", any other name); a journal naming other files, or a
// catalogue that is missing or cannot be read, removes nothing.
inline constexpr char kReplaceJournalName[] = "update.journal";
bool NoteListedDataFiles(const std::filesystem::path& programFolder, TemporaryLedger* ledger = nullptr);
void RemoveReplacedDataFiles(const std::filesystem::path& programFolder);

InstallReport InstallContainer(const std::filesystem::path& container, const InstallOptions& options,
                               PackageImporter* importer);

}  // namespace update
