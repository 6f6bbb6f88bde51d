// The main loop and emulated time: increaseticks on a fake host clock,
// fast-forward, and Normal_Loop with a scripted decoder over the real event
// queue.
#include "runtime/vorlen.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "cpu/cpu.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "support/fake_time.h"

namespace {

uint32_t fake_now = 0;
std::vector<uint32_t> sleeps;
void fake_sleep(uint32_t ms) {
  sleeps.push_back(ms);
  fake_now += ms;
}
uint32_t fake_clock() { return fake_now; }

struct CycleState {
  int32_t max;
  bool autoadjust;
  int32_t perc_used = 100;
  int32_t limit = -1;
};

class Pacing : public ::testing::Test {
protected:
  void SetUp() override {
    VORLEN_SetHostClock({fake_clock, fake_sleep});
    fake_now = 5000;
    sleeps.clear();
    pacing = VORLEN_Pacing{};
    pacing.ticksLast = fake_now;
    CPU_SkipCycleAutoAdjust = false;
    CPU_IODelayRemoved = 0;
  }
  void TearDown() override {
    VORLEN_SetHostClock({});
    CPU_CycleAutoAdjust = false;
    CPU_CyclePercUsed = 100;
    CPU_CycleLimit = -1;
    CPU_CycleMax = 3000;
  }
  void cycles(CycleState s) {
    CPU_CycleMax = s.max;
    CPU_CycleAutoAdjust = s.autoadjust;
    CPU_CyclePercUsed = s.perc_used;
    CPU_CycleLimit = s.limit;
  }
  // Moves the host clock on by `ms`, consults it, and returns the grant.
  uint32_t step(uint32_t ms) {
    fake_now += ms;
    pacing.ticksRemain = 0;  // as the loop leaves it when it consults the clock
    increaseticks();
    return pacing.ticksRemain;
  }
};

TEST_F(Pacing, AStandingClockSleepsOneMillisecondAndGrantsNothing) {
  cycles({3000, false});
  for (int i = 0; i < 3; i++) {
    fake_now = pacing.ticksLast;  // the clock has not moved since the last grant
    increaseticks();
    EXPECT_EQ(pacing.ticksRemain, 0u);
  }
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1, 1, 1}));
}

TEST_F(Pacing, AStallGrantsAtMostTwentyMilliseconds) {
  cycles({3000, false});
  EXPECT_EQ(step(100), 20u);
  EXPECT_EQ(pacing.ticksDone, 100);
  EXPECT_EQ(step(7), 7u);
  EXPECT_EQ(pacing.ticksScheduled, 20u);
  EXPECT_EQ(CPU_CycleMax, 3000);  // fixed cycles are never retuned
  EXPECT_TRUE(sleeps.empty());
}

// Sequences of clock steps with auto-adjust on; the figures are the ones the
// adjustment formula gives for them.
struct AdjustCase {
  const char* name;
  CycleState cycles;
  std::vector<uint32_t> steps;  // host ms before each consultation
  int32_t cycle_max;            // after the last one
  uint32_t scheduled;           // ticksScheduled after the last one (0: counters reset)
};

void PrintTo(const AdjustCase& c, std::ostream* os) { *os << c.name; }

class Adjust : public Pacing, public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(Adjust, RetunesCycleMax) {
  auto const& c = GetParam();
  cycles(c.cycles);
  for (uint32_t ms : c.steps) step(ms);
  EXPECT_EQ(CPU_CycleMax, c.cycle_max);
  EXPECT_EQ(pacing.ticksScheduled, c.scheduled);
}

std::vector<uint32_t> tens(int n) { return std::vector<uint32_t>(size_t(n), 10); }

