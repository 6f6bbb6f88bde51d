// The simple decoder on the bare machine, and the code fetch of the simple
// and prefetch-queue decoders against the normal decoder: fetch across page, 64 KB, end-of-RAM and 4 GB boundaries, the
// A20 gate, paging switched on mid-slice, and the single-step wrappers.
#include <gtest/gtest.h>

#include "bare_machine/bare_machine.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/paging.h"

namespace {

using Decoder = BareMachine::Decoder;

constexpr PhysAddr kCode = 0x10000;  // 1000h:0000h
constexpr PhysAddr kRamEnd = 16u << 20;
constexpr Bitu kTestPort = 0xe0;

// A write handler on the test port, freed with the test (installed after
// the first machine has brought up the port tables). A speed this low
// takes no I/O delay out of the slice.
struct TestPort {
  explicit TestPort(IO_WriteHandler handler) {
    IO_RegisterWriteHandler(kTestPort, handler, IO_MB);
    CPU_CycleMax = 1000;
  }
  ~TestPort() {
    IO_FreeWriteHandler(kTestPort, IO_MB);
    CPU_CycleMax = saved_cycle_max;
  }
  const int32_t saved_cycle_max = CPU_CycleMax;
};

// Straight-line code at awkward places: every decoder ends with the
// registers and EIP of the normal decoder.
struct FetchCase {
  const char* what;
  uint32_t cs_base;
  uint32_t eip;
  PhysAddr at;  // where the bytes go
  std::vector<uint8_t> code;
  int32_t counts;
};

TEST(SimpleAndPrefetchFetch, MatchesTheNormalDecoder) {
  const FetchCase cases[] = {
      {"word immediate across a page", 0x10000, 0xffe, 0x10ffe, {0xb8, 0x34, 0x12, 0x40}, 2},
      {"dword immediate across a page", 0x10000, 0xffd, 0x10ffd, {0x66, 0xb8, 0x78, 0x56, 0x34, 0x12}, 1},
      {"ModRM, displacement and immediate across a page", 0x10000, 0xffc, 0x10ffc,
       {0x66, 0x81, 0x87, 0x00, 0x01, 0x44, 0x33, 0x22, 0x11, 0x8b, 0x87, 0x00, 0x01}, 2},
      {"16-bit code runs on past offset FFFFh", 0x10000, 0xfffe, 0x1fffe, {0x40, 0x40, 0x40, 0x40}, 4},
      {"linear address wraps at 4 GB", 0xfffffff0, 0x10, 0x0, {0x40, 0xb9, 0x22, 0x11}, 2},
      {"CS base and EIP sum past 4 GB", 0x80000000, 0x80000004, 0x4, {0x41, 0x41}, 2},
      {"immediate past the end of RAM", 0xfff000, 0xffd, kRamEnd - 3, {0x40, 0x40, 0xb8}, 3},
      {"a 25-byte instruction ending on the last byte of RAM", 0xfff000, 0xfe7, kRamEnd - 25,
       {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x66, 0x67,  // 14 prefixes
        0xc7, 0x84, 0x24, 0x00, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11},                  // MOV [ESP+0],imm32
       1},
      {"opcode past the end of RAM", 0xfff000, 0xfff, kRamEnd - 1, {0x40}, 2},
  };
  for (const auto& c : cases) {
    struct Outcome {
      uint32_t eax, ecx, eip;
    } want{};
    for (Decoder dec : {Decoder::Normal, Decoder::Simple, Decoder::Prefetch386, Decoder::Prefetch486}) {
      BareMachine m(dec);
      m.Load(c.at, c.code);
      m.SetRealMode(0, 0);
      m.SetSegment(cs, 0x1234, c.cs_base);
      reg_eip = c.eip;
      reg_eax = reg_ecx = 0;
      m.RunSlice(c.counts);
      const Outcome got{reg_eax, reg_ecx, reg_eip};
      if (dec == Decoder::Normal) {
        want = got;
        continue;
      }
      EXPECT_EQ(got.eax, want.eax) << c.what << " on " << BareMachine::DecoderName(dec);
      EXPECT_EQ(got.ecx, want.ecx) << c.what << " on " << BareMachine::DecoderName(dec);
      EXPECT_EQ(got.eip, want.eip) << c.what << " on " << BareMachine::DecoderName(dec);
    }
  }
}

// The pattern of the cases above that makes the comparison worth having.
TEST(SimpleAndPrefetchFetch, NormalDecoderReference) {
  BareMachine m;
  m.Load(kRamEnd - 3, {0x40, 0x40, 0xb8});
  m.SetSegment(cs, 0x1234, 0xfff000);
  reg_eip = 0xffd;
  m.RunSlice(3);
  EXPECT_EQ(reg_ax, 0xffff) << "bytes without memory read as all ones";
  EXPECT_EQ(reg_eip, 0x1002u);
  BareMachine n;
  n.Load(0, {0x40, 0xb9, 0x22, 0x11});
  n.SetSegment(cs, 0x1234, 0xfffffff0);
  reg_eip = 0x10;
  n.RunSlice(2);
  EXPECT_EQ(reg_ax, 1);
  EXPECT_EQ(reg_cx, 0x1122);
  EXPECT_EQ(reg_eip, 0x14u);
}

// A MOV that rewrites the instruction after it: the decoders without a
// queue run the new bytes, the queue keeps the old ones.
TEST(SimpleAndPrefetchFetch, SelfModifyingCode) {
  const std::vector<uint8_t> code = {
      0xc7, 0x06, 0x06, 0x00, 0xeb, 0x01,  // MOV WORD [6], 01EBh (JMP +1)
      0x40, 0x40,                          // INC AX; INC AX
      0x40,                                //
      0x41,                                // INC CX
  };
  const struct {
    Decoder dec;
    uint16_t ax, cx;
  } cases[] = {
      {Decoder::Normal, 0, 1}, {Decoder::Simple, 0, 1}, {Decoder::Prefetch386, 2, 0}, {Decoder::Prefetch486, 2, 0}};
  for (const auto& c : cases) {
    BareMachine m(c.dec);
    m.Load(kCode, code);
    m.SetRealMode(kCode >> 4, 0);
    m.RunSlice(3);
    EXPECT_EQ(reg_ax, c.ax) << BareMachine::DecoderName(c.dec);
    EXPECT_EQ(reg_cx, c.cx) << BareMachine::DecoderName(c.dec);
  }
}

// With the A20 gate off FFFF:0010 is linear 100000h: the translation cache
// wraps it to physical 0, the simple decoder reads the RAM block at
// 100000h.
TEST(SimpleDecoder, IgnoresTheA20GateForCode) {
  const struct {
    Decoder dec;
    uint16_t ax, cx;
  } cases[] = {{Decoder::Normal, 0, 1}, {Decoder::Simple, 1, 0}, {Decoder::Prefetch386, 0, 1}};
  MEM_A20_Enable(false);
  for (const auto& c : cases) {
    BareMachine m(c.dec);
    m.WriteB(0x100000, 0x40);  // INC AX
    m.WriteB(0x000000, 0x41);  // INC CX
    m.SetRealMode(0xffff, 0x10);
    m.RunSlice(1);
    EXPECT_EQ(reg_ax, c.ax) << BareMachine::DecoderName(c.dec);
    EXPECT_EQ(reg_cx, c.cx) << BareMachine::DecoderName(c.dec);
    EXPECT_EQ(reg_eip, 0x11u) << BareMachine::DecoderName(c.dec);
  }
}

// Page tables mapping the first 4 MB onto themselves, except the code page
// at 10000h, which shows physical 30000h; paging is off again afterwards.
class PagedMachine : public BareMachine {
public:
  static constexpr PhysAddr kDir = 0x80000, kTable = 0x81000, kMappedCode = 0x30000;

