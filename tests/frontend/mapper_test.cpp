// Input mapper with a fake host: key table and repeat filtering, port plug
// combinations, D-pad hats, the emulated mouse's dead zone and hot keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <libretro.h>

#include "bios/mouse.h"
#include "cpu/cpu.h"
#include "frontend/libretro.h"
#include "frontend/libretro_mapper.h"
#include "machine/inout.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "runtime/vorlen.h"
#include "support/host_callbacks.h"
#include "support/test_board.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fake host: input state by (port, device, index, id), and what the
// core told it.
std::map<unsigned, int16_t> host_input;
// Each part gets one byte of the key: port 1, device 5, index 0, id 1 gives 0x01050001. A part
// above 255 would spill into its neighbour, so device must be a base type: a subclass such as
// 0x205 on port 0 would read as port 2, device 5.
unsigned input_key(unsigned port, unsigned device, unsigned index, unsigned id) {
  return port << 24 | device << 16 | index << 8 | id;
}
retro_keyboard_event_t host_keyboard = nullptr;
// Copies of the descriptor structs, but their description pointers still point at the core's own
// strings.
std::vector<retro_input_descriptor> host_descriptors;
// Counts each command, refused ones included, so zero proves that the core has asked the host for
// nothing at all.
int environment_calls = 0;

// Only the two commands the mapper tests look at are taken; any other gets false, which in
// libretro means that the host does not support it.
bool fake_environment(unsigned cmd, void* data) {
  environment_calls++;
  if (cmd == RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK) {
    host_keyboard = static_cast<retro_keyboard_callback*>(data)->callback;
    return true;
  }
  if (cmd == RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS) {
    host_descriptors.clear();
    // The array has no length: an entry with a null description ends it, so a list of just that
    // entry leaves the vector empty.
    for (auto* d = static_cast<retro_input_descriptor*>(data); d->description; d++) host_descriptors.push_back(*d);
    return true;
  }
  return false;
}
// An input that was never set reads as 0, that is released or centred, and looking it up adds no
// entry to the map.
int16_t fake_input(unsigned port, unsigned device, unsigned index, unsigned id) {
  auto it = host_input.find(input_key(port, device, index, id));
  return it == host_input.end() ? 0 : it->second;
}
void fake_poll() {}
std::vector<std::string> host_log;
// The level is dropped and the text is cut at 1023 characters. A trailing newline stays in the
// line, so comparisons must include it.
void fake_log(retro_log_level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  host_log.push_back(text);
}

// The state lasts over any number of MAPPER_Run calls until it is set again or SetUp clears the
// map.
void hold(unsigned port, unsigned id, bool down) { host_input[input_key(port, RETRO_DEVICE_JOYPAD, 0, id)] = down; }

class Mapper : public ::testing::Test {
protected:
  void SetUp() override {
    // With the interrupt flag clear the processor takes no keyboard interrupt, so scan codes wait
    // for drain() to read them from the ports.
    reg_flags &= ~FLAG_IF;
    host_cb.environment = fake_environment;
    host_cb.input_state = fake_input;
    host_cb.input_poll = fake_poll;
    host_cb.log = fake_log;
    host_input.clear();
    host_keyboard = nullptr;
    host_descriptors.clear();
    host_log.clear();
    environment_calls = 0;
    machine = MCH_VGA;
    KEYBOARD_Init(nullptr);
    // These are the core's own globals, and tests that change them do not put them back; each test
    // relies on these defaults being set here.
    emulated_mouse = false;
    deadzone = 0;
    vkbd_enabled = true;
  }
  // Runs while the board still exists. Clearing the keyboard buffer drops scan codes left by tests
  // that never drain, such as the hot key ones.
  void TearDown() override {
    MAPPER_SetControllerPortDevice(0, RETRO_DEVICE_NONE);
    MAPPER_SetControllerPortDevice(1, RETRO_DEVICE_NONE);
    MAPPER_ShutDown();
    KEYBOARD_ClrBuffer();
  }
  // Polls the controller as a guest would: bit 0 of port 0x64 says a byte is waiting, and reading
  // port 0x60 takes it. One byte at most is taken per 0.1 ms step, so an empty result means that
  // nothing came in 10 ms of emulated time.
  Bytes drain() {
    Bytes got;
    for (int i = 0; i < 100; i++) {
      board.time.AdvanceMs(0.1);
      if (IO_ReadB(0x64) & 1) got.push_back(IO_ReadB(0x60));
    }
    return got;
  }
  // One string per descriptor as port:device:index:id and its text, so "0:5:1:0 Right Analog X" is
  // port 0, analog device, right stick, X axis.
  std::vector<std::string> descriptions() const {
    std::vector<std::string> out;
    for (auto const& d : host_descriptors)
      out.push_back(std::to_string(d.port) + ":" + std::to_string(d.device) + ":" + std::to_string(d.index) + ":" +
                    std::to_string(d.id) + " " + d.description);
    return out;
  }

