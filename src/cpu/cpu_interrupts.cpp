// Interrupts, exceptions and far transfers: delivery through the vector
// table or the IDT (real, protected and virtual-8086 mode, task gates),
// the fault hand-over from CPU routines to the decoder, the I/O permission
// bitmap test, far JMP/CALL (call gates with parameters)/RET/IRET, ENTER.
//
// The protected-mode model is partial: gate and code present bits, limits
// and most stack checks are not made; descriptor situations the model does
// not cover end the emulation with a message. Departures from the chip
// beyond that: a #GP found while delivering a #GP ends the emulation (the
// chip would double-fault and then shut down), and 16-bit IRETs keep AC and
// ID.
#include <initializer_list>

#include "cpu/cpu_pmode.h"
#include "cpu/lazyflags.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"

bool CPU_PrepareException(Bitu which, Bitu error) {
  cpu.pending_fault.which = which;
  cpu.pending_fault.error = error;
  return true;
}

void CPU_Exception(Bitu which, Bitu error) {
  cpu.pending_fault.which = which;
  cpu.pending_fault.error = error;
  CPU_Interrupt(which, CPU_INT_EXCEPTION | (which >= EXCEPTION_DF ? CPU_INT_HAS_ERROR : Bitu(0)), reg_eip);
}

void CPU_DebugException(Bitu triggers, uint32_t oldeip) {
  cpu.dr[6] = (cpu.dr[6] & ~0xe00fu) | uint32_t(triggers);
  CPU_Interrupt(EXCEPTION_DB, CPU_INT_EXCEPTION, oldeip);
}

