// The opcode map, once: a row for each instruction of the one-byte and 0Fh
// maps, and for each member of a group (an opcode whose ModRM reg field
// picks the instruction). The decoders, the full decoder's table generator
// and the tests read it; the normal decoder's switch is the same map
// written out for speed, and a test holds the two together.
//
// A row's index is the opcode index of the switch decoders (bit 8 the 0Fh
// map, low 8 bits the opcode byte) at 16-bit operand size; it stands for
// the same opcode at 32-bit operand size too (index + 200h), whose
// immediates and offsets are "v" sized where the form says so. An index
// and reg field with no row raise #UD on every decoder.
#pragma once

#include <array>
#include <cstdint>

namespace opcodes {

constexpr int kAnyReg = -1;

// What follows the opcode byte.
enum class Form : uint8_t {
  Prefix,    // a prefix or the 0Fh escape: the opcode follows
  None,      // nothing
  Ib,        // an immediate byte
  Iw,        // an immediate word
  Iv,        // an immediate word or dword by operand size
  IwIb,      // a word, then a byte (ENTER)
  Jb,        // a byte displacement
  Jv,        // a word or dword displacement by operand size
  Ap,        // a far pointer: offset by operand size, then the selector
  Ov,        // a direct offset by address size
  M,         // ModRM, with SIB and displacement
  M1,        // ModRM; a shift by 1
  MCL,       // ModRM; a shift by CL
  MIb,       // ModRM, then an immediate byte
  MIv,       // ModRM, then a word or dword by operand size
  Mem,       // ModRM naming memory: a register form raises #UD
  Callback,  // ModRM, then the callback number (a word): this emulator's own
};
constexpr bool HasModRM(Form f) { return f >= Form::M; }

// The CPU_ArchitectureType from which an instruction exists.
constexpr uint8_t kGen386 = 0x30, kGen486 = 0x40, kGen486Cpuid = 0x45, kGenPentium = 0x50;

// Row flags.
enum : uint8_t {
  kLock = 1,           // LOCK allowed, with a memory destination
  kDropsQueue = 2,     // the prefetch queue is dropped after it
  kProtectedOnly = 4,  // #UD in real and virtual-8086 mode
  kString = 8,         // a string instruction: REP applies
};

// Condition flags (the EFLAGS bits) an instruction leaves undefined.
constexpr uint16_t kCF = 0x1, kPF = 0x4, kAF = 0x10, kZF = 0x40, kSF = 0x80, kOF = 0x800;
constexpr uint16_t kOSZAPC = kOF | kSF | kZF | kAF | kPF | kCF;
constexpr uint16_t kSZAP = kSF | kZF | kAF | kPF;  // multiplies
constexpr uint16_t kOSZP = kOF | kSF | kZF | kPF;  // AAA, AAS
constexpr uint16_t kOAC = kOF | kAF | kCF;         // AAM, AAD
constexpr uint16_t kOSAP = kOF | kSF | kAF | kPF;  // bit tests
constexpr uint16_t kOSAPC = kOF | kSF | kAF | kPF | kCF;  // bit scans

// Shifts and rotates: which flags are undefined depends on the count too
// (UndefinedFlags below).
enum class Count : uint8_t { None, Rotate, Shift, Double };

struct Row {
  uint16_t index;
  int8_t reg;  // the ModRM reg field of a group member, else kAnyReg
  const char* name;
  Form form;
  uint8_t generation = kGen386;
  uint8_t flags = 0;
  uint16_t undefined = 0;
  Count count = Count::None;

