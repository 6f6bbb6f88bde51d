// The event queue and the 1 ms tick list on fake time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "support/fake_time.h"

namespace {

// Checks when queued events run and how they divide a millisecond of 3000 cycles into slices.
// Handlers log to the globals ran and ran_at, which SetUp clears for each test. The tests add
// events, then either advance the fake clock or set the cycle counters and call PIC_RunQueue
// themselves. CPU_Cycles is what remains of the current slice, CPU_CycleLeft what remains of the
// millisecond outside it.
std::vector<Bitu> ran;
std::vector<double> ran_at;

void record(Bitu val) {
  ran.push_back(val);
  ran_at.push_back(PIC_FullIndex());
}
void other(Bitu) {}

class EventQueue : public ::testing::Test {
protected:
  void SetUp() override {
    ran.clear();
    ran_at.clear();
  }
  FakeTime time{3000};
};

TEST_F(EventQueue, EqualDueTimesRunInTheOrderAdded) {
  PIC_AddEvent(record, 0.25f, 1);
  PIC_AddEvent(record, 0.5f, 4);
  // Same due time as value 1, so it must queue behind it, yet ahead of value 4 at 0.5.
  PIC_AddEvent(record, 0.25f, 2);
  PIC_AddEvent(record, 0.25f, 3);
  PIC_AddEvent(record, 0.1f, 0);
  time.AdvanceMs(1);
  EXPECT_EQ(ran, (std::vector<Bitu>{0, 1, 2, 3, 4}));
}

void add_zero_delay(Bitu) { PIC_AddEvent(record, 0.0f, 7); }

TEST_F(EventQueue, ZeroDelayFromAHandlerRunsInTheSamePass) {
  PIC_AddEvent(add_zero_delay, 0.0f);
  ASSERT_TRUE(PIC_RunQueue());
  EXPECT_EQ(ran, (std::vector<Bitu>{7}));
}

TEST_F(EventQueue, AnEventCutsTheRunningSliceAndTheNextSliceEndsOnIt) {
  time.AdvanceCycles(0);  // inside the first slice of millisecond 0
  ASSERT_EQ(CPU_Cycles, 3000);
  // 0.5 ms is cycle 1500, inside the running slice. The slice is cut to 0 and its 3000 cycles are
  // handed back, so the next PIC_RunQueue can hand out just 1500.
  PIC_AddEvent(record, 0.5f, 1);
  EXPECT_EQ(CPU_Cycles, 0) << "the slice ends at once";
  EXPECT_EQ(CPU_CycleLeft, 3000);

  ASSERT_TRUE(PIC_RunQueue());
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(CPU_Cycles, 1500);
  CPU_Cycles = 0;  // the decoder uses it up
  ASSERT_TRUE(PIC_RunQueue());
  EXPECT_EQ(ran, (std::vector<Bitu>{1}));
  EXPECT_EQ(CPU_Cycles, 1500) << "the rest of the millisecond";
}

TEST_F(EventQueue, AnEventDueAfterTheSliceLeavesItRunning) {
  time.AdvanceCycles(0);
  PIC_AddEvent(record, 2.0f, 1);
  EXPECT_EQ(CPU_Cycles, 3000);
}

TEST_F(EventQueue, RunQueueWithTheMillisecondUsedUpRunsNothing) {
  PIC_AddEvent(record, 0.0f, 1);
  // Both counters at zero mean the millisecond is over: even a due event waits until the next
  // tick.
  CPU_CycleLeft = 0;
  CPU_Cycles = 0;
  EXPECT_FALSE(PIC_RunQueue());
  EXPECT_TRUE(ran.empty());
}

TEST_F(EventQueue, TickShiftsPendingIndicesByOneMillisecond) {
  PIC_AddEvent(record, 1.25f, 1);
  time.AdvanceMs(1);
  ASSERT_EQ(PIC_Ticks, 1u);
  // The tick takes 1 off the index 1.25, and 0.25 ms is 750 cycles.
  EXPECT_EQ(time.last_slice, 750) << "due at 0.25 of the new millisecond";
  time.AdvanceCycles(749);
  EXPECT_TRUE(ran.empty());
  time.AdvanceCycles(1);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_DOUBLE_EQ(ran_at[0], 1.25);
}

TEST_F(EventQueue, RemoveByHandlerAndByHandlerAndValue) {
  PIC_AddEvent(record, 0.1f, 1);
  PIC_AddEvent(other, 0.2f, 1);
  PIC_AddEvent(record, 0.3f, 2);
  PIC_AddEvent(record, 0.4f, 1);
  // Handler and value must both match, so record with 2 and other with 1 survive; other leaves no
  // trace in ran.
  PIC_RemoveSpecificEvents(record, 1);
  time.AdvanceMs(1);
  EXPECT_EQ(ran, (std::vector<Bitu>{2}));

  PIC_AddEvent(record, 0.1f, 1);
  PIC_AddEvent(record, 0.2f, 2);
  PIC_RemoveEvents(record);
  time.AdvanceMs(1);
  // ran still holds the 2 from the first half; an event that escaped removal would have added to
  // it.
  EXPECT_EQ(ran, (std::vector<Bitu>{2}));
}

int periodic_runs = 0;
void periodic(Bitu) {
  periodic_runs++;
  // While a handler runs, the delay counts from the due time of its event, so a late run does not
  // shift the period.
  PIC_AddEvent(periodic, 0.2f);
}

TEST_F(EventQueue, LateEventsReArmFromTheirDueTimeNotFromNow) {
  periodic_runs = 0;
  PIC_AddEvent(periodic, 0.2f);
  // The decoder overran: 2000 cycles (0.667 ms) passed before the queue ran.
  CPU_CycleLeft = 1000;
  CPU_Cycles = 0;
  ASSERT_TRUE(PIC_RunQueue());
  EXPECT_EQ(periodic_runs, 3) << "due at 0.2, 0.4 and 0.6";
  // 0.8 ms is cycle 2400 and 2000 have passed. Counting from now would give one run and a next
  // slice of 600.
  EXPECT_EQ(CPU_Cycles, 400) << "next due at 0.8 ms";
  PIC_RemoveEvents(periodic);
}

TEST_F(EventQueue, AFullPoolEndsTheEmulationNamingTheHandler) {
  // With the event below this makes 512, the pool's capacity.
  for (int i = 0; i < 511; i++) PIC_AddEvent(other, 5.0f + float(i));
  PIC_AddEvent(record, 9.0f);
  try {
    PIC_AddEvent(record, 1.0f);
    FAIL() << "the 513th event was accepted";
  } catch (EmulationEnded const& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("event queue full"), std::string::npos) << msg;
    char holder[32];
    // An event added without a name is identified by its handler's address, and the message picks
    // the handler with the most entries.
    snprintf(holder, sizeof holder, "%p holds 511", reinterpret_cast<void*>(other));
    EXPECT_NE(msg.find(holder), std::string::npos) << msg;
  }
}

