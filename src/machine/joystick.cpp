// Game port: the PC joystick adapter at 201h for two sticks with two axes
// and two buttons each.
//
//   201h  write: fire the four axis one-shots (the value is ignored)
//         read:  bits 0-3 one-shots of stick 0 x, y and stick 1 x, y
//                (1 while running), bits 4-7 buttons (0 while pressed)
//
// Timed mode ends each one-shot after 24.2 us plus 11 ns per ohm of a
// 0-120 kOhm potentiometer; untimed mode ends it after 64 + 64 * position
// port reads, and 11 ms after the last write every axis reads as ended.
// Stick 0 passes through a dead zone and a square or circular transform.
#include "machine/joystick.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <strings.h>

#include "machine/inout.h"
#include "machine/pic.h"
#include "runtime/setup.h"

JoystickType joytype = JOY_NONE;
bool autofire = false;
bool button_wrapping_enabled = false;

namespace {

enum class JoystickMapping : uint8_t { Square, Circular };

struct JoyStick {
  JoystickMapping mapping = JoystickMapping::Square;  // stick 0 only
  bool enabled = false;
  float xpos = 0.0f, ypos = 0.0f;
  double xtick = 0.0, ytick = 0.0;  // timed mode: end of each one-shot, ms
  Bitu xcount = 0, ycount = 0;      // untimed mode: reads left
  bool button[2] = {false, false};
  int deadzone = 0;  // percent, stick 0 only
  bool transformed = false;
  float xfinal = 0.0f, yfinal = 0.0f;

