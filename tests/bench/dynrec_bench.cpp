// The recompiler's translation on its own, on any host: a block of 32
// straight-line instructions (register, memory and immediate ALU forms)
// translated again and again into the code cache, each translation
// cleared after it. ns_per_instruction is the translation cost of one
// guest instruction (emission, block closing and the code made
// executable); running the code is vorlen-bench's (--core dynamic).
#include <benchmark/benchmark.h>

#include <vector>

#include "bare_machine/bare_machine.h"
#include "dynrec/code_cache.h"
#include "dynrec/code_page.h"
#include "dynrec/decoder.h"
#include "dynrec/dynrec.h"

namespace {

constexpr PhysAddr kCode = 0x10000;

void BM_TranslateBlock(benchmark::State& state) {
  DYNREC_OpenCache();
  BareMachine m;
  std::vector<uint8_t> code;
  const uint8_t forms[8][4] = {{0x01, 0xc8}, {0x31, 0x07}, {0x03, 0x37}, {0xd1, 0xe2},
                               {0x83, 0xc1, 0x10}, {0x89, 0xd8}, {0x8b, 0x47, 0x04}, {0x49}};
  const unsigned lengths[8] = {2, 2, 2, 2, 3, 2, 3, 1};
  for (unsigned i = 0; i < 32; i++) code.insert(code.end(), forms[i & 7], forms[i & 7] + lengths[i & 7]);
  m.Load(kCode, code);
  m.SetRealMode(kCode >> 4, 0);
  CodePageHandlerDynRec* handler = nullptr;
  MakeCodePage(kCode, handler);
  for (auto _ : state) {
    CacheBlockDynRec* block = CreateCacheBlock(handler, kCode, 32);
    benchmark::DoNotOptimize(block);
    block->Clear();
  }
  state.counters["ns_per_instruction"] =
      benchmark::Counter(double(state.iterations()) * 32, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  DYNREC_ReleaseCodePages();
}
BENCHMARK(BM_TranslateBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
