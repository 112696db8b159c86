#include "updatelogic/UpdateSession.h"
#include "LowerHex.h"

#include <nettle/md5.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <set>

#include "platform/Files.h"
#include "platform/SafeName.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "shellcommon/TextHelpers.h"
#include "shellcommon/net/DownloadHelpers.h"
#include "updatelogic/EntityTable.h"
#include "updatelogic/PackageInstall.h"
#include "updatelogic/RestartPlan.h"

namespace update {

int32_t HandedDataVersion(const UpdateListData& list, bool verifiedList, const std::filesystem::path& programFolder) {
  return verifiedList ? list.dataVersion : InstalledDataVersion(programFolder);
}

const wchar_t* StateText(int32_t state) {
  switch (state) {
    case kStateWait: return L"wait";
    case kStateDownloading: return L"Downloading";
    case kStateReleasePackage: return L"Release package";
    case kStateComplete: return L"Complete";
    case kStateFailed: return L"Failed";
    case kStateVerifyError: return L"File Verify Error";
    default: return L"Error";
  }
}

bool FileMd5(const std::filesystem::path& path, std::string& hex) {
  // A pipe under the name is refused, never waited on.
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) return false;
  md5_ctx ctx;
  md5_init(&ctx);
  std::vector<uint8_t> block(65536);
  for (;;) {
    const ssize_t n = read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    md5_update(&ctx, size_t(n), block.data());
  }
  close(fd);
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
  hex = LowerHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  return true;
}

UpdateSession::UpdateSession(SessionOptions options, UpdateListData list,
                             std::vector<std::unique_ptr<Downloader>> slots, Clock& clock, EntryInstaller& installer,
                             std::function<void()> postInstallDone, std::function<void(int)> refresh)
    : options_(std::move(options)),
      entries_(std::move(list.entries)),
      runtime_(entries_.size()),
      dataVersion_(HandedDataVersion(list, options_.verifiedList, options_.programFolder)),
      clock_(clock),
      installer_(installer),
      postInstallDone_(std::move(postInstallDone)),
      refresh_(std::move(refresh)) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    entries_[i].number = int32_t(i + 1);
    entries_[i].state = kStateWait;
  }
  for (auto& d : slots) {
    Slot slot;
    slot.downloader = std::move(d);
    slots_.push_back(std::move(slot));
  }
  outcome_.dataVersion = dataVersion_;
  DecideRefusals();
}

UpdateSession::~UpdateSession() { Close(); }

void UpdateSession::SetState(size_t index, int32_t state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[index].state = state;
  }
  if (refresh_) refresh_(entries_[index].number);
}

int32_t UpdateSession::State(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_[index].state;
}

std::vector<UpdateFileEntry> UpdateSession::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

int UpdateSession::Attempts(int number) const {
  if (number < 1 || size_t(number) > runtime_.size()) return 0;
  return runtime_[size_t(number - 1)].attempts;
}

namespace {

// The name a package's download is saved as, or empty when the list's name cannot be one.
std::string SavedName(const UpdateFileEntry& entry) {
  std::string name;
  std::wstring cleaned = CleanDownloadName(std::wstring(entry.localName));
  return !cleaned.empty() && platform::EncodeUtf8(cleaned, name) ? name : std::string();
}

}  // namespace