INSTANTIATE_TEST_SUITE_P(
    Table, Adjust,
    ::testing::Values(
        // Far behind right after a change: a third, counters keep counting.
        AdjustCase{"FarBehindCutsToAThird", {3000, true}, {30}, 1000, 0},
        AdjustCase{"ThirdNotBelow200", {450, true}, {30}, 200, 0},
        // Once 5 ms are scheduled the full adjustment runs instead, when the
        // 20 ms granted took 16 ms more: ratio 283,
        // 1 + trunc(3000 * 2 / (1 + 1024 / 283)) = 1300.
        AdjustCase{"ThirdOnlyWhileFewScheduled", {9000, true}, {30, 40}, 1300, 0},
        // 20 ms granted that took 30 are 10 ms late, not far behind.
        AdjustCase{"AGrantRunLateIsNotFarBehind", {9000, true}, {30, 30}, 3000, 20},
        // 25 steps of 10 ms: 240 ms scheduled over 250 ms done, 97% aimed at:
        // ratio 953, 1 + trunc(10000 * 2 / (1 + 1024 / 953)) = 9641.
        AdjustCase{"SlowerHostLowersCycles", {10000, true}, tens(25), 9641, 0},
        // At 200% used the ratio is 1906: 1 + 5000 + 10000 * 1906 / 2048.
        AdjustCase{"FasterHostRaisesCycles", {10000, true, 200}, tens(25), 14307, 0},
        AdjustCase{"RaiseStopsAtTheLimit", {10000, true, 200, 12000}, tens(25), 12000, 0},
        AdjustCase{"RaiseStopsAtTwoMillion", {1900000, true, 200}, tens(25), 2000000, 0},
        // Nothing used: the ratio is 0, no division, no change.
        AdjustCase{"RatioZeroChangesNothing", {10000, true, 0}, tens(25), 10000, 0},
        AdjustCase{"NotYetDue", {10000, true}, tens(24), 10000, 230}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(Pacing, IODelayCountsAgainstTheUsedTime) {
  cycles({10000, true});
  for (int i = 0; i < 24; i++) step(10);
  CPU_IODelayRemoved = 10000 * 240 / 2;  // half of the scheduled cycles waited on I/O
  step(10);
  // ratio 953 x 0.5 = 476: 1 + trunc(10000 * 1.5 / (0.5 + 1024 / 476)) = 5658.
  EXPECT_EQ(CPU_CycleMax, 5658);
  EXPECT_EQ(CPU_IODelayRemoved, 0);
}

uint32_t fake_cpu_ms = 0;
uint32_t fake_cpu() { return fake_cpu_ms; }

// The host's time between two retro_runs: granted, never a sign of falling
// behind, and counted as used only for what the host used the processor for.
TEST_F(Pacing, TheHostsTimeIsGrantedAndOnlyItsWorkCountsAsUsed) {
  VORLEN_SetHostClock({fake_clock, fake_sleep, nullptr, fake_cpu});
  struct Case {
    const char* what;
    bool host_works;  // else it waits (vsync)
    int32_t after;
  };
  // Frames of 6 ms with the host and 4 ms of emulation. Waiting, the host
  // leaves 258 ms scheduled over 100 ms used (ratio 2561,
  // 1 + 5000 + 10000 * 2561 / 2048 = 17505); working, 248 ms scheduled take
  // 258 (ratio 954, 1 + trunc(10000 * 2 / (1 + 1024 / 954)) = 9647).
  for (auto const& c : {Case{"the host waits", false, 17505}, Case{"the host works", true, 9647}}) {
    SCOPED_TRACE(c.what);
    cycles({10000, true});
    pacing = VORLEN_Pacing{};
    pacing.ticksLast = fake_now;
    // One host wait far longer than any grant: no third.
    VORLEN_PacingSuspended();
    fake_now += 18;
    if (c.host_works) fake_cpu_ms += 18;
    VORLEN_PacingResumed();
    EXPECT_EQ(step(0), 18u);
    EXPECT_EQ(pacing.ticksDone, c.host_works ? 18 : 0);
    EXPECT_EQ(CPU_CycleMax, 10000);
    for (int frame = 0; frame < 25 && CPU_CycleMax == 10000; frame++) {
      VORLEN_PacingSuspended();
      fake_now += 6;
      if (c.host_works) fake_cpu_ms += 6;
      VORLEN_PacingResumed();
      step(4);
    }
    EXPECT_EQ(CPU_CycleMax, c.after);
  }
}

TEST_F(Pacing, SleepPatternOnceShortSleepsAreReliable) {
  cycles({3000, true});
  for (int i = 0; i < 10; i++) {
    fake_now = pacing.ticksLast;
    increaseticks();
  }
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1, 1, 1, 2, 2, 3, 2, 2, 4, 2}));
}

TEST_F(Pacing, ClockWrapAndStepBackKeepGranting) {
  cycles({3000, false});
  pacing.ticksLast = fake_now = 0xfffffff0u;
  EXPECT_EQ(step(0x20), 20u);  // across the wrap
  fake_now -= 500;  // the clock went back
  EXPECT_EQ(step(0), 0u);
  EXPECT_EQ(sleeps, std::vector<uint32_t>{1});
  EXPECT_EQ(step(9), 10u);  // counted from the reading after the step, sleep included
}

