// The architectural state of the emulated x86 processor and the routines
// every decoder calls: the full CPU header, for the CPU itself. Native
// handlers need only cpu/regs.h (registers, segments, flags, stack), devices
// only cpu/cycles.h (the slice's cycle counters). Grouped by the file that
// defines them.
#pragma once

#include "cpu/cycles.h"
#include "cpu/descriptor.h"
#include "cpu/regs.h"
#include "runtime/types.h"

class Section;

// ---------------------------------------------------------------- cpu.cpp
// A decoder: runs guest code for one slice; 0 when the slice is used up,
// a positive callback number after a callback instruction, negative to stop.
using CPU_Decoder = Bits();

struct CPU_HaltState {
  uint16_t cs = 0;
  uint32_t eip = 0;
  CPU_Decoder* old_decoder = nullptr;
};

struct CPU_PendingFault {
  Bitu which = 0;  // vector
  Bitu error = 0;  // error code
};

struct CPU_IDTRegister {
  uint32_t base = 0;
  Bitu limit = 0;
};

struct CPUBlock {
  Bitu cpl = 0;
  Bitu access_privilege = 3;
  Bitu cr0 = 0x10;
  bool protected_mode = false;
  GDTDescriptorTable gdt;
  CPU_IDTRegister idt;
  Bitu stack_mask = 0xffff;
  Bitu stack_upper_mask = 0xffff0000;
  bool stack32 = false;
  bool code32 = false;
  CPU_HaltState halt;
  CPU_PendingFault pending_fault;
  Bits string_step = 1;
  bool skip_trap = false;
  uint32_t dr[8] = {};
  uint32_t tr[8] = {};
};
extern CORE_DATA CPUBlock cpu;

// Cycle budget (the slice's counters are in cpu/cycles.h).
extern int32_t CPU_OldCycleMax;
extern int32_t CPU_CyclePercUsed;
extern int32_t CPU_CycleLimit;
extern int32_t CPU_CycleUp;
extern int32_t CPU_CycleDown;
extern bool CPU_CycleAutoAdjust;
extern bool CPU_SkipCycleAutoAdjust;
extern Bitu CPU_AutoDetermineMode;

// CPU_AutoDetermineMode: bits 0-1 record "auto" settings that wait for the
// first protected-mode entry; that entry shifts them into bits 2-3.
enum : Bitu {
  CPU_AUTODETERMINE_CORE = 0x01,
  CPU_AUTODETERMINE_CYCLES = 0x02,
  CPU_AUTODETERMINE_SHIFT = 2,
  CPU_AUTODETERMINE_MASK = 0x03,
};

extern CORE_DATA CPU_Decoder* cpudecoder;

// A nested fault run (a page fault, a virtual-8086 I/O fault) for the
// life of the object: its one-instruction decoder is installed, and the
// outer decoder comes back at the end (also when an emulation stop unwinds
// the run).
class CPU_NestedFaultRun {
public:
  explicit CPU_NestedFaultRun(CPU_Decoder* fault_decoder);
  ~CPU_NestedFaultRun();
  CPU_NestedFaultRun(const CPU_NestedFaultRun&) = delete;
  CPU_NestedFaultRun& operator=(const CPU_NestedFaultRun&) = delete;

private:
  CPU_Decoder* outer_decoder_;
};
// One entry of a bounded queue of nested fault runs, held for the life of
// the object: the queue's count of entries in use goes up by one and comes
// back down however the run ends, also when an emulation stop (an overflow
// of the queue further in, or any other) unwinds through it.
class CPU_NestedFaultEntry {
public:
  explicit CPU_NestedFaultEntry(Bitu& used) : used_(used) { used_++; }
  ~CPU_NestedFaultEntry() { used_--; }
  CPU_NestedFaultEntry(const CPU_NestedFaultEntry&) = delete;
  CPU_NestedFaultEntry& operator=(const CPU_NestedFaultEntry&) = delete;

private:
  Bitu& used_;
};
// Thrown when a nested fault run ended although the guest never came back
// to the faulting instruction: its handler returned past it (a DOS
// extender's host curing its client's fault), or a callback stopped the run
// for a run further out (the host ended its client from the handler, and
// the program's end stopped the run that had started it). The instruction
// that faulted is dropped; the enclosing VORLEN_RunMachine goes on where
// the guest is (result 0) or ends with `result`, as it would have had the
// callback reached it.
struct CPU_AbandonedFault {
  Bitu result;
};
// Installs the decoder the CPU module or the "auto" switch chose. During a
// nested fault run it waits for the outermost run to end, then replaces
// the outer decoder and ends the outer slice.
void CPU_InstallDecoder(CPU_Decoder* decoder);

