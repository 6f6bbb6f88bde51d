// System registers and instructions: CR0/CR2/CR3/CR4 with the mode and
// paging switches of a CR0 write (and the one-time switch of "auto" core
// and cycles at the first protected-mode entry), LMSW/SMSW, DR0-DR7,
// TR6/TR7, CPUID, HLT with the halt decoder, and CLI/STI/POPF/PUSHF.
//
// The debug registers are only stored: no breakpoint ever triggers.
#include "cpu/cpu_pmode.h"
#include "cpu/lazyflags.h"
#include "machine/paging.h"
#include "runtime/host.h"

namespace {

bool printed_cycles_auto_info = false;

constexpr Bitu CR0_PE = 0x00000001;
constexpr Bitu CR0_ET = 0x00000010;
constexpr Bitu CR0_PG = 0x80000000;

// Protected mode above CPL 0: the instruction is refused with #GP(0).
bool privileged() { return cpu.protected_mode && cpu.cpl > 0; }

// The first protected-mode entry under "auto" settings: max cycles and the
// recompiler take over, once, until the DOS kernel switches them back.
void switch_auto_settings() {
  if (CPU_AutoDetermineMode & CPU_AUTODETERMINE_CYCLES) {
    CPU_CycleAutoAdjust = true;
    CPU_CycleLeft = 0;
    CPU_Cycles = 0;
    CPU_OldCycleMax = CPU_CycleMax;
    GFX_SetTitle(CPU_CyclePercUsed, -1, false);
    if (!printed_cycles_auto_info) {
      printed_cycles_auto_info = true;
      GFX_ShowMsg("Vorlen has switched to max cycles, because of the setting: cycles=auto.\n"
                  "If the game runs too fast, try a fixed cycles amount in Vorlen's options.");
    }
  } else {
    GFX_SetTitle(-1, -1, false);
  }
  if (CPU_AutoDetermineMode & CPU_AUTODETERMINE_CORE) {
    CPU_Core_Dynrec_Cache_Init(true);
    CPU_InstallDecoder(&CPU_Core_Dynrec_Run);
  }
  CPU_AutoDetermineMode <<= CPU_AUTODETERMINE_SHIFT;
}

}  // namespace

void CPU_SET_CRX(Bitu cr, Bitu value) {
  switch (cr) {
  case 0: {
    value |= CR0_ET;
    if (value == cpu.cr0) return;
    cpu.cr0 = value;
    if (!(value & CR0_PE)) {
      cpu.protected_mode = false;
      if (value & CR0_PG) GFX_ShowMsg("Paging requested without PE=1");
      PAGING_Enable(false);
      return;
    }
    cpu.protected_mode = true;
    PAGING_Enable((value & CR0_PG) != 0);
    if (CPU_AutoDetermineMode & CPU_AUTODETERMINE_MASK) switch_auto_settings();
    return;
  }
  case 2:
    paging.cr2 = value;
    return;
  case 3:
    PAGING_SetDirBase(value);
    return;
  default:
    return;
  }
}

bool CPU_WRITE_CRX(Bitu cr, Bitu value) {
  if (privileged()) return CPU_PrepareException(EXCEPTION_GP, 0);
  if (cr == 1 || cr > 4 || (cr == 4 && CPU_ArchitectureType < CPU_ARCHTYPE_486OLDSLOW))
    return CPU_PrepareException(EXCEPTION_UD, 0);
  CPU_SET_CRX(cr, value);
  return false;
}

Bitu CPU_GET_CRX(Bitu cr) {
  switch (cr) {
  case 0:
    if (CPU_ArchitectureType >= CPU_ARCHTYPE_PENTIUMSLOW) return cpu.cr0;
    if (CPU_ArchitectureType >= CPU_ARCHTYPE_486OLDSLOW) return cpu.cr0 & 0xe005003f;
    return cpu.cr0 | 0x7ffffff0;
  case 2:
    return paging.cr2;
  case 3:
    return PAGING_GetDirBase() & 0xfffff000;
  default:
    return 0;
  }
}

bool CPU_READ_CRX(Bitu cr, uint32_t& retvalue) {
  if (privileged()) return CPU_PrepareException(EXCEPTION_GP, 0);
  switch (cr) {
  case 0: case 2: case 3:
    retvalue = uint32_t(CPU_GET_CRX(cr));
    return false;
  case 4:
    retvalue = 0;
    return false;
  default:
    return CPU_PrepareException(EXCEPTION_UD, 0);
  }
}

Bitu CPU_SMSW() { return cpu.cr0; }

bool CPU_LMSW(Bitu word) {
  if (privileged()) return CPU_PrepareException(EXCEPTION_GP, 0);
  // Bits 1-3 come from the word; PE can be set but not cleared.
  CPU_SET_CRX(0, (word & 0xf) | (cpu.cr0 & 0xfffffff1));
  return false;
}

bool CPU_WRITE_DRX(Bitu dr, Bitu value) {
  if (privileged()) return CPU_PrepareException(EXCEPTION_GP, 0);
  switch (dr) {
  case 0: case 1: case 2: case 3:
    cpu.dr[dr] = uint32_t(value);
    break;
  case 4: case 6:
    cpu.dr[6] = uint32_t((value & 0xe00f) | 0xffff0ff0);
    break;
  case 5: case 7:
    if (CPU_ArchitectureType >= CPU_ARCHTYPE_PENTIUMSLOW) cpu.dr[7] = uint32_t(value | 0x400);
    else cpu.dr[7] = uint32_t((value & ~Bitu(0xd400)) | 0x400);
    break;
  default:
    break;
  }
  return false;
}

