// Input mapper: host keys become emulated key presses at once; once per
// host frame the mouse, the joypads and joysticks of ports 0 and 1 and the
// hot keys are polled. Ports 0 and 1 map onto the game port's two sticks
// by what is plugged in: both (two two-button pads), port 0 alone (one
// four-button pad) or port 1 alone.
//
// Departures: the keyboard callback is registered when content is loaded,
// whether or not the host ever plugs a controller, and a port plugged
// before the machine exists is only recorded until it does. Hot keys are
// kept apart from the input items, so rebuilding the items for a port plug
// keeps them, and a hot key registered again under its name replaces the
// earlier one instead of being added twice. The input descriptors are
// logged by their descriptions alone.
#include "frontend/libretro_mapper.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <libretro.h>

#include "bios/mouse.h"
#include "frontend/core_options.h"
#include "frontend/libretro.h"
#include "frontend/vkbd.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"

// Turns host input into emulated key, mouse and joystick events along two paths. keyboard_event
// passes a key change on as it arrives and records it in keyboardState; MAPPER_Run polls the rest
// by walking two lists of Processable objects, items and then hotkeys, the latter reading
// keyboardState. MAPPER_Init rebuilds items and the input descriptors from the connected and
// gamepad flags and the option variables below, so it has to run again before a change to those
// reaches the lists. MAPPER_StartUp must come before port changes take effect; until then they are
// just stored.
bool emulated_mouse = false;
// Percentage of full stick travel that MAPPER_Run ignores for the emulated mouse; the joystick
// axes do not use it.
int32_t deadzone = 0;
// The two factors scale the host's mouse and the stick-driven one alike.
float mouse_speed_factor_x = 1.0f;
float mouse_speed_factor_y = 1.0f;
bool vkbd_enabled = true;

namespace {

constexpr unsigned MAX_PORTS = 16;
// The macro puts the subclass number plus one above the low eight bits: (1 + 1) << 8 | 5 gives
// 0x205. It differs from plain RETRO_DEVICE_ANALOG, which therefore does not count as a plugged
// joystick.
constexpr unsigned RETRO_DEVICE_JOYSTICK = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_ANALOG, 1);  // 0x205

// Last state passed to the emulated keyboard, indexed by emulated key. It filters repeats in
// keyboard_event and is what the hot keys test.
std::array<bool, KBD_LAST> keyboardState{};
// Set by the EmulatedMouseButton items and read by MAPPER_Run, where they change the speed of both
// mouse sources.
bool speed_up = false, slow_down = false;
// A connected port whose gamepad flag is false is a joystick: its analog stick is mapped instead
// of its D-pad.
std::array<bool, MAX_PORTS> connected{}, gamepad{};
// True between MAPPER_StartUp and MAPPER_ShutDown; while false, plugging a port does not touch the
// emulated joysticks.
bool machine_ready = false;