  // Declared before the board, so it is constructed first and destroyed last.
  testsupport::HostCallbacks callbacks;
  TestBoard board;
};

// Nothing may reach the machine before it exists, and loading registers
// the keyboard with no port ever plugged.
TEST_F(Mapper, APortPluggedBeforeLoadWaitsAndLoadRegistersTheKeyboard) {
  MAPPER_SetControllerPortDevice(1, RETRO_DEVICE_JOYPAD);
  EXPECT_EQ(0, environment_calls);
  EXPECT_TRUE(host_descriptors.empty());
  host_keyboard = nullptr;
  MAPPER_StartUp();
  EXPECT_EQ(&keyboard_event, host_keyboard);
  EXPECT_EQ(JOY_4AXIS_2, joytype);  // the early plug is applied now
  EXPECT_TRUE(JOYSTICK_IsEnabled(1));
}

TEST_F(Mapper, HostKeysBecomeEmulatedKeys) {
  // The bytes expected on a press; an empty list is a host key that has no emulated counterpart
  // and must stay silent.
  const struct {
    unsigned retro;
    Bytes make;
  } cases[] = {
      {RETROK_a, {0x1e}},
      {RETROK_SYSREQ, {0xe0, 0x2a, 0xe0, 0x37}},
      {RETROK_PRINT, {}},
      {RETROK_KP_ENTER, {0xe0, 0x1c}},
      {RETROK_BACKQUOTE, {0x29}},
      {RETROK_DELETE, {0xe0, 0x53}},
      {RETROK_KP0, {0x52}},
      {RETROK_F12, {0x58}},
      {RETROK_LESS, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.retro);
    keyboard_event(true, c.retro, 0, 0);
    keyboard_event(true, c.retro, 0, 0);  // the host's key repeat
    EXPECT_EQ(c.make, drain());
    keyboard_event(false, c.retro, 0, 0);
    // Only the length is compared: a release sends as many bytes as its press, with other values,
    // such as 0x9e after 0x1e.
    EXPECT_EQ(c.make.size(), drain().size());
    // A second release without a press between must send nothing, just as the repeated press did.
    keyboard_event(false, c.retro, 0, 0);
    EXPECT_EQ(Bytes{}, drain());
  }
}

