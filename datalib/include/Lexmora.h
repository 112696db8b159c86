// Lexmora: the data library. The file store (CZYDicFileManage) keeps the catalogue, the
// course, course-sort, dictionary, stroke and sound-package files and the study records;
// the package container (CLexmora) carries data updates; Encrypt, GetCheck and
// GetSysInfo serve the programs.
//
// Conventions: narrow texts are GBK (code page 936) except file-system paths, which are
// the UTF-8 paths of the file system; wide texts are wchar_t. Operations report failure
// through their result (0, -1 or null) and the store's error text; nothing is thrown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LexmoraRecords.h"

#if defined(__GNUC__)
#define LEXMORA_API __attribute__((visibility("default")))
#else
#define LEXMORA_API
#endif

// ---------------------------------------------------------------------------------------
// Text ciphers and digests

// The kinds of Encrypt.
enum _Encrypt_Type : int {
  ENCRYPT_DIGEST = 11,    // 32 lower-case hex digits of the digest; encipher only
  ENCRYPT_DES = 21,       // DES, ECB, zero-padded to whole blocks
  ENCRYPT_BLOWFISH = 32,  // Blowfish, ECB, zero-padded; cipher text always as hex
  ENCRYPT_BASE64 = 64,    // RFC 4648, standard alphabet, "=" padding
};

// The direction of Encrypt.
enum _Encrypt_way : int {
  ENCRYPT_WAY_ENCODE = 99,   // encipher or encode
  ENCRYPT_WAY_DECODE = 100,  // decipher or decode
};

// Enciphers, deciphers, encodes, decodes or digests `source` into `destination` of
// `destinationSize` bytes. Returns 1 on success, 0 when refused; a refused call leaves
// the destination untouched.
//
//   type 21 DES, way 99: the text's bytes padded with zeros to whole 8-byte blocks and
//       enciphered; hexFlag != 0: upper-case hex text, terminated; hexFlag == 0: the raw
//       cipher bytes.
//   type 21 DES, way 100: hexFlag != 0: `source` is hex text; hexFlag == 0: `source` is
//       `sourceLength` raw bytes. The plain bytes up to their first zero, terminated.
//   type 32 Blowfish, way 99: the text padded to whole blocks, enciphered, as upper-case
//       hex text, terminated (hexFlag is not used; the key is at most 56 bytes).
//   type 32 Blowfish, way 100: `source` is hex text; its whole 8-byte blocks (a shorter
//       tail is dropped) deciphered and written raw, followed by a terminator.
//   type 64 Base64, way 99 / 100: the Base64 text of the text's bytes / the bytes a Base64
//       text encodes, terminated.
//   type 11 digest, way 99: 32 lower-case hex digits of the digest of the text's bytes,
//       terminated. Way 100 is refused.
//
// `source` is a zero-terminated text except for DES deciphering with hexFlag 0. Hex input
// accepts both cases; other characters count as the digit 0. Refused: a way other than 99
// or 100, destinationSize <= 0, a null source or destination, an unknown type, a null key
// for DES, a null or empty key for Blowfish, a digest with way 100, raw DES deciphering
// with sourceLength <= 0, malformed Base64, and any output that does not fit the
// destination (with its terminator where it has one): output is never cut.
// Thread-safe: key schedules are kept per thread.
LEXMORA_API int Encrypt(const char* source, char* destination, int destinationSize, _Encrypt_Type type,
                        const char* key, _Encrypt_way way, int hexFlag, int sourceLength);

// Sets the key with which the library enciphers and deciphers the text fields of its own
// files (course files, sound indexes, course sorts). The default is "QrimTaPlez"; files
// written with one key are readable only with the same key. A null or empty key is
// refused (0); otherwise 1. Only the first 8 bytes take part in DES.
LEXMORA_API int SetCipherKey(const char* key);

// ---------------------------------------------------------------------------------------
// Data files: the common head and the catalogue

// Data-file types (head offset 0).
enum _File_Type : int {
  FILE_TYPE_CATALOGUE = 0,
  FILE_TYPE_CHARACTER = 1,         // character dictionary
  FILE_TYPE_ACCEPTED = 2,          // accepted by OpenFile without loading
  FILE_TYPE_STROKE = 3,
  FILE_TYPE_SOUND = 4,             // sound package
  FILE_TYPE_COURSE = 6,
  FILE_TYPE_PACKAGE = 7,           // accepted by SaveFile without work
  FILE_TYPE_COURSE_SORT = 11,
  FILE_TYPE_CHARACTER_RECORD = 12, // character study record
  FILE_TYPE_COURSE_RECORD = 13,    // course study record
};

