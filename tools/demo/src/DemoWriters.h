// The writers of the demo data folder, each through Lexmora's own authoring operations.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "DemoInput.h"

namespace demo {

// A course file pair: `path` and `path` + ".idx".
void WriteCourseFile(const Course& course, const std::string& path);
// "course.srt".
void WriteCourseSorts(const std::vector<SortNode>& sorts, const std::string& path);
// "dicdata.mg" in `programFolder`/data, listing `dataFiles` (names in the data folder).
void WriteCatalogue(const std::filesystem::path& programFolder, const std::vector<std::string>& dataFiles,
                    int dataVersion);

}  // namespace demo
