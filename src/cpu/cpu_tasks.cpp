// The task register and hardware task switches between 32-bit TSSs (far
// JMP/CALL to a TSS, interrupts through task gates, IRET with NT), LTR and
// STR.
//
// Task switches raise no #TS: every inconsistency, and any switch from or
// to a 16-bit TSS, ends the emulation with a message. Segment registers of
// the new task that fail to load keep their old value.
#include <initializer_list>

#include "cpu/cpu_pmode.h"
#include "cpu/lazyflags.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/vorlen.h"

TaskStateSegment cpu_tss;

namespace {

// 32-bit TSS layout.
constexpr LinearAddr kTssBackLink = 0x00;
constexpr LinearAddr kTssCr3 = 0x1c;
constexpr LinearAddr kTssEip = 0x20;
constexpr LinearAddr kTssEflags = 0x24;
constexpr LinearAddr kTssRegs = 0x28;  // EAX ... EDI
constexpr LinearAddr kTssSegs = 0x48;  // ES, CS, SS, DS, FS, GS
constexpr LinearAddr kTssLdt = 0x60;

constexpr uint32_t kBusyBit = 0x200;  // type bit 1 in the high word

bool tss_type(uint32_t type) {
  return type == DESC_286_TSS_A || type == DESC_286_TSS_B || type == DESC_386_TSS_A || type == DESC_386_TSS_B;
}

}  // namespace

bool TaskStateSegment::SetSelector(Bitu new_sel) {
  if (selector_is_null(new_sel)) {
    selector = 0;
    base = 0;
    limit = 0;
    is_32bit = 1;
    return true;
  }
  if ((new_sel & 4) || (new_sel & 0xfff8) >= cpu.gdt.limit) return false;
  descriptor.Load(cpu.gdt.base + LinearAddr(new_sel & 0xfff8));
  if (!tss_type(descriptor.Type()) || !descriptor.Present()) return false;
  selector = new_sel;
  base = descriptor.GetBase();
  limit = descriptor.GetLimit();
  is_32bit = descriptor.Type() & 8;
  return true;
}

void TaskStateSegment::Get_SSx_ESPx(Bitu level, Bitu& ss_sel, Bitu& esp) {
  cpu.access_privilege = 0;
  if (is_32bit) {
    esp = mem_readd(base + LinearAddr(8 * level + 4));
    ss_sel = mem_readw(base + LinearAddr(8 * level + 8));
  } else {
    esp = mem_readw(base + LinearAddr(4 * level + 2));
    ss_sel = mem_readw(base + LinearAddr(4 * level + 4));
  }
  cpu.access_privilege = 3;
}

