// The coroutine layer: hand-over order, stacks, exceptions, teardown.
#include "frontend/coroutine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks the coroutine calls by switching between the test's own thread of control and entry
// functions that record what they did. Entries take no arguments, so they find their partners
// through the globals here; each test that switches sets host, and the handle of what it creates,
// before its first switch. Most entries end or pause with a switch to host, which leaves them
// suspended until the test deletes them.
cothread_t host = nullptr;
cothread_t worker = nullptr;
std::vector<std::string> trace;

void ping_pong_entry() {
  // The counter lives on the coroutine's stack, so "worker 1" after "worker 0" shows a resume; a
  // restarted entry would record "worker 0" again.
  for (int i = 0;; i++) {
    trace.push_back("worker " + std::to_string(i));
    EXPECT_EQ(co_active(), worker);
    co_switch(host);
  }
}

TEST(Coroutine, SwitchesResumeWhereEachSideStopped) {
  trace.clear();
  host = co_active();
  worker = co_create(256 * 1024, ping_pong_entry);
  ASSERT_NE(worker, nullptr);
  for (int i = 0; i < 3; i++) {
    trace.push_back("host " + std::to_string(i));
    co_switch(worker);
  }
  EXPECT_EQ(co_active(), host);
  EXPECT_EQ(trace, (std::vector<std::string>{"host 0", "worker 0", "host 1", "worker 1", "host 2", "worker 2"}));
  co_delete(worker);
}

// Locals held in callee-saved registers and on the stack survive switches,
// on both sides, while the other side does floating-point work.
double checksum_on_worker = 0;
void float_entry() {
  double acc = 1.0;
  for (int i = 1;; i++) {
    // Step 1 gives 1.0 * 1.5 + 1 = 2.5 and step 2 about 5.164; the test repeats the same formula
    // after each switch, so both sides must stay in step.
    acc = acc * 1.5 + std::sqrt(double(i));
    checksum_on_worker = acc;
    co_switch(host);
  }
}

TEST(Coroutine, RegistersAndFloatingPointStateSurvive) {
  host = co_active();
  worker = co_create(256 * 1024, float_entry);
  double expected_worker = 1.0;
  unsigned long a = 7, b = 11, c = 13;
  double host_acc = 0.25;
  for (int i = 1; i <= 50; i++) {
    co_switch(worker);
    expected_worker = expected_worker * 1.5 + std::sqrt(double(i));
    ASSERT_DOUBLE_EQ(checksum_on_worker, expected_worker);
    a = a * 3 + i;
    b ^= a;
    c += b;
    host_acc = host_acc * 0.5 + i;
  }
  // The same recurrences run again without switches, so a mismatch points to host state lost
  // across one. After the first round a is 22, b is 11 ^ 22 = 29 and c is 42.
  unsigned long ea = 7, eb = 11, ec = 13;
  double eacc = 0.25;
  for (int i = 1; i <= 50; i++) {
    ea = ea * 3 + i;
    eb ^= ea;
    ec += eb;
    eacc = eacc * 0.5 + i;
  }
  EXPECT_EQ(a, ea);
  EXPECT_EQ(b, eb);
  EXPECT_EQ(c, ec);
  EXPECT_DOUBLE_EQ(host_acc, eacc);
  co_delete(worker);
}

// The emulator nests deeply: several megabytes of frames must fit on the
// 8 MB stack.
int deep(int n) {
  // Volatile keeps the array in each frame. With the addition left until the inner call returns,
  // 5001 frames are live at the deepest point, and the result counts up from 0 to 5000.
  volatile char pad[1024];
  pad[0] = char(n);
  return n == 0 ? pad[0] : deep(n - 1) + 1;
}
int depth_result = 0;
void deep_entry() {
  depth_result = deep(5000);  // about 5 MB
  co_switch(host);
}

TEST(Coroutine, EightMegabyteStackHoldsDeepNesting) {
  host = co_active();
  worker = co_create(0x800000, deep_entry);
  ASSERT_NE(worker, nullptr);
  co_switch(worker);
  EXPECT_EQ(depth_result, 5000);
  co_delete(worker);
}

std::string caught;
void throwing_entry() {
  try {
    co_switch(host);  // suspended inside the try block
    throw std::runtime_error("thrown after a resume");
  } catch (std::exception const& e) {
    caught = e.what();
  }
  co_switch(host);
}

TEST(Coroutine, ExceptionsUnwindWithinTheCoroutine) {
  caught.clear();
  host = co_active();
  worker = co_create(256 * 1024, throwing_entry);
  co_switch(worker);
  EXPECT_EQ(caught, "");
  co_switch(worker);
  EXPECT_EQ(caught, "thrown after a resume");
  co_delete(worker);
}

int returning_runs = 0;
void returning_entry() { returning_runs++; }

TEST(Coroutine, AReturningEntryHandsBackEveryTime) {
  returning_runs = 0;
  host = co_active();
  worker = co_create(64 * 1024, returning_entry);
  // The first switch runs the entry to its end; the next two must come back without running it
  // again, so the count stays 1.
  co_switch(worker);
  co_switch(worker);
  co_switch(worker);
  EXPECT_EQ(returning_runs, 1);
  EXPECT_EQ(co_active(), host);
  co_delete(worker);
}

// A coroutine may hand over to another one, not only to the host.
cothread_t second = nullptr;
void chain_first() {
  trace.push_back("first");
  co_switch(second);
  trace.push_back("first again");
  co_switch(host);
}
void chain_second() {
  trace.push_back("second");
  // Resumes chain_first after its switch to second, and that function then returns control to the
  // host. This coroutine stays suspended here.
  co_switch(worker);
}

TEST(Coroutine, ChainsBetweenCoroutines) {
  trace.clear();
  host = co_active();
  worker = co_create(64 * 1024, chain_first);
  second = co_create(64 * 1024, chain_second);
  // Both coroutines must exist by now, because chain_first switches to second straight away.
  co_switch(worker);
  EXPECT_EQ(trace, (std::vector<std::string>{"first", "second", "first again"}));
  co_delete(worker);
  co_delete(second);
}

TEST(Coroutine, SuspendedCoroutinesCanBeDeletedInNumbers) {
  host = co_active();
  for (int i = 0; i < 200; i++) {
    // Stacks kept after deletion would add up to 200 * 8 MB, about 1.6 GB.
    worker = co_create(0x800000, ping_pong_entry);
    ASSERT_NE(worker, nullptr);
    co_switch(worker);
    co_delete(worker);
  }
  co_delete(co_active());  // the host's thread is never freed
  EXPECT_EQ(co_active(), host);
}

void small_frame_entry() {
  // Writing the first and last bytes touches both ends of a frame far larger than the requested
  // size of 0.
  volatile char frame[8000];
  frame[0] = 1;
  frame[7999] = frame[0];
  co_switch(host);
}

TEST(Coroutine, RefusesAMissingEntryAndGrowsATinyStack) {
  EXPECT_EQ(co_create(4096, nullptr), nullptr);
  host = co_active();
  worker = co_create(0, small_frame_entry);  // a stack of nothing still holds a few frames
  ASSERT_NE(worker, nullptr);
  co_switch(worker);
  co_delete(worker);
}

}  // namespace