namespace {

void push_sized(bool use32, uint32_t value) {
  if (use32) CPU_Push32(value);
  else CPU_Push16(uint16_t(value));
}

uint32_t pop_sized(bool use32) { return use32 ? CPU_Pop32() : CPU_Pop16(); }

// A value of the stack frame at ESP + offset, read without popping.
uint32_t peek_sized(bool use32, uint32_t offset) {
  const LinearAddr address = SegBase(ss) + uint32_t((reg_esp + offset) & cpu.stack_mask);
  return use32 ? mem_readd(address) : mem_readw(address);
}

void release_stack(Bitu bytes) {
  reg_esp = uint32_t((reg_esp & cpu.stack_upper_mask) | ((reg_esp + bytes) & cpu.stack_mask));
}

void deliver_real(Bitu num, uint32_t oldeip) {
  CPU_Push16(uint16_t(reg_flags));
  CPU_Push16(SegValue(cs));
  CPU_Push16(uint16_t(oldeip));
  reg_flags &= ~(FLAG_IF | FLAG_TF);
  const LinearAddr vector = cpu.idt.base + LinearAddr(num * 4);
  reg_eip = mem_readw(vector);
  SegSet16(cs, mem_readw(vector + 2));
  cpu.code32 = false;
}

// Delivery through an interrupt or trap gate. Returns true, with nothing
// changed, when a #GP(error) must be delivered instead.
bool deliver_through_gate(Descriptor const& gate, Bitu type, uint32_t oldeip, Bitu& error) {
  const Bitu gate_sel = gate.GetSelector();
  const bool gate32 = (gate.Type() & 8) != 0;
  Descriptor code;
  if (!cpu.gdt.GetDescriptor(gate_sel, code)) E_Exit("INT:Gate Selector points to illegal descriptor with type %x", 0u);
  const uint32_t code_type = code.Type();
  if (!desc_is_code(code_type))
    E_Exit("INT:Gate Selector points to illegal descriptor with type %x", unsigned(code_type));
  const Bitu dpl = code.DPL();
  const bool conforming = desc_is_conforming_code(code_type);
  const bool from_v86 = (reg_flags & FLAG_VM) != 0;
  // Out of virtual-8086 mode only a non-conforming level 0 segment can
  // take the interrupt.
  if (from_v86 && (conforming || dpl != 0)) {
    error = gate_sel & 0xfffc;
    return true;
  }
  if (!conforming && dpl > cpu.cpl) E_Exit("Non-conforming intra privilege INT with DPL!=CPL");

  if (!conforming && dpl < cpu.cpl) {
    if (from_v86 && !gate32) E_Exit("V86 to 16-bit gate");
    const uint16_t old_ss = SegValue(ss);
    const uint32_t old_esp = reg_esp;
    Bitu new_ss, new_esp;
    cpu_tss.Get_SSx_ESPx(dpl, new_ss, new_esp);
    Descriptor stack;
    if (!cpu.gdt.GetDescriptor(new_ss, stack) || !desc_is_stack(stack.Type()))
      E_Exit("INT:Inner level:Stack segment not writable.");
    cpu_load_ss(new_ss, stack, uint32_t(new_esp));
    cpu.cpl = dpl;
    if (from_v86) {
      for (SegNames seg : {gs, fs, ds, es}) {
        CPU_Push32(SegValue(seg));
        cpu_null_segment(seg);
      }
    }
    push_sized(gate32, old_ss);
    push_sized(gate32, old_esp);
  }
  push_sized(gate32, uint32_t(reg_flags));
  push_sized(gate32, SegValue(cs));
  push_sized(gate32, oldeip);
  if (type & CPU_INT_HAS_ERROR) push_sized(gate32, uint32_t(cpu.pending_fault.error));

  cpu_load_cs((gate_sel & 0xfffc) | cpu.cpl, code);
  reg_eip = gate.GetOffset();
  reg_flags &= ~(FLAG_TF | FLAG_NT | FLAG_VM);
  const bool interrupt_gate = (gate.Type() & 1) == 0;
  if (interrupt_gate) reg_flags &= ~FLAG_IF;
  return false;
}

// Protected-mode delivery through the IDT. Returns true, with nothing
// changed, when a #GP(error) must be delivered instead.
bool deliver_protected(Bitu num, Bitu type, uint32_t oldeip, Bitu& error) {
  const bool software = (type & CPU_INT_SOFTWARE) != 0;
  const Bitu external = software ? 0 : 1;
  if ((reg_flags & FLAG_VM) && cpu_iopl() < 3 && (type & (CPU_INT_SOFTWARE | CPU_INT_NOIOPLCHECK)) == CPU_INT_SOFTWARE) {
    error = 0;
    return true;
  }
  if (num * 8 >= cpu.idt.limit) {
    error = num * 8 + 2 + external;
    return true;
  }
  Descriptor gate;
  gate.Load(cpu.idt.base + LinearAddr(num * 8));
  if (software && gate.DPL() < cpu.cpl) {
    error = num * 8 + 2;
    return true;
  }
  switch (gate.Type()) {
  case DESC_286_INT_GATE: case DESC_286_TRAP_GATE: case DESC_386_INT_GATE: case DESC_386_TRAP_GATE:
    return deliver_through_gate(gate, type, oldeip, error);
  case DESC_TASK_GATE:
    // A null TSS selector names no TSS: the chip refuses it with #GP.
    if (selector_is_null(gate.GetSelector())) {
      error = external;
      return true;
    }
    CPU_SwitchTask(gate.GetSelector(), TSwitch_CALL_INT, oldeip);
    if (type & CPU_INT_HAS_ERROR) CPU_Push32(uint32_t(cpu.pending_fault.error));
    return false;
  default:
    E_Exit("Illegal descriptor type %X for int %X", unsigned(gate.Type()), unsigned(num));
  }
}

}  // namespace

void CPU_Interrupt(Bitu num, Bitu type, uint32_t oldeip) {
  // INT 1 and ICEBP enter as the debug exception.
  if (num == EXCEPTION_DB && !(type & CPU_INT_EXCEPTION)) {
    cpu.dr[6] &= ~0xe00fu;
    type = CPU_INT_EXCEPTION;
  }
  FillFlags();
  if (!cpu.protected_mode) {
    deliver_real(num, oldeip);
    return;
  }
  Bitu error;
  while (deliver_protected(num, type, oldeip, error)) {
    if (num == EXCEPTION_GP && (type & CPU_INT_EXCEPTION))
      E_Exit("Triple fault: no usable gate for the general protection fault (error code %X)", unsigned(error));
    cpu.pending_fault.which = EXCEPTION_GP;
    cpu.pending_fault.error = error;
    num = EXCEPTION_GP;
    type = CPU_INT_EXCEPTION | CPU_INT_HAS_ERROR;
    oldeip = reg_eip;
  }
}

bool CPU_IO_Exception(Bitu port, Bitu size) {
  if (!cpu.protected_mode) return false;
  if (!(reg_flags & FLAG_VM) && cpu_iopl() >= cpu.cpl) return false;
  cpu.access_privilege = 0;
  bool allowed = false;
  if (cpu_tss.is_32bit) {
    const Bitu bitmap = mem_readw(cpu_tss.base + 0x66);
    // Only the bitmap offset is held against the TSS limit.
    if (bitmap <= cpu_tss.limit) {
      const Bitu bits = mem_readw(cpu_tss.base + LinearAddr(bitmap + (port >> 3)));
      const Bitu mask = (0xffffu >> (16 - size)) << (port & 7);
      allowed = (bits & mask) == 0;
    }
  }
  cpu.access_privilege = 3;
  return allowed ? false : CPU_PrepareException(EXCEPTION_GP, 0);
}