void UpdateSession::PrepareDownloadFolder() {
  const std::string relative = "data/" + std::string(kDownloadFolder);
  struct stat st {};
  if (lstat(DownloadFolder().c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && RemoveBelow(options_.programFolder, relative))
    platform::Trace(L"Removed %s: not the update program's folder", platform::Utf8ToWideOrEmpty(relative));
  std::error_code ec;
  std::filesystem::create_directories(DataFolder(), ec);
  if (mkdir(DownloadFolder().c_str(), 0755) != 0 && errno != EEXIST)
    platform::Trace(L"Cannot make %s: %s", platform::Utf8ToWideOrEmpty(relative),
                    platform::Utf8ToWideOrEmpty(std::strerror(errno)));
}

namespace {

// The names in the open folder `dir` but "." and "..".
std::vector<std::string> EntryNames(int dir) {
  std::vector<std::string> names;
  const int listed = dup(dir);
  if (listed < 0) return names;
  DIR* listing = fdopendir(listed);
  if (!listing) {
    close(listed);
    return names;
  }
  while (dirent* e = readdir(listing))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  closedir(listing);
  return names;
}

// Removes the folder `name` in `dir` with everything in it, never following a link: each
// folder on the way is opened without following, and links, pipes and files are unlinked
// without being opened. Depth is bounded; what lies deeper stays (and so does its folder).
bool RemoveTreeAt(int dir, const std::string& name, int depth = 0) {
  if (depth > 32) return false;
  int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return unlinkat(dir, name.c_str(), 0) == 0;  // not a folder (any more)
  for (const auto& n : EntryNames(fd)) {
    struct stat st {};
    if (fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode))
      RemoveTreeAt(fd, n, depth + 1);
    else
      unlinkat(fd, n.c_str(), 0);
  }
  close(fd);
  return unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0;
}

// Removes what an ended run left under `name` in `dir` (`st`, its lstat): a plain file
// that no running download holds locked (only the file looked at), or anything else
// planted there (a link, a pipe), which is removed without being opened or followed.
bool RemoveLeftoverAt(int dir, const std::string& name, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return unlinkat(dir, name.c_str(), 0) == 0;
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held {};
  const bool removed = fstat(fd, &held) == 0 && held.st_ino == st.st_ino && held.st_dev == st.st_dev &&
                       flock(fd, LOCK_EX | LOCK_NB) == 0 && unlinkat(dir, name.c_str(), 0) == 0;
  close(fd);
  return removed;
}

// Removes from `folder` (`relative` below the program folder, for the trace) what earlier
// runs left there: each entry but a folder that `leftover` picks, given its name and its
// lstat, and each folder that `folders` picks, with everything in it.
template <class Pick, class PickFolder>
void RemoveLeftoversIn(const std::filesystem::path& folder, const std::string& relative, Pick leftover,
                       PickFolder folders) {
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  for (const std::string& name : EntryNames(dir)) {
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool removed = false;
    if (S_ISDIR(st.st_mode)) {
      if (folders(name)) removed = RemoveTreeAt(dir, name);
    } else if (leftover(name, st)) {
      removed = RemoveLeftoverAt(dir, name, st);
    }
    if (removed)
      platform::Trace(L"Removed %s, left by an earlier update", platform::Utf8ToWideOrEmpty(relative + name));
  }
  close(dir);
}

}  // namespace

void UpdateSession::DecideRefusals() {
  // Once for the whole list, in its order: a list of many thousand packages costs no more
  // than reading it.
  refusals_.clear();
  ListRefusals refusals(options_.catalogued, options_.verifiedList);
  for (const UpdateFileEntry& entry : entries_) refusals_.push_back(refusals.Next(entry));
}

void UpdateSession::RemoveLeftovers() {
  // Replaced data files of an import whose run was killed before it could remove them.
  RemoveReplacedDataFiles(options_.programFolder);
  // Partial downloads that runs before the download folder left in "data" itself go
  // unless a running download holds them; folders there are not the update program's.
  RemoveLeftoversIn(
      DataFolder(), "data/",
      [](const std::string& name, const struct stat&) {
        return name.ends_with(kPartialSuffix) && platform::IsPlainFileName(name);
      },
      [](const std::string&) { return false; });
  // The download folder is the update program's own: what this run's list names (and
  // their partial files) stays for the download to use or resume; every other entry there
  // was left by an earlier run (a download completed or killed before its clean-up) and
  // goes. A folder goes only where it stands on a name the list needs.
  std::set<std::string> listed;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (refusals_[i].empty()) listed.insert(SavedName(entries_[i]));
  listed.erase(std::string());
  auto named = [&](std::string_view name) {
    if (name.ends_with(kPartialSuffix)) name.remove_suffix(kPartialSuffix.size());
    return listed.count(std::string(name)) > 0;
  };
  const std::string relative = "data/" + std::string(kDownloadFolder) + "/";
  RemoveLeftoversIn(
      DownloadFolder(), relative,
      [&](const std::string& name, const struct stat& st) { return !(S_ISREG(st.st_mode) && named(name)); },
      [&](const std::string& name) {
        if (named(name)) return true;  // it would stop that download for good
        platform::Trace(L"Left %s: a folder in the download folder", platform::Utf8ToWideOrEmpty(relative + name));
        return false;
      });
}

void UpdateSession::Begin() {
  PrepareDownloadFolder();
  RemoveLeftovers();
  std::wstring folder;
  platform::DecodeUtf8(options_.programFolder.string() + "/", folder);
  installed_.clear();
  LoadUpdateFileList(installed_, folder.c_str());
  StartNext();
  CheckCompletion();
}

