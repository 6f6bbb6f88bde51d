// The x87 forms the recompiler runs inline (FLD, FST, FSTP of ST(i) and
// of 32- and 64-bit reals, FXCH, the arithmetic with its reversed and pop
// forms on registers and 32- and 64-bit reals) against the interpreter,
// from identical states, on each way through them: the inline path, and
// the calls taken for notes (an 80-bit denormal or a value lost below the
// double range), denormal memory operands, products and quotients below
// the normal range, NaN results, stack faults, operands across a page end
// and stores into the page of the running code. The whole x87 state
// (values, tags with their notes, status word, TOP) and guest memory must
// come out the same. Generated code runs on arm64 only.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/fpu.h"
#include "dynrec/dynrec.h"
#include "machine/mem.h"

namespace {

#if defined(__aarch64__)

using Bytes = std::vector<uint8_t>;
constexpr PhysAddr kBase = 0x10000;  // 1000h:0000h, code and data
constexpr uint16_t kA = 0x2000, kB = 0x2008, kF = 0x2010, kT = 0x2018, kOut = 0x2040, kEdge = 0x2ffc;
constexpr uint16_t kInCode = 0x0f00;  // a store into the code's own page

// mod 00, rm 110: the 16-bit direct address.
Bytes Mem(uint8_t op, unsigned group, uint16_t addr) {
  return {op, uint8_t(group << 3 | 6), uint8_t(addr), uint8_t(addr >> 8)};
}
Bytes Reg(uint8_t op, unsigned group, unsigned i) { return {op, uint8_t(0xc0 | group << 3 | i)}; }
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Loads that set up a stack: values at kA and kB as 64-bit reals, at kF as
// a 32-bit real, at kT as an 80-bit real.
const Bytes kLoadA = Mem(0xdd, 0, kA), kLoadB = Mem(0xdd, 0, kB), kLoadF = Mem(0xd9, 0, kF);
const Bytes kLoadT = Mem(0xdb, 5, kT);

struct Operands {
  double a = 1.5, b = -2.25;
  uint32_t f = std::bit_cast<uint32_t>(0.75f);
  uint64_t t_mant = 0xc000000000000000ull;  // 1.5 as an 80-bit real
  uint16_t t_exp = 0x3fff;
  uint16_t cw = 0x037f;
  unsigned full = 0;  // pushes of 1.0 first (8: the stack is full)
};

struct State {
  uint64_t regs[8];
  uint32_t tags[8];
  uint16_t status, control;
  uint32_t top;
  std::vector<uint8_t> memory;
  bool operator==(const State& o) const {
    return !std::memcmp(regs, o.regs, sizeof regs) && !std::memcmp(tags, o.tags, sizeof tags) &&
           status == o.status && control == o.control && top == o.top && memory == o.memory;
  }
};

std::string Describe(const State& s) {
  char line[160];
  std::string text;
  std::snprintf(line, sizeof line, "sw %04x cw %04x top %u\n", s.status, s.control, s.top);
  text += line;
  for (unsigned i = 0; i < 8; i++) {
    std::snprintf(line, sizeof line, "  R%u %016llx tag %x\n", i, (unsigned long long)s.regs[i], s.tags[i]);
    text += line;
  }
  return text;
}

// One machine for every run: each run drops the translations, clears the
// window it uses and starts afresh.
BareMachine& Machine() {
  static BareMachine m;
  return m;
}

State RunOn(BareMachine::Decoder decoder, const Bytes& code, const Operands& o) {
  BareMachine& m = Machine();
  DYNREC_ReleaseCodePages();
  BareMachine::UseDecoder(decoder);
  std::memset(MemBase + kBase, 0, 0x3010);
  FPU_FINIT();
  FPU_SetCW(o.cw);
  for (unsigned i = 0; i < o.full; i++) FPU_FLD1();
  const auto put64 = [&](uint16_t at, uint64_t v) {
    m.WriteD(kBase + at, uint32_t(v));
    m.WriteD(kBase + at + 4, uint32_t(v >> 32));
  };
  put64(kA, std::bit_cast<uint64_t>(o.a));
  put64(kB, std::bit_cast<uint64_t>(o.b));
  m.WriteD(kBase + kF, o.f);
  put64(kT, o.t_mant);
  m.WriteW(kBase + kT + 8, o.t_exp);
  put64(kEdge, std::bit_cast<uint64_t>(o.b));
  m.Load(kBase, Join({code, {0xfe, 0x38, 0x01, 0x00}}));
  m.SetRealMode(kBase >> 4, 0);
  const BareMachine::Result r = m.Run(10000);
  EXPECT_EQ(r.stop, BareMachine::Stop::Callback);
  State s{};
  for (unsigned i = 0; i < 8; i++) {
    s.regs[i] = std::bit_cast<uint64_t>(fpu.regs[i]);
    s.tags[i] = fpu.tags[i];
  }
  s.status = fpu.status_word;
  s.control = fpu.control_word;
  s.top = fpu.top;
  for (PhysAddr a = kBase; a < kBase + 0x3010; a++) s.memory.push_back(m.ReadB(a));
  return s;
}

struct Case {
  std::string name;
  Bytes code;
  Operands operands;
};

void ExpectSame(const Case& c) {
  SCOPED_TRACE(c.name);
  const State interpreted = RunOn(BareMachine::Decoder::Normal, c.code, c.operands);
  const State translated = RunOn(BareMachine::Decoder::Dynamic, c.code, c.operands);
  EXPECT_TRUE(translated == interpreted) << "recompiler:\n"
                                         << Describe(translated) << "interpreter:\n"
                                         << Describe(interpreted);
}

// Operand situations for the arithmetic, by name.
struct Situation {
  const char* name;
  std::function<void(Operands&)> set;
};
const Situation kSituations[] = {
    {"plain", [](Operands&) {}},
    {"tiny", [](Operands& o) { o.a = 1e-200, o.b = -3e-200, o.f = std::bit_cast<uint32_t>(1e-30f); }},
    {"denormal operand", [](Operands& o) { o.b = 0x1p-1070, o.f = 0x00000123; }},
    {"zero", [](Operands& o) { o.b = 0.0, o.f = 0; }},
    {"NaN", [](Operands& o) { o.a = std::bit_cast<double>(0x7ff4000000000123ull), o.b = std::bit_cast<double>(0xfff8000000000456ull); }},
    {"infinities", [](Operands& o) { o.a = 1e308 * 10, o.b = -(1e308 * 10), o.f = 0x7f800000; }},
    {"unmasked", [](Operands& o) { o.cw = 0x0360, o.a = 1e-160, o.b = 1e-160; }},
};

TEST(DynrecX87Inline, ArithmeticMatchesTheInterpreter) {
  for (const Situation& sit : kSituations) {
    for (unsigned group : {0u, 1u, 4u, 5u, 6u, 7u}) {
      Operands o;
      sit.set(o);
      const std::string g = std::to_string(group) + " " + sit.name;
      // ST(0) op m64, op m32; ST(0) op ST(1); ST(1) op ST(0) and its pop.
      ExpectSame({"DC /" + g, Join({kLoadA, Mem(0xdc, group, kB)}), o});
      ExpectSame({"D8 /" + g, Join({kLoadA, Mem(0xd8, group, kF)}), o});
      ExpectSame({"D8 reg /" + g, Join({kLoadB, kLoadA, Reg(0xd8, group, 1)}), o});
      ExpectSame({"DC reg /" + g, Join({kLoadB, kLoadA, Reg(0xdc, group, 1)}), o});
      ExpectSame({"DE reg /" + g, Join({kLoadB, kLoadA, Reg(0xde, group, 1)}), o});
      ExpectSame({"D8 ST,ST /" + g, Join({kLoadA, Reg(0xd8, group, 0)}), o});
      // An operand across the end of the page.
      ExpectSame({"DC at a page end /" + g, Join({kLoadA, Mem(0xdc, group, kEdge)}), o});
    }
  }
}

// An 80-bit denormal or a value below the double range as an operand: the
// notes of its register decide.
TEST(DynrecX87Inline, NotedOperandsMatchTheInterpreter) {
  const struct {
    const char* name;
    uint64_t mant;
    uint16_t exp;
  } values[] = {{"80-bit denormal", 1, 0}, {"2^-1080", 0x8000000000000000ull, 16383 - 1080},
                {"2^-1030", 0x8000000000000000ull, 16383 - 1030}};
  for (const auto& v : values) {
    Operands o;
    o.t_mant = v.mant;
    o.t_exp = v.exp;
    for (unsigned group : {0u, 1u, 4u, 5u, 6u, 7u}) {
      const std::string g = std::string(v.name) + " /" + std::to_string(group);
      ExpectSame({"ST(0) op m64, " + g, Join({kLoadT, Mem(0xdc, group, kA)}), o});
      ExpectSame({"ST(0) op ST(1), " + g, Join({kLoadA, kLoadT, Reg(0xd8, group, 1)}), o});
      ExpectSame({"ST(1) op ST(0), pop, " + g, Join({kLoadT, kLoadA, Reg(0xde, group, 1)}), o});
    }
    ExpectSame({std::string("FSTP m64 of ") + v.name, Join({kLoadT, Mem(0xdd, 3, kOut)}), o});
    ExpectSame({std::string("FSTP m32 of ") + v.name, Join({kLoadT, Mem(0xd9, 3, kOut)}), o});
    ExpectSame({std::string("FXCH, FLD ST(1), FSTP ST(2) of ") + v.name,
                Join({kLoadT, kLoadA, Reg(0xd9, 1, 1), Reg(0xd9, 0, 1), Reg(0xdd, 3, 2), Reg(0xd8, 0, 1)}), o});
  }
}

TEST(DynrecX87Inline, LoadsStoresAndMovesMatchTheInterpreter) {
  const struct {
    const char* name;
    std::function<void(Operands&)> set;
  } values[] = {
      {"1.5", [](Operands&) {}},
      {"0.1", [](Operands& o) { o.a = 0.1; }},
      {"0", [](Operands& o) { o.a = 0.0, o.f = 0; }},
      {"-0", [](Operands& o) { o.a = -0.0, o.f = 0x80000000; }},
      {"denormal", [](Operands& o) { o.a = 0x1p-1060, o.f = 0x00400000; }},
      {"float denormal range", [](Operands& o) { o.a = 1e-40; }},
      {"float range end", [](Operands& o) { o.a = 1e39; }},
      {"NaN", [](Operands& o) { o.a = std::bit_cast<double>(0x7ff0000000000001ull), o.f = 0x7f800001; }},
      {"full stack", [](Operands& o) { o.full = 8; }},
      {"underflow unmasked", [](Operands& o) { o.a = 0x1p-1060, o.cw = 0x036f; }},
  };
  for (const auto& v : values) {
    Operands o;
    v.set(o);
    const std::string n = std::string(" of ") + v.name;
    ExpectSame({"FLD m64" + n, kLoadA, o});
    ExpectSame({"FLD m32" + n, kLoadF, o});
    ExpectSame({"FLD m64 across a page end" + n, Mem(0xdd, 0, kEdge), o});
    ExpectSame({"FST m64" + n, Join({kLoadA, Mem(0xdd, 2, kOut)}), o});
    ExpectSame({"FSTP m64" + n, Join({kLoadA, Mem(0xdd, 3, kOut)}), o});
    ExpectSame({"FST m32" + n, Join({kLoadA, Mem(0xd9, 2, kOut)}), o});
    ExpectSame({"FSTP m32" + n, Join({kLoadA, Mem(0xd9, 3, kOut)}), o});
    ExpectSame({"FSTP m64 across a page end" + n, Join({kLoadA, Mem(0xdd, 3, kEdge)}), o});
    ExpectSame({"FSTP m64 into the code page" + n, Join({kLoadA, Mem(0xdd, 3, kInCode)}), o});
    ExpectSame({"FSTP m32 into the code page" + n, Join({kLoadA, Mem(0xd9, 3, kInCode)}), o});
    ExpectSame({"FLD ST(0), FLD ST(2)" + n, Join({kLoadA, kLoadB, Reg(0xd9, 0, 0), Reg(0xd9, 0, 2)}), o});
    ExpectSame({"FXCH" + n, Join({kLoadA, kLoadB, Reg(0xd9, 1, 1), Reg(0xdd, 1, 0), Reg(0xdf, 1, 1)}), o});
    ExpectSame({"FST, FSTP ST(i)" + n,
                Join({kLoadA, kLoadB, Reg(0xdd, 2, 3), Reg(0xdd, 3, 1), Reg(0xd9, 3, 0), Reg(0xdf, 2, 2)}), o});
  }
}

#else
TEST(DynrecX87Inline, RunsOnArm64) { GTEST_SKIP() << "generated code runs on arm64 hosts only"; }
#endif

}  // namespace
