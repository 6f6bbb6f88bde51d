// Emulated time without a CPU: the main loop's queue/decoder/tick cycle with
// a decoder that only uses up its slice. Devices see the same counters,
// slice cuts and tick shifts as in the real machine.
//
// After every Advance call the machine stands inside a slice and every event
// due at or before the new time has run, so port accesses made next behave
// like guest IN/OUT instructions at that moment (they pay the I/O delay,
// which moves time on by a few cycles).
#pragma once

#include <cstdint>

class FakeTime {
public:
  // Sets CPU_CycleMax, refills the counters and empties the event queue
  // (PIC_Ticks = 0): time 0, at the start of a millisecond, between slices.
  explicit FakeTime(int32_t cycles_per_ms = 3000);

  // Runs the loop until `cycles` more cycles of emulated time have passed.
  // CPU_CycleMax must not change during a call.
  void AdvanceCycles(int64_t cycles);
  // The same in milliseconds, rounded to whole cycles.
  void AdvanceMs(double ms);
  // Runs until the full index reaches `ms` (nothing when it already has).
  void AdvanceTo(double ms);

  // Emulated time in ms (the full index) and in cycles since construction.
  double Now() const;
  int64_t NowCycles() const;

  // Decoder slices handed out so far and the length of the last one.
  int64_t slices = 0;
  int32_t last_slice = 0;

private:
  void next_slice();
};