void CPU_JMP(bool use32, Bitu selector, Bitu offset, uint32_t oldeip) {
  if (!cpu.protected_mode || (reg_flags & FLAG_VM)) {
    reg_eip = uint32_t(use32 ? offset : offset & 0xffff);
    SegSet16(cs, uint16_t(selector));
    cpu.code32 = false;
    return;
  }
  Descriptor desc;
  if (!cpu.gdt.GetDescriptor(selector, desc)) E_Exit("JMP Illegal descriptor type %X", 0u);
  const uint32_t type = desc.Type();
  if (desc_is_code(type)) {
    if (!desc.Present()) {
      CPU_Exception(EXCEPTION_NP, selector & 0xfffc);
      return;
    }
    cpu_load_cs((selector & 0xfffc) | cpu.cpl, desc);
    reg_eip = uint32_t(offset);
  } else if (type == DESC_386_TSS_A) {
    CPU_SwitchTask(selector, TSwitch_JMP, oldeip);
  } else {
    E_Exit("JMP Illegal descriptor type %X", unsigned(type));
  }
}

namespace {

void call_gate(bool use32, Descriptor const& gate, uint32_t oldeip) {
  const Bitu code_sel = gate.GetSelector();
  const bool gate32 = gate.Type() == DESC_386_CALL_GATE;
  const uint32_t target = use32 ? gate.GetOffset() : gate.GetOffset() & 0xffff;
  Descriptor code;
  if (!cpu.gdt.GetDescriptor(code_sel, code) || !desc_is_code(code.Type())) E_Exit("CALL:GATE:CS no executable segment");
  const Bitu dpl = code.DPL();
  if (desc_is_conforming_code(code.Type()) || dpl == cpu.cpl) {
    push_sized(gate32, SegValue(cs));
    push_sized(gate32, oldeip);
    cpu_load_cs((code_sel & 0xfffc) | cpu.cpl, code);
    reg_eip = target;
    return;
  }
  if (dpl > cpu.cpl) E_Exit("CALL:GATE:CS DPL>CPL");

  // To an inner level: a new stack from the TSS, the parameters copied.
  Bitu new_ss, new_esp;
  cpu_tss.Get_SSx_ESPx(dpl, new_ss, new_esp);
  Descriptor stack;
  if (!cpu.gdt.GetDescriptor(new_ss, stack)) stack = Descriptor();
  if (!desc_is_stack(stack.Type())) E_Exit("Call:Gate:SS no writable data segment");
  const uint16_t old_ss = SegValue(ss);
  const uint32_t old_esp = reg_esp;
  const uint16_t old_cs = SegValue(cs);
  const LinearAddr old_stack = SegBase(ss) + uint32_t(old_esp & cpu.stack_mask);
  const unsigned width = gate32 ? 4 : 2;
  const Bitu params = gate.ParamCount();
  auto param = [&](Bitu i) {
    const LinearAddr address = old_stack + LinearAddr(width * i);
    return gate32 ? mem_readd(address) : mem_readw(address);
  };
  // Faults of the old stack happen before anything changes.
  for (Bitu i = params; i-- > 0;) param(i);

  cpu_load_ss(new_ss, stack, uint32_t(new_esp));
  cpu.cpl = dpl;
  cpu_load_cs((code_sel & 0xfffc) | dpl, code);
  reg_eip = target;
  push_sized(gate32, old_ss);
  push_sized(gate32, old_esp);
  for (Bitu i = params; i-- > 0;) push_sized(gate32, param(i));
  push_sized(gate32, old_cs);
  push_sized(gate32, oldeip);
}

}  // namespace

