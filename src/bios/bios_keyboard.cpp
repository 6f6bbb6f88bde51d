// The keyboard BIOS.
//
// IRQ 1 offers the scan code to the keyboard layout first, then keeps the
// shift, lock, E0/E1 and Pause states and stores key words translated by
// scan_to_scanascii. Buffer walks on a guest-corrupted head, tail or bounds
// end after one pass over the 64 KB segment.
//
// Pause: the keys that end it, and the shift and lock changes made while
// it lasts, are written by the nested IRQ 1 runs; the pausing run writes
// back nothing it read before.
#include "bios/bios_keyboard.h"

#include "cpu/regs.h"
#include "dos/dos_keyboard_layout.h"
#include "runtime/host.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"

namespace {

// One row of the table: the high byte of a word is normally the scan code, the low byte the
// character. A word of 0 means the combination gives no key, as add_key drops it. A low byte of
// F0h under a nonzero high byte marks a key that AH=00h/01h skip and AH=10h/11h return with a low
// byte of 0.
struct KeyCodes {
  uint16_t normal, shift, control, alt;
};

// Key words of scan codes 00h-58h: normal, with Shift, Ctrl and Alt. On
// the keypad rows the Alt column's low byte is the Alt-keypad digit.
const KeyCodes scan_to_scanascii[0x59] = {
    {0x0000, 0x0000, 0x0000, 0x0000},  // 00
    {0x011b, 0x011b, 0x011b, 0x01f0},  // 01
    {0x0231, 0x0221, 0x0000, 0x7800},  // 02
    {0x0332, 0x0340, 0x0300, 0x7900},  // 03
    {0x0433, 0x0423, 0x0000, 0x7a00},  // 04
    {0x0534, 0x0524, 0x0000, 0x7b00},  // 05
    {0x0635, 0x0625, 0x0000, 0x7c00},  // 06
    {0x0736, 0x075e, 0x071e, 0x7d00},  // 07
    {0x0837, 0x0826, 0x0000, 0x7e00},  // 08
    {0x0938, 0x092a, 0x0000, 0x7f00},  // 09
    {0x0a39, 0x0a28, 0x0000, 0x8000},  // 0A
    {0x0b30, 0x0b29, 0x0000, 0x8100},  // 0B
    {0x0c2d, 0x0c5f, 0x0c1f, 0x8200},  // 0C
    {0x0d3d, 0x0d2b, 0x0000, 0x8300},  // 0D
    {0x0e08, 0x0e08, 0x0e7f, 0x0ef0},  // 0E
    {0x0f09, 0x0f00, 0x9400, 0x0000},  // 0F
    {0x1071, 0x1051, 0x1011, 0x1000},  // 10
    {0x1177, 0x1157, 0x1117, 0x1100},  // 11
    {0x1265, 0x1245, 0x1205, 0x1200},  // 12
    {0x1372, 0x1352, 0x1312, 0x1300},  // 13
    {0x1474, 0x1454, 0x1414, 0x1400},  // 14
    {0x1579, 0x1559, 0x1519, 0x1500},  // 15
    {0x1675, 0x1655, 0x1615, 0x1600},  // 16
    {0x1769, 0x1749, 0x1709, 0x1700},  // 17
    {0x186f, 0x184f, 0x180f, 0x1800},  // 18
    {0x1970, 0x1950, 0x1910, 0x1900},  // 19
    {0x1a5b, 0x1a7b, 0x1a1b, 0x1af0},  // 1A
    {0x1b5d, 0x1b7d, 0x1b1d, 0x1bf0},  // 1B
    {0x1c0d, 0x1c0d, 0x1c0a, 0x0000},  // 1C
    {0x0000, 0x0000, 0x0000, 0x0000},  // 1D
    {0x1e61, 0x1e41, 0x1e01, 0x1e00},  // 1E
    {0x1f73, 0x1f53, 0x1f13, 0x1f00},  // 1F
    {0x2064, 0x2044, 0x2004, 0x2000},  // 20
    {0x2166, 0x2146, 0x2106, 0x2100},  // 21
    {0x2267, 0x2247, 0x2207, 0x2200},  // 22
    {0x2368, 0x2348, 0x2308, 0x2300},  // 23
    {0x246a, 0x244a, 0x240a, 0x2400},  // 24
    {0x256b, 0x254b, 0x250b, 0x2500},  // 25
    {0x266c, 0x264c, 0x260c, 0x2600},  // 26
    {0x273b, 0x273a, 0x0000, 0x27f0},  // 27
    {0x2827, 0x2822, 0x0000, 0x28f0},  // 28
    {0x2960, 0x297e, 0x0000, 0x29f0},  // 29
    {0x0000, 0x0000, 0x0000, 0x0000},  // 2A
    {0x2b5c, 0x2b7c, 0x2b1c, 0x2bf0},  // 2B
    {0x2c7a, 0x2c5a, 0x2c1a, 0x2c00},  // 2C
    {0x2d78, 0x2d58, 0x2d18, 0x2d00},  // 2D
    {0x2e63, 0x2e43, 0x2e03, 0x2e00},  // 2E
    {0x2f76, 0x2f56, 0x2f16, 0x2f00},  // 2F
    {0x3062, 0x3042, 0x3002, 0x3000},  // 30
    {0x316e, 0x314e, 0x310e, 0x3100},  // 31
    {0x326d, 0x324d, 0x320d, 0x3200},  // 32
    {0x332c, 0x333c, 0x0000, 0x33f0},  // 33
    {0x342e, 0x343e, 0x0000, 0x34f0},  // 34
    {0x352f, 0x353f, 0x0000, 0x35f0},  // 35
    {0x0000, 0x0000, 0x0000, 0x0000},  // 36
    {0x372a, 0x372a, 0x9600, 0x37f0},  // 37
    {0x0000, 0x0000, 0x0000, 0x0000},  // 38
    {0x3920, 0x3920, 0x3920, 0x3920},  // 39
    {0x0000, 0x0000, 0x0000, 0x0000},  // 3A
    {0x3b00, 0x5400, 0x5e00, 0x6800},  // 3B
    {0x3c00, 0x5500, 0x5f00, 0x6900},  // 3C
    {0x3d00, 0x5600, 0x6000, 0x6a00},  // 3D
    {0x3e00, 0x5700, 0x6100, 0x6b00},  // 3E
    {0x3f00, 0x5800, 0x6200, 0x6c00},  // 3F
    {0x4000, 0x5900, 0x6300, 0x6d00},  // 40
    {0x4100, 0x5a00, 0x6400, 0x6e00},  // 41
    {0x4200, 0x5b00, 0x6500, 0x6f00},  // 42
    {0x4300, 0x5c00, 0x6600, 0x7000},  // 43
    {0x4400, 0x5d00, 0x6700, 0x7100},  // 44
    {0x0000, 0x0000, 0x0000, 0x0000},  // 45
    {0x0000, 0x0000, 0x0000, 0x0000},  // 46
    {0x4700, 0x4737, 0x7700, 0x0007},  // 47
    {0x4800, 0x4838, 0x8d00, 0x0008},  // 48
    {0x4900, 0x4939, 0x8400, 0x0009},  // 49
    {0x4a2d, 0x4a2d, 0x8e00, 0x4af0},  // 4A
    {0x4b00, 0x4b34, 0x7300, 0x0004},  // 4B
    {0x4cf0, 0x4c35, 0x8f00, 0x0005},  // 4C
    {0x4d00, 0x4d36, 0x7400, 0x0006},  // 4D
    {0x4e2b, 0x4e2b, 0x9000, 0x4ef0},  // 4E
    {0x4f00, 0x4f31, 0x7500, 0x0001},  // 4F
    {0x5000, 0x5032, 0x9100, 0x0002},  // 50
    {0x5100, 0x5133, 0x7600, 0x0003},  // 51
    {0x5200, 0x5230, 0x9200, 0x0000},  // 52
    {0x5300, 0x532e, 0x9300, 0x0000},  // 53
    {0x0000, 0x0000, 0x0000, 0x0000},  // 54
    {0x0000, 0x0000, 0x0000, 0x0000},  // 55
    {0x565c, 0x567c, 0x0000, 0x0000},  // 56
    {0x8500, 0x8700, 0x8900, 0x8b00},  // 57
    {0x8600, 0x8800, 0x8a00, 0x8c00},  // 58
};

// More steps than any buffer walk in one segment can take.
constexpr Bitu MAX_BUFFER_STEPS = 0x8000;

// Bits of BIOS_KEYBOARD_STATE. The low four follow keys being held, the high four are toggles.
enum : uint8_t {
  SHIFT_RIGHT = 0x01, SHIFT_LEFT = 0x02, CTRL = 0x04, ALT = 0x08,
  SCROLL_ON = 0x10, NUM_ON = 0x20, CAPS_ON = 0x40, INSERT_ON = 0x80,
};
// Bits of BIOS_KEYBOARD_FLAGS2. The lock keys' DOWN bits tell a first press from a repeat. PAUSED
// makes BIOS_AddKeyToBuffer drop keys and keeps the pausing IRQ 1 run in its loop.
enum : uint8_t {
  LEFT_CTRL_DOWN = 0x01, LEFT_ALT_DOWN = 0x02, PAUSED = 0x08, SCROLL_DOWN = 0x10,
  NUM_DOWN = 0x20, CAPS_DOWN = 0x40, INSERT_DOWN = 0x80,
};
// Bits of BIOS_KEYBOARD_FLAGS3. The two LAST bits remember a prefix byte between interrupts,
// because each scan code arrives in a run of its own.
enum : uint8_t { LAST_E1 = 0x01, LAST_E0 = 0x02, RIGHT_CTRL_DOWN = 0x04, RIGHT_ALT_DOWN = 0x08 };
enum : uint8_t { LED_SCROLL = 0x01, LED_NUM = 0x02, LED_CAPS = 0x04, LED_ACK = 0x10 };

// Offsets in segment 40h; end is the first offset past the buffer.
struct Bounds {
  uint16_t start, end;
};

// On the PCjr the bounds are fixed and the two words in the data area are ignored. On other
// machines a program can move the buffer by changing them.
Bounds buffer_bounds() {
  if (machine == MCH_PCJR) return {0x1e, 0x3e};
  return {mem_readw(BIOS_KEYBOARD_BUFFER_START), mem_readw(BIOS_KEYBOARD_BUFFER_END)};
}

// Filters out table words of 0. INT 16h AH=05h calls BIOS_AddKeyToBuffer directly, so a program
// can still store a 0.
void add_key(uint16_t code) {
  if (code != 0) BIOS_AddKeyToBuffer(code);
}

// Removes the key at the head; false when the buffer is empty.
bool get_key(uint16_t& code) {
  const Bounds b = buffer_bounds();
  const uint16_t head = mem_readw(BIOS_KEYBOARD_BUFFER_HEAD);
  const uint16_t tail = mem_readw(BIOS_KEYBOARD_BUFFER_TAIL);
  if (head == tail) return false;
  uint16_t next = uint16_t(head + 2);
  // With the default bounds a head of 3Ch gives 3Eh, the end, and goes back to 1Eh. Testing with
  // >= also brings back a head that was already past the end.
  if (next >= b.end) next = b.start;
  mem_writew(BIOS_KEYBOARD_BUFFER_HEAD, next);
  code = real_readw(0x40, head);
  return true;
}

// The key at the head, left in place; false when the buffer is empty.
bool check_key(uint16_t& code) {
  const uint16_t head = mem_readw(BIOS_KEYBOARD_BUFFER_HEAD);
  const uint16_t tail = mem_readw(BIOS_KEYBOARD_BUFFER_TAIL);
  // The word is read even when the buffer is empty, so code is then a stale value and only the
  // result tells whether it counts.
  code = real_readw(0x40, head);
  return head != tail;
}

// The translation of AH=00h/01h: grey Enter and slash as plain keys, the
// grey cursor block as the keypad's; true for a word they skip.
bool is_enhanced_key(uint16_t& key) {
  if ((key >> 8) == 0xe0) {
    const uint8_t ascii = uint8_t(key & 0xff);
    // E00Dh becomes 1C0Dh and E02Fh becomes 352Fh, the words of the main Enter and slash keys.
    key = uint16_t((ascii == 0x0a || ascii == 0x0d ? 0x1c00 : 0x3500) | ascii);
    return false;
  }
  // Skipped are words such as 8500h (F11) and those marked with F0h. The high byte must be nonzero
  // for the mark to count: 00F0h is character 240 typed on the Alt keypad and is kept.
  if ((key >> 8) > 0x84 || ((key & 0xff) == 0xf0 && (key >> 8))) return true;
  // 48E0h, the grey Up key, becomes 4800h. With a high byte of 0, E0h is a typed character and
  // stays.
  if ((key >> 8) && (key & 0xff) == 0xe0) key &= 0xff00;
  return false;
}

// The gaps at 4Ah and 4Eh are the keypad's minus and plus, which Num Lock does not affect; they go
// through ordinary_key.
bool is_keypad(Bitu scancode) {
  return (scancode >= 0x47 && scancode <= 0x49) || (scancode >= 0x4b && scancode <= 0x4d) ||
         (scancode >= 0x4f && scancode <= 0x53);
}

void keypad_key(Bitu scancode, uint8_t flags1, uint8_t flags3) {
  const KeyCodes& codes = scan_to_scanascii[scancode];
  if (flags3 & LAST_E0) {  // the grey cursor block
    if (flags1 & ALT) {
      // Up has the normal word 4800h, so grey Up with Alt gives 9800h.
      if (codes.normal != 0xb000) add_key(uint16_t(codes.normal + 0x5000));
    } else if (flags1 & CTRL) {
      add_key(uint16_t((codes.control & 0xff00) | 0xe0));
    } else if ((flags1 & (SHIFT_LEFT | SHIFT_RIGHT)) || (flags1 & NUM_ON)) {
      add_key(uint16_t((codes.shift & 0xff00) | 0xe0));
    } else {
      add_key(uint16_t((codes.normal & 0xff00) | 0xe0));
    }
    return;
  }
  if (flags1 & ALT) {
    // Builds a decimal number one digit at a time: 6 then 5 gives 65. It is kept in a byte, so 300
    // ends up as 44. No key is stored until IRQ1_Handler sees the last Alt key released.
    mem_writeb(BIOS_KEYBOARD_TOKEN, uint8_t(mem_readb(BIOS_KEYBOARD_TOKEN) * 10 + (codes.alt & 0xff)));
  } else if (flags1 & CTRL) {
    add_key(codes.control);
  } else {
    const bool shifted = (flags1 & (SHIFT_LEFT | SHIFT_RIGHT)) != 0;
    const bool numlock = (flags1 & NUM_ON) != 0;
    // Shift reverses Num Lock: the digit comes out when exactly one of the two is on.
    add_key(shifted != numlock ? codes.shift : codes.normal);
  }
}

void ordinary_key(Bitu scancode, uint8_t flags1, uint8_t flags3) {
  const KeyCodes& codes = scan_to_scanascii[scancode];
  const bool shifted = (flags1 & (SHIFT_LEFT | SHIFT_RIGHT)) != 0;
  uint16_t word;
  // With several of these keys held, Alt wins over Ctrl and Ctrl over Shift.
  if (flags1 & ALT) word = codes.alt;
  else if (flags1 & CTRL) word = codes.control;
  else if (shifted) word = codes.shift;
  else word = codes.normal;
  // Caps Lock changes a word only if its character is a letter. 1E61h (a) becomes 1E41h (A), and
  // with Shift it goes the other way. Ctrl+A is 1E01h, no letter, and passes unchanged.
  if (flags1 & CAPS_ON) {
    const uint8_t ascii = uint8_t(word & 0xff);
    if (shifted) {
      if (ascii >= 'A' && ascii <= 'Z') word = codes.normal;
    } else if (ascii >= 'a' && ascii <= 'z') {
      word = codes.shift;
    }
  }
  if (flags3 & LAST_E0) {
    if (scancode == 0x35) {  // grey slash
      add_key(flags1 & ALT ? 0xa400 : flags1 & CTRL ? 0x9500 : 0xe02f);
      return;
    }
    if (scancode == 0x1c) {  // grey Enter
      // The low byte carries over from the main Enter key: E00Dh normally, E00Ah with Ctrl.
      add_key(flags1 & ALT ? 0xa600 : uint16_t(0xe000 | (word & 0xff)));
      return;
    }
  }
  add_key(word);
}

}  // namespace

