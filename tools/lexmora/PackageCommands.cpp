// Package container commands and the import of a data package.
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "ToolSupport.h"
#include "platform/Files.h"
#include "platform/SafeName.h"

namespace tool {
namespace {

// Owns the buffer GetItemPKG hands back, so it is released however the command leaves.
struct Entity {
  std::unique_ptr<unsigned char[]> bytes;
  int size = 0;
};

Entity Read(CLexmora& package, const char* name) {
  unsigned char* bytes = nullptr;
  Entity entity;
  // The buffer is owned before the null check, so it is released even when the read fails.
  entity.size = package.GetItemPKG(name, &bytes);
  entity.bytes.reset(bytes);
  if (!bytes) throw Failure(std::string("cannot read the entity ") + GbkToUtf8(name));
  return entity;
}

void Open(CLexmora& package, const std::string& path) {
  if (package.OpenDicPackage(path.c_str()) != 1)
    throw Failure("cannot open " + path + " (missing, not a package, damaged, or another key)");
}

}  // namespace

void PackageList(const Args& args) {
  CLexmora package;
  Open(package, args[0]);
  for (int i = 0; i < package.GetItemCount(); ++i) {
    const char* name = package.GetItemName(i, 0);
    Entity entity = Read(package, name);
    uint32_t crc = 0;
    // The CRC is computed only for entities with bytes. Empty ones print 00000000.
    if (entity.size > 0) GetCheck(entity.bytes.get(), &crc, entity.size, CHECK_CRC32);
    // std::dec is restored after the CRC, so the next line's size prints in decimal. The fill
    // character persists, but setw applies only to the CRC.
    std::cout << GbkToUtf8(name) << "\t" << entity.size << "\t" << std::hex << std::setw(8) << std::setfill('0')
              << crc << std::dec << "\n";
  }
}

void PackageExtract(const Args& args) {
  CLexmora package;
  Open(package, args[0]);
  for (int i = 0; i < package.GetItemCount(); ++i) {
    const char* name = package.GetItemName(i, 0);
    std::string relative = GbkToUtf8(name);
    // Names come from outside: only paths that stay inside the target folder.
    std::filesystem::path target = platform::JoinContained(args[1], relative);
    if (target.empty()) throw Failure("refused entity name: " + relative);
    // A folder that cannot be made (a file in the way, no permission) is an error of the
    // entity, reported like any other.
    std::error_code ec;
    // The error_code overload reports failure through ec and does not throw.
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) throw Failure("cannot create the folder " + target.parent_path().string() + ": " + ec.message());
    // Streamed: an entity that unpacks to a gigabyte is never held in memory.
    platform::AtomicFileWriter out;
    if (!out.Open(target)) throw Failure(out.Error());
    // The entity is passed in chunks straight to the writer's Write.
    int result = package.GetItemTo(name, [&](unsigned char* bytes, size_t count) { return out.Write(bytes, count); });
    // -3 and a failed Commit are both the writer's errors. Any other result that is not 1 is the
    // package's error, explained by GetLastError.
    if (result == -3 || (result == 1 && !out.Commit())) throw Failure(out.Error());
    if (result != 1) throw Failure("cannot read the entity " + relative + ": " + package.GetLastError(result));
  }
}

void PackageCreate(const Args& args) {
  // --compress and --tea apply to every entity, wherever they appear. --name applies only to the
  // next file. For example, "a.txt --name x b.txt" keeps a.txt's name and stores b.txt as x.
  unsigned flags = kEntityEncipheredAfterCompression;
  struct Source {
    std::string path;
    std::string name;  // GBK; empty: the file's name
  };
  std::vector<Source> entities;
  std::string nextName;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--compress") {
      flags |= kEntityCompressed;
    } else if (args[i] == "--tea") {
      flags |= kEntityEnciphered;
    } else if (args[i] == "--name") {
      if (++i == args.size()) throw Failure("--name needs a name");
      nextName = Utf8ToGbk(args[i]);
    } else {
      entities.push_back({args[i], nextName});
      nextName.clear();
    }
  }
  if (entities.empty()) throw Failure("no entity given");
  CLexmora package;
  if (package.CreateDicPackage() != 1) throw Failure("cannot create a package");
  for (const Source& entity : entities) {
    // A null name lets the package use the file's own name.
    int result = package.DJDicItem(entity.path.c_str(), entity.name.empty() ? nullptr : entity.name.c_str(), flags);
    if (result != 1) throw Failure(entity.path + ": " + package.GetLastError(result));
  }
  int result = package.BCDicPackage(args[0].c_str(), 1);
  if (result != 1) throw Failure(args[0] + ": " + package.GetLastError(result));
}

void Import(const Args& args) {
  CZYDicFileManage store;
  OpenProgramFolder(store, args[0]);
  std::wstring path = Utf8ToWide(args[1]);
  // Only a result of 1 succeeds. Anything else throws with the store's last error.
  if (store.OpenFile(path.c_str(), FILE_TYPE_PACKAGE, -1) != 1) throw Failure(StoreError(store));
}

}  // namespace tool
