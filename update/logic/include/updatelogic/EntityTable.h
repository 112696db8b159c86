// Where the entities of an update package go on Linux, shared by the offline install and
// the install thread: the checks on an entity's final destination, the program files
// (the update program, Morlune and the libraries by their Linux file names) that are
// staged as "new_<name>" and renamed over the old file when Morlune is restarted, and
// the safe writer that never follows a link planted below the program folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace update {

inline constexpr std::string_view kUpdateProgramName = "update";
inline constexpr std::string_view kMainProgramName = "Morlune";
// Files that are running or mapped while the update program works: written beside the
// old file under kStagedPrefix and renamed over it by the update program at restart.
inline constexpr std::array<std::string_view, 5> kStagedProgramNames = {
    kUpdateProgramName, kMainProgramName, "libLexmora.so", "libFormwyn.so", "libTonvale.so"};
inline constexpr std::string_view kStagedPrefix = "new_";
// Six characters an entity name carries as a folder separator (the container has no
// folders); only the first occurrence counts.
inline constexpr std::string_view kFolderMarker = "##<<<<";
inline constexpr uint32_t kProgramFileMode = 0755;
inline constexpr uint32_t kDataFileMode = 0644;

// How one package is laid out (the entry's kind and install folder).
struct PackageLayout {
  std::wstring installFolder;  // below the program folder; may be empty
  // A course package (kind 1) writes every entity into its install folder under its own
  // name; a system package stages the program files in the program folder, whatever its
  // install folder.
  bool course = false;
};

struct EntityDestination {
  bool ok = false;
  std::string error;         // why the entity is refused (for the user and the trace)
  std::string relativePath;  // UTF-8, "/"-separated, below the program folder
  std::string stagedFor;     // the program file the staged file replaces at restart, or empty
  bool programFile = false;  // executable code: mode 0755, only from a trusted update list
  uint32_t mode = kDataFileMode;
};

// The entity's destination: the name (GBK, as the container stores it) with its first
// "##<<<<" as a separator, below the install folder; "\" and "/" both separate. A program
// name of a system package goes to "new_<name>" in the program folder. Refused:
// NUL and control characters, an absolute name or drive, "." and ".." and empty
// components, a marker that remains, a name that does not convert from GBK.
EntityDestination MapEntity(std::string_view entityNameGbk, const PackageLayout& layout);

// True for a relative destination that holds executable code: a staged program name at
// the top, a shared library anywhere, anything in "Plugins".
bool IsProgramFile(std::string_view relativePath);

// The staged program name (kStagedProgramNames) that `name` stands for, compared without
// regard to case; empty for none.
std::string_view StagedProgramName(std::string_view name);

// Writes `bytes` as `relativePath` below `folder`: the missing folders on the way are
// created, no existing link on the way is followed, and the file is written to a
// temporary file in its folder and renamed over the destination (a link there is
// replaced, not followed). False with the reason in `error`; `writeFailed` tells a file
// that was created but could not take its bytes (a full disk, say) from a file or folder
// that could not be made.
bool WriteBelow(const std::filesystem::path& folder, std::string_view relativePath, std::span<const uint8_t> bytes,
                uint32_t mode, std::string* error, bool* writeFailed = nullptr);

// The same with the bytes handed over in pieces: `produce` calls its sink for each piece
// and returns false when it could not deliver them all (the sink's own false included).
using ByteSink = std::function<bool(const uint8_t* bytes, size_t count)>;
bool WriteBelowFrom(const std::filesystem::path& folder, std::string_view relativePath, uint32_t mode,
                    const std::function<bool(const ByteSink& sink)>& produce, std::string* error,
                    bool* writeFailed = nullptr);

// Removes the file `relativePath` below `folder` without following links on the way.
bool RemoveBelow(const std::filesystem::path& folder, std::string_view relativePath);

}  // namespace update
