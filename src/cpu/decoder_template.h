// The switch decoders' frame, written once over a fetch policy (see
// decode_state.h): the slice loop, the prefixes, the dispatch over the
// 1024-entry opcode index (bit 9 operand size, bit 8 the 0Fh map, low 8
// bits the opcode byte) and the single-step wrapper. Each decoder is one
// instance of this template in its own translation unit.
#pragma once

#include "cpu/decode_state.h"
#include "cpu/instructions_0f.h"
#include "cpu/instructions_alu.h"
#include "cpu/instructions_move.h"
#include "cpu/opcode_table.h"
#include "cpu/string_ops.h"

namespace decoder {

constexpr Bitu kOpcodeIndexCount = 1024;
static_assert(0x300 + 0xff < kOpcodeIndexCount, "the opcode index spans 10 bits");

// An instruction longer than the chip's 15-byte limit in prefixes alone
// raises #GP(0), so a page full of prefixes cannot hold the host.
constexpr unsigned kMaxPrefixBytes = 14;
// The most code bytes one instruction fetches: the prefixes and the opcode,
// then ModRM, SIB, a 32-bit displacement and a 32-bit immediate.
constexpr unsigned kMaxInstructionBytes = kMaxPrefixBytes + 1 + 10;

// What Run returns when the policy leaves the next instruction to another
// instance (a policy with Takes(next), see Run).
constexpr Bits kRunElsewhere = -1;

// LOCK at code address a, the rest of the instruction after it: true when
// the chip raises #UD for it (an instruction the opcode table does not let
// LOCK, or a register destination). Reads ahead without consuming: the
// prefixes after the LOCK, the opcode and the ModRM byte; past the prefix
// limit it leaves the #GP to the decoder. Takes the decode state's fields
// by value: a reference would keep the whole state out of registers.
template <class P> [[gnu::noinline]] bool LockFaults(typename P::CodeAddr a, Bitu op_index) {
  auto next = [&a]() -> uint8_t {
    if constexpr (requires { P::Peekb(a); }) return P::Peekb(a);
    else return P::Fetchb(a);
  };
  for (unsigned n = 0; n <= kMaxPrefixBytes; n++) {
    const uint8_t b = next();
    if (!(op_index & 0x100)) {
      if (b == 0x0f) {
        op_index |= 0x100;
        continue;
      }
      if (b == 0x66) {
        op_index = cpu.code32 ? 0 : 0x200;
        continue;
      }
      const opcodes::Row* row = opcodes::Find(b);
      if (row && row->form == opcodes::Form::Prefix) continue;
    }
    const uint8_t lock_regs = opcodes::kRegMasks.lock[(op_index + b) & 0x1ff];
    if (!lock_regs) return true;
    const uint8_t rm = next();
    return rm >= 0xc0 || !((lock_regs >> ((rm >> 3) & 7)) & 1);
  }
  return false;
}

// ------------------------------------------------------------ dispatch
// The slice loop and the dispatch are one function: the decode state stays
// in registers, and every handler ends in its own copy of the next
// instruction's start and an indirect jump through a table of label
// addresses over the 1024 opcode indices (threaded dispatch), so no single
// jump carries every instruction. The switch below is the map; on the
// first call each case records its label in the table (DEC_ENTRY), and
// from then on the switch is only jumped into through the table.
//
// Each case names its indices (DEC_CASES_*, or OP_* with the entry after
// them) and ends with DONE(flow), or for a prefix with DEC_NEXT_BYTE. An
// entry tells the policy the byte it dispatched, as Dispatched<op>() with
// op the opcode byte plus 100h in the 0Fh map.
#define DEC_CASES_B(op) case 0x000 + (op): case 0x200 + (op):
#define DEC_CASES_B0F(op) case 0x100 + (op): case 0x300 + (op):
#define DEC_ENTRY_NAMED(n, op) \
  if (discovering) [[unlikely]] { \
    table[index] = &&entry_##n; \
    goto discovered; \
  } \
  entry_##n: \
  P::template Dispatched<(op)>();
#define DEC_ENTRY_AT(n, op) DEC_ENTRY_NAMED(n, op)
#define DEC_ENTRY(op) DEC_ENTRY_AT(__COUNTER__, op)
// Both operand sizes with one handler; or one per size with T bound.
#define OP_B(op) DEC_CASES_B(op) DEC_ENTRY(op)
#define OP_B0F(op) DEC_CASES_B0F(op) DEC_ENTRY(0x100 + (op))
#define OP_WD(op, ...) \
  case 0x000 + (op): DEC_ENTRY(op) { using T = uint16_t; DONE(__VA_ARGS__); } \
  case 0x200 + (op): DEC_ENTRY(op) { using T = uint32_t; DONE(__VA_ARGS__); }
#define OP_WD0F(op, ...) \
  case 0x100 + (op): DEC_ENTRY(0x100 + (op)) { using T = uint16_t; DONE(__VA_ARGS__); } \
  case 0x300 + (op): DEC_ENTRY(0x100 + (op)) { using T = uint32_t; DONE(__VA_ARGS__); }
// The six forms of an arithmetic operation at base opcode b.
#define OP_ALU(b, OP) \
  OP_B((b) + 0) DONE(AluEG<uint8_t, alu::Op::OP>(d)); \
  OP_WD((b) + 1, AluEG<T, alu::Op::OP>(d)) \
  OP_B((b) + 2) DONE(AluGE<uint8_t, alu::Op::OP>(d)); \
  OP_WD((b) + 3, AluGE<T, alu::Op::OP>(d)) \
  OP_B((b) + 4) DONE(AluAI<uint8_t, alu::Op::OP>(d)); \
  OP_WD((b) + 5, AluAI<T, alu::Op::OP>(d))
#define OP_USE32 d.Op32()

// The start of the instruction at `next`: one count (post-decrement
// test), the policy's refusal (Takes), the decode state reset, and the
// dispatch of its first byte through first_table. There a first byte 66h
// (the operand size of most 32-bit code in 16-bit segments) goes to one
// shared copy of its handler without a dispatch of its own.
#define DEC_NEXT_INSTRUCTION \
  do { \
    if (--CPU_Cycles < 0) goto slice_end; \
    if constexpr (requires { P::Takes(next); }) { \
      if (!P::Takes(next)) [[unlikely]] goto run_elsewhere; \
    } \
    d.Begin(next, start_state); \
    opcode = d.Fetchb(); \
    goto *first_table[start_state + opcode]; \
  } while (0)
// After a prefix: the next byte of the same instruction. Past the chip's
// length limit the instruction raises #GP(0).
#define DEC_NEXT_BYTE \
  do { \
    opcode = d.Fetchb(); \
    if (d.CountPrefix(kMaxPrefixBytes)) [[unlikely]] { \
      P::Refused(opcode, d.state); \
      Fault(EXCEPTION_GP); \
      goto flow_jump; \
    } \
    goto *table[(d.state & kTableMask) + opcode]; \
  } while (0)
// How the instruction ended; a normal end goes on at once.
#define DONE(...) \
  do { \
    const Flow flow_ = (__VA_ARGS__); \
    if (flow_ == Flow::Next) { \
      d.Commit(); \
      next = d.code_addr; \
      DEC_NEXT_INSTRUCTION; \
    } \
    if (flow_ == Flow::Jump) goto flow_jump; \
    if (flow_ == Flow::End) goto flow_end; \
    if (flow_ == Flow::EndJumped) goto flow_end_jumped; \
    goto flow_callback; \
  } while (0)

// The slice loop: one count per instruction. After a normal end the next
// instruction starts where this one ended, which is CS base + the
// committed EIP without reading them back. A policy with Takes(next) may
// refuse an instruction before it starts: its count goes back, EIP is
// committed, the flags stay lazy, and Run returns kRunElsewhere.
template <class P> inline Bits Run() {
  using D = DecodeState<P>;
  // Indexed by the state's low 11 bits plus the byte: bit 10 (the address
  // size) makes no difference.
  static void* table[2 * kOpcodeIndexCount];
  // The same for an instruction's first byte, whose state is the start
  // state: only the entries of 66h differ.
  static void* first_table[2 * kOpcodeIndexCount];
  constexpr Bitu kTableMask = 2 * kOpcodeIndexCount - 1 - 0xff;
  static_assert(D::StartState(true) + 0xff < 2 * kOpcodeIndexCount && D::kAddr32 == kOpcodeIndexCount);
  static bool table_ready = false;
  bool discovering = false;
  Bitu index = 0;
  unsigned opcode = 0;
  D d;
  typename P::CodeAddr next;
  // The state an instruction starts with, by cpu.code32: read again after
  // every transfer that may load CS (nothing else changes it).
  Bitu start_state = D::StartState(cpu.code32);

  if (!table_ready) [[unlikely]] {
    discovering = true;
    for (index = 0; index < kOpcodeIndexCount; index++) {
      opcode = uint8_t(index);
      goto discover;
    discovered:;
    }
    discovering = false;
    for (index = 0; index < kOpcodeIndexCount; index++) table[kOpcodeIndexCount + index] = table[index];
    for (index = 0; index < 2 * kOpcodeIndexCount; index++) first_table[index] = table[index];
    first_table[D::StartState(false) + 0x66] = &&first_byte_66;
    first_table[D::StartState(true) + 0x66] = &&first_byte_66;
    table_ready = true;
  }

  ForgetGivenBackUnit();
  if constexpr (requires { P::Enter(); }) next = P::Enter();
  else next = P::Begin();
  DEC_NEXT_INSTRUCTION;

flow_jump:
  next = P::Begin();
  start_state = D::StartState(cpu.code32);
  DEC_NEXT_INSTRUCTION;
flow_end:
  d.Commit();
  FillFlags();
  return 0;
flow_end_jumped:
slice_end:
  FillFlags();
  return 0;
flow_callback:
  return Bits(d.callback);
first_byte_66:
  P::template Dispatched<0x66>();
  d.state = (start_state ^ D::kOp32) + D::kPrefixUnit;
  opcode = d.Fetchb();
  goto *table[(start_state ^ D::kOp32) + opcode];
run_elsewhere: __attribute__((unused));
  CPU_Cycles++;
  return kRunElsewhere;

discover:
  switch (index) {
      // ------------------------------------------------------- prefixes
      OP_B(0x0f) d.Map0F(); DEC_NEXT_BYTE;
      OP_B(0x26) d.Override(es); DEC_NEXT_BYTE;
      OP_B(0x2e) d.Override(cs); DEC_NEXT_BYTE;
      OP_B(0x36) d.Override(ss); DEC_NEXT_BYTE;
      OP_B(0x3e) d.Override(ds); DEC_NEXT_BYTE;
      OP_B(0x64) d.Override(fs); DEC_NEXT_BYTE;
      OP_B(0x65) d.Override(gs); DEC_NEXT_BYTE;
      // 66h: the size opposite to the segment's, and a second 66h keeps it:
      // at 066h the operand size is 16 bits, at 266h it is 32.
      case 0x066: DEC_ENTRY(0x66) d.state |= ~start_state & D::kOp32; DEC_NEXT_BYTE;
      case 0x266: DEC_ENTRY(0x66) d.state &= ~(start_state & D::kOp32); DEC_NEXT_BYTE;
      OP_B(0x67) d.SetAddr32(!(start_state & D::kAddr32)); DEC_NEXT_BYTE;
      OP_B(0xf0) if (LockFaults<P>(d.code_addr, d.OpIndex())) DONE(Fault(EXCEPTION_UD)); DEC_NEXT_BYTE;
      OP_B(0xf2) d.SetRep(); D::rep_zf = false; DEC_NEXT_BYTE;
      OP_B(0xf3) d.SetRep(); D::rep_zf = true; DEC_NEXT_BYTE;

      // ------------------------------------------------ one-byte map
      OP_ALU(0x00, ADD)
      OP_ALU(0x08, OR)
      OP_ALU(0x10, ADC)
      OP_ALU(0x18, SBB)
      OP_ALU(0x20, AND)
      OP_ALU(0x28, SUB)
      OP_ALU(0x30, XOR)
      OP_ALU(0x38, CMP)
      OP_WD(0x06, (PushSeg<T, D>(es)))
      OP_B(0x07) DONE(PopSeg(es, OP_USE32));
      OP_WD(0x0e, (PushSeg<T, D>(cs)))
      OP_WD(0x16, (PushSeg<T, D>(ss)))
      OP_B(0x17) DONE(PopSeg(ss, OP_USE32));
      OP_WD(0x1e, (PushSeg<T, D>(ds)))
      OP_B(0x1f) DONE(PopSeg(ds, OP_USE32));
      OP_B(0x27) alu::daa(); DONE(Flow::Next);
      OP_B(0x2f) alu::das(); DONE(Flow::Next);
      OP_B(0x37) alu::aaa(); DONE(Flow::Next);
      OP_B(0x3f) alu::aas(); DONE(Flow::Next);
      OP_WD(0x40, IncReg<T>(d, 0)) OP_WD(0x41, IncReg<T>(d, 1)) OP_WD(0x42, IncReg<T>(d, 2)) OP_WD(0x43, IncReg<T>(d, 3))
      OP_WD(0x44, IncReg<T>(d, 4)) OP_WD(0x45, IncReg<T>(d, 5)) OP_WD(0x46, IncReg<T>(d, 6)) OP_WD(0x47, IncReg<T>(d, 7))
      OP_WD(0x48, DecReg<T>(d, 0)) OP_WD(0x49, DecReg<T>(d, 1)) OP_WD(0x4a, DecReg<T>(d, 2)) OP_WD(0x4b, DecReg<T>(d, 3))
      OP_WD(0x4c, DecReg<T>(d, 4)) OP_WD(0x4d, DecReg<T>(d, 5)) OP_WD(0x4e, DecReg<T>(d, 6)) OP_WD(0x4f, DecReg<T>(d, 7))
      OP_WD(0x50, (PushReg<T, D>(0))) OP_WD(0x51, (PushReg<T, D>(1))) OP_WD(0x52, (PushReg<T, D>(2))) OP_WD(0x53, (PushReg<T, D>(3)))
      OP_WD(0x54, (PushReg<T, D>(4))) OP_WD(0x55, (PushReg<T, D>(5))) OP_WD(0x56, (PushReg<T, D>(6))) OP_WD(0x57, (PushReg<T, D>(7)))
      OP_WD(0x58, (PopReg<T, D>(0))) OP_WD(0x59, (PopReg<T, D>(1))) OP_WD(0x5a, (PopReg<T, D>(2))) OP_WD(0x5b, (PopReg<T, D>(3)))
      OP_WD(0x5c, (PopReg<T, D>(4))) OP_WD(0x5d, (PopReg<T, D>(5))) OP_WD(0x5e, (PopReg<T, D>(6))) OP_WD(0x5f, (PopReg<T, D>(7)))
      OP_WD(0x60, (Pusha<T, D>()))
      OP_WD(0x61, (Popa<T, D>()))
      OP_WD(0x62, Bound<T>(d))
      OP_B(0x63) DONE(Arpl(d));
      OP_WD(0x68, PushImm<T>(d, false))
      OP_WD(0x69, (ImulGEI<T, false>(d)))
      OP_WD(0x6a, PushImm<T>(d, true))
      OP_WD(0x6b, (ImulGEI<T, true>(d)))
      OP_B(0x6c) DONE(DoPortString<uint8_t, R_INSB>(d));
      case 0x06d: DEC_ENTRY(0x6d) DONE(DoPortString<uint16_t, R_INSW>(d));
      case 0x26d: DEC_ENTRY(0x6d) DONE(DoPortString<uint32_t, R_INSD>(d));
      OP_B(0x6e) DONE(DoPortString<uint8_t, R_OUTSB>(d));
      case 0x06f: DEC_ENTRY(0x6f) DONE(DoPortString<uint16_t, R_OUTSW>(d));
      case 0x26f: DEC_ENTRY(0x6f) DONE(DoPortString<uint32_t, R_OUTSD>(d));
      OP_WD(0x70, JumpShortIf<T>(d, get_OF())) OP_WD(0x71, JumpShortIf<T>(d, !get_OF()))
      OP_WD(0x72, JumpShortIf<T>(d, lazy_cf())) OP_WD(0x73, JumpShortIf<T>(d, !lazy_cf()))
      OP_WD(0x74, JumpShortIf<T>(d, lazy_zf())) OP_WD(0x75, JumpShortIf<T>(d, !lazy_zf()))
      OP_WD(0x76, JumpShortIf<T>(d, alu::condition(6))) OP_WD(0x77, JumpShortIf<T>(d, alu::condition(7)))
      OP_WD(0x78, JumpShortIf<T>(d, lazy_sf())) OP_WD(0x79, JumpShortIf<T>(d, !lazy_sf()))
      OP_WD(0x7a, JumpShortIf<T>(d, get_PF())) OP_WD(0x7b, JumpShortIf<T>(d, !get_PF()))
      OP_WD(0x7c, JumpShortIf<T>(d, alu::condition(12))) OP_WD(0x7d, JumpShortIf<T>(d, alu::condition(13)))
      OP_WD(0x7e, JumpShortIf<T>(d, alu::condition(14))) OP_WD(0x7f, JumpShortIf<T>(d, alu::condition(15)))
      DEC_CASES_B(0x80) OP_B(0x82) DONE(Group1<uint8_t, false>(d));
      OP_WD(0x81, (Group1<T, false>(d)))
      OP_WD(0x83, (Group1<T, true>(d)))
      OP_B(0x84) DONE(TestEG<uint8_t>(d));
      OP_WD(0x85, TestEG<T>(d))
      OP_B(0x86) DONE(XchgEG<uint8_t>(d));
      OP_WD(0x87, XchgEG<T>(d))
      OP_B(0x88) DONE(MovEbGb(d));
      OP_WD(0x89, MovEG<T>(d))
      OP_B(0x8a) DONE(MovGE<uint8_t>(d));
      OP_WD(0x8b, MovGE<T>(d))
      OP_WD(0x8c, MovEwSw<T>(d))
      OP_WD(0x8d, Lea<T>(d))
      OP_B(0x8e) DONE(MovSwEw(d));
      OP_WD(0x8f, PopEv<T>(d))
      DEC_CASES_B(0x90) OP_B(0x9b) DONE(Flow::Next);  // NOP, WAIT
      OP_WD(0x91, XchgAcc<T>(1)) OP_WD(0x92, XchgAcc<T>(2)) OP_WD(0x93, XchgAcc<T>(3)) OP_WD(0x94, XchgAcc<T>(4))
      OP_WD(0x95, XchgAcc<T>(5)) OP_WD(0x96, XchgAcc<T>(6)) OP_WD(0x97, XchgAcc<T>(7))
      OP_WD(0x98, ConvertAcc<T>())
      OP_WD(0x99, ConvertDouble<T>())
      OP_WD(0x9a, CallFarImm<T>(d, true))
      OP_B(0x9c) DONE(Pushf(OP_USE32));
      OP_B(0x9d) DONE(Popf<P>(OP_USE32));
      OP_B(0x9e) DONE(Sahf());
      OP_B(0x9f) DONE(Lahf());
      OP_B(0xa0) DONE(MovMoffs<uint8_t, false>(d));
      OP_WD(0xa1, (MovMoffs<T, false>(d)))
      OP_B(0xa2) DONE(MovMoffs<uint8_t, true>(d));
      OP_WD(0xa3, (MovMoffs<T, true>(d)))
      OP_B(0xa4) DONE(DoString<uint8_t, R_MOVSB>(d));
      case 0x0a5: DEC_ENTRY(0xa5) DONE(DoString<uint16_t, R_MOVSW>(d));
      case 0x2a5: DEC_ENTRY(0xa5) DONE(DoString<uint32_t, R_MOVSD>(d));
      OP_B(0xa6) DONE(DoString<uint8_t, R_CMPSB>(d));
      case 0x0a7: DEC_ENTRY(0xa7) DONE(DoString<uint16_t, R_CMPSW>(d));
      case 0x2a7: DEC_ENTRY(0xa7) DONE(DoString<uint32_t, R_CMPSD>(d));
      OP_B(0xa8) DONE(TestAI<uint8_t>(d));
      OP_WD(0xa9, TestAI<T>(d))
      OP_B(0xaa) DONE(DoString<uint8_t, R_STOSB>(d));
      case 0x0ab: DEC_ENTRY(0xab) DONE(DoString<uint16_t, R_STOSW>(d));
      case 0x2ab: DEC_ENTRY(0xab) DONE(DoString<uint32_t, R_STOSD>(d));
      OP_B(0xac) DONE(DoString<uint8_t, R_LODSB>(d));
      case 0x0ad: DEC_ENTRY(0xad) DONE(DoString<uint16_t, R_LODSW>(d));
      case 0x2ad: DEC_ENTRY(0xad) DONE(DoString<uint32_t, R_LODSD>(d));
      OP_B(0xae) DONE(DoString<uint8_t, R_SCASB>(d));
      case 0x0af: DEC_ENTRY(0xaf) DONE(DoString<uint16_t, R_SCASW>(d));
      case 0x2af: DEC_ENTRY(0xaf) DONE(DoString<uint32_t, R_SCASD>(d));
      OP_B(0xb0) DONE(MovRI<uint8_t>(d, 0)); OP_B(0xb1) DONE(MovRI<uint8_t>(d, 1));
      OP_B(0xb2) DONE(MovRI<uint8_t>(d, 2)); OP_B(0xb3) DONE(MovRI<uint8_t>(d, 3));
      OP_B(0xb4) DONE(MovRI<uint8_t>(d, 4)); OP_B(0xb5) DONE(MovRI<uint8_t>(d, 5));
      OP_B(0xb6) DONE(MovRI<uint8_t>(d, 6)); OP_B(0xb7) DONE(MovRI<uint8_t>(d, 7));
      OP_WD(0xb8, MovRI<T>(d, 0)) OP_WD(0xb9, MovRI<T>(d, 1)) OP_WD(0xba, MovRI<T>(d, 2)) OP_WD(0xbb, MovRI<T>(d, 3))
      OP_WD(0xbc, MovRI<T>(d, 4)) OP_WD(0xbd, MovRI<T>(d, 5)) OP_WD(0xbe, MovRI<T>(d, 6)) OP_WD(0xbf, MovRI<T>(d, 7))
      OP_B(0xc0) DONE(Group2<uint8_t, CountFrom::Imm>(d));
      OP_WD(0xc1, (Group2<T, CountFrom::Imm>(d)))
      OP_WD(0xc2, RetNear<T>(d, true))
      OP_WD(0xc3, RetNear<T>(d, false))
      OP_WD(0xc4, LoadFarPointer<T>(d, es))
      OP_WD(0xc5, LoadFarPointer<T>(d, ds))
      OP_B(0xc6) DONE(MovEI<uint8_t>(d));
      OP_WD(0xc7, MovEI<T>(d))
      OP_WD(0xc8, Enter<T>(d))
      OP_WD(0xc9, (Leave<T, D>()))
      OP_WD(0xca, RetFar<T>(d, true))
      OP_WD(0xcb, RetFar<T>(d, false))
      OP_B(0xcc) DONE(SoftInt(d, 3, CPU_INT_SOFTWARE | CPU_INT_NOIOPLCHECK));
      OP_B(0xcd) DONE(SoftInt(d, d.Fetchb(), CPU_INT_SOFTWARE));
      OP_B(0xce) DONE(get_OF() ? SoftInt(d, 4, CPU_INT_SOFTWARE) : Flow::Next);
      OP_WD(0xcf, Iret<T>(d))
      OP_B(0xd0) DONE(Group2<uint8_t, CountFrom::One>(d));
      OP_WD(0xd1, (Group2<T, CountFrom::One>(d)))
      OP_B(0xd2) DONE(Group2<uint8_t, CountFrom::CL>(d));
      OP_WD(0xd3, (Group2<T, CountFrom::CL>(d)))
      OP_B(0xd4) DONE(Aam(d));
      OP_B(0xd5) DONE(Aad(d));
      OP_B(0xd6) reg_al = get_CF() ? 0xff : 0; DONE(Flow::Next);  // SALC
      OP_B(0xd7) DONE(Xlat(d));
      OP_B(0xd8) DONE(FpuEscape(d, 0)); OP_B(0xd9) DONE(FpuEscape(d, 1));
      OP_B(0xda) DONE(FpuEscape(d, 2)); OP_B(0xdb) DONE(FpuEscape(d, 3));
      OP_B(0xdc) DONE(FpuEscape(d, 4)); OP_B(0xdd) DONE(FpuEscape(d, 5));
      OP_B(0xde) DONE(FpuEscape(d, 6)); OP_B(0xdf) DONE(FpuEscape(d, 7));
      OP_WD(0xe0, Loop<T>(d, kLoopNE)) OP_WD(0xe1, Loop<T>(d, kLoopE))
      OP_WD(0xe2, Loop<T>(d, kLoop)) OP_WD(0xe3, Loop<T>(d, kJcxz))
      OP_B(0xe4) DONE(InOut<uint8_t, false>(d, true));
      OP_WD(0xe5, (InOut<T, false>(d, true)))
      OP_B(0xe6) DONE(InOut<uint8_t, true>(d, true));
      OP_WD(0xe7, (InOut<T, true>(d, true)))
      OP_WD(0xe8, CallRel<T>(d))
      OP_WD(0xe9, JmpRel<T>(d, false))
      OP_WD(0xea, CallFarImm<T>(d, false))
      OP_WD(0xeb, JmpRel<T>(d, true))
      OP_B(0xec) DONE(InOut<uint8_t, false>(d, false));
      OP_WD(0xed, (InOut<T, false>(d, false)))
      OP_B(0xee) DONE(InOut<uint8_t, true>(d, false));
      OP_WD(0xef, (InOut<T, true>(d, false)))
      OP_B(0xf1) DONE(SoftInt(d, 1, CPU_INT_SOFTWARE | CPU_INT_NOIOPLCHECK));  // ICEBP
      OP_B(0xf4) DONE(Hlt(d));
      OP_B(0xf5) DONE(SetCarry(-1));
      OP_B(0xf6) DONE(Group3<uint8_t>(d));
      OP_WD(0xf7, Group3<T>(d))
      OP_B(0xf8) DONE(SetCarry(0));
      OP_B(0xf9) DONE(SetCarry(1));
      OP_B(0xfa) DONE(Cli());
      OP_B(0xfb) DONE(Sti());
      OP_B(0xfc) DONE(SetDirection(false));
      OP_B(0xfd) DONE(SetDirection(true));
      OP_B(0xfe) DONE(Group4(d));
      OP_WD(0xff, Group5<T>(d))

      // ------------------------------------------------------ 0Fh map
      OP_B0F(0x00) DONE(Group6(d));
      OP_WD0F(0x01, Group7<T>(d))
      OP_WD0F(0x02, (LarLsl<T, true>(d)))
      OP_WD0F(0x03, (LarLsl<T, false>(d)))
      OP_B0F(0x06) DONE(Clts());
      DEC_CASES_B0F(0x08) OP_B0F(0x09) DONE(CacheFlush());
      OP_B0F(0x20) DONE(MovSpecial<SpecialReg::CR, false>(d));
      OP_B0F(0x21) DONE(MovSpecial<SpecialReg::DR, false>(d));
      OP_B0F(0x22) DONE(MovSpecial<SpecialReg::CR, true>(d));
      OP_B0F(0x23) DONE(MovSpecial<SpecialReg::DR, true>(d));
      OP_B0F(0x24) DONE(MovSpecial<SpecialReg::TR, false>(d));
      OP_B0F(0x26) DONE(MovSpecial<SpecialReg::TR, true>(d));
      OP_B0F(0x31) DONE(Rdtsc());
      OP_WD0F(0x80, JumpNearIf<T>(d, get_OF())) OP_WD0F(0x81, JumpNearIf<T>(d, !get_OF()))
      OP_WD0F(0x82, JumpNearIf<T>(d, lazy_cf())) OP_WD0F(0x83, JumpNearIf<T>(d, !lazy_cf()))
      OP_WD0F(0x84, JumpNearIf<T>(d, lazy_zf())) OP_WD0F(0x85, JumpNearIf<T>(d, !lazy_zf()))
      OP_WD0F(0x86, JumpNearIf<T>(d, alu::condition(6))) OP_WD0F(0x87, JumpNearIf<T>(d, alu::condition(7)))
      OP_WD0F(0x88, JumpNearIf<T>(d, lazy_sf())) OP_WD0F(0x89, JumpNearIf<T>(d, !lazy_sf()))
      OP_WD0F(0x8a, JumpNearIf<T>(d, get_PF())) OP_WD0F(0x8b, JumpNearIf<T>(d, !get_PF()))
      OP_WD0F(0x8c, JumpNearIf<T>(d, alu::condition(12))) OP_WD0F(0x8d, JumpNearIf<T>(d, alu::condition(13)))
      OP_WD0F(0x8e, JumpNearIf<T>(d, alu::condition(14))) OP_WD0F(0x8f, JumpNearIf<T>(d, alu::condition(15)))
      OP_B0F(0x90) DONE(Setcc(d, 0)); OP_B0F(0x91) DONE(Setcc(d, 1));
      OP_B0F(0x92) DONE(Setcc(d, 2)); OP_B0F(0x93) DONE(Setcc(d, 3));
      OP_B0F(0x94) DONE(Setcc(d, 4)); OP_B0F(0x95) DONE(Setcc(d, 5));
      OP_B0F(0x96) DONE(Setcc(d, 6)); OP_B0F(0x97) DONE(Setcc(d, 7));
      OP_B0F(0x98) DONE(Setcc(d, 8)); OP_B0F(0x99) DONE(Setcc(d, 9));
      OP_B0F(0x9a) DONE(Setcc(d, 10)); OP_B0F(0x9b) DONE(Setcc(d, 11));
      OP_B0F(0x9c) DONE(Setcc(d, 12)); OP_B0F(0x9d) DONE(Setcc(d, 13));
      OP_B0F(0x9e) DONE(Setcc(d, 14)); OP_B0F(0x9f) DONE(Setcc(d, 15));
      OP_WD0F(0xa0, (PushSeg<T, D>(fs)))
      OP_B0F(0xa1) DONE(PopSeg(fs, OP_USE32));
      OP_B0F(0xa2) DONE(Cpuid());
      OP_WD0F(0xa3, BitTestReg<T>(d, 0))
      OP_WD0F(0xa4, (DoubleShift<T, true, false>(d)))
      OP_WD0F(0xa5, (DoubleShift<T, true, true>(d)))
      OP_WD0F(0xa8, (PushSeg<T, D>(gs)))
      OP_B0F(0xa9) DONE(PopSeg(gs, OP_USE32));
      OP_WD0F(0xab, BitTestReg<T>(d, 1))
      OP_WD0F(0xac, (DoubleShift<T, false, false>(d)))
      OP_WD0F(0xad, (DoubleShift<T, false, true>(d)))
      OP_WD0F(0xaf, ImulGE<T>(d))
      OP_B0F(0xb0) DONE(Cmpxchg<uint8_t>(d));
      OP_WD0F(0xb1, Cmpxchg<T>(d))
      OP_WD0F(0xb2, LoadFarPointer<T>(d, ss))
      OP_WD0F(0xb3, BitTestReg<T>(d, 2))
      OP_WD0F(0xb4, LoadFarPointer<T>(d, fs))
      OP_WD0F(0xb5, LoadFarPointer<T>(d, gs))
      OP_WD0F(0xb6, (MovExtend<T, uint8_t, false>(d)))
      OP_WD0F(0xb7, (MovExtend<T, uint16_t, false>(d)))
      OP_WD0F(0xba, Group8<T>(d))
      OP_WD0F(0xbb, BitTestReg<T>(d, 3))
      OP_WD0F(0xbc, (BitScan<T, true>(d)))
      OP_WD0F(0xbd, (BitScan<T, false>(d)))
      OP_WD0F(0xbe, (MovExtend<T, uint8_t, true>(d)))
      OP_WD0F(0xbf, (MovExtend<T, uint16_t, true>(d)))
      OP_B0F(0xc0) DONE(Xadd<uint8_t>(d));
      OP_WD0F(0xc1, Xadd<T>(d))
      OP_WD0F(0xc8, Bswap<T>(0)) OP_WD0F(0xc9, Bswap<T>(1)) OP_WD0F(0xca, Bswap<T>(2)) OP_WD0F(0xcb, Bswap<T>(3))
      OP_WD0F(0xcc, Bswap<T>(4)) OP_WD0F(0xcd, Bswap<T>(5)) OP_WD0F(0xce, Bswap<T>(6)) OP_WD0F(0xcf, Bswap<T>(7))

      // Every other index of the 1024, the 0Fh map above CFh included.
      default: DEC_ENTRY(0x100) DONE(Fault(EXCEPTION_UD));
  }
  return 0;
}

#undef DEC_CASES_B
#undef DEC_CASES_B0F
#undef DEC_ENTRY_NAMED
#undef DEC_ENTRY_AT
#undef DEC_ENTRY
#undef OP_B
#undef OP_B0F
#undef OP_WD
#undef OP_WD0F
#undef OP_ALU
#undef OP_USE32
#undef DEC_NEXT_INSTRUCTION
#undef DEC_NEXT_BYTE
#undef DONE

// Single-step: one instruction, then the debug exception unless a software
// interrupt asked to skip it; then the decoder itself again. A decoder the
// stepped instruction installed (the halt decoder, or another core) stays;
// the halt decoder then resumes this decoder, not the wrapper.
template <class P> inline Bits TrapRun() {
  const int32_t old_cycles = CPU_Cycles;
  CPU_Cycles = 1;
  cpu.skip_trap = false;
  const Bits ret = P::Run();
  if (!cpu.skip_trap) CPU_DebugException(0x4000, reg_eip);
  CPU_Cycles = old_cycles - 1;
  if (cpudecoder == P::TrapRun) cpudecoder = P::Run;
  else if (cpudecoder == &HLT_Decode && cpu.halt.old_decoder == P::TrapRun) cpu.halt.old_decoder = P::Run;
  return ret;
}

}  // namespace decoder
