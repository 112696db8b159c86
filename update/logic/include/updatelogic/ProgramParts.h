// The update session's real parts: the multi-range downloader behind the session's
// downloader interface, the wall clock, and the installer of verified packages.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shellcommon/net/DownloadMTR.h"
#include "updatelogic/PackageInstall.h"
#include "updatelogic/UpdateSession.h"

namespace update {

class MtrDownloader : public Downloader {
 public:
  // `caFile`: certificates trusted instead of the system's store (empty: the system's).
  explicit MtrDownloader(int threads = 3, const std::string& caFile = {});
  bool Start(const std::wstring& fileName, const std::wstring& folder, const std::wstring& address,
             int64_t sizeLimit) override;
  bool Busy() override { return mtr_.IsRunning(); }
  void Stop() override { mtr_.StopDownload(); }
  int32_t RemoteSize() override { return mtr_.RemoteSize(); }
  int32_t DownloadedSize() override { return mtr_.GetDownloadedSize(); }
  int64_t ReceivedBytes() override { return mtr_.ReceivedBytes(); }
  int64_t MillisecondsSinceStart() override { return mtr_.MillisecondsSinceStart(); }
  std::wstring TargetPath() override { return mtr_.TargetPath(); }
  std::wstring FailureReason() override { return mtr_.FailureReason(); }
  bool FileGone() override { return mtr_.FileGone(); }
  bool Unreachable() override { return mtr_.Unreachable(); }
  bool NoRoom() override { return mtr_.NoRoom(); }
  bool Resolving() override { return mtr_.Resolving(); }
  CDownloadMTR& Mtr() { return mtr_; }

 private:
  CDownloadMTR mtr_;
};

class SystemClock : public Clock {
 public:
  int64_t NowMs() override;
};

// Course packages whose local name holds ".pkg" go to the file store as they are; every
// other package is a container unpacked by the entity table, and only when program files
// are allowed (a list that came over verified HTTPS): from any other list a container is
// refused whole, whatever it holds.
class PackageEntryInstaller : public EntryInstaller {
 public:
  // `ledger` notes the temporaries of the installs (may be null).
  PackageEntryInstaller(std::filesystem::path programFolder, bool programFilesAllowed,
                        std::array<uint32_t, 4> packageKey = {}, TemporaryLedger* ledger = nullptr);
  int32_t Install(const UpdateFileEntry& entry, const std::filesystem::path& downloaded, std::string* why) override;
  std::vector<std::string> Staged() override;

 private:
  std::filesystem::path programFolder_;
  bool programFilesAllowed_;
  std::array<uint32_t, 4> packageKey_;
  TemporaryLedger* ledger_;
  std::unique_ptr<FileStoreImporter> importer_;  // made on the install thread, used by one at a time
  std::mutex stagedMutex_;
  std::vector<std::string> staged_;
};

// The file names the catalogue of the program folder lists (empty when it cannot be read).
std::vector<std::wstring> CataloguedFiles(const std::filesystem::path& programFolder);

// Whether program files may come with this update: only when the update list arrived over
// a verified HTTPS connection (the list says so in its element "transport", which Morlune
// writes after removing any the service sent) and the packages come over HTTPS too.
bool ProgramFilesAllowed(const std::string& listPath, const std::wstring& downloadBase);

}  // namespace update