// Host key codes to emulated keys, searched in order.
struct KeyPair {
  unsigned retro;
  KBD_KEYS key;
};
// A host key without a pair here is ignored by keyboard_event. The first match wins, so a second
// pair for the same host code would have no effect.
constexpr KeyPair keyMap[] = {
    {RETROK_1, KBD_1}, {RETROK_2, KBD_2}, {RETROK_3, KBD_3}, {RETROK_4, KBD_4}, {RETROK_5, KBD_5},
    {RETROK_6, KBD_6}, {RETROK_7, KBD_7}, {RETROK_8, KBD_8}, {RETROK_9, KBD_9}, {RETROK_0, KBD_0},
    {RETROK_a, KBD_a}, {RETROK_b, KBD_b}, {RETROK_c, KBD_c}, {RETROK_d, KBD_d}, {RETROK_e, KBD_e},
    {RETROK_f, KBD_f}, {RETROK_g, KBD_g}, {RETROK_h, KBD_h}, {RETROK_i, KBD_i}, {RETROK_j, KBD_j},
    {RETROK_k, KBD_k}, {RETROK_l, KBD_l}, {RETROK_m, KBD_m}, {RETROK_n, KBD_n}, {RETROK_o, KBD_o},
    {RETROK_p, KBD_p}, {RETROK_q, KBD_q}, {RETROK_r, KBD_r}, {RETROK_s, KBD_s}, {RETROK_t, KBD_t},
    {RETROK_u, KBD_u}, {RETROK_v, KBD_v}, {RETROK_w, KBD_w}, {RETROK_x, KBD_x}, {RETROK_y, KBD_y},
    {RETROK_z, KBD_z},
    {RETROK_F1, KBD_f1}, {RETROK_F2, KBD_f2}, {RETROK_F3, KBD_f3}, {RETROK_F4, KBD_f4},
    {RETROK_F5, KBD_f5}, {RETROK_F6, KBD_f6}, {RETROK_F7, KBD_f7}, {RETROK_F8, KBD_f8},
    {RETROK_F9, KBD_f9}, {RETROK_F10, KBD_f10}, {RETROK_F11, KBD_f11}, {RETROK_F12, KBD_f12},
    {RETROK_ESCAPE, KBD_esc}, {RETROK_TAB, KBD_tab}, {RETROK_BACKSPACE, KBD_bs},
    {RETROK_RETURN, KBD_enter}, {RETROK_SPACE, KBD_space},
    {RETROK_LALT, KBD_lalt}, {RETROK_RALT, KBD_ralt}, {RETROK_LCTRL, KBD_lctrl},
    {RETROK_RCTRL, KBD_rctrl}, {RETROK_LSHIFT, KBD_lshift}, {RETROK_RSHIFT, KBD_rshift},
    {RETROK_CAPSLOCK, KBD_capslock}, {RETROK_SCROLLOCK, KBD_scrolllock}, {RETROK_NUMLOCK, KBD_numlock},
    {RETROK_MINUS, KBD_minus}, {RETROK_EQUALS, KBD_equals}, {RETROK_BACKSLASH, KBD_backslash},
    {RETROK_LEFTBRACKET, KBD_lbracket}, {RETROK_RIGHTBRACKET, KBD_rbracket},
    {RETROK_SEMICOLON, KBD_semicolon}, {RETROK_QUOTE, KBD_quote}, {RETROK_PERIOD, KBD_period},
    {RETROK_COMMA, KBD_comma}, {RETROK_SLASH, KBD_slash},
    {RETROK_SYSREQ, KBD_prtscr}, {RETROK_PAUSE, KBD_pause},
    {RETROK_INSERT, KBD_ins}, {RETROK_HOME, KBD_home}, {RETROK_PAGEUP, KBD_pgup},
    {RETROK_PAGEDOWN, KBD_pgdown}, {RETROK_DELETE, KBD_del}, {RETROK_END, KBD_end},
    {RETROK_LEFT, KBD_left}, {RETROK_UP, KBD_up}, {RETROK_DOWN, KBD_down}, {RETROK_RIGHT, KBD_right},
    {RETROK_KP1, KBD_kp1}, {RETROK_KP2, KBD_kp2}, {RETROK_KP3, KBD_kp3}, {RETROK_KP4, KBD_kp4},
    {RETROK_KP5, KBD_kp5}, {RETROK_KP6, KBD_kp6}, {RETROK_KP7, KBD_kp7}, {RETROK_KP8, KBD_kp8},
    {RETROK_KP9, KBD_kp9}, {RETROK_KP0, KBD_kp0},
    {RETROK_KP_DIVIDE, KBD_kpdivide}, {RETROK_KP_MULTIPLY, KBD_kpmultiply}, {RETROK_KP_MINUS, KBD_kpminus},
    {RETROK_KP_PLUS, KBD_kpplus}, {RETROK_KP_ENTER, KBD_kpenter}, {RETROK_KP_PERIOD, KBD_kpperiod},
    {RETROK_BACKQUOTE, KBD_grave},
};
// Adding or dropping a pair breaks the build until this count is changed with it.
static_assert(std::size(keyMap) == 101);

// Emulated keys of the hot-key codes, by MapKeys value.
constexpr KBD_KEYS hotkey_keys[] = {KBD_f1,    KBD_f2,         KBD_f3,      KBD_f4,         KBD_f5,     KBD_f6,
                                    KBD_f7,    KBD_f8,         KBD_f9,      KBD_f10,        KBD_f11,    KBD_f12,
                                    KBD_enter, KBD_kpminus,    KBD_scrolllock, KBD_prtscr,  KBD_pause,  KBD_home};
// MAPPER_AddHandler indexes the table directly with a MapKeys value, so the order must follow that
// enum. This check covers the length alone and does not notice two swapped entries.
static_assert(std::size(hotkey_keys) == MK_home + 1);

