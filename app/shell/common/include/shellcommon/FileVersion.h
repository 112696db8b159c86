// Version information of a program file. Our own programs and libraries carry a small
// version block, set at build time (MORLUNE_VERSION_BLOCK below), that this reader finds
// in the file; files without one give 0 and an empty record, as a file without version
// information does.
#pragma once

#include <cstdint>
#include <vector>

struct FileVersionRecord {
  std::vector<char> block;        // the raw version block
  uint16_t fileVersion[4];        // major, minor, build, revision
  uint16_t productVersion[4];
  uint32_t flagsMask;
  uint32_t flags;
  uint32_t operatingSystem;
  uint32_t fileType;
  wchar_t path[1039];
  wchar_t companyName[521];
  wchar_t productName[521];
  wchar_t fileDescription[521];
};

// Clears the record, copies the path (cut to the field) and reads the version.
FileVersionRecord& GetFileVersionString(const wchar_t* path, FileVersionRecord& record);
// Reads the version block of the file named in the record. 1 when found, else 0.
int ReadFileVersionInfo(FileVersionRecord& record);

// Puts a version block into the program or library that expands it (once per binary).
// Fields are separated by '\0'; the marker is spelled one byte up in the reader so that
// the reader's own code never matches it.
#define MORLUNE_VERSION_BLOCK(fileVersion, productName, description)                                  \
  extern "C" __attribute__((used, visibility("hidden"))) const char morlune_version_block[] =          \
      "MLVERSIONBLOCK1\0FileVersion\0" fileVersion "\0ProductVersion\0" fileVersion                     \
      "\0CompanyName\0Morlune developers\0ProductName\0" productName "\0FileDescription\0" description \
      "\0\0"
