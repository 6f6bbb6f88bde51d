// The support functions generated code calls, on every host: results and
// flags at the edges (shift and rotate counts of 0, past the width and
// past the width plus carry, divide faults, IMUL's products that just fit),
// the flagless forms against the flag-computing ones, a REP limited by
// the cycles left, SAHF, the exception exit, and the guard that keeps a
// C++ exception from crossing generated frames.
#include <gtest/gtest.h>

#include <csetjmp>
#include <stdexcept>

#include "bare_machine/bare_machine.h"
#include "cpu/cpu.h"
#include "cpu/cycles.h"
#include "cpu/lazyflags.h"
#include "cpu/regs.h"
#include "dynrec/guard.h"
#include "dynrec/support.h"
#include "machine/mem.h"
#include "support/instruction_stream.h"

namespace {

constexpr Bitu kArith = FLAG_CF | FLAG_PF | FLAG_AF | FLAG_ZF | FLAG_SF | FLAG_OF;

Bitu Flags() {
  FillFlags();
  return reg_flags & kArith;
}
void SetFlags(Bitu flags) {
  lflags.kind = t_NONE;
  reg_flags = (reg_flags & ~kArith) | flags | 2;
}

class DynrecSupport : public testing::Test {
protected:
  BareMachine machine_;
};

TEST_F(DynrecSupport, ShiftsAndRotatesAtTheirEdges) {
  struct Case {
    const char* what;
    uint32_t (*fn)(uint32_t, uint32_t) noexcept;
    uint32_t value, count;
    Bitu flags_in;
    uint32_t result;
    Bitu cf_of;  // CF and OF afterwards
    bool of_defined;
  };
  const Case cases[] = {
      {"shl by 0 keeps the flags", dynrec_shl_byte, 0x81, 0, FLAG_CF | FLAG_OF, 0x81, FLAG_CF | FLAG_OF, true},
      {"shl byte by 8: the last bit out", dynrec_shl_byte, 0x01, 8, 0, 0x00, FLAG_CF, false},
      {"shl byte by 9: all out", dynrec_shl_byte, 0xff, 9, 0, 0x00, 0, false},
      {"shr word by 1", dynrec_shr_word, 0x8001, 1, 0, 0x4000, FLAG_CF | FLAG_OF, true},
      {"sar 80h by 12", dynrec_sar_byte, 0x80, 12, 0, 0xff, FLAG_CF, false},
      {"rol byte by 8: value kept, CF its low bit", dynrec_rol_byte, 0x81, 8, 0, 0x81, FLAG_CF, false},
      {"rol by 0 keeps the flags", dynrec_rol_word, 0x1234, 0, FLAG_OF, 0x1234, FLAG_OF, true},
      {"ror dword by 1", dynrec_ror_dword, 0x00000001, 1, 0, 0x80000000u, FLAG_CF | FLAG_OF, true},
      {"rcl byte by 9: round through CF", dynrec_rcl_byte, 0x5a, 9, FLAG_CF, 0x5a, FLAG_CF, true},
      {"rcl byte by 10: as by 1", dynrec_rcl_byte, 0x80, 10, 0, 0x00, FLAG_CF | FLAG_OF, true},
      {"rcr word by 17: round through CF", dynrec_rcr_word, 0x1234, 17, 0, 0x1234, 0, true},
      {"rcr byte by 1 with CF", dynrec_rcr_byte, 0x01, 1, FLAG_CF, 0x80, FLAG_CF | FLAG_OF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFlags(c.flags_in);
    EXPECT_EQ(c.fn(c.value, c.count), c.result);
    // OF only where the count defines it: 1, or none at all.
    const Bitu mask = c.of_defined ? FLAG_CF | FLAG_OF : FLAG_CF;
    EXPECT_EQ(Flags() & mask, c.cf_of & mask);
  }
  // A double shift by 0 writes back its destination and keeps the flags.
  SetFlags(FLAG_CF | FLAG_ZF);
  EXPECT_EQ(dynrec_dshl_word(0x1234, 0xffff, 0), 0x1234u);
  EXPECT_EQ(Flags(), FLAG_CF | FLAG_ZF);
  EXPECT_EQ(dynrec_dshr_dword(0x00000001, 0x80000000u, 4), 0x00000000u);
  EXPECT_EQ(Flags() & (FLAG_CF | FLAG_ZF), FLAG_ZF);
}

// Random operands: every flagless form gives the result of its
// flag-computing form and leaves the flags alone.
TEST_F(DynrecSupport, FlaglessFormsGiveTheSameResults) {
  using Binary = uint32_t (*)(uint32_t, uint32_t) noexcept;
  using Unary = uint32_t (*)(uint32_t) noexcept;
  const std::pair<Binary, Binary> binary[] = {
      {dynrec_add_byte, dynrec_add_byte_simple},   {dynrec_add_dword, dynrec_add_dword_simple},
      {dynrec_adc_word, dynrec_adc_word_simple},   {dynrec_sbb_byte, dynrec_sbb_byte_simple},
      {dynrec_sub_word, dynrec_sub_word_simple},   {dynrec_xor_dword, dynrec_xor_dword_simple},
      {dynrec_and_byte, dynrec_and_byte_simple},   {dynrec_or_word, dynrec_or_word_simple},
      {dynrec_shl_byte, dynrec_shl_byte_simple},   {dynrec_shr_word, dynrec_shr_word_simple},
      {dynrec_sar_dword, dynrec_sar_dword_simple}, {dynrec_rol_byte, dynrec_rol_byte_simple},
      {dynrec_ror_word, dynrec_ror_word_simple},   {dynrec_dimul_word, nullptr},
  };
  const std::pair<Unary, Unary> unary[] = {
      {dynrec_inc_byte, dynrec_inc_byte_simple},
      {dynrec_dec_word, dynrec_dec_word_simple},
      {dynrec_neg_dword, dynrec_neg_dword_simple},
  };
  Rng rng(30);
  for (int i = 0; i < 2000; i++) {
    const uint32_t a = rng.Value(), b = rng.Value() & (i & 1 ? 0x1f : 0xffffffffu);
    const Bitu flags = rng.Value() & kArith;
    for (const auto& [full, simple] : binary) {
      if (!simple) continue;
      SetFlags(flags);
      const uint32_t with = full(a, b);
      SetFlags(flags);
      ASSERT_EQ(simple(a, b), with) << std::hex << a << " " << b;
      ASSERT_EQ(Flags(), flags);
    }
    for (const auto& [full, simple] : unary) {
      SetFlags(flags);
      const uint32_t with = full(a);
      SetFlags(flags);
      ASSERT_EQ(simple(a), with) << std::hex << a;
      ASSERT_EQ(Flags(), flags);
    }
  }
}

TEST_F(DynrecSupport, MultiplyAndDivide) {
  struct Imul {
    uint32_t a, b, product;
    bool overflow;
  };
  const Imul imuls[] = {
      {0x7fff, 1, 0x7fff, false},
      {0x8000, 1, 0x8000, false},  // -8000h fits
      {0xc000, 2, 0x8000, false},  // -4000h * 2
      {0x4000, 2, 0x8000, true},
      {0xffff, 0xffff, 0x0001, false},
  };
  for (const Imul& m : imuls) {
    SetFlags(m.overflow ? 0 : FLAG_CF | FLAG_OF);
    EXPECT_EQ(dynrec_dimul_word(m.a, m.b) & 0xffff, m.product) << std::hex << m.a << " * " << m.b;
    EXPECT_EQ(Flags() & (FLAG_CF | FLAG_OF), m.overflow ? FLAG_CF | FLAG_OF : 0) << std::hex << m.a;
  }
  SetFlags(FLAG_CF | FLAG_OF);
  EXPECT_EQ(dynrec_dimul_dword(0x80000000u, 1), 0x80000000u);
  EXPECT_EQ(Flags() & (FLAG_CF | FLAG_OF), 0u);

  cpu.pending_fault.which = 0xff;
  reg_eax = 0x1234;
  EXPECT_TRUE(dynrec_div_byte(0));
  EXPECT_EQ(cpu.pending_fault.which, unsigned(EXCEPTION_DE));
  EXPECT_EQ(reg_eax, 0x1234u);
  reg_eax = 0x8000;  // -32768 / -1 leaves the range of AL
  EXPECT_TRUE(dynrec_idiv_byte(0xff));
  reg_eax = 0x0100;  // 256 / 1
  EXPECT_TRUE(dynrec_div_byte(1));
  EXPECT_EQ(reg_eax, 0x0100u) << "nothing stored on a fault";
  reg_eax = 0xff80;  // -128 / 1 fits
  EXPECT_FALSE(dynrec_idiv_byte(1));
  EXPECT_EQ(reg_ax, 0x0080);
  reg_edx = 0x00000001;
  reg_eax = 0x00000000;
  EXPECT_FALSE(dynrec_div_dword(0x10));
  EXPECT_EQ(reg_eax, 0x10000000u);
  EXPECT_EQ(reg_edx, 0u);
  cpu.pending_fault.which = 0;
}

// A REP runs as many elements as the slice has cycles and returns the
// rest; a single string instruction with no cycles left runs nothing and
// returns 1 (its block leaves before it).
TEST_F(DynrecSupport, StringsStopWithTheSlice) {
  for (unsigned i = 0; i < 100; i++) machine_.WriteB(0x2000 + i, uint8_t(i + 1));
  cpu.string_step = 1;
  reg_esi = 0x2000;
  reg_edi = 0x3000;
  CPU_Cycles = 40;
  EXPECT_EQ(dynrec_movsb_word(100, 1, 0, 0), 60u);
  EXPECT_EQ(CPU_Cycles, 0);
  EXPECT_EQ(reg_esi, 0x2028u);
  EXPECT_EQ(reg_edi, 0x3028u);
  EXPECT_EQ(machine_.ReadB(0x3027), 40);
  EXPECT_EQ(machine_.ReadB(0x3028), 0);
  EXPECT_EQ(dynrec_movsb_word(1, 1, 0, 0), 1u);
  EXPECT_EQ(reg_esi, 0x2028u);
  CPU_Cycles = 1000;
  EXPECT_EQ(dynrec_movsb_word(60, 1, 0, 0), 0u);
  EXPECT_EQ(CPU_Cycles, 1000) << "the elements cost nothing beyond the instruction";
  EXPECT_EQ(machine_.ReadB(0x3063), 100);
  // 16-bit addressing wraps SI and DI within the segment.
  reg_esi = 0x1234ffff;
  reg_edi = 0x0000fffe;
  cpu.string_step = 1;
  EXPECT_EQ(dynrec_stosb_word(3, 1, 0, 0), 0u);
  EXPECT_EQ(reg_edi, 0x00000001u);
  EXPECT_EQ(reg_esi, 0x1234ffffu);
  CPU_Cycles = 0;
}

TEST_F(DynrecSupport, Sahf) {
  SetFlags(FLAG_OF);
  dynrec_sub_byte(0, 1);  // lazy: CF SF AF set, OF clear
  dynrec_add_byte(0x7f, 1);  // lazy: OF set
  dynrec_sahf(uint32_t(FLAG_ZF | FLAG_PF | 2) << 8);
  EXPECT_EQ(Flags(), FLAG_ZF | FLAG_PF | FLAG_OF) << "OF from the pending operation";
  dynrec_sahf(uint32_t(FLAG_CF | FLAG_SF | FLAG_AF) << 8);
  EXPECT_EQ(Flags(), FLAG_CF | FLAG_SF | FLAG_AF | FLAG_OF);
}

// The exception exit: EIP moved on, the cycles taken, the pending fault
// raised; FFFFh is the running block cleared by its own write (code 7).
TEST_F(DynrecSupport, ExceptionExit) {
  machine_.SetRealMode(0x1000, 0x10);
  CPU_Cycles = 100;
  cpu.pending_fault.which = 0xffff;
  EXPECT_EQ(DynRunException(6, 3), 7u);
  EXPECT_EQ(reg_eip, 0x16u);
  EXPECT_EQ(CPU_Cycles, 97);
  cpu.pending_fault.which = 0;
  if (!BareMachine::HasInterruptDelivery()) return;
  machine_.WriteD(EXCEPTION_DE * 4, 0x20000400);  // 2000:0400
  reg_esp = 0x100;
  cpu.pending_fault = {EXCEPTION_DE, 0};
  EXPECT_EQ(DynRunException(2, 1), 0u);
  EXPECT_EQ(SegValue(cs), 0x2000);
  EXPECT_EQ(reg_eip, 0x400u);
  EXPECT_EQ(machine_.ReadW(0x10000 + 0xfa), 0x18) << "the faulting instruction's offset pushed";
  CPU_Cycles = 0;
}

// A call that throws: outside generated code the exception comes straight
// back; inside (the run loop's mark armed) the guard jumps to the mark and
// the run loop throws it again there.
uint32_t Thrower(uint32_t v) {
  if (v) throw std::runtime_error("thrown across");
  return 5;
}

TEST(DynrecGuard, ExceptionsDoNotCrossGeneratedFrames) {
  static_assert(std::is_same_v<decltype(&DynGuard<&Thrower, decltype(&Thrower)>::call), uint32_t (*)(uint32_t)>);
  EXPECT_EQ(reinterpret_cast<const void*>(&dynrec_add_byte), dyn_fn<&dynrec_add_byte>()) << "noexcept: no guard";
  auto* const call = reinterpret_cast<uint32_t (*)(uint32_t)>(const_cast<void*>(dyn_fn<&Thrower>()));
  EXPECT_EQ(call(0), 5u);
  EXPECT_THROW(call(1), std::runtime_error);
  dyn_rethrow_held();  // nothing kept
  volatile bool jumped = false;
  if (setjmp(dyn_block_exit) == 0) {
    dyn_block_exit_armed = true;
    call(1);
    ADD_FAILURE() << "the guard returned";
  } else {
    jumped = true;
  }
  dyn_block_exit_armed = false;
  EXPECT_TRUE(jumped);
  EXPECT_THROW(dyn_rethrow_held(), std::runtime_error);
  dyn_rethrow_held();
}

}  // namespace
