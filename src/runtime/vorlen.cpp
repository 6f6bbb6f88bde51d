// The main loop and emulated time.
//
// Normal_Loop alternates between the event queue and the CPU decoder, calls
// the native handler behind a callback number, and starts each emulated
// millisecond (TIMER_AddTick) while time is granted. increaseticks grants
// time against the host clock: it sleeps when the emulation is ahead, lets
// at most 20 ms be caught up in a row, and in the automatic cycle modes
// retunes CPU_CycleMax so that the emulation uses about 97% of host time:
// at 90% max ran a tenth slower than the fixed setting the host sustains.
//
// Fixed cycles stay what the user set, whatever the host's load: the guest
// sees the same speed on a fast host and on a busy one. Above
// VORLEN_FIXED_CYCLES_MAX they are cut at once (the same cut on every host).
// When one retro_run's emulation keeps the host VORLEN_HOLD_LIMIT_MS or
// longer, the host gets its frame late, before the emulated frame is done,
// and the emulation goes on at the next retro_run; this is logged once.
// Without it a cycles setting the host cannot run holds retro_run for
// seconds or minutes, and the host's menu with it.
//
// The host's time while the emulation waits for its next retro_run is
// granted as emulated time, but is no sign that the emulation fell behind,
// and what the host spent in it waiting (for vsync) counts as not used, as
// the emulation's own sleeps do: counted, a host that paces its frames
// looked like an emulation far behind or fully busy, and the automatic
// modes cut their cycles by a third at every frame. Falling behind is what
// running a grant took beyond the grant: a burst of granted time run flat
// out is not.
//
// The host clock is monotonic and compared through signed differences, so
// neither its wrap nor a clock step freezes the pacing; a reading behind the
// last one counts as no time passed. The cycle ratio is computed wide and in
// floating point, so a long stall or a ratio of 0 neither overflows nor
// divides by zero.
#include "runtime/vorlen.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>

#include "cpu/cpu.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "runtime/host.h"

VORLEN_Pacing pacing;

static uint32_t monotonic_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

static uint32_t thread_cpu_ms() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

static void sleep_ms(uint32_t ms) {
  timespec delay = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
  nanosleep(&delay, nullptr);
}

static VORLEN_HostClock host_clock = {monotonic_ms, sleep_ms, HOST_HandOverLate, thread_cpu_ms};

void VORLEN_SetHostClock(VORLEN_HostClock clock) {
  host_clock.now_ms = clock.now_ms ? clock.now_ms : monotonic_ms;
  host_clock.sleep_ms = clock.sleep_ms ? clock.sleep_ms : sleep_ms;
  host_clock.hand_over_late = clock.hand_over_late ? clock.hand_over_late : HOST_HandOverLate;
  host_clock.thread_cpu_ms = clock.thread_cpu_ms ? clock.thread_cpu_ms : thread_cpu_ms;
}

uint32_t VORLEN_HostMilliseconds() { return host_clock.now_ms(); }

static LoopHandler loop = Normal_Loop;

