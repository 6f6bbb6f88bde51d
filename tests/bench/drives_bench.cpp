// Drive speed: the first listing of a host directory of 10,000 long-named
// files with 8.3 names made for all (ms per listing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "drives/drive_cache.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

constexpr int DIR_FILES = 10000;

// A directory of 10,000 files whose names all need numbered 8.3 names.
const TempDir& big_directory() {
  static TempDir dir;
  static bool made = false;
  if (!made) {
    for (int i = 0; i < DIR_FILES; i++) {
      char name[64];
      snprintf(name, sizeof(name), "Long File Name %05d.data", i);
      FILE* f = fopen(dir.file(name).c_str(), "wb");
      fclose(f);
    }
    made = true;
  }
  return dir;
}

void BM_FirstListing10000(benchmark::State& state) {
  std::string base = big_directory().path() + "/";
  for (auto _ : state) {
    DOS_Drive_Cache cache(base.c_str());
    uint16_t id;
    benchmark::DoNotOptimize(cache.FindFirst(base.c_str(), id));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * DIR_FILES);
}
BENCHMARK(BM_FirstListing10000)->Unit(benchmark::kMillisecond);

}  // namespace
