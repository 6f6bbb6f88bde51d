// FPU state, stack, control/status/tag words and the escape dispatch.
#include <cmath>

#include "cpu/fpu_fixture.h"

TEST_F(FpuTest, InitialStateAsStored) {
  Mem(0xd9, 7);  // FNSTCW
  EXPECT_EQ(mem_readw(kData), 0x037f);
  Mem(0xdd, 7, kData + 2);  // FNSTSW m16
  EXPECT_EQ(mem_readw(kData + 2), 0x0000);
  EXPECT_EQ(TagWord(), 0xffff);
  EXPECT_EQ(fpu.tags[FPU_SCRATCH], tag_valid);
  EXPECT_EQ(fpu.rounding, round_nearest);
}

TEST_F(FpuTest, TopFieldFollowsPushAndIncrement) {
  Reg(0xd9, 0xe8);  // FLD1
  EXPECT_EQ(StatusWord(), 0x3800);
  EXPECT_EQ(TagWord(), 0x3fff);  // R7 valid
  Reg(0xdb, 0xe3);  // FNINIT
  Reg(0xd9, 0xf7);  // FINCSTP
  EXPECT_EQ(StatusWord(), 0x0800);
  Reg(0xd9, 0xf6);  // FDECSTP
  Reg(0xd9, 0xf6);
  EXPECT_EQ(StatusWord(), 0x3800);
  EXPECT_EQ(TagWord(), 0xffff);  // moving top leaves the tags alone
}

TEST_F(FpuTest, EightPushesFitAndTheNinthFaultsAsMasked) {
  for (int i = 1; i <= 8; i++) Push(double(i));
  EXPECT_EQ(TagWord(), 0x0000);
  EXPECT_EQ(StatusWord() & 0x00ff, 0);
  EXPECT_EQ(St(0), 8.0);
  EXPECT_EQ(St(7), 1.0);

  Push(9.0);  // overwrites the oldest slot with the real indefinite
  uint16_t sw = StatusWord();
  EXPECT_EQ(sw & 0x00ff, 0x41);                // IE and SF, no ES
  EXPECT_TRUE(sw & 0x0200);                    // C1: overflow
  EXPECT_EQ((sw >> 11) & 7, 7);                // top moved
  EXPECT_EQ(Bits(St(0)), 0xfff8000000000000u); // not the operand
  EXPECT_EQ(St(1), 8.0);
  EXPECT_EQ(TagOf(0), tag_valid);

  // Every pushing form is answered the same way.
  const struct {
    const char* name;
    uint8_t opcode, modrm;
    int group;  // memory form when >= 0
  } pushes[] = {
      {"FLD ST(3)", 0xd9, 0xc3, -1}, {"FLDPI", 0xd9, 0xeb, -1}, {"FLDZ", 0xd9, 0xee, -1},
      {"FLD m32", 0xd9, 0, 0},       {"FILD m32", 0xdb, 0, 0},  {"FLD m80", 0xdb, 0, 5},
      {"FILD m16", 0xdf, 0, 0},      {"FBLD", 0xdf, 0, 4},      {"FILD m64", 0xdf, 0, 5},
  };
  for (const auto& p : pushes) {
    SCOPED_TRACE(p.name);
    Reg(0xdb, 0xe2);  // FNCLEX
    PutQword(kData, 0x4000000000000000u);
    PutQword(kData + 8, 0);
    if (p.group >= 0) Mem(p.opcode, unsigned(p.group));
    else Reg(p.opcode, p.modrm);
    EXPECT_EQ(StatusWord() & 0x0241, 0x0241);
    EXPECT_EQ(Bits(St(0)), 0xfff8000000000000u);
    EXPECT_EQ(TagOf(0), tag_valid);
  }
}

TEST_F(FpuTest, SecondResultOfPtanOnFullStackIsIndefinite) {
  for (int i = 1; i <= 8; i++) Push(0.0);
  Reg(0xd9, 0xf2);  // FPTAN: tan(0) into the old top, then the push faults
  EXPECT_EQ(St(1), 0.0);
  EXPECT_TRUE(std::isnan(St(0)));
  EXPECT_EQ(StatusWord() & 0x0041, 0x0041);
}

TEST_F(FpuTest, FldStICountsBeforeThePush) {
  Push2(1.0, 2.0);  // ST0 = 1, ST1 = 2
  Reg(0xd9, 0xc0);  // FLD ST(0)
  EXPECT_EQ(St(0), 1.0);
  EXPECT_EQ(St(1), 1.0);
  Reg(0xd9, 0xc2);  // FLD ST(2): the former ST(2) = 2.0
  EXPECT_EQ(St(0), 2.0);
  EXPECT_EQ(St(3), 2.0);
  // An empty register copied this way leaves the new top empty.
  Reg(0xd9, 0xc7);  // FLD ST(7), which is empty
  EXPECT_EQ(TagOf(0), tag_empty);
}