// How far a data package may change the installed data (CZYDicFileManage::ImportPackage).
enum _Import_Trust : int {
  // A package from an update list that did not come over verified HTTPS: it may only add.
  // A package whose entity names the catalogue lists already, that holds more than
  // kAddOnlyEntityLimit entities (or more than its list may still add), a type without a
  // reader (only 1, 3, 4 and 6 are taken), a stroke file or a dictionary where one is
  // installed, a lesson whose study record file would be that of a lesson of an installed
  // course file of its course, or of another of its own lessons, or that would take any of
  // the last kReservedFileNames free file names is refused whole.
  IMPORT_ADD_ONLY = 0,
  // A package from a verified list or the offline package: installed entries may be
  // replaced, and the types 2 and 7 are taken as well.
  IMPORT_MAY_REPLACE = 1,
};

// The most entities a package that may only add can hold. The largest real data package
// is the whole data of the program: the demo folder's is 17 files, and one that brought
// every course of the eight categories with a sound package each would be about 40. Twice
// that and more leaves room; a package of many thousand entities would use up the file
// names that every later install needs.
constexpr int kAddOnlyEntityLimit = 64;

// The free file names ("%08d.tmp") that a package that may only add never takes: however
// many such packages come, a package from a verified list or the offline package still
// finds this many.
constexpr int kReservedFileNames = 4096;

// The 180-byte head at offset 0 of every data file (little-endian, field by field).
struct _Dic_File_Head {
  int32_t fileType;          //   0  _File_Type
  uint8_t imported;          //   4  1 when written by a package import
  uint8_t versionMajor;      //   5  10 in files written by the library
  uint8_t versionMinor;      //   6  per file type
  uint8_t reserved7;         //   7
  int32_t timeStamp;         //   8  seconds since 1970, low 32 bits
  uint8_t reserved12[4];     //  12
  int32_t dataVersion;       //  16  catalogue only
  int32_t reserved20;        //  20  summed by the learning statistics
  char description[112];     //  24  GBK, not necessarily terminated
  uint8_t reserved136[2];    // 136
  int16_t nameCounter;       // 138  catalogue: number of the next imported file name
  int16_t fileId;            // 140  course id for course files
  uint8_t reserved142[6];    // 142
  uint8_t indexFlag;         // 148  1 for the index file of a data file
  uint8_t reserved149[31];   // 149
};
static_assert(sizeof(_Dic_File_Head) == 180, "the head is 180 bytes");

// One catalogue entry. Names are empty when absent; an empty name never matches.
struct _Dic_File_Type {
  int32_t status = 0;     // 1 for files added by import or by AddFile with a path
  int32_t indexFlag = 0;  // copy of the file's head offset 148
  int32_t loaded = 0;     // memory only: set by the bulk loaders
  int32_t fileType = 0;   // _File_Type
  int16_t fileId = 0;
  int16_t reserved = 0;
  std::wstring localName;    // the file's name in the data folder
  std::wstring packageName;  // the entity's name in the package it came from
};

// The catalogue "dicdata.mg" in memory.
struct _Dic_File_Manage {
  int32_t unchanged = 0;  // 1 right after loading; 0 after any change or when created empty
  _Dic_File_Head head{};
  std::vector<_Dic_File_Type> entries;
};

// ---------------------------------------------------------------------------------------
// Courses

// One lesson or page entry of a course file. Texts are GBK; the study fields belong to
// the course study records. The owning course file frees the study list and head.
struct _Course_Item {
  int32_t reserved = 0;        // not used by the library (the program keeps a number here)
  uint32_t courseType = 0;     // from index version 10.2
  int32_t timeStamp = 0;       // the index head's time stamp
  uint8_t itemType = 0;        // 1 to 4 name an external file; 1 has no content
  std::string name;
  std::string secondName;      // part of the item's study-record file name
  std::string filePath;        // item types 1 to 4
  std::string description;
  std::string englishDescription;
  uint32_t contentOffset = 0;  // offset of the content field in the data file
  uint8_t byteB = 0;
  std::string templateName;
  std::optional<std::string> content;  // the page XML; empty until loaded (LoadCourseItem)
  std::string cutImage;
  void* owner = nullptr;       // left to the program
  std::string templateFile;    // the page store that holds the template
  int32_t studyRecordCount = 0;
  int32_t firstStateCount = 0;  // remembered records
  int32_t studyChanged = 0;
  _Course_Study_Record_Head* studyHead = nullptr;
  _Course_Study_Record* studyTail = nullptr;
  _Course_Study_Record* studyList = nullptr;
  uint8_t itemNumber = 0;      // part of the study-record file name
  uint8_t byteC = 0;
  uint8_t byteD = 0;
  uint32_t wordE = 0;
  uint8_t blockF[59] = {};
};

