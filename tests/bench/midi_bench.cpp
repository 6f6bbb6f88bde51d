// MIDI cost: one byte written to the MPU-401's data port in UART mode,
// through MIDI output's parser, until the host's MIDI interface has it.
// Note-on messages with running status, as a game's music streams them.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "machine/inout.h"
#include "sound/midi.h"
#include "sound/mpu401.h"
#include "support/fake_midi_host.h"
#include "support/sound_board.h"

namespace {

void BM_Mpu401UartByteToTheHost(benchmark::State& state) {
  testsupport::FakeMidiHost host;
  SoundBoard board({"midi:mpu401=intelligent"});
  MIDI_Init(board.section("midi"));
  MPU401_Init(board.section("midi"));
  IO_WriteB(0x331, 0x3f);  // UART mode
  IO_ReadB(0x330);
  host.bytes.reserve(1 << 20);
  host.deltas.reserve(1 << 20);
  IO_WriteB(0x330, 0x90);
  uint8_t note = 0;
  for (auto _ : state) {
    IO_WriteB(0x330, note);
    IO_WriteB(0x330, 0x64);
    note = uint8_t((note + 1) & 0x7f);
    if (host.bytes.size() > (1 << 19)) {
      host.bytes.clear();
      host.deltas.clear();
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2);
  state.counters["ns_per_byte"] =
      benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mpu401UartByteToTheHost);

}  // namespace
