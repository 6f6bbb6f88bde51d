// The x87 FPU on host doubles: the state record `fpu`, the escape
// dispatchers the decoders call for opcodes D8h-DFh, and the operation
// routines the dispatchers and the recompiler's generated code share.
// Grouped by the file that defines them.
//
// Departures from the chip: registers are IEEE doubles (no 80-bit internal
// format, no precision control), no numeric exception is ever delivered,
// tags are not derived from values. A push onto a used register behaves as
// the chip does with the invalid-operation exception masked: IE, SF and C1
// are set and the new top holds the real indefinite instead of the operand.
//
// Exception flags: IE and SF (stack overflow), DE, UE and PE are set where
// the chip sets them, except PE for inexact arithmetic and transcendental
// results (that would cost every operation a second computation). A flag
// whose exception the control word does not mask also sets ES and B, as
// the chip would before it signals; the result is always the masked one.
// A value a double cannot hold (below its normal range, or an 80-bit
// denormal) leaves a note in its register's tag, so that the flags come
// where the chip raises them: DE when an operation reads the register,
// UE and PE when a store narrows it.
#pragma once

#include <bit>
#include <cstdint>

#include "runtime/types.h"

class Section;

enum FPU_Tag : uint32_t { tag_valid = 0, tag_zero = 1, tag_special = 2, tag_empty = 3 };
enum FPU_Round : uint32_t { round_nearest = 0, round_down = 1, round_up = 2, round_toward_zero = 3 };

// Status word bits.
enum : uint16_t {
  FPU_SW_IE = 0x0001,  // invalid operation
  FPU_SW_DE = 0x0002,  // denormal operand
  FPU_SW_UE = 0x0010,  // underflow
  FPU_SW_PE = 0x0020,  // precision
  FPU_SW_SF = 0x0040,  // stack fault
  FPU_SW_ES = 0x0080,  // an unmasked exception is pending
  FPU_SW_C0 = 0x0100,
  FPU_SW_C1 = 0x0200,
  FPU_SW_C2 = 0x0400,
  FPU_SW_TOP = 0x3800,
  FPU_SW_C3 = 0x4000,
  FPU_SW_B = 0x8000,  // busy, follows ES
};
// Control word: the exception masks are the status word's flag bits.
constexpr uint16_t FPU_CW_EXCEPTION_MASKS = 0x003f;

// A tag's bits 8 and up: notes on a value the register's double stands in
// for (kept only while that double is zero or denormal). Every push and
// every tag-word load clears them; FXCH, FLD ST(i) and FST ST(i) carry
// them with the value.
enum : uint32_t {
  FPU_TAG_BITS = 0x003,
  FPU_NOTE_DENORMAL = 0x100,  // an 80-bit denormal: DE when an operation reads it
  FPU_NOTE_INEXACT = 0x200,   // bits were lost: a narrowing store is tiny and inexact
  FPU_NOTES = 0x300,
  // Passed with a memory operand that is a denormal in its format (DE);
  // never kept in a tag.
  FPU_NOTE_DENORMAL_OPERAND = 0x400,
};

// The real indefinite: the quiet NaN of a masked invalid operation.
inline constexpr double FPU_REAL_INDEFINITE = std::bit_cast<double>(uint64_t(0xfff8000000000000ull));

// Scratch entry of regs/tags: the converted memory operand of the
// arithmetic and compare forms.
constexpr Bitu FPU_SCRATCH = 8;

// The x87 state: entries 0-7 are the physical registers R0-R7.
struct FPU_rec {
  double regs[9];
  uint32_t tags[9];
  uint16_t control_word;
  uint16_t control_word_masked;  // control_word with every exception masked
  uint16_t status_word;
  uint32_t top;       // physical index of ST(0); the status word's TOP field follows it only on stores
  uint32_t rounding;  // FPU_Round, bits 10-11 of control_word
};
extern CORE_DATA FPU_rec fpu;

// Physical index of ST(i).
inline Bitu FPU_STV(Bitu i) { return (fpu.top + i) & 7; }

// ---------------------------------------------------------------- fpu.cpp
void FPU_Init(Section* section);
void FPU_FINIT();
// Moves top down and claims the slot. false when the slot was in use: the
// stack fault is then recorded and the slot holds the real indefinite, and
// the caller must not write its operand there.
bool FPU_PREP_PUSH();
void FPU_FPOP();
void FPU_SET_TOP(Bitu t);
uint16_t FPU_GetTag();
void FPU_SetTag(uint16_t tag);
void FPU_FLDCW(LinearAddr addr);
void FPU_FNSTCW(LinearAddr addr);
void FPU_SetCW(uint16_t word);
void FPU_FCLEX();
void FPU_FNSTSW(LinearAddr addr);
void FPU_FNSTSW_AX();
// Sets exception flags of the status word, with ES and B when one of them
// is unmasked.
void FPU_Raise(uint16_t flags);
// The flags of a result tiny for its format: UE when it is inexact or
// underflow is unmasked, PE when it is inexact.
void FPU_RaiseUnderflow(bool inexact);