  void transform_input();
};

JoyStick stick[2];
bool swap34 = false;
bool write_active = false;
Bitu last_write = 0;

void JoyStick::transform_input() {
  if (transformed) return;
  transformed = true;
  if (deadzone == 100) {
    xfinal = xpos > 0.5f ? 1.0f : xpos < -0.5f ? -1.0f : 0.0f;
    yfinal = ypos > 0.5f ? 1.0f : ypos < -0.5f ? -1.0f : 0.0f;
    return;
  }
  float const d = float(deadzone) / 100.0f;
  if (mapping == JoystickMapping::Square) {
    auto square = [d](float p) { return p > d ? (p - d) / (1 - d) : p < -d ? (p + d) / (1 - d) : 0.0f; };
    xfinal = square(xpos);
    yfinal = square(ypos);
  } else {
    float const r = std::sqrt(xpos * xpos + ypos * ypos);
    if (r == 0.0f) {
      xfinal = xpos;
      yfinal = ypos;
    } else if (r < d) {
      xfinal = yfinal = 0.0f;
    } else {
      // Stretch the circle of the input onto the square of the port.
      float const s = (r - d) / (1 - d);
      float const m = std::max(std::fabs(xpos), std::fabs(ypos));
      xfinal = xpos * s / m;
      yfinal = ypos * s / m;
    }
  }
  xfinal = std::clamp(xfinal, -1.0f, 1.0f);
  yfinal = std::clamp(yfinal, -1.0f, 1.0f);
}

// The axis positions the port sees: stick 0 transformed, stick 1 raw with
// its axes exchanged under swap34.
float port_x(Bitu which) {
  if (which == 0) return JOYSTICK_GetMove_X(0);
  return swap34 ? stick[1].ypos : stick[1].xpos;
}
float port_y(Bitu which) {
  if (which == 0) return JOYSTICK_GetMove_Y(0);
  return swap34 ? stick[1].xpos : stick[1].ypos;
}

uint8_t button_bits(uint8_t ret) {
  for (Bitu i = 0; i < 2; i++) {
    if (!stick[i].enabled) continue;
    if (stick[i].button[0]) ret &= uint8_t(~(0x10 << (2 * i)));
    if (stick[i].button[1]) ret &= uint8_t(~(0x20 << (2 * i)));
  }
  return ret;
}

// One-shot length in ms for an axis position.
double oneshot_ms(float pos) { return 1000.0 * (2.42e-5 + 1.1e-8 * ((double(pos) + 1.0) * 120000.0 * 0.5)); }

Bitu read_p201_timed(Bitu, Bitu) {
  uint8_t ret = 0xff;
  double const now = PIC_FullIndex();
  for (Bitu i = 0; i < 2; i++) {
    if (!stick[i].enabled) continue;
    if (now > stick[i].xtick) ret &= uint8_t(~(0x01 << (2 * i)));
    if (now > stick[i].ytick) ret &= uint8_t(~(0x02 << (2 * i)));
  }
  return button_bits(ret);
}

void write_p201_timed(Bitu, Bitu, Bitu) {
  double const now = PIC_FullIndex();
  for (Bitu i = 0; i < 2; i++) {
    if (!stick[i].enabled) continue;
    stick[i].xtick = now + oneshot_ms(port_x(i));
    stick[i].ytick = now + oneshot_ms(port_y(i));
  }
}

// 0 to 128 reads; positions slightly past the ends stay in range.
Bitu untimed_count(float pos) { return Bitu(std::clamp(64.0f + 64.0f * pos, 0.0f, 128.0f)); }

Bitu read_p201(Bitu, Bitu) {
  if (write_active && PIC_Ticks - last_write >= 11) {
    write_active = false;
    for (JoyStick& s : stick) s.xcount = s.ycount = 0;
  }
  uint8_t ret = 0xff;
  for (Bitu i = 0; i < 2; i++) {
    if (!stick[i].enabled) continue;
    if (stick[i].xcount) stick[i].xcount--;
    else ret &= uint8_t(~(0x01 << (2 * i)));
    if (stick[i].ycount) stick[i].ycount--;
    else ret &= uint8_t(~(0x02 << (2 * i)));
  }
  return button_bits(ret);
}

void write_p201(Bitu, Bitu, Bitu) {
  write_active = true;
  last_write = PIC_Ticks;
  for (Bitu i = 0; i < 2; i++) {
    if (!stick[i].enabled) continue;
    stick[i].xcount = untimed_count(port_x(i));
    stick[i].ycount = untimed_count(port_y(i));
  }
}

JoystickType parse_joytype(char const* text) {
  struct {
    char const* name;
    JoystickType type;
  } constexpr names[] = {{"none", JOY_NONE}, {"false", JOY_NONE}, {"2axis", JOY_2AXIS},
                         {"4axis", JOY_4AXIS}, {"4axis_2", JOY_4AXIS_2}, {"fcs", JOY_FCS},
                         {"ch", JOY_CH}};
  for (auto const& n : names)
    if (strcasecmp(text, n.name) == 0) return n.type;
  return JOY_AUTO;
}

// The axes read by elapsed emulated time ("timed") or by a count of reads.
constexpr IO_PortRange timed_ports[] = {{0x201, 1, IO_MB, read_p201_timed, write_p201_timed, "game port"}};
constexpr IO_PortRange untimed_ports[] = {{0x201, 1, IO_MB, read_p201, write_p201, "game port"}};

class JOYSTICK final : public Module_base {
public:
  explicit JOYSTICK(Section* configuration) : Module_base(configuration) {
    auto* section = static_cast<Section_prop*>(configuration);
    joytype = parse_joytype(section->Get_string("joysticktype"));
    ports.Install(section->Get_bool("timed") ? std::span(timed_ports) : std::span(untimed_ports));
    autofire = section->Get_bool("autofire");
    swap34 = section->Get_bool("swap34");
    button_wrapping_enabled = section->Get_bool("buttonwrap");
    double const now = PIC_FullIndex();
    for (JoyStick& s : stick) {
      s.xtick = s.ytick = now;
      s.xpos = s.ypos = 0.0f;
    }
    stick[0].transformed = false;
    stick[0].mapping = section->Get_bool("circularinput") ? JoystickMapping::Circular : JoystickMapping::Square;
    // Above 100 % the transform would divide by a negative 1 - d and mirror
    // the stick; below 0 the two halves would overlap.
    stick[0].deadzone = std::clamp(section->Get_int("deadzone"), 0, 100);
  }

private:
  IO_PortSet ports;
};

std::unique_ptr<JOYSTICK> test;

}  // namespace