TEST_F(Pacing, FastForwardGrantsFiveWithoutSleeping) {
  cycles({9000, true});
  VORLEN_UnlockSpeed(true);
  EXPECT_FALSE(CPU_CycleAutoAdjust);
  EXPECT_EQ(CPU_CycleMax, 3000);
  VORLEN_UnlockSpeed(true);  // again while on: no second cut
  EXPECT_EQ(CPU_CycleMax, 3000);
  EXPECT_EQ(step(0), 5u);
  EXPECT_EQ(step(100), 5u);
  EXPECT_EQ(pacing.ticksDone, 0);
  EXPECT_TRUE(sleeps.empty());
  VORLEN_UnlockSpeed(false);
  EXPECT_TRUE(CPU_CycleAutoAdjust);
  EXPECT_EQ(CPU_CycleMax, 3000);  // the adjuster raises it again later
}

TEST_F(Pacing, FastForwardCutNotBelow1000AndFixedCyclesUntouched) {
  cycles({2400, true});
  VORLEN_UnlockSpeed(true);
  EXPECT_EQ(CPU_CycleMax, 1000);
  VORLEN_UnlockSpeed(false);
  cycles({2400, false});
  VORLEN_UnlockSpeed(true);
  EXPECT_EQ(CPU_CycleMax, 2400);
  VORLEN_UnlockSpeed(false);
  EXPECT_FALSE(CPU_CycleAutoAdjust);
}

// Normal_Loop over the real queue with a decoder playing a script.
std::deque<Bits> script;
int decoder_calls = 0;
Bits scripted_decoder() {
  decoder_calls++;
  CPU_Cycles = 0;
  if (script.empty()) return 0;
  Bits r = script.front();
  script.pop_front();
  return r;
}

std::vector<int> handler_calls;
Bitu handler_returns_0() { handler_calls.push_back(0); return 0; }
Bitu handler_returns_7() { handler_calls.push_back(7); return 7; }
// Runs guest code to completion from inside a handler, as native code does.
Bitu handler_nested_run() {
  handler_calls.push_back(1);
  script.push_front(3);  // the stop callback of the inner run
  Bitu inner = VORLEN_RunMachine();
  handler_calls.push_back(int(inner));
  return 0;
}
Bitu handler_stop() { handler_calls.push_back(3); return 1; }

class Loop : public ::testing::Test {
protected:
  void SetUp() override {
    saved_decoder = cpudecoder;
    for (Bitu i = 0; i < 8; i++) saved_handlers[i] = CallBack_Handlers[i];
    time = std::make_unique<FakeTime>(3000);
    cpudecoder = scripted_decoder;
    script.clear();
    handler_calls.clear();
    decoder_calls = 0;
    VORLEN_SetHostClock({fake_clock, fake_sleep});
    fake_now = 100;
    sleeps.clear();
    VORLEN_ResetPacing();
    CallBack_Handlers[1] = handler_nested_run;
    CallBack_Handlers[3] = handler_stop;
    CallBack_Handlers[5] = handler_returns_0;
    CallBack_Handlers[6] = handler_returns_7;
    pacing.ticksRemain = 100;  // time granted: slices keep coming
  }
  void TearDown() override {
    cpudecoder = saved_decoder;
    for (Bitu i = 0; i < 8; i++) CallBack_Handlers[i] = saved_handlers[i];
    VORLEN_SetHostClock({});
    time.reset();
  }
  CPU_Decoder* saved_decoder = nullptr;
  CallBack_Handler saved_handlers[8] = {};
  std::unique_ptr<FakeTime> time;
};

TEST_F(Loop, DecoderResultsDecideTheLoop) {
  struct Case {
    std::vector<Bits> script;
    Bitu result;
    std::vector<int> handlers;
  };
  const Case cases[] = {
      {{-1}, 1, {}},              // negative: stop with 1
      {{0, 0, -5}, 1, {}},        // slices spent, then stop
      {{200}, 0, {}},             // beyond the callbacks: end the pass with 0
      {{128}, 0, {}},
      {{5, -1}, 1, {0}},          // a handler returning 0 lets the guest go on
      {{6}, 7, {7}},              // a handler's non-zero result ends the loop
  };
  for (auto const& c : cases) {
    script.assign(c.script.begin(), c.script.end());
    handler_calls.clear();
    EXPECT_EQ(Normal_Loop(), c.result);
    EXPECT_EQ(handler_calls, c.handlers);
  }
}