// One course file: a data file with its index. Owns its items' study lists and heads.
struct LEXMORA_API _Course_File_Item {
  int32_t saved = 0;        // 1 when loaded from disk: SaveCourseFile refuses it
  int32_t studyLoaded = 0;  // 1 once LoadCourseStudyRecord has run for it
  _Dic_File_Head head{};
  std::string dataPath;     // UTF-8 path of the data file
  std::vector<_Course_Item> items;

  _Course_File_Item();
  ~_Course_File_Item();
  _Course_File_Item(const _Course_File_Item&) = delete;
  _Course_File_Item& operator=(const _Course_File_Item&) = delete;
  // Frees every item's study list and study head.
  void ReleaseStudy();
};

// One course: its id and its course files in load order (their addresses stay valid).
struct _Course_Data {
  int16_t courseId = 0;
  std::vector<std::unique_ptr<_Course_File_Item>> files;
};

// ---------------------------------------------------------------------------------------
// Course-sort tree ("course.srt")

struct _tagCourseSortItem {
  int32_t number = 0;        // the node's own number
  int32_t order = 0;         // second sort key
  int32_t id = 0;            // id / 10 is a course id
  int32_t kind = 0;          // 6: character course
  int32_t parent = 0;        // number of the parent node
  int32_t nameStringId = 0;  // title in the program's language table
  std::string name;          // GBK
  std::string secondName;    // GBK
  uint8_t reserved[4] = {};  // not stored
  uint8_t byteG = 0;
  uint32_t wordH = 0;
  uint8_t blockI[28] = {};
};

// ---------------------------------------------------------------------------------------
// Sound packages

// One sound in a package.
struct _Sound_Item {
  std::string sourcePath;  // UTF-8 path of the sound file, for a sound not yet written
  std::string name;        // GBK: the file name without folder and extension
  std::string key;         // 32 lower-case hex digits of the digest of the name
  char type[4] = {};       // the file extension, at most 3 characters, terminated
  uint32_t size = 0;       // bytes in the data file: the 4-byte length and the sound
  int32_t offset = -1;     // position of the length in the data file; -1 when not written
};

// One sound package: a data file with its index.
struct _Sound_Info {
  int32_t saved = 0;       // 1 when loaded from disk or already written
  std::string newPath;     // UTF-8 path a new package is written to
  std::string dataPath;    // UTF-8 path of a loaded package's data file
  std::vector<_Sound_Item> sounds;
};

// ---------------------------------------------------------------------------------------
// Character dictionary and strokes

// One explanation, phrase or sentence of a dictionary character.
struct _Dict_Explain_Item {
  std::wstring chinese;
  std::wstring pinyin;
  std::wstring english;
};

// A phrase of a reading with its explanations and example sentences.
struct _Dict_Phrase_Item {
  _Dict_Explain_Item phrase;
  std::vector<_Dict_Explain_Item> explanations;
  std::vector<_Dict_Explain_Item> sentences;
};

// One reading of a dictionary character.
struct _Dict_Reading_Item {
  wchar_t pinyin[8] = {};      // at most 7 characters and a terminator
  wchar_t secondText[8] = {};
  uint8_t byteK = 0;
  std::vector<_Dict_Explain_Item> explanations;
  std::vector<_Dict_Phrase_Item> phrases;
};

// One slot of the dictionary: a GB2312 position, (b1 - 0xB0) * 94 + (b2 - 0xA1).
struct _Character_Dict_Item {
  uint32_t codeWord = 0;
  uint32_t entryWord = 0;
  uint8_t level = 0;           // version 10.7: 1 for positions up to 3,755, else 2
  uint8_t versionMinor = 0;    // of the dictionary the slot came from
  uint8_t versionMajor = 0;
  uint8_t byteJ = 0;
  uint8_t alphabetType = 0;    // 1 to 4
  uint8_t oldTextLength = 0;   // versions up to 10.5
  uint8_t readingCount = 0;
  uint64_t dataPosition = 0;   // of the slot's entry in the data file
  std::wstring oldText;        // versions up to 10.5
  const std::string* dataPath = nullptr;  // owned by the store
  std::vector<_Dict_Reading_Item> readings;
  _Course_Study_Record study{};  // the learner's state: last time, actions, status
  uint8_t hskLevel = 0;
  uint8_t strokeCount = 0;
  uint8_t loaded = 0;          // 1 once the entry has been read
  uint8_t tail[32] = {};       // 30 bytes (32 in version 10.3)
};