bool BIOS_AddKeyToBuffer(uint16_t code) {
  if (mem_readb(BIOS_KEYBOARD_FLAGS2) & PAUSED) return true;
  const Bounds b = buffer_bounds();
  const uint16_t head = mem_readw(BIOS_KEYBOARD_BUFFER_HEAD);
  const uint16_t tail = mem_readw(BIOS_KEYBOARD_BUFFER_TAIL);
  uint16_t next = uint16_t(tail + 2);
  if (next >= b.end) next = b.start;
  // One slot always stays free, because head equal to tail has to mean empty. The default 16 slots
  // therefore hold 15 keys.
  if (next == head) return false;
  // The word goes in before the tail moves, so the new tail never points past a slot that is not
  // yet filled.
  real_writew(0x40, tail, code);
  mem_writew(BIOS_KEYBOARD_BUFFER_TAIL, next);
  return true;
}

// Takes the scan code in AL, works on copies of the four state bytes and writes them back at the
// end. The two early returns skip that, so whatever must survive them has to be in memory already.
// Changes to reg_ip skip instructions of the callback's stub.
Bitu IRQ1_Handler() {
  const Bitu scancode = reg_al;
  uint8_t flags1 = mem_readb(BIOS_KEYBOARD_STATE);
  uint8_t flags2 = mem_readb(BIOS_KEYBOARD_FLAGS2);
  uint8_t flags3 = mem_readb(BIOS_KEYBOARD_FLAGS3);
  uint8_t leds = mem_readb(BIOS_KEYBOARD_LEDS);
  if (DOS_LayoutKey(scancode, flags1, flags2, flags3)) return 0;

  const bool e0 = (flags3 & LAST_E0) != 0;
  const bool e1 = (flags3 & LAST_E1) != 0;
  switch (scancode) {
    case 0x1d:  // Ctrl
      // After E1h this code is part of the Pause sequence and no Ctrl key.
      if (e1) break;
      flags1 |= CTRL;
      if (e0) flags3 |= RIGHT_CTRL_DOWN;
      else flags2 |= LEFT_CTRL_DOWN;
      break;
    case 0x9d:
      if (e1) break;
      if (e0) flags3 &= uint8_t(~RIGHT_CTRL_DOWN);
      else flags2 &= uint8_t(~LEFT_CTRL_DOWN);
      // Left and right are tracked apart so that CTRL clears only when both are up; releasing one
      // while the other is held changes nothing for the user. Alt works the same way.
      if (!((flags3 & RIGHT_CTRL_DOWN) || (flags2 & LEFT_CTRL_DOWN))) flags1 &= uint8_t(~CTRL);
      break;
    case 0x2a: flags1 |= SHIFT_LEFT; break;
    case 0xaa: flags1 &= uint8_t(~SHIFT_LEFT); break;
    case 0x36: flags1 |= SHIFT_RIGHT; break;
    case 0xb6: flags1 &= uint8_t(~SHIFT_RIGHT); break;
    case 0x38:  // Alt
      flags1 |= ALT;
      if (e0) flags3 |= RIGHT_ALT_DOWN;
      else flags2 |= LEFT_ALT_DOWN;
      break;
    case 0xb8:
      if (e0) flags3 &= uint8_t(~RIGHT_ALT_DOWN);
      else flags2 &= uint8_t(~LEFT_ALT_DOWN);
      if (!((flags3 & RIGHT_ALT_DOWN) || (flags2 & LEFT_ALT_DOWN))) {
        flags1 &= uint8_t(~ALT);
        const uint8_t token = mem_readb(BIOS_KEYBOARD_TOKEN);
        // The number typed on the keypad becomes a key when the last Alt key goes up. Its high
        // byte is 0. A token of 0 means nothing was typed, so character 0 cannot be entered this
        // way.
        if (token) {
          add_key(token);
          mem_writeb(BIOS_KEYBOARD_TOKEN, 0);
        }
      }
      break;
    case 0x3a:  // Caps Lock toggles at its make code; repeats while held do not
      if (!(flags2 & CAPS_DOWN)) {
        flags1 ^= CAPS_ON;
        leds ^= LED_CAPS;
      }
      flags2 |= CAPS_DOWN;
      break;
    case 0xba: flags2 &= uint8_t(~CAPS_DOWN); break;
    case 0x45:
      if (e1) {  // Pause
        flags3 &= uint8_t(~LAST_E1);
        // The cleared prefix has to reach memory before the wait, since the nested runs read their
        // state from there and would otherwise still see E1h.
        mem_writeb(BIOS_KEYBOARD_FLAGS3, flags3);
        if (!(flags2 & LEFT_CTRL_DOWN) && !(flags2 & PAUSED)) {
          // The mask 9Fh also drops CAPS_DOWN and NUM_DOWN.
          mem_writeb(BIOS_KEYBOARD_FLAGS2, uint8_t((flags2 & 0x9f) | PAUSED));
          // Without this EOI the controller would hold back further IRQ 1s, and no key could ever
          // end the loop below.
          IO_WriteB(0x20, 0x20);
          while (mem_readb(BIOS_KEYBOARD_FLAGS2) & PAUSED) CALLBACK_Idle();
          reg_ip += 5;  // the EOI went out already
          return 0;
        }
        break;
      }
      if (!(flags2 & NUM_DOWN)) {  // Num Lock toggles like Caps Lock
        flags1 ^= NUM_ON;
        leds ^= LED_NUM;
      }
      flags2 |= NUM_DOWN;
      break;
    case 0xc5:
      // After E1h this is the tail of the Pause sequence, so Num Lock's held bit is left alone.
      if (e1) {
        flags3 &= uint8_t(~LAST_E1);
        break;
      }
      flags2 &= uint8_t(~NUM_DOWN);
      break;
    case 0x46: flags2 |= SCROLL_DOWN; break;
    case 0xc6:
      // Scroll Lock toggles on release, so the repeats of a held key need no check.
      flags1 ^= SCROLL_ON;
      leds ^= LED_SCROLL;
      flags2 &= uint8_t(~SCROLL_DOWN);
      break;
    case 0xd2:
      // Only the grey Insert key, which comes with an E0h prefix, changes the insert state.
      if (e0) {
        flags1 ^= INSERT_ON;
        flags2 &= uint8_t(~INSERT_DOWN);
      }
      break;
    case 0x37:
      if (e0) {  // print screen: EOI and INT 05h
        reg_ip += 7;
        break;
      }
      ordinary_key(scancode, flags1, flags3);
      break;
    case 0xe0: flags3 |= LAST_E0; break;
    case 0xe1: flags3 |= LAST_E1; break;
    case 0xfa: leds |= LED_ACK; break;
    default:
      if (is_keypad(scancode)) {
        if (scancode == 0x52 && e0) flags2 |= INSERT_DOWN;
        keypad_key(scancode, flags1, flags3);
      } else if (scancode <= 0x58) {
        ordinary_key(scancode, flags1, flags3);
      }
      break;
  }

  mem_writeb(BIOS_KEYBOARD_STATE, flags1);
  // Any code below 80h, a key press, ends a pause. Releases and prefix bytes do not, so letting go
  // of the Pause key leaves the machine paused.
  if (scancode < 0x80) flags2 &= uint8_t(~PAUSED);
  mem_writeb(BIOS_KEYBOARD_FLAGS2, flags2);
  // E0h applies to the next code only. LAST_E1 is not cleared here, because in the Pause sequence
  // a Ctrl code stands between the prefix and the 45h or C5h that uses it up.
  if (scancode != 0xe0) flags3 &= uint8_t(~LAST_E0);
  mem_writeb(BIOS_KEYBOARD_FLAGS3, flags3);
  mem_writeb(BIOS_KEYBOARD_LEDS, leds);
  return 0;
}