// A guest can write the callback instruction for a number that has no
// handler (allocated, or set up without one): an orderly stop.
TEST_F(Loop, CallbackWithoutHandlerStops) {
  CallBack_Handlers[4] = nullptr;
  script = {4};
  try {
    Normal_Loop();
    ADD_FAILURE() << "no stop";
  } catch (EmulationEnded const& e) {
    EXPECT_STREQ(e.what(), "Illegal CallBack Called");
  }
}

TEST_F(Loop, NestedRunEndsAtTheStopCallback) {
  script = {1, -1};
  EXPECT_EQ(VORLEN_RunMachine(), 1u);
  EXPECT_EQ(handler_calls, (std::vector<int>{1, 3, 1}));
}

TEST_F(Loop, GrantedMillisecondsTickThenTheClockIsConsulted) {
  pacing.ticksRemain = 3;
  EXPECT_EQ(Normal_Loop(), 0u);  // three ticks, then increaseticks
  EXPECT_EQ(PIC_Ticks, 3u);
  EXPECT_EQ(sleeps, std::vector<uint32_t>{1});  // the clock had not moved
  fake_now += 4;
  EXPECT_EQ(Normal_Loop(), 0u);  // a grant of the 4 ms and the 1 ms slept
  EXPECT_EQ(pacing.ticksRemain, 5u);
  EXPECT_EQ(PIC_Ticks, 3u);
  EXPECT_EQ(Normal_Loop(), 0u);
  EXPECT_EQ(PIC_Ticks, 8u);
}

int event_runs = 0;
void count_event(Bitu) { event_runs++; }

TEST_F(Loop, EventsRunBetweenSlices) {
  event_runs = 0;
  PIC_AddEvent(count_event, 0.5f);
  PIC_AddEvent(count_event, 2.5f);
  pacing.ticksRemain = 5;
  Normal_Loop();
  EXPECT_EQ(event_runs, 2);
  EXPECT_GT(decoder_calls, 2);
}

// A host that needs 10 ms for every emulated millisecond.
Bits slow_host_decoder() {
  fake_now += 10;
  CPU_Cycles = 0;
  return 0;
}
int late_hand_overs = 0;
void count_late_hand_over() { late_hand_overs++; }

// Fixed cycles are what the guest sees, however slow the host: a setting no
// host runs is cut the same way everywhere, and a host held for a second
// gets its frame late instead.
TEST_F(Loop, FixedCyclesStayFixedAndASlowHostGetsItsFrameLate) {
  struct Case {
    const char* what;
    int32_t cycles;
    bool autoadjust;
    bool slow;
    bool fast_forward;
    bool resume_every_ms;  // the host takes the emulation back after every millisecond
    int32_t after;   // 0: the automatic mode's own
    int hand_overs;  // of 300 emulated ms
  };
  const Case cases[] = {
      {"above the limit", 5000000, false, false, false, false, VORLEN_FIXED_CYCLES_MAX, 0},
      {"slow host", 100000, false, true, false, false, 100000, 2},  // 3000 host ms, one hand-over a second
      {"slow host, fast-forward", 100000, false, true, true, false, 100000, 2},
      {"slow host, automatic mode", 100000, true, true, false, false, 0, 0},
      {"time outside the emulation", 100000, false, false, false, true, 100000, 0},
      {"at the limit, fast host", VORLEN_FIXED_CYCLES_MAX, false, false, false, false, VORLEN_FIXED_CYCLES_MAX, 0},
  };
  VORLEN_SetHostClock({fake_clock, fake_sleep, count_late_hand_over});
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    VORLEN_ResetPacing();
    late_hand_overs = 0;
    cpudecoder = c.slow ? slow_host_decoder : scripted_decoder;
    CPU_CycleMax = c.cycles;
    CPU_CycleAutoAdjust = c.autoadjust;
    pacing.ticksLocked = c.fast_forward;
    for (int ms = 0; ms < 300; ms++) {
      pacing.ticksRemain = 1;
      Normal_Loop();
      if (c.after) {
        EXPECT_EQ(CPU_CycleMax, c.after);
      }
      if (c.resume_every_ms) {
        VORLEN_PacingSuspended();
        fake_now += 1000;  // the host kept the emulation suspended
        VORLEN_PacingResumed();
      }
    }
    EXPECT_EQ(late_hand_overs, c.hand_overs);
  }
  pacing.ticksLocked = false;
  CPU_CycleAutoAdjust = false;
  CPU_CycleMax = 3000;
}

}  // namespace
