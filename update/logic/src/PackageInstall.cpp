#include "updatelogic/PackageInstall.h"
#include "LowerHex.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <string_view>

#include "Lexmora.h"
#include "platform/Files.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "shellcommon/UpdateList.h"

namespace update {
namespace {

std::string Readable(const char* gbk) {
  std::string out;
  if (platform::GbkToUtf8(gbk, out)) return out;
  return "(unreadable name)";
}

// "%08d.tmp": the names the file store gives the files an import makes.
bool IsNumberedDataName(std::string_view name) {
  if (name.size() != 12 || name.substr(8) != ".tmp") return false;
  return std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

// One catalogue entry as the journal notes it: numbered data name (lower case), id, and
// package name (UTF-8, as hexadecimal digits: any byte may be in it).
struct NotedEntry {
  std::string local;
  int id = 0;
  std::string packageHex;
};

// The entries of the catalogue on disk as the journal notes them; false when it is
// missing or cannot be read.
bool ReadCatalogue(const std::filesystem::path& programFolder, std::vector<NotedEntry>& entries) {
  entries.clear();
  std::vector<_Dic_File_Type> listed;
  if (!ReadCatalogueEntries(programFolder, listed)) return false;
  for (const auto& e : listed) {
    NotedEntry n;
    std::string package;
    if (!platform::EncodeUtf8(e.localName, n.local) || !platform::EncodeUtf8(e.packageName, package)) continue;
    n.local = platform::LowerAscii(n.local);
    n.id = e.fileId;
    n.packageHex = LowerHex(package);
    entries.push_back(std::move(n));
  }
  return true;
}

bool ParseNoted(std::string_view line, NotedEntry& n) {
  size_t a = line.find('\t'), b = a == std::string_view::npos ? a : line.find('\t', a + 1);
  if (b == std::string_view::npos) return false;
  n.local = platform::LowerAscii(line.substr(0, a));
  std::string id(line.substr(a + 1, b - a - 1));
  n.packageHex = std::string(line.substr(b + 1));
  if (id.empty() || id.size() > 6 || id.find_first_not_of("-0123456789") != std::string::npos) return false;
  n.id = std::stoi(id);
  return true;
}

}  // namespace

bool AimStoreAt(CZYDicFileManage& store, const std::filesystem::path& programFolder) {
  std::wstring folder;
  return platform::DecodeUtf8(programFolder.string(), folder) && store.SetCurrentPath(folder.c_str());
}

bool ReadCatalogueEntries(const std::filesystem::path& programFolder, std::vector<_Dic_File_Type>& entries) {
  entries.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(programFolder / "data" / "dicdata.mg", ec)) return false;
  CZYDicFileManage store;
  if (!AimStoreAt(store, programFolder) || store.LoadManageFile(static_cast<const char*>(nullptr)) != 1 ||
      !store.GetManageFile())
    return false;
  entries = store.GetManageFile()->entries;
  return true;
}

bool NoteListedDataFiles(const std::filesystem::path& programFolder, TemporaryLedger* ledger) {
  std::vector<NotedEntry> entries;
  if (!ReadCatalogue(programFolder, entries)) return false;
  std::string text;
  for (const auto& e : entries)
    if (IsNumberedDataName(e.local)) text += e.local + "\t" + std::to_string(e.id) + "\t" + e.packageHex + "\n";
  std::string error;
  return WriteBelow(programFolder, std::string("data/") + kReplaceJournalName,
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                    kDataFileMode, &error, nullptr, ledger);
}

void RemoveReplacedDataFiles(const std::filesystem::path& programFolder) {
  const std::string journalPath = std::string("data/") + kReplaceJournalName;
  std::string text;
  // Never read through a link planted at its name or on the way.
  if (!platform::ReadWholeFileBelow(programFolder, journalPath, text, nullptr, 16u << 20)) return;
  std::vector<NotedEntry> listed;
  // Without a readable catalogue nothing can be proved replaced: the journal waits.
  if (!ReadCatalogue(programFolder, listed)) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    NotedEntry noted;
    bool parsed = ParseNoted(std::string_view(text).substr(start, end - start), noted);
    start = end + 1;
    if (!parsed || !IsNumberedDataName(noted.local)) continue;
    bool stillListed =
        std::any_of(listed.begin(), listed.end(), [&](const NotedEntry& e) { return e.local == noted.local; });
    // An import replaces the entry of the same package name, whatever its id.
    bool replaced = std::any_of(listed.begin(), listed.end(), [&](const NotedEntry& e) {
      return e.packageHex == noted.packageHex && e.local != noted.local;
    });
    if (stillListed || !replaced) continue;
    if (RemoveBelow(programFolder, "data/" + noted.local))
      platform::Trace(L"Removed %s, replaced by a later import", platform::Utf8ToWideOrEmpty(noted.local));
  }
  RemoveBelow(programFolder, journalPath);
}