  constexpr Row Lock() const { return With(kLock); }
  constexpr Row Drops() const { return With(kDropsQueue); }
  constexpr Row Protected() const { return With(kProtectedOnly); }
  constexpr Row String() const { return With(kString); }
  constexpr Row Undefined(uint16_t f) const {
    Row r = *this;
    r.undefined = f;
    return r;
  }
  constexpr Row Counted(Count c) const {
    Row r = *this;
    r.count = c;
    return r;
  }
  constexpr Row From(uint8_t g) const {
    Row r = *this;
    r.generation = g;
    return r;
  }
  constexpr bool Has(uint8_t f) const { return (flags & f) != 0; }

private:
  constexpr Row With(uint8_t f) const {
    Row r = *this;
    r.flags |= f;
    return r;
  }
};

// An instruction, and a member of a group.
constexpr Row R(uint16_t index, const char* name, Form form) { return Row{index, kAnyReg, name, form}; }
constexpr Row G(uint16_t index, int reg, const char* name, Form form) {
  return Row{index, int8_t(reg), name, form};
}

using enum Form;

// clang-format off
inline constexpr Row kRows[] = {
    // ------------------------------------------------------ one-byte map
    R(0x000, "ADD Eb,Gb", M).Lock(),    R(0x001, "ADD Ev,Gv", M).Lock(),
    R(0x002, "ADD Gb,Eb", M),           R(0x003, "ADD Gv,Ev", M),
    R(0x004, "ADD AL,Ib", Ib),          R(0x005, "ADD eAX,Iv", Iv),
    R(0x006, "PUSH ES", None),          R(0x007, "POP ES", None),
    R(0x008, "OR Eb,Gb", M).Lock().Undefined(kAF),  R(0x009, "OR Ev,Gv", M).Lock().Undefined(kAF),
    R(0x00a, "OR Gb,Eb", M).Undefined(kAF),         R(0x00b, "OR Gv,Ev", M).Undefined(kAF),
    R(0x00c, "OR AL,Ib", Ib).Undefined(kAF),        R(0x00d, "OR eAX,Iv", Iv).Undefined(kAF),
    R(0x00e, "PUSH CS", None),          R(0x00f, "0Fh escape", Prefix),
    R(0x010, "ADC Eb,Gb", M).Lock(),    R(0x011, "ADC Ev,Gv", M).Lock(),
    R(0x012, "ADC Gb,Eb", M),           R(0x013, "ADC Gv,Ev", M),
    R(0x014, "ADC AL,Ib", Ib),          R(0x015, "ADC eAX,Iv", Iv),
    R(0x016, "PUSH SS", None),          R(0x017, "POP SS", None),
    R(0x018, "SBB Eb,Gb", M).Lock(),    R(0x019, "SBB Ev,Gv", M).Lock(),
    R(0x01a, "SBB Gb,Eb", M),           R(0x01b, "SBB Gv,Ev", M),
    R(0x01c, "SBB AL,Ib", Ib),          R(0x01d, "SBB eAX,Iv", Iv),
    R(0x01e, "PUSH DS", None),          R(0x01f, "POP DS", None),
    R(0x020, "AND Eb,Gb", M).Lock().Undefined(kAF), R(0x021, "AND Ev,Gv", M).Lock().Undefined(kAF),
    R(0x022, "AND Gb,Eb", M).Undefined(kAF),        R(0x023, "AND Gv,Ev", M).Undefined(kAF),
    R(0x024, "AND AL,Ib", Ib).Undefined(kAF),       R(0x025, "AND eAX,Iv", Iv).Undefined(kAF),
    R(0x026, "ES: prefix", Prefix),     R(0x027, "DAA", None).Undefined(kOF),
    R(0x028, "SUB Eb,Gb", M).Lock(),    R(0x029, "SUB Ev,Gv", M).Lock(),
    R(0x02a, "SUB Gb,Eb", M),           R(0x02b, "SUB Gv,Ev", M),
    R(0x02c, "SUB AL,Ib", Ib),          R(0x02d, "SUB eAX,Iv", Iv),
    R(0x02e, "CS: prefix", Prefix),     R(0x02f, "DAS", None).Undefined(kOF),
    R(0x030, "XOR Eb,Gb", M).Lock().Undefined(kAF), R(0x031, "XOR Ev,Gv", M).Lock().Undefined(kAF),
    R(0x032, "XOR Gb,Eb", M).Undefined(kAF),        R(0x033, "XOR Gv,Ev", M).Undefined(kAF),
    R(0x034, "XOR AL,Ib", Ib).Undefined(kAF),       R(0x035, "XOR eAX,Iv", Iv).Undefined(kAF),
    R(0x036, "SS: prefix", Prefix),     R(0x037, "AAA", None).Undefined(kOSZP),
    R(0x038, "CMP Eb,Gb", M),           R(0x039, "CMP Ev,Gv", M),
    R(0x03a, "CMP Gb,Eb", M),           R(0x03b, "CMP Gv,Ev", M),
    R(0x03c, "CMP AL,Ib", Ib),          R(0x03d, "CMP eAX,Iv", Iv),
    R(0x03e, "DS: prefix", Prefix),     R(0x03f, "AAS", None).Undefined(kOSZP),
    R(0x040, "INC eAX", None), R(0x041, "INC eCX", None), R(0x042, "INC eDX", None), R(0x043, "INC eBX", None),
    R(0x044, "INC eSP", None), R(0x045, "INC eBP", None), R(0x046, "INC eSI", None), R(0x047, "INC eDI", None),
    R(0x048, "DEC eAX", None), R(0x049, "DEC eCX", None), R(0x04a, "DEC eDX", None), R(0x04b, "DEC eBX", None),
    R(0x04c, "DEC eSP", None), R(0x04d, "DEC eBP", None), R(0x04e, "DEC eSI", None), R(0x04f, "DEC eDI", None),
    R(0x050, "PUSH eAX", None), R(0x051, "PUSH eCX", None), R(0x052, "PUSH eDX", None), R(0x053, "PUSH eBX", None),
    R(0x054, "PUSH eSP", None), R(0x055, "PUSH eBP", None), R(0x056, "PUSH eSI", None), R(0x057, "PUSH eDI", None),
    R(0x058, "POP eAX", None), R(0x059, "POP eCX", None), R(0x05a, "POP eDX", None), R(0x05b, "POP eBX", None),
    R(0x05c, "POP eSP", None), R(0x05d, "POP eBP", None), R(0x05e, "POP eSI", None), R(0x05f, "POP eDI", None),
    R(0x060, "PUSHA", None),            R(0x061, "POPA", None),
    R(0x062, "BOUND Gv,Ma", Mem),       R(0x063, "ARPL Ew,Gw", M).Protected(),
    R(0x064, "FS: prefix", Prefix),     R(0x065, "GS: prefix", Prefix),
    R(0x066, "operand-size prefix", Prefix), R(0x067, "address-size prefix", Prefix),
    R(0x068, "PUSH Iv", Iv),            R(0x069, "IMUL Gv,Ev,Iv", MIv).Undefined(kSZAP),
    R(0x06a, "PUSH Ib", Ib),            R(0x06b, "IMUL Gv,Ev,Ib", MIb).Undefined(kSZAP),
    R(0x06c, "INSB", None).String(),    R(0x06d, "INSW", None).String(),
    R(0x06e, "OUTSB", None).String(),   R(0x06f, "OUTSW", None).String(),
    R(0x070, "JO Jb", Jb).Drops(),  R(0x071, "JNO Jb", Jb).Drops(), R(0x072, "JB Jb", Jb).Drops(),  R(0x073, "JNB Jb", Jb).Drops(),
    R(0x074, "JZ Jb", Jb).Drops(),  R(0x075, "JNZ Jb", Jb).Drops(), R(0x076, "JBE Jb", Jb).Drops(), R(0x077, "JA Jb", Jb).Drops(),
    R(0x078, "JS Jb", Jb).Drops(),  R(0x079, "JNS Jb", Jb).Drops(), R(0x07a, "JP Jb", Jb).Drops(),  R(0x07b, "JNP Jb", Jb).Drops(),
    R(0x07c, "JL Jb", Jb).Drops(),  R(0x07d, "JNL Jb", Jb).Drops(), R(0x07e, "JLE Jb", Jb).Drops(), R(0x07f, "JG Jb", Jb).Drops(),
    G(0x080, 0, "ADD Eb,Ib", MIb).Lock(), G(0x080, 1, "OR Eb,Ib", MIb).Lock().Undefined(kAF),
    G(0x080, 2, "ADC Eb,Ib", MIb).Lock(), G(0x080, 3, "SBB Eb,Ib", MIb).Lock(),
    G(0x080, 4, "AND Eb,Ib", MIb).Lock().Undefined(kAF), G(0x080, 5, "SUB Eb,Ib", MIb).Lock(),
    G(0x080, 6, "XOR Eb,Ib", MIb).Lock().Undefined(kAF), G(0x080, 7, "CMP Eb,Ib", MIb),
    G(0x081, 0, "ADD Ev,Iv", MIv).Lock(), G(0x081, 1, "OR Ev,Iv", MIv).Lock().Undefined(kAF),
    G(0x081, 2, "ADC Ev,Iv", MIv).Lock(), G(0x081, 3, "SBB Ev,Iv", MIv).Lock(),
    G(0x081, 4, "AND Ev,Iv", MIv).Lock().Undefined(kAF), G(0x081, 5, "SUB Ev,Iv", MIv).Lock(),
    G(0x081, 6, "XOR Ev,Iv", MIv).Lock().Undefined(kAF), G(0x081, 7, "CMP Ev,Iv", MIv),
    G(0x082, 0, "ADD Eb,Ib", MIb).Lock(), G(0x082, 1, "OR Eb,Ib", MIb).Lock().Undefined(kAF),
    G(0x082, 2, "ADC Eb,Ib", MIb).Lock(), G(0x082, 3, "SBB Eb,Ib", MIb).Lock(),
    G(0x082, 4, "AND Eb,Ib", MIb).Lock().Undefined(kAF), G(0x082, 5, "SUB Eb,Ib", MIb).Lock(),
    G(0x082, 6, "XOR Eb,Ib", MIb).Lock().Undefined(kAF), G(0x082, 7, "CMP Eb,Ib", MIb),
    G(0x083, 0, "ADD Ev,Ib", MIb).Lock(), G(0x083, 1, "OR Ev,Ib", MIb).Lock().Undefined(kAF),
    G(0x083, 2, "ADC Ev,Ib", MIb).Lock(), G(0x083, 3, "SBB Ev,Ib", MIb).Lock(),
    G(0x083, 4, "AND Ev,Ib", MIb).Lock().Undefined(kAF), G(0x083, 5, "SUB Ev,Ib", MIb).Lock(),
    G(0x083, 6, "XOR Ev,Ib", MIb).Lock().Undefined(kAF), G(0x083, 7, "CMP Ev,Ib", MIb),
    R(0x084, "TEST Eb,Gb", M).Undefined(kAF), R(0x085, "TEST Ev,Gv", M).Undefined(kAF),
    R(0x086, "XCHG Eb,Gb", M).Lock(),   R(0x087, "XCHG Ev,Gv", M).Lock(),
    R(0x088, "MOV Eb,Gb", M),           R(0x089, "MOV Ev,Gv", M),
    R(0x08a, "MOV Gb,Eb", M),           R(0x08b, "MOV Gv,Ev", M),
    G(0x08c, 0, "MOV Ew,ES", M), G(0x08c, 1, "MOV Ew,CS", M), G(0x08c, 2, "MOV Ew,SS", M),
    G(0x08c, 3, "MOV Ew,DS", M), G(0x08c, 4, "MOV Ew,FS", M), G(0x08c, 5, "MOV Ew,GS", M),
    R(0x08d, "LEA Gv,M", Mem),
    G(0x08e, 0, "MOV ES,Ew", M), G(0x08e, 2, "MOV SS,Ew", M), G(0x08e, 3, "MOV DS,Ew", M),
    G(0x08e, 4, "MOV FS,Ew", M), G(0x08e, 5, "MOV GS,Ew", M),
    G(0x08f, 0, "POP Ev", M),
    R(0x090, "NOP", None),
    R(0x091, "XCHG eAX,eCX", None), R(0x092, "XCHG eAX,eDX", None), R(0x093, "XCHG eAX,eBX", None),
    R(0x094, "XCHG eAX,eSP", None), R(0x095, "XCHG eAX,eBP", None), R(0x096, "XCHG eAX,eSI", None),
    R(0x097, "XCHG eAX,eDI", None),
    R(0x098, "CBW", None),              R(0x099, "CWD", None),
    R(0x09a, "CALL Ap", Ap).Drops(),    R(0x09b, "WAIT", None),
    R(0x09c, "PUSHF", None),            R(0x09d, "POPF", None),
    R(0x09e, "SAHF", None),             R(0x09f, "LAHF", None),
    R(0x0a0, "MOV AL,Ob", Ov),          R(0x0a1, "MOV eAX,Ov", Ov),
    R(0x0a2, "MOV Ob,AL", Ov),          R(0x0a3, "MOV Ov,eAX", Ov),
    R(0x0a4, "MOVSB", None).String(),   R(0x0a5, "MOVSW", None).String(),
    R(0x0a6, "CMPSB", None).String(),   R(0x0a7, "CMPSW", None).String(),
    R(0x0a8, "TEST AL,Ib", Ib).Undefined(kAF), R(0x0a9, "TEST eAX,Iv", Iv).Undefined(kAF),
    R(0x0aa, "STOSB", None).String(),   R(0x0ab, "STOSW", None).String(),
    R(0x0ac, "LODSB", None).String(),   R(0x0ad, "LODSW", None).String(),
    R(0x0ae, "SCASB", None).String(),   R(0x0af, "SCASW", None).String(),
    R(0x0b0, "MOV AL,Ib", Ib), R(0x0b1, "MOV CL,Ib", Ib), R(0x0b2, "MOV DL,Ib", Ib), R(0x0b3, "MOV BL,Ib", Ib),
    R(0x0b4, "MOV AH,Ib", Ib), R(0x0b5, "MOV CH,Ib", Ib), R(0x0b6, "MOV DH,Ib", Ib), R(0x0b7, "MOV BH,Ib", Ib),
    R(0x0b8, "MOV eAX,Iv", Iv), R(0x0b9, "MOV eCX,Iv", Iv), R(0x0ba, "MOV eDX,Iv", Iv), R(0x0bb, "MOV eBX,Iv", Iv),
    R(0x0bc, "MOV eSP,Iv", Iv), R(0x0bd, "MOV eBP,Iv", Iv), R(0x0be, "MOV eSI,Iv", Iv), R(0x0bf, "MOV eDI,Iv", Iv),
    G(0x0c0, 0, "ROL Eb,Ib", MIb).Counted(Count::Rotate), G(0x0c0, 1, "ROR Eb,Ib", MIb).Counted(Count::Rotate),
    G(0x0c0, 2, "RCL Eb,Ib", MIb).Counted(Count::Rotate), G(0x0c0, 3, "RCR Eb,Ib", MIb).Counted(Count::Rotate),
    G(0x0c0, 4, "SHL Eb,Ib", MIb).Counted(Count::Shift),  G(0x0c0, 5, "SHR Eb,Ib", MIb).Counted(Count::Shift),
    G(0x0c0, 6, "SAL Eb,Ib", MIb).Counted(Count::Shift),  G(0x0c0, 7, "SAR Eb,Ib", MIb).Counted(Count::Shift),
    G(0x0c1, 0, "ROL Ev,Ib", MIb).Counted(Count::Rotate), G(0x0c1, 1, "ROR Ev,Ib", MIb).Counted(Count::Rotate),
    G(0x0c1, 2, "RCL Ev,Ib", MIb).Counted(Count::Rotate), G(0x0c1, 3, "RCR Ev,Ib", MIb).Counted(Count::Rotate),
    G(0x0c1, 4, "SHL Ev,Ib", MIb).Counted(Count::Shift),  G(0x0c1, 5, "SHR Ev,Ib", MIb).Counted(Count::Shift),
    G(0x0c1, 6, "SAL Ev,Ib", MIb).Counted(Count::Shift),  G(0x0c1, 7, "SAR Ev,Ib", MIb).Counted(Count::Shift),
    R(0x0c2, "RET Iw", Iw).Drops(),     R(0x0c3, "RET", None).Drops(),
    R(0x0c4, "LES Gv,Mp", Mem),         R(0x0c5, "LDS Gv,Mp", Mem),
    G(0x0c6, 0, "MOV Eb,Ib", MIb),      G(0x0c7, 0, "MOV Ev,Iv", MIv),
    R(0x0c8, "ENTER Iw,Ib", IwIb).Drops(), R(0x0c9, "LEAVE", None).Drops(),
    R(0x0ca, "RETF Iw", Iw).Drops(),    R(0x0cb, "RETF", None).Drops(),
    R(0x0cc, "INT3", None).Drops(),     R(0x0cd, "INT Ib", Ib).Drops(),
    R(0x0ce, "INTO", None).Drops(),     R(0x0cf, "IRET", None).Drops(),
    G(0x0d0, 0, "ROL Eb,1", M1).Counted(Count::Rotate), G(0x0d0, 1, "ROR Eb,1", M1).Counted(Count::Rotate),
    G(0x0d0, 2, "RCL Eb,1", M1).Counted(Count::Rotate), G(0x0d0, 3, "RCR Eb,1", M1).Counted(Count::Rotate),
    G(0x0d0, 4, "SHL Eb,1", M1).Counted(Count::Shift),  G(0x0d0, 5, "SHR Eb,1", M1).Counted(Count::Shift),
    G(0x0d0, 6, "SAL Eb,1", M1).Counted(Count::Shift),  G(0x0d0, 7, "SAR Eb,1", M1).Counted(Count::Shift),
    G(0x0d1, 0, "ROL Ev,1", M1).Counted(Count::Rotate), G(0x0d1, 1, "ROR Ev,1", M1).Counted(Count::Rotate),
    G(0x0d1, 2, "RCL Ev,1", M1).Counted(Count::Rotate), G(0x0d1, 3, "RCR Ev,1", M1).Counted(Count::Rotate),
    G(0x0d1, 4, "SHL Ev,1", M1).Counted(Count::Shift),  G(0x0d1, 5, "SHR Ev,1", M1).Counted(Count::Shift),
    G(0x0d1, 6, "SAL Ev,1", M1).Counted(Count::Shift),  G(0x0d1, 7, "SAR Ev,1", M1).Counted(Count::Shift),
    G(0x0d2, 0, "ROL Eb,CL", MCL).Counted(Count::Rotate), G(0x0d2, 1, "ROR Eb,CL", MCL).Counted(Count::Rotate),
    G(0x0d2, 2, "RCL Eb,CL", MCL).Counted(Count::Rotate), G(0x0d2, 3, "RCR Eb,CL", MCL).Counted(Count::Rotate),
    G(0x0d2, 4, "SHL Eb,CL", MCL).Counted(Count::Shift),  G(0x0d2, 5, "SHR Eb,CL", MCL).Counted(Count::Shift),
    G(0x0d2, 6, "SAL Eb,CL", MCL).Counted(Count::Shift),  G(0x0d2, 7, "SAR Eb,CL", MCL).Counted(Count::Shift),
    G(0x0d3, 0, "ROL Ev,CL", MCL).Counted(Count::Rotate), G(0x0d3, 1, "ROR Ev,CL", MCL).Counted(Count::Rotate),
    G(0x0d3, 2, "RCL Ev,CL", MCL).Counted(Count::Rotate), G(0x0d3, 3, "RCR Ev,CL", MCL).Counted(Count::Rotate),
    G(0x0d3, 4, "SHL Ev,CL", MCL).Counted(Count::Shift),  G(0x0d3, 5, "SHR Ev,CL", MCL).Counted(Count::Shift),
    G(0x0d3, 6, "SAL Ev,CL", MCL).Counted(Count::Shift),  G(0x0d3, 7, "SAR Ev,CL", MCL).Counted(Count::Shift),
    R(0x0d4, "AAM Ib", Ib).Undefined(kOAC), R(0x0d5, "AAD Ib", Ib).Undefined(kOAC),
    R(0x0d6, "SALC", None),             R(0x0d7, "XLAT", None),
    // The x87 escapes; the register forms the P6 added (FCMOVcc, FCOMI,
    // FUCOMI and their popping forms) raise #UD.
    R(0x0d8, "x87 escape 0", M), R(0x0d9, "x87 escape 1", M),
    G(0x0da, 0, "x87 escape 2 /0 (memory only)", Mem), G(0x0da, 1, "x87 escape 2 /1 (memory only)", Mem),
    G(0x0da, 2, "x87 escape 2 /2 (memory only)", Mem), G(0x0da, 3, "x87 escape 2 /3 (memory only)", Mem),
    G(0x0da, 4, "x87 escape 2 /4", M), G(0x0da, 5, "x87 escape 2 /5", M),
    G(0x0da, 6, "x87 escape 2 /6", M), G(0x0da, 7, "x87 escape 2 /7", M),
    G(0x0db, 0, "x87 escape 3 /0 (memory only)", Mem), G(0x0db, 1, "x87 escape 3 /1 (memory only)", Mem),
    G(0x0db, 2, "x87 escape 3 /2 (memory only)", Mem), G(0x0db, 3, "x87 escape 3 /3 (memory only)", Mem),
    G(0x0db, 4, "x87 escape 3 /4", M), G(0x0db, 5, "x87 escape 3 /5 (memory only)", Mem),
    G(0x0db, 6, "x87 escape 3 /6 (memory only)", Mem), G(0x0db, 7, "x87 escape 3 /7", M),
    R(0x0dc, "x87 escape 4", M), R(0x0dd, "x87 escape 5", M), R(0x0de, "x87 escape 6", M),
    G(0x0df, 0, "x87 escape 7 /0", M), G(0x0df, 1, "x87 escape 7 /1", M),
    G(0x0df, 2, "x87 escape 7 /2", M), G(0x0df, 3, "x87 escape 7 /3", M),
    G(0x0df, 4, "x87 escape 7 /4", M), G(0x0df, 5, "x87 escape 7 /5 (memory only)", Mem),
    G(0x0df, 6, "x87 escape 7 /6 (memory only)", Mem), G(0x0df, 7, "x87 escape 7 /7", M),
    R(0x0e0, "LOOPNZ Jb", Jb).Drops(),  R(0x0e1, "LOOPZ Jb", Jb).Drops(),
    R(0x0e2, "LOOP Jb", Jb).Drops(),    R(0x0e3, "JCXZ Jb", Jb).Drops(),
    R(0x0e4, "IN AL,Ib", Ib),           R(0x0e5, "IN eAX,Ib", Ib),
    R(0x0e6, "OUT Ib,AL", Ib),          R(0x0e7, "OUT Ib,eAX", Ib),
    R(0x0e8, "CALL Jv", Jv).Drops(),    R(0x0e9, "JMP Jv", Jv).Drops(),
    R(0x0ea, "JMP Ap", Ap).Drops(),     R(0x0eb, "JMP Jb", Jb).Drops(),
    R(0x0ec, "IN AL,DX", None),         R(0x0ed, "IN eAX,DX", None),
    R(0x0ee, "OUT DX,AL", None),        R(0x0ef, "OUT DX,eAX", None),
    R(0x0f0, "LOCK prefix", Prefix),    R(0x0f1, "ICEBP", None),
    R(0x0f2, "REPNZ prefix", Prefix),   R(0x0f3, "REPZ prefix", Prefix),
    R(0x0f4, "HLT", None),              R(0x0f5, "CMC", None),
    G(0x0f6, 0, "TEST Eb,Ib", MIb).Undefined(kAF), G(0x0f6, 1, "TEST Eb,Ib", MIb).Undefined(kAF),
    G(0x0f6, 2, "NOT Eb", M).Lock(),    G(0x0f6, 3, "NEG Eb", M).Lock(),
    G(0x0f6, 4, "MUL Eb", M).Undefined(kSZAP), G(0x0f6, 5, "IMUL Eb", M).Undefined(kSZAP),
    G(0x0f6, 6, "DIV Eb", M).Undefined(kOSZAPC), G(0x0f6, 7, "IDIV Eb", M).Undefined(kOSZAPC),
    G(0x0f7, 0, "TEST Ev,Iv", MIv).Undefined(kAF), G(0x0f7, 1, "TEST Ev,Iv", MIv).Undefined(kAF),
    G(0x0f7, 2, "NOT Ev", M).Lock(),    G(0x0f7, 3, "NEG Ev", M).Lock(),
    G(0x0f7, 4, "MUL Ev", M).Undefined(kSZAP), G(0x0f7, 5, "IMUL Ev", M).Undefined(kSZAP),
    G(0x0f7, 6, "DIV Ev", M).Undefined(kOSZAPC), G(0x0f7, 7, "IDIV Ev", M).Undefined(kOSZAPC),
    R(0x0f8, "CLC", None),              R(0x0f9, "STC", None),
    R(0x0fa, "CLI", None),              R(0x0fb, "STI", None),
    R(0x0fc, "CLD", None),              R(0x0fd, "STD", None),
    G(0x0fe, 0, "INC Eb", M).Lock(),    G(0x0fe, 1, "DEC Eb", M).Lock(),
    G(0x0fe, 7, "callback Iw", Callback),
    G(0x0ff, 0, "INC Ev", M).Lock().Drops(), G(0x0ff, 1, "DEC Ev", M).Lock().Drops(),
    G(0x0ff, 2, "CALL Ev", M).Drops(),  G(0x0ff, 3, "CALL Mp", Mem).Drops(),
    G(0x0ff, 4, "JMP Ev", M).Drops(),   G(0x0ff, 5, "JMP Mp", Mem).Drops(),
    G(0x0ff, 6, "PUSH Ev", M).Drops(),

    // ----------------------------------------------------------- 0Fh map
    // Every instruction of the map drops the prefetch queue.
    G(0x100, 0, "SLDT Ew", M).Protected().Drops(), G(0x100, 1, "STR Ew", M).Protected().Drops(),
    G(0x100, 2, "LLDT Ew", M).Protected().Drops(), G(0x100, 3, "LTR Ew", M).Protected().Drops(),
    G(0x100, 4, "VERR Ew", M).Protected().Drops(), G(0x100, 5, "VERW Ew", M).Protected().Drops(),
    G(0x101, 0, "SGDT Ms", Mem).Drops(), G(0x101, 1, "SIDT Ms", Mem).Drops(),
    G(0x101, 2, "LGDT Ms", Mem).Drops(), G(0x101, 3, "LIDT Ms", Mem).Drops(),
    G(0x101, 4, "SMSW Ew", M).Drops(),   G(0x101, 6, "LMSW Ew", M).Drops(),
    G(0x101, 7, "INVLPG M", Mem).From(kGen486).Drops(),
    R(0x102, "LAR Gv,Ew", M).Protected().Drops(), R(0x103, "LSL Gv,Ew", M).Protected().Drops(),
    R(0x106, "CLTS", None).Drops(),
    R(0x108, "INVD", None).From(kGen486).Drops(), R(0x109, "WBINVD", None).From(kGen486).Drops(),
    G(0x120, 0, "MOV Rd,CR0", M).Drops(), G(0x120, 2, "MOV Rd,CR2", M).Drops(),
    G(0x120, 3, "MOV Rd,CR3", M).Drops(), G(0x120, 4, "MOV Rd,CR4", M).Drops(),
    R(0x121, "MOV Rd,DRn", M).Drops(),
    G(0x122, 0, "MOV CR0,Rd", M).Drops(), G(0x122, 2, "MOV CR2,Rd", M).Drops(),
    G(0x122, 3, "MOV CR3,Rd", M).Drops(), G(0x122, 4, "MOV CR4,Rd", M).From(kGen486).Drops(),
    R(0x123, "MOV DRn,Rd", M).Drops(),
    G(0x124, 6, "MOV Rd,TR6", M).Drops(), G(0x124, 7, "MOV Rd,TR7", M).Drops(),
    G(0x126, 6, "MOV TR6,Rd", M).Drops(), G(0x126, 7, "MOV TR7,Rd", M).Drops(),
    R(0x131, "RDTSC", None).From(kGenPentium).Drops(),
    R(0x180, "JO Jv", Jv).Drops(),  R(0x181, "JNO Jv", Jv).Drops(), R(0x182, "JB Jv", Jv).Drops(),  R(0x183, "JNB Jv", Jv).Drops(),
    R(0x184, "JZ Jv", Jv).Drops(),  R(0x185, "JNZ Jv", Jv).Drops(), R(0x186, "JBE Jv", Jv).Drops(), R(0x187, "JA Jv", Jv).Drops(),
    R(0x188, "JS Jv", Jv).Drops(),  R(0x189, "JNS Jv", Jv).Drops(), R(0x18a, "JP Jv", Jv).Drops(),  R(0x18b, "JNP Jv", Jv).Drops(),
    R(0x18c, "JL Jv", Jv).Drops(),  R(0x18d, "JNL Jv", Jv).Drops(), R(0x18e, "JLE Jv", Jv).Drops(), R(0x18f, "JG Jv", Jv).Drops(),
    R(0x190, "SETO Eb", M).Drops(), R(0x191, "SETNO Eb", M).Drops(), R(0x192, "SETB Eb", M).Drops(), R(0x193, "SETNB Eb", M).Drops(),
    R(0x194, "SETZ Eb", M).Drops(), R(0x195, "SETNZ Eb", M).Drops(), R(0x196, "SETBE Eb", M).Drops(), R(0x197, "SETA Eb", M).Drops(),
    R(0x198, "SETS Eb", M).Drops(), R(0x199, "SETNS Eb", M).Drops(), R(0x19a, "SETP Eb", M).Drops(), R(0x19b, "SETNP Eb", M).Drops(),
    R(0x19c, "SETL Eb", M).Drops(), R(0x19d, "SETNL Eb", M).Drops(), R(0x19e, "SETLE Eb", M).Drops(), R(0x19f, "SETG Eb", M).Drops(),
    R(0x1a0, "PUSH FS", None).Drops(),  R(0x1a1, "POP FS", None).Drops(),
    R(0x1a2, "CPUID", None).From(kGen486Cpuid).Drops(),
    R(0x1a3, "BT Ev,Gv", M).Undefined(kOSAP).Drops(),
    R(0x1a4, "SHLD Ev,Gv,Ib", MIb).Counted(Count::Double).Drops(),
    R(0x1a5, "SHLD Ev,Gv,CL", MCL).Counted(Count::Double).Drops(),
    R(0x1a8, "PUSH GS", None).Drops(),  R(0x1a9, "POP GS", None).Drops(),
    R(0x1ab, "BTS Ev,Gv", M).Lock().Undefined(kOSAP).Drops(),
    R(0x1ac, "SHRD Ev,Gv,Ib", MIb).Counted(Count::Double).Drops(),
    R(0x1ad, "SHRD Ev,Gv,CL", MCL).Counted(Count::Double).Drops(),
    R(0x1af, "IMUL Gv,Ev", M).Undefined(kSZAP).Drops(),
    R(0x1b0, "CMPXCHG Eb,Gb", M).From(kGen486).Lock().Drops(),
    R(0x1b1, "CMPXCHG Ev,Gv", M).From(kGen486).Lock().Drops(),
    R(0x1b2, "LSS Gv,Mp", Mem).Drops(),
    R(0x1b3, "BTR Ev,Gv", M).Lock().Undefined(kOSAP).Drops(),
    R(0x1b4, "LFS Gv,Mp", Mem).Drops(), R(0x1b5, "LGS Gv,Mp", Mem).Drops(),
    R(0x1b6, "MOVZX Gv,Eb", M).Drops(), R(0x1b7, "MOVZX Gv,Ew", M).Drops(),
    G(0x1ba, 4, "BT Ev,Ib", MIb).Undefined(kOSAP).Drops(),
    G(0x1ba, 5, "BTS Ev,Ib", MIb).Lock().Undefined(kOSAP).Drops(),
    G(0x1ba, 6, "BTR Ev,Ib", MIb).Lock().Undefined(kOSAP).Drops(),
    G(0x1ba, 7, "BTC Ev,Ib", MIb).Lock().Undefined(kOSAP).Drops(),
    R(0x1bb, "BTC Ev,Gv", M).Lock().Undefined(kOSAP).Drops(),
    R(0x1bc, "BSF Gv,Ev", M).Undefined(kOSAPC).Drops(), R(0x1bd, "BSR Gv,Ev", M).Undefined(kOSAPC).Drops(),
    R(0x1be, "MOVSX Gv,Eb", M).Drops(), R(0x1bf, "MOVSX Gv,Ew", M).Drops(),
    R(0x1c0, "XADD Eb,Gb", M).From(kGen486).Lock().Drops(),
    R(0x1c1, "XADD Ev,Gv", M).From(kGen486).Lock().Drops(),
    R(0x1c8, "BSWAP eAX", None).From(kGen486).Drops(), R(0x1c9, "BSWAP eCX", None).From(kGen486).Drops(),
    R(0x1ca, "BSWAP eDX", None).From(kGen486).Drops(), R(0x1cb, "BSWAP eBX", None).From(kGen486).Drops(),
    R(0x1cc, "BSWAP eSP", None).From(kGen486).Drops(), R(0x1cd, "BSWAP eBP", None).From(kGen486).Drops(),
    R(0x1ce, "BSWAP eSI", None).From(kGen486).Drops(), R(0x1cf, "BSWAP eDI", None).From(kGen486).Drops(),
};
// clang-format on

// ---------------------------------------------------------------- lookups
// A row index per opcode index (16-bit operand size, 0-1FFh) and reg
// field; kNoRow where there is none.
constexpr uint16_t kNoRow = 0xffff;
constexpr unsigned kRowCount = sizeof(kRows) / sizeof(kRows[0]);
inline constexpr auto kRowOf = [] {
  std::array<uint16_t, 0x200 * 8> t{};
  t.fill(kNoRow);
  for (unsigned i = 0; i < kRowCount; i++)
    for (unsigned reg = 0; reg < 8; reg++)
      if (kRows[i].reg == kAnyReg || kRows[i].reg == int(reg)) t[kRows[i].index * 8 + reg] = uint16_t(i);
  return t;
}();

// The row of opcode index (any of the 1024: bit 9, the operand size, does
// not matter) with ModRM reg field reg, or nullptr. For an opcode without
// ModRM the reg field is not looked at.
constexpr const Row* Find(unsigned index, unsigned reg = 0) {
  const uint16_t r = kRowOf[(index & 0x1ff) * 8 + (reg & 7)];
  return r == kNoRow ? nullptr : &kRows[r];
}
// Whether opcode index has a row for any reg field.
constexpr bool Listed(unsigned index) {
  for (unsigned reg = 0; reg < 8; reg++)
    if (Find(index, reg)) return true;
  return false;
}
// The reg fields of opcode index that have a row (bit n for /n).
constexpr uint8_t ListedRegs(unsigned index) {
  uint8_t m = 0;
  for (unsigned reg = 0; reg < 8; reg++)
    if (Find(index, reg)) m |= uint8_t(1u << reg);
  return m;
}

// Per opcode index (16-bit operand size, 0-1FFh), bit n for ModRM reg
// field n: the listed reg fields, and those that allow LOCK (with a
// memory destination).
struct RegMasks {
  std::array<uint8_t, 0x200> listed{}, lock{};
};
inline constexpr RegMasks kRegMasks = [] {
  RegMasks m;
  for (unsigned i = 0; i < kRowCount; i++) {
    const Row& r = kRows[i];
    const uint8_t regs = r.reg == kAnyReg ? 0xff : uint8_t(1u << r.reg);
    m.listed[r.index] |= regs;
    if (r.Has(kLock)) m.lock[r.index] |= regs;
  }
  return m;
}();

// The first generation of an instruction, for the decoders' gates; an
// index without a row is a build error.
consteval uint8_t FirstGeneration(unsigned index, unsigned reg = 0) {
  // By row number: a sanitizing build cannot compare pointers here.
  const uint16_t r = kRowOf[(index & 0x1ff) * 8 + (reg & 7)];
  if (r == kNoRow) throw "no row for this opcode";
  return kRows[r].generation;
}

// The flags an instruction leaves undefined for a given count (1 for M1,
// CL for MCL, else the immediate byte; masked to 5 bits) and operand width in bits: shifts and
// rotates define OF only for a count of 1; shifts leave AF undefined, and
// CF when they shift by the width or more; double shifts leave AF
// undefined, and everything (the result too) above the width. A count of
// 0 changes nothing.
constexpr uint16_t UndefinedFlags(const Row& r, unsigned count = 1, unsigned width = 16) {
  if (r.count == Count::None) return r.undefined;
  count &= 0x1f;
  if (count == 0) return 0;
  uint16_t u = r.undefined | (count == 1 ? 0 : kOF);
  if (r.count == Count::Shift) {
    u |= kAF;
    if (count >= width) u |= kCF;
  } else if (r.count == Count::Double) {
    u |= kAF;
    if (count > width) u = kOSZAPC;
  }
  return u;
}

}  // namespace opcodes