TEST_F(FpuTest, ExchangeStoreAndFreeCarryTags) {
  Reg(0xd9, 0xee);  // FLDZ  (tag zero)
  Reg(0xd9, 0xe8);  // FLD1  (valid); ST0 = 1, ST1 = 0
  Reg(0xd9, 0xc9);  // FXCH ST(1)
  EXPECT_EQ(St(0), 0.0);
  EXPECT_EQ(TagOf(0), tag_zero);
  EXPECT_EQ(St(1), 1.0);
  Reg(0xdd, 0xc9);  // DD C8+i is FXCH too
  EXPECT_EQ(St(0), 1.0);
  Reg(0xdf, 0xc9);  // and DF C8+i
  EXPECT_EQ(St(0), 0.0);
  Reg(0xd9, 0xc9);
  EXPECT_EQ(St(0), 1.0);
  Reg(0xdd, 0xd3);  // FST ST(3)
  EXPECT_EQ(St(3), 1.0);
  EXPECT_EQ(TagOf(3), tag_valid);
  Reg(0xdd, 0xc3);  // FFREE ST(3): tag only, top unchanged
  EXPECT_EQ(TagOf(3), tag_empty);
  EXPECT_EQ((StatusWord() >> 11) & 7, 6);

  // FSTP ST(i) through D9 D8+i, DD D8+i, DF D0+i and DF D8+i.
  for (auto [op, modrm] : {std::pair{0xd9, 0xd9}, {0xdd, 0xd9}, {0xdf, 0xd1}, {0xdf, 0xd9}}) {
    SCOPED_TRACE(testing::Message() << std::hex << op << " " << modrm);
    Reg(0xdb, 0xe3);
    Push2(5.0, 6.0);
    Reg(uint8_t(op), uint8_t(modrm));  // ST(1) = ST(0), pop
    EXPECT_EQ(St(0), 5.0);
    EXPECT_EQ(TagOf(1), tag_empty);
    EXPECT_EQ((StatusWord() >> 11) & 7, 7);
  }

  // DF C0+i: free ST(i), then pop.
  Reg(0xdb, 0xe3);
  Push2(5.0, 6.0);
  Reg(0xdf, 0xc1);
  EXPECT_EQ(TagWord(), 0xffff);
  EXPECT_EQ((StatusWord() >> 11) & 7, 7);
}

TEST_F(FpuTest, FnclexKeepsConditionAndTop) {
  Push(1.0);
  fpu.status_word = 0xffff;
  Reg(0xdb, 0xe2);  // FNCLEX
  EXPECT_EQ(StatusWord(), 0x7f00);
  EXPECT_EQ(fpu.top, 7u);
}

TEST_F(FpuTest, FldcwSetsRoundingAndKeepsTheWord) {
  SetControlWord(0x0c40);
  EXPECT_EQ(fpu.rounding, round_toward_zero);
  EXPECT_EQ(fpu.control_word, 0x0c40);
  EXPECT_EQ(fpu.control_word_masked, 0x0c7f);
  Mem(0xd9, 7);  // FNSTCW
  EXPECT_EQ(mem_readw(kData), 0x0c40);
  Reg(0xdb, 0xe3);  // FNINIT
  EXPECT_EQ(fpu.control_word, 0x037f);
  EXPECT_EQ(fpu.rounding, round_nearest);
}

// The P6 forms (FCMOVcc, FCOMI, FUCOMI) do not reach the FPU: the decoders
// raise #UD for them (exceptions.asm).
TEST_F(FpuTest, ReservedFormsChangeNothing) {
  const uint8_t forms[][2] = {
      {0xdf, 0xe1},                                            // DF E1
      {0xdb, 0xe0}, {0xdb, 0xe1}, {0xdb, 0xe4}, {0xdb, 0xe5},   // FNENI, FNDISI, FNSETPM, E5
      {0xdb, 0xe6}, {0xdb, 0xe7},                               // reserved
      {0xd9, 0xd0}, {0xd9, 0xd3}, {0xd9, 0xe2}, {0xd9, 0xe6},   // FNOP, reserved
      {0xd9, 0xef}, {0xda, 0xe8}, {0xda, 0xea}, {0xdd, 0xf0},
      {0xdd, 0xf8}, {0xde, 0xd8}, {0xde, 0xda}, {0xdf, 0xf8},
  };
  Push2(3.0, -4.0);
  fpu.status_word = 0x0120;
  const FPU_rec before = fpu;
  auto unchanged = [&] {
    return std::memcmp(fpu.regs, before.regs, sizeof(fpu.regs)) == 0 &&
           std::memcmp(fpu.tags, before.tags, sizeof(fpu.tags)) == 0 && fpu.control_word == before.control_word &&
           fpu.status_word == before.status_word && fpu.top == before.top && fpu.rounding == before.rounding;
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(testing::Message() << std::hex << int(f[0]) << " " << int(f[1]));
    EXPECT_FALSE(FPU_UndefinedForm(f[0] - 0xd8, f[1]));
    Reg(f[0], f[1]);
    EXPECT_TRUE(unchanged());
  }
  // Memory forms without an instruction.
  for (auto [op, group] : {std::pair{0xd9, 1}, {0xdb, 1}, {0xdb, 4}, {0xdb, 6}, {0xdd, 1}, {0xdd, 5}, {0xdf, 1}}) {
    SCOPED_TRACE(testing::Message() << std::hex << op << " /" << group);
    Mem(uint8_t(op), unsigned(group));
    EXPECT_TRUE(unchanged());
  }
}

TEST_F(FpuTest, FnstswAxWritesOnlyAx) {
  reg_eax = 0xdeadbeef;
  Push(1.0);
  Reg(0xdf, 0xe0);
  EXPECT_EQ(reg_eax, 0xdead3800u);
}
