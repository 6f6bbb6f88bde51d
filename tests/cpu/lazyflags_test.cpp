// Lazy condition flags: every byte-operand pair per kind against flags
// computed independently by widened arithmetic and, on x86-64 hosts,
// against the host processor's own flags where the chip defines them;
// getters against FillFlags for every kind; the listed edge cases.
#include <gtest/gtest.h>

#include <random>

#include "cpu/alu.h"
#include "cpu/lazyflags.h"

namespace {

// The six condition flags. Masking with this removes the other EFLAGS bits, such as the fixed bit
// 1 that the tests store as 2.
constexpr Bitu kCond = FLAG_CF | FLAG_PF | FLAG_AF | FLAG_ZF | FLAG_SF | FLAG_OF;

// Collects the flags from the pending record without folding it. It has to run before FillFlags,
// which resets kind to t_NONE and so discards the record the getters work from.
Bitu Getters() {
  Bitu f = 0;
  if (get_CF()) f |= FLAG_CF;
  if (get_PF()) f |= FLAG_PF;
  if (get_AF()) f |= FLAG_AF;
  if (get_ZF()) f |= FLAG_ZF;
  if (get_SF()) f |= FLAG_SF;
  if (get_OF()) f |= FLAG_OF;
  return f;
}

// Writes a record directly instead of running an operation, so tests can also try operands and
// results that no instruction would leave together. reg_flags stays as the caller set it.
void Record(uint32_t op1, uint32_t op2, uint32_t res, Bitu kind, Bitu carry = 0) {
  lflags.op1 = op1;
  lflags.op2 = op2;
  lflags.res = res;
  lflags.kind = kind;
  lflags.carry_in = carry;
}

Bitu Szp(uint8_t r) {
  Bitu f = 0;
  if (r == 0) f |= FLAG_ZF;
  if (r & 0x80) f |= FLAG_SF;
  // PF is set for an even number of one bits, so 0 gives ZF and PF, 0x80 gives SF alone and 0x7f,
  // with seven ones, gives none of the three.
  if (!(__builtin_popcount(r) & 1)) f |= FLAG_PF;
  return f;
}

// Flags of the byte operations from widened arithmetic.
Bitu Reference(LazyFamily fam, uint8_t a, uint8_t b, unsigned cin, uint8_t& r) {
  // The operands are kept in two readings: the unsigned sum or difference shows CF by leaving 0 to
  // 255, the signed one shows OF by leaving -128 to 127. For 80h + 80h these are 256 and -256, so
  // both flags are set while r is 0.
  const int sa = int8_t(a), sb = int8_t(b);
  int wide = 0, swide = 0;
  Bitu f = 0;
  switch (fam) {
    case LF_ADD: case LF_ADC:
      wide = a + b + (fam == LF_ADC ? cin : 0);
      swide = sa + sb + (fam == LF_ADC ? int(cin) : 0);
      r = uint8_t(wide);
      if (wide > 0xff) f |= FLAG_CF;
      // AF is the carry out of the low four bits: 0Fh + 01h gives 10h and sets it.
      if (((a & 0xf) + (b & 0xf) + (fam == LF_ADC ? cin : 0)) > 0xf) f |= FLAG_AF;
      if (swide < -128 || swide > 127) f |= FLAG_OF;
      break;
    // With a = 10h, b = FFh and a borrow, wide is 16 - 255 - 1 = -240, which sets CF and leaves r
    // at 10h; the signed result is 16, so OF stays clear. CMP gets its difference in r here,
    // although the instruction stores nothing.
    case LF_SUB: case LF_SBB: case LF_CMP:
      wide = a - b - (fam == LF_SBB ? int(cin) : 0);
      swide = sa - sb - (fam == LF_SBB ? int(cin) : 0);
      r = uint8_t(wide);
      if (wide < 0) f |= FLAG_CF;
      if (int(a & 0xf) - int(b & 0xf) - (fam == LF_SBB ? int(cin) : 0) < 0) f |= FLAG_AF;
      if (swide < -128 || swide > 127) f |= FLAG_OF;
      break;
    // The logic operations add no flag of their own, so CF and OF stay clear and only the result's
    // ZF, SF and PF are returned.
    case LF_AND: case LF_TEST: r = a & b; break;
    case LF_OR: r = a | b; break;
    case LF_XOR: r = a ^ b; break;
    // INC and DEC do not touch CF, so it is missing here and the caller adds the incoming carry to
    // the expected flags.
    case LF_INC:
      r = uint8_t(a + 1);
      if ((a & 0xf) == 0xf) f |= FLAG_AF;
      if (a == 0x7f) f |= FLAG_OF;
      break;
    case LF_DEC:
      r = uint8_t(a - 1);
      if ((a & 0xf) == 0) f |= FLAG_AF;
      if (a == 0x80) f |= FLAG_OF;
      break;
    // NEG is 0 - a: any nonzero operand borrows and sets CF, and 80h is its own negation, the one
    // case that overflows.
    case LF_NEG:
      r = uint8_t(-a);
      if (a) f |= FLAG_CF;
      if (a & 0xf) f |= FLAG_AF;
      if (a == 0x80) f |= FLAG_OF;
      break;
    default: break;
  }
  return f | Szp(r);
}

#if defined(__x86_64__)
// The host processor's flags after the same byte operation.
Bitu Host(LazyFamily fam, uint8_t a, uint8_t b, unsigned cin) {
  uint64_t fl = 0;
  uint8_t x = a;
  const uint64_t c = cin;
// The bt copies bit 0 of c into the host's carry, which feeds adc and sbb and shows that inc and
// dec preserve it. Load, operation and flag read share one asm statement so that the compiler
// cannot place an instruction that changes flags between them.
#define HOST_OP(insn) \
  asm volatile("bt $0, %[c]\n\t" insn " %[b], %[x]\n\tpushfq\n\tpopq %[fl]" \
               : [x] "+q"(x), [fl] "=r"(fl) : [b] "q"(b), [c] "r"(c) : "cc")
#define HOST_UNARY(insn) \
  asm volatile("bt $0, %[c]\n\t" insn " %[x]\n\tpushfq\n\tpopq %[fl]" : [x] "+q"(x), [fl] "=r"(fl) : [c] "r"(c) : "cc")
  switch (fam) {
    case LF_ADD: HOST_OP("addb"); break;
    case LF_ADC: HOST_OP("adcb"); break;
    // CMP sets the same flags as SUB, and TEST the same as AND. The changed x does no harm, since
    // only the flags are returned.
    case LF_SUB: case LF_CMP: HOST_OP("subb"); break;
    case LF_SBB: HOST_OP("sbbb"); break;
    case LF_AND: case LF_TEST: HOST_OP("andb"); break;
    case LF_OR: HOST_OP("orb"); break;
    case LF_XOR: HOST_OP("xorb"); break;
    case LF_INC: HOST_UNARY("incb"); break;
    case LF_DEC: HOST_UNARY("decb"); break;
    case LF_NEG: HOST_UNARY("negb"); break;
    default: break;
  }
#undef HOST_OP
#undef HOST_UNARY
  return Bitu(fl) & kCond;
}
#endif

// Runs the kernel the decoders use and returns the folded flags.
Bitu Kernel(LazyFamily fam, uint8_t a, uint8_t b, unsigned cin, uint8_t& r) {
  // The incoming carry is handed over as a folded flag: with kind t_NONE no record is pending, so
  // the carry in reg_flags is the current one. The 2 is the EFLAGS bit that is always set.
  reg_flags = 2 | (cin ? Bitu(FLAG_CF) : Bitu(0));
  lflags.kind = t_NONE;
  switch (fam) {
    case LF_ADD: r = alu::arith<alu::Op::ADD, uint8_t>(a, b); break;
    case LF_OR: r = alu::arith<alu::Op::OR, uint8_t>(a, b); break;
    case LF_ADC: r = alu::arith<alu::Op::ADC, uint8_t>(a, b); break;
    case LF_SBB: r = alu::arith<alu::Op::SBB, uint8_t>(a, b); break;
    case LF_AND: r = alu::arith<alu::Op::AND, uint8_t>(a, b); break;
    case LF_SUB: r = alu::arith<alu::Op::SUB, uint8_t>(a, b); break;
    case LF_XOR: r = alu::arith<alu::Op::XOR, uint8_t>(a, b); break;
    case LF_CMP: r = alu::arith<alu::Op::CMP, uint8_t>(a, b); break;
    case LF_TEST: alu::test<uint8_t>(a, b); r = a & b; break;
    case LF_INC: r = alu::inc<uint8_t>(a); break;
    case LF_DEC: r = alu::dec<uint8_t>(a); break;
    case LF_NEG: r = alu::neg<uint8_t>(a); break;
    default: break;
  }
  // The getters are read while the record is still pending, then FillFlags folds it; both routes
  // must yield the same six flags.
  const Bitu via_getters = Getters();
  FillFlags();
  EXPECT_EQ(lflags.kind, t_NONE);
  EXPECT_EQ(via_getters, reg_flags & kCond) << "getters and FillFlags differ";
  return reg_flags & kCond;
}

TEST(LazyFlags, ByteOperationsAgainstReferenceAndHost) {
  const LazyFamily families[] = {LF_ADD, LF_OR, LF_ADC, LF_SBB, LF_AND, LF_SUB, LF_XOR,
                                 LF_CMP, LF_INC, LF_DEC, LF_TEST, LF_NEG};
  for (LazyFamily fam : families) {
    const bool unary = fam == LF_INC || fam == LF_DEC || fam == LF_NEG;
    // The chip leaves AF undefined after the logic operations.
    const bool logic = fam == LF_AND || fam == LF_OR || fam == LF_XOR || fam == LF_TEST;
    const Bitu mask = logic ? kCond & ~FLAG_AF : kCond;
    int failures = 0;
    for (unsigned cin = 0; cin < 2; cin++) {
      for (unsigned a = 0; a < 256; a++) {
        // The unary operations ignore b, so one pass with b = 0 covers them; the others run all
        // 65536 pairs for each carry.
        for (unsigned b = 0; b < (unary ? 1u : 256u); b++) {
          uint8_t r_kernel = 0, r_ref = 0;
          const Bitu got = Kernel(fam, uint8_t(a), uint8_t(b), cin, r_kernel);
          Bitu want = Reference(fam, uint8_t(a), uint8_t(b), cin, r_ref);
          if (fam == LF_INC || fam == LF_DEC) want |= cin ? Bitu(FLAG_CF) : Bitu(0);  // carry kept
          if (fam == LF_TEST || fam == LF_CMP) r_kernel = r_ref;          // not written
          if ((got & mask) != (want & mask) || r_kernel != r_ref) {
            // Only the first four mismatches of a family are printed, but all are counted. The
            // host comparison shares the counter, so a broken kernel does not flood the log.
            if (++failures < 5) ADD_FAILURE() << "family " << fam << " a=" << a << " b=" << b << " cin=" << cin
                                               << std::hex << " got " << got << " want " << want;
          }
#if defined(__x86_64__)
          const Bitu host = Host(fam, uint8_t(a), uint8_t(b), cin);
          if ((got & mask) != (host & mask)) {
            if (++failures < 5) ADD_FAILURE() << "host: family " << fam << " a=" << a << " b=" << b << " cin=" << cin
                                               << std::hex << " got " << got << " host " << host;
          }
#endif
        }
      }
    }
    EXPECT_EQ(failures, 0) << "family " << fam;
  }
}

// Shifts of a byte by counts 1-31: CF, ZF, SF, PF against the reference
// where the chip defines them (count below the width), OF for count 1.
TEST(LazyFlags, ByteShifts) {
  for (unsigned kind = 0; kind < 3; kind++) {
    const alu::Shift op = kind == 0 ? alu::Shift::SHL : kind == 1 ? alu::Shift::SHR : alu::Shift::SAR;
    for (unsigned a = 0; a < 256; a++) {
      for (unsigned count = 1; count < 32; count++) {
        lflags.kind = t_NONE;
        reg_flags = 2;
        const uint8_t r = alu::shift<uint8_t>(op, uint8_t(a), count);
        const Bitu g = Getters();
        FillFlags();
        ASSERT_EQ(g, reg_flags & kCond) << "kind " << kind << " a=" << a << " count=" << count;
        uint8_t want;
        bool cf;
        // From count 8 on, the result and the carry consist of copies of the sign bit, so larger
        // counts give the same answer as 8.
        const unsigned c = op == alu::Shift::SAR ? std::min(count, 8u) : count;
        if (op == alu::Shift::SHL) {
          want = uint8_t(a << count);
          // The last bit shifted out of a byte lands in bit 8: 81h << 1 is 102h, so CF is set.
          // Past count 8 only zeros leave the byte.
          cf = count <= 8 && ((a << count) & 0x100);
        } else if (op == alu::Shift::SHR) {
          want = uint8_t(a >> count);
          // The last bit to leave on the right is bit count - 1: for a = 4 and count 3 that is bit
          // 2, so CF is set and the result is 0.
          cf = count <= 8 && ((a >> (count - 1)) & 1);
        } else {
          want = uint8_t(int8_t(a) >> c);
          cf = (int8_t(a) >> (c - 1)) & 1;
        }
        ASSERT_EQ(r, want) << "kind " << kind << " a=" << a << " count=" << count;
        if (count < 8) {
          ASSERT_EQ(bool(reg_flags & FLAG_CF), cf) << "kind " << kind << " a=" << a << " count=" << count;
          ASSERT_EQ(reg_flags & (FLAG_ZF | FLAG_SF | FLAG_PF), Szp(r));
        }
        if (count == 1) {
          // SHL overflows when the sign changes, as in 40h to 80h. SHR takes OF from the old top
          // bit, and SAR by 1 never overflows.
          bool of = op == alu::Shift::SHL ? bool((r ^ a) & 0x80) : op == alu::Shift::SHR ? bool(a & 0x80) : false;
          ASSERT_EQ(bool(reg_flags & FLAG_OF), of) << "kind " << kind << " a=" << a;
        }
      }
    }
  }
}

// One handwritten record and the flags the getters must report for it. For the shift kinds op2 is
// the count, and in the SHLDw case op1 packs both words, destination on top.
struct Case {
  const char* what;
  uint32_t op1, op2, res;
  Bitu kind, carry;
  Bitu flags;  // expected condition flags
};

TEST(LazyFlags, ListedCases) {
  // Several records carry bits above the operand width, because a byte kind must look at the low
  // byte alone: FFFFFF01h twice with result FFFFFF02h counts as 1 + 1 = 2 and sets nothing.
  const Case cases[] = {
      {"ADDb 80h+80h", 0x80, 0x80, 0x00, t_ADDb, 0, FLAG_CF | FLAG_PF | FLAG_ZF | FLAG_OF},
      {"SUBb 0-1", 0x00, 0x01, 0xff, t_SUBb, 0, FLAG_CF | FLAG_PF | FLAG_AF | FLAG_SF},
      {"DECb 80h", 0x80, 0, 0x7f, t_DECb, 0, FLAG_OF | FLAG_AF},
      {"SHRb 80h by 1", 0x80, 1, 0x40, t_SHRb, 0, FLAG_OF | FLAG_AF},
      {"SHRb C0h by 1", 0xc0, 1, 0x60, t_SHRb, 0, FLAG_OF | FLAG_AF | FLAG_PF},
      {"SHRb C0h by 2", 0xc0, 2, 0x30, t_SHRb, 0, FLAG_AF | FLAG_PF},
      {"SHLw count 17", 0xffff, 17, 0, t_SHLw, 0, FLAG_AF | FLAG_ZF | FLAG_PF | FLAG_OF},
      {"SARb 80h by 8", 0x80, 8, 0xff, t_SARb, 0, FLAG_CF | FLAG_AF | FLAG_SF | FLAG_PF},
      {"NEGb 0", 0, 0, 0, t_NEGb, 0, FLAG_ZF | FLAG_PF},
      {"NEGb 80h", 0x80, 0, 0x80, t_NEGb, 0, FLAG_CF | FLAG_SF | FLAG_OF},
      {"NEGb 0 with stale bits", 0x1200, 0, 0x3400, t_NEGb, 0, FLAG_ZF | FLAG_PF},
      {"SBBb carry, FFh", 0x10, 0xff, 0x10, t_SBBb, 1, FLAG_CF | FLAG_AF},
      {"SHLDw 8000h,0 by 1", 0x80000000, 1, 0, t_SHLDw, 0, FLAG_CF | FLAG_ZF | FLAG_PF | FLAG_OF},
      {"SHRDd", 0x00000003, 1, 0x80000001, t_SHRDd, 0, FLAG_CF | FLAG_SF | FLAG_OF},
      {"ADDb after a dword", 0xffffff01, 0xffffff01, 0xffffff02, t_ADDb, 0, 0},
      {"RCRw as SHR for CF", 0x0002, 2, 0, t_RCRw, 0, FLAG_CF | FLAG_PF},
      {"DIV", 5, 5, 5, t_DIV, 0, FLAG_PF},
  };
  for (const Case& c : cases) {
    reg_flags = 2;
    Record(c.op1, c.op2, c.res, c.kind, c.carry);
    EXPECT_EQ(Getters(), c.flags) << c.what;
    // Kinds from t_ROLb up to t_NEGb can be read through the getters but are not folded, so the
    // FillFlags half is left out for them.
    if (c.kind < t_ROLb || c.kind >= t_NEGb) {
      const Bitu filled = FillFlags();
      // For DIV the getters derive PF from the result 5, while folding just returns the stored
      // flags, here 2, so the two cannot be compared.
      if (c.kind != t_DIV) {
        EXPECT_EQ(filled & kCond, c.flags) << c.what;
      }
      EXPECT_EQ(lflags.kind, t_NONE) << c.what;
    }
  }
  // INC keeps the carry folded before it.
  reg_flags = 2 | FLAG_CF;
  Record(0x7f, 0, 0x80, t_INCb);
  EXPECT_EQ(Getters(), FLAG_CF | FLAG_OF | FLAG_SF | FLAG_AF);
  EXPECT_EQ(FillFlags(), 2 | FLAG_CF | FLAG_OF | FLAG_SF | FLAG_AF);
  // ADDb 80h+80h folded into EFLAGS = 2.
  reg_flags = 2;
  Record(0x80, 0x80, 0, t_ADDb);
  // 847h is OF 800h, ZF 40h, PF 4, the fixed 2 and CF 1. AF is absent since the low digits add up
  // to 0.
  EXPECT_EQ(FillFlags(), Bitu(0x847));
}

// The kinds no instruction produces, MUL and DIV, and NONE.
TEST(LazyFlags, UnproducedKinds) {
  const Bitu stored = 2 | FLAG_CF | FLAG_ZF | FLAG_OF;
  for (Bitu kind : {Bitu(t_ROLb), Bitu(t_RCLd), Bitu(t_NOTDONE), Bitu(99)}) {
    reg_flags = stored;
    Record(1, 1, 0, kind);
    // For these kinds FillFlags returns 0 instead of the flags and leaves both the record and
    // reg_flags alone. FillFlagsNoCFOF does discard the record, again without changing reg_flags.
    EXPECT_EQ(FillFlags(), 0u) << kind;
    EXPECT_EQ(lflags.kind, kind);
    EXPECT_EQ(reg_flags, stored);
    FillFlagsNoCFOF();
    EXPECT_EQ(lflags.kind, t_NONE) << kind;
    EXPECT_EQ(reg_flags, stored);
  }
  for (Bitu kind : {Bitu(t_MUL), Bitu(t_DIV), Bitu(t_NONE)}) {
    reg_flags = stored;
    Record(1, 1, 0, kind);
    EXPECT_EQ(FillFlags(), stored) << kind;
    EXPECT_EQ(lflags.kind, t_NONE);
  }
  reg_flags = stored;
  Record(1, 1, 0, t_MUL);
  // ZF is stored but not reported, and PF is reported but not stored: until the record is folded
  // the getters do not simply return reg_flags for this kind.
  EXPECT_EQ(Getters(), FLAG_CF | FLAG_PF | FLAG_OF);  // PF from res 0
}

// For every kind and random records, getters equal FillFlags' bits (the
// double shifts keep AF in EFLAGS while their getter says clear), and
// FillFlagsNoCFOF folds the same PF AF ZF SF and keeps CF and OF.
TEST(LazyFlags, GettersAgreeWithFolding) {
  // The fixed seed repeats the same records on every run, so a reported failure can be reproduced.
  std::mt19937 rng(1234);
  for (Bitu kind = 0; kind <= t_NOTDONE; kind++) {
    for (int i = 0; i < 2000; i++) {
      // Shift kinds read op2 as a count, and values up to 39 also reach past the width of a dword.
      const uint32_t op1 = rng(), op2 = rng() % 40;
      // About half of the results have their low byte cleared, because a random byte is zero only
      // once in 256 and ZF of the byte kinds would hardly be tested.
      uint32_t res = rng() & (rng() & 1 ? 0xffffffff : 0xff00ff00);
      // NEG's AF reads op1 in the getter and res when folded: the same
      // only for a consistent record.
      if (kind >= t_NEGb && kind <= t_NEGd) res = 0 - op1;
      const Bitu stored = 2 | (rng() & kCond);
      reg_flags = stored;
      Record(op1, op2, res, kind, rng() & 1);
      Bitu g = Getters();
      const bool folds = kind == 0 || (kind < t_ROLb) || (kind >= t_NEGb && kind <= t_DIV);
      FillFlagsNoCFOF();
      const Bitu partial = reg_flags;
      // The partial fold changed reg_flags and used up the record, so both are set again before
      // the full fold. The random carry was not kept in a local and is read back from lflags.
      reg_flags = stored;
      Record(op1, op2, res, kind, lflags.carry_in);
      const Bitu filled = FillFlags();
      if (!folds) {
        EXPECT_EQ(filled, 0u);
        continue;
      }
      if (kind >= t_SHLDw && kind <= t_SHRDd) g = (g & ~FLAG_AF) | (stored & FLAG_AF);
      // MUL and DIV fold to the stored flags, whatever the getters derived from the record, so the
      // expectation is replaced.
      if (kind == t_MUL || kind == t_DIV) g = stored & kCond;
      ASSERT_EQ(g, filled & kCond) << "kind " << kind << std::hex << " op1 " << op1 << " op2 " << op2 << " res " << res;
      ASSERT_EQ(partial & (FLAG_CF | FLAG_OF), stored & (FLAG_CF | FLAG_OF)) << "kind " << kind;
      ASSERT_EQ(partial & (FLAG_PF | FLAG_AF | FLAG_ZF | FLAG_SF), filled & (FLAG_PF | FLAG_AF | FLAG_ZF | FLAG_SF))
          << "kind " << kind;
    }
  }
}

TEST(LazyFlags, ParityTable) {
  // The table holds the PF bit itself, 4 for an even number of ones and 0 for an odd one: entry 3
  // is 4 and entry 1 is 0.
  for (unsigned i = 0; i < 256; i++) EXPECT_EQ(parity_lookup[i], (__builtin_popcount(i) & 1) ? 0 : 4) << i;
}

}  // namespace

