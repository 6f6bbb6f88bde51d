// The full decoder on the bare machine, where it is not simply the normal
// decoder's twin: its cycle accounting, the reserved encodings, operands
// it must leave untouched, jump wraps, and the 32-bit forms whose table
// entries do not follow the plain word-to-dword rule.
#include <gtest/gtest.h>

#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/lazyflags.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "support/pm_fixture.h"

namespace {

constexpr PhysAddr kCode = 0x10000;  // 1000h:0000h
constexpr uint16_t kSeg = 0x1000;
constexpr uint16_t kStop = 0x7777;
const std::vector<uint8_t> kStopBytes = {0xfe, 0x38, 0x77, 0x77};

struct Machine : BareMachine {
  explicit Machine(std::vector<uint8_t> code, uint16_t ip = 0) {
    Load(kCode + ip, code);
    SetRealMode(kSeg, ip);
    cpudecoder = &CPU_Core_Full_Run;
  }
};

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The instruction at CS:start raised this exception: the real-mode vector
// planted for it holds CS, and the pushed IP is the instruction's.
void ExpectException(unsigned vector, uint32_t start, const char* what) {
  EXPECT_EQ(Segs.selector[cs], 0x6000 + vector) << what;
  EXPECT_EQ(mem_readw(Segs.base[ss] + reg_sp), start) << what;
}
void PlantVectors(BareMachine& m) {
  for (unsigned v = 0; v < 32; v++) m.WriteD(v * 4, uint32_t(0x6000 + v) << 16);
}

// A page whose accesses are counted; RAM pages otherwise. The entries set
// by hand go back to the unlinked state afterwards.
class CountingPage final : public PageHandler {
public:
  Bitu readb(LinearAddr) override { return ++reads, 0; }
  Bitu readw(LinearAddr) override { return ++reads, 0; }
  Bitu readd(LinearAddr) override { return ++reads, 0; }
  void writeb(LinearAddr, Bitu) override { writes++; }
  void writew(LinearAddr, Bitu) override { writes++; }
  void writed(LinearAddr, Bitu) override { writes++; }
  int reads = 0, writes = 0;
};
constexpr PhysAddr kCounted = 0x30000;  // DS = 3000h
struct CountedPage {
  CountingPage page;
  CountedPage() {
    const Bitu p = kCounted >> 12;
    paging.tlb.read[p] = paging.tlb.write[p] = nullptr;
    paging.tlb.readhandler[p] = paging.tlb.writehandler[p] = &page;
  }
  ~CountedPage() { PAGING_UnlinkPages(kCounted >> 12, 1); }
};

TEST(FullDecoder, UnitsPerInstruction) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint16_t cx;
    int32_t slice;
    Bits result;
    uint32_t eip;
    uint16_t ax, cx_after;
    int32_t cycles_after;
  };
  const Case cases[] = {
      // LOCK is a prefix: free, like the others.
      {"LOCK NOT BYTE [DI]; INC AX", {0xf0, 0xf6, 0x15, 0x40}, 0, 2, 0, 4, 1, 0, -1},
      // REP with a count of 0 hands its unit back: both INCs still run.
      {"REP MOVSB, CX 0", {0xf3, 0xa4, 0x40, 0x40, 0x40}, 0, 2, 0, 4, 2, 0, -1},
      // Cut at the end of the slice, to resume at the prefix.
      {"REP STOSB, CX 10, 4 units", {0xf3, 0xaa, 0x40}, 10, 4, 0, 0, 0, 6, -1},
      {"REP STOSB, CX 3, 10 units", std::vector<uint8_t>{0xf3, 0xaa} + kStopBytes, 3, 10, kStop, 6, 0, 0, 6},
      // Comparisons run to their end, one unit per element.
      {"REPE CMPSB over 5 equal bytes", std::vector<uint8_t>{0xf3, 0xa6} + kStopBytes, 5, 100, kStop, 6, 0, 0, 94},
      {"CMPSB without REP", std::vector<uint8_t>{0xa6} + kStopBytes, 5, 100, kStop, 5, 0, 5, 97},
  };
  for (const Case& c : cases) {
    Machine m(c.code);
    reg_cx = c.cx;
    reg_di = 0x100;
    reg_si = 0x200;
    EXPECT_EQ(m.RunSlice(c.slice), c.result) << c.what;
    EXPECT_EQ(reg_eip, c.eip) << c.what;
    EXPECT_EQ(reg_ax, c.ax) << c.what;
    EXPECT_EQ(reg_cx, c.cx_after) << c.what;
    EXPECT_EQ(CPU_Cycles, c.cycles_after) << c.what;
  }
  Machine m(std::vector<uint8_t>{0xf3, 0xa6} + kStopBytes);
  reg_cx = 5;
  m.RunSlice(100);
  FillFlags();
  EXPECT_TRUE(reg_flags & FLAG_ZF) << "REPE CMPSB over equal bytes";
}