// While the on-screen keyboard is shown, port 0 reads as released.
int16_t read_input(unsigned port, unsigned device, unsigned index, unsigned id) {
  // The items compare with their last state, so a button held when the on-screen keyboard appears
  // is reported released at the next poll, and pressed again if it is still held when the keyboard
  // goes away.
  if (port == 0 && VKBD_Visible()) return 0;
  return host_cb.input_state(port, device, index, id);
}

// One polled input. MAPPER_Run calls process once per run, and an implementation that reports
// changes keeps its own last state to compare with.
class Processable {
public:
  // The lists delete the items through pointers to this base class, which needs a virtual
  // destructor.
  virtual ~Processable() = default;
  virtual void process() = 0;
};

class MouseButton final : public Processable {
public:
  MouseButton(unsigned id, uint8_t button) : retro_button(id), emulated_button(button) {}
  void process() override {
    // Asks the host directly instead of through read_input, so the real mouse buttons keep working
    // while the on-screen keyboard is shown.
    bool state = host_cb.input_state(0, RETRO_DEVICE_MOUSE, 0, retro_button) != 0;
    if (state == pressed) return;
    pressed = state;
    if (state) Mouse_ButtonPressed(emulated_button);
    else Mouse_ButtonReleased(emulated_button);
  }

private:
  unsigned retro_button;
  uint8_t emulated_button;
  bool pressed = false;
};

class EmulatedMouseButton final : public Processable {
public:
  // The first two values double as emulated mouse button numbers, since process casts the action
  // and passes it on. Renumbering them would swap or break the clicks.
  enum Action : unsigned { LeftButton = 0, RightButton = 1, SlowDown = 2, SpeedUp = 3 };
  EmulatedMouseButton(unsigned port, unsigned id, Action action) : port(port), retro_button(id), action(action) {}
  void process() override {
    bool state = read_input(port, RETRO_DEVICE_JOYPAD, 0, retro_button) != 0;
    if (state == pressed) return;
    pressed = state;
    // The two speed actions just hold a flag for as long as the pad button is down; no mouse event
    // is sent for them.
    switch (action) {
    case SpeedUp: speed_up = state; break;
    case SlowDown: slow_down = state; break;
    default:
      if (state) Mouse_ButtonPressed(uint8_t(action));
      else Mouse_ButtonReleased(uint8_t(action));
      break;
    }
  }

private:
  unsigned port, retro_button;
  Action action;
  bool pressed = false;
};

// Forwards a pad button to one button of an emulated stick, on changes only. Port and stick are
// separate because the X and Y buttons of port 0 can drive stick 1.
class JoystickButton final : public Processable {
public:
  JoystickButton(unsigned port, unsigned id, unsigned stick, unsigned button)
      : port(port), retro_button(id), stick(stick), button(button) {}
  void process() override {
    bool state = read_input(port, RETRO_DEVICE_JOYPAD, 0, retro_button) != 0;
    if (state == pressed) return;
    pressed = state;
    JOYSTICK_Button(stick, button, state);
  }

private:
  unsigned port, retro_button, stick, button;
  bool pressed = false;
};

// A D-pad direction pushes its axis all the way; released, the axis goes to
// the opposite direction if that is held, else to the centre.
class JoystickHat final : public Processable {
public:
  JoystickHat(unsigned port, unsigned dir, unsigned stick)
      : port(port), dir(dir), stick(stick),
        vertical(dir == RETRO_DEVICE_ID_JOYPAD_UP || dir == RETRO_DEVICE_ID_JOYPAD_DOWN) {}
  void process() override {
    bool state = read_input(port, RETRO_DEVICE_JOYPAD, 0, dir) != 0;
    if (state == pressed) return;
    pressed = state;
    bool negative = dir == RETRO_DEVICE_ID_JOYPAD_UP || dir == RETRO_DEVICE_ID_JOYPAD_LEFT;
    float value = negative ? -1.0f : 1.0f;
    // Example: with Left and Right both held, letting go of Right turns its 1.0 into -1.0, since
    // Left is still down; with Left up the axis gets 0.0. The host is asked for the opposite
    // direction, so when one direction is released and the other pressed in the same frame, both
    // items send the same value and their order does not matter.
    if (!state) value = read_input(port, RETRO_DEVICE_JOYPAD, 0, opposite()) ? -value : 0.0f;
    if (vertical) JOYSTICK_Move_Y(stick, value);
    else JOYSTICK_Move_X(stick, value);
  }

private:
  unsigned opposite() const {
    switch (dir) {
    case RETRO_DEVICE_ID_JOYPAD_UP: return RETRO_DEVICE_ID_JOYPAD_DOWN;
    case RETRO_DEVICE_ID_JOYPAD_DOWN: return RETRO_DEVICE_ID_JOYPAD_UP;
    case RETRO_DEVICE_ID_JOYPAD_LEFT: return RETRO_DEVICE_ID_JOYPAD_RIGHT;
    // Covers Right, the one direction left of the four that add_dpad passes.
    default: return RETRO_DEVICE_ID_JOYPAD_LEFT;
    }
  }
  unsigned port, dir, stick;
  bool vertical;
  bool pressed = false;
};

