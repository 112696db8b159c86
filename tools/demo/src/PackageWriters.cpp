// Sound packages and data packages.
#include <system_error>

#include "DemoWriters.h"
#include "Lexmora.h"
#include "platform/TextCodec.h"

namespace demo {

// Each store call returns 1 on success. Any other value throws, with the store's wide last error
// converted to UTF-8. The sounds go into the package in the vector's order, and nothing is written
// until SaveSoundFile.
void WriteSoundPackage(const std::vector<Sound>& sounds, const std::string& path) {
  CZYDicFileManage store;
  if (store.AddSoundPackgae(path.c_str()) != 1)
    throw DemoError(path + ": " + platform::WideToUtf8Lossy(store.GetLastError()));
  for (const Sound& sound : sounds) {
    if (store.AddSoundItem(sound.file.c_str()) != 1)
      throw DemoError("sound " + sound.name + ": " + platform::WideToUtf8Lossy(store.GetLastError()));
  }
  if (store.SaveSoundFile() != 1) throw DemoError(path + ": " + platform::WideToUtf8Lossy(store.GetLastError()));
}

void WritePackage(const std::vector<PackageEntity>& entities, const std::filesystem::path& path) {
  CLexmora package;
  // Builds the exception rather than throwing it, so each call site throws its own.
  // GetLastError(code) may give null, and then the text "failed" is used.
  const auto failed = [&](const std::string& what, int code) {
    const char* text = package.GetLastError(code);
    return DemoError(path.string() + ": " + what + ": " + (text ? text : "failed"));
  };
  std::error_code ec;
  // The error_code overload keeps a missing file, as on a first build, from throwing.
  std::filesystem::remove(path, ec);
  int result = package.CreateDicPackage();
  if (result != 1) throw failed("create", result);
  for (const PackageEntity& entity : entities) {
    result = package.DJDicItem(entity.file.c_str(), Gbk(entity.name).c_str(), entity.flags);
    if (result != 1) throw failed(entity.name, result);
  }
  result = package.BCDicPackage(path.c_str(), 0);
  if (result != 1) throw failed("write", result);
}

}  // namespace demo
