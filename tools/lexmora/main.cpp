// lexmora-tool: looks into a program folder's data through the data library and builds
// data files through the library's own writers.
//
// Listings print UTF-8, one line per record, tab-separated; a failure prints a message on
// standard error and exits with 1 (2 for a wrong command line).
//
// The authoring commands read description files of "[section]" headers and "key = value"
// lines in UTF-8 ("#" starts a comment); texts are stored as GBK, numbers may be 0x...
//   make-course: description = ... before the first section; then one [item] per item with
//     type, name, second, path, description, english, template-file, template, number,
//     course-type, cut-image, byte-b, byte-c, byte-d, word-e, block-f (byte values), and
//     content = ... or content-file = FILE (relative to the description file).
//   make-sorts: one [sort] per node with number, parent, id, order, kind, name-id, name,
//     second, byte-g, word-h, block-i.
//   make-dict: [char] (char, hsk, strokes, alphabet, level, byte-j, code-word, entry-word),
//     then its [reading] sections (pinyin, second, byte-k), each followed by [explain] and
//     [phrase] sections (chinese, pinyin, english); a [phrase] by its [phrase-explain] and
//     [sentence] sections. Characters not described stay empty.
//   make-strokes: one [stroke] per character with char, count, directions; the other
//     positions get empty records.
// make-sounds names each sound after its file (up to the first "."), its type after the
// extension. pkg-create stores entities under their file names (--name NAME names the
// next entity, folders allowed); --compress compresses, --tea enciphers after compressing,
// with the all-zero key.
#include <cstring>
#include <exception>
#include <iostream>

#include "Commands.h"
#include "ToolSupport.h"

namespace {

struct Command {
  const char* name;
  const char* arguments;
  size_t minArgs;
  size_t maxArgs;
  void (*run)(const tool::Args&);
};

const Command kCommands[] = {
    {"catalogue", "DIR", 1, 1, tool::Catalogue},
    {"encrypt", "TYPE WAY KEY TEXT", 4, 4, tool::EncryptText},
    {"courses", "DIR", 1, 1, tool::Courses},
    {"course", "DIR ID [--content N]", 2, 4, tool::Course},
    {"sorts", "DIR", 1, 1, tool::Sorts},
    {"make-course", "DATAFILE ID DESCRIPTION", 3, 3, tool::MakeCourse},
    {"make-sorts", "FILE DESCRIPTION", 2, 2, tool::MakeSorts},
    {"add-file", "DIR FILE...", 2, SIZE_MAX, tool::AddFiles},
    {"del-file", "DIR LOCALNAME", 2, 2, tool::DelFile},
    {"set-version", "DIR N", 2, 2, tool::SetVersion},
    {"dict", "DIR CHAR", 2, 2, tool::Dict},
    {"strokes", "DIR CHAR", 2, 2, tool::Strokes},
    {"sounds", "DIR", 1, 1, tool::Sounds},
    {"sound", "DIR NAME", 2, 2, tool::Sound},
    {"make-sounds", "DATAFILE SOUNDFILE...", 2, SIZE_MAX, tool::MakeSounds},
    {"make-dict", "DATAFILE DESCRIPTION", 2, 2, tool::MakeDict},
    {"make-strokes", "FILE DESCRIPTION", 2, 2, tool::MakeStrokes},
    {"pkg-list", "FILE", 1, 1, tool::PackageList},
    {"pkg-extract", "FILE DIR", 2, 2, tool::PackageExtract},
    {"pkg-create", "FILE [--compress] [--tea] [--name NAME] ENTITY...", 2, SIZE_MAX, tool::PackageCreate},
    {"import", "DIR FILE", 2, 2, tool::Import},
};

int Usage() {
  std::cerr << "usage: lexmora-tool COMMAND ARGUMENTS (DIR is a program folder; its data is DIR/data)\n";
  for (const Command& c : kCommands) std::cerr << "  lexmora-tool " << c.name << " " << c.arguments << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    tool::Args args(argv + 2, argv + argc);
    if (args.size() < c.minArgs || args.size() > c.maxArgs) return Usage();
    try {
      c.run(args);
      std::cout.flush();
      return std::cout ? 0 : 1;
    } catch (const std::exception& failure) {
      // tool::Failure, and whatever else a command meets (a file-system error, no memory):
      // always a message and status 1, never an abort.
      std::cout.flush();
      std::cerr << "lexmora-tool " << c.name << ": " << failure.what() << "\n";
      return 1;
    }
  }
  return Usage();
}
