// The keyboard controller: host key events become the scan-code byte stream
// of an enhanced keyboard behind an 8042-style controller (ports 60h, 61h,
// 62h, 64h).
#pragma once

#include "runtime/types.h"

class Section;

// Key codes passed by every producer (input mapper, on-screen keyboard,
// the shell's ADDKEY). 0 means no key.
enum KBD_KEYS {
  KBD_none = 0,
  KBD_1, KBD_2, KBD_3, KBD_4, KBD_5, KBD_6, KBD_7, KBD_8, KBD_9, KBD_0,
  KBD_q, KBD_w, KBD_e, KBD_r, KBD_t, KBD_y, KBD_u, KBD_i, KBD_o, KBD_p,
  KBD_a, KBD_s, KBD_d, KBD_f, KBD_g, KBD_h, KBD_j, KBD_k, KBD_l,
  KBD_z, KBD_x, KBD_c, KBD_v, KBD_b, KBD_n, KBD_m,
  KBD_f1, KBD_f2, KBD_f3, KBD_f4, KBD_f5, KBD_f6, KBD_f7, KBD_f8, KBD_f9, KBD_f10, KBD_f11, KBD_f12,
  KBD_esc, KBD_tab, KBD_bs, KBD_enter, KBD_space,
  KBD_lalt, KBD_ralt, KBD_lctrl, KBD_rctrl, KBD_lshift, KBD_rshift,
  KBD_capslock, KBD_scrolllock, KBD_numlock,
  KBD_grave, KBD_minus, KBD_equals, KBD_backslash, KBD_lbracket, KBD_rbracket,
  KBD_semicolon, KBD_quote, KBD_period, KBD_comma, KBD_slash, KBD_lessgreater,
  KBD_prtscr, KBD_pause,
  KBD_ins, KBD_home, KBD_pgup, KBD_del, KBD_end, KBD_pgdown,
  KBD_left, KBD_up, KBD_down, KBD_right,
  KBD_kp1, KBD_kp2, KBD_kp3, KBD_kp4, KBD_kp5, KBD_kp6, KBD_kp7, KBD_kp8, KBD_kp9, KBD_kp0,
  KBD_kpdivide, KBD_kpmultiply, KBD_kpminus, KBD_kpplus, KBD_kpenter, KBD_kpperiod,
  KBD_LAST
};
static_assert(KBD_lalt == 54 && KBD_rshift == 59 && KBD_kpperiod == 102);

// Queues the make (pressed) or break bytes of a key; codes outside 1-102
// end the emulation.
void KEYBOARD_AddKey(KBD_KEYS keytype, bool pressed);
// Empties the byte ring and cancels a queued delivery; the latch keeps its byte.
void KEYBOARD_ClrBuffer();
void KEYBOARD_Init(Section* section);
