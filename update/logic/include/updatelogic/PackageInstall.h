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
  explicit FileStoreImporter(const std::filesystem::path& programFolder);
  ~FileStoreImporter() override;
  bool Import(const std::filesystem::path& packagePath, std::string* error) override;
  int DataVersion();

 private:
  std::filesystem::path programFolder_;
  std::unique_ptr<CZYDicFileManage> store_;
};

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
};

struct InstallReport {
  bool opened = false;
  std::vector<std::string> failed;  // "entity: reason", for the user
  std::vector<std::string> staged;  // program names written as "new_<name>"
  bool Complete() const { return opened && failed.empty(); }
};

// An import that replaces a catalogued package leaves the replaced data files unlisted.
// Before each import the names the catalogue lists are noted in "data/update.journal";
// after it, and at the start of the next run when a kill came between, the noted files
// that the catalogue no longer lists are removed with the journal.
inline constexpr char kReplaceJournalName[] = "update.journal";
bool NoteListedDataFiles(const std::filesystem::path& programFolder);
void RemoveReplacedDataFiles(const std::filesystem::path& programFolder);

InstallReport InstallContainer(const std::filesystem::path& container, const InstallOptions& options,
                               PackageImporter* importer);

}  // namespace update
