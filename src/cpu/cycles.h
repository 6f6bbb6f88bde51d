// The cycle counters of the running slice. Devices and the event queue read
// them to tell the time inside the emulated millisecond (machine/pic.h);
// code that charges time lowers CPU_Cycles and adds what it took to
// CPU_IODelayRemoved. Defined in cpu.cpp; cycle control (auto-adjust,
// limits) is in cpu/cpu.h.
#pragma once

#include <cstdint>

#include "runtime/types.h"

extern CORE_DATA int32_t CPU_Cycles;          // cycles of the current slice not yet run
extern CORE_DATA int32_t CPU_CycleLeft;       // cycles of the millisecond after this slice
extern CORE_DATA int32_t CPU_CycleMax;        // cycles per emulated millisecond
extern CORE_DATA int64_t CPU_IODelayRemoved;  // cycles taken out of slices so far
