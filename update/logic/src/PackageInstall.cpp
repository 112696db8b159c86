#include "updatelogic/PackageInstall.h"

#include <algorithm>
#include <memory>

#include "Lexmora.h"
#include "platform/TextCodec.h"

namespace update {
namespace {

std::string Readable(const char* gbk) {
  std::string out;
  if (platform::GbkToUtf8(gbk, out)) return out;
  return "(unreadable name)";
}

}  // namespace

FileStoreImporter::FileStoreImporter(const std::filesystem::path& programFolder)
    : store_(std::make_unique<CZYDicFileManage>()) {
  std::wstring folder;
  platform::DecodeUtf8(programFolder.string(), folder);
  store_->SetCurrentPath(folder.c_str());
}

FileStoreImporter::~FileStoreImporter() = default;

bool FileStoreImporter::Import(const std::filesystem::path& packagePath, std::string* error) {
  std::wstring path;
  if (!platform::DecodeUtf8(packagePath.string(), path)) {
    if (error) *error = "path does not convert";
    return false;
  }
  if (store_->OpenFile(path.c_str(), FILE_TYPE_PACKAGE, -1)) return true;
  if (error) {
    const wchar_t* text = store_->GetLastError();
    *error = "the data library refused it";
    if (text && *text) *error += ": " + platform::WideToUtf8Lossy(text);
  }
  return false;
}

int FileStoreImporter::DataVersion() { return store_->GetDataVersion(); }

InstallReport InstallContainer(const std::filesystem::path& container, const InstallOptions& options,
                               PackageImporter* importer) {
  InstallReport report;
  auto reader = std::make_unique<CLexmora>();
  reader->SetEncode(options.packageKey.data(), 4);
  if (!reader->OpenDicPackage(container.c_str())) {
    report.failed.push_back(container.filename().string() + ": not a package container");
    return report;
  }
  report.opened = true;

  struct Planned {
    std::string name;  // GBK, as stored
    EntityDestination destination;
  };
  std::vector<Planned> plan;
  bool carriesProgram = false;
  for (int i = 0; i < reader->GetItemCount(); ++i) {
    const char* name = reader->GetItemName(i, 0);
    if (!name) continue;
    Planned p{name, MapEntity(name, options.layout)};
    if (!p.destination.ok) {
      report.failed.push_back(Readable(name) + ": " + p.destination.error);
      continue;
    }
    carriesProgram = carriesProgram || p.destination.programFile;
    plan.push_back(std::move(p));
  }
  if (carriesProgram && !options.programFilesAllowed) {
    report.failed.push_back(container.filename().string() +
                            ": carries program files, which are installed only from an update list fetched over "
                            "verified HTTPS; nothing of it was installed");
    return report;
  }

  for (const auto& p : plan) {
    std::string label = Readable(p.name.c_str());
    unsigned char* bytes = nullptr;
    int size = reader->GetItemPKG(p.name.c_str(), &bytes);
    std::unique_ptr<unsigned char[]> owned(bytes);
    if (!bytes || size < 0) {
      report.failed.push_back(label + ": the container cannot deliver its data");
      continue;
    }
    std::string error;
    if (!WriteBelow(options.programFolder, p.destination.relativePath,
                    std::span<const uint8_t>(bytes, size_t(size)), p.destination.mode, &error)) {
      report.failed.push_back(label + ": " + error);
      continue;
    }
    if (!p.destination.stagedFor.empty() &&
        std::find(report.staged.begin(), report.staged.end(), p.destination.stagedFor) == report.staged.end())
      report.staged.push_back(p.destination.stagedFor);
    if (options.importPackages && p.name.find(".pkg") != std::string::npos) {
      std::filesystem::path written = options.programFolder / p.destination.relativePath;
      if (!importer || !importer->Import(written, &error))
        report.failed.push_back(label + ": import failed: " + error);
      RemoveBelow(options.programFolder, p.destination.relativePath);
    }
  }
  return report;
}

}  // namespace update
