// The guest registers as native handlers (callbacks, BIOS, DOS, the shell)
// and the decoders read and write them: the register file with its 8-, 16-
// and 32-bit views, EFLAGS bits, the segment registers, and the stack and
// flag operations handlers perform. Defined in cpu.cpp; the rest of the CPU
// is in cpu/cpu.h.
#pragma once

#include <cstdint>

#include "runtime/types.h"

// Register file.
union GenReg32 {
  uint32_t dword[1];
  uint16_t word[2];
  uint8_t byte[4];
};

struct CPU_Regs {
  GenReg32 regs[8];  // EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI
  GenReg32 ip;
  Bitu flags;
};
extern CORE_DATA CPU_Regs cpu_regs;

enum RegIndex { REGI_AX = 0, REGI_CX, REGI_DX, REGI_BX, REGI_SP, REGI_BP, REGI_SI, REGI_DI };

// Little-endian hosts only (x86-64 and arm64): byte 0 is the low byte.
#define reg_eax cpu_regs.regs[REGI_AX].dword[0]
#define reg_ecx cpu_regs.regs[REGI_CX].dword[0]
#define reg_edx cpu_regs.regs[REGI_DX].dword[0]
#define reg_ebx cpu_regs.regs[REGI_BX].dword[0]
#define reg_esp cpu_regs.regs[REGI_SP].dword[0]
#define reg_ebp cpu_regs.regs[REGI_BP].dword[0]
#define reg_esi cpu_regs.regs[REGI_SI].dword[0]
#define reg_edi cpu_regs.regs[REGI_DI].dword[0]
#define reg_ax cpu_regs.regs[REGI_AX].word[0]
#define reg_cx cpu_regs.regs[REGI_CX].word[0]
#define reg_dx cpu_regs.regs[REGI_DX].word[0]
#define reg_bx cpu_regs.regs[REGI_BX].word[0]
#define reg_sp cpu_regs.regs[REGI_SP].word[0]
#define reg_bp cpu_regs.regs[REGI_BP].word[0]
#define reg_si cpu_regs.regs[REGI_SI].word[0]
#define reg_di cpu_regs.regs[REGI_DI].word[0]
#define reg_al cpu_regs.regs[REGI_AX].byte[0]
#define reg_ah cpu_regs.regs[REGI_AX].byte[1]
#define reg_cl cpu_regs.regs[REGI_CX].byte[0]
#define reg_ch cpu_regs.regs[REGI_CX].byte[1]
#define reg_dl cpu_regs.regs[REGI_DX].byte[0]
#define reg_dh cpu_regs.regs[REGI_DX].byte[1]
#define reg_bl cpu_regs.regs[REGI_BX].byte[0]
#define reg_bh cpu_regs.regs[REGI_BX].byte[1]
#define reg_eip cpu_regs.ip.dword[0]
#define reg_ip cpu_regs.ip.word[0]
#define reg_flags cpu_regs.flags

// EFLAGS bits.
enum : Bitu {
  FLAG_CF = 0x00000001,
  FLAG_PF = 0x00000004,
  FLAG_AF = 0x00000010,
  FLAG_ZF = 0x00000040,
  FLAG_SF = 0x00000080,
  FLAG_TF = 0x00000100,
  FLAG_IF = 0x00000200,
  FLAG_DF = 0x00000400,
  FLAG_OF = 0x00000800,
  FLAG_IOPL = 0x00003000,
  FLAG_NT = 0x00004000,
  FLAG_RF = 0x00010000,
  FLAG_VM = 0x00020000,
  FLAG_AC = 0x00040000,
  FLAG_ID = 0x00200000,
  FMASK_TEST = FLAG_CF | FLAG_PF | FLAG_AF | FLAG_ZF | FLAG_SF | FLAG_OF,
  FMASK_NORMAL = 0x7fd5,  // flags a real-mode or CPL 0 POPF/IRET may change
  FMASK_USER = 0x4fd5,    // as above without IOPL
  FMASK_TASK = 0x27fd5,   // as FMASK_NORMAL plus VM
};

inline bool GETFLAG_IF() { return (reg_flags & FLAG_IF) != 0; }

// Segment registers, indexed by SegNames.
enum SegNames { es = 0, cs, ss, ds, fs, gs };

struct Segments {
  uint16_t selector[6];
  uint32_t base[6];
};
extern CORE_DATA Segments Segs;

inline uint16_t SegValue(SegNames index) { return Segs.selector[index]; }
inline uint32_t SegBase(SegNames index) { return Segs.base[index]; }
// Real-mode style load: selector and base = selector * 16.
inline void SegSet16(SegNames index, uint16_t value) {
  Segs.selector[index] = value;
  Segs.base[index] = uint32_t(value) << 4;
}

// Stack access at SS base + (ESP AND stack mask); a push writes before ESP
// moves, so a faulting write leaves ESP as it was.
void CPU_Push16(uint16_t value);
void CPU_Push32(uint32_t value);
uint16_t CPU_Pop16();
uint32_t CPU_Pop32();
// Loads the EFLAGS bits in mask from value (bit 1 always set) and the string
// step from DF. Only the bits in mask change: 32-bit loads add
// CPU_extflags_toggle to their mask, 16-bit loads leave AC and ID alone.
void CPU_SetFlags(Bitu value, Bitu mask);