void UpdateSession::StartNext() {
  if (closed_) return;
  for (auto& slot : slots_) {
    if (slot.busy) continue;
    for (size_t i = 0; i < entries_.size(); ++i) {
      int32_t s = State(i);
      if ((s != kStateWait && s != kStateFailed && s != kStateVerifyError) || runtime_[i].final) continue;
      StartResult r = StartEntry(i, slot);
      // A downloader still busy with its last transfer takes nothing now: the next tick or
      // notification offers the entry again, and no package is blamed for it.
      if (r == StartResult::kStarted || r == StartResult::kBusy) break;
    }
  }
}

UpdateSession::StartResult UpdateSession::StartEntry(size_t index, Slot& slot) {
  UpdateFileEntry& e = entries_[index];
  // Refused exactly as Morlune's check leaves a package out of its list.
  const std::wstring& refusal = refusals_[index];
  std::string savedAs = refusal.empty() ? SavedName(e) : std::string();
  if (savedAs.empty()) {
    runtime_[index].final = true;
    MarkFailure(index, kStateFailed, refusal.empty() ? L"the package's file name is not a plain name" : refusal);
    return StartResult::kRefused;
  }
  std::wstring address = options_.downloadBase + e.remotePath + e.remoteName;
  std::wstring folder, name;
  platform::DecodeUtf8(DownloadFolder().string(), folder);
  platform::DecodeUtf8(savedAs, name);
  // The size the list gives bounds the download: a server cannot fill the disk past it.
  if (!slot.downloader->Start(name, folder, address, e.fileSize > 0 ? e.fileSize : 0)) {
    if (slot.downloader->Busy()) return StartResult::kBusy;
    // Refused for this package (its address, say): it fetched nothing and is no download
    // attempt; refusals in a row have a cap of their own.
    runtime_[index].why = L"the download could not be started";
    if (++runtime_[index].refusals >= options_.maxAttempts) {
      runtime_[index].final = true;
      MarkFailure(index, kStateFailed, runtime_[index].why);
    }
    return StartResult::kRefused;
  }
  runtime_[index].savedAs = savedAs;
  runtime_[index].refusals = 0;
  runtime_[index].attempts++;
  slot.entry = int(index);
  slot.busy = true;
  slot.lastProgress = -1;
  slot.lastChangeMs = clock_.NowMs();
  SetState(index, kStateDownloading);
  return StartResult::kStarted;
}

void UpdateSession::MarkFailure(size_t index, int32_t state, const std::wstring& why) {
  runtime_[index].why = why;
  if (runtime_[index].attempts >= options_.maxAttempts) runtime_[index].final = true;
  SetState(index, state);
}

void UpdateSession::HandleNotify(Downloader* owner, DownloadNotifyType type, int value) {
  if (closed_) return;
  Slot* slot = nullptr;
  for (auto& s : slots_)
    if (s.downloader.get() == owner) slot = &s;
  if (!slot) return;
  if (type == kNotifyFinished) {
    if (!slot->busy) return;  // a start that failed also reports its end
    int entry = slot->entry;
    // The transfer has ended: let its threads go, so that the downloader takes the next.
    slot->downloader->Stop();
    slot->busy = false;
    slot->entry = -1;
    if (entry >= 0) DownloadEnded(size_t(entry), DownloadEnd(value), *slot->downloader);
    StartNext();
    CheckCompletion();
    return;
  }
  if (!slot->busy || slot->entry < 0) return;
  size_t index = size_t(slot->entry);
  UpdateFileEntry& e = entries_[index];
  if (type == kNotifyRemoteSize) {
    std::lock_guard<std::mutex> lock(mutex_);
    e.totalBytes = value;
  } else if (type == kNotifyStarted) {
    SetState(index, kStateDownloading);
  } else if (type == kNotifyProgress) {
    TakeProgress(index, *owner);
  }
}

void UpdateSession::TakeProgress(size_t index, Downloader& downloader) {
  UpdateFileEntry& e = entries_[index];
  int32_t s = downloader.RemoteSize(), d = downloader.DownloadedSize();
  if (s > 0 && d > 0 && s >= d) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      e.downloadedBytes = d;
    }
    if (refresh_) refresh_(e.number);
  }
  int64_t b = downloader.ReceivedBytes(), t = downloader.MillisecondsSinceStart();
  if (t > 5000 || (t > 2000 && b > 10240)) {
    std::lock_guard<std::mutex> lock(mutex_);
    e.speed = double(b) / (double(t) / 1000.0);
  }
}