// MOV SS keeps the next instruction in the slice, as the normal decoder
// does, so no interrupt comes between the two.
TEST(FullDecoder, StackSegmentLoadTakesTheNextInstructionAlong) {
  Machine m({0x8e, 0xd0, 0x40, 0x40});  // MOV SS,AX; INC AX; INC AX
  reg_ax = kSeg;
  m.RunSlice(1);
  EXPECT_EQ(reg_ax, kSeg + 1);
  EXPECT_EQ(reg_eip, 3u);
}

// Encodings the chip answers with #UD, reserved group members included.
TEST(FullDecoder, InvalidEncodingsRaiseUd) {
  const std::vector<std::vector<uint8_t>> codes = {
      {0xfe, 0xd8},              // FE /3
      {0xfe, 0x70, 0x10},        // FE /6 with a displacement
      {0xff, 0xf8},              // FF /7
      {0x0f, 0xba, 0xc0, 0x05},  // 0F BA /0
      {0x0f, 0xba, 0x18, 0x05},  // 0F BA /3, memory
      {0x0f, 0x66},              // 0F 66 is not a prefix pair
      {0x66, 0x0f, 0x0b},        // UD2, 32-bit index
      {0x0f, 0x01, 0x28},        // 0F 01 /5, memory
      {0x0f, 0x01, 0xc0},        // SGDT with a register operand
      {0x8e, 0xc8},              // MOV CS,AX
      {0x8c, 0xf0},              // MOV Ew,Sreg 6
      {0x8d, 0xc0},              // LEA with a register operand
      {0xc4, 0xc0},              // LES with a register operand
      {0x63, 0xc0},              // ARPL in real mode
      {0x0f, 0x00, 0xc0},        // SLDT in real mode
  };
  for (const auto& code : codes) {
    Machine m(code);
    PlantVectors(m);
    EXPECT_NO_THROW(m.RunSlice(1));
    ExpectException(EXCEPTION_UD, 0, "invalid encoding");
  }
}

TEST(FullDecoder, ProcessorTypeGates) {
  struct Case {
    std::vector<uint8_t> code;
    Bitu below;  // the first type that runs it
  };
  const Case cases[] = {
      {{0x0f, 0xc1, 0xc0}, CPU_ARCHTYPE_486OLDSLOW},     // XADD
      {{0x0f, 0xb0, 0xc0}, CPU_ARCHTYPE_486OLDSLOW},     // CMPXCHG Eb
      {{0x0f, 0xb1, 0xc0}, CPU_ARCHTYPE_486OLDSLOW},     // CMPXCHG Ew
      {{0x0f, 0xc8}, CPU_ARCHTYPE_486OLDSLOW},           // BSWAP
      {{0x0f, 0x08}, CPU_ARCHTYPE_486OLDSLOW},           // INVD
      {{0x0f, 0x31}, CPU_ARCHTYPE_PENTIUMSLOW},          // RDTSC
  };
  for (const Case& c : cases) {
    for (Bitu type : {Bitu(CPU_ARCHTYPE_386FAST), Bitu(CPU_ARCHTYPE_486NEWSLOW), Bitu(CPU_ARCHTYPE_PENTIUMSLOW)}) {
      Machine m(c.code);
      PlantVectors(m);
      CPU_ArchitectureType = type;
      m.RunSlice(1);
      if (type < c.below) {
        ExpectException(EXCEPTION_UD, 0, "gated");
      } else {
        EXPECT_EQ(reg_eip, c.code.size()) << "type " << type;
      }
    }
  }
}