FileStoreImporter::FileStoreImporter(const std::filesystem::path& programFolder, TemporaryLedger* ledger,
                                     bool mayReplace)
    : programFolder_(programFolder),
      ledger_(ledger),
      mayReplace_(mayReplace),
      entitiesLeft_(kUnverifiedListEntities),
      store_(std::make_unique<CZYDicFileManage>()) {
  AimStoreAt(*store_, programFolder);
}

FileStoreImporter::~FileStoreImporter() = default;

bool FileStoreImporter::Import(const std::filesystem::path& packagePath, std::string* error) {
  // A journal left by a killed run is settled first, so that its names are not lost.
  RemoveReplacedDataFiles(programFolder_);
  bool noted = NoteListedDataFiles(programFolder_, ledger_);
  bool imported = mayReplace_ ? store_->ImportPackage(packagePath.c_str(), IMPORT_MAY_REPLACE) != 0
                              : store_->ImportPackage(packagePath.c_str(), IMPORT_ADD_ONLY, &entitiesLeft_) != 0;
  if (noted) RemoveReplacedDataFiles(programFolder_);
  if (imported) return true;
  if (error) {
    const wchar_t* text = store_->GetLastError();
    *error = "the data library refused it";
    if (text && *text) *error += ": " + platform::WideToUtf8Lossy(text);
  }
  return false;
}

int FileStoreImporter::DataVersion() { return store_->GetDataVersion(); }

int InstalledDataVersion(const std::filesystem::path& programFolder) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(programFolder / "data" / "dicdata.mg", ec)) return 0;
  CZYDicFileManage store;
  if (!AimStoreAt(store, programFolder) || store.LoadManageFile(static_cast<const char*>(nullptr)) != 1) return 0;
  return std::max(store.GetDataVersion(), 0);
}

