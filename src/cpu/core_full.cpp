// The table-driven full decoder: each opcode byte selects one entry of
// OpCodeTable (core_full_tables.cpp), and one fixed pipeline runs it: the
// load kind fetches operands into op1-op3 (or does the whole instruction),
// the operation computes, the save kind writes back or jumps. It serves the
// "full" core and the nested page-fault and I/O-fault runs, one
// instruction per call there, so every instruction keeps its state in the
// call's own frame.
//
// It shares with the switch decoders the decode state (prefixes, fetch,
// effective addresses, stack), the arithmetic and flag kernels, the string
// element loops, the small instructions that need no operands, and the
// bodies of those it gives loaded operands (multiply and divide, groups 6
// and 7, the FPU escapes, ports, far transfers, BOUND, CMPXCHG, LOOP).
// Departures from them, all deliberate: no single-step trap (TF causes no
// debug exception here, and cpu.skip_trap is left alone so that an outer
// trap wrapper is not misled by a nested run), and REP string instructions
// hand back the instruction's own unit, so REP with a count of 0 costs
// nothing (unless the instruction before gave its unit back too:
// decoder::GiveBackUnit).
#include <algorithm>
#include <optional>
#include <utility>

#include "cpu/core_full.h"
#include "cpu/cpu.h"
#include "cpu/decoder_template.h"
#include "cpu/fpu.h"
#include "cpu/lazyflags.h"
#include "cpu/opcode_table.h"
#include "machine/mem.h"
#include "machine/pic.h"

namespace {

using namespace full;
using decoder::Flow;

// Code through the translation cache, like the normal decoder; the trap
// wrapper slot names the decoder itself, since it has none.
struct FullFetch : decoder::CacheFetch {
  static constexpr CPU_Decoder* Run = &CPU_Core_Full_Run;
  static constexpr CPU_Decoder* TrapRun = &CPU_Core_Full_Run;
};
using D = decoder::DecodeState<FullFetch>;

// One instruction in flight.
struct Instr {
  // Held by value, so a nested run builds its own state and leaves this prefix and fetch position
  // alone.
  D d;
  // A copy of the table entry, not a reference: LoadModRM replaces op and save for group members,
  // and Operate rewrites extra for the far-pointer loads.
  OpCode e{};
  unsigned index = 0;  // the opcode index after the prefixes
  uint8_t modrm = 0;
  unsigned mod = 0, reg = 0, rm = 0;
  uint32_t ea = 0;  // linear address of a memory operand
  // op1 is the first operand and then the result that Save writes. op2 is the second operand, a
  // shift count or a selector, and op3 the count of a double shift. Narrow values arrive
  // zero-extended unless the form sign-extends them, and the operations cut them back to their own
  // width.
  uint32_t op1 = 0, op2 = 0, op3 = 0;
  // Set by the condition operations in Operate and read by S_COND_Eb and the S_JMP..._IF saves.
  bool cond = false;
  // The REP kind lives here, not in the decode state's shared flag, so a
  // nested run in the middle of this instruction cannot change it.
  bool rep_zf = true;