TEST(FullDecoder, CallbackNumberFollowsTheModRMByte) {
  for (uint8_t modrm : {0x38, 0x3f, 0x78, 0xb8, 0xf8}) {  // mod and rm are ignored
    Machine m({0xfe, modrm, 0x34, 0x12, 0x40});
    EXPECT_EQ(m.RunSlice(100), 0x1234) << int(modrm);
    EXPECT_EQ(reg_eip, 4u) << int(modrm);
  }
}

// A count of 0 leaves the operand, memory included, and the flags alone;
// BT and INVLPG only read (or do not touch) memory.
TEST(FullDecoder, OperandsLeftUntouched) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint8_t cl;
    int reads, writes;
  };
  const Case cases[] = {
      {"SHL [BX],0", {0xc0, 0x27, 0x00}, 0, 0, 0},
      {"SHL [BX],CL with CL 20h", {0xd3, 0x27}, 0x20, 0, 0},
      {"SHLD [BX],AX,0", {0x0f, 0xa4, 0x07, 0x00}, 0, 0, 0},
      {"SHLD [BX],AX,CL with CL 20h", {0x0f, 0xa5, 0x07}, 0x20, 0, 0},
      {"RCL BYTE [BX],9", {0xc0, 0x17, 0x09}, 0, 1, 0},
      {"SHL [BX],1", {0xd1, 0x27}, 0, 1, 1},
      {"BT [BX],AX", {0x0f, 0xa3, 0x07}, 0, 1, 0},
      {"BT [BX],5", {0x0f, 0xba, 0x27, 0x05}, 0, 1, 0},
      {"BTS [BX],5", {0x0f, 0xba, 0x2f, 0x05}, 0, 1, 1},
      {"INVLPG [BX]", {0x0f, 0x01, 0x3f}, 0, 0, 0},
      {"SLDT [BX] (protected mode)", {0x0f, 0x00, 0x07}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Machine m(c.code);
    m.SetSegment(ds, kCounted >> 4, kCounted);
    if (std::string(c.what).find("protected") != std::string::npos) cpu.protected_mode = true;
    CountedPage counted;
    reg_bx = 0x10;
    reg_cl = c.cl;
    reg_flags = 2 | FLAG_CF | FLAG_OF;
    lflags.kind = t_NONE;
    m.RunSlice(1);
    EXPECT_EQ(counted.page.reads, c.reads) << c.what;
    EXPECT_EQ(counted.page.writes, c.writes) << c.what;
    EXPECT_EQ(reg_eip, c.code.size()) << c.what;
    if (c.reads == 0 && c.writes == 0 && c.code[0] != 0x0f) {
      FillFlags();
      EXPECT_EQ(reg_flags, 2u | FLAG_CF | FLAG_OF) << c.what;
    }
  }
}

