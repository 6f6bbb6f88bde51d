// The console device: input through INT 16h (echo, CR to CR LF, the cache
// for the second byte of an extended key), the input status from the BIOS
// keyboard buffer, and output through the INT 10h teletype with TAB
// expansion and the ANSI machine (A B C D H f J K M m s u, ten parameters).
#include "dos/dos_con.h"

#include <algorithm>

#include "cpu/regs.h"
#include "dos/dos.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The screen as the BIOS data area describes it.
struct Screen {
  uint8_t page = mem_readb(0x462);
  uint8_t col = mem_readb(0x450 + 2 * LinearAddr(page));
  uint8_t row = mem_readb(0x451 + 2 * LinearAddr(page));
  int columns = mem_readw(0x44a);
  int rows = IS_EGAVGA_ARCH() ? mem_readb(0x484) + 1 : 25;
};

uint8_t clamp_to_byte(int value) { return uint8_t(value < 0 ? 0 : value > 0xff ? 0xff : value); }

}  // namespace

// ---------------------------------------------------------------- input

bool device_CON::Read(uint8_t* data, uint16_t* size) {
  const uint16_t oldax = reg_ax;
  INT10_SetCurMode();
  const uint16_t wanted = *size;
  uint16_t count = 0;
  if (wanted == 0) return true;
  if (readcache) {
    data[count++] = readcache;
    if (dos.echo) INT10_TeletypeOutput(readcache, 7);
    readcache = 0;
    if (wanted == 1) {
      *size = 1;
      reg_ax = oldax;
      return true;
    }
  }
  while (count < wanted) {
    reg_ah = IS_EGAVGA_ARCH() ? 0x10 : 0x00;
    CALLBACK_RunRealInt(0x16);
    const uint8_t key = reg_al;
    switch (key) {
      case 0x08:
        if (wanted == 1) {
          data[count++] = key;
        } else if (count) {
          count--;
          INT10_TeletypeOutput(0x08, 7);
          INT10_TeletypeOutput(' ', 7);
        } else {
          continue;  // nothing to erase, no echo
        }
        break;
      case 0x0d:
        data[count++] = 0x0d;
        if (count < wanted) data[count++] = 0x0a;
        *size = count;
        reg_ax = oldax;
        if (dos.echo) {
          INT10_TeletypeOutput(0x0d, 7);
          INT10_TeletypeOutput(0x0a, 7);
        }
        return true;
      case 0xe0:
        if (reg_ah == 0) {  // the character E0h itself
          data[count++] = key;
          break;
        }
        [[fallthrough]];
      case 0x00:  // an extended key: 00h, then its scan code
        data[count++] = 0;
        if (count < wanted) data[count++] = reg_ah;
        else readcache = reg_ah;
        break;
      default: data[count++] = key;
    }
    if (dos.echo) INT10_TeletypeOutput(key, 7);
  }
  *size = count;
  reg_ax = oldax;
  return true;
}

uint16_t device_CON::GetInformation() {
  const uint16_t head = mem_readw(0x41a);
  const uint16_t tail = mem_readw(0x41c);
  if (head == tail) return readcache ? 0x8093 : 0x80d3;
  if (readcache || mem_readw(0x400 + LinearAddr(head)) != 0) return 0x8093;
  // A null entry at the head is dropped.
  uint16_t next = uint16_t(head + 2);
  if (next >= mem_readw(0x482)) next = mem_readw(0x480);
  mem_writew(0x41a, next);
  return 0x80d3;
}

bool device_CON::Seek(uint32_t* pos, uint32_t) {
  *pos = 0;
  return true;
}

// ---------------------------------------------------------------- output

bool device_CON::Write(uint8_t* data, uint16_t* size) {
  INT10_SetCurMode();
  for (uint16_t i = 0; i < *size; i++) Interpret(data[i]);
  return true;
}

void device_CON::ClearAnsi() {
  for (uint8_t& value : ansi.data) value = 0;
  ansi.esc = false;
  ansi.sci = false;
  ansi.numberofarg = 0;
}

