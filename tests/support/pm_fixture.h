// Flat 32-bit protected mode for the decoder tests on the bare machine: a
// GDT with flat code and data at DPL 0 and 3 and a few odd segments, and
// an IDT whose gate v leads to an eight-byte HLT stub at Handler(v) in a
// conforming segment, so exceptions from ring 3 need no stack switch. The
// tables sit at 15 MB, away from the operands the tests generate.
#pragma once

#include <cstring>
#include <iterator>

#include "cpu/cpu.h"
#include "machine/mem.h"

namespace pm {

constexpr uint32_t kGdt = 0x00f00000, kIdt = 0x00f00800, kHandlers = 0x00f03000;
constexpr uint16_t kCode32 = 0x08, kData32 = 0x10, kUserCode32 = 0x43, kUserData32 = 0x4b, kHandlerCode = 0x50;
constexpr uint32_t Handler(unsigned vector) { return kHandlers + 8 * vector; }

struct GdtEntry {
  uint32_t base, limit;
  uint8_t access, flags;
};
inline const GdtEntry kGdtEntries[] = {
    {0, 0, 0, 0},                  // null
    {0, 0xfffff, 0x9a, 0xc},       // 08 code, 32-bit, flat
    {0, 0xfffff, 0x92, 0xc},       // 10 data, flat
    {0x20000, 0xffff, 0x92, 0x0},  // 18 data, 64 KB at 20000h
    {0, 0xfffff, 0x9a, 0x0},       // 20 code, 16-bit
    {0, 0xfffff, 0x90, 0xc},       // 28 read-only data
    {0, 0xfffff, 0xf2, 0xc},       // 30 data, DPL 3
    {0, 0xfffff, 0x12, 0xc},       // 38 data, not present
    {0, 0xfffff, 0xfa, 0xc},       // 40 code, 32-bit, DPL 3
    {0, 0xfffff, 0xf2, 0xc},       // 48 data, DPL 3
    {0, 0xfffff, 0x9e, 0xc},       // 50 conforming code for the handlers
};

// Writes the tables and the stubs straight into guest RAM.
inline void WriteTables() {
  for (size_t i = 0; i < std::size(kGdtEntries); i++) {
    const GdtEntry& g = kGdtEntries[i];
    host_writed(MemBase + kGdt + 8 * i, (g.limit & 0xffff) | (g.base << 16));
    host_writed(MemBase + kGdt + 8 * i + 4, ((g.base >> 16) & 0xff) | (uint32_t(g.access) << 8) |
                                                (g.limit & 0xf0000) | (uint32_t(g.flags) << 20) |
                                                (g.base & 0xff000000u));
  }
  for (unsigned v = 0; v < 256; v++) {
    host_writed(MemBase + kIdt + 8 * v, (Handler(v) & 0xffff) | (uint32_t(kHandlerCode) << 16));
    host_writed(MemBase + kIdt + 8 * v + 4, (Handler(v) & 0xffff0000u) | 0xee00);  // DPL 3: INT n from ring 3
    std::memset(MemBase + Handler(v), 0xf4, 8);
  }
}

// Protected mode at CPL 0 or 3 with flat 32-bit code, data and stack.
inline void Enter(bool user) {
  cpu.protected_mode = true;
  cpu.cr0 |= 1;
  cpu.code32 = true;
  cpu.stack32 = true;
  cpu.stack_mask = 0xffffffff;
  cpu.stack_upper_mask = 0;
  cpu.gdt.base = kGdt;
  cpu.gdt.limit = 8 * std::size(kGdtEntries) - 1;
  cpu.idt.base = kIdt;
  cpu.idt.limit = 256 * 8 - 1;
  cpu.cpl = user ? 3 : 0;
  for (SegNames s : {es, ss, ds, fs, gs}) {
    Segs.selector[s] = user ? kUserData32 : kData32;
    Segs.base[s] = 0;
  }
  Segs.selector[cs] = user ? kUserCode32 : kCode32;
  Segs.base[cs] = 0;
}

}  // namespace pm