  explicit PagedMachine(Decoder dec) : BareMachine(dec) {
    WriteD(kDir, kTable | 7);
    for (uint32_t page = 0; page < 1024; page++) WriteD(kTable + page * 4, page << 12 | 7);
    WriteD(kTable + (kCode >> 12) * 4, kMappedCode | 7);
    PAGING_SetDirBase(kDir);
    SetRealMode(kCode >> 4, 0);
  }
  ~PagedMachine() { PAGING_Enable(false); }
};

void PagingPort(Bitu, Bitu val, Bitu) { PAGING_Enable(val != 0); }

TEST(SimpleDecoder, PagingSwitchedOnMidSliceHandsOverToTheNormalDecoder) {
  PagedMachine m(Decoder::Simple);
  TestPort port(&PagingPort);
  const std::vector<uint8_t> code = {0x40, 0xe6, 0xe0, 0x40, 0x40,  // INC AX; OUT E0h,AL; INC AX; INC AX
                                     0xb0, 0x00, 0xe6, 0xe0, 0x40};  // MOV AL,0; OUT E0h,AL; INC AX
  m.Load(kCode, code);
  m.Load(PagedMachine::kMappedCode, code);
  CPU_CycleLeft = 100;
  EXPECT_EQ(m.RunSlice(10), 0);
  EXPECT_TRUE(PAGING_Enabled());
  EXPECT_EQ(reg_ax, 1) << "the OUT completes, nothing after it runs";
  EXPECT_EQ(reg_eip, 3u);
  EXPECT_EQ(cpudecoder, &CPU_Core_Normal_Run);
  EXPECT_EQ(CPU_CycleLeft, 108) << "the counts left go back to the millisecond";
  m.RunSlice(5);
  EXPECT_FALSE(PAGING_Enabled());
  EXPECT_EQ(reg_al, 1);
  EXPECT_EQ(reg_eip, 10u);
  EXPECT_EQ(cpudecoder, &CPU_Core_Normal_Run) << "paging off does not bring the simple decoder back";
}

// The bare machine counts what ran when the simple decoder hands the rest
// of its slice on: the counts it gave back to the millisecond did not run.
TEST(SimpleDecoder, BareMachineCountsOnlyWhatRanAcrossTheHandOver) {
  BareMachine m(Decoder::Simple);
  TestPort port(&PagingPort);
  constexpr PhysAddr kDir = 0x80000, kTable = 0x81000;
  m.WriteD(kDir, kTable | 7);
  for (uint32_t page = 0; page < 1024; page++) m.WriteD(kTable + page * 4, page << 12 | 7);
  PAGING_SetDirBase(kDir);
  m.Load(kCode, {0x40, 0xe6, 0xe0,          // INC AX; OUT E0h,AL: paging on
                 0x40, 0x40, 0x40,          // INC AX (3x)
                 0xfe, 0x38, 0x01, 0x00});  // callback 1
  m.SetRealMode(kCode >> 4, 0);
  const int32_t millisecond_left = CPU_CycleLeft;
  const BareMachine::Result r = m.Run(100000, 5000);
  PAGING_Enable(false);
  EXPECT_EQ(r.stop, BareMachine::Stop::Callback);
  EXPECT_EQ(reg_ax, 4);
  EXPECT_EQ(r.instructions, 6u);
  EXPECT_EQ(CPU_CycleLeft, millisecond_left) << "without devices nothing is left for a millisecond";
}

// However the simple decoder gets installed while paging is on (a halt
// restoring it, a core change, its wrapper), code comes through the page
// tables and the normal decoder takes over.
TEST(SimpleDecoder, NeverFetchesWithPagingOn) {
  for (CPU_Decoder* installed : {&CPU_Core_Simple_Run, &CPU_Core_Simple_Trap_Run}) {
    PagedMachine m(Decoder::Normal);
    m.WriteB(kCode, 0x40);                      // INC AX, what the RAM block holds
    m.WriteB(PagedMachine::kMappedCode, 0x41);  // INC CX, what the page tables show
    PAGING_Enable(true);
    cpudecoder = installed;
    CPU_Cycles = 1;
    (*installed)();
    EXPECT_EQ(reg_ax, 0);
    EXPECT_EQ(reg_cx, 1);
    EXPECT_EQ(cpudecoder, &CPU_Core_Normal_Run) << (installed == &CPU_Core_Simple_Run ? "run" : "trap run");
  }
}

TEST(SimpleDecoder, SteppedInstructionSwitchingPagingOn) {
  PagedMachine m(Decoder::Simple);
  TestPort port(&PagingPort);
  const std::vector<uint8_t> code = {0xe6, 0xe0, 0x40};  // OUT E0h,AL; INC AX
  m.Load(kCode, code);
  m.Load(PagedMachine::kMappedCode, code);
  reg_al = 1;
  cpudecoder = &CPU_Core_Simple_Trap_Run;
  CPU_Cycles = 5;
  CPU_Core_Simple_Trap_Run();
  EXPECT_TRUE(PAGING_Enabled());
  EXPECT_EQ(cpudecoder, &CPU_Core_Normal_Run);
  EXPECT_EQ(CPU_Cycles, 4);
}

// The wrapper puts its decoder back only if the stepped instruction left
// the wrapper installed: a halt or a decoder swap made by it stays.
void SwapPort(Bitu, Bitu, Bitu) { cpudecoder = &CPU_Core_Full_Run; }

TEST(SimpleAndPrefetchFetch, TrapWrapperKeepsADecoderSwap) {
  const struct {
    Decoder dec;
    CPU_Decoder* run;
    CPU_Decoder* trap;
  } decoders[] = {{Decoder::Normal, &CPU_Core_Normal_Run, &CPU_Core_Normal_Trap_Run},
                  {Decoder::Simple, &CPU_Core_Simple_Run, &CPU_Core_Simple_Trap_Run},
                  {Decoder::Prefetch386, &CPU_Core_Prefetch_Run, &CPU_Core_Prefetch_Trap_Run}};
  const struct {
    const char* what;
    std::vector<uint8_t> code;
    CPU_Decoder* after;  // null: the wrapper's own decoder
  } steps[] = {
      {"INC AX", {0x40}, nullptr},
      {"HLT", {0xf4}, &HLT_Decode},
      {"OUT to a port that swaps the decoder", {0xe6, 0xe0}, &CPU_Core_Full_Run},
  };
  for (const auto& d : decoders) {
    for (const auto& step : steps) {
      BareMachine m(d.dec);
      TestPort port(&SwapPort);
      m.Load(kCode, step.code);
      m.SetRealMode(kCode >> 4, 0);
      cpudecoder = d.trap;
      CPU_Cycles = 10;
      d.trap();
      EXPECT_EQ(cpudecoder, step.after ? step.after : d.run) << step.what << " on " << BareMachine::DecoderName(d.dec);
      EXPECT_EQ(CPU_Cycles, 9) << step.what << " on " << BareMachine::DecoderName(d.dec);
    }
  }
}

}  // namespace