// Sends the stick's position at every poll, without a test for change. While the on-screen
// keyboard is shown, port 0 reads 0 and so its axes go to the centre.
class JoystickAxis final : public Processable {
public:
  JoystickAxis(unsigned port, unsigned analog, unsigned axis, unsigned stick)
      : port(port), analog(analog), axis(axis), stick(stick), vertical(axis == RETRO_DEVICE_ID_ANALOG_Y) {}
  void process() override {
    // Maps the signed 16-bit range to -1.0 up to just below 1.0: -32768 gives -1.0, 16384 gives
    // 0.5. No dead zone is applied here.
    float value = float(read_input(port, RETRO_DEVICE_ANALOG, analog, axis)) / 32768.0f;
    if (vertical) JOYSTICK_Move_Y(stick, value);
    else JOYSTICK_Move_X(stick, value);
  }

private:
  unsigned port, analog, axis, stick;
  bool vertical;
};

class EventHandler final : public Processable {
public:
  EventHandler(MAPPER_Handler handler, KBD_KEYS key, Bitu mods, std::string name)
      : name(std::move(name)), handler(handler), key(key), mods(mods) {}
  // The modifier value is a pair of bits: 1 is right Alt or the space bar
  // held, 2 left Alt held (3 both, as the capture keys ask). The pressed
  // state follows what the handler was told, so a release that came with
  // the modifier is not told twice.
  void process() override {
    // The comparison with mods is exact, not a mask: a hot key asking for 2 does not fire while
    // the space bar is held too, as that makes 3, and one asking for 0 needs all three modifier
    // keys up.
    const Bitu current = (keyboardState[KBD_ralt] || keyboardState[KBD_space] ? 1 : 0) | (keyboardState[KBD_lalt] ? 2 : 0);
    bool state = current == mods && keyboardState[key];
    // If Alt is let go before the key, state falls and the handler hears the release then; the
    // later key release changes nothing.
    if (state != pressed) handler(state);
    pressed = state;
  }

  // The identity by which MAPPER_AddHandler replaces a hot key and MAPPER_RemoveHandler finds it.
  const std::string name;

private:
  MAPPER_Handler handler;
  KBD_KEYS key;
  Bitu mods;
  bool pressed = false;
};

// Owned here and thrown away by each MAPPER_Init, so pointers to items must not be kept across a
// rebuild.
std::vector<std::unique_ptr<Processable>> items;
// The hot keys, for the life of the library.
std::vector<std::unique_ptr<EventHandler>> hotkeys;

// Input descriptors handed to the host; the last entry stays empty.
std::array<retro_input_descriptor, 64> descriptors{};
size_t descriptor_count = 0;

void describe(unsigned port, unsigned device, unsigned index, unsigned id, const char* text) {
  // Of the 64 entries 63 can be filled; the zeroed one after them has a null description, which
  // ends the list for the host. The fullest mapping, two pads with the emulated mouse and the
  // virtual keyboard, takes 6 + 6 + 6 + 1 = 19.
  if (descriptor_count + 1 >= descriptors.size()) return;
  // Keeps the pointer and not a copy of the text, so callers have to pass strings that stay alive,
  // such as literals.
  descriptors[descriptor_count++] = {port, device, index, id, text};
  host_cb.log(RETRO_LOG_DEBUG, "Map: %s\n", text);
}

