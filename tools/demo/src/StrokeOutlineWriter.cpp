// The stroke-outline file of the demo data folder: the stroke paths of every dictionary
// character that the stroke data has, packed by the stroke engine's own writer, and the
// stroke data's licence beside it.
#include <filesystem>
#include <string>
#include <vector>

#include "DemoWriters.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "strokes/StrokeOutline.h"

namespace demo {

void WriteStrokeOutlines(const std::vector<Character>& characters, const std::filesystem::path& strokeData,
                         const std::filesystem::path& dataFolder) {
  std::vector<strokes::StrokeOutlineFile::Entry> entries;
  for (const Character& c : characters) {
    std::wstring wide;
    if (c.character.empty() || !platform::DecodeUtf8(c.character, wide) || wide.size() != 1) continue;
    const std::filesystem::path file = strokeData / (c.character + ".json");
    std::string json, error;
    if (!std::filesystem::exists(file)) continue;
    if (!platform::ReadWholeFile(file, json, &error)) throw DemoError(file.string() + ": " + error);
    std::vector<strokes::Figure> figures;
    if (!strokes::ParseStrokeJson(json, figures, &error)) throw DemoError(file.string() + ": " + error);
    // The direction digits come from the same file's centre lines: one per stroke.
    if (!c.directions.empty() && c.directions.size() != figures.size())
      throw DemoError(file.string() + ": " + std::to_string(figures.size()) + " strokes but " +
                      std::to_string(c.directions.size()) + " direction digits");
    entries.push_back({char32_t(wide[0]), std::move(figures)});
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!strokes::StrokeOutlineFile::Build(std::move(entries), bytes, &error) ||
      !platform::WriteFileAtomic(strokes::StrokeOutlinePath(dataFolder.parent_path()), bytes, &error))
    throw DemoError("stroke outlines: " + error);
  std::error_code ec;
  std::filesystem::copy_file(strokeData / "ARPHICPL.TXT", dataFolder / "strokeoutlines-licence.txt",
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) throw DemoError("stroke outlines' licence: " + ec.message());
}

}  // namespace demo