TEST_F(EventQueue, AFullPoolNamesTheEventsThatCarryAName) {
  for (int i = 0; i < 511; i++) PIC_AddEvent(other, 5.0f + float(i), 0, "leaky device");
  PIC_AddEvent(record, 9.0f);
  try {
    PIC_AddEvent(record, 1.0f, 0, "probe");
    FAIL() << "the 513th event was accepted";
  } catch (EmulationEnded const& e) {
    EXPECT_STREQ(e.what(),
                 "PIC: event queue full (512 events pending) adding \"probe\"; \"leaky device\" holds 511 of them");
  }
}

TEST_F(EventQueue, AHandlerCanReArmItselfWhenThePoolIsFull) {
  periodic_runs = 0;
  for (int i = 0; i < 511; i++) PIC_AddEvent(other, 5.0f);
  // The pool is now full, so the queue has to free the running event's entry before calling the
  // handler, or re-arming would throw.
  PIC_AddEvent(periodic, 0.2f);
  EXPECT_NO_THROW(time.AdvanceMs(1));
  // Due at 0.2, 0.4, 0.6, 0.8 and 1.0.
  EXPECT_EQ(periodic_runs, 5);
  PIC_RemoveEvents(periodic);
}

std::vector<char> ticks;
void tick_a() { ticks.push_back('a'); }
void tick_b() { ticks.push_back('b'); }
void tick_once() {
  ticks.push_back('o');
  // Removes itself while TIMER_AddTick is walking the list, which must still reach the handlers
  // after it.
  TIMER_DelTickHandler(tick_once);
}

TEST_F(EventQueue, TickHandlersRunNewestFirstAndMayRemoveThemselves) {
  ticks.clear();
  TIMER_AddTickHandler(tick_a);
  TIMER_AddTickHandler(tick_once);
  TIMER_AddTickHandler(tick_b);
  TIMER_AddTick();
  TIMER_AddTick();
  TIMER_DelTickHandler(tick_a);
  TIMER_DelTickHandler(tick_b);
  TIMER_DelTickHandler(tick_b);  // already gone: nothing happens
  TIMER_AddTick();
  // First tick "boa", second "ba", third nothing.
  EXPECT_EQ(std::string(ticks.begin(), ticks.end()), "boaba");
  EXPECT_EQ(PIC_Ticks, 3u);
  // Each tick sets the budget afresh; unused cycles do not add up over the three ticks.
  EXPECT_EQ(CPU_CycleLeft, 3000);
}

}  // namespace