// Processor generation.
enum : Bitu {
  CPU_ARCHTYPE_386SLOW = 0x30,
  CPU_ARCHTYPE_386FAST = 0x35,
  CPU_ARCHTYPE_486OLDSLOW = 0x40,
  CPU_ARCHTYPE_486NEWSLOW = 0x45,
  CPU_ARCHTYPE_PENTIUMSLOW = 0x50,
  CPU_ARCHTYPE_MIXED = 0xff,
};
extern CORE_DATA Bitu CPU_ArchitectureType;
extern CORE_DATA Bitu CPU_extflags_toggle;
extern CORE_DATA Bitu CPU_PrefetchQueueSize;

// The "cpu" section's module (class CPU: cpu/cpu_module.h).
void CPU_Init(Section* section);
void CPU_ShutDown(Section* section);
void CPU_CycleIncrease(bool pressed);
void CPU_CycleDecrease(bool pressed);
void CPU_Enable_SkipAutoAdjust();
void CPU_Disable_SkipAutoAdjust();
void CPU_Reset_AutoAdjust();

// ------------------------------------------------------ cpu_segments.cpp
// A routine that returns bool reports true when it has prepared a fault in
// cpu.pending_fault for the decoder to raise; LAR, LSL, VERR, VERW and
// ARPL answer in ZF.
bool CPU_SetSegGeneral(SegNames seg, Bitu value);
bool CPU_PopSeg(SegNames seg, bool use32);
void CPU_CheckSegments();
bool CPU_LLDT(Bitu selector);
Bitu CPU_SLDT();
void CPU_LGDT(Bitu limit, Bitu base);
void CPU_LIDT(Bitu limit, Bitu base);
Bitu CPU_SGDT_base();
Bitu CPU_SGDT_limit();
Bitu CPU_SIDT_base();
Bitu CPU_SIDT_limit();
void CPU_LAR(Bitu selector, Bitu& ar);
void CPU_LSL(Bitu selector, Bitu& limit);
void CPU_VERR(Bitu selector);
void CPU_VERW(Bitu selector);
void CPU_ARPL(Bitu& dest_sel, Bitu src_sel);

// --------------------------------------------------- cpu_interrupts.cpp
// CPU_Interrupt type bits.
enum : Bitu {
  CPU_INT_HARDWARE = 0x0,
  CPU_INT_SOFTWARE = 0x1,
  CPU_INT_EXCEPTION = 0x2,
  CPU_INT_HAS_ERROR = 0x4,
  CPU_INT_NOIOPLCHECK = 0x8,
};

// Exception vectors.
enum : Bitu {
  EXCEPTION_DE = 0,
  EXCEPTION_DB = 1,
  EXCEPTION_BP = 3,
  EXCEPTION_OF = 4,
  EXCEPTION_BR = 5,
  EXCEPTION_UD = 6,
  EXCEPTION_NM = 7,
  EXCEPTION_DF = 8,
  EXCEPTION_TS = 10,
  EXCEPTION_NP = 11,
  EXCEPTION_SS = 12,
  EXCEPTION_GP = 13,
  EXCEPTION_PF = 14,
  EXCEPTION_MF = 16,
  EXCEPTION_AC = 17,
};

