// LoadAllSoundFile, the loading dialog's first step, on catalogues of 3,000 and 30,000
// entries: empty sound packages as an import leaves them (each data file marked imported,
// so that its index is found through the catalogue by name), every index entry apart from
// its data file's, in the catalogue's second half. A fresh store each run, as at start-up:
// the catalogue is read, then each package's index. The two sizes run in turn, nine
// rounds; read `load_3000_ms`, `load_30000_ms` and `ratio_load_30000` (goal: at most 15,
// for ten times the entries, and the larger load under 1 s).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "../common/PairedRuns.h"
#include "Lexmora.h"
#include "TempFolder.h"

namespace {

std::string NumberedName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08d.tmp", number);
  return name;
}

// A program folder whose catalogue lists `entries` entries: entries / 2 packages.
void GenerateSoundPackages(const TempFolder& folder, int entries) {
  const int packages = entries / 2;
  TempFolder source;
  CZYDicFileManage author;
  const std::string empty = (source.Path() / "empty.dat").string();
  author.AddSoundPackgae(empty.c_str());
  author.SaveSoundFile();
  std::vector<uint8_t> data = ReadBytes(empty), index = ReadBytes(empty + ".idx");
  data.at(4) = 1;  // imported
  index.at(4) = 1;

  CZYDicFileManage store;
  store.SetCurrentPath(folder.Wide().c_str());
  store.InitFile(FILE_TYPE_CATALOGUE, 0);
  _Dic_File_Manage* catalogue = store.GetManageFile();
  for (int half = 0; half < 2; ++half) {
    for (int p = 0; p < packages; ++p) {
      const int number = half * packages + p;
      WriteBytes(folder.Data() / NumberedName(number), half ? index : data);
      _Dic_File_Type e;
      e.status = 1;
      e.fileType = FILE_TYPE_SOUND;
      e.indexFlag = half;
      const std::string local = NumberedName(number);
      const std::string package = "voice" + std::to_string(p) + (half ? ".dat.idx" : ".dat");
      e.localName.assign(local.begin(), local.end());
      e.packageName.assign(package.begin(), package.end());
      catalogue->entries.push_back(std::move(e));
    }
  }
  catalogue->head.nameCounter = int16_t(entries);
  catalogue->unchanged = 0;
  if (store.SaveFile(L"dicdata.mg", FILE_TYPE_CATALOGUE, 0) != 1) std::fprintf(stderr, "catalogue not written\n");
}

struct Catalogue {
  int entries;
  TempFolder folder;
  std::unique_ptr<CZYDicFileManage> store;
  explicit Catalogue(int n) : entries(n) { GenerateSoundPackages(folder, n); }
};

void BM_SoundPackagesLoad(benchmark::State& state) {
  static Catalogue small(3000), large(30000);
  std::vector<benchpair::Side> sides;
  for (Catalogue* c : {&small, &large}) {
    sides.push_back({"load_" + std::to_string(c->entries),
                     [c] {
                       c->store = std::make_unique<CZYDicFileManage>();
                       c->store->SetCurrentPath(c->folder.Wide().c_str());
                     },
                     [c] { return c->store->LoadAllSoundFile() == 1; },
                     [c] {
                       // Every package's index was found: each data entry is marked loaded.
                       int loaded = 0;
                       for (const _Dic_File_Type& e : c->store->GetManageFile()->entries) loaded += e.loaded;
                       return loaded == c->entries / 2 ? std::string() : "not every index was found";
                     }});
  }
  benchpair::RunInTurn(state, sides);
}
BENCHMARK(BM_SoundPackagesLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
