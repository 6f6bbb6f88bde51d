// The task register and hardware task switches (far JMP/CALL to a TSS or a
// task gate, interrupts through task gates, IRET with NT) between 32-bit
// and 16-bit TSSs, LTR and STR.
//
// A switch makes the chip's tests. Those of the new TSS fault before
// anything changes (#GP, or #TS for IRET; #NP; #TS for a limit too small);
// those of the new task's LDT, CS, SS, DS, ES, FS and GS fault once the
// switch is done, in the new task (#TS, #NP, #SS), with every selector
// loaded and the registers from the failing one on holding their old bases.
// A 16-bit task gets FFFFh in the upper halves of its general registers,
// an EFLAGS without upper half, null FS and GS, and keeps CR3. A task
// register never loaded reads as a 16-bit TSS at 0.
#include <initializer_list>

#include "cpu/cpu_pmode.h"
#include "cpu/lazyflags.h"
#include "machine/mem.h"
#include "machine/paging.h"

TaskStateSegment cpu_tss;

namespace {

constexpr uint32_t kBusyBit = 0x200;  // type bit 1 in the high word

// Where a TSS holds the task's state.
struct TssLayout {
  LinearAddr eip;
  LinearAddr eflags;
  LinearAddr regs;  // EAX ... EDI
  LinearAddr segs;  // ES, CS, SS, DS (then FS, GS)
  LinearAddr ldt;
  unsigned width;      // of a register or selector field
  unsigned seg_count;  // selectors held
  Bitu min_limit;      // the smallest limit of a usable TSS
};
constexpr LinearAddr kTssBackLink = 0x00;
constexpr LinearAddr kTssCr3 = 0x1c;  // 32-bit TSS only
constexpr TssLayout kTss32{0x20, 0x24, 0x28, 0x48, 0x60, 4, 6, 0x67};
constexpr TssLayout kTss16{0x0e, 0x10, 0x12, 0x22, 0x2a, 2, 4, 0x2b};

bool tss_type(uint32_t type) {
  return type == DESC_286_TSS_A || type == DESC_286_TSS_B || type == DESC_386_TSS_A || type == DESC_386_TSS_B;
}

uint32_t read_field(LinearAddr at, unsigned width) { return width == 4 ? mem_readd(at) : mem_readw(at); }
void write_field(LinearAddr at, unsigned width, uint32_t value) {
  if (width == 4) mem_writed(at, value);
  else mem_writew(at, uint16_t(value));
}

// A task's state as its TSS holds it.
struct TaskState {
  uint32_t cr3 = 0;
  uint32_t eip = 0;
  uint32_t eflags = 0;
  uint32_t regs[8] = {};
  uint16_t segs[6] = {};
  uint16_t ldt = 0;
};

TaskState read_state(LinearAddr base, bool is32) {
  const TssLayout& at = is32 ? kTss32 : kTss16;
  TaskState state;
  if (is32) state.cr3 = mem_readd(base + kTssCr3);
  state.eip = read_field(base + at.eip, at.width);
  state.eflags = read_field(base + at.eflags, at.width);
  const uint32_t upper = is32 ? 0 : 0xffff0000u;
  for (unsigned i = 0; i < 8; i++) state.regs[i] = upper | read_field(base + at.regs + at.width * i, at.width);
  for (unsigned i = 0; i < at.seg_count; i++) state.segs[i] = uint16_t(read_field(base + at.segs + at.width * i, at.width));
  state.ldt = mem_readw(base + at.ldt);
  return state;
}

void save_state(LinearAddr base, bool is32, uint32_t eip, uint32_t eflags) {
  const TssLayout& at = is32 ? kTss32 : kTss16;
  write_field(base + at.eflags, at.width, eflags);
  write_field(base + at.eip, at.width, eip);
  for (unsigned i = 0; i < 8; i++) write_field(base + at.regs + at.width * i, at.width, cpu_regs.regs[i].dword[0]);
  for (unsigned i = 0; i < at.seg_count; i++) write_field(base + at.segs + at.width * i, at.width, Segs.selector[i]);
}

// Marks a TSS descriptor of the GDT busy or available in guest memory.
void set_busy(Bitu selector, bool busy) {
  Descriptor desc;
  if (selector_is_null(selector) || (selector & 4) || !cpu.gdt.GetDescriptor(selector, desc)) return;
  if (busy) desc.high |= kBusyBit;
  else desc.high &= ~kBusyBit;
  cpu.gdt.SetDescriptor(selector, desc);
}

bool task_fault(Bitu vector, Bitu selector) {
  CPU_PrepareException(vector, selector & 0xfffc);
  return true;
}

// The new task's LDT: a selector with TI set, beyond the GDT, not naming
// an LDT or naming an absent one raises #TS.
bool load_task_ldt(Bitu selector) {
  Descriptor desc;
  if ((selector & 4) || !cpu.gdt.GetDescriptor(selector, desc) || desc.Type() != DESC_LDT || !desc.Present())
    return task_fault(EXCEPTION_TS, selector);
  cpu.gdt.LLDT(selector);
  return false;
}

// The new task's code segment: null, beyond its table, not code,
// non-conforming code of another level than the RPL or conforming code
// above it raise #TS; absent code #NP.
bool load_task_code(Bitu selector) {
  Descriptor code;
  if (selector_is_null(selector) || !cpu.gdt.GetDescriptor(selector, code) || !desc_is_code(code.Type()))
    return task_fault(EXCEPTION_TS, selector);
  const Bitu rpl = selector & 3;
  if (desc_is_conforming_code(code.Type()) ? code.DPL() > rpl : code.DPL() != rpl)
    return task_fault(EXCEPTION_TS, selector);
  if (!code.Present()) return task_fault(EXCEPTION_NP, selector);
  cpu_load_cs(selector, code);
  return false;
}

// The new task's other segments, with the tests of their loads; what such
// a load refuses with #GP a task switch refuses with #TS.
bool load_task_segments(const uint16_t (&segs)[6]) {
  for (SegNames seg : {ss, es, ds, fs, gs}) {
    if (!CPU_SetSegGeneral(seg, segs[seg])) continue;
    if (cpu.pending_fault.which == EXCEPTION_GP) cpu.pending_fault.which = EXCEPTION_TS;
    return true;
  }
  return false;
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
  if ((new_sel & 4) || (new_sel & 0xfff8) + 7 > cpu.gdt.limit) return false;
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
  // The new TSS. A jump, call or interrupt needs an available one, IRET a
  // busy one; what IRET refuses raises #TS, the others #GP.
  const Bitu refused = tstype == TSwitch_IRET ? EXCEPTION_TS : EXCEPTION_GP;
  auto refuse = [new_tss_selector](Bitu vector) { return !task_fault(vector, new_tss_selector); };
  Descriptor target;
  if ((new_tss_selector & 4) || !cpu.gdt.GetDescriptor(new_tss_selector, target) || !tss_type(target.Type()))
    return refuse(refused);
  const bool busy = (target.high & kBusyBit) != 0;
  if (busy != (tstype == TSwitch_IRET)) return refuse(refused);
  if (!target.Present()) return refuse(EXCEPTION_NP);
  const bool new32 = (target.Type() & 8) != 0;
  if (target.GetLimit() < (new32 ? kTss32 : kTss16).min_limit) return refuse(EXCEPTION_TS);
  const LinearAddr new_base = target.GetBase();

  if (tstype == TSwitch_JMP || tstype == TSwitch_IRET) set_busy(cpu_tss.selector, false);
  const uint32_t old_eflags = uint32_t(tstype == TSwitch_IRET ? reg_flags & ~FLAG_NT : reg_flags);
  save_state(cpu_tss.base, cpu_tss.is_32bit != 0, old_eip, old_eflags);
  // The new task's state, read after the running task's is saved: a switch
  // to the running task (an IRET whose back link names it; the others find
  // it busy) loads what it saved, with CR3 and the LDT from their fields.
  const TaskState next = read_state(new_base, new32);
  uint32_t new_eflags = next.eflags;
  if (tstype == TSwitch_CALL_INT) {
    write_field(new_base + kTssBackLink, new32 ? 4 : 2, uint32_t(cpu_tss.selector));
    new_eflags |= FLAG_NT;
  }
  if (tstype != TSwitch_IRET) set_busy(new_tss_selector, true);

  // The task register names the new task: a fault from here on is the new
  // task's.
  cpu_tss.SetSelector(new_tss_selector);
  if (new32) PAGING_SetDirBase(next.cr3);
  CPU_SetFlags(new_eflags, FMASK_TASK | CPU_extflags_toggle);
  for (unsigned i = 0; i < 8; i++) cpu_regs.regs[i].dword[0] = next.regs[i];
  reg_eip = next.eip;
  const uint16_t(&segs)[6] = next.segs;

  // The LDT comes first, whatever the new task's mode: a null selector
  // leaves no LDT.
  const bool ldt_fault = selector_is_null(next.ldt) ? !cpu.gdt.LLDT(0) : load_task_ldt(next.ldt);
  if (reg_flags & FLAG_VM) {
    SegSet16(cs, segs[cs]);
    cpu.code32 = false;
    cpu.cpl = 3;
    for (SegNames seg : {es, ss, ds, fs, gs}) CPU_SetSegGeneral(seg, segs[seg]);
    return !ldt_fault;
  }
  // The selectors come first, the tests of their descriptors after.
  for (unsigned i = 0; i < 6; i++) Segs.selector[i] = segs[i];
  cpu.cpl = segs[cs] & 3;
  if (ldt_fault) return false;
  if (load_task_code(segs[cs])) return false;
  return !load_task_segments(segs);
}

bool CPU_LTR(Bitu selector) {
  if (selector_is_null(selector)) {
    cpu_tss.SetSelector(selector);
    return false;
  }
  if ((selector & 4) || (selector & 0xfff8) + 7 > cpu.gdt.limit) return CPU_PrepareException(EXCEPTION_GP, selector);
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