// Far transfers and interrupt delivery raise their own faults at once.
bool CPU_PrepareException(Bitu which, Bitu error);
void CPU_Exception(Bitu which, Bitu error = 0);
void CPU_Interrupt(Bitu num, Bitu type, uint32_t oldeip);
inline void CPU_HW_Interrupt(Bitu num) { CPU_Interrupt(num, CPU_INT_HARDWARE, reg_eip); }
inline void CPU_SW_Interrupt(Bitu num, uint32_t oldeip) { CPU_Interrupt(num, CPU_INT_SOFTWARE, oldeip); }
inline void CPU_SW_Interrupt_NoIOPLCheck(Bitu num, uint32_t oldeip) {
  CPU_Interrupt(num, CPU_INT_SOFTWARE | CPU_INT_NOIOPLCHECK, oldeip);
}
void CPU_DebugException(Bitu triggers, uint32_t oldeip);
// True (and #GP(0) prepared) when the I/O permission rules forbid the access.
bool CPU_IO_Exception(Bitu port, Bitu size);
void CPU_JMP(bool use32, Bitu selector, Bitu offset, uint32_t oldeip);
void CPU_CALL(bool use32, Bitu selector, Bitu offset, uint32_t oldeip);
void CPU_RET(bool use32, Bitu bytes, uint32_t oldeip);
void CPU_IRET(bool use32, uint32_t oldeip);
// True: the final stack position takes no write, the page fault prepared
// and nothing changed.
bool CPU_ENTER(bool use32, Bitu bytes, Bitu level);

// -------------------------------------------------------- cpu_tasks.cpp
enum TSwitchType { TSwitch_JMP = 0, TSwitch_CALL_INT = 1, TSwitch_IRET = 2 };

// The task register.
class TaskStateSegment {
public:
  Descriptor descriptor;  // as last read from the GDT; busy = type bit 1
  Bitu selector = 0;      // 0 when empty
  uint32_t base = 0;
  Bitu limit = 0;         // byte granular
  Bitu is_32bit = 0;      // 8 for a 32-bit TSS, 0 for a 16-bit one, 1 when emptied

  // Points the register at a TSS descriptor of the GDT (a null selector
  // empties it); false, fields unchanged, for anything else.
  bool SetSelector(Bitu new_sel);
  // The stack of privilege level `level` from the current TSS.
  void Get_SSx_ESPx(Bitu level, Bitu& ss, Bitu& esp);
};
extern TaskStateSegment cpu_tss;

// Switches to the task of a TSS (32-bit or 16-bit); true once the new task
// runs, false with a fault prepared in cpu.pending_fault for the caller to
// raise: found before the switch (nothing changed) or in the new task (its
// state loaded, EIP the new task's).
bool CPU_SwitchTask(Bitu new_tss_selector, TSwitchType tstype, uint32_t old_eip);
bool CPU_LTR(Bitu selector);
Bitu CPU_STR();

// ------------------------------------------------------ cpu_system.cpp
void CPU_SET_CRX(Bitu cr, Bitu value);
bool CPU_WRITE_CRX(Bitu cr, Bitu value);
Bitu CPU_GET_CRX(Bitu cr);
bool CPU_READ_CRX(Bitu cr, uint32_t& retvalue);
bool CPU_WRITE_DRX(Bitu dr, Bitu value);
bool CPU_READ_DRX(Bitu dr, uint32_t& retvalue);
bool CPU_WRITE_TRX(Bitu tr, Bitu value);
bool CPU_READ_TRX(Bitu tr, uint32_t& retvalue);
Bitu CPU_SMSW();
bool CPU_LMSW(Bitu word);
bool CPU_CPUID();
void CPU_HLT(uint32_t oldeip);
Bits HLT_Decode();
bool CPU_CLI();
bool CPU_STI();
bool CPU_POPF(bool use32);
bool CPU_PUSHF(bool use32);

// ------------------------------------------------------------ decoders
Bits CPU_Core_Normal_Run();
Bits CPU_Core_Normal_Trap_Run();
void CPU_Core_Normal_Init();
Bits CPU_Core_Simple_Run();
Bits CPU_Core_Simple_Trap_Run();
void CPU_Core_Simple_Init();
Bits CPU_Core_Prefetch_Run();
Bits CPU_Core_Prefetch_Trap_Run();
void CPU_Core_Prefetch_Init();
Bits CPU_Core_Full_Run();
void CPU_Core_Full_Init();

// ------------------------------------------------- dynrec (subsystem 10)
Bits CPU_Core_Dynrec_Run();
Bits CPU_Core_Dynrec_Trap_Run();
void CPU_Core_Dynrec_Init();
void CPU_Core_Dynrec_Cache_Init(bool enable);
void CPU_Core_Dynrec_Cache_Close();
