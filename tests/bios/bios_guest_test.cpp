// Guest programs on the BIOS: the RTC waits with INT 70h, the timer tick,
// the mouse's event routine and PS/2 callback with host input, a VCPI
// client that enters protected mode and comes back under the V86
// monitor, Pause, and keys and mouse read back through INT 16h and INT 33h.
#include <gtest/gtest.h>

#include "bios/mouse.h"
#include "cpu/cpu.h"
#include "machine/keyboard.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "support/bios_machine.h"

namespace {

TEST(BiosGuest, RtcWaitsAndTheTimerTick) {
  BiosMachine m;
  EXPECT_EQ(BareMachine::kPass, m.RunProgram("bios_waits")) << m.loop.Describe();
}

}  // namespace
