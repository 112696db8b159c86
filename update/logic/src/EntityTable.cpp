#include "updatelogic/EntityTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/SafeName.h"
#include "platform/TextCodec.h"

namespace update {
namespace {

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    parts.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens the folder holding `relativePath` below `folder`, creating missing folders and
// refusing links on the way. `leaf` gets the last component.
bool OpenParent(const std::filesystem::path& folder, std::string_view relativePath, bool create, Fd& out,
                std::string& leaf, std::string* error) {
  if (!platform::IsContainedRelativePath(relativePath) || relativePath.find('\\') != std::string_view::npos) {
    if (error) *error = "not a contained path";
    return false;
  }
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    if (error) *error = "cannot open " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  auto parts = SplitPath(relativePath);
  leaf = parts.back();
  parts.pop_back();
  for (const auto& part : parts) {
    int fd = openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
        if (error) *error = "cannot create folder " + part + ": " + std::strerror(errno);
        return false;
      }
      fd = openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      if (error) *error = "folder " + part + " unusable (a link or not a folder): " + std::strerror(errno);
      return false;
    }
    dir = Fd(fd);
  }
  out = std::move(dir);
  return true;
}

}  // namespace

std::string_view StagedProgramName(std::string_view name) {
  for (auto program : kStagedProgramNames)
    if (platform::EqualsNoCaseAscii(name, program)) return program;
  return {};
}

bool IsProgramFile(std::string_view relativePath) {
  auto parts = SplitPath(relativePath);
  const std::string& leaf = parts.back();
  if (parts.size() == 1 && !StagedProgramName(leaf).empty()) return true;
  if (parts.size() == 1 && leaf.size() > kStagedPrefix.size() &&
      platform::EqualsNoCaseAscii(std::string_view(leaf).substr(0, kStagedPrefix.size()), kStagedPrefix) &&
      !StagedProgramName(std::string_view(leaf).substr(kStagedPrefix.size())).empty())
    return true;
  std::string lower = Lower(leaf);
  if (EndsWith(lower, ".so") || lower.find(".so.") != std::string::npos) return true;
  return parts.size() > 1 && platform::EqualsNoCaseAscii(parts.front(), "Plugins");
}

EntityDestination MapEntity(std::string_view entityNameGbk, const PackageLayout& layout) {
  EntityDestination d;
  if (entityNameGbk.find('\0') != std::string_view::npos) {
    d.error = "entity name holds NUL";
    return d;
  }
  std::string name;
  if (!platform::GbkToUtf8(entityNameGbk, name)) {
    d.error = "entity name is not GBK text";
    return d;
  }
  std::string folder;
  if (!layout.installFolder.empty() && !platform::EncodeUtf8(layout.installFolder, folder)) {
    d.error = "install folder does not convert";
    return d;
  }
  // Lists write install folders with or without a closing separator.
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  size_t marker = name.find(kFolderMarker);
  if (marker != std::string::npos) name.replace(marker, kFolderMarker.size(), "/");
  if (name.find(kFolderMarker) != std::string::npos) {
    d.error = "entity name holds a second folder marker";
    return d;
  }
  for (char& c : name)
    if (c == '\\') c = '/';
  std::string path = folder.empty() ? name : folder + "/" + name;
  for (char& c : path)
    if (c == '\\') c = '/';
  if (!platform::IsContainedRelativePath(path)) {
    d.error = "entity name leaves its folder (absolute, \"..\", empty part or control character): " + path;
    return d;
  }
  // The running programs and libraries are never written in place: staged beside the old
  // file and renamed over it at restart.
  if (!layout.course && name.find('/') == std::string::npos) {
    std::string_view staged = StagedProgramName(name);
    if (!staged.empty()) {
      d.stagedFor = std::string(staged);
      path = std::string(kStagedPrefix) + d.stagedFor;
    }
  }
  d.relativePath = path;
  d.programFile = IsProgramFile(path);
  d.mode = d.programFile ? kProgramFileMode : kDataFileMode;
  d.ok = true;
  return d;
}

bool WriteBelow(const std::filesystem::path& folder, std::string_view relativePath, std::span<const uint8_t> bytes,
                uint32_t mode, std::string* error, bool* writeFailed) {
  return WriteBelowFrom(
      folder, relativePath, mode, [&](const ByteSink& sink) { return sink(bytes.data(), bytes.size()); }, error,
      writeFailed);
}

bool WriteBelowFrom(const std::filesystem::path& folder, std::string_view relativePath, uint32_t mode,
                    const std::function<bool(const ByteSink& sink)>& produce, std::string* error, bool* writeFailed) {
  if (writeFailed) *writeFailed = false;
  Fd dir;
  std::string leaf;
  if (!OpenParent(folder, relativePath, true, dir, leaf, error)) return false;
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = ".~upd" + std::to_string(random()) + ".tmp";
    fd = openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    if (error) *error = "cannot create a file beside " + leaf + ": " + std::strerror(errno);
    return false;
  }
  Fd file(fd);
  int writeErrno = 0;
  bool delivered = produce([&](const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
      ssize_t n = write(fd, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        writeErrno = n == 0 ? ENOSPC : errno;
        return false;
      }
      done += size_t(n);
    }
    return true;
  });
  if (writeErrno != 0 || !delivered) {
    if (writeErrno != 0) {
      if (error) *error = "cannot write " + leaf + ": " + std::strerror(writeErrno);
      if (writeFailed) *writeFailed = true;
    } else if (error) {
      *error = "the container cannot deliver the data of " + leaf;
    }
    unlinkat(dir.get(), temp.c_str(), 0);
    return false;
  }
  if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
    if (error) *error = "cannot finish " + leaf + ": " + std::strerror(errno);
    if (writeFailed) *writeFailed = true;
    unlinkat(dir.get(), temp.c_str(), 0);
    return false;
  }
  // The rename replaces whatever entry has the name (a planted link included) without
  // following it; a folder of that name makes it fail.
  if (renameat(dir.get(), temp.c_str(), dir.get(), leaf.c_str()) != 0) {
    if (error) *error = "cannot put " + leaf + " in place: " + std::strerror(errno);
    unlinkat(dir.get(), temp.c_str(), 0);
    return false;
  }
  return true;
}

bool RemoveBelow(const std::filesystem::path& folder, std::string_view relativePath) {
  Fd dir;
  std::string leaf;
  if (!OpenParent(folder, relativePath, false, dir, leaf, nullptr)) return false;
  return unlinkat(dir.get(), leaf.c_str(), 0) == 0;
}

}  // namespace update
