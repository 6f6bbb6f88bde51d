// Protected-mode segments: descriptor access, GDT/LDT lookup, data and
// stack segment loads with their faults, POP of a segment register, the
// clean-up after a return to an outer level, and the descriptor
// instructions LLDT/SLDT, LGDT/LIDT/SGDT/SIDT, LAR, LSL, VERR, VERW, ARPL.
//
// Only a base is kept per segment register: limits and access rights are
// checked when a register is loaded, never on an access. A load sets the
// accessed bit of the descriptor, as the chip does; an entry lies within its
// table when its last byte does.
#include <initializer_list>

#include "cpu/cpu_pmode.h"
#include "cpu/lazyflags.h"
#include "machine/mem.h"

// Descriptor table entries are read and written by the processor itself,
// so the paging checks apply supervisor rights meanwhile.
void Descriptor::Load(LinearAddr address) {
  cpu.access_privilege = 0;
  low = mem_readd(address);
  high = mem_readd(address + 4);
  cpu.access_privilege = 3;
}

void Descriptor::Save(LinearAddr address) const {
  cpu.access_privilege = 0;
  mem_writed(address, low);
  mem_writed(address + 4, high);
  cpu.access_privilege = 3;
}

// The entry's linear address, or false when its eight bytes do not all lie
// within its table's limit.
static bool entry_address(GDTDescriptorTable const& table, Bitu selector, LinearAddr& address) {
  const Bitu offset = selector & 0xfff8;
  if (selector & 4) {
    if (offset + 7 > table.ldtr_limit) return false;
    address = table.ldtr_base + LinearAddr(offset);
  } else {
    if (offset + 7 > table.limit) return false;
    address = table.base + LinearAddr(offset);
  }
  return true;
}

bool GDTDescriptorTable::GetDescriptor(Bitu selector, Descriptor& desc) {
  LinearAddr address;
  if (!entry_address(*this, selector, address)) return false;
  desc.Load(address);
  return true;
}

bool GDTDescriptorTable::SetDescriptor(Bitu selector, Descriptor const& desc) {
  LinearAddr address;
  if (!entry_address(*this, selector, address)) return false;
  desc.Save(address);
  return true;
}

void GDTDescriptorTable::MarkAccessed(Bitu selector, Descriptor& desc) {
  constexpr uint32_t kAccessed = 0x100;
  if (desc.high & kAccessed) return;
  desc.high |= kAccessed;
  LinearAddr address;
  if (!entry_address(*this, selector, address)) return;
  cpu.access_privilege = 0;
  mem_writeb(address + 5, uint8_t(desc.high >> 8));
  cpu.access_privilege = 3;
}

bool GDTDescriptorTable::LLDT(Bitu value) {
  if (selector_is_null(value)) {
    ldtr_base = 0;
    ldtr_limit = 0;
    ldtr_selector = 0;
    return true;
  }
  Descriptor desc;
  if (!GetDescriptor(value, desc)) return !CPU_PrepareException(EXCEPTION_GP, value);
  if (desc.Type() != DESC_LDT) return !CPU_PrepareException(EXCEPTION_GP, value);
  if (!desc.Present()) return !CPU_PrepareException(EXCEPTION_NP, value);
  ldtr_base = desc.GetBase();
  ldtr_limit = desc.GetLimit();
  ldtr_selector = value;
  return true;
}

uint32_t SelBase(Bitu selector) {
  if (!(cpu.cr0 & 1)) return uint32_t(selector & 0xffff) << 4;
  Descriptor desc;
  return cpu.gdt.GetDescriptor(selector, desc) ? desc.GetBase() : 0;
}

static bool privilege_reaches(Descriptor const& desc, Bitu selector) {
  return desc.DPL() >= cpu.cpl && desc.DPL() >= (selector & 3);
}

// Data segments and readable non-conforming code need DPL >= RPL and
// DPL >= CPL; readable conforming code needs nothing. (Also VERR's test.)
static bool data_load_allowed(Descriptor const& desc, Bitu selector) {
  switch (desc.Type()) {
  case DESC_DATA_RO: case DESC_DATA_RO_A: case DESC_DATA_RW: case DESC_DATA_RW_A:
  case DESC_DATA_ED_RO: case DESC_DATA_ED_RO_A: case DESC_DATA_ED_RW: case DESC_DATA_ED_RW_A:
  case DESC_CODE_R_NC: case DESC_CODE_R_NC_A:
    return privilege_reaches(desc, selector);
  case DESC_CODE_R_C: case DESC_CODE_R_C_A:
    return true;
  default:
    return false;
  }
}

bool CPU_SetSegGeneral(SegNames seg, Bitu value) {
  value &= 0xffff;
  if (!cpu.protected_mode || (reg_flags & FLAG_VM)) {
    SegSet16(seg, uint16_t(value));
    if (seg == ss) cpu_set_stack_size(false);
    return false;
  }
  const Bitu error = value & 0xfffc;
  Descriptor desc;
  if (seg == ss) {
    if (selector_is_null(value)) return CPU_PrepareException(EXCEPTION_GP, 0);
    if (!cpu.gdt.GetDescriptor(value, desc)) return CPU_PrepareException(EXCEPTION_GP, error);
    if ((value & 3) != cpu.cpl || desc.DPL() != cpu.cpl || !desc_is_stack(desc.Type()))
      return CPU_PrepareException(EXCEPTION_GP, error);
    if (!desc.Present()) return CPU_PrepareException(EXCEPTION_SS, error);
    cpu.gdt.MarkAccessed(value, desc);
    Segs.selector[ss] = uint16_t(value);
    Segs.base[ss] = desc.GetBase();
    cpu_set_stack_size(desc.Big() != 0);
    return false;
  }
  if (selector_is_null(value)) {
    Segs.selector[seg] = uint16_t(value);
    Segs.base[seg] = 0;
    return false;
  }
  if (!cpu.gdt.GetDescriptor(value, desc) || !data_load_allowed(desc, value))
    return CPU_PrepareException(EXCEPTION_GP, error);
  if (!desc.Present()) return CPU_PrepareException(EXCEPTION_NP, error);
  cpu.gdt.MarkAccessed(value, desc);
  Segs.selector[seg] = uint16_t(value);
  Segs.base[seg] = desc.GetBase();
  return false;
}

