// Keyboard controller: an enhanced (101/102-key) keyboard sending scan code
// set 1 through an 8042-style controller.
//
//   60h  read: the latch (last byte delivered); write: keyboard command or
//        the data byte of a pending command (LEDs, typematic, output port)
//   61h  system control port B: bit 0 timer 2 gate, bit 1 speaker data,
//        bit 4 toggles on every read, bit 5 timer 2 output
//   62h  Hercules and CGA only: timer 2 output in bit 5
//   64h  read: status 1Ch, bit 0 while the latch is full; write: controller
//        command (AEh enable, D0h/D1h read/write output port)
//
// Departures from hardware: no real keyboard microcontroller; exactly one
// byte is in flight, delivered 0.3 ms after the latch is free, with IRQ 1
// (IRQ 6 on the PCjr). Only the A20 bit of the output port is modelled; the
// LED byte is acknowledged and dropped.
#include "machine/keyboard.h"

#include <array>

#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "machine/pit8254.h"
#include "runtime/vorlen.h"
#include "sound/pcspeaker.h"

namespace {

constexpr Bitu KEYBUFSIZE = 32;
constexpr float KEYDELAY = 0.300f;  // ms from a free latch to the next byte

enum class KeyCommand : uint8_t { None, SetLeds, SetTypeRate, SetOutPort };

struct KeyboardState {
  uint8_t p61 = 0;  // last write to 61h, bits 4 and 5 as last read
  std::array<uint8_t, KEYBUFSIZE> buffer{};
  Bitu used = 0;
  Bitu pos = 0;
  KBD_KEYS repeat_key = KBD_none;
  Bitu repeat_wait = 0;  // ms to the next repeat, 0 = none pending
  Bitu repeat_pause = 500;
  Bitu repeat_rate = 33;
  KeyCommand command = KeyCommand::None;
  uint8_t latch = 0;
  bool latch_full = false;
  bool scheduled = false;
};
KeyboardState keyb;

// Set 1 make codes; the break code sets bit 7. Print Screen and Pause send
// fixed sequences instead.
struct ScanRow {
  KBD_KEYS key;
  uint8_t code;
  bool e0 = false;  // sent behind an E0h prefix
};
constexpr ScanRow scan_rows[] = {
    {KBD_1, 0x02}, {KBD_2, 0x03}, {KBD_3, 0x04}, {KBD_4, 0x05}, {KBD_5, 0x06},
    {KBD_6, 0x07}, {KBD_7, 0x08}, {KBD_8, 0x09}, {KBD_9, 0x0a}, {KBD_0, 0x0b},
    {KBD_q, 0x10}, {KBD_w, 0x11}, {KBD_e, 0x12}, {KBD_r, 0x13}, {KBD_t, 0x14},
    {KBD_y, 0x15}, {KBD_u, 0x16}, {KBD_i, 0x17}, {KBD_o, 0x18}, {KBD_p, 0x19},
    {KBD_a, 0x1e}, {KBD_s, 0x1f}, {KBD_d, 0x20}, {KBD_f, 0x21}, {KBD_g, 0x22},
    {KBD_h, 0x23}, {KBD_j, 0x24}, {KBD_k, 0x25}, {KBD_l, 0x26},
    {KBD_z, 0x2c}, {KBD_x, 0x2d}, {KBD_c, 0x2e}, {KBD_v, 0x2f}, {KBD_b, 0x30},
    {KBD_n, 0x31}, {KBD_m, 0x32},
    {KBD_f1, 0x3b}, {KBD_f2, 0x3c}, {KBD_f3, 0x3d}, {KBD_f4, 0x3e}, {KBD_f5, 0x3f},
    {KBD_f6, 0x40}, {KBD_f7, 0x41}, {KBD_f8, 0x42}, {KBD_f9, 0x43}, {KBD_f10, 0x44},
    {KBD_f11, 0x57}, {KBD_f12, 0x58},
    {KBD_esc, 0x01}, {KBD_tab, 0x0f}, {KBD_bs, 0x0e}, {KBD_enter, 0x1c}, {KBD_space, 0x39},
    {KBD_lalt, 0x38}, {KBD_ralt, 0x38, true}, {KBD_lctrl, 0x1d}, {KBD_rctrl, 0x1d, true},
    {KBD_lshift, 0x2a}, {KBD_rshift, 0x36},
    {KBD_capslock, 0x3a}, {KBD_scrolllock, 0x46}, {KBD_numlock, 0x45},
    {KBD_grave, 0x29}, {KBD_minus, 0x0c}, {KBD_equals, 0x0d}, {KBD_backslash, 0x2b},
    {KBD_lbracket, 0x1a}, {KBD_rbracket, 0x1b}, {KBD_semicolon, 0x27}, {KBD_quote, 0x28},
    {KBD_period, 0x34}, {KBD_comma, 0x33}, {KBD_slash, 0x35}, {KBD_lessgreater, 0x56},
    {KBD_ins, 0x52, true}, {KBD_home, 0x47, true}, {KBD_pgup, 0x49, true},
    {KBD_del, 0x53, true}, {KBD_end, 0x4f, true}, {KBD_pgdown, 0x51, true},
    {KBD_left, 0x4b, true}, {KBD_up, 0x48, true}, {KBD_down, 0x50, true}, {KBD_right, 0x4d, true},
    {KBD_kp1, 0x4f}, {KBD_kp2, 0x50}, {KBD_kp3, 0x51}, {KBD_kp4, 0x4b}, {KBD_kp5, 0x4c},
    {KBD_kp6, 0x4d}, {KBD_kp7, 0x47}, {KBD_kp8, 0x48}, {KBD_kp9, 0x49}, {KBD_kp0, 0x52},
    {KBD_kpdivide, 0x35, true}, {KBD_kpmultiply, 0x37}, {KBD_kpminus, 0x4a},
    {KBD_kpplus, 0x4e}, {KBD_kpenter, 0x1c, true}, {KBD_kpperiod, 0x53},
};

constexpr auto scan_table = [] {
  std::array<ScanRow, KBD_LAST> table{};
  for (ScanRow const& row : scan_rows) table[row.key] = row;
  return table;
}();

constexpr bool every_key_has_a_code() {
  for (int key = KBD_1; key < KBD_LAST; key++) {
    bool sequence = key == KBD_prtscr || key == KBD_pause;
    if ((scan_table[key].code != 0) == sequence) return false;
  }
  return true;
}
static_assert(std::size(scan_rows) == KBD_LAST - 1 - 2 && every_key_has_a_code());

constexpr uint8_t prtscr_make[] = {0xe0, 0x2a, 0xe0, 0x37};
constexpr uint8_t prtscr_break[] = {0xe0, 0xaa, 0xe0, 0xb7};
constexpr uint8_t pause_make[] = {0xe1, 0x1d, 0x45};
constexpr uint8_t pause_break[] = {0xe1, 0x9d, 0xc5};

// Typematic byte: delay in bits 5-6, rate in bits 0-4.
constexpr Bitu typematic_delay[4] = {250, 500, 750, 1000};
constexpr Bitu typematic_rate[32] = {33,  37,  42,  46,  50,  54,  58,  63,  67,  75,  83,
                                     92,  100, 109, 118, 125, 133, 149, 167, 182, 200, 217,
                                     233, 250, 270, 303, 333, 370, 400, 435, 476, 500};

Bitu keyboard_irq() { return machine == MCH_PCJR ? 6 : 1; }

void KEYBOARD_TransferBuffer(Bitu /*val*/) {
  keyb.scheduled = false;
  if (!keyb.used) return;
  keyb.latch = keyb.buffer[keyb.pos];
  keyb.latch_full = true;
  PIC_ActivateIRQ(keyboard_irq());
  keyb.pos = (keyb.pos + 1) % KEYBUFSIZE;
  keyb.used--;
}

void schedule_transfer() {
  keyb.scheduled = true;
  PIC_AddEvent(KEYBOARD_TransferBuffer, KEYDELAY, 0, "keyboard controller transfer");
}

// A full ring drops the byte without a word.
void KEYBOARD_AddBuffer(uint8_t data) {
  if (keyb.used >= KEYBUFSIZE) return;
  keyb.buffer[(keyb.pos + keyb.used) % KEYBUFSIZE] = data;
  keyb.used++;
  if (!keyb.scheduled && !keyb.latch_full) schedule_transfer();
}

template <size_t N>
void add_sequence(uint8_t const (&bytes)[N]) {
  for (uint8_t byte : bytes) KEYBOARD_AddBuffer(byte);
}

Bitu read_p60(Bitu, Bitu) {
  keyb.latch_full = false;
  if (!keyb.scheduled && keyb.used) schedule_transfer();
  return keyb.latch;
}

void write_p60(Bitu, Bitu val, Bitu) {
  switch (keyb.command) {
  case KeyCommand::None:
    KEYBOARD_ClrBuffer();
    switch (val) {
    case 0xed:  // set LEDs
      keyb.command = KeyCommand::SetLeds;
      KEYBOARD_AddBuffer(0xfa);
      break;
    case 0xee:  // echo
      KEYBOARD_AddBuffer(0xee);
      break;
    case 0xf3:  // set typematic rate and delay
      keyb.command = KeyCommand::SetTypeRate;
      KEYBOARD_AddBuffer(0xfa);
      break;
    default:  // enable, disable, defaults and anything unknown: acknowledged
      KEYBOARD_AddBuffer(0xfa);
      break;
    }
    break;
  case KeyCommand::SetLeds:
    keyb.command = KeyCommand::None;
    KEYBOARD_ClrBuffer();
    KEYBOARD_AddBuffer(0xfa);
    break;
  case KeyCommand::SetTypeRate:
    keyb.repeat_pause = typematic_delay[(val >> 5) & 3];
    keyb.repeat_rate = typematic_rate[val & 0x1f];
    keyb.command = KeyCommand::None;
    KEYBOARD_ClrBuffer();
    KEYBOARD_AddBuffer(0xfa);
    break;
  case KeyCommand::SetOutPort:
    MEM_A20_Enable((val & 2) != 0);
    keyb.command = KeyCommand::None;
    break;
  }
}

Bitu read_p61(Bitu, Bitu) {
  keyb.p61 = uint8_t((keyb.p61 & ~0x20) | (TIMER_GetOutput2() ? 0x20 : 0));
  keyb.p61 ^= 0x10;
  return keyb.p61;
}

void write_p61(Bitu, Bitu val, Bitu) {
  Bitu changed = (val ^ keyb.p61) & 3;
  if (changed) {
    if (changed & 1) TIMER_SetGate2((val & 1) != 0);
    PCSPEAKER_SetType(val & 3);
  }
  keyb.p61 = uint8_t(val);
}

Bitu read_p62(Bitu, Bitu) { return TIMER_GetOutput2() ? 0xff : 0xdf; }

Bitu read_p64(Bitu, Bitu) { return 0x1c | (keyb.latch_full ? 0x01 : 0x00); }

void write_p64(Bitu, Bitu val, Bitu) {
  switch (val) {
  case 0xae:  // enable keyboard
    if (keyb.used && !keyb.scheduled && !keyb.latch_full) schedule_transfer();
    break;
  case 0xd0:  // read output port: the byte skips the ring
    keyb.latch = MEM_A20_Enabled() ? 0x02 : 0x00;
    keyb.latch_full = true;
    PIC_ActivateIRQ(keyboard_irq());
    break;
  case 0xd1:  // write output port: the next byte to 60h
    keyb.command = KeyCommand::SetOutPort;
    break;
  default:  // ADh (disable keyboard) and the rest are ignored
    break;
  }
}

void KEYBOARD_TickHandler() {
  if (!keyb.repeat_wait) return;
  if (--keyb.repeat_wait == 0) KEYBOARD_AddKey(keyb.repeat_key, true);
}

}  // namespace

