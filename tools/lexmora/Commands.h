// The commands of lexmora-tool. Each takes its arguments (after the command name), prints
// UTF-8 to standard output, one line per record with tab-separated fields, and throws
// tool::Failure on failure.
#pragma once

#include <string>
#include <vector>

namespace tool {

using Args = std::vector<std::string>;

void Catalogue(const Args& args);   // DIR
void AddFiles(const Args& args);    // DIR FILE...
void DelFile(const Args& args);     // DIR LOCALNAME
void SetVersion(const Args& args);  // DIR N
void EncryptText(const Args& args); // TYPE WAY KEY TEXT

void Courses(const Args& args);     // DIR
void Course(const Args& args);      // DIR ID [--content N]
void Sorts(const Args& args);       // DIR
void MakeCourse(const Args& args);  // DATAFILE ID DESCRIPTION
void MakeSorts(const Args& args);   // FILE DESCRIPTION

void Dict(const Args& args);        // DIR CHAR
void Strokes(const Args& args);     // DIR CHAR
void Sounds(const Args& args);      // DIR
void Sound(const Args& args);       // DIR NAME
void MakeSounds(const Args& args);  // DATAFILE SOUNDFILE...
void MakeDict(const Args& args);    // DATAFILE DESCRIPTION
void MakeStrokes(const Args& args); // FILE DESCRIPTION

void PackageList(const Args& args);     // FILE
void PackageExtract(const Args& args);  // FILE DIR
void PackageCreate(const Args& args);   // FILE [--compress] [--tea] ENTITY...
void Import(const Args& args);          // DIR FILE

}  // namespace tool