  // Meaningful only after LoadModRM has run; for an opcode without a ModRM byte mod keeps its
  // initial 0.
  bool Memory() const { return mod != 3; }
  template <class T> T GetE() const { return Memory() ? D::Read<T>(ea) : *RegOf<T>(rm); }
  // Const because it changes guest registers or memory, not the Instr. For a memory operand it
  // writes to the current ea, so any adjustment made while loading also applies to the store.
  template <class T> void SetE(T v) const {
    if (Memory()) D::Write<T>(ea, v);
    else *RegOf<T>(rm) = v;
  }
  template <class T> T& G() const { return *RegOf<T>(reg); }
  // Moves with each fetch, so it is the return address or jump base only once the last immediate
  // byte has been read.
  uint32_t Next() const { return d.Eip(); }  // offset of the next byte
};

// The r/m operand at width T, as the switch decoders' helpers take it.
template <class T> struct EOf {
  // A reference, so the wrapper must not outlive the instruction; Operate passes it only as a
  // temporary.
  const Instr& in;
  T Get() const { return in.GetE<T>(); }
  void Set(T v) const { in.SetE<T>(v); }
};

using Step = std::optional<Flow>;  // empty: go on to the next stage
// Flow::Next is not the same as this: it is a value, so it ends the instruction and skips the
// remaining stages.
constexpr Step kGoOn = std::nullopt;

inline Flow Fault(Bitu vector) { return decoder::Fault(vector); }
// True when the emulated CPU is a 486 or later, so the requirement is met; L_MODRM_486 raises #UD
// when it is false.
inline bool Needs486() { return CPU_ArchitectureType >= CPU_ARCHTYPE_486OLDSLOW; }

// ------------------------------------------------------- operand forms
template <class T> uint32_t Sx(T v) { return uint32_t(int32_t(alu::Signed<T>(v))); }

// Fills op1-op3 for one operand form. A memory form needs ea set beforehand, and an immediate can
// be fetched here only because the address bytes, which precede it in the code, have already been
// consumed.
Step LoadForm(Instr& in, uint8_t form) {
  D& d = in.d;
  switch (form) {
    case F_NONE: break;
    // The x forms sign-extend to 32 bits: a byte of 0xFE becomes 0xFFFFFFFE, while F_Eb would give
    // 0x000000FE.
    case F_Ebx: in.op1 = Sx(in.GetE<uint8_t>()); break;
    case F_Eb: in.op1 = in.GetE<uint8_t>(); break;
    case F_Gb: in.op1 = in.G<uint8_t>(); break;
    case F_EbGb: in.op1 = in.GetE<uint8_t>(); in.op2 = in.G<uint8_t>(); break;
    case F_GbEb: in.op1 = in.G<uint8_t>(); in.op2 = in.GetE<uint8_t>(); break;
    case F_Ewx: in.op1 = Sx(in.GetE<uint16_t>()); break;
    case F_Ew: in.op1 = in.GetE<uint16_t>(); break;
    case F_Gw: in.op1 = in.G<uint16_t>(); break;
    case F_EwGw: in.op1 = in.GetE<uint16_t>(); in.op2 = in.G<uint16_t>(); break;
    case F_GwEw: in.op1 = in.G<uint16_t>(); in.op2 = in.GetE<uint16_t>(); break;
    case F_EwxGwx: in.op1 = Sx(in.GetE<uint16_t>()); in.op2 = Sx(in.G<uint16_t>()); break;
    case F_EwGd: in.op1 = in.GetE<uint16_t>(); in.op2 = in.G<uint32_t>(); break;
    case F_Ed: in.op1 = in.GetE<uint32_t>(); break;
    case F_Gd: in.op1 = in.G<uint32_t>(); break;
    case F_EdGd:
    case F_EdGd_IMUL: in.op1 = in.GetE<uint32_t>(); in.op2 = in.G<uint32_t>(); break;
    case F_GdEd: in.op1 = in.G<uint32_t>(); in.op2 = in.GetE<uint32_t>(); break;
    case F_EwGw_BT:
      // The bit index comes first because it can point outside the addressed operand. ea is then
      // moved to the unit holding the bit, and since in.ea itself is replaced, a later SetE stores
      // to the same unit that was read here.
      in.op2 = in.G<uint16_t>();
      if (in.Memory()) in.ea = decoder::DisplacedBitAddress<uint16_t>(in.d, in.modrm, in.ea, uint16_t(in.op2));
      in.op1 = in.GetE<uint16_t>();
      break;
    case F_EdGd_BT:
      in.op2 = in.G<uint32_t>();
      if (in.Memory()) in.ea = decoder::DisplacedBitAddress<uint32_t>(in.d, in.modrm, in.ea, in.op2);
      in.op1 = in.GetE<uint32_t>();
      break;
    case F_EbIb: in.op1 = in.GetE<uint8_t>(); in.op2 = d.Fetchb(); break;
    case F_EwIb: in.op1 = in.GetE<uint16_t>(); in.op2 = d.Fetchb(); break;
    case F_EdIb: in.op1 = in.GetE<uint32_t>(); in.op2 = d.Fetchb(); break;
    case F_EwIw: in.op1 = in.GetE<uint16_t>(); in.op2 = d.Fetchw(); break;
    // The byte is extended to 32 bits and LazyOp later keeps the low 16: 0x80 becomes 0xFFFFFF80
    // and is used as 0xFF80.
    case F_EwIbx: in.op1 = in.GetE<uint16_t>(); in.op2 = uint32_t(int32_t(d.Fetchbs())); break;
    case F_EwxIbx: in.op1 = Sx(in.GetE<uint16_t>()); in.op2 = uint32_t(int32_t(d.Fetchbs())); break;
    case F_EwxIwx: in.op1 = Sx(in.GetE<uint16_t>()); in.op2 = uint32_t(int32_t(d.Fetchws())); break;
    case F_EdId: in.op1 = in.GetE<uint32_t>(); in.op2 = d.Fetchd(); break;
    case F_EdIbx: in.op1 = in.GetE<uint32_t>(); in.op2 = uint32_t(int32_t(d.Fetchbs())); break;
    case F_EwGwIb:
    case F_EwGwCL:
    case F_EdGdIb:
    case F_EdGdCL: {
      // A count of 0 leaves even a memory operand unread.
      const bool cl = form == F_EwGwCL || form == F_EdGdCL;
      // Only five bits count, so 33 shifts by 1 and 32 by 0. An immediate count is fetched even
      // when it masks to 0, so the commit after Flow::Next still steps over it.
      in.op3 = (cl ? reg_cl : d.Fetchb()) & 0x1f;
      if (in.op3 == 0) return Flow::Next;
      if (form == F_EwGwIb || form == F_EwGwCL) {
        in.op2 = in.G<uint16_t>();
        in.op1 = in.GetE<uint16_t>();
      } else {
        in.op2 = in.G<uint32_t>();
        in.op1 = in.GetE<uint32_t>();
      }
      break;
    }
    case F_Mww:
    case F_Mdw:
      // A far pointer exists only in memory. The offset goes to op1 and the selector, which lies 2
      // or 4 bytes further on, to op2; FarTransfer and the S_LSEG saves rely on that split.
      if (!in.Memory()) return Fault(EXCEPTION_UD);
      if (form == F_Mww) {
        in.op1 = D::Read<uint16_t>(in.ea);
        in.op2 = D::Read<uint16_t>(d.OperandPart(in.modrm, in.ea, 2));
      } else {
        in.op1 = D::Read<uint32_t>(in.ea);
        in.op2 = D::Read<uint16_t>(d.OperandPart(in.modrm, in.ea, 4));
      }
      break;
    case F_Ib: in.op1 = d.Fetchb(); break;
    case F_Iw: in.op1 = d.Fetchw(); break;
    case F_Id: in.op1 = d.Fetchd(); break;
    case F_Sreg:
      // Register numbers above gs name no segment register, so they must be refused before they
      // index the selector array.
      if (in.reg > gs) return Fault(EXCEPTION_UD);
      in.op1 = Segs.selector[in.reg];
      break;
    default: return Fault(EXCEPTION_UD);
  }
  return kGoOn;
}

// The ModRM load kinds: ModRM byte (a reg field the opcode table does not
// list raises #UD before anything else), group member, the pop of POP Ev
// (pop bytes 2 or 4), effective address, then the operand form.
Step LoadModRM(Instr& in, bool register_form, unsigned pop = 0) {
  D& d = in.d;
  in.modrm = d.Fetchb();
  // For example 0xD8 is 11 011 000 in binary: mod 3, reg 3, rm 0.
  in.mod = in.modrm >> 6;
  in.reg = (in.modrm >> 3) & 7;
  in.rm = in.modrm & 7;
  // The special-register moves test their register numbers after the
  // privilege level, in the CPU routines.
  if (!register_form && !((opcodes::kRegMasks.listed[in.index & 0x1ff] >> in.reg) & 1)) return Fault(EXCEPTION_UD);
  // The pop comes before d.EA below because a POP whose destination is addressed through ESP uses
  // the value ESP has after the pop. op1 then carries the popped value to the save kind.
  if (pop == 2) in.op1 = D::Pop<uint16_t>();
  if (pop == 4) in.op1 = D::Pop<uint32_t>();
  uint8_t form = in.e.extra;
  // The entry's own form is kept because it still decides below where a shift count comes from,
  // while form changes to the operand form of the group member.
  const uint8_t group_form = form;
  if (form >= F_GRP && form <= F_GRP_CL) {
    // The member is known before any displacement is read, so reserved
    // members and the callback touch nothing else.
    const OpCode member = Groups[in.e.op * 8 + in.reg];
    if (member.op == O_UD) return Fault(EXCEPTION_UD);
    // Until here op held the group number: group 2 with reg 5 selects entry 2 * 8 + 5 = 21. From
    // now on op and save are those of the member, so Operate and Save need not know about groups.
    in.e.op = member.op;
    in.e.save = member.save;
    form = member.extra;
  }
  if (form == F_CALLBACK) {
    // The callback number is the word right after the ModRM byte; no address is decoded, whatever
    // the mod bits say.
    in.op1 = d.Fetchw();
    return kGoOn;
  }
  // Special-register moves always name a register in rm. Forcing mod to 3 ignores the encoded mod
  // bits, so no displacement is fetched and GetE and SetE go to the register.
  if (register_form) in.mod = 3;
  if (form == F_Moff) {  // LEA: the offset alone
    if (!in.Memory()) return Fault(EXCEPTION_UD);
    // No segment base is added and memory is not read, so an address that could not be accessed is
    // still a valid result.
    in.op1 = d.EAOffset(in.modrm);
    return kGoOn;
  }
  // Consumes the rest of the address bytes, so it has to run before a count or any other immediate
  // is fetched.
  if (in.Memory()) in.ea = d.EA(in.modrm);
  switch (group_form) {
    // The count goes into op2 before LoadForm runs, so the member's operand form must load op1
    // only, or it would overwrite the count.
    case F_GRP_1: in.op2 = 1; break;
    case F_GRP_Ib:
    case F_GRP_CL:
      // A count of 0 changes nothing, not even the flags.
      in.op2 = (group_form == F_GRP_CL ? reg_cl : d.Fetchb()) & 0x1f;
      if (in.op2 == 0) return Flow::Next;
      break;
    default: break;
  }
  return LoadForm(in, form);
}

// ---------------------------------------------------------------- strings
// The switch decoders' string routine under this decoder's accounting: REP
// gives back the instruction's unit and charges one per element, stops at
// the end of the slice and resumes later.
template <class T, decoder::StrKind kKind> Flow FullString(Instr& in) {
  using decoder::StrKind;
  if constexpr (kKind == StrKind::Ins || kKind == StrKind::Outs) {
    // The port permission is tested before StringRun, so a refusal leaves the index and count
    // registers untouched and is raised even when REP has a count of 0. A resumed instruction is
    // tested again.
    if (CPU_IO_Exception(reg_dx, sizeof(T))) return decoder::PendingFault();
  }
  D& d = in.d;
  const bool cut = decoder::StringRun<T, kKind, false>(d.AddrMask(), d.DataBase(), d.rep, in.rep_zf);
  // Flow::Jump skips the commit, so EIP still points at the first prefix and the next pass decodes
  // the whole instruction again.
  return cut ? Flow::Jump : Flow::Next;  // a cut instruction runs again
}

// For string opcodes e.op holds an SK_ number, which is a different numbering from the O_
// operations. The result is a plain Flow, so Load always ends the instruction here and the number
// never reaches Operate.
Flow StringOp(Instr& in) {
  using decoder::StrKind;
  switch (in.e.op) {
    case SK_OUTSB: return FullString<uint8_t, StrKind::Outs>(in);
    case SK_OUTSW: return FullString<uint16_t, StrKind::Outs>(in);
    case SK_OUTSD: return FullString<uint32_t, StrKind::Outs>(in);
    case SK_INSB: return FullString<uint8_t, StrKind::Ins>(in);
    case SK_INSW: return FullString<uint16_t, StrKind::Ins>(in);
    case SK_INSD: return FullString<uint32_t, StrKind::Ins>(in);
    case SK_MOVSB: return FullString<uint8_t, StrKind::Movs>(in);
    case SK_MOVSW: return FullString<uint16_t, StrKind::Movs>(in);
    case SK_MOVSD: return FullString<uint32_t, StrKind::Movs>(in);
    case SK_LODSB: return FullString<uint8_t, StrKind::Lods>(in);
    case SK_LODSW: return FullString<uint16_t, StrKind::Lods>(in);
    case SK_LODSD: return FullString<uint32_t, StrKind::Lods>(in);
    case SK_STOSB: return FullString<uint8_t, StrKind::Stos>(in);
    case SK_STOSW: return FullString<uint16_t, StrKind::Stos>(in);
    case SK_STOSD: return FullString<uint32_t, StrKind::Stos>(in);
    case SK_SCASB: return FullString<uint8_t, StrKind::Scas>(in);
    case SK_SCASW: return FullString<uint16_t, StrKind::Scas>(in);
    case SK_SCASD: return FullString<uint32_t, StrKind::Scas>(in);
    case SK_CMPSB: return FullString<uint8_t, StrKind::Cmps>(in);
    case SK_CMPSW: return FullString<uint16_t, StrKind::Cmps>(in);
    case SK_CMPSD: return FullString<uint32_t, StrKind::Cmps>(in);
    default: return Fault(EXCEPTION_UD);
  }
}

// ------------------------------------------------------------- load kinds
Step Load(Instr& in) {
  D& d = in.d;
  const OpCode& e = in.e;
  switch (e.load) {
    case L_MODRM: return LoadModRM(in, false);
    case L_MODRM_PM:
      // Tested before the ModRM byte is fetched: in real mode and virtual-8086 mode these opcodes
      // are undefined whatever their operands.
      if (!cpu.protected_mode || (reg_flags & FLAG_VM)) return Fault(EXCEPTION_UD);
      return LoadModRM(in, false);
    case L_MODRM_486:
      if (!Needs486()) return Fault(EXCEPTION_UD);
      return LoadModRM(in, false);
    case L_MODRM_REG: return LoadModRM(in, true);
    case L_POP16_MODRM: return LoadModRM(in, false, 2);
    case L_POP32_MODRM: return LoadModRM(in, false, 4);
    case L_Ib: in.op1 = d.Fetchb(); break;
    case L_Iw: in.op1 = d.Fetchw(); break;
    case L_Id:
    case L_Idx: in.op1 = d.Fetchd(); break;
    case L_Ibx: in.op1 = uint32_t(int32_t(d.Fetchbs())); break;
    case L_Iwx: in.op1 = uint32_t(int32_t(d.Fetchws())); break;
    // The offset precedes the selector in the code, so the two fetches must stay in this order;
    // FarTransfer takes op1 as the offset and op2 as the selector.
    case L_IwIw: in.op1 = d.Fetchw(); in.op2 = d.Fetchw(); break;
    case L_IdIw: in.op1 = d.Fetchd(); in.op2 = d.Fetchw(); break;
    case L_MOFFS: {
      // The width of the offset follows the address size, not the operand size. A 16-bit offset is
      // zero-extended before the segment base is added.
      const uint32_t offset = d.addr32 ? d.Fetchd() : d.Fetchw();
      in.ea = d.DataBase() + offset;
      break;
    }
    // extra is the register number for both ends of the pipeline: the L_REG kinds read it here and
    // the S_REG saves use it again to write back.
    case L_REGw: in.op1 = *RegWord(e.extra); break;
    case L_REGd: in.op1 = *RegDword(e.extra); break;
    case L_REGbIb: in.op2 = d.Fetchb(); in.op1 = *RegByte(e.extra); break;
    case L_REGwIw: in.op2 = d.Fetchw(); in.op1 = *RegWord(e.extra); break;
    case L_REGdId: in.op2 = d.Fetchd(); in.op1 = *RegDword(e.extra); break;
    case L_POP16: in.op1 = D::Pop<uint16_t>(); break;
    case L_POP32: in.op1 = D::Pop<uint32_t>(); break;
    case L_SEG: in.op1 = Segs.selector[e.extra]; break;
    case L_INTO:
      // With OF clear INTO does nothing and ends here; with OF set, vector 4 goes on to Operate as
      // an ordinary operand.
      if (!get_OF()) return Flow::Next;
      in.op1 = 4;
      break;
    case L_CONST: in.op1 = e.extra; break;
    case L_STRING: return StringOp(in);
    case L_IRETw:
    case L_IRETd:
      CPU_IRET(e.load == L_IRETd, in.Next());
      // If interrupts are now enabled and a request is waiting, the run loop is left so that it
      // can be serviced. EndJumped and not End, because a commit would overwrite the EIP that IRET
      // has just set.
      return GETFLAG_IF() && PIC_IRQCheck ? Flow::EndJumped : Flow::Jump;
    case L_PUSHAw: return decoder::Pusha<uint16_t, D>();
    case L_PUSHAd: return decoder::Pusha<uint32_t, D>();
    case L_POPAw: return decoder::Popa<uint16_t, D>();
    case L_POPAd: return decoder::Popa<uint32_t, D>();
    case L_POPSEGw:
    case L_POPSEGd: return decoder::PopSeg(SegNames(e.extra), e.load == L_POPSEGd);
    case L_DAA: alu::daa(); return Flow::Next;
    case L_DAS: alu::das(); return Flow::Next;
    case L_AAA: alu::aaa(); return Flow::Next;
    case L_AAS: alu::aas(); return Flow::Next;
    case L_CBW: return decoder::ConvertAcc<uint16_t>();
    case L_CWDE: return decoder::ConvertAcc<uint32_t>();
    case L_CWD: return decoder::ConvertDouble<uint16_t>();
    case L_CDQ: return decoder::ConvertDouble<uint32_t>();
    case L_SALC: reg_al = get_CF() ? 0xff : 0; return Flow::Next;
    case L_XLAT: return decoder::Xlat(d);
    case L_CLI: return decoder::Cli();
    case L_STI: return decoder::Sti();
    case L_STC: return decoder::SetCarry(1);
    case L_CLC: return decoder::SetCarry(0);
    case L_CMC: return decoder::SetCarry(-1);
    case L_CLD: return decoder::SetDirection(false);
    case L_STD: return decoder::SetDirection(true);
    case L_NOP:
    case L_WAIT: return Flow::Next;
    case L_ENTERw: return decoder::Enter<uint16_t>(d);
    case L_ENTERd: return decoder::Enter<uint32_t>(d);
    case L_LEAVEw: return decoder::Leave<uint16_t, D>();
    case L_LEAVEd: return decoder::Leave<uint32_t, D>();
    case L_RETFw: return decoder::RetFar<uint16_t>(d, false);
    case L_RETFd: return decoder::RetFar<uint32_t>(d, false);
    case L_RETFwIw: return decoder::RetFar<uint16_t>(d, true);
    case L_RETFdIw: return decoder::RetFar<uint32_t>(d, true);
    case L_POPF:
      if (CPU_POPF(e.extra != 0)) return decoder::PendingFault();
      // The same early exit as for IRET, but POPF does not jump, so Flow::End is used and the loop
      // commits EIP past the instruction.
      return GETFLAG_IF() && PIC_IRQCheck ? Flow::End : Flow::Next;
    case L_PUSHF: return decoder::Pushf(e.extra != 0);
    case L_SAHF: return decoder::Sahf();
    case L_LAHF: return decoder::Lahf();
    case L_CPUID: return decoder::Cpuid();
    case L_HLT: return decoder::Hlt(d);
    case L_CLTS: return decoder::Clts();
    case L_ICEBP:
      // Raises the debug vector as a software interrupt without the IOPL check; the handler
      // returns to the instruction that follows.
      CPU_Interrupt(EXCEPTION_DB, CPU_INT_SOFTWARE | CPU_INT_NOIOPLCHECK, in.Next());
      return Flow::Jump;
    case L_RDTSC: return decoder::Rdtsc();
    case L_CACHE: return decoder::CacheFlush();
    default: return Fault(EXCEPTION_UD);
  }
  return kGoOn;
}

// -------------------------------------------------------------- operations
// The lazy-flag operations 1-57: family and width from the number.
template <class T> Step LazyOp(Instr& in, unsigned family) {
  // Truncation drops whatever the load form put above the operand width, so sign-extended and
  // zero-extended operands give the same result.
  const T a = T(in.op1), b = T(in.op2);
  // CMP and TEST only set flags: r stays equal to a, and op1 passes through unchanged.
  T r = a;
  switch (family) {
    case LF_ADD: r = alu::arith<alu::Op::ADD, T>(a, b); break;
    case LF_OR: r = alu::arith<alu::Op::OR, T>(a, b); break;
    case LF_ADC: r = alu::arith<alu::Op::ADC, T>(a, b); break;
    case LF_SBB: r = alu::arith<alu::Op::SBB, T>(a, b); break;
    case LF_AND: r = alu::arith<alu::Op::AND, T>(a, b); break;
    case LF_SUB: r = alu::arith<alu::Op::SUB, T>(a, b); break;
    case LF_XOR: r = alu::arith<alu::Op::XOR, T>(a, b); break;
    case LF_CMP: alu::arith<alu::Op::CMP, T>(a, b); break;
    case LF_INC: r = alu::inc<T>(a); break;
    case LF_DEC: r = alu::dec<T>(a); break;
    case LF_TEST: alu::test<T>(a, b); break;
    case LF_NEG: r = alu::neg<T>(a); break;
    default: {  // shifts and rotates; the count is 1-31
      // Indexed by family minus LF_SHL, so this order must match the order of the seven shift
      // families that start there.
      static constexpr alu::Shift kShift[] = {alu::Shift::SHL, alu::Shift::SHR, alu::Shift::SAR, alu::Shift::ROL,
                                              alu::Shift::ROR, alu::Shift::RCL, alu::Shift::RCR};
      const alu::Shift kind = kShift[family - LF_SHL];
      const unsigned count = in.op2;
      // Returning Flow::Next also skips Save, so the destination is not written back.
      if (alu::shift_changes_nothing<T>(kind, count)) return Flow::Next;
      r = alu::shift<T>(kind, a, count);
      break;
    }
  }
  in.op1 = r;
  return kGoOn;
}

template <class T> Step BitScan(Instr& in, bool forward) {
  T dst = 0;
  // The scan works on the operand cut to width T. The result goes through dst, so op1 is replaced
  // only when a bit was found.
  const bool found = forward ? alu::bsf<T>(T(in.op1), dst) : alu::bsr<T>(T(in.op1), dst);
  if (!found) return Flow::Next;  // ZF set, destination unchanged
  in.op1 = dst;
  return kGoOn;
}

template <class T> Flow Group7(const Instr& in) {
  if (in.Memory()) return decoder::Group7Memory<T, D>(in.reg, in.ea);
  return decoder::Group7Register<T>(in.reg, RegOf<T>(in.rm));
}

template <class T> Flow FarTransfer(Instr& in, bool call) {
  // The operand fetches are complete by now, so Next() is the return address a far call has to
  // save. Flow::Jump keeps the run loop from committing over the new EIP.
  decoder::FarTransfer<T>(call, in.op2, in.op1, in.Next());
  return Flow::Jump;
}

Step Operate(Instr& in) {
  const uint8_t o = in.e.op;
  if (o >= O_ADDb && o <= O_NEGd) {
    // Operations come in threes, for byte, word and dword, with the families in LF_ order. An
    // offset of 7 from O_ADDb gives family 7 / 3 = 2 and width 7 % 3 = 1, the word form. A new
    // operation inserted into this range would shift all that follow.
    const unsigned family = (o - O_ADDb) / 3;
    switch ((o - O_ADDb) % 3) {
      case 0: return LazyOp<uint8_t>(in, family);
      case 1: return LazyOp<uint16_t>(in, family);
      default: return LazyOp<uint32_t>(in, family);
    }
  }
  if (o >= O_COND && o < O_COND + 16) {
    // op1 is left alone because for a conditional jump it holds the displacement that Save adds.
    in.cond = alu::condition(o - O_COND);
    return kGoOn;
  }
  D& d = in.d;
  switch (o) {
    case O_NONE: break;
    case O_XCHGw: {
      // Half of the exchange happens here: the accumulator takes the register's value, and its old
      // value goes into op1 for the save kind to store. Only 16 bits move, so the upper half of
      // EAX is kept.
      const uint16_t t = reg_ax;
      reg_ax = uint16_t(in.op1);
      in.op1 = t;
      break;
    }
    case O_XCHGd: std::swap(reg_eax, in.op1); break;
    case O_IMULw: in.op1 = alu::imul2<uint16_t>(uint16_t(in.op1), uint16_t(in.op2)); break;
    case O_IMULd: in.op1 = alu::imul2<uint32_t>(in.op1, in.op2); break;
    case O_BOUNDw:
    case O_BOUNDd:
      // BOUND has no register form. op1 is the index to test, and the limits are read from memory
      // by BoundCheck, which finishes the instruction.
      if (!in.Memory()) return Fault(EXCEPTION_UD);
      if (o == O_BOUNDw) return decoder::BoundCheck<uint16_t, D>(d, in.modrm, in.ea, uint16_t(in.op1));
      return decoder::BoundCheck<uint32_t, D>(d, in.modrm, in.ea, in.op1);
    // The return address is pushed here and the jump is left to Save. A target read through ESP
    // was already loaded into op1, so the push cannot disturb it.
    case O_CALLNw: D::Push<uint16_t>(uint16_t(in.Next())); break;
    case O_CALLNd: D::Push<uint32_t>(in.Next()); break;
    case O_CALLFw: return FarTransfer<uint16_t>(in, true);
    case O_CALLFd: return FarTransfer<uint32_t>(in, true);
    case O_JMPFw: return FarTransfer<uint16_t>(in, false);
    case O_JMPFd: return FarTransfer<uint32_t>(in, false);
    // These moves use the ea that L_MOFFS computed; there is no ModRM byte, so GetE and SetE play
    // no part.
    case O_MOVmAL: D::Write<uint8_t>(in.ea, reg_al); break;
    case O_MOVALm: reg_al = D::Read<uint8_t>(in.ea); break;
    case O_MOVmAX: D::Write<uint16_t>(in.ea, reg_ax); break;
    case O_MOVAXm: reg_ax = D::Read<uint16_t>(in.ea); break;
    case O_MOVmEAX: D::Write<uint32_t>(in.ea, reg_eax); break;
    case O_MOVEAXm: reg_eax = D::Read<uint32_t>(in.ea); break;
    case O_INT:
    case O_INT_NOIOPL:
      // Only O_INT is subject to the IOPL check. The vector is cut to 8 bits, and Next() makes the
      // handler return behind the instruction.
      CPU_Interrupt(in.op1 & 0xff, o == O_INT ? CPU_INT_SOFTWARE : CPU_INT_SOFTWARE | CPU_INT_NOIOPLCHECK, in.Next());
      return Flow::Jump;
    // By now extra has served its purpose as the operand form, so it is reused to tell the S_LSEG
    // saves which segment register to load.
    case O_LDS: in.e.extra = ds; break;
    case O_LES: in.e.extra = es; break;
    case O_LFS: in.e.extra = fs; break;
    case O_LGS: in.e.extra = gs; break;
    case O_LSS: in.e.extra = ss; break;
    case O_LOOP:
    case O_LOOPZ:
    case O_LOOPNZ:
    case O_JCXZ: {
      using enum decoder::LoopKind;
      const unsigned kind = o == O_LOOP ? kLoop : o == O_LOOPZ ? kLoopE : o == O_LOOPNZ ? kLoopNE : kJcxz;
      // When the branch is not taken the instruction ends here and Save is skipped. When it is
      // taken, Save jumps by the displacement in op1; in.cond is not set on this path.
      if (!decoder::LoopTaken(d, kind)) return Flow::Next;
      break;
    }
    case O_INb: return decoder::PortAccess<uint8_t, false>(in.op1);
    case O_INw: return decoder::PortAccess<uint16_t, false>(in.op1);
    case O_INd: return decoder::PortAccess<uint32_t, false>(in.op1);
    case O_OUTb: return decoder::PortAccess<uint8_t, true>(in.op1);
    case O_OUTw: return decoder::PortAccess<uint16_t, true>(in.op1);
    case O_OUTd: return decoder::PortAccess<uint32_t, true>(in.op1);
    case O_NOT: in.op1 = ~in.op1; break;
    // The immediate is the divisor: AL 63 with base 10 gives AH 6 and AL 3. A base of 0 raises the
    // divide error.
    case O_AAM: return alu::aam(uint8_t(in.op1)) ? Flow::Next : Fault(EXCEPTION_DE);
    case O_AAD: alu::aad(uint8_t(in.op1)); return Flow::Next;
    case O_MULb: case O_IMUL1b: case O_DIVb: case O_IDIVb:
      // The four operations are three numbers apart, since each has a byte, word and dword form.
      // The division turns the distance into 0 for MUL, 1 for IMUL, 2 for DIV and 3 for IDIV.
      return decoder::MulDivAcc<uint8_t>((o - O_MULb) / 3, uint8_t(in.op1));
    case O_MULw: case O_IMUL1w: case O_DIVw: case O_IDIVw:
      return decoder::MulDivAcc<uint16_t>((o - O_MULw) / 3, uint16_t(in.op1));
    case O_MULd: case O_IMUL1d: case O_DIVd: case O_IDIVd:
      return decoder::MulDivAcc<uint32_t>((o - O_MULd) / 3, in.op1);
    case O_CALLBACK: return decoder::CallbackExit(d, in.op1);
    case O_SHLDw: in.op1 = alu::shld16(uint16_t(in.op1), uint16_t(in.op2), in.op3); break;
    case O_SHLDd: in.op1 = alu::shld32(in.op1, in.op2, in.op3); break;
    case O_SHRDw: in.op1 = alu::shrd16(uint16_t(in.op1), uint16_t(in.op2), in.op3); break;
    case O_SHRDd: in.op1 = alu::shrd32(in.op1, in.op2, in.op3); break;
    case O_GRP6w:  // protected mode checked by the load kind
    // Both operand sizes use a 16-bit operand here, since the members work on selectors.
    case O_GRP6d: return decoder::Group6Member(in.reg, EOf<uint16_t>{in});
    case O_GRP7w: return Group7<uint16_t>(in);
    case O_GRP7d: return Group7<uint32_t>(in);
    case O_MOVCRr:
    case O_MOVDRr:
    case O_MOVTRr: {
      using enum decoder::SpecialReg;
      const auto kind = o == O_MOVCRr ? CR : o == O_MOVDRr ? DR : TR;
      // A true result means an exception is pending, and it is delivered in place of the normal
      // step to the next instruction.
      return decoder::WriteSpecial(kind, in.reg, in.op1) ? decoder::PendingFault() : Flow::Next;
    }
    case O_MOVrCR:
    case O_MOVrDR:
    case O_MOVrTR: {
      using enum decoder::SpecialReg;
      uint32_t v = 0;
      if (decoder::ReadSpecial(o == O_MOVrCR ? CR : o == O_MOVrDR ? DR : TR, in.reg, v)) return decoder::PendingFault();
      in.op1 = v;
      break;
    }
    case O_LAR:
    case O_LSL: {
      // Starts with the destination's old value, so if the lookup leaves v alone, the save writes
      // back what was already there.
      Bitu v = in.op2;
      if (o == O_LAR) CPU_LAR(in.op1 & 0xffff, v);
      else CPU_LSL(in.op1 & 0xffff, v);
      in.op1 = uint32_t(v);
      break;
    }
    case O_ARPL: {
      // A copy that CPU_ARPL may change in place; op1 then takes it, adjusted or not, for the save
      // kind.
      Bitu sel = in.op1 & 0xffff;
      CPU_ARPL(sel, in.op2 & 0xffff);
      in.op1 = uint32_t(sel);
      break;
    }
    case O_BTw: case O_BTSw: case O_BTRw: case O_BTCw:
      in.op1 = alu::bit_op<uint16_t>(o - O_BTw, uint16_t(in.op1), in.op2);
      break;
    case O_BTd: case O_BTSd: case O_BTRd: case O_BTCd:
      in.op1 = alu::bit_op<uint32_t>(o - O_BTd, in.op1, in.op2);
      break;
    case O_BSFw: return BitScan<uint16_t>(in, true);
    case O_BSRw: return BitScan<uint16_t>(in, false);
    case O_BSFd: return BitScan<uint32_t>(in, true);
    case O_BSRd: return BitScan<uint32_t>(in, false);
    case O_BSWAPw:
    case O_BSWAPd:
      if (!decoder::Exists<0x1c8>()) return Fault(EXCEPTION_UD);
      // The dword form reverses the bytes, 0x12345678 becoming 0x78563412; the word form gives 0.
      in.op1 = o == O_BSWAPw ? 0 : __builtin_bswap32(in.op1);
      break;
    // op1 already holds the destination's value from the load, so the helper compares that and
    // uses EOf for the store. It finishes the instruction, and Save is not reached.
    case O_CMPXCHGb: return decoder::CmpxchgStore<uint8_t>(EOf<uint8_t>{in}, uint8_t(in.op1), in.G<uint8_t>());
    case O_CMPXCHGw: return decoder::CmpxchgStore<uint16_t>(EOf<uint16_t>{in}, uint16_t(in.op1), in.G<uint16_t>());
    case O_CMPXCHGd: return decoder::CmpxchgStore<uint32_t>(EOf<uint32_t>{in}, in.op1, in.G<uint32_t>());
    // For FPU escapes the save field carries the escape number, not a save kind, so this case must
    // return and never fall through to Save.
    case O_FPU: return decoder::FpuDispatch(in.e.save & 7, in.modrm, in.ea) ? Fault(EXCEPTION_UD) : Flow::Next;
    default: return Fault(EXCEPTION_UD);
  }
  return kGoOn;
}

// ------------------------------------------------------------- save kinds
Flow Save(Instr& in) {
  const uint32_t v = in.op1;
  switch (in.e.save) {
    case S_NONE: break;
    case S_COND_Eb: in.SetE<uint8_t>(in.cond ? 1 : 0); break;
    case S_Eb_CSCHECK:
      // The check has to come before the store. When it reports a fault, Flow::Jump leaves EIP
      // uncommitted and nothing is written.
      if (decoder::CodeSegmentStoreFaults(in.d, in.modrm)) return Flow::Jump;
      [[fallthrough]];
    case S_Eb: in.SetE<uint8_t>(uint8_t(v)); break;
    case S_Gb: in.G<uint8_t>() = uint8_t(v); break;
    case S_EbGb:  // register first, so that XADD of a register with itself keeps the sum
      // The reg operand takes op2 and the r/m operand takes op1. After an F_GbEb load with reg 3
      // and r/m 5, an addition leaves op1 at 8 and op2 at 5, so reg becomes 5 and r/m 8.
      in.G<uint8_t>() = uint8_t(in.op2);
      in.SetE<uint8_t>(uint8_t(v));
      break;
    case S_Ew: in.SetE<uint16_t>(uint16_t(v)); break;
    case S_Gw: in.G<uint16_t>() = uint16_t(v); break;
    case S_EwGw:
      in.G<uint16_t>() = uint16_t(in.op2);
      in.SetE<uint16_t>(uint16_t(v));
      break;
    case S_Ed: in.SetE<uint32_t>(v); break;
    case S_Gd: in.G<uint32_t>() = v; break;
    case S_EdGd:
      in.G<uint32_t>() = in.op2;
      in.SetE<uint32_t>(v);
      break;
    case S_EwMem_EdReg:
      // The destination width depends on the operand: memory receives only 16 bits, while a
      // register is written in full.
      if (in.Memory()) D::Write<uint16_t>(in.ea, uint16_t(v));
      else *RegDword(in.rm) = v;
      break;
    case S_REGb: *RegByte(in.e.extra) = uint8_t(v); break;
    case S_REGw: *RegWord(in.e.extra) = uint16_t(v); break;
    case S_REGd: *RegDword(in.e.extra) = v; break;
    case S_PUSHw: D::Push<uint16_t>(uint16_t(v)); break;
    case S_PUSHd: D::Push<uint32_t>(v); break;
    case S_MOVSEG: return decoder::MovToSegment(in.reg, uint16_t(v));
    case S_LSEGw:
    case S_LSEGd:
      // The segment register is loaded first, so if that faults the general register keeps its old
      // value.
      if (CPU_SetSegGeneral(SegNames(in.e.extra), in.op2 & 0xffff)) return decoder::PendingFault();
      if (in.e.save == S_LSEGw) in.G<uint16_t>() = uint16_t(v);
      else in.G<uint32_t>() = v;
      break;
    case S_JMPw_IF:
      if (!in.cond) break;
      [[fallthrough]];
    // The sum is cut to 16 bits, so the jump wraps within 64 KB: 0xFFF0 + 0x20 gives 0x0010.
    case S_JMPw: reg_eip = uint16_t(in.Next() + v); return Flow::Jump;
    case S_JMPd_IF:
      if (!in.cond) break;
      [[fallthrough]];
    // Unsigned addition wraps, which makes backward jumps work: a displacement of 0xFFFFFFFE moves
    // back by 2.
    case S_JMPd: reg_eip = in.Next() + v; return Flow::Jump;
    // Here op1 is an absolute offset, not a displacement; a 16-bit target was zero-extended when
    // it was loaded.
    case S_EIP: reg_eip = v; return Flow::Jump;
    case S_RETN_Iw: {
      // The load stage has already popped the return address into op1, so releasing these bytes
      // drops the arguments that lay above it.
      const uint16_t bytes = in.d.Fetchw();
      D::Release(bytes);
      reg_eip = v;
      return Flow::Jump;
    }
    default: return Fault(EXCEPTION_UD);
  }
  return Flow::Next;
}

// ------------------------------------------------------------- the pipeline
Flow Execute(Instr& in) {
  D& d = in.d;
  // Prefixes cost nothing; more than the chip's instruction length raises
  // #GP(0), so a page of prefixes cannot hold the host.
  for (unsigned prefixes = 0;; prefixes++) {
    if (prefixes > decoder::kMaxPrefixBytes) return Fault(EXCEPTION_GP);
    // op_index adds 0x100 for the 0F map and 0x200 for 32-bit operands, so 0F AF with 32-bit
    // operands looks up entry 0x3AF. It is added afresh each round because the prefix before may
    // have changed it.
    in.index = unsigned(d.op_index) + d.Fetchb();
    in.e = OpCodeTable[in.index];
    switch (in.e.load) {
      case L_PRE_SEG: d.Override(SegNames(in.e.extra)); continue;
      case L_LOCK:
        if (decoder::LockFaults(d)) return Fault(EXCEPTION_UD);
        continue;
      // OR keeps the operand-size bit, so a size prefix ahead of 0F still selects the right half
      // of the table.
      case L_PRE_0F: d.op_index |= 0x100; continue;
      // Assigned from the code segment's default and not toggled, so repeating the prefix has no
      // further effect. The address-size prefix below works the same way.
      case L_PRE_OPSIZE: d.op_index = cpu.code32 ? 0 : 0x200; continue;
      case L_PRE_ADDRSIZE: d.addr32 = !cpu.code32; continue;
      case L_PRE_REPZ:
      case L_PRE_REPNZ:
        d.rep = true;
        // Each REP prefix overwrites the kind, so the last one before the opcode decides.
        in.rep_zf = in.e.load == L_PRE_REPZ;
        continue;
      default: break;
    }
    break;
  }
  // The test is whether a Flow is present, not which one: Flow::Next from a stage also ends the
  // instruction here.
  if (const Step s = Load(in)) return *s;
  if (const Step s = Operate(in)) return *s;
  return Save(in);
}

}  // namespace