void describe_pad(unsigned port, bool four_buttons) {
  describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "D-Pad Left");
  describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "D-Pad Up");
  describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "D-Pad Down");
  describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "D-Pad Right");
  describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Button 1");
  describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Button 2");
  if (four_buttons) {
    describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "Button 3");
    describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "Button 4");
  }
}

// With four_buttons the right stick is described as well, matching MAPPER_Init, which maps it to
// stick 1 just when port 0 is alone.
void describe_stick(unsigned port, bool four_buttons) {
  describe(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, "Left Analog X");
  describe(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, "Left Analog Y");
  if (four_buttons) {
    describe(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X, "Right Analog X");
    describe(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y, "Right Analog Y");
  }
  describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Button 1");
  describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Button 2");
  if (four_buttons) {
    describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "Button 3");
    describe(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "Button 4");
  }
}

// These have to agree with the EmulatedMouseButton items made in MAPPER_Init and the right stick
// read in MAPPER_Run, all on port 0.
void describe_emulated_mouse() {
  describe(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X, "Emulated Mouse X Axis");
  describe(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y, "Emulated Mouse Y Axis");
  describe(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "Emulated Mouse Left Click");
  describe(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "Emulated Mouse Right Click");
  describe(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R2, "Emulated Mouse Slow Down");
  describe(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L2, "Emulated Mouse Speed Up");
}

void add_buttons(unsigned port, unsigned stick) {
  items.push_back(std::make_unique<JoystickButton>(port, RETRO_DEVICE_ID_JOYPAD_B, stick, 0));
  items.push_back(std::make_unique<JoystickButton>(port, RETRO_DEVICE_ID_JOYPAD_A, stick, 1));
}

// Four items share the two axes of a stick; each one writes its axis only when its own direction
// changes.
void add_dpad(unsigned port, unsigned stick) {
  for (unsigned dir : {RETRO_DEVICE_ID_JOYPAD_LEFT, RETRO_DEVICE_ID_JOYPAD_RIGHT, RETRO_DEVICE_ID_JOYPAD_UP,
                       RETRO_DEVICE_ID_JOYPAD_DOWN})
    items.push_back(std::make_unique<JoystickHat>(port, dir, stick));
}

void add_analog(unsigned port, unsigned analog, unsigned stick) {
  items.push_back(std::make_unique<JoystickAxis>(port, analog, RETRO_DEVICE_ID_ANALOG_X, stick));
  items.push_back(std::make_unique<JoystickAxis>(port, analog, RETRO_DEVICE_ID_ANALOG_Y, stick));
}

// One port of two two-button pads: port n drives stick n.
void map_two_button_port(unsigned port) {
  host_cb.log(RETRO_LOG_DEBUG, "Port %u connected\n", port);
  add_buttons(port, port);
  if (!gamepad[port]) {
    host_cb.log(RETRO_LOG_DEBUG, "Port %u joystick\n", port);
    add_analog(port, RETRO_DEVICE_INDEX_ANALOG_LEFT, port);
  } else {
    host_cb.log(RETRO_LOG_DEBUG, "Port %u gamepad\n", port);
    add_dpad(port, port);
  }
}

void register_keyboard() {
  retro_keyboard_callback callback = {keyboard_event};
  host_cb.environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &callback);
}

}  // namespace

// Called by the host for a key change; the character and modifier arguments are unused, as the
// emulated keyboard works from keys alone.
void keyboard_event(bool down, unsigned keycode, uint32_t, uint16_t) {
  for (KeyPair const& pair : keyMap) {
    if (pair.retro != keycode) continue;
    // The host's own key repeat sends presses of a key already down.
    if (keyboardState[pair.key] == down) return;
    // Hot keys see this state at the next MAPPER_Run. A press and release that both arrive between
    // two runs reach the emulated keyboard but trigger no hot key.
    keyboardState[pair.key] = down;
    KEYBOARD_AddKey(pair.key, down);
    return;
  }
}