bool CPU_READ_DRX(Bitu dr, uint32_t& retvalue) {
  if (privileged()) return CPU_PrepareException(EXCEPTION_GP, 0);
  switch (dr) {
  case 0: case 1: case 2: case 3: case 6: case 7:
    retvalue = cpu.dr[dr];
    break;
  case 4:
    retvalue = cpu.dr[6];
    break;
  case 5:
    retvalue = cpu.dr[7];
    break;
  default:
    retvalue = 0;
    break;
  }
  return false;
}

bool CPU_WRITE_TRX(Bitu tr, Bitu value) {
  if (privileged()) return CPU_PrepareException(EXCEPTION_GP, 0);
  if (tr != 6 && tr != 7) return CPU_PrepareException(EXCEPTION_UD, 0);
  cpu.tr[tr] = uint32_t(value);
  return false;
}

bool CPU_READ_TRX(Bitu tr, uint32_t& retvalue) {
  if (privileged()) return CPU_PrepareException(EXCEPTION_GP, 0);
  if (tr != 6 && tr != 7) return CPU_PrepareException(EXCEPTION_UD, 0);
  retvalue = cpu.tr[tr];
  return false;
}

bool CPU_CPUID() {
  if (CPU_ArchitectureType < CPU_ARCHTYPE_486NEWSLOW) return false;
  switch (reg_eax) {
  case 0:
    reg_eax = 1;
    reg_ebx = 'G' | ('e' << 8) | ('n' << 16) | ('u' << 24);
    reg_edx = 'i' | ('n' << 8) | ('e' << 16) | ('I' << 24);
    reg_ecx = 'n' | ('t' << 8) | ('e' << 16) | ('l' << 24);
    break;
  case 1:
    if (CPU_ArchitectureType == CPU_ARCHTYPE_486NEWSLOW || CPU_ArchitectureType == CPU_ARCHTYPE_MIXED) {
      reg_eax = 0x402;  // 486 DX
      reg_edx = 0x01;   // FPU
    } else if (CPU_ArchitectureType == CPU_ARCHTYPE_PENTIUMSLOW) {
      reg_eax = 0x513;  // Pentium 75-200
      reg_edx = 0x11;   // FPU, time-stamp counter
    } else {
      return false;
    }
    reg_ebx = 0;
    reg_ecx = 0;
    break;
  default:
    reg_eax = reg_ebx = reg_ecx = reg_edx = 0;
    break;
  }
  return true;
}

void CPU_HLT(uint32_t oldeip) {
  reg_eip = oldeip;
  CPU_IODelayRemoved += CPU_Cycles;
  CPU_Cycles = 0;
  cpu.halt.cs = SegValue(cs);
  cpu.halt.eip = oldeip;
  cpu.halt.old_decoder = cpudecoder;
  cpudecoder = &HLT_Decode;
}

// Idles until an interrupt moves CS:EIP away from the halt, then hands the
// next slice back to the decoder that ran before.
Bits HLT_Decode() {
  if (SegValue(cs) == cpu.halt.cs && reg_eip == cpu.halt.eip) {
    CPU_IODelayRemoved += CPU_Cycles;
    CPU_Cycles = 0;
  } else {
    cpudecoder = cpu.halt.old_decoder;
  }
  return 0;
}

// CLI and STI need IOPL 3 in virtual-8086 mode and IOPL >= CPL otherwise.
static bool interrupt_flag_refused() {
  if (!cpu.protected_mode) return false;
  if (reg_flags & FLAG_VM) return cpu_iopl() != 3;
  return cpu_iopl() < cpu.cpl;
}

bool CPU_CLI() {
  if (interrupt_flag_refused()) return CPU_PrepareException(EXCEPTION_GP, 0);
  reg_flags &= ~FLAG_IF;
  return false;
}

bool CPU_STI() {
  if (interrupt_flag_refused()) return CPU_PrepareException(EXCEPTION_GP, 0);
  reg_flags |= FLAG_IF;
  return false;
}

// POPF and PUSHF in virtual-8086 mode need IOPL 3.
static bool v86_flags_refused() { return cpu.protected_mode && (reg_flags & FLAG_VM) && cpu_iopl() != 3; }

bool CPU_POPF(bool use32) {
  if (v86_flags_refused()) return CPU_PrepareException(EXCEPTION_GP, 0);
  Bitu mask = FMASK_NORMAL;
  if (cpu.protected_mode) {
    if (cpu.cpl > 0) mask = FMASK_USER;
    if (!(reg_flags & FLAG_VM) && cpu_iopl() < cpu.cpl) mask &= ~FLAG_IF;
  }
  if (use32) CPU_SetFlags(CPU_Pop32(), mask | CPU_extflags_toggle);
  else CPU_SetFlags(CPU_Pop16(), mask);
  DestroyConditionFlags();
  return false;
}

bool CPU_PUSHF(bool use32) {
  if (v86_flags_refused()) return CPU_PrepareException(EXCEPTION_GP, 0);
  FillFlags();
  if (use32) CPU_Push32(uint32_t(reg_flags & 0xfcffff));
  else CPU_Push16(uint16_t(reg_flags));
  return false;
}