void UpdateSession::DownloadEnded(size_t index, DownloadEnd end, Downloader& downloader) {
  if (end == kDownloadStopped) return;  // the entry keeps its state
  if (end != kDownloadSucceeded) {
    std::wstring why = downloader.FailureReason();
    // The server said the package is not there, the network answered for certain that its
    // server cannot be reached, or the disk has no room for it: asking again cannot bring it.
    if (downloader.FileGone() || downloader.Unreachable() || downloader.NoRoom()) runtime_[index].final = true;
    MarkFailure(index, kStateFailed, why.empty() ? L"the download failed" : why);
    // Given up for good: what it left would hold the space the packages after it need.
    if (runtime_[index].final) RemoveDownloadFiles(runtime_[index].savedAs);
    return;
  }
  // Verify, install and remove the file under the name this session gave it, and only
  // when the downloader says it wrote that one.
  const std::filesystem::path saved = DownloadFolder() / runtime_[index].savedAs;
  std::filesystem::path written = platform::WideToUtf8Lossy(downloader.TargetPath());
  if (written.lexically_normal() != saved.lexically_normal()) {
    MarkFailure(index, kStateFailed, L"the download was not saved under its own name");
    return;
  }
  runtime_[index].downloaded = saved;
  std::string digest;
  // The list may write the digest's letters in either case.
  std::string expected = platform::LowerAscii(platform::WideToUtf8Lossy(entries_[index].md5));
  if (!FileMd5(saved, digest) || digest != expected) {
    // Bytes that are not the package are of no use (a retry fetches it afresh): they go
    // now, not at the clean-up, and hold no space meanwhile.
    RemoveDownloadFiles(runtime_[index].savedAs);
    MarkFailure(index, kStateVerifyError, L"File Verify Error");
    return;
  }
  SetState(index, kStateReleasePackage);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    installReady_ = true;
  }
  installWake_.notify_all();
  MaybeStartInstaller();
}

void UpdateSession::Tick() {
  if (closed_) return;
  // A download that could not be started is tried again while a slot is free.
  StartNext();
  CheckCompletion();
  if (outcome_.ended) return;
  int64_t now = clock_.NowMs();
  for (auto& slot : slots_) {
    if (!slot.busy || slot.entry < 0) continue;
    // The row follows the bytes as they arrive: a worker tells its progress only when it
    // writes, which a slow connection does once in minutes.
    TakeProgress(size_t(slot.entry), *slot.downloader);
    // Bytes count as they arrive, however slowly; a wait for the name server ends at its
    // own time-out with its own answer.
    int64_t progress = slot.downloader->ReceivedBytes();
    if (progress != slot.lastProgress || slot.downloader->Resolving()) {
      slot.lastProgress = progress;
      slot.lastChangeMs = now;
      continue;
    }
    if (now - slot.lastChangeMs <= options_.stallMs) continue;
    // No byte for the whole watch: take the entry back and restart it when the stop's
    // finished notification frees the slot.
    size_t index = size_t(slot.entry);
    slot.entry = -1;
    if (runtime_[index].attempts >= options_.maxAttempts)
      MarkFailure(index, kStateFailed, L"the download stalled");
    else
      SetState(index, kStateWait);
    slot.downloader->Stop();
  }
}

void UpdateSession::MaybeStartInstaller() {
  if (closed_ || installRunning_.load()) return;
  if (installThread_.joinable()) installThread_.join();
  bool ready = false;
  for (size_t i = 0; i < entries_.size(); ++i) ready = ready || State(i) == kStateReleasePackage;
  if (!ready) return;
  installRunning_ = true;
  installThreadsStarted_++;
  installThread_ = std::thread(&UpdateSession::InstallMain, this);
}

