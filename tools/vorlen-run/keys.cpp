// Names of keys and joypad buttons on vorlen-run's command line, and the
// keys that type a character.
#include <cctype>
#include <cstring>

#include "host.h"

namespace {

// Translates the names and characters of the command line into libretro codes. Two tables map
// names to key and button codes, and a pair of strings maps shifted characters to the key they sit
// on. key_by_name tries its table and then falls back on key_for_char for single characters, while
// typed text goes straight to key_for_char and learns whether shift is needed. The lookups return
// false for what they don't know, and the code is then not to be used.
struct Named {
  const char* name;
  unsigned code;
};

// Names are compared exactly, in lower case. Two names may share a code, as "esc" and "escape" do.
const Named key_names[] = {
    {"return", RETROK_RETURN},     {"enter", RETROK_RETURN},       {"escape", RETROK_ESCAPE},
    {"esc", RETROK_ESCAPE},        {"space", RETROK_SPACE},        {"tab", RETROK_TAB},
    {"backspace", RETROK_BACKSPACE}, {"up", RETROK_UP},            {"down", RETROK_DOWN},
    {"left", RETROK_LEFT},         {"right", RETROK_RIGHT},        {"insert", RETROK_INSERT},
    {"delete", RETROK_DELETE},     {"home", RETROK_HOME},          {"end", RETROK_END},
    {"pageup", RETROK_PAGEUP},     {"pagedown", RETROK_PAGEDOWN},  {"lshift", RETROK_LSHIFT},
    {"rshift", RETROK_RSHIFT},     {"lctrl", RETROK_LCTRL},        {"rctrl", RETROK_RCTRL},
    {"lalt", RETROK_LALT},         {"ralt", RETROK_RALT},          {"capslock", RETROK_CAPSLOCK},
    {"numlock", RETROK_NUMLOCK},   {"scrolllock", RETROK_SCROLLOCK}, {"pause", RETROK_PAUSE},
    {"printscreen", RETROK_PRINT}, {"sysreq", RETROK_SYSREQ},      {"f1", RETROK_F1},
    {"f2", RETROK_F2},             {"f3", RETROK_F3},              {"f4", RETROK_F4},
    {"f5", RETROK_F5},             {"f6", RETROK_F6},              {"f7", RETROK_F7},
    {"f8", RETROK_F8},             {"f9", RETROK_F9},              {"f10", RETROK_F10},
    {"f11", RETROK_F11},           {"f12", RETROK_F12},            {"kp0", RETROK_KP0},
    {"kp1", RETROK_KP1},           {"kp2", RETROK_KP2},            {"kp3", RETROK_KP3},
    {"kp4", RETROK_KP4},           {"kp5", RETROK_KP5},            {"kp6", RETROK_KP6},
    {"kp7", RETROK_KP7},           {"kp8", RETROK_KP8},            {"kp9", RETROK_KP9},
    {"kpperiod", RETROK_KP_PERIOD}, {"kpdivide", RETROK_KP_DIVIDE}, {"kpmultiply", RETROK_KP_MULTIPLY},
    {"kpminus", RETROK_KP_MINUS},  {"kpplus", RETROK_KP_PLUS},     {"kpenter", RETROK_KP_ENTER},
};

const Named button_names[] = {
    {"b", RETRO_DEVICE_ID_JOYPAD_B},         {"y", RETRO_DEVICE_ID_JOYPAD_Y},
    {"select", RETRO_DEVICE_ID_JOYPAD_SELECT}, {"start", RETRO_DEVICE_ID_JOYPAD_START},
    {"up", RETRO_DEVICE_ID_JOYPAD_UP},       {"down", RETRO_DEVICE_ID_JOYPAD_DOWN},
    {"left", RETRO_DEVICE_ID_JOYPAD_LEFT},   {"right", RETRO_DEVICE_ID_JOYPAD_RIGHT},
    {"a", RETRO_DEVICE_ID_JOYPAD_A},         {"x", RETRO_DEVICE_ID_JOYPAD_X},
    {"l", RETRO_DEVICE_ID_JOYPAD_L},         {"r", RETRO_DEVICE_ID_JOYPAD_R},
    {"l2", RETRO_DEVICE_ID_JOYPAD_L2},       {"r2", RETRO_DEVICE_ID_JOYPAD_R2},
    {"l3", RETRO_DEVICE_ID_JOYPAD_L3},       {"r3", RETRO_DEVICE_ID_JOYPAD_R3},
};

// Characters typed with shift on a US keyboard, and the key they share.
const char shifted[] = "~!@#$%^&*()_+{}|:\"<>?";
// Must keep the order and length of the string above, since a character's position there picks its
// key here: '!' is at 1 and so is '1'.
const char unshifted[] = "`1234567890-=[]\\;',./";

}  // namespace

bool key_by_name(const std::string& name, unsigned& keycode) {
  for (auto const& key : key_names)
    if (name == key.name) {
      keycode = key.code;
      return true;
    }
  bool shift = false;
  // A named key can't bring shift along, so "a" is accepted and "A" or "!" is refused.
  return name.size() == 1 && key_for_char(name[0], keycode, shift) && !shift;
}

bool key_for_char(char c, unsigned& keycode, bool& shift) {
  shift = false;
  if (c == '\n') {
    keycode = RETROK_RETURN;
    return true;
  }
  // The casts matter because the ctype functions are undefined for negative values other than EOF,
  // which a plain char may hold.
  if (std::isupper(static_cast<unsigned char>(c))) {
    shift = true;
    c = char(std::tolower(static_cast<unsigned char>(c)));
  } else if (const char* p = c ? std::strchr(shifted, c) : nullptr) {
    // A zero character is kept out of strchr, which would find the string's terminator and report
    // a match. '?' is the last shifted sign and becomes '/'.
    shift = true;
    c = unshifted[p - shifted];
  }
  // RETROK codes of printable keys are their ASCII codes.
  if (c == ' ' || std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
      (c && std::strchr(unshifted, c))) {
    keycode = unsigned(c);
    return true;
  }
  return false;
}

bool button_by_name(const std::string& name, unsigned& id) {
  for (auto const& button : button_names)
    if (name == button.name) {
      id = button.code;
      return true;
    }
  return false;
}