Bitu INT16_Handler() {
  uint16_t temp = 0;
  switch (reg_ah) {
    case 0x00:
    case 0x10: {
      const bool enhanced = reg_ah == 0x10;
      for (Bitu step = 0; step < MAX_BUFFER_STEPS; step++) {
        // Taking the key also discards it if it turns out to be one that AH=00h skips.
        if (!get_key(temp)) break;
        if (enhanced) {
          // Removes the F0h mark: Alt+Esc, stored as 01F0h, is returned as 0100h.
          if ((temp & 0xff) == 0xf0 && (temp >> 8)) temp &= 0xff00;
          reg_ax = temp;
          return 0;
        }
        if (!is_enhanced_key(temp)) {
          reg_ax = temp;
          return 0;
        }
      }
      // AX still holds the caller's value here, so the next entry finds the same function in AH.
      reg_ip += 1;  // wait in the stub's NOPs; the jump back re-enters here
      break;
    }
    case 0x01:
    case 0x11: {
      const bool enhanced = reg_ah == 0x11;
      // A program may poll with interrupts off; turning them on lets IRQ 1 deliver the key it is
      // waiting for.
      CALLBACK_SIF(true);
      for (Bitu step = 0;; step++) {
        const uint16_t head = mem_readw(BIOS_KEYBOARD_BUFFER_HEAD);
        const uint16_t tail = mem_readw(BIOS_KEYBOARD_BUFFER_TAIL);
        CALLBACK_SCF(head < tail);
        const bool have = check_key(temp);
        reg_ax = temp;
        // A set zero flag means no key. AX then holds a leftover word from the buffer.
        if (!have || step >= MAX_BUFFER_STEPS) {
          CALLBACK_SZF(true);
          break;
        }
        if (enhanced) {
          if ((temp & 0xff) == 0xf0 && (temp >> 8)) temp &= 0xff00;
          reg_ax = temp;
          CALLBACK_SZF(false);
          break;
        }
        if (!is_enhanced_key(temp)) {
          reg_ax = temp;
          CALLBACK_SZF(false);
          break;
        }
        // A word that AH=01h cannot report has to be removed, or it would hide every key behind
        // it. This check can therefore change the buffer.
        get_key(temp);
      }
      break;
    }
    case 0x02: reg_al = mem_readb(BIOS_KEYBOARD_STATE); break;
    case 0x03:
      if (reg_al == 0x05) {
        IO_WriteB(0x60, 0xf3);
        // BH supplies the delay in bits 5-6 and BL the rate in bits 0-4. BH=1 with BL=0 gives 20h,
        // the byte that AL=00h sends.
        IO_WriteB(0x60, uint8_t(((reg_bh & 3) << 5) | (reg_bl & 0x1f)));
      } else if (reg_al == 0x00) {
        IO_WriteB(0x60, 0xf3);
        IO_WriteB(0x60, 0x20);
      }
      break;
    // AL is 1 only when the buffer is full. During a pause it is 0 although the key was dropped.
    case 0x05: reg_al = BIOS_AddKeyToBuffer(reg_cx) ? 0 : 1; break;
    case 0x12: {
      reg_al = mem_readb(BIOS_KEYBOARD_STATE);
      const uint8_t flags2 = mem_readb(BIOS_KEYBOARD_FLAGS2);
      // Bits 0, 1 and 4-6 come straight from the second byte, its bit 2 moves up to bit 7, and the
      // right Ctrl and Alt bits come from the third byte.
      reg_ah = uint8_t((flags2 & 0x73) | ((flags2 & 0x04) << 5) | (mem_readb(BIOS_KEYBOARD_FLAGS3) & 0x0c));
      break;
    }
    default: break;
  }
  return 0;
}

