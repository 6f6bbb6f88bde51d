// String instructions: REP accounting (cut and resume, ECX = 0, the
// comparing forms' per-element charge), index wrap, segment use, bulk
// moves against the element rule, the fill idiom.
#include <gtest/gtest.h>

#include "bare_machine/bare_machine.h"
#include "cpu/lazyflags.h"

namespace {

constexpr PhysAddr kCode = 0x10000;
const std::vector<uint8_t> kStop = {0xfe, 0x38, 0x01, 0x00};

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Strings : BareMachine {
  explicit Strings(const std::vector<uint8_t>& code, Decoder decoder = Decoder::Normal) : BareMachine(decoder) {
    Load(kCode, code);
    SetRealMode(0x1000, 0);
    SetSegment(ds, 0x2000, 0x20000);
    SetSegment(es, 0x3000, 0x30000);
  }
};

struct RepCase {
  const char* what;
  std::vector<uint8_t> code;
  uint32_t ecx;
  int32_t counts;
  uint32_t ecx_after;
  int32_t cycles_after;  // CPU_Cycles after the slice (at the stop when reached)
  uint32_t eip_after;
  uint32_t moved;  // bytes at ES:0 that changed
};

TEST(StringOps, RepAccounting) {
  // Each code ends with a stop callback, reached when the slice suffices.
  const RepCase cases[] = {
      {"REP MOVSB cut at the slice end", {0xf3, 0xa4}, 1000, 100, 900, -1, 0, 100},
      {"REP MOVSB resumes at its first prefix", {0x3e, 0xf3, 0xa4}, 50, 20, 30, -1, 0, 20},
      {"REP STOSW, ample counts", {0xf3, 0xab}, 3, 10, 0, 10 - 3 - 1, 6, 6},
      {"REP MOVSB, ECX = 0, not last", {0xf3, 0xa4}, 0, 3, 0, 3 - 1, 6, 0},
      {"REP MOVSB, ECX = 0, last of the slice", {0xf3, 0xa4}, 0, 1, 0, -1, 2, 0},
      {"REP MOVSB, ECX = 1, last count", {0xf3, 0xa4}, 1, 1, 0, -1, 2, 1},
      {"32-bit REP MOVSB with ECX = 80000010h is cut", {0x67, 0xf3, 0xa4}, 0x80000010, 64, 0x80000010 - 64, -1, 0, 64},
      {"REP with 16-bit addressing counts only CX", {0xf3, 0xa4}, 0x00010002, 10, 0x00010000, 10 - 2 - 1, 6, 2},
  };
  for (const RepCase& c : cases) {
    Strings m(c.code + kStop);
    for (uint32_t i = 0; i < 0x1000; i++) m.WriteB(0x20000 + i, uint8_t(i % 255 + 1));
    reg_ecx = c.ecx;
    reg_eax = 0xabcd;
    m.RunSlice(c.counts);
    EXPECT_EQ(reg_ecx, c.ecx_after) << c.what;
    EXPECT_EQ(CPU_Cycles, c.cycles_after) << c.what;
    EXPECT_EQ(reg_eip, c.eip_after) << c.what;
    uint32_t moved = 0;
    while (moved < 0x1000 && m.ReadB(0x30000 + moved) != 0) moved++;
    EXPECT_EQ(moved, c.moved) << c.what;
  }
}

// A cut instruction finishes over later slices with the same result.
TEST(StringOps, CutAndResumeCopiesEverything) {
  Strings m({0xf3, 0x66, 0xa5, 0xfe, 0x38, 0x01, 0x00});  // REP MOVSD; stop
  for (uint32_t i = 0; i < 4000; i++) m.WriteB(0x20000 + i, uint8_t(i ^ 0x5a));
  reg_ecx = 1000;
  const auto r = m.Run(100000, 37);
  EXPECT_EQ(r.stop, BareMachine::Stop::Callback);
  EXPECT_EQ(reg_ecx, 0u);
  EXPECT_EQ(reg_si, 4000);
  EXPECT_EQ(reg_di, 4000);
  for (uint32_t i = 0; i < 4000; i++) ASSERT_EQ(m.ReadB(0x30000 + i), uint8_t(i ^ 0x5a)) << i;
}

TEST(StringOps, CompareStopsAndChargesPerElement) {
  Strings m(std::vector<uint8_t>{0xf3, 0xa6, 0x90} + kStop);  // REPE CMPSB; NOP
  for (int i = 0; i < 20; i++) {
    m.WriteB(0x20000 + i, uint8_t(i));
    m.WriteB(0x30000 + i, uint8_t(i == 10 ? 0xff : i));
  }
  reg_ecx = 20;
  m.RunSlice(100);
  EXPECT_EQ(reg_ecx, 9u);
  EXPECT_EQ(reg_si, 11);
  EXPECT_FALSE(reg_flags & FLAG_ZF);
  EXPECT_EQ(CPU_Cycles, 100 - 11 - 1 - 1);  // 11 elements, the NOP, the stop
}

// REPE/REPNE CMPS and SCAS are cut at the slice end like the other REP
// forms: a 4G-element comparison cannot hold the host for seconds.
TEST(StringOps, ComparingRepIsCutAtTheSliceEnd) {
  for (const auto decoder : {BareMachine::Decoder::Normal, BareMachine::Decoder::Full}) {
    SCOPED_TRACE(BareMachine::DecoderName(decoder));
    // REPNE SCASB, no match in 64K: cut, resumed at its prefix, finished later.
    Strings m(std::vector<uint8_t>{0xf2, 0xae} + kStop, decoder);
    reg_al = 0x42;
    reg_ecx = 0xffff;
    m.RunSlice(10);
    EXPECT_EQ(reg_ecx, 0xffffu - 10);
    EXPECT_EQ(reg_di, 10);
    EXPECT_EQ(reg_eip, 0u);
    EXPECT_EQ(lflags.kind, t_NONE);  // folded on return
    EXPECT_EQ(m.Run(200000, 1000).stop, BareMachine::Stop::Callback);
    EXPECT_EQ(reg_ecx, 0u);
    EXPECT_EQ(reg_di, 0xffff);
    // A mismatch in a later part ends the instruction with the count left.
    Strings c(std::vector<uint8_t>{0xf3, 0xa6} + kStop, decoder);
    for (int i = 0; i < 40; i++) {
      c.WriteB(0x20000 + i, uint8_t(i));
      c.WriteB(0x30000 + i, uint8_t(i == 25 ? 0xff : i));
    }
    reg_ecx = 40;
    EXPECT_EQ(c.Run(1000, 10).stop, BareMachine::Stop::Callback);
    EXPECT_EQ(reg_ecx, 40u - 26);
    EXPECT_EQ(reg_si, 26);
    EXPECT_FALSE(reg_flags & FLAG_ZF);
    // The hostile form: 32-bit REPE SCASB over 4G of matching bytes.
    Strings h({0x67, 0xf3, 0xae}, decoder);
    reg_al = 0;
    reg_edi = 0x100000;
    reg_ecx = 0xffffffff;
    h.RunSlice(1000);
    EXPECT_EQ(reg_ecx, 0xffffffffu - 1000);
    EXPECT_EQ(reg_eip, 0u);
  }
}

TEST(StringOps, ScasWithoutRepCostsTwoCounts) {
  Strings m({0xae, 0x90, 0x90});
  m.RunSlice(3);
  EXPECT_EQ(reg_eip, 2u);  // SCASB (2 counts) and one NOP
}

TEST(StringOps, IndexWrapAndSegments) {
  // 16-bit SI wraps and ESI's upper half stays.
  Strings m({0xa4});
  reg_esi = 0x1234ffff;
  m.WriteB(0x2ffff, 0x99);
  m.RunSlice(1);
  EXPECT_EQ(reg_esi, 0x12340000u);
  EXPECT_EQ(m.ReadB(0x30000), 0x99);
  // An ES override changes the source only; CS works too.
  Strings o({0x26, 0xa4, 0x2e, 0xac});
  o.WriteB(0x30010, 0x77);
  o.WriteB(0x10011, 0x66);
  reg_esi = 0x10;
  reg_edi = 0x20;
  o.RunSlice(2);
  EXPECT_EQ(o.ReadB(0x30020), 0x77);
  EXPECT_EQ(reg_al, 0x66);
  // STD: LODSW walks down by 2; REP LODSB ends with the last byte.
  Strings d(std::vector<uint8_t>{0xfd, 0xad, 0xfc, 0xf3, 0xac} + kStop);
  d.WriteW(0x20100, 0x1111);
  for (int i = 0; i < 5; i++) d.WriteB(0x20200 + i, uint8_t(0xa0 + i));
  reg_esi = 0x100;
  d.RunSlice(3);
  EXPECT_EQ(reg_ax, 0x1111);
  EXPECT_EQ(reg_si, 0xfe);
  reg_esi = 0x200;
  reg_ecx = 5;
  EXPECT_EQ(d.RunSlice(100), 1);
  EXPECT_EQ(reg_al, 0xa4);
}

// Bulk transfers must give the element rule's result: a forward copy
// across page ends, an overlapping fill (DI = SI + 1) that repeats the
// first byte, a backward copy, and a STOSD run.
TEST(StringOps, BulkMovesMatchTheElementRule) {
  Strings m(std::vector<uint8_t>{0xf3, 0x66, 0xa5} + kStop +   // REP MOVSD
            std::vector<uint8_t>{0xf3, 0xa4} + kStop +         // REP MOVSB (fill)
            std::vector<uint8_t>{0xfd, 0xf3, 0xa4} + kStop +   // STD; REP MOVSB
            std::vector<uint8_t>{0xfc, 0xf3, 0x66, 0xab} + kStop);  // CLD; REP STOSD
  for (uint32_t i = 0; i < 0x3000; i++) m.WriteB(0x20000 + i, uint8_t(i * 13));
  reg_esi = 0x0ffd;
  reg_edi = 0x0802;
  reg_ecx = 0x500;
  EXPECT_EQ(m.RunSlice(10000), 1);
  for (uint32_t i = 0; i < 0x1400; i++) ASSERT_EQ(m.ReadB(0x30802 + i), uint8_t((0x0ffd + i) * 13)) << i;
  // Fill: ES = DS, DI = SI + 1.
  m.SetSegment(es, 0x2000, 0x20000);
  m.WriteB(0x20100, 0xee);
  reg_esi = 0x100;
  reg_edi = 0x101;
  reg_ecx = 0x80;
  EXPECT_EQ(m.RunSlice(10000), 1);
  for (uint32_t i = 0; i <= 0x80; i++) ASSERT_EQ(m.ReadB(0x20100 + i), 0xee) << i;
  // Backward overlapping copy.
  for (uint32_t i = 0; i < 16; i++) m.WriteB(0x20400 + i, uint8_t(i));
  reg_esi = 0x40f;
  reg_edi = 0x413;
  reg_ecx = 16;
  EXPECT_EQ(m.RunSlice(10000), 1);
  for (uint32_t i = 0; i < 16; i++) ASSERT_EQ(m.ReadB(0x20404 + i), uint8_t(i)) << i;
  EXPECT_EQ(reg_si, 0x3ff);
  // STOSD across a page end.
  reg_edi = 0xffa;
  reg_ecx = 4;
  reg_eax = 0x11223344;
  EXPECT_EQ(m.RunSlice(10000), 1);
  for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(m.ReadD(0x20ffa + 4 * i), 0x11223344u) << i;
  EXPECT_EQ(reg_di, 0x100a);
}

// MOVSW at DI = FFFFh wraps DI after the element, not inside it.
TEST(StringOps, WordAcrossTheSegmentEnd) {
  Strings m(std::vector<uint8_t>{0xf3, 0xa5} + kStop);
  m.WriteW(0x20000, 0xbeef);
  m.WriteW(0x20002, 0xcafe);
  reg_esi = 0;
  reg_edi = 0xffff;
  reg_ecx = 2;
  EXPECT_EQ(m.RunSlice(100), 1);
  EXPECT_EQ(m.ReadW(0x3ffff), 0xbeef);
  EXPECT_EQ(m.ReadW(0x30001), 0xcafe);
  EXPECT_EQ(reg_di, 3);
}

}  // namespace
