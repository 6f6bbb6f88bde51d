// Guest memory access through the translation cache: ns per byte, word and
// dword read or write of RAM, aligned and across page ends, with paging off
// and on (identity-mapped tables, every page linked before timing). The
// ns_per_access column divides the timed batches by their accesses.
#include <benchmark/benchmark.h>

#include <chrono>

#include "cpu/cpu.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "support/guest_memory.h"

namespace {

constexpr LinearAddr kBase = 0x200000;
constexpr LinearAddr kRegion = 0x10000;  // 16 pages: host caches stay warm
constexpr uint32_t kAccesses = 4096;     // per iteration
constexpr PhysAddr kDir = 0x10000;
constexpr PhysAddr kTable = 0x11000;

void MapIdentity() {
  phys_writed(kDir, kTable | 7);
  for (uint32_t page = 0; page < 1024; page++) phys_writed(kTable + page * 4, (page << 12) | 7);
  PAGING_SetDirBase(kDir);
  PAGING_Enable(true);
}

// Aligned: consecutive values through the region. Crossing: one value per
// page, straddling its end (a word at FFFh, a dword at FFEh).
template <typename T, bool Crossing>
LinearAddr Address(uint32_t i) {
  if constexpr (Crossing) return kBase + ((i & 15) << 12) + 0x1000 - (sizeof(T) == 2 ? 1 : 2);
  else return kBase + ((i * sizeof(T)) & (kRegion - 1));
}

template <typename T, bool Writing, bool Crossing>
void BM_GuestMemory(benchmark::State& state) {
  GuestMemory memory;
  cpu.cpl = 0;
  if (state.range(0)) MapIdentity();
  for (LinearAddr a = kBase; a < kBase + kRegion + MEM_PAGESIZE; a += MEM_PAGESIZE) mem_writeb(a, 1);

  uint32_t sum = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kAccesses; i++) {
      const LinearAddr a = Address<T, Crossing>(i);
      if constexpr (Writing) mem_write<T>(a, T(i));
      else sum += mem_read<T>(a);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
    const std::chrono::duration<double> batch = std::chrono::steady_clock::now() - start;
    seconds += batch.count();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kAccesses);
  state.counters["ns_per_access"] = seconds * 1e9 / (double(state.iterations()) * kAccesses);
}

#define MEM_BENCH(type, writing, crossing) \
  BENCHMARK_TEMPLATE(BM_GuestMemory, type, writing, crossing)->ArgName("paging")->Arg(0)->Arg(1)

MEM_BENCH(uint8_t, false, false);
MEM_BENCH(uint16_t, false, false);
MEM_BENCH(uint32_t, false, false);
MEM_BENCH(uint16_t, false, true);
MEM_BENCH(uint32_t, false, true);
MEM_BENCH(uint8_t, true, false);
MEM_BENCH(uint16_t, true, false);
MEM_BENCH(uint32_t, true, false);
MEM_BENCH(uint16_t, true, true);
MEM_BENCH(uint32_t, true, true);

}  // namespace