// The strokes of one character.
struct _Character_Stroke_Info {
  wchar_t character[2] = {};   // the character and a terminator
  int32_t strokeCount = 0;
  uint8_t reserved[54] = {};
  char directions[50] = {};    // one digit per stroke, terminated
};

constexpr int kGb2312Positions = 6768;

// ---------------------------------------------------------------------------------------
// Checksums and the system description

enum _Check_Type : int {
  CHECK_CRC16 = 0,  // CRC-16/XMODEM, stored as uint16_t
  CHECK_CRC32 = 1,  // CRC-32 (IEEE 802.3), stored as uint32_t
};

// 1 with the checksum stored at `result`; 0 for a null buffer or result, a length of 0
// or less, or an unknown type (nothing stored then).
LEXMORA_API int GetCheck(const unsigned char* buffer, void* result, int length, _Check_Type type);

// The system description sent with feedback and update queries. GBK texts, terminated.
struct _SysInformation {
  char memory[128];        // "PhyMem:%ld(MB), %ld(MB) use, %d%%, VirMem:..." (swap as virtual)
  char processor[64];      // processor name and speed
  char windowsVersion[128];// the operating system
  int32_t totalPhysicalMB;
};

// Fills the record from /proc/meminfo, /proc/cpuinfo, /etc/os-release and uname; a
// failing query leaves its part empty. Returns 1.
LEXMORA_API int GetSysInfo(_SysInformation* info);

// ---------------------------------------------------------------------------------------
// Package container

struct LexmoraPackage;

// A package of named entities, each stored plain, zlib-compressed, TEA-enciphered or
// both, with a directory at the end. Reads versions 25 to 28 and writes 28. Failures set
// a library-wide error code (GetLastError gives its text) and return 0 or the code.
class LEXMORA_API CLexmora {
 public:
  CLexmora();
  ~CLexmora();
  CLexmora(const CLexmora&) = delete;
  CLexmora& operator=(const CLexmora&) = delete;

  int OpenDicPackage(const char* path);  // UTF-8 path; 1 or 0
  int CloseDicPackage();
  int GetItemCount();
  // The entity's name (which 0, GBK) or source path (which != 0); null past the end.
  const char* GetItemName(int index, int which);
  // Reads an entity into a new buffer (free it with delete[]). Returns the unpacked size,
  // also on failure, when `*out` is null.
  int GetItemPKG(const char* name, unsigned char** out);
  // Hands an entity's unpacked bytes to `sink` in order, in pieces of at most 1 MiB,
  // without holding the whole entity (the pieces may be changed in place). 1, or the
  // failure code (-3 when the sink returned false).
  int GetItemTo(const char* name, const std::function<bool(unsigned char* bytes, size_t count)>& sink);
  const char* GetLastError(int code);
  // Copies min(count, 4) key words; the default key is all zeros.
  int SetEncode(const uint32_t* key, uint8_t count);
  int CreateDicPackage();
  // Adds a file as an entity named `name` (GBK), or by its file name; flags: 0x1000
  // compress, 0x100 encipher, 0x100000 encipher after compressing.
  int DJDicItem(const char* diskPath, const char* name, unsigned flags);
  int BCDicPackage(const char* path, int replace);  // writes the package, then closes it
  void InitDicPackageItem();

 private:
  uint32_t m_key[4];
  int32_t m_writable;
  std::unique_ptr<LexmoraPackage> m_package;
  int m_lastEntity;
};

// Entity flags.
constexpr unsigned kEntityCompressed = 0x1000;
constexpr unsigned kEntityEnciphered = 0x100;
constexpr unsigned kEntityEncipheredAfterCompression = 0x100000;

// ---------------------------------------------------------------------------------------
// The file store

namespace platform {
class FolderLock;
}
namespace lexmora {
class WriteScope;
class CatalogueNames;
class RecordScope;
}