void BIOS_SetupKeyboard() {
  mem_writew(BIOS_KEYBOARD_BUFFER_START, 0x1e);
  mem_writew(BIOS_KEYBOARD_BUFFER_END, 0x3e);
  // Head and tail start out equal, which means empty.
  mem_writew(BIOS_KEYBOARD_BUFFER_HEAD, 0x1e);
  mem_writew(BIOS_KEYBOARD_BUFFER_TAIL, 0x1e);
  uint8_t flags1 = 0, leds = LED_ACK;
  // Each lock goes into the state byte and the LED byte together. IRQ1_Handler flips both with
  // XOR, so a mismatch here would never correct itself.
  if (startup_state_capslock) {
    flags1 |= CAPS_ON;
    leds |= LED_CAPS;
  }
  if (startup_state_numlock) {
    flags1 |= NUM_ON;
    leds |= LED_NUM;
  }
  mem_writeb(BIOS_KEYBOARD_STATE, flags1);
  mem_writeb(BIOS_KEYBOARD_FLAGS2, 0);
  mem_writeb(BIOS_KEYBOARD_TOKEN, 0);
  mem_writeb(BIOS_KEYBOARD_FLAGS3, 0x10);
  mem_writeb(BIOS_KEYBOARD_LEDS, leds);

  const Bitu call_int16 = CALLBACK_Allocate();
  CALLBACK_Setup(call_int16, &INT16_Handler, CallbackKind::KeyboardService, "Keyboard");
  RealSetVec(0x16, CALLBACK_RealPointer(call_int16));

  const Bitu call_irq1 = CALLBACK_Allocate();
  // This stub sits at a fixed address, so the vector set below must name the same one.
  CALLBACK_Setup(call_irq1, &IRQ1_Handler, CallbackKind::KeyboardInterrupt, PhysMake(0xf000, 0xe987),
                 "IRQ 1 Keyboard");
  RealSetVec(0x09, RealMake(0xf000, 0xe987));

  if (machine == MCH_PCJR) {
    const Bitu call_irq07 = CALLBACK_Allocate();
    // There is no handler function for this one; the stub does the work by itself.
    CALLBACK_Setup(call_irq07, nullptr, CallbackKind::PcjrKeyboardInterrupt, "PCJr kb irq");
    RealSetVec(0x0e, CALLBACK_RealPointer(call_irq07));
  }
}
