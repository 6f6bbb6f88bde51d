// DOS kernel speed: INT 21h round trips (AH=30h) from a guest loop through
// the real CPU, the callback and the dispatcher (calls per second of host
// time), and reading a 16 MB file with AH=3Fh in 32 KB pieces (bytes per
// second of host time; the guest's cycle charge per byte is emulated time
// and not counted), from a memory drive and from a host directory drive.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "drives/drive_local.h"
#include "machine/mem.h"
#include "support/dos_machine.h"
#include "support/temp_dir.h"

namespace {

void BM_Int21RoundTrip(benchmark::State& state) {
  DosMachine m;
  constexpr uint16_t kCalls = 50000;
  for (auto _ : state) {
    m.bios.loop.LoadProgram("dos_int21_loop");
    reg_ecx = kCalls;
    if (m.bios.loop.Run(1000000.0f) != BareMachine::kPass) state.SkipWithError("the loop did not finish");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}
BENCHMARK(BM_Int21RoundTrip)->Unit(benchmark::kMillisecond);

void BM_Read16MBIn32KBPieces(benchmark::State& state) {
  DosMachine m;
  constexpr size_t kSize = 16 * 1024 * 1024;
  m.c->AddFile("BIG.DAT", std::vector<uint8_t>(kSize, 0x5a));
  for (auto _ : state) {
    m.bios.loop.LoadProgram("dos_read_loop");
    if (m.bios.loop.Run(1000000.0f) != BareMachine::kPass) state.SkipWithError("the read loop failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_Read16MBIn32KBPieces)->Unit(benchmark::kMillisecond);

void BM_Read16MBFromAHostDirectory(benchmark::State& state) {
  DosMachine m;
  constexpr size_t kSize = 16 * 1024 * 1024;
  testsupport::TempDir dir;
  std::string data(kSize, 'Z');
  std::fill(data.end() - 0x8000, data.end(), 'Y');  // the last piece, checked below
  dir.write("BIG.DAT", data);
  delete Drives[2];
  Drives[2] = new localDrive((dir.path() + "/").c_str(), 512, 32, 32765, 16000, 0xf8);
  for (auto _ : state) {
    m.bios.loop.LoadProgram("dos_read_loop");
    if (m.bios.loop.Run(1000000.0f) != BareMachine::kPass) state.SkipWithError("the read loop failed");
    if (mem_readb(0x20000) != 'Y') state.SkipWithError("the read loop stopped early");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_Read16MBFromAHostDirectory)->Unit(benchmark::kMillisecond);

}  // namespace
