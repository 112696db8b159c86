#include "updatelogic/PackageInstall.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <memory>

#include "Lexmora.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

namespace update {
namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

std::string Readable(const char* gbk) {
  std::string out;
  if (platform::GbkToUtf8(gbk, out)) return out;
  return "(unreadable name)";
}

// The data files the catalogue on disk lists (lower case); false when it cannot be read.
bool ListedDataFiles(const std::filesystem::path& programFolder, std::set<std::string>& names) {
  names.clear();
  std::error_code ec;
  if (!std::filesystem::exists(programFolder / "data" / "dicdata.mg", ec)) return !ec;
  CZYDicFileManage store;
  std::wstring folder;
  if (!platform::DecodeUtf8(programFolder.string(), folder) || !store.SetCurrentPath(folder.c_str()) ||
      store.LoadManageFile(static_cast<const char*>(nullptr)) != 1 || !store.GetManageFile())
    return false;
  for (const auto& e : store.GetManageFile()->entries) {
    std::string name;
    if (platform::EncodeUtf8(e.localName, name)) names.insert(LowerAscii(name));
  }
  return true;
}

}  // namespace

bool NoteListedDataFiles(const std::filesystem::path& programFolder) {
  std::set<std::string> names;
  if (!ListedDataFiles(programFolder, names)) return false;
  std::string text;
  for (const auto& n : names) text += n + "\n";
  std::string error;
  return WriteBelow(programFolder, std::string("data/") + kReplaceJournalName,
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                    kDataFileMode, &error);
}

void RemoveReplacedDataFiles(const std::filesystem::path& programFolder) {
  std::filesystem::path journal = programFolder / "data" / kReplaceJournalName;
  std::ifstream in(journal);
  if (!in) return;
  std::set<std::string> listed;
  // Without a readable catalogue nothing can be proved unlisted: the journal waits.
  if (!ListedDataFiles(programFolder, listed)) return;
  std::string name;
  while (std::getline(in, name)) {
    if (name.empty() || listed.count(LowerAscii(name)) || !platform::IsPlainFileName(name)) continue;
    if (RemoveBelow(programFolder, "data/" + name))
      platform::Trace(L"Removed %s, replaced by a later import", platform::Utf8ToWideOrEmpty(name));
  }
  in.close();
  RemoveBelow(programFolder, std::string("data/") + kReplaceJournalName);
}

FileStoreImporter::FileStoreImporter(const std::filesystem::path& programFolder)
    : programFolder_(programFolder), store_(std::make_unique<CZYDicFileManage>()) {
  std::wstring folder;
  platform::DecodeUtf8(programFolder.string(), folder);
  store_->SetCurrentPath(folder.c_str());
}

FileStoreImporter::~FileStoreImporter() = default;

bool FileStoreImporter::Import(const std::filesystem::path& packagePath, std::string* error) {
  std::wstring path;
  if (!platform::DecodeUtf8(packagePath.string(), path)) {
    if (error) *error = "path does not convert";
    return false;
  }
  // A journal left by a killed run is settled first, so that its names are not lost.
  RemoveReplacedDataFiles(programFolder_);
  bool noted = NoteListedDataFiles(programFolder_);
  bool imported = store_->OpenFile(path.c_str(), FILE_TYPE_PACKAGE, -1) != 0;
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

InstallReport InstallContainer(const std::filesystem::path& container, const InstallOptions& options,
                               PackageImporter* importer) {
  InstallReport report;
  auto reader = std::make_unique<CLexmora>();
  reader->SetEncode(options.packageKey.data(), 4);
  if (!reader->OpenDicPackage(container.c_str())) {
    report.failed.push_back(container.filename().string() + ": not a package container");
    return report;
  }
  report.opened = true;

  struct Planned {
    std::string name;  // GBK, as stored
    EntityDestination destination;
  };
  std::vector<Planned> plan;
  bool carriesProgram = false;
  for (int i = 0; i < reader->GetItemCount(); ++i) {
    const char* name = reader->GetItemName(i, 0);
    if (!name) continue;
    Planned p{name, MapEntity(name, options.layout)};
    if (!p.destination.ok) {
      report.failed.push_back(Readable(name) + ": " + p.destination.error);
      continue;
    }
    carriesProgram = carriesProgram || p.destination.programFile;
    plan.push_back(std::move(p));
  }
  if (carriesProgram && !options.programFilesAllowed) {
    report.failed.push_back(container.filename().string() +
                            ": carries program files, which are installed only from an update list fetched over "
                            "verified HTTPS; nothing of it was installed");
    return report;
  }

  for (const auto& p : plan) {
    std::string label = Readable(p.name.c_str());
    // The entity goes to its file piece by piece: a large one is never held whole.
    std::string error;
    bool writeFailed = false;
    auto produce = [&](const ByteSink& sink) {
      return reader->GetItemTo(p.name.c_str(), [&](unsigned char* bytes, size_t count) { return sink(bytes, count); }) ==
             1;
    };
    if (!WriteBelowFrom(options.programFolder, p.destination.relativePath, p.destination.mode, produce, &error,
                        &writeFailed)) {
      report.failed.push_back(label + ": " + error);
      // A file that cannot take its bytes (a full disk) ends the walk: the entities after
      // it would fail the same way. A file that cannot be made only skips this entity.
      if (writeFailed) {
        report.failed.push_back(container.filename().string() + ": the entities after " + label +
                                " were not installed");
        break;
      }
      continue;
    }
    if (!p.destination.stagedFor.empty() &&
        std::find(report.staged.begin(), report.staged.end(), p.destination.stagedFor) == report.staged.end())
      report.staged.push_back(p.destination.stagedFor);
    if (options.importPackages && p.name.find(".pkg") != std::string::npos) {
      std::filesystem::path written = options.programFolder / p.destination.relativePath;
      if (!importer || !importer->Import(written, &error)) {
        report.failed.push_back(label + ": import failed: " + error);
        platform::Trace(L"Open package file failed!%s", platform::Utf8ToWideOrEmpty(written.string()));
      }
      RemoveBelow(options.programFolder, p.destination.relativePath);
    }
  }
  return report;
}

}  // namespace update