// Rebuilds the mapping from scratch: mouse items first, then joystick items according to the
// plugged ports, then the descriptors that tell the host about them. It can be called repeatedly,
// as the old items and descriptors are dropped first.
void MAPPER_Init() {
  register_keyboard();
  items.clear();
  items.push_back(std::make_unique<MouseButton>(RETRO_DEVICE_ID_MOUSE_LEFT, 0));
  items.push_back(std::make_unique<MouseButton>(RETRO_DEVICE_ID_MOUSE_RIGHT, 1));
  items.push_back(std::make_unique<MouseButton>(RETRO_DEVICE_ID_MOUSE_MIDDLE, 2));
  // The click items exist only if the option was on at this point, whereas MAPPER_Run tests it
  // every time for the motion. Switching it therefore needs another MAPPER_Init.
  if (emulated_mouse) {
    using Action = EmulatedMouseButton::Action;
    items.push_back(std::make_unique<EmulatedMouseButton>(0, RETRO_DEVICE_ID_JOYPAD_R, Action::LeftButton));
    items.push_back(std::make_unique<EmulatedMouseButton>(0, RETRO_DEVICE_ID_JOYPAD_L, Action::RightButton));
    items.push_back(std::make_unique<EmulatedMouseButton>(0, RETRO_DEVICE_ID_JOYPAD_R2, Action::SlowDown));
    items.push_back(std::make_unique<EmulatedMouseButton>(0, RETRO_DEVICE_ID_JOYPAD_L2, Action::SpeedUp));
  }

  // Clearing the whole array keeps leftovers of a longer earlier list from following a shorter new
  // one.
  descriptors = {};
  descriptor_count = 0;
  // Both sticks go off first; the branches with a plugged port turn them on again, and with no
  // port they stay off.
  JOYSTICK_Enable(0, false);
  JOYSTICK_Enable(1, false);

  if (connected[0] && connected[1]) {
    update_vorlen_variable(false, "joystick", "joysticktype", "2axis");
    host_cb.log(RETRO_LOG_INFO, "Both ports connected, deferring to two axis, two button pads\n");
    joytype = JOY_2AXIS;
    JOYSTICK_Enable(0, true);
    JOYSTICK_Enable(1, true);
    map_two_button_port(0);
    map_two_button_port(1);
  } else if (connected[0] || connected[1]) {
    // Exactly one port is plugged in this branch, so if it is not port 0 it is port 1.
    unsigned port = connected[0] ? 0 : 1;
    host_cb.log(RETRO_LOG_INFO, "One port connected, enabling gravis gamepad in connected port\n");
    update_vorlen_variable(false, "joystick", "joysticktype", port == 0 ? "4axis" : "4axis_2");
    host_cb.log(RETRO_LOG_DEBUG, "Port %u connected\n", port);
    joytype = port == 0 ? JOY_4AXIS : JOY_4AXIS_2;
    // Both sticks are enabled for a single port. Port 0 feeds stick 0 and, with its extra inputs,
    // stick 1; port 1 alone feeds stick 1 with two buttons and one pair of axes.
    JOYSTICK_Enable(0, true);
    JOYSTICK_Enable(1, true);
    add_buttons(port, port);
    if (port == 0) {
      // The second pair of buttons and the right stick make stick 1.
      items.push_back(std::make_unique<JoystickButton>(0, RETRO_DEVICE_ID_JOYPAD_Y, 1, 0));
      items.push_back(std::make_unique<JoystickButton>(0, RETRO_DEVICE_ID_JOYPAD_X, 1, 1));
    }
    if (!gamepad[port]) {
      host_cb.log(RETRO_LOG_DEBUG, "Port %u joystick\n", port);
      add_analog(port, RETRO_DEVICE_INDEX_ANALOG_LEFT, port);
      if (port == 0) add_analog(0, RETRO_DEVICE_INDEX_ANALOG_RIGHT, 1);
    } else {
      host_cb.log(RETRO_LOG_DEBUG, "Port %u gamepad\n", port);
      add_dpad(port, port);
    }
  } else {
    update_vorlen_variable(false, "joystick", "joysticktype", "none");
  }

  // Port 0 has four buttons only when it is alone. Port 1 is described with two in either case,
  // which is what the branches above map for it.
  bool both = connected[0] && connected[1];
  if (connected[0]) {
    if (gamepad[0]) describe_pad(0, !both);
    else describe_stick(0, !both);
  }
  if (emulated_mouse) describe_emulated_mouse();
  if (connected[1]) {
    if (gamepad[1]) describe_pad(1, false);
    else describe_stick(1, false);
  }
  if (vkbd_enabled) describe(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Virtual Keyboard");
  // The array has static storage, so the pointer stays valid after this call.
  host_cb.environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, descriptors.data());
}