void KEYBOARD_ClrBuffer() {
  keyb.used = 0;
  keyb.pos = 0;
  PIC_RemoveEvents(KEYBOARD_TransferBuffer);
  keyb.scheduled = false;
}

void KEYBOARD_AddKey(KBD_KEYS keytype, bool pressed) {
  if (keytype <= KBD_none || keytype >= KBD_LAST) E_Exit("Unsupported key press");
  // The two sequence keys never start or stop the repeat.
  if (keytype == KBD_prtscr) {
    pressed ? add_sequence(prtscr_make) : add_sequence(prtscr_break);
    return;
  }
  if (keytype == KBD_pause) {
    pressed ? add_sequence(pause_make) : add_sequence(pause_break);
    return;
  }
  if (pressed) {
    keyb.repeat_wait = keyb.repeat_key == keytype ? keyb.repeat_rate : keyb.repeat_pause;
    keyb.repeat_key = keytype;
  } else if (keyb.repeat_key == keytype) {
    keyb.repeat_key = KBD_none;
    keyb.repeat_wait = 0;
  }
  ScanRow const& row = scan_table[keytype];
  uint8_t code = uint8_t(row.code | (pressed ? 0x00 : 0x80));
  // With one slot left an E0h key keeps its prefix and loses its code.
  if (row.e0) KEYBOARD_AddBuffer(0xe0);
  KEYBOARD_AddBuffer(code);
}

