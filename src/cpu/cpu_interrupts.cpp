// Interrupts, exceptions and far transfers: delivery through the vector
// table or the IDT (real, protected and virtual-8086 mode, task gates),
// the fault hand-over from CPU routines to the decoder, the I/O permission
// bitmap test, far JMP/CALL (call gates with parameters, task gates,
// TSSs)/RET/IRET, ENTER.
//
// Protected-mode transfers make the chip's type, privilege and present
// tests and raise its faults (#GP, #NP, #SS, #TS) with its error codes: a
// selector's index and TI bit, plus the external bit when an interrupt or
// exception is being delivered. Segment limits are not held against
// offsets (the model keeps no limits). A fault while delivering a
// contributory exception or a page fault becomes a double fault; when
// that cannot be delivered either, the emulation ends where the chip
// would shut down. 16-bit IRETs keep AC and ID.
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

// Moves the stack pointer by bytes within the stack's size: SP alone on a
// 16-bit stack.
void release_stack(Bitu bytes) {
  reg_esp = uint32_t((reg_esp & cpu.stack_upper_mask) | ((reg_esp + bytes) & cpu.stack_mask));
}

void raise_prepared() { CPU_Exception(cpu.pending_fault.which, cpu.pending_fault.error); }

// The error code that names a selector: index and TI, the RPL bits
// replaced by the external bit.
Bitu selector_error(Bitu selector, Bitu ext = 0) { return (selector & 0xfffc) | ext; }

// A 286 gate (types 4, 6, 7) holds a 16-bit offset; its upper word is
// unused.
uint32_t gate_offset(Descriptor const& gate) {
  return (gate.Type() & 8) ? gate.GetOffset() : gate.GetOffset() & 0xffff;
}

// A gate or TSS that a far transfer names through a selector: its DPL
// must be at least CPL and the selector's RPL.
bool reachable(Descriptor const& desc, Bitu selector) {
  return desc.DPL() >= cpu.cpl && desc.DPL() >= (selector & 3);
}

// The code segment a gate names (interrupt, trap and call gates): a null
// selector raises #GP(ext); one beyond its table, a descriptor that is not
// code or one less privileged than CPL #GP(selector); an absent one
// #NP(selector). True when a fault is prepared.
bool gate_target(Bitu selector, Bitu ext, Descriptor& code) {
  if (selector_is_null(selector)) return CPU_PrepareException(EXCEPTION_GP, ext);
  const Bitu error = selector_error(selector, ext);
  if (!cpu.gdt.GetDescriptor(selector, code) || !desc_is_code(code.Type()) || code.DPL() > cpu.cpl)
    return CPU_PrepareException(EXCEPTION_GP, error);
  if (!code.Present()) return CPU_PrepareException(EXCEPTION_NP, error);
  return false;
}

// The stack of privilege level dpl from the current TSS, for an interrupt
// or a call gate to that level: stack fields beyond the TSS limit raise
// #TS(TSS selector); a null selector #TS(ext); one beyond its table, with
// RPL or DPL other than dpl, or not writable data, #TS(selector); an absent
// one #SS(selector). A task register never loaded has no limit to hold.
bool inner_stack(Bitu dpl, Bitu ext, Bitu& selector, uint32_t& esp, Descriptor& stack) {
  const Bitu fields_end = cpu_tss.is_32bit ? 8 * dpl + 9 : 4 * dpl + 5;
  if (!selector_is_null(cpu_tss.selector) && fields_end > cpu_tss.limit)
    return CPU_PrepareException(EXCEPTION_TS, selector_error(cpu_tss.selector, ext));
  Bitu sp;
  cpu_tss.Get_SSx_ESPx(dpl, selector, sp);
  esp = uint32_t(sp);
  if (selector_is_null(selector)) return CPU_PrepareException(EXCEPTION_TS, ext);
  const Bitu error = selector_error(selector, ext);
  if (!cpu.gdt.GetDescriptor(selector, stack) || (selector & 3) != dpl || stack.DPL() != dpl ||
      !desc_is_stack(stack.Type()))
    return CPU_PrepareException(EXCEPTION_TS, error);
  if (!stack.Present()) return CPU_PrepareException(EXCEPTION_SS, error);
  return false;
}