void JOYSTICK_RegisterSettings(Section_prop* secprop) {
  using Changeable = Property::Changeable;
  Prop_string* type = secprop->Add_string("joysticktype", Changeable::Idle, "auto");
  const char* const types[] = {"auto", "2axis", "4axis", "4axis_2", "fcs", "ch", "none", nullptr};
  type->Set_values(types);
  type->Set_help(
      "Type of joystick to emulate: auto (default),\n"
      "none (disables joystick emulation),\n"
      "2axis (supports two joysticks),\n"
      "4axis (supports one joystick, first joystick used),\n"
      "4axis_2 (supports one joystick, second joystick used),\n"
      "fcs (Thrustmaster), ch (CH Flightstick).\n"
      "auto chooses emulation depending on real joystick(s).\n"
      "(Remember to reset Vorlen's mapperfile if you saved it earlier)");
  secprop->Add_bool("timed", Changeable::Idle, true)
      ->Set_help("enable timed intervals for axis. Experiment with this option, if your joystick drifts (away).");
  secprop->Add_bool("autofire", Changeable::Idle, false)
      ->Set_help("continuously fires as long as you keep the button pressed.");
  secprop->Add_bool("swap34", Changeable::Idle, false)
      ->Set_help("swap the 3rd and the 4th axis. Can be useful for certain joysticks.");
  secprop->Add_bool("buttonwrap", Changeable::Idle, false)
      ->Set_help("enable button wrapping at the number of emulated buttons.");
  secprop->Add_bool("circularinput", Changeable::Idle, false)
      ->Set_help("enable translation of circular input to square output.\nTry enabling this if your left analog stick can only move in a circle.");
  Prop_int* deadzone = secprop->Add_int("deadzone", Changeable::Idle, 10);
  deadzone->SetMinMax(0, 100);
  deadzone->Set_help("the percentage of motion to ignore. 100 turns the stick into a digital one.");
}

void JOYSTICK_Init(Section* section) {
  test.reset();
  test = std::make_unique<JOYSTICK>(section);
  section->AddDestroyFunction(JOYSTICK_Destroy, true);
}

void JOYSTICK_Destroy(Section*) { test.reset(); }

void JOYSTICK_Enable(Bitu which, bool enabled) {
  if (which < 2) stick[which].enabled = enabled;
}

void JOYSTICK_Button(Bitu which, Bitu num, bool pressed) {
  if (which < 2 && num < 2) stick[which].button[num] = pressed;
}

void JOYSTICK_Move_X(Bitu which, float x) {
  if (which > 1 || stick[which].xpos == x) return;
  stick[which].xpos = x;
  stick[which].transformed = false;
}

void JOYSTICK_Move_Y(Bitu which, float y) {
  if (which > 1 || stick[which].ypos == y) return;
  stick[which].ypos = y;
  stick[which].transformed = false;
}

bool JOYSTICK_IsEnabled(Bitu which) { return which < 2 && stick[which].enabled; }

bool JOYSTICK_GetButton(Bitu which, Bitu num) { return which < 2 && num < 2 && stick[which].button[num]; }

float JOYSTICK_GetMove_X(Bitu which) {
  if (which > 1) return 0.0f;
  if (which == 0) {
    stick[0].transform_input();
    return stick[0].xfinal;
  }
  return stick[1].xpos;
}

float JOYSTICK_GetMove_Y(Bitu which) {
  if (which > 1) return 0.0f;
  if (which == 0) {
    stick[0].transform_input();
    return stick[0].yfinal;
  }
  return stick[1].ypos;
}
