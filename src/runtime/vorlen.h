// The main loop and its re-entrant runner, pacing, the power-on chain and
// the machine type. E_Exit, which ends the emulation, is a host service
// (runtime/host.h, included here for the files that reach it through this
// header).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/host.h"
#include "runtime/types.h"

// One pass of a main loop: 0 to be called again, non-zero ends
// VORLEN_RunMachine.
using LoopHandler = Bitu (*)();

Bitu VORLEN_RunMachine();
// How many VORLEN_RunMachine calls are running, nested in one another: 1
// while only guest code runs under the first caller, more while native code
// (a program, a service) runs guest code of its own.
unsigned VORLEN_RunDepth();
void VORLEN_SetLoop(LoopHandler handler);
void VORLEN_SetNormalLoop();
Bitu Normal_Loop();
// Between emulated milliseconds: grants time against the host clock, sleeps
// when ahead, retunes CPU_CycleMax in the automatic cycle modes.
void increaseticks();
// Fast-forward on (pacing off) or off.
void VORLEN_UnlockSpeed(bool pressed);

// Fixed cycles above this are cut to it (the automatic modes' own limit).
constexpr int32_t VORLEN_FIXED_CYCLES_MAX = 2000000;
// Host time one retro_run's emulation may hold the host in fixed cycles
// before the host gets its frame late.
constexpr uint32_t VORLEN_HOLD_LIMIT_MS = 1000;
// The emulation hands the host its frame and waits (VORLEN_PacingSuspended)
// until the host resumes it (VORLEN_PacingResumed). The time between is the
// host's: it is granted as emulated time but is no sign that the emulation
// fell behind; what the host spent in it waiting (not using the processor)
// is time the emulation could have had; and the speed guard's hold starts
// again.
void VORLEN_PacingSuspended();
void VORLEN_PacingResumed();

// Pacing of emulated time against host time.
struct VORLEN_Pacing {
  uint32_t ticksRemain = 0;     // emulated ms to run before the host clock is read again
  uint32_t ticksLast = 0;       // host ms at the last reading
  uint32_t ticksAdded = 0;      // ms granted at the last reading (at most 20)
  int32_t ticksDone = 0;        // host ms since the last cycle adjustment, less the time slept
  uint32_t ticksScheduled = 0;  // emulated ms granted since the last cycle adjustment
  bool ticksLocked = false;     // fast-forward: pacing is off
  int32_t lastsleepDone = -1;   // ticksDone at the previous sleep
  uint32_t sleepindex = 0;      // position in the sleep pattern
  uint64_t sleep1count = 0;     // sleeps of exactly 1 ms since the last adjustment
  bool autoadjust_remembered = false;  // auto-adjust was on when fast-forward began
  uint32_t suspendedAt = 0;     // host ms at the last hand-over to the host
  uint32_t suspendedCpu = 0;    // the thread's processor ms then
  int32_t awayMs = 0;           // host ms spent suspended since the last reading
  int32_t awayIdleMs = 0;       // of which the host waited
};
extern VORLEN_Pacing pacing;

// The host as the pacing sees it: milliseconds of a monotonic clock (free
// to wrap), a sleep, the late hand-over (HOST_HandOverLate), and the
// processor time this thread has used in milliseconds (the emulation and the
// host share the thread). Tests install fake ones; null members restore the
// host's own.
struct VORLEN_HostClock {
  uint32_t (*now_ms)() = nullptr;
  void (*sleep_ms)(uint32_t ms) = nullptr;
  void (*hand_over_late)() = nullptr;
  uint32_t (*thread_cpu_ms)() = nullptr;
};
void VORLEN_SetHostClock(VORLEN_HostClock clock);
uint32_t VORLEN_HostMilliseconds();
// Power-on state: nothing granted, host time now, pacing on, Normal_Loop.
void VORLEN_ResetPacing();

class Section;
// Registers every configuration section, property, help text and init
// function of the power-on chain, and the start function.
void VORLEN_Init();
void VORLEN_RealInit(Section* section);

// The emulated machine type and SVGA chipset, set once from the
// configuration at power-on.
enum MachineType { MCH_HERC = 0, MCH_CGA = 1, MCH_TANDY = 2, MCH_PCJR = 3, MCH_EGA = 4, MCH_VGA = 5 };
enum SVGACards { SVGA_None = 0, SVGA_S3Trio, SVGA_TsengET4K, SVGA_TsengET3K, SVGA_ParadisePVGA1A };
extern MachineType machine;
extern SVGACards svgaCard;
// Sets machine, svgaCard and the video BIOS's VESA flags for a "machine"
// value; false (VGA without SVGA) for a name that is none.
bool VORLEN_SetMachineType(std::string const& name);

inline bool IS_TANDY_ARCH() { return machine == MCH_TANDY || machine == MCH_PCJR; }
inline bool IS_EGAVGA_ARCH() { return machine == MCH_EGA || machine == MCH_VGA; }
inline bool IS_VGA_ARCH() { return machine == MCH_VGA; }