// Progress callbacks of the bulk loaders: begin(0, entries) and step(entries passed).
typedef void (*LexmoraBeginCallback)(int, int);
typedef void (*LexmoraStepCallback)(int);

// The whole file store: one object owns the catalogue and everything loaded from the data
// folder. Not thread-safe: callers serialise their calls. Records returned belong to the
// store and stay valid until the collection that holds them is released.
//
// Paths given as `const char*` are UTF-8 file-system paths; names and texts inside the
// files are GBK.
class LEXMORA_API CZYDicFileManage {
 public:
  CZYDicFileManage();
  ~CZYDicFileManage();
  CZYDicFileManage(const CZYDicFileManage&) = delete;
  CZYDicFileManage& operator=(const CZYDicFileManage&) = delete;

  // Life cycle and conventions.
  // The data folder becomes `folder` + "/data". Null: 0.
  int SetCurrentPath(const wchar_t* folder);
  void SetDebug(int on);  // the library-wide debug switch (traces with MORLUNE_TRACE=1)
  const wchar_t* GetLastError() const;
  void SetCallBack(LexmoraBeginCallback begin, LexmoraStepCallback step);
  // Type 0 adopts a catalogue, type 6 a course file as the one being authored; the record
  // must come from `new`, and the store owns it from then on.
  int InitFile(void* record, _File_Type type);
  // Type 0 creates an empty catalogue; type 6 an empty course file with the id (added to
  // that course when it is loaded); types 1 and 2 do nothing.
  int InitFile(_File_Type type, short id);
  int SetFileHeadDescription(const char* text, _File_Type type);
  // The generic loader: reads the head, checks the type and dispatches; a path ending in
  // "pkg" is imported as a data package.
  int OpenFile(const wchar_t* path, _File_Type type, short id);
  // Imports the data package at `path` (UTF-8) into the data folder: every entity becomes a
  // numbered file ("%08d.tmp") with a catalogue entry, all of them or none. Only the data
  // types are taken (1, 3, 4 and 6, and with IMPORT_MAY_REPLACE 2 and 7 too), every entity
  // of a type with a reader is read whole by that reader before anything goes in (a data
  // file with its index: the entity named as the data file followed by ".idx", which the
  // package must hold as well), and when the name counter has reached its end the lowest
  // free numbers are taken, but never while a program holds the folder as a reader
  // (HoldAsReader). 1, or 0 with the reason in the error text; on 0 the data folder and
  // the catalogue are as they were. OpenFile imports a path ending in "pkg" with
  // IMPORT_MAY_REPLACE. `entitiesLeft` (IMPORT_ADD_ONLY; may be null): what the package's
  // update list may still add, as its header counts entities; it drops by the package's
  // count when the package goes in, and a package that holds more is refused unread and
  // spends what was left, so that nothing after it in the list goes in either.
  int ImportPackage(const char* path, _Import_Trust trust, int* entitiesLeft = nullptr);
  // For a program that reads the data files while it runs (Morlune: course items, sounds
  // and dictionary entries are read when first shown, by the numbered names of the
  // catalogue it loaded): holds the data folder as a reader from now until the store goes,
  // so that no import gives a number this store's catalogue may name to another file. Call
  // it before the catalogue is read. 1, or 0 with the error text.
  int HoldAsReader();
  int SaveFile(const wchar_t* path, _File_Type type, short id);
  int GetFile();
  int AddCourse();
  int GetFileSize(FILE* file);
  int SrcFileToDstFile(FILE* source, FILE* destination, int wholeFile);

  // Writers of one program folder take turns across processes: every operation that
  // writes the data folder (an import, a catalogue save, a data version, a data file
  // saved into the data folder) holds the lock file "dicdata.lock" of the data folder
  // while it runs, waiting a few seconds for another writer before it fails with the
  // reason. The first writer that takes the lock removes what a killed writer left in the
  // data folder. A caller that reads, changes and then saves
  // the catalogue (AddFile, DelFile, then SaveFile) holds the lock across all of it with
  // BeginWrite and EndWrite, which nest. Without a data folder nothing is locked.
  // 1, or 0 with the error text.
  int BeginWrite();
  // BeginWrite without the wait: 0 at once, with the reason, while another writer holds
  // the lock (a writer that tries again later).
  int TryBeginWrite();
  void EndWrite();
  // Removes what killed writers left (the temporaries of the atomic replace in the data
  // folder, the stage folders and the journal of an import), for a program
  // that settles them without writing anything itself (the update program at each start).
  // The lock is only tried, never waited for, and never taken through a link or anything
  // but a plain file at its name. 1 when settled, or when there is no data folder; 0 with
  // the reason while another writer holds the lock or its name holds no plain file: the
  // leftovers then wait for the next writer.
  int SettleLeftovers();