bool CPU_SwitchTask(Bitu new_tss_selector, TSwitchType tstype, uint32_t old_eip) {
  FillFlags();
  // A null selector names no TSS; IRET meets it as a back link that is not
  // busy, the other callers never pass one.
  TaskStateSegment target;
  const bool null_target = selector_is_null(new_tss_selector);
  if (null_target ? tstype != TSwitch_IRET : !target.SetSelector(new_tss_selector))
    E_Exit("Illegal TSS for switch, selector=%x, switchtype=%x", unsigned(new_tss_selector), unsigned(tstype));
  const bool busy = (target.descriptor.high & kBusyBit) != 0;
  if (tstype == TSwitch_IRET) {
    if (!busy) E_Exit("TSS not busy for IRET");
  } else if (busy) {
    E_Exit("TSS busy for JMP/CALL/INT");
  }
  if (!target.is_32bit) E_Exit("286 task switch");

  // The new task's state.
  const uint32_t new_cr3 = mem_readd(target.base + kTssCr3);
  const uint32_t new_eip = mem_readd(target.base + kTssEip);
  uint32_t new_eflags = mem_readd(target.base + kTssEflags);
  uint32_t new_regs[8];
  for (unsigned i = 0; i < 8; i++) new_regs[i] = mem_readd(target.base + kTssRegs + 4 * i);
  uint16_t new_segs[6];
  for (unsigned i = 0; i < 6; i++) new_segs[i] = uint16_t(mem_readd(target.base + kTssSegs + 4 * i));
  const uint16_t new_ldt = mem_readw(target.base + kTssLdt);

  if (tstype == TSwitch_JMP || tstype == TSwitch_IRET) {
    cpu_tss.descriptor.high &= ~kBusyBit;
    cpu.gdt.SetDescriptor(cpu_tss.selector, cpu_tss.descriptor);
  }
  if (!cpu_tss.is_32bit) E_Exit("286 task switch");

  // The running task's state.
  const uint32_t old_eflags = uint32_t(tstype == TSwitch_IRET ? reg_flags & ~FLAG_NT : reg_flags);
  mem_writed(cpu_tss.base + kTssEflags, old_eflags);
  mem_writed(cpu_tss.base + kTssEip, old_eip);
  for (unsigned i = 0; i < 8; i++) mem_writed(cpu_tss.base + kTssRegs + 4 * i, cpu_regs.regs[i].dword[0]);
  for (unsigned i = 0; i < 6; i++) mem_writed(cpu_tss.base + kTssSegs + 4 * i, Segs.selector[i]);

  if (tstype == TSwitch_CALL_INT) {
    mem_writed(target.base + kTssBackLink, uint32_t(cpu_tss.selector));
    new_eflags |= FLAG_NT;
  }
  if (tstype != TSwitch_IRET) {
    target.descriptor.high |= kBusyBit;
    cpu.gdt.SetDescriptor(new_tss_selector, target.descriptor);
  }

  if (new_tss_selector == cpu_tss.selector) {
    // A switch to the running task keeps its registers.
    reg_eip = old_eip;
    for (unsigned i = 0; i < 6; i++) new_segs[i] = Segs.selector[i];
  } else {
    PAGING_SetDirBase(new_cr3);
    CPU_SetFlags(new_eflags, FMASK_TASK | CPU_extflags_toggle);
    for (unsigned i = 0; i < 8; i++) cpu_regs.regs[i].dword[0] = new_regs[i];
    reg_eip = new_eip;
  }

  if (reg_flags & FLAG_VM) {
    SegSet16(cs, new_segs[cs]);
    cpu.code32 = false;
    cpu.cpl = 3;
  } else {
    if (new_ldt) cpu.gdt.LLDT(new_ldt);
    cpu.cpl = new_segs[cs] & 3;
    Descriptor code;
    if (!cpu.gdt.GetDescriptor(new_segs[cs], code)) E_Exit("Task switch with CS beyond limits");
    if (!code.Present()) E_Exit("Task switch with non present code-segment");
    const uint32_t type = code.Type();
    if (!desc_is_code(type)) E_Exit("Task switch CS Type %u", unsigned(type));
    if (desc_is_conforming_code(type)) {
      if (code.DPL() > cpu.cpl) E_Exit("Task CS RPL < DPL");
    } else if (code.DPL() != cpu.cpl) {
      E_Exit("Task CS RPL != DPL");
    }
    cpu_load_cs(new_segs[cs], code);
  }

  for (SegNames seg : {es, ss, ds, fs, gs}) CPU_SetSegGeneral(seg, new_segs[seg]);
  cpu_tss.SetSelector(new_tss_selector);
  return true;
}

bool CPU_LTR(Bitu selector) {
  if (selector_is_null(selector)) {
    cpu_tss.SetSelector(selector);
    return false;
  }
  if ((selector & 4) || (selector & 0xfff8) >= cpu.gdt.limit) return CPU_PrepareException(EXCEPTION_GP, selector);
  Descriptor desc;
  desc.Load(cpu.gdt.base + LinearAddr(selector & 0xfff8));
  if (desc.Type() != DESC_286_TSS_A && desc.Type() != DESC_386_TSS_A) return CPU_PrepareException(EXCEPTION_GP, selector);
  if (!desc.Present()) return CPU_PrepareException(EXCEPTION_NP, selector);
  cpu_tss.SetSelector(selector);
  cpu_tss.descriptor.high |= kBusyBit;
  cpu.gdt.SetDescriptor(selector, cpu_tss.descriptor);
  return false;
}

Bitu CPU_STR() { return cpu_tss.selector; }