// Near jumps wrap at 64 KB with 16-bit operand size and not with 32-bit;
// Jcc with 16-bit operand size clears EIP's upper half, as the chip does.
TEST(FullDecoder, NearJumpWraps) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint16_t ip;
    uint32_t eip;
  };
  const Case cases[] = {
      {"JMP rel16", {0xe9, 0x20, 0x00}, 0xfff0, 0x0013},
      {"JMP rel32", {0x66, 0xe9, 0x20, 0x00, 0x00, 0x00}, 0xffed, 0x10013},
      {"JZ rel8", {0x74, 0x20}, 0xfff1, 0x0013},
      {"JZ rel16", {0x0f, 0x84, 0x20, 0x00}, 0xffef, 0x0013},
      {"CALL rel16", {0xe8, 0x20, 0x00}, 0xfff0, 0x0013},
  };
  for (const Case& c : cases) {
    Machine m(c.code, c.ip);
    reg_flags = 2 | FLAG_ZF;
    reg_sp = 0x8000;
    m.RunSlice(1);
    EXPECT_EQ(reg_eip, c.eip) << c.what;
  }
  // 32-bit code above 64 KB, a Jcc with an operand-size prefix.
  BareMachine pm;
  cpudecoder = &CPU_Core_Full_Run;
  pm.SetProtectedFlat(true, true);
  for (SegNames s : {es, cs, ss, ds, fs, gs}) pm.SetSegment(s, 8, 0);
  pm.Load(0x12340, {0x66, 0x74, 0x10});
  reg_eip = 0x12340;
  reg_flags = 2 | FLAG_ZF;
  pm.RunSlice(1);
  EXPECT_EQ(reg_eip, 0x2353u);
}

// The 32-bit forms whose entries are set by hand.
TEST(FullDecoder, ThirtyTwoBitForms) {
  BareMachine m;
  cpudecoder = &CPU_Core_Full_Run;
  m.SetProtectedFlat(true, true);
  for (SegNames s : {es, cs, ss, ds, fs, gs}) m.SetSegment(s, 8, 0);
  auto run = [&](std::vector<uint8_t> code) {
    m.Load(0x20000, code);
    reg_eip = 0x20000;
    m.RunSlice(1);
  };
  // MOV EAX,[moffs] loads and MOV [moffs],EAX stores.
  m.WriteD(0x3000, 0xcafef00d);
  run({0xa1, 0x00, 0x30, 0x00, 0x00});
  EXPECT_EQ(reg_eax, 0xcafef00du);
  reg_eax = 0x01020304;
  run({0xa3, 0x00, 0x31, 0x00, 0x00});
  EXPECT_EQ(m.ReadD(0x3100), 0x01020304u);
  // IN and OUT take the port from DX, whatever EDX's upper half holds.
  IO_RegisterReadHandler(0x1234, [](Bitu, Bitu) -> Bitu { return 0x5a; }, IO_MB);
  reg_edx = 0xabcd1234;
  run({0xec});
  EXPECT_EQ(reg_al, 0x5a);
  IO_FreeReadHandler(0x1234, IO_MB);
  // ARPL works on 16 bits: the register's upper half stays.
  reg_eax = 0xdead0008;
  reg_ecx = 0x0003;
  run({0x63, 0xc8});
  EXPECT_EQ(reg_eax >> 16, 0xdeadu);
  EXPECT_EQ(reg_eip, 0x20002u);
  // XADD of a register with itself keeps the sum.
  reg_eax = 0x21;
  run({0x0f, 0xc1, 0xc0});
  EXPECT_EQ(reg_eax, 0x42u);
}

TEST(FullDecoder, OperandSizePrefixTwiceActsOnce) {
  Machine m({0x66, 0x66, 0xb8, 0x44, 0x33, 0x22, 0x11});
  m.RunSlice(1);
  EXPECT_EQ(reg_eax, 0x11223344u);
  EXPECT_EQ(reg_eip, 7u);
}

TEST(FullDecoder, Into) {
  Machine clear({0xce});
  PlantVectors(clear);
  clear.RunSlice(1);
  EXPECT_EQ(reg_eip, 1u) << "OF clear: nothing happens";
  Machine set({0xce});
  PlantVectors(set);
  reg_flags = 2 | FLAG_OF;
  set.RunSlice(1);
  ExpectException(EXCEPTION_OF, 1, "OF set");
}

