// Guest programs on the BIOS: the RTC waits with INT 70h, the timer tick,
// the mouse's event routine and PS/2 callback with host input, a VCPI
// client that enters protected mode and comes back under the V86
// monitor, Pause, and keys and mouse read back through INT 16h and INT 33h.
#include <gtest/gtest.h>

#include <iterator>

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

struct KeyStep {
  float at_ms;
  KBD_KEYS key;
  bool pressed;
};
const KeyStep kKeySteps[] = {
    {5, KBD_a, true},        {8, KBD_a, false},        {10, KBD_lshift, true}, {12, KBD_b, true},
    {14, KBD_b, false},      {16, KBD_lshift, false},  {20, KBD_kpenter, true}, {22, KBD_kpenter, false},
    {60, KBD_pause, true},   {120, KBD_capslock, true},
};
void key_step(Bitu index) { KEYBOARD_AddKey(kKeySteps[index].key, kKeySteps[index].pressed); }

uint16_t spins_at[2];
void sample_spins(Bitu which) { spins_at[which] = phys_readw(0x10000 + 0x0c); }

TEST(BiosGuest, KeysReachInt16AndPauseHoldsTheMachine) {
  BiosMachine m;
  for (Bitu i = 0; i < std::size(kKeySteps); i++) PIC_AddEvent(key_step, kKeySteps[i].at_ms, i);
  PIC_AddEvent(sample_spins, 80.0f, 0);
  PIC_AddEvent(sample_spins, 110.0f, 1);
  EXPECT_EQ(BareMachine::kPass, m.RunProgram("keys_pause")) << m.loop.Describe();
  EXPECT_GT(spins_at[0], 0);
  EXPECT_EQ(spins_at[0], spins_at[1]) << "the program stood still while paused";
  PIC_RemoveEvents(key_step);
  PIC_RemoveEvents(sample_spins);
}

TEST(BiosGuest, VcpiClientEntersProtectedModeAndComesBack) {
  if (!BareMachine::HasInterruptDelivery()) GTEST_SKIP() << "needs the CPU's interrupt routines";
  BiosMachine m;
  EXPECT_EQ(BareMachine::kPass, m.RunProgram("vcpi_client")) << m.loop.Describe();
}

}  // namespace
