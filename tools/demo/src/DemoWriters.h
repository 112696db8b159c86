// The writers of the demo data folder and its data packages, each through Lexmora's own
// authoring operations.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "DemoInput.h"

class CZYDicFileManage;

namespace demo {

// The file store's last error, as UTF-8 for a DemoError.
std::string StoreError(const CZYDicFileManage& store);

// A course file pair: `path` and `path` + ".idx".
void WriteCourseFile(const Course& course, const std::string& path);
// "course.srt".
void WriteCourseSorts(const std::vector<SortNode>& sorts, const std::string& path);
// "dicdata.mg" in `programFolder`/data, listing `dataFiles` (names in the data folder).
void WriteCatalogue(const std::filesystem::path& programFolder, const std::vector<std::string>& dataFiles,
                    int dataVersion);

// The character dictionary pair (`path`, `path` + ".idx") of all GB2312 positions.
void WriteDictionary(const std::vector<Character>& characters, const std::string& path);
// The stroke file: one record per position, empty where there is no stroke order.
void WriteStrokes(const std::vector<Character>& characters, const std::string& path);

// "strokeoutlines.dat" and its licence text in `dataFolder`, from the stroke data's
// folder of one JSON file per character.
void WriteStrokeOutlines(const std::vector<Character>& characters, const std::filesystem::path& strokeData,
                         const std::filesystem::path& dataFolder);

// A sound package pair (`path`, `path` + ".idx") holding the sounds in the given order.
void WriteSoundPackage(const std::vector<Sound>& sounds, const std::string& path);

// One entity of a data package: a file stored under `name` with the container's flags.
struct PackageEntity {
  std::filesystem::path file;
  std::string name;
  unsigned flags = 0;
};
void WritePackage(const std::vector<PackageEntity>& entities, const std::filesystem::path& path);

}  // namespace demo