void device_CON::Interpret(uint8_t chr) {
  if (!ansi.esc) {
    if (chr == 0x1b) {
      ClearAnsi();
      ansi.esc = true;
    } else if (chr == 0x09 && !dos.direct_output) {
      // Spaces to the next multiple of 8; a cursor that does not move ends
      // it after 8.
      for (int i = 0; i < 8; i++) {
        Output(' ');
        if (Screen{}.col % 8 == 0) break;
      }
    } else {
      Output(chr);
    }
    return;
  }
  if (!ansi.sci) {
    if (chr == '[') ansi.sci = true;
    else ClearAnsi();  // the byte is dropped
    return;
  }
  if (!dos.internal_output) ansi.enabled = true;
  if (chr >= '0' && chr <= '9') {
    uint8_t& value = ansi.data[ansi.numberofarg];
    value = uint8_t(value * 10 + (chr - '0'));
    return;
  }
  if (chr == ';') {
    if (ansi.numberofarg < NUMBER_ANSI_DATA - 1) ansi.numberofarg++;
    return;
  }
  switch (chr) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'f':
    case 'J': case 'K': case 'M': case 'm': case 's': case 'u':
      RunSequence(chr);
      break;
    default: break;  // ends the sequence silently
  }
  ClearAnsi();
}

void device_CON::RunSequence(uint8_t final) {
  const Screen s;
  const int n = ansi.data[0] ? ansi.data[0] : 1;
  switch (final) {
    case 'A': INT10_SetCursorPos(clamp_to_byte(s.row < n ? 0 : s.row - n), s.col, s.page); break;
    case 'B': INT10_SetCursorPos(clamp_to_byte(s.row + n < s.rows ? s.row + n : s.rows - 1), s.col, s.page); break;
    case 'C':
      INT10_SetCursorPos(s.row, clamp_to_byte(s.col + n < s.columns ? s.col + n : s.columns - 1), s.page);
      break;
    case 'D': INT10_SetCursorPos(s.row, clamp_to_byte(s.col < n ? 0 : s.col - n), s.page); break;
    case 'H':
    case 'f': {
      const int row = std::min(s.rows, ansi.data[0] ? int(ansi.data[0]) : 1) - 1;
      const int col = std::min(s.columns, ansi.data[1] ? int(ansi.data[1]) : 1) - 1;
      INT10_SetCursorPos(clamp_to_byte(row), clamp_to_byte(col), s.page);
      break;
    }
    case 'J':
      INT10_ScrollWindow(0, 0, 255, 255, 0, ansi.attr, s.page);
      INT10_SetCursorPos(0, 0, s.page);
      break;
    case 'K':
      // Never past the end of the line, whatever the data area says.
      INT10_WriteChar(' ', ansi.attr, s.page, uint16_t(s.columns > s.col ? s.columns - s.col : 0), true);
      INT10_SetCursorPos(s.row, s.col, s.page);
      break;
    case 'M':
      // A count above 127 would turn into a scroll down as a signed byte.
      INT10_ScrollWindow(s.row, 0, clamp_to_byte(s.rows - 1), clamp_to_byte(s.columns - 1),
                         int8_t(-std::min(n, 127)), ansi.attr, 0xff);
      break;
    case 'm':
      for (unsigned i = 0; i <= ansi.numberofarg; i++) {
        const uint8_t code = ansi.data[i];
        if (code == 0) ansi.attr = 0x07;
        else if (code == 1) ansi.attr |= 0x08;
        else if (code == 5) ansi.attr |= 0x80;
        else if (code == 7) ansi.attr = 0x70;
        else if (code >= 30 && code <= 37) ansi.attr = uint8_t((ansi.attr & 0xf8) | kAnsiToPc[code - 30]);
        else if (code >= 40 && code <= 47) ansi.attr = uint8_t((ansi.attr & 0x8f) | kAnsiToPc[code - 40] << 4);
      }
      break;
    case 's':
      ansi.savecol = s.col;
      ansi.saverow = s.row;
      break;
    case 'u': INT10_SetCursorPos(ansi.saverow, ansi.savecol, s.page); break;
    default: break;
  }
}

void device_CON::Output(uint8_t chr) {
  if (!dos.internal_output && !ansi.enabled) {
    INT10_TeletypeOutput(chr, 7);
    return;
  }
  if (CurMode && CurMode->type == M_TEXT) {
    const Screen s;
    const bool wraps = s.col == s.columns - 1 && chr != 0x07 && chr != 0x08 && chr != 0x0d;
    if (s.row == s.rows - 1 && (chr == 0x0a || wraps)) {
      // Scroll in the ANSI colour; the teletype then moves down without
      // scrolling in its own.
      INT10_ScrollWindow(0, 0, clamp_to_byte(s.rows - 1), clamp_to_byte(s.columns - 1), -1, ansi.attr, s.page);
      INT10_SetCursorPos(uint8_t(s.row - 1), s.col, s.page);
    }
  }
  INT10_TeletypeOutputAttr(chr, ansi.attr, true);
}
