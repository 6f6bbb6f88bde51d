// A nested page fault on the bare machine: in flat 32-bit protected mode
// with paging on, an instruction touches a page that is not present; the
// paging layer raises #PF in the middle of the access and the guest's
// handler runs on the page-fault decoder, one full-decoder instruction per
// call, marks the page present and returns; the access then completes.
// The outer instruction runs on each decoder of the column list that may
// run with paging on. A decoder change made by the handler's code (a CR0
// write under core "auto", a rebuilt "cpu" section) waits for the nested
// run to end.
#include <gtest/gtest.h>

#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/cpu_fixture.h"
#include "cpu/cpu_module.h"
#include "full_decoder_columns.h"
#include "support/pm_fixture.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/paging.h"

namespace {

constexpr PhysAddr kCode = 0x10000, kHandler = 0x11000, kRecord = 0x12000;
constexpr PhysAddr kDir = 0x200000, kTable = 0x201000, kHighTable = 0x202000;  // 0-4 MB, 12-16 MB
constexpr PhysAddr kMissing = 0x300000;  // its table entry says not present
constexpr PhysAddr kMissingEntry = kTable + 4 * (kMissing >> 12);

std::vector<uint8_t> D32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The guest's #PF handler: saves EAX, runs the extra instructions given,
// records CR2 and a count, sets the present bit of the missing page's
// entry, drops the error code and returns.
std::vector<uint8_t> PageFaultHandler(const std::vector<uint8_t>& extra = {}) {
  return std::vector<uint8_t>{0x50} + extra +                                // push eax; ...
         std::vector<uint8_t>{0x0f, 0x20, 0xd0, 0xa3} + D32(kRecord) +       // mov eax,cr2; mov [rec],eax
         std::vector<uint8_t>{0xff, 0x05} + D32(kRecord + 4) +               // inc dword [rec+4]
         std::vector<uint8_t>{0x83, 0x0d} + D32(kMissingEntry) + std::vector<uint8_t>{0x01} +  // or dword [pte],1
         std::vector<uint8_t>{0x58, 0x83, 0xc4, 0x04, 0xcf};                 // pop eax; add esp,4; iretd
}
constexpr int kHandlerInstructions = 9;  // with the jump from the gate's stub

struct Nested {
  Bitu error = ~Bitu(0);
  int calls = 0;
  Bits result = 0;
};
Nested nested;

// Stands in for the main loop of the nested run: the decoder installed for
// the fault, called until it reports the guest back at the faulting
// instruction.
void RunGuestHandler(Bitu error) {
  nested.error = error;
  CPU_Exception(EXCEPTION_PF, error);
  for (int i = 0; i < 1000; i++) {
    nested.calls++;
    nested.result = (*cpudecoder)();
    if (nested.result != 0) return;
  }
  ADD_FAILURE() << "the handler never returned";
}

class NestedPageFault : public testing::Test {
protected:
  void SetUp() override {
    saved_runner = paging_fault_runner;
    paging_fault_runner = &RunGuestHandler;
  }
  void TearDown() override {
    paging_fault_runner = saved_runner;
    PAGING_Enable(false);
  }

  // Flat protected mode, paging on; vector 14 jumps to the handler, every
  // other vector halts.
  static void Prepare(BareMachine& m, const std::vector<uint8_t>& code,
                      const std::vector<uint8_t>& handler = PageFaultHandler()) {
    pm::WriteTables();
    m.Load(pm::Handler(EXCEPTION_PF), std::vector<uint8_t>{0xe9} + D32(kHandler - pm::Handler(EXCEPTION_PF) - 5));
    m.Load(kHandler, handler);
    m.Load(kCode, code + std::vector<uint8_t>{0xfe, 0x38, uint8_t(BareMachine::kPass), 0x00});
    m.WriteD(kDir, kTable | 3);
    m.WriteD(kDir + 4 * 3, kHighTable | 3);  // the descriptor tables
    for (uint32_t i = 0; i < 1024; i++) {
      m.WriteD(kTable + 4 * i, (i << 12) | 3);
      m.WriteD(kHighTable + 4 * i, (0xc00000 + (i << 12)) | 3);
    }
    m.WriteD(kMissingEntry, kMissing | 2);
    m.WriteD(kMissing, 0xcafebabe);

    pm::Enter(false);
    reg_eip = kCode;
    reg_esp = 0x80000;
    cpu.cr0 |= 0x80000000;
    PAGING_SetDirBase(kDir);
    PAGING_Enable(true);
    nested = Nested{};
  }