void MAPPER_Run(bool) {
  // Must come before the reads of input state: libretro hosts refresh that state in the poll
  // callback.
  host_cb.input_poll();
  VKBD_Input();
  // Host mouse values are movement since the last poll, not a position, and are read even while
  // the on-screen keyboard is shown.
  int16_t mouse_x = host_cb.input_state(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_X);
  int16_t mouse_y = host_cb.input_state(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_Y);

  if (emulated_mouse) {
    int x = read_input(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X);
    int y = read_input(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y);
    // A dead zone of 15 gives 15 * 32768 / 100 = 4915: a reading of 4915 becomes 0, while 4916
    // passes at its full value, not rescaled from the edge.
    int threshold = int(unsigned(deadzone) * 32768u / 100u);
    if (std::abs(x) <= threshold) x = 0;
    if (std::abs(y) <= threshold) y = 0;
    // Dividing by a third of 32768 triples the speed, and the slow-down button cuts it to an
    // eighth. With factors of 1, a fully pushed stick moves about 8 units per run, 24 sped up, 1
    // slowed down and 3 with both held.
    float divisor = speed_up ? 10922.667f : 32768.0f;
    if (slow_down) divisor *= 8.0f;
    Mouse_CursorMoved(mouse_speed_factor_x * float(x) * 8.0f / divisor, float(y) * mouse_speed_factor_y * 8.0f / divisor,
                      0, 0, true);
  }

  if (mouse_x || mouse_y) {
    // The same ratios for the real mouse: a movement of 10 becomes 30 sped up, 1.25 slowed down
    // and 3.75 with both.
    float divisor = speed_up ? 1.0f / 3.0f : 1.0f;
    if (slow_down) divisor *= 8.0f;
    Mouse_CursorMoved(mouse_speed_factor_x * float(mouse_x) / divisor, mouse_speed_factor_y * float(mouse_y) / divisor,
                      0, 0, true);
  }

  // Runs after the motion above, so a speed button pressed now affects the pointer from the next
  // run on.
  for (auto& item : items) item->process();
  // A handler must not add or remove hot keys from inside this call, because that would change the
  // vector while it is being walked.
  for (auto& hotkey : hotkeys) hotkey->process();
}

// The key has to be a MapKeys value no greater than MK_home, as it indexes hotkey_keys without a
// check.
void MAPPER_AddHandler(MAPPER_Handler handler, MapKeys key, Bitu mods, char const* eventname, char const*) {
  std::string name = eventname ? eventname : "";
  auto hotkey = std::make_unique<EventHandler>(handler, hotkey_keys[key], mods, name);
  for (auto& existing : hotkeys) {
    if (existing->name != name) continue;
    // The new hot key takes over the old one's place in the order and starts as not pressed.
    existing = std::move(hotkey);
    return;
  }
  hotkeys.push_back(std::move(hotkey));
}

size_t MAPPER_HotKeyCount() { return hotkeys.size(); }

// The name must not be null here, since it is compared as a string; a name that is not registered
// removes nothing.
void MAPPER_RemoveHandler(const char* eventname) {
  std::erase_if(hotkeys, [eventname](auto const& hotkey) { return hotkey->name == eventname; });
}

bool startup_state_capslock = false;
bool startup_state_numlock = false;

// The host mouse is never captured.
void Mouse_AutoLock(bool) {}

void MAPPER_SetControllerPortDevice(unsigned port, unsigned device) {
  if (port >= MAX_PORTS) return;
  // Any other device, including none, counts as unplugged.
  connected[port] = device == RETRO_DEVICE_JOYPAD || device == RETRO_DEVICE_JOYSTICK;
  gamepad[port] = device == RETRO_DEVICE_JOYPAD;
  if (machine_ready) MAPPER_Init();
}

// Items and hot keys are left as they are; only later port changes are held back until the next
// MAPPER_StartUp.
void MAPPER_ShutDown() { machine_ready = false; }

void MAPPER_StartUp() {
  machine_ready = true;
  // Done here because MAPPER_Init, which also registers the callback, is skipped below when no
  // port is plugged.
  register_keyboard();
  bool plugged = false;
  // Looks at all 16 ports, so a device on port 2 or above also leads to MAPPER_Init, although only
  // ports 0 and 1 get joystick items.
  for (bool c : connected) plugged |= c;
  if (plugged) MAPPER_Init();
}
