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

void press_left(Bitu) { Mouse_ButtonPressed(0); }
void release_and_move(Bitu) {
  Mouse_ButtonReleased(0);
  // Up by 5 mickeys: half a pixel each, doubled in PS/2 mode, scaled by the
  // sensitivity: y 100 -> 94.9986, which the packet truncates to 94.
  Mouse_CursorMoved(20.0f, -5.0f, 0, 0, true);
}

TEST(BiosGuest, MouseEventRoutineAndPS2Callback) {
  BiosMachine m;
  PIC_AddEvent(press_left, 5.0f);
  PIC_AddEvent(release_and_move, 40.0f);
  EXPECT_EQ(BareMachine::kPass, m.RunProgram("mouse_events")) << m.loop.Describe();
  PIC_RemoveEvents(press_left);
  PIC_RemoveEvents(release_and_move);
}

}  // namespace