  // The study records have a lock of their own, which nothing that writes the data
  // folder takes, so that an import never holds up a save of the learner's study: the
  // writers of "record" (the course study records, the character study record, and a
  // caller's own files there, under BeginRecordWrite) hold "record.lock" in it, waiting a
  // few seconds for another before they fail with the reason. The first writer that takes
  // it removes what a killed writer left in "record". They nest; TryBeginRecordWrite
  // never waits. 1, or 0 with the error text.
  int BeginRecordWrite();
  int TryBeginRecordWrite();
  void EndRecordWrite();

  // Catalogue.
  _Dic_File_Manage* GetManageFile();
  // "dicdata.mg" in the folder of `path`, or in the data folder for null.
  int LoadManageFile(const char* path);
  _Dic_File_Type* FindFile(const wchar_t* name, int byPackageName);
  _Dic_File_Type* FindFile(const char* name, int byPackageName);
  _Dic_File_Type* FindFirstFileW(_File_Type type);
  _Dic_File_Type* FindIndexFile(const char* path);
  int AddFile(const char* packageName, const char* localName, _File_Type type, short id, int indexFlag, int status);
  int AddFile(const wchar_t* path);
  int DelFile(const wchar_t* localName);
  int GetDataVersion();
  // Values of 1000 and below are refused (0); 0 also when the catalogue cannot be written.
  int SetDataVersion(int version);

  // Courses.
  _Course_Data* FindCourse(short courseId);
  int LoadCourseFile(const char* path, short courseId, _Course_File_Item** out, int returnIt);
  // 1 all loaded, 17 some failed, -1 no catalogue. Skips catalogue entries of
  // `skipCourseId` (none when below 1).
  int LoadAllCourseFile(short skipCourseId);
  int LoadCourseItem(_Course_File_Item* courseFile, int index);
  int SaveCourseFile(const char* path, _Course_File_Item* courseFile, short courseId);
  int ReleaseCourseFile(_Course_File_Item* courseFile);

  // Course study records, in "record" beside the data folder.
  _Course_Study_Record* CreateNewStudyRecord();
  _Course_Study_Record_Head* CreateNewStudyHead();
  // Reads the record files of a course file's items once; later calls for the same course
  // file keep what is in memory (the learner's marks of this run). 0 for a null file.
  // A record file belongs to the first item that names it (courses, their course files in
  // load order, which is the catalogue's, and their items): another item naming it, a copy
  // of a lesson added beside it, is studied in memory only, never read nor written (traced
  // once, at its load). A study record of "record" (this one, and the character study
  // record that LoadZovevuzuvOvoveRecord reads) is read as the next placement would leave
  // it: the file a close kept in "record/pending" where PlacePendingStudyRecords would put
  // it in place, else the one in place.
  int LoadCourseStudyRecord(_Course_File_Item* courseFile, int courseId);
  int LoadAllCourseStudyRecord();
  int SaveAllCourseStudyRecord();  // 1; -1 without a catalogue; 0 when the folder stays locked
  // The same files written whole into "record/pending" instead, without the record lock:
  // for a close that found another writer holding "record" past the wait. Each replaces
  // the one kept under its name before (which this run read, as above); the files of the
  // items this run did not change stay kept. The next start puts them in place
  // (PlacePendingStudyRecords). 1; -1 without a catalogue; 0 when the pending folder
  // cannot be made.
  int SavePendingCourseStudyRecord();
  // Under the record lock (waited for a few seconds with `wait`, else only tried): each
  // file of "record/pending" that this store would write (a loaded course item's record,
  // or the character study record under the plain name `characterRecordName`) replaces the
  // file in place when it is whole and that one is not, or was written no later by its
  // head's time stamp of writing (a tie goes to the kept file); a damaged or older one is
  // dropped, and other names are left alone. A save that takes the lock places them first,
  // so that nothing kept before it is placed over what it writes. The number placed; -1
  // with the error text when the pending folder cannot be read; -2 when the record lock or
  // the pending folder is held by another writer (nothing done).
  int PlacePendingStudyRecords(const char* characterRecordName, int wait = 1);