// Memory forms: rm is the whole ModRM byte, addr the operand's linear address.
void FPU_ESC0_EA(Bitu rm, LinearAddr addr);
void FPU_ESC1_EA(Bitu rm, LinearAddr addr);
void FPU_ESC2_EA(Bitu rm, LinearAddr addr);
void FPU_ESC3_EA(Bitu rm, LinearAddr addr);
void FPU_ESC4_EA(Bitu rm, LinearAddr addr);
void FPU_ESC5_EA(Bitu rm, LinearAddr addr);
void FPU_ESC6_EA(Bitu rm, LinearAddr addr);
void FPU_ESC7_EA(Bitu rm, LinearAddr addr);
// Register forms: ModRM C0h and above.
void FPU_ESC0_Normal(Bitu rm);
void FPU_ESC1_Normal(Bitu rm);
void FPU_ESC2_Normal(Bitu rm);
void FPU_ESC3_Normal(Bitu rm);
void FPU_ESC4_Normal(Bitu rm);
void FPU_ESC5_Normal(Bitu rm);
void FPU_ESC6_Normal(Bitu rm);
void FPU_ESC7_Normal(Bitu rm);
// Register forms of escape D8h + esc that the coprocessors of the emulated
// processors do not have and refuse with #UD, which the decoders raise:
// the P6's FCMOVcc (DAh, DBh C0h-DFh), FCOMI and FUCOMI (DBh, DFh
// E8h-F7h), the encodings that also hold IIT's FSBP0-2 and F4X4.
bool FPU_UndefinedForm(Bitu esc, Bitu rm);

// ------------------------------------------------------------ fpu_ops.cpp
// st and other are physical indexes into fpu.regs; the _EA forms take the
// second operand from the scratch entry.
void FPU_FADD(Bitu st, Bitu other);
void FPU_FMUL(Bitu st, Bitu other);
void FPU_FSUB(Bitu st, Bitu other);
void FPU_FSUBR(Bitu st, Bitu other);
void FPU_FDIV(Bitu st, Bitu other);
void FPU_FDIVR(Bitu st, Bitu other);
void FPU_FADD_EA(Bitu st);
void FPU_FMUL_EA(Bitu st);
void FPU_FSUB_EA(Bitu st);
void FPU_FSUBR_EA(Bitu st);
void FPU_FDIV_EA(Bitu st);
void FPU_FDIVR_EA(Bitu st);
void FPU_FCOM(Bitu st, Bitu other);
void FPU_FUCOM(Bitu st, Bitu other);
void FPU_FCOM_EA(Bitu st);
void FPU_FTST();
void FPU_FXAM();
void FPU_FCHS();
void FPU_FABS();
void FPU_FSQRT();
void FPU_FRNDINT();
void FPU_FSCALE();
void FPU_FXTRACT();
void FPU_FPREM();
void FPU_FPREM1();
void FPU_F2XM1();
void FPU_FYL2X();
void FPU_FYL2XP1();
void FPU_FPTAN();
void FPU_FPATAN();
void FPU_FSIN();
void FPU_FCOS();
void FPU_FSINCOS();
void FPU_FLD1();
void FPU_FLDL2T();
void FPU_FLDL2E();
void FPU_FLDPI();
void FPU_FLDLG2();
void FPU_FLDLN2();
void FPU_FLDZ();
void FPU_FXCH(Bitu st, Bitu other);
void FPU_FST(Bitu st, Bitu other);
void FPU_FFREE(Bitu st);
void FPU_FINCSTP();
void FPU_FDECSTP();
void FPU_FNOP();

// Integer rounding by fpu.rounding, as FRNDINT's first step: ties to even,
// floor, ceiling or truncation. NaN and infinities come back unchanged.
double FPU_RoundByMode(double x);
// x toward zero as a signed 64-bit integer; out-of-range values take the
// nearest end of the range, NaN gives 0. Same result on every host.
int64_t FPU_ClampToInt64(double x);

// -------------------------------------------------------- fpu_formats.cpp
void FPU_FLD_F32(LinearAddr addr, Bitu store_to);
void FPU_FLD_F32_EA(LinearAddr addr);
void FPU_FLD_F64(LinearAddr addr, Bitu store_to);
void FPU_FLD_F64_EA(LinearAddr addr);
void FPU_FLD_F80(LinearAddr addr);
void FPU_FLD_I16(LinearAddr addr, Bitu store_to);
void FPU_FLD_I16_EA(LinearAddr addr);
void FPU_FLD_I32(LinearAddr addr, Bitu store_to);
void FPU_FLD_I32_EA(LinearAddr addr);
void FPU_FLD_I64(LinearAddr addr, Bitu store_to);
void FPU_FBLD(LinearAddr addr, Bitu store_to);
void FPU_FST_F32(LinearAddr addr);
void FPU_FST_F64(LinearAddr addr);
void FPU_FST_F80(LinearAddr addr);
void FPU_FST_I16(LinearAddr addr);
void FPU_FST_I32(LinearAddr addr);
void FPU_FST_I64(LinearAddr addr);
void FPU_FBST(LinearAddr addr);
void FPU_FLDENV(LinearAddr addr);
void FPU_FSTENV(LinearAddr addr);
void FPU_FSAVE(LinearAddr addr);
void FPU_FRSTOR(LinearAddr addr);