void KEYBOARD_Init(Section* /*section*/) {
  IO_RegisterWriteHandler(0x60, write_p60, IO_MB);
  IO_RegisterReadHandler(0x60, read_p60, IO_MB);
  IO_RegisterWriteHandler(0x61, write_p61, IO_MB);
  IO_RegisterReadHandler(0x61, read_p61, IO_MB);
  if (machine == MCH_CGA || machine == MCH_HERC) IO_RegisterReadHandler(0x62, read_p62, IO_MB);
  IO_RegisterWriteHandler(0x64, write_p64, IO_MB);
  IO_RegisterReadHandler(0x64, read_p64, IO_MB);
  // Runs once at power-on; dropping a previous registration keeps a second
  // call from doubling the repeat speed.
  TIMER_DelTickHandler(KEYBOARD_TickHandler);
  TIMER_AddTickHandler(KEYBOARD_TickHandler);
  if (keyb.p61 & 3) {
    if (keyb.p61 & 1) TIMER_SetGate2(false);
    PCSPEAKER_SetType(0);
  }
  keyb.p61 = 0;
  keyb.command = KeyCommand::None;
  keyb.latch_full = false;
  keyb.repeat_key = KBD_none;
  keyb.repeat_rate = 33;
  keyb.repeat_wait = 0;
  keyb.repeat_pause = 500;
  KEYBOARD_ClrBuffer();
}