// The code segment RET and IRET return to: null raises #GP(0); beyond its
// table, not code, an RPL below CPL, conforming code above the RPL or
// non-conforming code at another level than the RPL #GP(selector); absent
// #NP(selector).
bool return_code(Bitu selector, Descriptor& code) {
  if (selector_is_null(selector)) return CPU_PrepareException(EXCEPTION_GP, 0);
  const Bitu error = selector_error(selector);
  const Bitu rpl = selector & 3;
  if (!cpu.gdt.GetDescriptor(selector, code) || !desc_is_code(code.Type()) || rpl < cpu.cpl)
    return CPU_PrepareException(EXCEPTION_GP, error);
  if (desc_is_conforming_code(code.Type()) ? code.DPL() > rpl : code.DPL() != rpl)
    return CPU_PrepareException(EXCEPTION_GP, error);
  if (!code.Present()) return CPU_PrepareException(EXCEPTION_NP, error);
  return false;
}

// The stack RET and IRET return to at level rpl: null raises #GP(0);
// beyond its table, RPL or DPL other than rpl, or not writable data,
// #GP(selector); absent #SS(selector).
bool return_stack(Bitu selector, Bitu rpl, Descriptor& stack) {
  if (selector_is_null(selector)) return CPU_PrepareException(EXCEPTION_GP, 0);
  const Bitu error = selector_error(selector);
  if (!cpu.gdt.GetDescriptor(selector, stack) || (selector & 3) != rpl || stack.DPL() != rpl ||
      !desc_is_stack(stack.Type()))
    return CPU_PrepareException(EXCEPTION_GP, error);
  if (!stack.Present()) return CPU_PrepareException(EXCEPTION_SS, error);
  return false;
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

// Delivery through an interrupt or trap gate. True, with nothing changed,
// when a fault is prepared instead.
bool deliver_through_gate(Descriptor const& gate, Bitu type, uint32_t oldeip, Bitu error_code, Bitu ext) {
  const Bitu gate_sel = gate.GetSelector();
  const bool gate32 = (gate.Type() & 8) != 0;
  Descriptor code;
  if (gate_target(gate_sel, ext, code)) return true;
  const Bitu dpl = code.DPL();
  const bool inner = !desc_is_conforming_code(code.Type()) && dpl < cpu.cpl;
  const bool from_v86 = (reg_flags & FLAG_VM) != 0;
  // Out of virtual-8086 mode only non-conforming level 0 code takes the
  // interrupt.
  if (from_v86 && (!inner || dpl != 0)) return CPU_PrepareException(EXCEPTION_GP, selector_error(gate_sel, ext));

  if (inner) {
    Bitu new_ss;
    uint32_t new_esp;
    Descriptor stack;
    if (inner_stack(dpl, ext, new_ss, new_esp, stack)) return true;
    const uint16_t old_ss = SegValue(ss);
    const uint32_t old_esp = reg_esp;
    cpu_load_ss(new_ss, stack, new_esp);
    cpu.cpl = dpl;
    if (from_v86) {
      for (SegNames seg : {gs, fs, ds, es}) {
        push_sized(gate32, SegValue(seg));
        cpu_null_segment(seg);
      }
    }
    push_sized(gate32, old_ss);
    push_sized(gate32, old_esp);
  }
  push_sized(gate32, uint32_t(reg_flags));
  push_sized(gate32, SegValue(cs));
  push_sized(gate32, oldeip);
  if (type & CPU_INT_HAS_ERROR) push_sized(gate32, uint32_t(error_code));

  cpu_load_cs((gate_sel & 0xfffc) | cpu.cpl, code);
  reg_eip = gate_offset(gate);
  reg_flags &= ~(FLAG_TF | FLAG_NT | FLAG_VM);
  const bool interrupt_gate = (gate.Type() & 1) == 0;
  if (interrupt_gate) reg_flags &= ~FLAG_IF;
  return false;
}

// Protected-mode delivery through the IDT. True when a fault is prepared
// instead: before anything changed, or in the new task after a task gate's
// switch.
bool deliver_protected(Bitu num, Bitu type, uint32_t oldeip) {
  const Bitu error_code = cpu.pending_fault.error;
  const bool software = (type & CPU_INT_SOFTWARE) != 0;
  const Bitu ext = software ? 0 : 1;
  if ((reg_flags & FLAG_VM) && cpu_iopl() < 3 && (type & (CPU_INT_SOFTWARE | CPU_INT_NOIOPLCHECK)) == CPU_INT_SOFTWARE)
    return CPU_PrepareException(EXCEPTION_GP, 0);
  const Bitu idt_error = num * 8 + 2 + ext;
  if (num * 8 + 7 > cpu.idt.limit) return CPU_PrepareException(EXCEPTION_GP, idt_error);
  Descriptor gate;
  gate.Load(cpu.idt.base + LinearAddr(num * 8));
  switch (gate.Type()) {
  case DESC_286_INT_GATE: case DESC_286_TRAP_GATE: case DESC_386_INT_GATE: case DESC_386_TRAP_GATE:
  case DESC_TASK_GATE:
    break;
  default:
    return CPU_PrepareException(EXCEPTION_GP, idt_error);
  }
  if (software && gate.DPL() < cpu.cpl) return CPU_PrepareException(EXCEPTION_GP, num * 8 + 2);
  if (!gate.Present()) return CPU_PrepareException(EXCEPTION_NP, idt_error);
  if (gate.Type() != DESC_TASK_GATE) return deliver_through_gate(gate, type, oldeip, error_code, ext);

  if (!CPU_SwitchTask(gate.GetSelector(), TSwitch_CALL_INT, oldeip)) {
    cpu.pending_fault.error |= ext;
    return true;
  }
  // The error code goes on the new task's stack, as wide as its TSS.
  if (type & CPU_INT_HAS_ERROR) push_sized(cpu_tss.is_32bit != 0, uint32_t(error_code));
  return false;
}

// Divide error, #TS, #NP, #SS and #GP: one of them (or a page fault)
// followed by one of them makes a double fault.
bool contributory(Bitu vector) { return vector == EXCEPTION_DE || (vector >= EXCEPTION_TS && vector <= EXCEPTION_GP); }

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
  // Every fault of a delivery is contributory, so this ends by the third
  // round: a fault, a double fault, a shutdown.
  while (deliver_protected(num, type, oldeip)) {
    const bool exception = (type & CPU_INT_EXCEPTION) != 0;
    if (exception && num == EXCEPTION_DF)
      E_Exit("Triple fault: the double fault cannot be delivered (fault %X, error code %X)",
             unsigned(cpu.pending_fault.which), unsigned(cpu.pending_fault.error));
    if (exception && (contributory(num) || num == EXCEPTION_PF) && contributory(cpu.pending_fault.which)) {
      cpu.pending_fault.which = EXCEPTION_DF;
      cpu.pending_fault.error = 0;
    }
    num = cpu.pending_fault.which;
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

namespace {

// The descriptor a far JMP or CALL names: a null selector raises #GP(0),
// one beyond its table #GP(selector).
bool far_descriptor(Bitu selector, Descriptor& desc) {
  if (selector_is_null(selector)) return CPU_PrepareException(EXCEPTION_GP, 0);
  if (!cpu.gdt.GetDescriptor(selector, desc)) return CPU_PrepareException(EXCEPTION_GP, selector_error(selector));
  return false;
}

// Code a far JMP or CALL names directly: conforming code of CPL or a more
// privileged level, non-conforming code of CPL through an RPL not above
// it; else #GP(selector). Absent code raises #NP(selector).
bool direct_code(Descriptor const& code, Bitu selector) {
  const bool allowed = desc_is_conforming_code(code.Type()) ? code.DPL() <= cpu.cpl
                                                              : (selector & 3) <= cpu.cpl && code.DPL() == cpu.cpl;
  if (!allowed) return CPU_PrepareException(EXCEPTION_GP, selector_error(selector));
  if (!code.Present()) return CPU_PrepareException(EXCEPTION_NP, selector_error(selector));
  return false;
}

bool tss_descriptor(uint32_t type) {
  return type == DESC_286_TSS_A || type == DESC_286_TSS_B || type == DESC_386_TSS_A || type == DESC_386_TSS_B;
}

// A far JMP or CALL to a TSS: its DPL must be at least CPL and the RPL;
// the switch tests the rest.
bool tss_switch(Descriptor const& tss, Bitu selector, TSwitchType kind, uint32_t oldeip) {
  if (!reachable(tss, selector)) return CPU_PrepareException(EXCEPTION_GP, selector_error(selector));
  return !CPU_SwitchTask(selector, kind, oldeip);
}

// A call or task gate a far JMP or CALL names: one of a DPL below CPL or
// the RPL raises #GP(selector), an absent one #NP(selector).
bool far_gate(Descriptor const& gate, Bitu selector) {
  if (!reachable(gate, selector)) return CPU_PrepareException(EXCEPTION_GP, selector_error(selector));
  if (!gate.Present()) return CPU_PrepareException(EXCEPTION_NP, selector_error(selector));
  return false;
}

// A far JMP or CALL through a task gate: the switch tests the TSS.
bool task_gate(Descriptor const& gate, Bitu selector, TSwitchType kind, uint32_t oldeip) {
  if (far_gate(gate, selector)) return true;
  return !CPU_SwitchTask(gate.GetSelector(), kind, oldeip);
}

// Far JMP in protected mode; true when a fault is prepared.
bool far_jump(Bitu selector, Bitu offset, uint32_t oldeip) {
  Descriptor desc;
  if (far_descriptor(selector, desc)) return true;
  const uint32_t type = desc.Type();
  if (desc_is_code(type)) {
    if (direct_code(desc, selector)) return true;
    cpu_load_cs((selector & 0xfffc) | cpu.cpl, desc);
    reg_eip = uint32_t(offset);
    return false;
  }
  if (tss_descriptor(type)) return tss_switch(desc, selector, TSwitch_JMP, oldeip);
  switch (type) {
  case DESC_TASK_GATE: return task_gate(desc, selector, TSwitch_JMP, oldeip);
  case DESC_286_CALL_GATE:
  case DESC_386_CALL_GATE: {
    // A jump through a call gate stays at CPL.
    if (far_gate(desc, selector)) return true;
    const Bitu code_sel = desc.GetSelector();
    Descriptor code;
    if (gate_target(code_sel, 0, code)) return true;
    if (!desc_is_conforming_code(code.Type()) && code.DPL() != cpu.cpl)
      return CPU_PrepareException(EXCEPTION_GP, selector_error(code_sel));
    cpu_load_cs((code_sel & 0xfffc) | cpu.cpl, code);
    reg_eip = gate_offset(desc);
    return false;
  }
  default: return CPU_PrepareException(EXCEPTION_GP, selector_error(selector));
  }
}

}  // namespace

void CPU_JMP(bool use32, Bitu selector, Bitu offset, uint32_t oldeip) {
  if (!cpu.protected_mode || (reg_flags & FLAG_VM)) {
    reg_eip = uint32_t(use32 ? offset : offset & 0xffff);
    SegSet16(cs, uint16_t(selector));
    cpu.code32 = false;
    return;
  }
  if (far_jump(selector, offset, oldeip)) raise_prepared();
}

namespace {

// A far CALL through a call gate; true when a fault is prepared. The
// gate's size, not the operand size, sets the width of the pushes and of
// the offset.
bool call_gate(Descriptor const& gate, Bitu selector, uint32_t oldeip) {
  if (far_gate(gate, selector)) return true;
  const Bitu code_sel = gate.GetSelector();
  const bool gate32 = gate.Type() == DESC_386_CALL_GATE;
  const uint32_t target = gate_offset(gate);
  Descriptor code;
  if (gate_target(code_sel, 0, code)) return true;
  const Bitu dpl = code.DPL();
  if (desc_is_conforming_code(code.Type()) || dpl == cpu.cpl) {
    push_sized(gate32, SegValue(cs));
    push_sized(gate32, oldeip);
    cpu_load_cs((code_sel & 0xfffc) | cpu.cpl, code);
    reg_eip = target;
    return false;
  }

  // To an inner level: a new stack from the TSS, the parameters copied.
  Bitu new_ss;
  uint32_t new_esp;
  Descriptor stack;
  if (inner_stack(dpl, 0, new_ss, new_esp, stack)) return true;
  const uint16_t old_ss = SegValue(ss);
  const uint32_t old_esp = reg_esp;
  const uint16_t old_cs = SegValue(cs);
  const uint32_t old_base = SegBase(ss);
  const uint32_t old_mask = uint32_t(cpu.stack_mask);
  const unsigned width = gate32 ? 4 : 2;
  const Bitu params = gate.ParamCount();
  // The parameters lie above the old stack pointer, within the old stack.
  auto param = [&](Bitu i) {
    const LinearAddr address = old_base + ((old_esp + uint32_t(width * i)) & old_mask);
    return gate32 ? mem_readd(address) : mem_readw(address);
  };
  // Faults of the old stack happen before anything changes.
  for (Bitu i = params; i-- > 0;) param(i);

  cpu_load_ss(new_ss, stack, new_esp);
  cpu.cpl = dpl;
  cpu_load_cs((code_sel & 0xfffc) | dpl, code);
  reg_eip = target;
  push_sized(gate32, old_ss);
  push_sized(gate32, old_esp);
  for (Bitu i = params; i-- > 0;) push_sized(gate32, param(i));
  push_sized(gate32, old_cs);
  push_sized(gate32, oldeip);
  return false;
}

// Far CALL in protected mode; true when a fault is prepared.
bool far_call(bool use32, Bitu selector, Bitu offset, uint32_t oldeip) {
  Descriptor desc;
  if (far_descriptor(selector, desc)) return true;
  const uint32_t type = desc.Type();
  if (desc_is_code(type)) {
    if (direct_code(desc, selector)) return true;
    push_sized(use32, SegValue(cs));
    push_sized(use32, oldeip);
    reg_eip = uint32_t(use32 ? offset : offset & 0xffff);
    cpu_load_cs((selector & 0xfffc) | cpu.cpl, desc);
    return false;
  }
  if (tss_descriptor(type)) return tss_switch(desc, selector, TSwitch_CALL_INT, oldeip);
  switch (type) {
  case DESC_286_CALL_GATE:
  case DESC_386_CALL_GATE: return call_gate(desc, selector, oldeip);
  case DESC_TASK_GATE: return task_gate(desc, selector, TSwitch_CALL_INT, oldeip);
  default: return CPU_PrepareException(EXCEPTION_GP, selector_error(selector));
  }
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
  if (far_call(use32, selector, offset, oldeip)) raise_prepared();
}

namespace {

// Far RET in protected mode; true when a fault is prepared. Nothing moves
// before the return address and, to an outer level, the caller's stack
// have passed their tests.
bool far_return(bool use32, Bitu bytes) {
  const uint32_t width = use32 ? 4 : 2;
  const Bitu selector = peek_sized(use32, width) & 0xffff;
  Descriptor code;
  if (return_code(selector, code)) return true;
  const Bitu rpl = selector & 3;
  if (rpl == cpu.cpl) {
    reg_eip = pop_sized(use32);
    cpu_load_cs(pop_sized(use32) & 0xffff, code);
    release_stack(bytes);
    return false;
  }

  // To an outer level: the caller's stack follows the parameters.
  const uint32_t eip = peek_sized(use32, 0);
  const uint32_t new_esp = peek_sized(use32, 2 * width + uint32_t(bytes));
  const Bitu new_ss = peek_sized(use32, 3 * width + uint32_t(bytes)) & 0xffff;
  Descriptor stack;
  if (return_stack(new_ss, rpl, stack)) return true;
  cpu.cpl = rpl;
  cpu_load_cs(selector, code);
  reg_eip = eip;
  cpu_load_ss(new_ss, stack, new_esp + uint32_t(bytes));
  CPU_CheckSegments();
  return false;
}

}  // namespace

void CPU_RET(bool use32, Bitu bytes, uint32_t) {
  if (!cpu.protected_mode || (reg_flags & FLAG_VM)) {
    const uint32_t eip = pop_sized(use32);
    const uint16_t selector = uint16_t(pop_sized(use32));
    release_stack(bytes);
    reg_eip = eip;
    SegSet16(cs, selector);
    cpu.code32 = false;
    return;
  }
  if (far_return(use32, bytes)) raise_prepared();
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

// IRET in protected mode without NT; true when a fault is prepared.
// Nothing moves before the frame has passed its tests.
bool protected_iret(bool use32) {
  const uint32_t width = use32 ? 4 : 2;
  const uint32_t eip = peek_sized(use32, 0);
  const uint16_t code_sel = uint16_t(peek_sized(use32, width));
  uint32_t flags = peek_sized(use32, 2 * width);
  if (!use32) flags |= uint32_t(reg_flags & 0xffff0000u);
  // Only CPL 0 returns to virtual-8086 mode; elsewhere the flag image's VM
  // is not loaded.
  if (use32 && (flags & FLAG_VM) && cpu.cpl == 0) {
    iret_to_v86(eip, code_sel, flags);
    return false;
  }
  Descriptor code;
  if (return_code(code_sel, code)) return true;
  const Bitu rpl = code_sel & 3;

  Bitu mask = cpu.cpl == 0 ? FMASK_NORMAL : FMASK_USER;
  if (cpu_iopl() < cpu.cpl) mask &= ~FLAG_IF;
  if (use32) mask |= CPU_extflags_toggle;

  if (rpl == cpu.cpl) {
    release_stack(3 * width);
    cpu_load_cs(code_sel, code);
    reg_eip = eip;
    CPU_SetFlags(flags, mask);
    DestroyConditionFlags();
    return false;
  }

  // To an outer level: the interrupted stack follows the frame.
  const uint32_t new_esp = peek_sized(use32, 3 * width);
  const Bitu new_ss = peek_sized(use32, 4 * width) & 0xffff;
  Descriptor stack;
  if (return_stack(new_ss, rpl, stack)) return true;
  cpu_load_cs(code_sel, code);
  CPU_SetFlags(flags, mask);
  DestroyConditionFlags();
  cpu.cpl = rpl;
  reg_eip = eip;
  cpu_load_ss(new_ss, stack, new_esp);
  CPU_CheckSegments();
  return false;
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
    if (!CPU_SwitchTask(back_link, TSwitch_IRET, oldeip)) raise_prepared();
    return;
  }
  if (protected_iret(use32)) raise_prepared();
}

bool CPU_ENTER(bool use32, Bitu bytes, Bitu level) {
  level &= 31;
  const uint32_t width = use32 ? 4 : 2;
  // Every address stays inside the stack segment: a 16-bit stack wraps.
  auto address = [](uint32_t offset) { return SegBase(ss) + uint32_t(offset & cpu.stack_mask); };
  // As the chip does, the final stack position must take a write before
  // anything changes; the frame below the pushes is not written.
  const uint32_t final_sp = uint32_t(reg_esp & cpu.stack_mask) - width * uint32_t(level ? level + 1 : 1) - uint32_t(bytes);
  if (PAGING_WriteFaults(address(final_sp)) || PAGING_WriteFaults(address(final_sp + width - 1))) return true;
  auto write = [&](uint32_t offset, uint32_t value) {
    if (use32) mem_writed(address(offset), value);
    else mem_writew(address(offset), uint16_t(value));
  };
  auto read = [&](uint32_t offset) -> uint32_t { return use32 ? mem_readd(address(offset)) : mem_readw(address(offset)); };
  uint32_t sp = uint32_t(reg_esp & cpu.stack_mask);
  uint32_t bp = uint32_t(reg_ebp & cpu.stack_mask);
  sp -= width;
  write(sp, reg_ebp);
  // The new frame pointer: ESP after that push, whose upper half a 16-bit
  // stack keeps; a 16-bit operand takes its low word, SP.
  const uint32_t frame = uint32_t((reg_esp & cpu.stack_upper_mask) | (sp & cpu.stack_mask));
  if (level) {
    for (Bitu i = 1; i < level; i++) {
      sp -= width;
      bp -= width;
      write(sp, read(bp));
    }
    sp -= width;
    write(sp, frame);
  }
  if (use32) reg_ebp = frame;
  else reg_bp = uint16_t(frame);
  sp -= uint32_t(bytes);
  reg_esp = uint32_t((reg_esp & cpu.stack_upper_mask) | (sp & cpu.stack_mask));
  return false;
}