#if defined(__x86_64__)
namespace {

template <class T> constexpr const char* Suffix() { return sizeof(T) == 2 ? "w" : "l"; }

// The host's flags for a word or dword operation op (0-7 in group-1 order,
// 8 INC, 9 DEC, 10 NEG) with carry in.
template <class T> Bitu HostWide(unsigned op, T a, T b, unsigned cin, T& r) {
  uint64_t fl = 0, c = cin;
  T x = a;
#define WIDE(insn) asm volatile("bt $0, %[c]\n\t" insn " %[b], %[x]\n\tpushfq\n\tpopq %[fl]" \
                                : [x] "+r"(x), [fl] "=r"(fl) : [b] "r"(b), [c] "r"(c) : "cc")
#define WIDE1(insn) asm volatile("bt $0, %[c]\n\t" insn " %[x]\n\tpushfq\n\tpopq %[fl]" \
                                 : [x] "+r"(x), [fl] "=r"(fl) : [c] "r"(c) : "cc")
  // The mnemonic's suffix has to match the register size that T gives the operands, so each width
  // has its own switch.
  if constexpr (sizeof(T) == 2) {
    switch (op) {
      case 0: WIDE("addw"); break; case 1: WIDE("orw"); break; case 2: WIDE("adcw"); break;
      case 3: WIDE("sbbw"); break; case 4: WIDE("andw"); break; case 5: case 7: WIDE("subw"); break;
      case 6: WIDE("xorw"); break; case 8: WIDE1("incw"); break; case 9: WIDE1("decw"); break;
      default: WIDE1("negw"); break;
    }
  } else {
    switch (op) {
      case 0: WIDE("addl"); break; case 1: WIDE("orl"); break; case 2: WIDE("adcl"); break;
      case 3: WIDE("sbbl"); break; case 4: WIDE("andl"); break; case 5: case 7: WIDE("subl"); break;
      case 6: WIDE("xorl"); break; case 8: WIDE1("incl"); break; case 9: WIDE1("decl"); break;
      default: WIDE1("negl"); break;
    }
  }