static int32_t clamp_int32(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

namespace {

// The guard's measurement: host time since the emulation was last resumed.
struct SpeedGuard {
  bool started = false;
  uint32_t start_ms = 0;
  bool late_logged = false;  // the late frames are logged once
};
SpeedGuard guard;

void cap_fixed_cycles(int32_t cycles) {
  char text[160];
  std::snprintf(text, sizeof(text),
                "%d cycles per millisecond are more than this host runs in time; fixed cycles capped at %d",
                int(CPU_CycleMax), int(cycles));
  HOST_LogWarning(text);
  CPU_CycleMax = cycles;
}

// At the start of every emulated millisecond. CPU_CycleMax is never
// changed for the host's sake.
void guard_fixed_cycles() {
  if (CPU_CycleAutoAdjust) {
    guard.started = false;  // the automatic modes regulate themselves
    return;
  }
  if (CPU_CycleMax > VORLEN_FIXED_CYCLES_MAX) cap_fixed_cycles(VORLEN_FIXED_CYCLES_MAX);
  const uint32_t now = host_clock.now_ms();
  if (!guard.started) {
    guard.started = true;
    guard.start_ms = now;
    return;
  }
  if (int32_t(now - guard.start_ms) < int32_t(VORLEN_HOLD_LIMIT_MS)) return;
  if (!guard.late_logged) {
    guard.late_logged = true;
    char text[160];
    std::snprintf(text, sizeof(text),
                  "%d fixed cycles per millisecond run slower than real time on this host; frames come late",
                  int(CPU_CycleMax));
    HOST_LogWarning(text);
  }
  guard.started = false;
  host_clock.hand_over_late();
}

}  // namespace

void VORLEN_PacingSuspended() {
  pacing.suspendedAt = host_clock.now_ms();
  pacing.suspendedCpu = host_clock.thread_cpu_ms();
}

void VORLEN_PacingResumed() {
  const int32_t away = int32_t(host_clock.now_ms() - pacing.suspendedAt);
  const int32_t used = int32_t(host_clock.thread_cpu_ms() - pacing.suspendedCpu);
  if (away > 0) {
    pacing.awayMs = clamp_int32(int64_t(pacing.awayMs) + away);
    pacing.awayIdleMs = clamp_int32(int64_t(pacing.awayIdleMs) + std::clamp(away - used, int32_t(0), away));
  }
  guard.started = false;
}

void VORLEN_SetLoop(LoopHandler handler) { loop = handler; }
void VORLEN_SetNormalLoop() { loop = Normal_Loop; }

void VORLEN_ResetPacing() {
  guard.started = false;
  pacing.awayMs = 0;
  pacing.awayIdleMs = 0;
  pacing.ticksRemain = 0;
  pacing.ticksLast = host_clock.now_ms();
  pacing.ticksLocked = false;
  loop = Normal_Loop;
}

static unsigned run_depth = 0;

unsigned VORLEN_RunDepth() { return run_depth; }

Bitu VORLEN_RunMachine() {
  struct Nesting {
    Nesting() { run_depth++; }
    ~Nesting() { run_depth--; }
  } nesting;
  Bitu ret;
  do {
    try {
      ret = loop();
    } catch (const CPU_AbandonedFault& abandoned) {
      ret = abandoned.result;
    }
  } while (!ret);
  return ret;
}

Bitu Normal_Loop() {
  for (;;) {
    if (PIC_RunQueue()) {
      Bits ret = (*cpudecoder)();
      if (ret < 0) return 1;
      if (ret > 0) {
        if (Bitu(ret) >= CB_MAX) return 0;
        // Numbers allocated without a handler have no callback instruction
        // in their stub; only a guest can have written one.
        const CallBack_Handler handler = CallBack_Handlers[ret];
        if (!handler) E_Exit("Illegal CallBack Called");
        Bitu handler_ret = handler();
        if (handler_ret) return handler_ret;
      }
    } else {
      GFX_Events();
      if (pacing.ticksRemain > 0) {
        guard_fixed_cycles();
        TIMER_AddTick();
        pacing.ticksRemain--;
      } else {
        increaseticks();
        return 0;
      }
    }
  }
}

static void reset_adjustment() {
  CPU_IODelayRemoved = 0;
  pacing.ticksDone = 0;
  pacing.ticksScheduled = 0;
  pacing.lastsleepDone = -1;
  pacing.sleep1count = 0;
}

// The share of host time the automatic modes aim at (at 100%), times 1024.
constexpr int64_t USED_TARGET = 97 * 1024;

// The emulation used ratio/1024 of USED_TARGET of host time at
// CPU_CyclePercUsed; aim CPU_CycleMax at the figure that would use exactly
// that.
static void adjust_cycles(uint32_t behind) {
  const int32_t done = pacing.ticksDone < 1 ? 1 : pacing.ticksDone;
  const int64_t scheduled = pacing.ticksScheduled;
  int32_t ratio = clamp_int32(int64_t(CPU_CyclePercUsed) * USED_TARGET / 10000 * scheduled / done);
  int32_t new_cycle_max = CPU_CycleMax;
  bool checked = true;  // the plausibility checks below still apply

  const int64_t cproc = int64_t(CPU_CycleMax) * scheduled;
  const double removed = cproc >= 1 ? double(CPU_IODelayRemoved) / double(cproc) : 1.0;
  if (removed < 1.0) {
    const double kept = 1.0 - removed;
    ratio = clamp_int32(int64_t(kept * ratio));
    if (scheduled >= 250 && done < 10 && ratio > 16384) ratio = 16384;
    if (scheduled >= 250 && done < 10 && ratio > 5120 && CPU_CycleMax > 50000) ratio = 5120;
    if (behind >= 16 && scheduled >= 5 && scheduled <= 20 && ratio > 800) ratio = 800;
    if (ratio > 1024) {
      int64_t scaled = int64_t(CPU_CycleMax) * int64_t((ratio - 1024) * kept + 1024);
      int64_t raised = 1 + (CPU_CycleMax >> 1) + scaled / 2048;
      new_cycle_max = clamp_int32(raised < 200 ? 200 : raised);
      checked = false;
    } else if (ratio > 0) {
      new_cycle_max = clamp_int32(1 + int64_t(CPU_CycleMax * (1.0 + kept) / (kept + 1024.0 / ratio)));
    }
  }
  if (checked) {
    if (ratio <= 10) return reset_adjustment();
    if (new_cycle_max < 200) new_cycle_max = 200;
    if (done >= 700 && ratio < 121) return reset_adjustment();
  }
  CPU_CycleMax = new_cycle_max;
  const int32_t limit = CPU_CycleLimit > 0 ? CPU_CycleLimit : 2000000;
  if (uint32_t(CPU_CycleMax) > uint32_t(limit)) CPU_CycleMax = limit;
  reset_adjustment();
}

static constexpr uint32_t sleeppattern[7] = {2, 2, 3, 2, 2, 4, 2};

void increaseticks() {
  if (pacing.ticksLocked) {
    pacing.awayMs = 0;
    pacing.awayIdleMs = 0;
    pacing.ticksRemain = 5;
    pacing.ticksLast = host_clock.now_ms();
    pacing.ticksAdded = 0;
    pacing.ticksDone = 0;
    pacing.ticksScheduled = 0;
    return;
  }
  const uint32_t now = host_clock.now_ms();
  const int32_t last_grant = int32_t(pacing.ticksAdded);
  pacing.ticksScheduled += pacing.ticksAdded;
  const int32_t elapsed = int32_t(now - pacing.ticksLast);
  const bool adjusting = CPU_CycleAutoAdjust && !CPU_SkipCycleAutoAdjust;

  if (elapsed <= 0) {
    if (elapsed < 0) pacing.ticksLast = now;  // the clock went back: start over from here
    pacing.ticksAdded = 0;
    uint32_t sleep_for = 1;
    if (adjusting && pacing.sleep1count >= 3) {
      if (pacing.ticksDone != pacing.lastsleepDone) pacing.sleepindex = 0;
      sleep_for = sleeppattern[pacing.sleepindex];
      pacing.sleepindex = (pacing.sleepindex + 1) % 7;
    }
    host_clock.sleep_ms(sleep_for);
    const int32_t slept = int32_t(host_clock.now_ms() - now);
    if (adjusting && slept == 1) pacing.sleep1count++;
    pacing.lastsleepDone = pacing.ticksDone;
    pacing.ticksDone = pacing.ticksDone > slept ? pacing.ticksDone - slept : 0;
    return;
  }

  // The host's time in there is granted; what it waited in counts as not
  // used, like a sleep. The emulation fell behind by what running the last
  // grant took beyond the grant itself, the host's time left out.
  const int32_t away = std::min(pacing.awayMs, elapsed);
  const int32_t away_idle = std::min(pacing.awayIdleMs, away);
  pacing.awayMs = 0;
  pacing.awayIdleMs = 0;
  const uint32_t behind = uint32_t(std::clamp(elapsed - away - last_grant, int32_t(0), int32_t(20)));
  pacing.ticksRemain = uint32_t(elapsed);
  pacing.ticksLast = now;
  pacing.ticksDone = clamp_int32(int64_t(pacing.ticksDone) + elapsed - away_idle);
  if (pacing.ticksRemain > 20) pacing.ticksRemain = 20;
  pacing.ticksAdded = pacing.ticksRemain;

  if (!adjusting) return;
  if (pacing.ticksScheduled >= 250 || pacing.ticksDone >= 250 || (behind >= 16 && pacing.ticksScheduled >= 5)) {
    adjust_cycles(behind);
  } else if (behind >= 16) {
    // Far behind right after a change: back off at once.
    CPU_CycleMax /= 3;
    if (CPU_CycleMax < 200) CPU_CycleMax = 200;
  }
}

void VORLEN_UnlockSpeed(bool pressed) {
  if (pressed) {
    GFX_ShowMsg("Fast Forward ON");
    pacing.ticksLocked = true;
    if (CPU_CycleAutoAdjust) {
      pacing.autoadjust_remembered = true;
      CPU_CycleAutoAdjust = false;
      CPU_CycleMax /= 3;
      if (CPU_CycleMax < 1000) CPU_CycleMax = 1000;
    }
  } else {
    GFX_ShowMsg("Fast Forward OFF");
    pacing.ticksLocked = false;
    if (pacing.autoadjust_remembered) {
      pacing.autoadjust_remembered = false;
      CPU_CycleAutoAdjust = true;
    }
  }
}
