#include "support/fake_time.h"

#include <cmath>
#include <stdexcept>

#include "cpu/cpu.h"
#include "machine/pic.h"

FakeTime::FakeTime(int32_t cycles_per_ms) {
  if (cycles_per_ms <= 0) throw std::invalid_argument("FakeTime needs a positive cycle count");
  CPU_CycleMax = cycles_per_ms;
  CPU_CycleLeft = cycles_per_ms;
  CPU_Cycles = 0;
  CPU_IODelayRemoved = 0;
  PIC_ResetEventQueue();
}

double FakeTime::Now() const { return PIC_FullIndex(); }

int64_t FakeTime::NowCycles() const { return int64_t(PIC_Ticks) * CPU_CycleMax + PIC_TickIndexND(); }

// One step of the main loop between slices: run the queue, or start the
// next millisecond when this one is used up.
void FakeTime::next_slice() {
  while (!PIC_RunQueue()) TIMER_AddTick();
  slices++;
  last_slice = CPU_Cycles;
}

void FakeTime::AdvanceCycles(int64_t cycles) {
  const int64_t target = NowCycles() + cycles;
  for (;;) {
    const int64_t left = target - NowCycles();
    if (CPU_Cycles > 0) {
      if (left <= 0) return;
      // The fake decoder: use up the slice, or as much of it as the run needs.
      CPU_Cycles -= int32_t(left < CPU_Cycles ? left : CPU_Cycles);
      continue;
    }
    next_slice();
    if (left <= 0) return;
  }
}

void FakeTime::AdvanceMs(double ms) { AdvanceCycles(std::llround(ms * CPU_CycleMax)); }

void FakeTime::AdvanceTo(double ms) {
  const double ahead = ms - Now();
  if (ahead > 0) AdvanceMs(ahead);
}
