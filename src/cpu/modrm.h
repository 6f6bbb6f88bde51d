// Register operands by ModRM byte, shared by the switch decoders: the reg
// field's register (lookupRMreg*) and, for ModRM C0h and above, the rm
// field's register (lookupRMEAreg*; null below C0h).
#pragma once

#include <array>

#include "cpu/cpu.h"

using ModRMTable8 = std::array<uint8_t*, 256>;
using ModRMTable16 = std::array<uint16_t*, 256>;
using ModRMTable32 = std::array<uint32_t*, 256>;

extern CORE_DATA const ModRMTable8 lookupRMregb;
extern CORE_DATA const ModRMTable16 lookupRMregw;
extern CORE_DATA const ModRMTable32 lookupRMregd;
extern CORE_DATA const ModRMTable8 lookupRMEAregb;
extern CORE_DATA const ModRMTable16 lookupRMEAregw;
extern CORE_DATA const ModRMTable32 lookupRMEAregd;

// The tables by operand type, for code templated on it.
template <class T> inline T* ModRMReg(uint8_t rm);
template <> inline uint8_t* ModRMReg<uint8_t>(uint8_t rm) { return lookupRMregb[rm]; }
template <> inline uint16_t* ModRMReg<uint16_t>(uint8_t rm) { return lookupRMregw[rm]; }
template <> inline uint32_t* ModRMReg<uint32_t>(uint8_t rm) { return lookupRMregd[rm]; }
template <class T> inline T* ModRMEAReg(uint8_t rm);
template <> inline uint8_t* ModRMEAReg<uint8_t>(uint8_t rm) { return lookupRMEAregb[rm]; }
template <> inline uint16_t* ModRMEAReg<uint16_t>(uint8_t rm) { return lookupRMEAregw[rm]; }
template <> inline uint32_t* ModRMEAReg<uint32_t>(uint8_t rm) { return lookupRMEAregd[rm]; }

// General register n (encoding order) at each width; byte registers 4-7
// are AH, CH, DH, BH.
inline uint8_t* RegByte(unsigned n) { return &cpu_regs.regs[n & 3].byte[(n >> 2) & 1]; }
inline uint16_t* RegWord(unsigned n) { return &cpu_regs.regs[n & 7].word[0]; }
inline uint32_t* RegDword(unsigned n) { return &cpu_regs.regs[n & 7].dword[0]; }
template <class T> inline T* RegOf(unsigned n);
template <> inline uint8_t* RegOf<uint8_t>(unsigned n) { return RegByte(n); }
template <> inline uint16_t* RegOf<uint16_t>(unsigned n) { return RegWord(n); }
template <> inline uint32_t* RegOf<uint32_t>(unsigned n) { return RegDword(n); }
