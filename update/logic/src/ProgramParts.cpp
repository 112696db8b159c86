/*
 * Gathers the pieces an update run uses: a downloader wrapper that caps each download's size, a
 * monotonic clock, an installer for single list entries, a listing of catalogued file names, and
 * the check that decides whether program files may be installed at all. PackageEntryInstaller
 * routes each entry one of two ways. Data packages go to a FileStoreImporter created on first use
 * and reused afterwards. Every other entry goes through InstallContainer, and the names it stages
 * are collected in a mutex-guarded list that Staged() hands out as a copy.
 */
#include "updatelogic/ProgramParts.h"

#include <algorithm>
#include <chrono>

#include "Lexmora.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "shellcommon/XmlLayer.h"

namespace update {

MtrDownloader::MtrDownloader(int threads, const std::string& caFile) {
  mtr_.SetThreadCount(threads);
  if (!caFile.empty()) {
    net::NetOptions options;
    options.caFile = caFile;
    mtr_.SetOptions(options);
  }
}

bool MtrDownloader::Start(const std::wstring& fileName, const std::wstring& folder, const std::wstring& address,
                          int64_t sizeLimit) {
  // A positive request is capped at kDownloadSizeLimit, while zero or a negative value means the
  // cap itself; for example, 0 becomes kDownloadSizeLimit.
  mtr_.SetSizeLimit(sizeLimit > 0 ? std::min<int64_t>(sizeLimit, kDownloadSizeLimit) : kDownloadSizeLimit);
  // Only a return value of 1 from Download counts as a started download.
  return mtr_.Download(fileName, folder, address) == 1;
}

int64_t SystemClock::NowMs() {
  // Uses the steady clock so elapsed times do not jump when the wall clock is changed; since its
  // epoch is unspecified, only differences between readings mean anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

PackageEntryInstaller::PackageEntryInstaller(std::filesystem::path programFolder, bool programFilesAllowed,
                                             std::array<uint32_t, 4> packageKey, TemporaryLedger* ledger)
    : programFolder_(std::move(programFolder)),
      programFilesAllowed_(programFilesAllowed),
      packageKey_(packageKey),
      ledger_(ledger) {}

int32_t PackageEntryInstaller::Install(const UpdateFileEntry& entry, const std::filesystem::path& downloaded,
                                       std::string* why) {
  // The session refuses these before a byte is fetched; this holds whoever calls.
  if (!programFilesAllowed_ && !IsDataPackageEntry(entry)) {
    if (why) *why = platform::WideToUtf8Lossy(kOnlyDataPackagesRefusal);
    return kStateError;
  }
  // From a list that did not come over verified HTTPS a data package may only add.
  if (!importer_) importer_ = std::make_unique<FileStoreImporter>(programFolder_, ledger_, programFilesAllowed_);
  if (IsDataPackageEntry(entry)) {
    if (importer_->Import(downloaded, why)) return kStateComplete;
    platform::Trace(L"Open package file failed!%s", platform::Utf8ToWideOrEmpty(downloaded.string()));
    return kStateError;
  }
  InstallOptions options;
  options.programFolder = programFolder_;
  options.layout.installFolder = entry.installFolder;
  // A kind of 1 is the course layout, the same value KindText shows as "Course".
  options.layout.course = entry.kind == 1;
  options.programFilesAllowed = programFilesAllowed_;
  options.packageKey = packageKey_;
  options.ledger = ledger_;
  InstallReport report = InstallContainer(downloaded, options, nullptr);
  {
    // Staged names are kept even when the install then fails; duplicates across installs are
    // skipped so each name appears once.
    std::lock_guard<std::mutex> lock(stagedMutex_);
    for (auto& s : report.staged)
      if (std::find(staged_.begin(), staged_.end(), s) == staged_.end()) staged_.push_back(s);
  }
  if (report.Complete()) return kStateComplete;
  if (why) {
    why->clear();
    // Failures are joined with "; ", so two failures a and b give "a; b".
    for (auto& f : report.failed) *why += (why->empty() ? "" : "; ") + f;
  }
  return kStateError;
}

std::vector<std::string> PackageEntryInstaller::Staged() {
  std::lock_guard<std::mutex> lock(stagedMutex_);
  // Returns a copy taken under the lock, so callers never touch staged_ directly.
  return staged_;
}

std::vector<std::wstring> CataloguedFiles(const std::filesystem::path& programFolder) {
  std::vector<std::wstring> names;
  std::vector<_Dic_File_Type> entries;
  // A catalogue that cannot be read yields an empty list, not an error.
  if (ReadCatalogueEntries(programFolder, entries))
    for (const auto& e : entries) names.push_back(e.localName);
  return names;
}

bool ProgramFilesAllowed(const std::string& listPath, const std::wstring& downloadBase) {
  // Both conditions must hold: an HTTPS download base, and a list whose root has a transport child
  // reading exactly "https-verified"; a missing root or transport gives false.
  if (!IsHttpsAddress(platform::WideToUtf8Lossy(downloadBase))) return false;
  XmlDocument doc = XmlLoadFile(listPath.c_str());
  XmlElement* root = XmlGetRoot(doc);
  XmlElement* transport = root ? XmlChildByName(root, "transport") : nullptr;
  bool verified = transport && transport->contents == "https-verified";
  XmlFree(doc);
  return verified;
}

}  // namespace update