bool CPU_PopSeg(SegNames seg, bool use32) {
  // ESP moves within the stack the value was popped from, also for POP SS.
  const Bitu mask = cpu.stack_mask;
  const Bitu upper = cpu.stack_upper_mask;
  const uint16_t value = mem_readw(SegBase(ss) + uint32_t(reg_esp & mask));
  if (CPU_SetSegGeneral(seg, value)) return true;
  reg_esp = uint32_t((reg_esp & upper) | ((reg_esp + (use32 ? 4 : 2)) & mask));
  return false;
}

void CPU_CheckSegments() {
  for (SegNames seg : {es, ds, fs, gs}) {
    Descriptor desc;
    if (!cpu.gdt.GetDescriptor(SegValue(seg), desc)) {
      cpu_null_segment(seg);
      continue;
    }
    const uint32_t type = desc.Type();
    if (type >= DESC_DATA_RO && type <= DESC_CODE_R_NC_A && desc.DPL() < cpu.cpl) cpu_null_segment(seg);
  }
}

bool CPU_LLDT(Bitu selector) { return !cpu.gdt.LLDT(selector); }
Bitu CPU_SLDT() { return cpu.gdt.SLDT(); }

void CPU_LGDT(Bitu limit, Bitu base) {
  cpu.gdt.limit = limit;
  cpu.gdt.base = uint32_t(base);
}

void CPU_LIDT(Bitu limit, Bitu base) {
  cpu.idt.limit = limit;
  cpu.idt.base = uint32_t(base);
}

Bitu CPU_SGDT_base() { return cpu.gdt.base; }
Bitu CPU_SGDT_limit() { return cpu.gdt.limit; }
Bitu CPU_SIDT_base() { return cpu.idt.base; }
Bitu CPU_SIDT_limit() { return cpu.idt.limit; }

static void set_zf(bool on) {
  if (on) reg_flags |= FLAG_ZF;
  else reg_flags &= ~FLAG_ZF;
}

// LAR and LSL: the descriptor of a selector that passes for the
// instruction, or false.
static bool inspect_descriptor(Bitu selector, Descriptor& desc, bool with_gates) {
  if (selector_is_null(selector) || !cpu.gdt.GetDescriptor(selector, desc)) return false;
  switch (desc.Type()) {
  case DESC_286_CALL_GATE: case DESC_TASK_GATE: case DESC_386_CALL_GATE:
    if (!with_gates) return false;
    [[fallthrough]];
  case DESC_286_TSS_A: case DESC_LDT: case DESC_286_TSS_B: case DESC_386_TSS_A: case DESC_386_TSS_B:
  case DESC_DATA_RO: case DESC_DATA_RO_A: case DESC_DATA_RW: case DESC_DATA_RW_A:
  case DESC_DATA_ED_RO: case DESC_DATA_ED_RO_A: case DESC_DATA_ED_RW: case DESC_DATA_ED_RW_A:
  case DESC_CODE_N_NC: case DESC_CODE_N_NC_A: case DESC_CODE_R_NC: case DESC_CODE_R_NC_A:
    return privilege_reaches(desc, selector);
  case DESC_CODE_N_C: case DESC_CODE_N_C_A: case DESC_CODE_R_C: case DESC_CODE_R_C_A:
    return true;
  default:
    return false;
  }
}

void CPU_LAR(Bitu selector, Bitu& ar) {
  FillFlags();
  Descriptor desc;
  const bool ok = inspect_descriptor(selector, desc, true);
  if (ok) ar = desc.high & 0x00ffff00;
  set_zf(ok);
}

void CPU_LSL(Bitu selector, Bitu& limit) {
  FillFlags();
  Descriptor desc;
  const bool ok = inspect_descriptor(selector, desc, false);
  if (ok) limit = desc.GetLimit();
  set_zf(ok);
}

void CPU_VERR(Bitu selector) {
  FillFlags();
  Descriptor desc;
  set_zf(selector != 0 && cpu.gdt.GetDescriptor(selector, desc) && data_load_allowed(desc, selector));
}

void CPU_VERW(Bitu selector) {
  FillFlags();
  Descriptor desc;
  set_zf(selector != 0 && cpu.gdt.GetDescriptor(selector, desc) && desc_is_stack(desc.Type()) &&
         privilege_reaches(desc, selector));
}

void CPU_ARPL(Bitu& dest_sel, Bitu src_sel) {
  FillFlags();
  const bool raise = (dest_sel & 3) < (src_sel & 3);
  if (raise) dest_sel = (dest_sel & 0xfffc) | (src_sel & 3);
  set_zf(raise);
}