void CPU_CALL(bool use32, Bitu selector, Bitu offset, uint32_t oldeip) {
  if (!cpu.protected_mode || (reg_flags & FLAG_VM)) {
    push_sized(use32, SegValue(cs));
    push_sized(use32, oldeip);
    reg_eip = uint32_t(use32 ? offset : offset & 0xffff);
    cpu.code32 = false;
    SegSet16(cs, uint16_t(selector));
    return;
  }
  Descriptor desc;
  if (!cpu.gdt.GetDescriptor(selector, desc)) {
    CPU_Exception(EXCEPTION_GP, selector & 0xfffc);
    return;
  }
  const uint32_t type = desc.Type();
  if (desc_is_code(type)) {
    if (!desc.Present()) {
      CPU_Exception(EXCEPTION_NP, selector & 0xfffc);
      return;
    }
    push_sized(use32, SegValue(cs));
    push_sized(use32, oldeip);
    reg_eip = uint32_t(use32 ? offset : offset & 0xffff);
    cpu_load_cs((selector & 0xfffc) | cpu.cpl, desc);
    return;
  }
  switch (type) {
  case DESC_286_CALL_GATE:
  case DESC_386_CALL_GATE:
    call_gate(use32, desc, oldeip);
    break;
  case DESC_386_TSS_A:
    CPU_SwitchTask(selector, TSwitch_CALL_INT, oldeip);
    break;
  case DESC_INVALID:
  case DESC_DATA_RW:
    CPU_Exception(EXCEPTION_GP, selector & 0xfffc);
    break;
  default:
    E_Exit("CALL:Descriptor type %x unsupported", unsigned(type));
  }
}

void CPU_RET(bool use32, Bitu bytes, uint32_t oldeip) {
  if (!cpu.protected_mode || (reg_flags & FLAG_VM)) {
    const uint32_t eip = pop_sized(use32);
    const uint16_t selector = uint16_t(pop_sized(use32));
    // The release is added outside the stack mask.
    reg_esp += uint32_t(bytes);
    reg_eip = eip;
    SegSet16(cs, selector);
    cpu.code32 = false;
    return;
  }
  const Bitu selector = peek_sized(use32, use32 ? 4 : 2) & 0xffff;
  const Bitu rpl = selector & 3;
  if (rpl < cpu.cpl) {
    CPU_Exception(EXCEPTION_GP, selector & 0xfffc);
    return;
  }
  Descriptor desc;
  if (!cpu.gdt.GetDescriptor(selector, desc)) desc = Descriptor();
  if (!desc_is_code(desc.Type())) E_Exit("RET from illegal descriptor type %X", unsigned(desc.Type()));

  if (rpl == cpu.cpl) {
    if (!desc.Present()) {
      CPU_Exception(EXCEPTION_NP, selector & 0xfffc);
      return;
    }
    reg_eip = pop_sized(use32);
    cpu_load_cs(pop_sized(use32) & 0xffff, desc);
    release_stack(bytes);
    return;
  }

  // To an outer level: the caller's stack follows the return address.
  const uint32_t eip = pop_sized(use32);
  const uint16_t code_sel = uint16_t(pop_sized(use32));
  reg_esp += uint32_t(bytes);
  const uint32_t new_esp = pop_sized(use32);
  const uint16_t new_ss = uint16_t(pop_sized(use32));
  Descriptor stack;
  if (!cpu.gdt.GetDescriptor(new_ss, stack) || !desc_is_stack(stack.Type()))
    E_Exit("RET:SS selector type no writable data segment");
  cpu.cpl = rpl;
  cpu_load_cs((code_sel & 0xfffc) | rpl, desc);
  reg_eip = eip;
  cpu_load_ss(new_ss, stack, new_esp + uint32_t(bytes));
  CPU_CheckSegments();
}

namespace {

// IRET in real and virtual-8086 mode: a 16-bit frame loads only FLAGS.
void iret_real_style(bool use32, Bitu mask) {
  const uint32_t eip = pop_sized(use32);
  const uint16_t selector = uint16_t(pop_sized(use32));
  const uint32_t flags = pop_sized(use32);
  reg_eip = eip;
  SegSet16(cs, selector);
  CPU_SetFlags(flags, use32 ? mask | CPU_extflags_toggle : mask);
  cpu.code32 = false;
  DestroyConditionFlags();
}

// From CPL 0 back into a virtual-8086 task: EIP, CS and EFLAGS have been
// read; ESP still points at them.
void iret_to_v86(uint32_t eip, uint16_t code_sel, uint32_t flags) {
  release_stack(12);
  reg_eip = eip & 0xffff;
  const uint32_t new_esp = CPU_Pop32();
  uint16_t selectors[5];  // SS, ES, DS, FS, GS
  for (auto& selector : selectors) selector = uint16_t(CPU_Pop32());
  CPU_SetFlags(flags, FMASK_TASK | CPU_extflags_toggle);
  DestroyConditionFlags();
  cpu.cpl = 3;
  const SegNames order[5] = {ss, es, ds, fs, gs};
  for (unsigned i = 0; i < 5; i++) CPU_SetSegGeneral(order[i], selectors[i]);
  reg_esp = new_esp;
  cpu.code32 = false;
  SegSet16(cs, code_sel);
}

}  // namespace