  // Course-sort tree.
  int LoadCourseSort(const char* path);
  int SaveCourseSort(const char* path);
  _tagCourseSortItem* AddCourseSort(_tagCourseSortItem* node);
  int DeleteCourseSort(int number);
  int DeleteAllSubSort(int number);
  int ClearCourseSort();
  int GetCourseSortCount(int id);  // id 34: all nodes
  int GetCourseSortMax();
  _tagCourseSortItem* GetCourseSortItem(int number);
  _tagCourseSortItem* GetCourseSortItemByID(int id);
  _tagCourseSortItem* GetFirstCourseSort();
  _tagCourseSortItem* GetNextCourseSort();

  // Sound packages.
  int LoadAllSoundFile();  // 1, 17 some failed, -1 no catalogue
  int LoadSoundFile(const char* path, _Sound_Info** out, int returnIt);
  // Finds a sound by its name (exactly), else by its key; null when absent.
  _Sound_Info* FindSound(const char* name, _Sound_Item** item);
  // Reads one sound into a new buffer (give it back with FreeSoundFile); its length or -1.
  int LoadSoundBuf(unsigned char** buffer, _Sound_Info* package, _Sound_Item* item);
  int FreeSoundFile(unsigned char* buffer);
  _Sound_Info* GetFirstSoundInfo();
  _Sound_Info* GetNextSoundInfo();
  int ReleaseSoundFile();
  // Authoring: a new package written to `path`, sounds added from files, then saved.
  int AddSoundPackgae(const char* path);
  int AddSoundItem(const char* path);
  int DelSoundItem(short number);
  int DelSoundItem(const char* name);
  int SaveSoundFile();

  // Character dictionary and character study record.
  int LoadAllCharacterInfo();  // 1, 17 some failed, 0 no slots at all, -1 no catalogue
  int LoadCharacterInfo(const char* path, int eager);
  // The slot of a GB2312 position, its entry read on first use; null when out of range
  // or unreadable.
  _Character_Dict_Item* GetCharacterInfo(int index);
  _Character_Dict_Item* GetCharacterInfo(const char* text);  // two GBK bytes
  int GetCharacterInfoCount();
  _Character_Dict_Item* GetFirstCharacterItem();
  _Character_Dict_Item* GetNextCharacterItem();
  int ReadCharacterInfoPos(FILE* file, _Character_Dict_Item* slot);
  int WriteCharacterInfo(FILE* file, _Character_Dict_Item* slot);
  int ReadExplainInfo(FILE* file, _Dict_Explain_Item* item);
  int WriteExplainInfo(FILE* file, _Dict_Explain_Item* item);
  // Authoring: `slotCount` empty slots (releasing the dictionary), filled in place
  // through GetFirstCharacterItem/GetNextCharacterItem, then written by SaveCharacterInfo.
  int InitCharacterInfo(int slotCount);
  int SaveCharacterInfo(const char* path);
  void ReleaseCharacterInfoList();
  // 1 every record placed; 17 damage after some were placed (they stay); 0 nothing placed.
  int LoadZovevuzuvOvoveRecord(const char* path);
  int WriteZovevuzuvOvoveRecord(const char* path);

  // Strokes.
  int AutoLoadStrokeInfo();  // 1, 17 some failed, -1 no catalogue
  int LoadStrokeInfo(const char* path);
  int SaveStrokeInfo(const char* path);  // needs the 6,768 records in position order
  int ClearStrokeInfo();
  int AddStrokeInfo(const wchar_t* character, const char* directions, int strokeCount);
  _Character_Stroke_Info* GetStrokeInfo(const char* text);  // two GBK bytes
  _Character_Stroke_Info* GetStrokeInfo(int position);

 protected:
  int LoadManageFile();
  int SaveManageFile(const char* unused = nullptr);
  int ReleaseFileManage();
  int ReleaseAllCourseData();
  int LoadPackageFile(const char* path);

