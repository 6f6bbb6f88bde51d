// x87 dispatch cost: FLD m64, FMUL m64, FADD ST(1), FSTP m64 through the
// escape entry points, as a decoder calls them. Figures are instructions
// per second on the stand-in or real guest memory linked in.
#include <benchmark/benchmark.h>

#include "cpu/fpu.h"
#include "machine/mem.h"

static void BM_FpuX87Mix(benchmark::State& state) {
  MEM_Init(nullptr);
  FPU_Init(nullptr);
  constexpr LinearAddr a = 0x1000, b = 0x1008, out = 0x1010;
  mem_writed(a, 0);
  mem_writed(a + 4, 0x3ff00000);  // 1.0
  mem_writed(b, 0);
  mem_writed(b + 4, 0x3ff80000);  // 1.5
  FPU_ESC1_Normal(0xee);          // FLDZ: the accumulator
  for (auto _ : state) {
    FPU_ESC5_EA(0x06, a);      // FLD qword [a]
    FPU_ESC4_EA(0x0e, b);      // FMUL qword [b]
    FPU_ESC6_Normal(0xc1);     // FADDP ST(1), ST
    FPU_ESC5_EA(0x16, out);    // FST qword [out]
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 4);
}
BENCHMARK(BM_FpuX87Mix);