#undef WIDE
#undef WIDE1
  r = x;
  return Bitu(fl) & kCond;
}

template <class T> Bitu KernelWide(unsigned op, T a, T b, unsigned cin, T& r) {
  reg_flags = 2 | (cin ? Bitu(FLAG_CF) : Bitu(0));
  lflags.kind = t_NONE;
  switch (op) {
    case 0: r = alu::arith<alu::Op::ADD, T>(a, b); break;
    case 1: r = alu::arith<alu::Op::OR, T>(a, b); break;
    case 2: r = alu::arith<alu::Op::ADC, T>(a, b); break;
    case 3: r = alu::arith<alu::Op::SBB, T>(a, b); break;
    case 4: r = alu::arith<alu::Op::AND, T>(a, b); break;
    case 5: r = alu::arith<alu::Op::SUB, T>(a, b); break;
    case 6: r = alu::arith<alu::Op::XOR, T>(a, b); break;
    // CMP stores nothing, but the host side runs a real sub and returns the difference; r is set
    // to the same value so that the results can be compared.
    case 7: alu::arith<alu::Op::CMP, T>(a, b); r = T(a - b); break;
    case 8: r = alu::inc<T>(a); break;
    case 9: r = alu::dec<T>(a); break;
    default: r = alu::neg<T>(a); break;
  }
  const Bitu g = Getters();
  EXPECT_EQ(g, FillFlags() & kCond);
  return reg_flags & kCond;
}