void CPU_IRET(bool use32, uint32_t oldeip) {
  if (!cpu.protected_mode) {
    iret_real_style(use32, FMASK_NORMAL);
    return;
  }
  if (reg_flags & FLAG_VM) {
    if (cpu_iopl() < 3) {
      CPU_Exception(EXCEPTION_GP, 0);
      return;
    }
    iret_real_style(use32, FMASK_USER);
    return;
  }
  if (reg_flags & FLAG_NT) {
    cpu.access_privilege = 0;
    const uint16_t back_link = mem_readw(cpu_tss.base);
    cpu.access_privilege = 3;
    CPU_SwitchTask(back_link, TSwitch_IRET, oldeip);
    return;
  }

  const uint32_t width = use32 ? 4 : 2;
  const uint32_t eip = peek_sized(use32, 0);
  const uint16_t code_sel = uint16_t(peek_sized(use32, width));
  uint32_t flags = peek_sized(use32, 2 * width);
  if (!use32) flags |= uint32_t(reg_flags & 0xffff0000u);
  if (use32 && (flags & FLAG_VM)) {
    if (cpu.cpl != 0) E_Exit("IRET from pmode to v86 with CPL!=0");
    iret_to_v86(eip, code_sel, flags);
    return;
  }
  const Bitu rpl = code_sel & 3;
  if (rpl < cpu.cpl) {
    CPU_Exception(EXCEPTION_GP, code_sel & 0xfffc);
    return;
  }
  Descriptor code;
  if (!cpu.gdt.GetDescriptor(code_sel, code)) E_Exit("IRET:Illegal descriptor type %X", 0u);
  if (!desc_is_code(code.Type())) E_Exit("IRET:Illegal descriptor type %X", unsigned(code.Type()));

  Bitu mask = cpu.cpl == 0 ? FMASK_NORMAL : FMASK_USER;
  if (cpu_iopl() < cpu.cpl) mask &= ~FLAG_IF;
  if (use32) mask |= CPU_extflags_toggle;

  if (rpl == cpu.cpl) {
    release_stack(3 * width);
    cpu_load_cs(code_sel, code);
    reg_eip = eip;
    CPU_SetFlags(flags, mask);
    DestroyConditionFlags();
    return;
  }

  // To an outer level: the interrupted stack follows the frame.
  const uint32_t new_esp = peek_sized(use32, 3 * width);
  const uint16_t new_ss = uint16_t(peek_sized(use32, 4 * width));
  Descriptor stack;
  if (!cpu.gdt.GetDescriptor(new_ss, stack) || !desc_is_stack(stack.Type()))
    E_Exit("IRET:Outer level:Stack segment not writable");
  cpu_load_cs(code_sel, code);
  CPU_SetFlags(flags, mask);
  DestroyConditionFlags();
  cpu.cpl = rpl;
  reg_eip = eip;
  cpu_load_ss(new_ss, stack, new_esp);
  CPU_CheckSegments();
}

void CPU_ENTER(bool use32, Bitu bytes, Bitu level) {
  level &= 31;
  const uint32_t width = use32 ? 4 : 2;
  // Every address stays inside the stack segment: a 16-bit stack wraps.
  auto address = [](uint32_t offset) { return SegBase(ss) + uint32_t(offset & cpu.stack_mask); };
  uint32_t sp = uint32_t(reg_esp & cpu.stack_mask);
  uint32_t bp = uint32_t(reg_ebp & cpu.stack_mask);
  sp -= width;
  if (use32) {
    mem_writed(address(sp), reg_ebp);
    reg_ebp = reg_esp - 4;
  } else {
    mem_writew(address(sp), reg_bp);
    reg_bp = uint16_t(reg_esp - 2);
  }
  if (level) {
    for (Bitu i = 1; i < level; i++) {
      sp -= width;
      bp -= width;
      if (use32) mem_writed(address(sp), mem_readd(address(bp)));
      else mem_writew(address(sp), mem_readw(address(bp)));
    }
    sp -= width;
    if (use32) mem_writed(address(sp), reg_ebp);
    else mem_writew(address(sp), reg_bp);
  }
  sp -= uint32_t(bytes);
  reg_esp = uint32_t((reg_esp & cpu.stack_upper_mask) | (sp & cpu.stack_mask));
}
