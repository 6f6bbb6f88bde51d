// Callbacks round trip on the real CPU and the main loop: a guest program
// calls a native INT 21h handler through its stub; the handler answers in
// the carry flag, runs guest code to completion (INT 10h through the
// interrupt-call block, a far routine through the stop callback), and
// idles to let a pending interrupt in; after the guest hooked the vector
// itself, uninstalling the handler keeps the guest's vector.
#include <gtest/gtest.h>

#include <algorithm>

#include "cpu/cpu.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "support/loop_machine.h"

namespace {

struct Seen {
  int depth = 0;
  int max_depth = 0;
  int calls[5] = {};
  bool if_after_idle = true;
};
Seen seen;

Bitu native_int21() {
  seen.depth++;
  seen.max_depth = std::max(seen.max_depth, seen.depth);
  const uint8_t function = reg_ah;
  if (function < 5) seen.calls[function]++;
  switch (function) {
    case 0: CALLBACK_SCF(false); break;
    case 1: CALLBACK_SCF(true); break;
    case 2: CALLBACK_RunRealInt(0x10); break;
    case 3: CALLBACK_RunRealFar(reg_cx, reg_dx); break;
    case 4:
      PIC_ActivateIRQ(3);
      CALLBACK_Idle();
      seen.if_after_idle = GETFLAG_IF();
      break;
  }
  seen.depth--;
  return 0;
}

TEST(CallbackGuest, RoundTripsThroughTheStubsAndNestedRuns) {
  if (!BareMachine::HasInterruptDelivery()) GTEST_SKIP() << "needs the CPU's interrupt routines";
  seen = {};
  LoopMachine m;
  ASSERT_TRUE(m.LoadProgram("callbacks"));
  CALLBACK_HandlerObject int21, int22;
  int21.Install(&native_int21, CallbackKind::InterruptReturn, "test INT 21h");
  int21.Set_RealVec(0x21);
  int22.Install(&native_int21, CallbackKind::InterruptReturn, "test INT 22h");
  int22.Set_RealVec(0x22);
  const RealSegOff default_vector = CALLBACK_RealPointer(call_default);
  ASSERT_EQ(RealGetVec(0x21), int21.Get_RealPointer());

  ASSERT_EQ(m.Run(), BareMachine::kPass) << m.Describe();
  EXPECT_EQ(seen.calls[0], 1);
  EXPECT_EQ(seen.calls[1], 2);  // once more from inside the guest's INT 10h
  EXPECT_EQ(seen.calls[2], 1);
  EXPECT_EQ(seen.calls[3], 1);
  EXPECT_EQ(seen.calls[4], 1);
  EXPECT_EQ(seen.max_depth, 2);
  EXPECT_FALSE(seen.if_after_idle);

  // The guest's vector stays; the untouched one gets its old value back.
  const RealSegOff guest_vector = RealGetVec(0x21);
  EXPECT_EQ(RealSeg(guest_vector), 0x1000);
  const uint16_t number = int21.Get_callback();
  int21.Uninstall();
  int22.Uninstall();
  EXPECT_EQ(RealGetVec(0x21), guest_vector);
  EXPECT_EQ(RealGetVec(0x22), default_vector);
  EXPECT_EQ(CALLBACK_GetDescription(number), nullptr);
  EXPECT_EQ(phys_readd(CALLBACK_PhysPointer(number)), 0u) << "the stub is cleared";

  // Native code calling INT 21h now runs the guest's own handler.
  const uint16_t cs_before = SegValue(cs);
  const uint32_t eip_before = reg_eip;
  reg_di = 0;
  CALLBACK_RunRealInt(0x21);
  EXPECT_EQ(reg_di, 0x2121);
  EXPECT_EQ(SegValue(cs), cs_before);
  EXPECT_EQ(reg_eip, eip_before);
}

}  // namespace