template <class T> void RandomWideAgainstHost() {
  std::mt19937 rng(99);
  // Values next to the places where flags change: zero, all ones, both sides of the top bit, and
  // 0Fh and 10h around the carry into AF. The outer cast is needed because ~ widens a 16-bit value
  // to int.
  const T edges[] = {0, 1, T(~T(0)), alu::kTop<T>, T(alu::kTop<T> - 1), 0x0f, 0x10};
  int failures = 0;
  for (int i = 0; i < 200000; i++) {
    // The carry flips after each round of 11 operations, so 22 steps cover every operation with
    // both carries. The edge values come every 5 and 7 steps, which share no factor with 22, so
    // they also meet every combination.
    const unsigned op = i % 11, cin = (i / 11) & 1;
    const T a = i % 5 == 0 ? edges[rng() % 7] : T(rng());
    const T b = i % 7 == 0 ? edges[rng() % 7] : T(rng());
    T r1, r2;
    const Bitu mask = (op == 1 || op == 4 || op == 6) ? kCond & ~FLAG_AF : kCond;
    const Bitu got = KernelWide<T>(op, a, b, cin, r1), host = HostWide<T>(op, a, b, cin, r2);
    if (((got ^ host) & mask) || r1 != r2) {
      if (++failures < 5)
        ADD_FAILURE() << sizeof(T) * 8 << "-bit op " << op << std::hex << " a=" << a << " b=" << b << " cin=" << cin
                      << " got " << got << " host " << host;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Shifts of a dword and the double shifts against the host, where the chip
// defines the flags: CF ZF SF PF for counts 1-31, OF for count 1.
TEST(LazyFlags, DwordShiftsAgainstHost) {
  std::mt19937 rng(5);
  for (int i = 0; i < 100000; i++) {
    const uint32_t a = rng(), b = rng();
    // A count of 0 must not occur: the host's shift would then leave its flags untouched, and the
    // values read back would be leftovers from earlier code.
    const unsigned count = 1 + rng() % 31, which = i % 5;
    uint32_t r, host_r = a;
    uint64_t fl;
    const uint8_t c8 = uint8_t(count);
    lflags.kind = t_NONE;
    reg_flags = 2;
    switch (which) {
      case 0: r = alu::shift<uint32_t>(alu::Shift::SHL, a, count);
        asm volatile("shll %%cl, %[x]\n\tpushfq\n\tpopq %[f]" : [x] "+r"(host_r), [f] "=r"(fl) : "c"(c8) : "cc"); break;
      case 1: r = alu::shift<uint32_t>(alu::Shift::SHR, a, count);
        asm volatile("shrl %%cl, %[x]\n\tpushfq\n\tpopq %[f]" : [x] "+r"(host_r), [f] "=r"(fl) : "c"(c8) : "cc"); break;
      case 2: r = alu::shift<uint32_t>(alu::Shift::SAR, a, count);
        asm volatile("sarl %%cl, %[x]\n\tpushfq\n\tpopq %[f]" : [x] "+r"(host_r), [f] "=r"(fl) : "c"(c8) : "cc"); break;
      // The first argument is the destination and the second supplies the bits shifted in,
      // matching x and s in the asm.
      case 3: r = alu::shld32(a, b, count);
        asm volatile("shldl %%cl, %[s], %[x]\n\tpushfq\n\tpopq %[f]" : [x] "+r"(host_r), [f] "=r"(fl) : [s] "r"(b), "c"(c8) : "cc"); break;
      default: r = alu::shrd32(a, b, count);
        asm volatile("shrdl %%cl, %[s], %[x]\n\tpushfq\n\tpopq %[f]" : [x] "+r"(host_r), [f] "=r"(fl) : [s] "r"(b), "c"(c8) : "cc"); break;
    }
    const Bitu g = Getters();
    FillFlags();
    // AF is left out on both sides because the chip does not define it after a shift.
    ASSERT_EQ(g & ~FLAG_AF, reg_flags & kCond & ~FLAG_AF);
    ASSERT_EQ(r, host_r) << which << " count " << count;
    Bitu mask = FLAG_CF | FLAG_ZF | FLAG_SF | FLAG_PF;
    if (count == 1) mask |= FLAG_OF;
    ASSERT_EQ(reg_flags & mask, Bitu(fl) & mask) << "shift " << which << std::hex << " a=" << a << " b=" << b
                                                 << " count=" << std::dec << count;
  }
}

TEST(LazyFlags, RandomWordsAgainstHost) { RandomWideAgainstHost<uint16_t>(); }
TEST(LazyFlags, RandomDwordsAgainstHost) { RandomWideAgainstHost<uint32_t>(); }

}  // namespace
#endif