InstallReport InstallContainer(const std::filesystem::path& container, const InstallOptions& options,
                               PackageImporter* importer) {
  InstallReport report;
  const std::string packageLabel = container.filename().string();
  auto reader = std::make_unique<CLexmora>();
  reader->SetEncode(options.packageKey.data(), 4);
  if (!reader->OpenDicPackage(container.c_str())) {
    report.failed.push_back(packageLabel + ": not a package container");
    return report;
  }
  report.opened = true;

  struct Planned {
    std::string name;  // GBK, as stored
    EntityDestination destination;
  };
  std::vector<Planned> plan;
  std::string programNames;
  for (int i = 0; i < reader->GetItemCount(); ++i) {
    const char* name = reader->GetItemName(i, 0);
    if (!name) continue;
    Planned p{name, MapEntity(name, options.layout)};
    if (!p.destination.ok) {
      report.failed.push_back(Readable(name) + ": " + p.destination.error);
      continue;
    }
    if (p.destination.programFile) programNames += (programNames.empty() ? "" : ", ") + p.destination.relativePath;
    plan.push_back(std::move(p));
  }
  if (!programNames.empty() && !options.programFilesAllowed) {
    report.failed.push_back(packageLabel + ": carries program files (" + programNames +
                            "), which are installed only from an update list fetched over verified HTTPS; nothing "
                            "of it was installed");
    return report;
  }

  // The entity goes to its file piece by piece: a large one is never held whole.
  auto producer = [&](const Planned& p) -> ByteProducer {
    return [&reader, &p](const ByteSink& sink) {
      return reader->GetItemTo(p.name.c_str(), [&](unsigned char* bytes, size_t count) { return sink(bytes, count); }) ==
             1;
    };
  };
  auto isPackage = [&](const Planned& p) { return options.importPackages && p.name.find(".pkg") != std::string::npos; };
  // Imports the data package `p` from `file`.
  auto import = [&](const Planned& p, const std::filesystem::path& file) {
    std::string error;
    if (!importer || !importer->Import(file, &error)) {
      report.failed.push_back(Readable(p.name.c_str()) + ": import failed: " + error);
      platform::Trace(L"Open package file failed!%s",
                      platform::Utf8ToWideOrEmpty((options.programFolder / p.destination.relativePath).string()));
    }
  };

  // The program files first, each into a temporary beside its place: one that cannot be
  // staged leaves the package uninstalled, with nothing of it written.
  std::vector<StagedFile> program;
  std::vector<const Planned*> programPlan;
  for (const auto& p : plan) {
    if (!p.destination.programFile) continue;
    std::string error;
    StagedFile file;
    if (!file.Stage(options.programFolder, p.destination.relativePath, p.destination.mode, producer(p), options.ledger,
                    &error)) {
      report.failed.push_back(Readable(p.name.c_str()) + ": " + error);
      report.failed.push_back(packageLabel + ": a program file could not be staged; nothing of it was installed");
      return report;
    }
    program.push_back(std::move(file));
    programPlan.push_back(&p);
  }

  for (const auto& p : plan) {
    if (p.destination.programFile) continue;
    std::string label = Readable(p.name.c_str());
    std::string error;
    bool writeFailed = false;
    bool written = false;
    if (isPackage(p)) {
      // A data package is imported from its temporary beside its place, which then goes:
      // it never takes the name (a file of the learner's may have it), and a kill during
      // the import leaves only a temporary the ledger notes, which the next start removes.
      StagedFile file;
      written = file.Stage(options.programFolder, p.destination.relativePath, p.destination.mode, producer(p),
                           options.ledger, &error, &writeFailed);
      if (written) import(p, file.Path());
    } else {
      written = WriteBelowFrom(options.programFolder, p.destination.relativePath, p.destination.mode, producer(p),
                               &error, &writeFailed, options.ledger);
    }
    if (written) continue;
    report.failed.push_back(label + ": " + error);
    // A file that cannot take its bytes (a full disk) ends the walk: the entities after it
    // would fail the same way. A file that cannot be made only skips this entity.
    if (writeFailed) {
      report.failed.push_back(packageLabel + ": the entities after " + label + " were not installed");
      break;
    }
  }

  if (program.empty()) return report;
  // The program files go in together, after the rest of the package; those staged for the
  // restart are committed to it as they go in.
  std::vector<std::string> staged;
  for (const Planned* p : programPlan)
    if (!p->destination.stagedFor.empty() &&
        std::find(staged.begin(), staged.end(), p->destination.stagedFor) == staged.end())
      staged.push_back(p->destination.stagedFor);
  std::string error;
  if (!CommitTogether(program, &error, staged)) {
    report.failed.push_back(packageLabel + ": " + error + "; none of its program files was installed");
    return report;
  }
  report.staged = staged;
  // A data package that is a program file by its place went in with them.
  for (const Planned* p : programPlan) {
    if (!isPackage(*p)) continue;
    import(*p, options.programFolder / p->destination.relativePath);
    RemoveBelow(options.programFolder, p->destination.relativePath);
  }
  return report;
}

}  // namespace update