Bits CPU_Core_Full_Run() {
  // Called once per run and not per instruction, so what one instruction gave back is still known
  // to the next one in the loop.
  decoder::ForgetGivenBackUnit();
  // The unit is charged before the instruction runs, so helpers that give it back adjust a count
  // already lowered. The test sees the old value: a count of 1 runs one more instruction, and a
  // failed test at 0 leaves -1.
  while (CPU_Cycles-- > 0) {
    Instr in;
    // A new Instr for each pass means no prefix, operand or REP kind carries over from the
    // instruction before.
    in.d.Begin(FullFetch::Begin());
    switch (Execute(in)) {
      // EIP is stored only now, so until this point it still names the start of the instruction,
      // as a fault or a cut string needs.
      case Flow::Next: in.d.Commit(); break;
      // EIP is already right: a jump target, a handler's entry, or the start of a string
      // instruction that must resume.
      case Flow::Jump: break;
      case Flow::End:
        in.d.Commit();
        // Flags are evaluated lazily inside the loop, so they are written out in full before
        // control returns to the caller.
        FillFlags();
        return 0;
      case Flow::EndJumped: FillFlags(); return 0;
      case Flow::Callback: return Bits(in.d.callback);
    }
  }
  FillFlags();
  return 0;
}

// Nothing to prepare: the decode state is built anew for each instruction.
void CPU_Core_Full_Init() {}