TEST_F(Mapper, PortPlugCombinations) {
  MAPPER_StartUp();
  // The rows run without unplugging between them, so each also shows that nothing of the previous
  // pair remains. In 0x205 the low byte is the analog device, hence the 5 in the descriptors. A
  // pad alone on port 1 gets two axes and two buttons, and the virtual keyboard stays on port 0 in
  // each row, even where that port holds no pad.
  const struct {
    unsigned dev0, dev1;
    JoystickType type;
    std::vector<std::string> map;
  } cases[] = {
      {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_JOYPAD, JOY_2AXIS,
       {"0:1:0:6 D-Pad Left", "0:1:0:4 D-Pad Up", "0:1:0:5 D-Pad Down", "0:1:0:7 D-Pad Right", "0:1:0:0 Button 1",
        "0:1:0:8 Button 2", "1:1:0:6 D-Pad Left", "1:1:0:4 D-Pad Up", "1:1:0:5 D-Pad Down", "1:1:0:7 D-Pad Right",
        "1:1:0:0 Button 1", "1:1:0:8 Button 2", "0:1:0:2 Virtual Keyboard"}},
      {0x205, RETRO_DEVICE_NONE, JOY_4AXIS,
       {"0:5:0:0 Left Analog X", "0:5:0:1 Left Analog Y", "0:5:1:0 Right Analog X", "0:5:1:1 Right Analog Y",
        "0:1:0:0 Button 1", "0:1:0:8 Button 2", "0:1:0:1 Button 3", "0:1:0:9 Button 4", "0:1:0:2 Virtual Keyboard"}},
      {RETRO_DEVICE_KEYBOARD, 0x205, JOY_4AXIS_2,
       {"1:5:0:0 Left Analog X", "1:5:0:1 Left Analog Y", "1:1:0:0 Button 1", "1:1:0:8 Button 2",
        "0:1:0:2 Virtual Keyboard"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.type);
    MAPPER_SetControllerPortDevice(0, c.dev0);
    // Cleared between the two plugs, so the log holds the listing of the second plug only, the one
    // that matches the final descriptors.
    host_log.clear();
    MAPPER_SetControllerPortDevice(1, c.dev1);
    EXPECT_EQ(c.type, joytype);
    EXPECT_TRUE(JOYSTICK_IsEnabled(0));
    EXPECT_TRUE(JOYSTICK_IsEnabled(1));
    EXPECT_EQ(c.map, descriptions());
    // The log lists the descriptors by what they do, nothing else.
    std::vector<std::string> listed, expected;
    for (auto const& line : host_log)
      if (line.rfind("Map: ", 0) == 0) listed.push_back(line);
    for (auto const& d : host_descriptors) expected.push_back(std::string("Map: ") + d.description + "\n");
    EXPECT_EQ(expected, listed);
  }
  // The log was last cleared in the third row, so the message looked for below cannot be left over
  // from the first row, which had the same two pads.
  MAPPER_SetControllerPortDevice(0, RETRO_DEVICE_JOYPAD);
  MAPPER_SetControllerPortDevice(1, RETRO_DEVICE_JOYPAD);
  EXPECT_NE(std::find(host_log.begin(), host_log.end(), "Both ports connected, deferring to two axis, two button pads\n"),
            host_log.end());
  // Must come before the unplugging: the virtual keyboard has a descriptor of its own without any
  // pad, and the list would not end up empty.
  vkbd_enabled = false;
  MAPPER_SetControllerPortDevice(0, RETRO_DEVICE_NONE);
  MAPPER_SetControllerPortDevice(1, RETRO_DEVICE_NONE);
  EXPECT_FALSE(JOYSTICK_IsEnabled(0));
  EXPECT_FALSE(JOYSTICK_IsEnabled(1));
  EXPECT_TRUE(host_descriptors.empty());
  MAPPER_SetControllerPortDevice(16, RETRO_DEVICE_JOYPAD);  // no such port
  EXPECT_FALSE(JOYSTICK_IsEnabled(0));
}

TEST_F(Mapper, PortOneAloneDrivesStickOne) {
  MAPPER_StartUp();
  MAPPER_SetControllerPortDevice(1, RETRO_DEVICE_JOYPAD);
  hold(1, RETRO_DEVICE_ID_JOYPAD_B, true);
  hold(1, RETRO_DEVICE_ID_JOYPAD_A, true);
  MAPPER_Run(false);
  EXPECT_TRUE(JOYSTICK_GetButton(1, 0));
  EXPECT_TRUE(JOYSTICK_GetButton(1, 1));
  EXPECT_FALSE(JOYSTICK_GetButton(0, 0));
  hold(1, RETRO_DEVICE_ID_JOYPAD_B, false);
  MAPPER_Run(false);
  EXPECT_FALSE(JOYSTICK_GetButton(1, 0));
}

TEST_F(Mapper, HatReleaseFallsBackToTheOppositeDirection) {
  MAPPER_StartUp();
  MAPPER_SetControllerPortDevice(1, RETRO_DEVICE_JOYPAD);
  // Each row is one run and builds on the one before. The direction pressed last wins: right gives
  // 1, adding left gives -1, and letting left go returns to 1 because right is still held. Near
  // the end right is the newer one, so releasing left changes nothing.
  const struct {
    bool left, right;
    float x;
  } frames[] = {{false, true, 1.0f}, {true, true, -1.0f}, {false, true, 1.0f}, {false, false, 0.0f},
                {true, false, -1.0f}, {true, true, 1.0f}, {false, true, 1.0f}};
  for (auto const& f : frames) {
    hold(1, RETRO_DEVICE_ID_JOYPAD_LEFT, f.left);
    hold(1, RETRO_DEVICE_ID_JOYPAD_RIGHT, f.right);
    MAPPER_Run(false);
    EXPECT_EQ(f.x, JOYSTICK_GetMove_X(1)) << f.left << f.right;
  }
}

TEST_F(Mapper, EmulatedMouseDeadZone) {
  emulated_mouse = true;
  deadzone = 30;
  MAPPER_StartUp();
  MAPPER_Init();
  // Moves the X axis of the right stick on port 0.
  auto stick = [](int16_t x) { host_input[input_key(0, RETRO_DEVICE_ANALOG, 1, 0)] = x; };
  // A driver with one mickey per pixel and its cursor hidden.
  const MouseDriverState saved = mouse;
  mouse = MouseDriverState{};
  mouse.hidden = 1;
  mouse.max_x = 639;
  mouse.max_y = 199;
  mouse.mickeysPerPixel_x = mouse.mickeysPerPixel_y = 1.0f;
  mouse.pixelPerMickey_x = mouse.pixelPerMickey_y = 1.0f;
  mouse.senv_x = mouse.senv_y = 1.0f;
  // The dead zone is a percentage of full deflection: 30% of 32768 is 9830.4, so 9830 is still
  // inside it and -9831 just outside.
  stick(9830);
  MAPPER_Run(false);
  EXPECT_EQ(0.0f, mouse.mickey_x);
  stick(-9831);
  MAPPER_Run(false);
  // The whole deflection counts, not just the part beyond the dead zone: -9831 * 8 / 32768 is
  // about -2.4 mickeys. The run before added nothing, so this is the movement of a single run.
  EXPECT_NEAR(-9831.0f * 8 / 32768, mouse.mickey_x, 1e-4);
  stick(0);

  // The right shoulder is the left mouse button.
  hold(0, RETRO_DEVICE_ID_JOYPAD_R, true);
  MAPPER_Run(false);
  EXPECT_EQ(0x01, mouse.buttons);
  hold(0, RETRO_DEVICE_ID_JOYPAD_R, false);
  MAPPER_Run(false);
  EXPECT_EQ(0x00, mouse.buttons);
  // The driver state is global; the checks above are EXPECTs, which go on after a failure, so this
  // line is still reached.
  mouse = saved;
}

// Handler number and pressed flag of each call, in order, so one comparison covers which handlers
// ran, how often and in what sequence.
std::vector<std::pair<int, bool>> hotkey_calls;
void hotkey_plain(bool pressed) { hotkey_calls.emplace_back(0, pressed); }
void hotkey_modified(bool pressed) { hotkey_calls.emplace_back(1, pressed); }
void hotkey_both(bool pressed) { hotkey_calls.emplace_back(2, pressed); }

// Space or right Alt counts as modifier 1, left Alt as 2, and both together as 3. A hot key fires
// only when the held sum equals its own modifier exactly, and a change of modifier releases a hot
// key that is down.
TEST_F(Mapper, HotKeyModifiers) {
  MAPPER_StartUp();
  MAPPER_Init();
  MAPPER_AddHandler(hotkey_plain, MK_f11, 0, "plain", "Plain");
  MAPPER_AddHandler(hotkey_modified, MK_f12, 1, "modified", "Modified");
  MAPPER_AddHandler(hotkey_both, MK_f8, 3, "both", "Both");
  // Keys stay held from step to step, so the order matters and a step cannot be moved or dropped
  // alone.
  const struct {
    unsigned key;
    bool down;
    std::vector<std::pair<int, bool>> calls;
  } steps[] = {
      {RETROK_F11, true, {{0, true}}},
      {RETROK_F11, false, {{0, false}}},
      {RETROK_F12, true, {}},  // no modifier held
      {RETROK_F12, false, {}},
      {RETROK_SPACE, true, {}},
      {RETROK_F12, true, {{1, true}}},
      {RETROK_F12, false, {{1, false}}},
      {RETROK_F11, true, {}},  // modifier held: the plain key is silent
      {RETROK_F11, false, {}},
      {RETROK_F12, true, {{1, true}}},
      {RETROK_SPACE, false, {{1, false}}},  // the modifier went: released
      {RETROK_F12, false, {}},
      {RETROK_RALT, true, {}},
      {RETROK_F12, true, {{1, true}}},
      {RETROK_F8, true, {}},  // modifier 3 wants left Alt as well
      {RETROK_F8, false, {}},
      {RETROK_LALT, true, {{1, false}}},  // now the modifier is 3
      {RETROK_F8, true, {{2, true}}},
      {RETROK_F8, false, {{2, false}}},
      {RETROK_RALT, false, {}},
      {RETROK_F8, true, {}},  // left Alt alone is 2
      {RETROK_F8, false, {}},
      {RETROK_LALT, false, {}},
  };
  for (auto const& s : steps) {
    // Cleared for each step, so that calls made by the key event and by the run after it are
    // counted together, and no earlier ones.
    hotkey_calls.clear();
    keyboard_event(s.down, s.key, 0, 0);
    MAPPER_Run(false);
    EXPECT_EQ(s.calls, hotkey_calls) << s.key << " " << s.down;
  }
  // The steps leave F12 down: its hot key was released by left Alt, but the key itself never was.
  keyboard_event(false, RETROK_F12, 0, 0);
  MAPPER_RemoveHandler("plain");
  MAPPER_RemoveHandler("modified");
  MAPPER_RemoveHandler("both");
}

// Rebuilding the input items for a port plug (RetroArch plugs its pads
// right after loading) keeps the hot keys, and a module that registers its
// keys again (a second session) replaces them instead of doubling them.
TEST_F(Mapper, HotKeysSurvivePortPlugsAndAreNotRegisteredTwice) {
  MAPPER_StartUp();
  // Compared with a starting count, as handlers registered elsewhere may already be there.
  const size_t before = MAPPER_HotKeyCount();
  MAPPER_AddHandler(hotkey_plain, MK_f4, 1, "test swap", "Swap");
  MAPPER_AddHandler(hotkey_modified, MK_f4, 1, "test swap", "Swap");
  EXPECT_EQ(MAPPER_HotKeyCount(), before + 1);
  MAPPER_SetControllerPortDevice(0, RETRO_DEVICE_JOYPAD);
  MAPPER_SetControllerPortDevice(1, RETRO_DEVICE_JOYPAD);
  hotkey_calls.clear();
  // Space goes down before F4 and up after it, so the modifier is in place for the whole press and
  // the hot key's release comes from F4 itself.
  keyboard_event(true, RETROK_SPACE, 0, 0);
  keyboard_event(true, RETROK_F4, 0, 0);
  MAPPER_Run(false);
  keyboard_event(false, RETROK_F4, 0, 0);
  keyboard_event(false, RETROK_SPACE, 0, 0);
  MAPPER_Run(false);
  EXPECT_EQ(hotkey_calls, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));  // the second handler, once
  MAPPER_RemoveHandler("test swap");
  // A single removal by name must be enough to return to the starting count.
  EXPECT_EQ(MAPPER_HotKeyCount(), before);
}

}  // namespace
