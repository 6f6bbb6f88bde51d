// Helpers shared by the CPU's protected-mode routines (segment loads, far
// transfers, interrupts, task switches): descriptor classes, IOPL, and
// register loads from a descriptor.
#pragma once

#include "cpu/cpu.h"

// Code segments are types 24-31, the conforming ones 28-31.
inline bool desc_is_code(uint32_t type) { return type >= DESC_CODE_N_NC; }
inline bool desc_is_conforming_code(uint32_t type) { return type >= DESC_CODE_N_C; }
// Writable data: the only types a stack segment may have.
inline bool desc_is_stack(uint32_t type) {
  return type == DESC_DATA_RW || type == DESC_DATA_RW_A || type == DESC_DATA_ED_RW || type == DESC_DATA_ED_RW_A;
}
inline bool selector_is_null(Bitu selector) { return (selector & 0xfffc) == 0; }

inline Bitu cpu_iopl() { return (reg_flags & FLAG_IOPL) >> 12; }

inline void cpu_set_stack_size(bool big) {
  cpu.stack32 = big;
  cpu.stack_mask = big ? 0xffffffffu : 0xffffu;
  cpu.stack_upper_mask = big ? 0u : 0xffff0000u;
}

// CS and SS from a descriptor that passed its tests; its accessed bit is
// set.
inline void cpu_load_cs(Bitu selector, Descriptor& desc) {
  cpu.gdt.MarkAccessed(selector, desc);
  Segs.selector[cs] = uint16_t(selector);
  Segs.base[cs] = desc.GetBase();
  cpu.code32 = desc.Big() != 0;
}

// SS from a stack descriptor with a new stack pointer: a 16-bit stack takes
// only SP and keeps the upper half of ESP.
inline void cpu_load_ss(Bitu selector, Descriptor& desc, uint32_t esp) {
  cpu.gdt.MarkAccessed(selector, desc);
  Segs.selector[ss] = uint16_t(selector);
  Segs.base[ss] = desc.GetBase();
  cpu_set_stack_size(desc.Big() != 0);
  if (cpu.stack32) reg_esp = esp;
  else reg_sp = uint16_t(esp);
}

inline void cpu_null_segment(SegNames seg) {
  Segs.selector[seg] = 0;
  Segs.base[seg] = 0;
}