 private:
  template <class... A>
  int Fail(const wchar_t* format, const A&... args);  // sets the error text; returns 0
  void SetError(const std::wstring& text);
  void Trace(const std::wstring& text) const;
  // Loads the catalogue when none is loaded; creates an empty one only when there is no
  // catalogue file, so that a damaged one is never replaced by an empty one.
  bool EnsureCatalogue();
  int OpenFileAt(const std::string& path, _File_Type type, short id);
  bool CatalogueFileExists() const;
  int ReadCatalogue(const std::string& path);
  std::string DataPath(const std::wstring& localName) const;
  std::string ProgramFolderPath() const;
  std::string IndexPathOf(const std::string& dataPath, const _Dic_File_Head& head);
  // FindFile, through the bulk load's names while one runs.
  _Dic_File_Type* FindCatalogued(const std::wstring& name, int byPackageName);
  _Course_Data* AddCourseData(short courseId);
  // Loads every unloaded catalogue entry of `type` (but those of `skipId`) with `load`;
  // 1, 17 when some failed, -1 without a catalogue. `markAlways`: every tried entry is
  // marked loaded; otherwise only those loaded before any failure of the call.
  int BulkLoad(_File_Type type, short skipId, bool markAlways, bool progress, const wchar_t* failure,
               int (CZYDicFileManage::*load)(const std::string& path, short id));
  int LoadCourseEntry(const std::string& path, short id);
  int LoadSoundEntry(const std::string& path, short id);
  int LoadCharacterEntry(const std::string& path, short id);
  int LoadStrokeEntry(const std::string& path, short id);
  bool ReadCharacterEntry(_Character_Dict_Item& slot);
  void ReleaseCourseSorts();
  friend class lexmora::WriteScope;
  friend class lexmora::RecordScope;
  std::string RecordFolderPath() const;
  bool IsInRecordFolder(const std::string& path) const;
  // The changed items' files written into `folder`.
  int SaveCourseStudyRecords(const std::string& folder);
  // The study record file at `path` (of `type`) as LoadCourseStudyRecord reads it.
  bool ReadStudyRecordFile(const std::string& path, _File_Type type, std::vector<uint8_t>& bytes);
  bool IsInDataFolder(const std::string& path) const;
  std::string CataloguePath() const;
  // The catalogue file's identity now ("absent" when there is none).
  std::string CatalogueStampOnDisk() const;
  bool CatalogueChangedOnDisk() const;
  // Under the lock: a catalogue that another program rewrote since this store read it is
  // read again (keeping which entries are loaded), unless this store holds unsaved
  // changes of its own, which is an error.
  bool FreshCatalogue();
  void RemoveLeftovers();
  // Under the lock: whether another program holds the data folder as a reader.
  bool ReaderHoldsDataFolder();
  // One writers' lock of a folder, taken once and nested (BeginWrite, BeginRecordWrite).
  struct FolderHold {
    std::unique_ptr<platform::FolderLock> lock;
    int depth = 0;
  };
  // Takes `hold` on `folder`/`lockName` (waiting a few seconds when `wait`), or only counts
  // one more when it is held; when newly taken, `whenTaken` removes what killed writers left
  // there. 1, or 0 with `busy` and the reason.
  int HoldFolder(FolderHold& hold, const std::string& folder, const char* lockName, bool wait, const wchar_t* busy,
                 void (CZYDicFileManage::*whenTaken)());
  static void ReleaseFolder(FolderHold& hold);
  void RemoveRecordLeftovers();

  _Dic_File_Head m_lastHead{};
  std::unique_ptr<_Dic_File_Manage> m_catalogue;
  _Course_File_Item* m_currentCourseFile = nullptr;
  std::unique_ptr<_Course_File_Item> m_ownedCourseFile;  // the current one when no course holds it
  std::wstring m_error;
  std::string m_dataFolder;
  std::vector<std::unique_ptr<_Course_Data>> m_courses;
  std::vector<std::unique_ptr<_Sound_Info>> m_sounds;
  size_t m_soundCursor = 0;
  std::deque<_Character_Dict_Item> m_dictionary;  // addresses stay valid as slots are added
  size_t m_dictionaryCursor = 0;
  std::list<std::string> m_dictionaryPaths;
  std::vector<_Character_Stroke_Info> m_strokes;
  std::list<_tagCourseSortItem> m_courseSorts;
  std::list<_tagCourseSortItem>::iterator m_sortCursor;
  LexmoraBeginCallback m_beginCallback = nullptr;
  LexmoraStepCallback m_stepCallback = nullptr;
  FolderHold m_dataHold;    // the data folder's lock (BeginWrite)
  FolderHold m_recordHold;  // the study records' lock (BeginRecordWrite)
  std::string m_catalogueStamp;  // the catalogue file as last read or written; "" unknown
  int m_readerFd = -1;           // the reader's hold (HoldAsReader), -1 when none
  // While a bulk load runs: its entries by name, so that finding a data file's index costs
  // no scan of the catalogue; null otherwise.
  const lexmora::CatalogueNames* m_catalogueNames = nullptr;
};