void UpdateSession::InstallMain() {
  int idle = options_.installIdlePasses;
  bool allDone = true;
  do {
    bool installed = false;
    for (size_t i = 0; i < entries_.size() && !stopInstall_.load(); ++i) {
      UpdateFileEntry entry;
      std::filesystem::path downloaded;
      std::string savedAs;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        int32_t s = entries_[i].state;
        if (s == kStateComplete) continue;
        if (s != kStateReleasePackage) {
          allDone = false;
          continue;
        }
        entry = entries_[i];
        downloaded = runtime_[i].downloaded;
        savedAs = runtime_[i].savedAs;
        runtime_[i].installing = true;
      }
      installed = true;
      std::string why;
      int32_t result = installer_.Install(entry, downloaded, &why);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        runtime_[i].installing = false;
        entries_[i].state = result;
        if (result == kStateError) runtime_[i].why = platform::Utf8ToWideOrEmpty(why);
      }
      // A package that did not install is not installed again in this run: its file goes
      // now, giving back the space the packages after it need.
      if (result == kStateError) RemoveDownloadFiles(savedAs);
      if (refresh_) refresh_(entry.number);
    }
    if (!installed) --idle;
    // Everything done, idle long enough, or stopped: end now, not after one more wait.
    if (stopInstall_.load() || idle < 0 || allDone) break;
    // Until the next pass: a package made ready or a stop wakes it at once.
    std::unique_lock<std::mutex> lock(mutex_);
    installWake_.wait_for(lock, std::chrono::milliseconds(options_.installPassMs),
                          [&] { return stopInstall_.load() || installReady_; });
    installReady_ = false;
  } while (true);
  installRunning_ = false;
  if (postInstallDone_) postInstallDone_();
}

void UpdateSession::OnInstallDone() {
  if (closed_) return;
  MaybeStartInstaller();
  CheckCompletion();
}

void UpdateSession::CheckCompletion() {
  if (closed_ || outcome_.ended || entries_.empty()) return;
  bool allComplete = true;
  for (size_t i = 0; i < entries_.size(); ++i) {
    int32_t s = State(i);
    bool terminal = s == kStateComplete || s == kStateError ||
                    ((s == kStateFailed || s == kStateVerifyError) && runtime_[i].final);
    if (!terminal) return;
    allComplete = allComplete && s == kStateComplete;
  }
  // Everything that could be done is done: record what was installed, and only that.
  wchar_t date[32];
  FormatInstallDate(date, 32);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const UpdateFileEntry& e = entries_[i];
    if (State(i) != kStateComplete) {
      std::wstring why = runtime_[i].why.empty() ? StateText(State(i)) : runtime_[i].why;
      outcome_.failed.push_back(std::wstring(e.localName) + L": " + why);
      continue;
    }
    UpdateFileRecord r{};
    platform::CopyToField(r.fileName, 64, e.packageName);
    // One record per package: a reinstall replaces the record of the install before
    // (looked up by name, the first would be found and the package offered again).
    std::erase_if(installed_, [&](const UpdateFileRecord& old) { return std::wcsncmp(old.fileName, r.fileName, 64) == 0; });
    platform::CopyToField(r.md5, 35, e.md5);
    r.kind = e.kind;
    r.version = e.fileVersion;
    r.size = e.fileSize;
    platform::CopyToField(r.date, 33, date);
    installed_.push_back(r);
  }
  // Every package is in: from here a kill that leaves the restart an install committed to
  // has it finished with the outcome of a run that ended, whether or not the record below
  // was written (a package not recorded is offered again, and installs again as it is).
  if (allComplete && !installer_.Staged().empty()) {
    std::string error;
    if (!SetRestartArguments(options_.programFolder, {"finished", std::to_string(dataVersion_)}, &error))
      platform::Trace(L"Plan of the renames: %s", platform::Utf8ToWideOrEmpty(error));
  }
  std::wstring folder;
  platform::DecodeUtf8(options_.programFolder.string() + "/", folder);
  bool saved = SaveUpdateFileList(folder.c_str(), installed_) != 0;
  if (!saved) outcome_.failed.push_back(L"update.xml: could not be written");
  outcome_.finished = allComplete && saved;
  outcome_.ended = true;
}

void UpdateSession::RemoveDownloadFiles(const std::string& savedAs) const {
  if (savedAs.empty()) return;
  const std::string path = "data/" + std::string(kDownloadFolder) + "/" + savedAs;
  RemoveBelow(options_.programFolder, path);
  RemoveBelow(options_.programFolder, path + std::string(kPartialSuffix));
}

void UpdateSession::CleanUp() {
  // Only what this session downloaded: the files it saved and their partial files, under
  // the names it gave them in its own folder. The downloads are stopped: a partial file is
  // of no use to anyone now.
  for (const Runtime& r : runtime_) RemoveDownloadFiles(r.savedAs);
  std::error_code ignored;
  if (!options_.listPath.empty()) std::filesystem::remove(options_.listPath, ignored);
}

void UpdateSession::Close() {
  if (closed_) return;
  closed_ = true;
  for (auto& slot : slots_)
    if (slot.busy) slot.downloader->Stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopInstall_ = true;
  }
  installWake_.notify_all();
  if (installThread_.joinable()) installThread_.join();
}

}  // namespace update