  PAGING_FaultRunner saved_runner = nullptr;
};

TEST_F(NestedPageFault, ServedByTheFullDecoderOneInstructionPerCall) {
  struct Access {
    const char* what;
    std::vector<uint8_t> code;
    Bitu error;  // not present, plus 2 for a write
  };
  const Access accesses[] = {
      {"read", std::vector<uint8_t>{0xa1} + D32(kMissing + 4), 0},            // mov eax,[missing+4]
      {"write", std::vector<uint8_t>{0x89, 0x1d} + D32(kMissing + 8), 2},     // mov [missing+8],ebx
      {"string read", std::vector<uint8_t>{0xad}, 0},                         // lodsd from [esi]
  };
  for (const DecoderColumn& outer : kDecoderColumns) {
    if (outer.decoder == BareMachine::Decoder::Simple) continue;  // never runs with paging on
    for (const Access& a : accesses) {
      SCOPED_TRACE(testing::Message() << outer.name << " outer, " << a.what);
      BareMachine m;
      Prepare(m, a.code);
      m.WriteD(kMissing + 4, 0x12345678);
      BareMachine::UseDecoder(outer.decoder);
      CPU_Decoder* const run = cpudecoder;
      reg_ebx = 0x0badf00d;
      reg_esi = kMissing;
      const auto r = m.Run(100000);  // the nested run ends the outer slice
      ASSERT_EQ(r.stop, BareMachine::Stop::Callback) << BareMachine::DescribeState();
      EXPECT_EQ(r.callback, BareMachine::kPass) << BareMachine::DescribeState();
      EXPECT_EQ(nested.error, a.error);
      EXPECT_EQ(nested.calls, kHandlerInstructions);
      EXPECT_EQ(nested.result, -1);
      EXPECT_EQ(m.ReadD(kRecord + 4), 1u) << "the handler ran once";
      EXPECT_EQ(m.ReadD(kRecord) & ~0xfffu, kMissing) << "CR2";
      EXPECT_EQ(reg_esp, 0x80000u);
      EXPECT_EQ(cpudecoder, run);
      if (a.error == 2) {
        EXPECT_EQ(m.ReadD(kMissing + 8), 0x0badf00du);
      } else {
        EXPECT_EQ(reg_eax, a.code[0] == 0xad ? 0xcafebabeu : 0x12345678u);
      }
    }
  }
}

// The "cpu" section the test port rebuilds, as a run-time core option
// change does.
CpuSection* rebuilt_section = nullptr;
constexpr Bitu kRebuildPort = 0xe0;
void RebuildCpuSection(Bitu, Bitu, Bitu) {
  CPU_ShutDown(&rebuilt_section->section);
  CPU_Init(&rebuilt_section->section);
}

TEST_F(NestedPageFault, DecoderChangeInTheHandlerWaitsForTheOuterRun) {
  struct Change {
    const char* what;
    std::vector<uint8_t> code;  // in the handler
    int instructions;
    CPU_Decoder* decoder;  // the outer run's decoder afterwards
  };
  const Change changes[] = {
      {"CR0 write under core auto", {0x0f, 0x20, 0xc0, 0x0c, 0x08, 0x0f, 0x22, 0xc0}, 3,  // set CR0.TS
       &CPU_Core_Dynrec_Run},
      {"cpu section rebuilt with core full", {0xe6, uint8_t(kRebuildPort)}, 1, &CPU_Core_Full_Run},  // out e0h,al
  };
  CpuSection section;
  section.Set("core", "full").Set("cycles", "fixed 3000");
  rebuilt_section = &section;
  const bool inited = CPU::inited;
  CPU::inited = true;  // a rebuild, not the power-on reset
  BareMachine{};       // the port tables exist from the first machine on
  IO_RegisterWriteHandler(kRebuildPort, RebuildCpuSection, IO_MB);
  for (const DecoderColumn& outer : kDecoderColumns) {
    if (outer.decoder == BareMachine::Decoder::Simple) continue;
    for (const Change& c : changes) {
      SCOPED_TRACE(testing::Message() << outer.name << " outer, " << c.what);
      BareMachine m;
      Prepare(m, std::vector<uint8_t>{0xa1} + D32(kMissing + 4), PageFaultHandler(c.code));  // mov eax,[missing+4]
      m.WriteD(kMissing + 4, 0x12345678);
      BareMachine::UseDecoder(outer.decoder);
      CPU_AutoDetermineMode = CPU_AUTODETERMINE_CORE;
      const auto r = m.Run(100000);
      ASSERT_EQ(r.stop, BareMachine::Stop::Callback) << BareMachine::DescribeState();
      EXPECT_EQ(r.callback, BareMachine::kPass) << BareMachine::DescribeState();
      EXPECT_EQ(nested.calls, kHandlerInstructions + c.instructions);
      EXPECT_EQ(nested.result, -1);
      EXPECT_EQ(m.ReadD(kRecord + 4), 1u) << "the handler ran once";
      EXPECT_EQ(reg_eax, 0x12345678u);
      EXPECT_EQ(cpudecoder, c.decoder);
    }
  }
  IO_FreeWriteHandler(kRebuildPort, IO_MB);
  CPU::inited = inited;
  CPU_AutoDetermineMode = 0;
  CPU_CycleAutoAdjust = false;
}

}  // namespace
