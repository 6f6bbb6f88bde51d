// Guest programs on the BIOS: the RTC waits with INT 70h, the timer tick,
// the mouse's event routine and PS/2 callback with host input, a VCPI
// client that enters protected mode and comes back under the V86
// monitor, Pause, and keys and mouse read back through INT 16h and INT 33h.
#include <gtest/gtest.h>

#include <iterator>

#include <libretro.h>

#include "bios/mouse.h"
#include "frontend/libretro.h"
#include "frontend/libretro_mapper.h"
#include "cpu/cpu.h"
#include "machine/keyboard.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "support/bios_machine.h"
#include "support/host_callbacks.h"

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
  PIC_AddEvent(press_left, 5.0f, 0, "test: left press");
  PIC_AddEvent(release_and_move, 40.0f, 0, "test: release and move");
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
  for (Bitu i = 0; i < std::size(kKeySteps); i++) PIC_AddEvent(key_step, kKeySteps[i].at_ms, i, "test: key");
  PIC_AddEvent(sample_spins, 80.0f, 0, "test: sample");
  PIC_AddEvent(sample_spins, 110.0f, 1, "test: sample");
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

// The host side of a frame: what the fake host reports, then the mapper's
// poll, as retro_run does before it switches into the emulation.
int16_t host_mouse[5];  // x, y, left, right, middle
int16_t fake_mouse_input(unsigned port, unsigned device, unsigned, unsigned id) {
  if (port != 0 || device != RETRO_DEVICE_MOUSE) return 0;
  switch (id) {
    case RETRO_DEVICE_ID_MOUSE_X: return host_mouse[0];
    case RETRO_DEVICE_ID_MOUSE_Y: return host_mouse[1];
    case RETRO_DEVICE_ID_MOUSE_LEFT: return host_mouse[2];
    default: return 0;
  }
}
void fake_poll() {}
bool fake_environment(unsigned, void*) { return false; }
void fake_log(retro_log_level, const char*, ...) {}
void host_frame(Bitu frame) {
  host_mouse[0] = frame == 2 || frame == 3 ? 5 : 0;
  host_mouse[1] = frame == 2 || frame == 3 ? -3 : 0;
  host_mouse[2] = frame == 4 || frame == 5 ? 1 : 0;
  MAPPER_Run(false);
  if (frame < 10) PIC_AddEvent(host_frame, 16.0f, frame + 1, "test: host frame");
}

TEST(BiosGuest, HostMouseThroughTheMapperReachesInt33) {
  testsupport::HostCallbacks callbacks;
  BiosMachine m;
  host_cb.input_state = fake_mouse_input;
  host_cb.input_poll = fake_poll;
  host_cb.environment = fake_environment;
  host_cb.log = fake_log;
  MAPPER_Init();
  PIC_AddEvent(host_frame, 16.0f, 1, "test: host frame");
  EXPECT_EQ(BareMachine::kPass, m.RunProgram("mouse_poll")) << m.loop.Describe();
  PIC_RemoveEvents(host_frame);
  MAPPER_ShutDown();
  // Two frames of (5, -3) mickeys: x 320 -> 330 (80x25 text: cells of 8),
  // y 100 -> 97 at half a pixel per mickey; the counters in mickeys.
  EXPECT_EQ(328, phys_readw(0x1000c));
  EXPECT_EQ(96, phys_readw(0x1000e));
  EXPECT_EQ(1, phys_readw(0x10010));
  EXPECT_EQ(10, int16_t(phys_readw(0x10012)));
  EXPECT_EQ(-6, int16_t(phys_readw(0x10014)));
}

}  // namespace
