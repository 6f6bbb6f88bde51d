// INT 10h tests on the loop machine: a call with registers in, the
// registers out, and the adapter's registers read back through its ports.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "cpu/regs.h"
#include "machine/mem.h"
#include "support/vga_board.h"
#include "support/video_bios_machine.h"

// Registers of one call; the rest stay as the machine has them.
struct Int10Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, es = 0;
};

// The registers a call hands back.
inline Int10Regs Int10Result() { return {reg_ax, reg_bx, reg_cx, reg_dx, reg_si, reg_di, reg_bp, SegValue(es)}; }

inline Int10Regs CallInt10(VideoBiosMachine& m, Int10Regs in) {
  reg_eax = in.ax, reg_ebx = in.bx, reg_ecx = in.cx, reg_edx = in.dx;
  reg_esi = in.si, reg_edi = in.di, reg_ebp = in.bp;
  SegSet16(es, in.es);
  SegSet16(ds, in.es);
  m.Int10();
  return Int10Result();
}

// A mode set through AH=00h (AL = mode) or AX=4F02h (BX = mode).
inline void SetMode(VideoBiosMachine& m, uint16_t mode) {
  if (mode < 0x100) CallInt10(m, {.ax = mode});
  else CallInt10(m, {.ax = 0x4f02, .bx = mode});
}

// The standard registers as a program reads them back.
struct RegisterDump {
  uint8_t misc;
  std::array<uint8_t, 5> seq;
  std::array<uint8_t, 25> crtc;
  std::array<uint8_t, 9> gfx;
  std::array<uint8_t, 21> attr;
  bool operator==(RegisterDump const&) const = default;
};
RegisterDump ReadRegisters();
void PrintTo(RegisterDump const& d, std::ostream* os);

// 0040:offset.
inline uint8_t Bda(uint16_t off) { return real_readb(0x40, off); }
inline uint16_t BdaW(uint16_t off) { return real_readw(0x40, off); }