// Privileged instructions at CPL 3 raise #GP(0) without touching anything.
TEST(FullDecoder, PrivilegedAtCpl3) {
  const std::vector<std::vector<uint8_t>> codes = {
      {0x0f, 0x06},              // CLTS
      {0xf4},                    // HLT
      {0x0f, 0x01, 0x13},        // LGDT [EBX]
      {0x0f, 0x01, 0x3b},        // INVLPG [EBX]
      {0x0f, 0x08},              // INVD
      {0x0f, 0x00, 0x13},        // LLDT [EBX]
      {0x0f, 0x22, 0xd8},        // MOV CR3,EAX
  };
  for (const auto& code : codes) {
    BareMachine m;
    cpudecoder = &CPU_Core_Full_Run;
    pm::WriteTables();
    pm::Enter(true);
    m.Load(0x20000, code);
    reg_eip = 0x20000;
    reg_esp = 0x80000;
    reg_ebx = 0x30000;
    cpu.cr0 |= 8;
    m.RunSlice(1);
    EXPECT_EQ(reg_eip, pm::Handler(EXCEPTION_GP)) << int(code[0]) << " " << int(code[1]);
    EXPECT_EQ(m.ReadD(reg_esp), 0u) << "error code";
    EXPECT_EQ(m.ReadD(reg_esp + 4), 0x20000u) << "the faulting instruction";
    EXPECT_TRUE(cpu.cr0 & 8);
  }
}

TEST(FullDecoder, EndlessPrefixesFault) {
  std::vector<uint8_t> code(8192, 0x66);
  Machine m(code);
  PlantVectors(m);
  EXPECT_EQ(m.RunSlice(1), 0);
  ExpectException(EXCEPTION_GP, 0, "prefix run");
}

TEST(FullDecoder, PopfWithAPendingInterruptEndsTheSlice) {
  Machine m({0x9d, 0x40, 0x40});  // POPF; INC AX; INC AX
  m.WriteW(kCode + 0xfff0, 2 | FLAG_IF);
  reg_sp = 0xfff0;
  PIC_IRQCheck = 1;
  const Bits r = m.RunSlice(10);
  PIC_IRQCheck = 0;
  EXPECT_TRUE(reg_flags & FLAG_IF);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(reg_eip, 1u);
  EXPECT_EQ(reg_ax, 0);
}

}  // namespace

// A nested run in the middle of an instruction (as a page fault during a
// fetch runs the guest's handler) leaves the instruction's REP kind alone.
class NestedRunPage final : public PageHandler {
public:
  explicit NestedRunPage(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
  Bitu readb(LinearAddr a) override {
    if (!ran) {  // REP NOP elsewhere, on the same decoder
      ran = true;
      const CPU_Regs regs = cpu_regs;
      const int32_t cycles = CPU_Cycles;
      reg_eip = 0x8000;
      CPU_Cycles = 1;
      CPU_Core_Full_Run();
      cpu_regs = regs;
      CPU_Cycles = cycles;
    }
    return bytes[a & 0xfff];
  }
  std::vector<uint8_t> bytes;
  bool ran = false;
};

TEST(FullDecoder, NestedRunKeepsTheRepKind) {
  Machine m({0xf2}, 0x0fff);  // REPNE at the end of a page ...
  m.Load(kCode + 0x8000, {0xf3, 0x90});
  NestedRunPage page(std::vector<uint8_t>{0xa6} + kStopBytes);  // ... CMPSB on the next one
  const Bitu p = (kCode + 0x1000) >> 12;
  paging.tlb.read[p] = nullptr;
  paging.tlb.readhandler[p] = &page;
  reg_cx = 3;
  reg_si = 0x2000;
  reg_di = 0x3000;
  m.WriteB(kCode + 0x3001, 1);  // equal, then unequal bytes
  EXPECT_EQ(m.RunSlice(10), kStop);
  PAGING_UnlinkPages(p, 1);
  EXPECT_TRUE(page.ran);
  EXPECT_EQ(reg_cx, 2) << "REPNE stops at the first equal pair";
}
