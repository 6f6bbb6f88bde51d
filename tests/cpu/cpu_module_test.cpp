// The stack routines, CPU_SetFlags, the "cpu" section's settings (and a
// rebuild during nested fault runs), the power-on reset and the speed hot
// keys.
#include <climits>

#include "cpu/cpu_fixture.h"
#include "cpu/cpu_module.h"
#include "machine/inout.h"
#include "runtime/setup.h"

namespace {

// The braces in ReadGlobals and the expected rows of CyclesSettings fill these fields by position,
// so a change of order here has to be made in all three places.
struct Globals {
  int32_t max, old_max, percent, limit;
  bool auto_adjust;
  Bitu determine;
};

Globals ReadGlobals() {
  return {CPU_CycleMax, CPU_OldCycleMax, CPU_CyclePercUsed, CPU_CycleLimit, CPU_CycleAutoAdjust, CPU_AutoDetermineMode};
}

// CPU_Init writes to globals that outlive a test, so this fixture puts the decoder and the cycle
// settings back after each one. CyclesSettings also calls TearDown between its rows, to start each
// from the same values.
class CpuModule : public CpuTest {
protected:
  void SetUp() override {
    CpuTest::SetUp();
    CPU::inited = true;  // configuration only; the reset has its own test
    saved_decoder = cpudecoder;
  }
  // The values written here (3000 cycles, no limit as -1, 100 percent) are also the ones the
  // tables expect wherever a setting is absent or refused. Changing one changes what
  // CyclesSettings must expect.
  void TearDown() override {
    cpudecoder = saved_decoder;
    CPU_Cycles = 0;
    CPU_CycleLeft = 3000;
    CPU_AutoDetermineMode = 0;
    CPU_CycleAutoAdjust = false;
    CPU_CycleMax = CPU_OldCycleMax = 3000;
    CPU_CycleLimit = -1;
    CPU_CyclePercUsed = 100;
  }
  CPU_Decoder* saved_decoder = nullptr;
};

}  // namespace

// ------------------------------------------------------------------ stack

TEST_F(CpuTest, StackRoutinesWrapWithinTheStackMask) {
  // A push lowers ESP under the mask, then stores at SS base plus the masked offset. For the first
  // row, 0 - 2 wraps to FFFEh, the word lands at 20000h + FFFEh, and the upper half 1234h stays.
  // On the 32-bit stack, 00010002h - 4 borrows from the upper half and gives 0000FFFEh.
  const struct {
    const char* name;
    bool stack32;
    uint32_t esp;
    bool dword;
    LinearAddr written;
    uint32_t esp_after;
  } cases[] = {
      {"word at SP 0", false, 0x12340000, false, 0x2fffe, 0x1234fffe},
      {"dword at SP 2", false, 0x00010002, true, 0x2fffe, 0x0001fffe},
      {"dword on a 32-bit stack", true, 0x00010002, true, 0x2fffe, 0x0000fffe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework calls SetUp once per test, not per row, so it is called again here to give
    // each row the fixture's starting state.
    SetUp();
    Segs.base[ss] = 0x20000;
    cpu.stack32 = c.stack32;
    // The two masks are complements: stack_mask picks the ESP bits that move and stack_upper_mask
    // the bits that are kept. They have to change together with stack32.
    cpu.stack_mask = c.stack32 ? 0xffffffff : 0xffff;
    cpu.stack_upper_mask = c.stack32 ? 0 : 0xffff0000;
    reg_esp = c.esp;
    if (c.dword) CPU_Push32(0x11223344);
    else CPU_Push16(0x5566);
    EXPECT_EQ(reg_esp, c.esp_after);
    if (c.dword) {
      EXPECT_EQ(mem_readd(c.written), 0x11223344u);
      EXPECT_EQ(CPU_Pop32(), 0x11223344u);
    } else {
      EXPECT_EQ(mem_readw(c.written), 0x5566);
      EXPECT_EQ(CPU_Pop16(), 0x5566);
    }
    // On a 16-bit stack only the low half moves back: after the dword push, FFFEh + 4 = 10002h,
    // masked to 2, joined to the original upper half. On a 32-bit stack push and pop cancel
    // exactly.
    EXPECT_EQ(reg_esp, c.stack32 ? c.esp : (c.esp & 0xffff0000) | ((c.esp_after + (c.dword ? 4 : 2)) & 0xffff));
  }
  // A pop at SP FFFEh leaves SP 0 and the upper half alone.
  reg_esp = 0x0005fffe;
  // The last row left the 32-bit masks in place. With those the pop would carry into the upper
  // half and give 00060000h.
  cpu.stack_mask = 0xffff;
  cpu.stack_upper_mask = 0xffff0000;
  CPU_Pop16();
  EXPECT_EQ(reg_esp, 0x00050000u);
}

TEST_F(CpuTest, SetFlagsLoadsExactlyTheMask) {
  reg_flags = 2 | FLAG_ID | FLAG_AC | FLAG_CF;
  // An empty mask selects no bit, so the zero value must not clear ID, AC or CF.
  CPU_SetFlags(0, 0);
  EXPECT_EQ(reg_flags, 2 | FLAG_ID | FLAG_AC | FLAG_CF);
  reg_flags = 0;
  // IF is in the value but taken out of the mask, so it is not loaded. Bit 1 comes back set
  // although neither the old flags nor the new value has it.
  CPU_SetFlags(FLAG_DF | FLAG_ZF | FLAG_IF, FMASK_NORMAL & ~FLAG_IF);
  EXPECT_EQ(reg_flags, 2 | FLAG_DF | FLAG_ZF);
  // string_step has to follow DF on each load: -1 while DF is set, 1 once it is clear.
  EXPECT_EQ(cpu.string_step, -1);
  // DF and ZF are covered by the mask but missing from the value, so this load clears them. ID
  // gets in through a mask that includes CPU_extflags_toggle.
  CPU_SetFlags(FLAG_ID, FMASK_NORMAL | CPU_extflags_toggle);
  EXPECT_EQ(reg_flags, 2 | FLAG_ID);
  EXPECT_EQ(cpu.string_step, 1);
}

// ----------------------------------------------------------------- module

TEST_F(CpuModule, CyclesSettings) {
  // "max" turns on auto_adjust and leaves the cycle count alone; its percentage is taken up to
  // 105, while 106 or a malformed "50%%" leaves 100. A limit that is missing or negative stays -1.
  // A number after "auto" goes to both max and old_max, but "fixed 4000" or a bare 9000 changes
  // max only. Text that is no positive number leaves 3000.
  const struct {
    const char* cycles;
    Globals expected;
  } cases[] = {
      {"max 80% limit 20000", {3000, 3000, 80, 20000, true, 0}},
      {"max 105%", {3000, 3000, 105, -1, true, 0}},
      {"max 106%", {3000, 3000, 100, -1, true, 0}},
      {"max 50%%", {3000, 3000, 100, -1, true, 0}},
      {"max limit", {3000, 3000, 100, -1, true, 0}},
      {"max limit -4 7000", {3000, 3000, 100, -1, true, 0}},
      {"auto 5000 limit 30000", {5000, 5000, 100, 30000, false, CPU_AUTODETERMINE_CYCLES}},
      {"auto 90% 12000", {12000, 12000, 90, -1, false, CPU_AUTODETERMINE_CYCLES}},
      {"auto", {3000, 3000, 100, -1, false, CPU_AUTODETERMINE_CYCLES}},
      {"fixed", {3000, 3000, 100, -1, false, 0}},
      {"fixed 4000", {4000, 3000, 100, -1, false, 0}},
      {"fixed x", {3000, 3000, 100, -1, false, 0}},
      {"9000", {9000, 3000, 100, -1, false, 0}},
      {"-5", {3000, 3000, 100, -1, false, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cycles);
    // Without this, values would carry over from row to row: "auto 90% 12000" leaves 12000 cycles
    // and 90 percent, and the plain "auto" after it expects 3000 and 100.
    TearDown();
    CpuSection config;
    config.Set("core", "normal").Set("cycles", c.cycles);
    CPU_Init(&config.section);
    const Globals g = ReadGlobals();
    EXPECT_EQ(g.max, c.expected.max);
    EXPECT_EQ(g.old_max, c.expected.old_max);
    EXPECT_EQ(g.percent, c.expected.percent);
    EXPECT_EQ(g.limit, c.expected.limit);
    EXPECT_EQ(g.auto_adjust, c.expected.auto_adjust);
    EXPECT_EQ(g.determine, c.expected.determine);
  }
}

// A step has to be positive. Zero or a negative number is replaced by 500 for up and 20 for down,
// while 250 and 7 are taken as they stand.
TEST_F(CpuModule, StepFallbacks) {
  CpuSection config;
  config.Set("cycleup", "0").Set("cycledown", "-3");
  CPU_Init(&config.section);
  EXPECT_EQ(CPU_CycleUp, 500);
  EXPECT_EQ(CPU_CycleDown, 20);
  CpuSection other;
  other.Set("cycleup", "250").Set("cycledown", "7");
  CPU_Init(&other.section);
  EXPECT_EQ(CPU_CycleUp, 250);
  EXPECT_EQ(CPU_CycleDown, 7);
}

TEST_F(CpuModule, CoreAndCputypeSettings) {
  // Unknown words act like "normal" and "auto". The 386 types leave no extended flags to toggle;
  // the other types allow ID and AC. A prefetch type replaces the normal decoder with the prefetch
  // one and sets a queue of 16 or 32. With it, even core "auto" settles at once, so determine is 0
  // there but 1 for "pentium_slow".
  const struct {
    const char* core;
    const char* cputype;
    CPU_Decoder* decoder;
    Bitu arch, toggle, determine, queue;
  } cases[] = {
      {"normal", "auto", &CPU_Core_Normal_Run, CPU_ARCHTYPE_MIXED, FLAG_ID | FLAG_AC, 0, 0},
      {"simple", "386", &CPU_Core_Simple_Run, CPU_ARCHTYPE_386FAST, 0, 0, 0},
      {"full", "386_slow", &CPU_Core_Full_Run, CPU_ARCHTYPE_386SLOW, 0, 0, 0},
      {"dynamic", "486_slow", &CPU_Core_Dynrec_Run, CPU_ARCHTYPE_486NEWSLOW, FLAG_ID | FLAG_AC, 0, 0},
      {"auto", "pentium_slow", &CPU_Core_Normal_Run, CPU_ARCHTYPE_PENTIUMSLOW, FLAG_ID | FLAG_AC, 1, 0},
      {"other", "other", &CPU_Core_Normal_Run, CPU_ARCHTYPE_MIXED, FLAG_ID | FLAG_AC, 0, 0},
      {"normal", "386_prefetch", &CPU_Core_Prefetch_Run, CPU_ARCHTYPE_386FAST, 0, 0, 16},
      {"auto", "486_prefetch", &CPU_Core_Prefetch_Run, CPU_ARCHTYPE_486NEWSLOW, FLAG_ID | FLAG_AC, 0, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.core << " " << c.cputype);
    // Cleared so that a row expecting 0 can't be upset by a queue size set earlier.
    CPU_PrefetchQueueSize = 0;
    CpuSection config;
    // Fixed cycles keep CPU_AUTODETERMINE_CYCLES out of the mode, so the determine column shows
    // the effect of the core setting alone.
    config.Set("core", c.core).Set("cputype", c.cputype).Set("cycles", "fixed 3000");
    CPU_Init(&config.section);
    EXPECT_EQ(cpudecoder, c.decoder);
    EXPECT_EQ(CPU_ArchitectureType, c.arch);
    EXPECT_EQ(CPU_extflags_toggle, c.toggle);
    EXPECT_EQ(CPU_AutoDetermineMode, c.determine);
    EXPECT_EQ(CPU_PrefetchQueueSize, c.queue);
  }
}

// The core and the CPU type are each valid; only the pair is refused. CPU_Init has to stop with
// this message instead of choosing a decoder that has no queue.
TEST_F(CpuModule, PrefetchQueueNeedsTheNormalCore) {
  CpuSection config;
  config.Set("core", "dynamic").Set("cputype", "386_prefetch");
  EXPECT_EQ(StopText([&] { CPU_Init(&config.section); }), "prefetch queue emulation requires the normal core setting.");
}

TEST_F(CpuModule, SimpleCoreIsNotTakenWithPagingOn) {
  PAGING_Enable(true);
  CpuSection config;
  config.Set("core", "simple");
  CPU_Init(&config.section);
  EXPECT_EQ(cpudecoder, &CPU_Core_Normal_Run);
  // TearDown of this fixture doesn't touch paging, so it is switched off here. A failed EXPECT
  // doesn't leave the test, so this line is still reached.
  PAGING_Enable(false);
}

// Neither decoder is run in the test. They only give the two nested runs distinct addresses to
// compare with cpudecoder.
Bits OuterFaultDecoder() { return 0; }
Bits InnerFaultDecoder() { return 0; }

// A decoder the module chooses during nested fault runs replaces the outer
// decoder when the outermost run ends, and ends the outer slice; a run that
// an emulation stop unwinds still gives its decoder back.
TEST_F(CpuModule, RebuildDuringNestedFaultRunsTakesEffectAfterTheOutermost) {
  CpuSection simple, full;
  simple.Set("core", "simple").Set("cycles", "fixed 3000");
  full.Set("core", "full").Set("cycles", "fixed 3000");
  cpudecoder = &CPU_Core_Normal_Run;
  // Starting from 0 makes the final 50 in CPU_CycleLeft come entirely from the cycles handed over
  // when the outer run ends.
  CPU_CycleLeft = 0;
  {
    // The object installs its decoder when constructed and gives the earlier one back when
    // destroyed, so the braces set where each run ends.
    const CPU_NestedFaultRun outer(&OuterFaultDecoder);
    {
      const CPU_NestedFaultRun inner(&InnerFaultDecoder);
      CPU_Init(&simple.section);
      EXPECT_EQ(cpudecoder, &InnerFaultDecoder);
    }
    // The inner run has ended but the outer has not, so the simple core chosen by CPU_Init is
    // still held back.
    EXPECT_EQ(cpudecoder, &OuterFaultDecoder);
    // Plays a slice with 50 cycles to go. The end of the outermost run moves them to CPU_CycleLeft
    // and zeroes CPU_Cycles, so the slice stops and the new decoder can take over.
    CPU_Cycles = 50;
  }
  EXPECT_EQ(cpudecoder, &CPU_Core_Simple_Run);
  EXPECT_EQ(CPU_Cycles, 0);
  EXPECT_EQ(CPU_CycleLeft, 50);

  // E_Exit throws EmulationEnded, and the unwinding destroys run. That destructor has to install
  // the full core that CPU_Init chose while the run was active.
  try {
    const CPU_NestedFaultRun run(&OuterFaultDecoder);
    CPU_Init(&full.section);
    E_Exit("stopped inside the run");
  } catch (EmulationEnded const&) {
  }
  EXPECT_EQ(cpudecoder, &CPU_Core_Full_Run);
  // Shows that the exception also ended the nesting: were a run still counted as active, this
  // choice would be held back too.
  CPU_Init(&simple.section);
  EXPECT_EQ(cpudecoder, &CPU_Core_Simple_Run) << "no run in progress: at once";
}

// The same through a virtual-8086 I/O fault: the stand-in for the nested
// run plays a monitor that changes the core option, then returns to the
// faulting instruction by a far jump on the fault decoder.
CpuSection* monitor_section = nullptr;
// The callback takes no arguments, so the test passes its section through monitor_section, which
// has to be set before IO_FaultAccess and stay valid until it returns.
Bitu MonitorChangingTheCore() {
  CPU_Init(&monitor_section->section);
  EXPECT_EQ(cpudecoder, &IOFaultCore);
  const uint8_t back[] = {0xea, 0x00, 0x01, 0x34, 0x12};  // jmp 1234:0100
  for (size_t i = 0; i < sizeof back; i++) mem_writeb(LinearAddr(0x500 + i), back[i]);
  // Selector 50h times 16 is 500h, where the bytes were written, so EIP 0 fetches the jump.
  SegSet16(cs, 0x50);
  reg_eip = 0;
  // The jump lands on the CS:EIP the test set before the fault, 1234:0100, and there the fault
  // core reports the end of its run with -1.
  EXPECT_EQ(IOFaultCore(), -1);
  return 1;
}

TEST_F(CpuModule, RebuildDuringAnIoFaultRunTakesEffectAfterIt) {
  CpuSection full;
  full.Set("core", "full").Set("cycles", "fixed 3000");
  monitor_section = &full;
  // Starting on the normal core proves that the final full core comes from the monitor's choice
  // and isn't just the saved decoder put back.
  cpudecoder = &CPU_Core_Normal_Run;
  // CS and EIP must match the far jump in MonitorChangingTheCore, or the fault core would not find
  // its way back to the faulting instruction.
  SegSet16(cs, 0x1234);
  reg_eip = 0x100;
  SegSet16(ss, 0x2000);
  reg_esp = 0x1000;
  IO_FaultAccess(0x3f8, 1, false, 0, MonitorChangingTheCore);
  EXPECT_EQ(cpudecoder, &CPU_Core_Full_Run);
}

TEST_F(CpuModule, PowerOnResetOnlyOnTheFirstConstruction) {
  // SetUp marks the CPU as initialised, which makes CPU_Init skip the reset. Clearing the flag is
  // what lets the reset run here.
  CPU::inited = false;
  // The registers, flags, tables and modes all get values a reset must change, so a field that is
  // left out shows up below.
  for (auto& reg : cpu_regs.regs) reg.dword[0] = 0xdeadbeef;
  reg_eip = 0x1234;
  Segs.selector[ds] = 0x55;
  Segs.base[ds] = 0x550;
  reg_flags = 0x7fd7 | FLAG_AC | FLAG_ID;
  cpu.cr0 = 0x11;
  cpu.protected_mode = true;
  cpu.code32 = true;
  cpu.stack32 = true;
  cpu.stack_mask = 0xffffffff;
  CPU_LIDT(0x7ff, 0x1000);
  cpu.dr[0] = cpu.dr[6] = cpu.dr[7] = 0x1234;
  cpu.tr[6] = 0x1234;

  CpuSection config;
  config.Set("core", "normal").Set("cycles", "fixed 4000");
  CPU_Init(&config.section);
  EXPECT_TRUE(CPU::inited);
  for (auto& reg : cpu_regs.regs) EXPECT_EQ(reg.dword[0], 0u);
  EXPECT_EQ(SegValue(ds), 0);
  EXPECT_EQ(SegBase(ds), 0u);
  EXPECT_EQ(SegValue(cs), 0);
  EXPECT_EQ(reg_eip, 0u);
  EXPECT_EQ(reg_flags, 0x202u);
  // Of the 11h stored before, the reset drops PE and keeps bit 4.
  EXPECT_EQ(cpu.cr0, 0x10u);
  EXPECT_FALSE(cpu.protected_mode);
  EXPECT_FALSE(cpu.code32);
  EXPECT_FALSE(cpu.stack32);
  EXPECT_EQ(cpu.stack_mask, 0xffffu);
  EXPECT_EQ(CPU_SIDT_base(), 0u);
  // 3FFh is the real-mode vector table: 256 vectors of 4 bytes, less one.
  EXPECT_EQ(CPU_SIDT_limit(), 0x3ffu);
  EXPECT_EQ(cpu.dr[0], 0u);
  // DR6 and DR7 do not reset to zero, so clearing the whole array would not be enough.
  EXPECT_EQ(cpu.dr[6], 0xffff1ff0u);
  EXPECT_EQ(cpu.dr[7], 0x400u);
  EXPECT_EQ(cpu.tr[6], 0u);
  EXPECT_EQ(CPU_CycleMax, 4000);

  // A rebuild of the section keeps the running program's state.
  reg_eax = 0x42;
  CPU_SET_CRX(0, 1);
  // inited stays true through the shutdown, so the second CPU_Init takes the new settings (4000
  // cycles become 6000) but leaves EAX and protected mode alone.
  CPU_ShutDown(&config.section);
  CpuSection again;
  again.Set("cycles", "fixed 6000");
  CPU_Init(&again.section);
  EXPECT_EQ(reg_eax, 0x42u);
  EXPECT_TRUE(cpu.protected_mode);
  EXPECT_EQ(CPU_CycleMax, 6000);
  // The second section names no core, and the core is then left to be determined later, even with
  // protected mode already on.
  EXPECT_EQ(CPU_AutoDetermineMode, CPU_AUTODETERMINE_CORE);
}

// --------------------------------------------------------------- hot keys

TEST_F(CpuModule, SpeedHotKeys) {
  // Small steps such as 10 or 20 are percentages, large ones such as 500 are cycles. Down divides:
  // 3000 / 1.2 = 2500, not 2400. Up from 5 gives 5.5 and has to reach 6, so the key works on small
  // counts too. Max mode ignores the step and moves the percentage by 5 within 1 to 105. Up stops
  // at 1000000000, but a count already above that is neither lowered nor overflowed.
  const struct {
    const char* name;
    bool auto_adjust;
    int32_t percent, cycles, step;
    bool up;
    int32_t percent_after, cycles_after;
  } cases[] = {
      {"down by 20 percent", false, 100, 3000, 20, false, 100, 2500},
      {"up by 10 percent", false, 100, 3000, 10, true, 100, 3300},
      {"up from 5 by 10 percent", false, 100, 5, 10, true, 100, 6},
      {"up by an absolute step", false, 100, 3000, 500, true, 100, 3500},
      {"down by an absolute step", false, 100, 3000, 500, false, 100, 2500},
      {"down below 1", false, 100, 300, 1000, false, 100, 1},
      {"max mode down from 6", true, 6, 3000, 20, false, 1, 3000},
      {"max mode down from 3", true, 3, 3000, 20, false, 1, 3000},
      {"max mode down from 80", true, 80, 3000, 20, false, 75, 3000},
      {"max mode up from 103", true, 103, 3000, 10, true, 105, 3000},
      {"max mode up from 50", true, 50, 3000, 10, true, 55, 3000},
      {"up stops at the limit", false, 100, 999999000, 10, true, 100, 1000000000},
      {"up at the limit stays", false, 100, 1000000000, 1000000, true, 100, 1000000000},
      {"up never wraps", false, 100, INT32_MAX, 1000000, true, 100, INT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPU_CycleAutoAdjust = c.auto_adjust;
    CPU_CyclePercUsed = c.percent;
    CPU_CycleMax = c.cycles;
    CPU_CycleUp = CPU_CycleDown = c.step;
    // 77 is a marker. A press that changes the cycle count zeroes both counters to end the current
    // slice; in max mode both must stay untouched.
    CPU_Cycles = CPU_CycleLeft = 77;
    if (c.up) CPU_CycleIncrease(false);  // releases do nothing
    else CPU_CycleDecrease(false);
    EXPECT_EQ(CPU_CycleMax, c.cycles);
    if (c.up) CPU_CycleIncrease(true);
    else CPU_CycleDecrease(true);
    EXPECT_EQ(CPU_CyclePercUsed, c.percent_after);
    EXPECT_EQ(CPU_CycleMax, c.cycles_after);
    EXPECT_EQ(CPU_Cycles, c.auto_adjust ? 77 : 0);
    EXPECT_EQ(CPU_CycleLeft, c.auto_adjust ? 77 : 0);
  }
}

// The halving has a floor of 200: 300 would give 150 and ends at 200, while 10000 gives 5000. With
// auto adjust off, the count is left alone.
TEST_F(CpuModule, SkipAutoAdjustHalvesMaxCycles) {
  CPU_CycleAutoAdjust = true;
  CPU_CycleMax = 300;
  CPU_Enable_SkipAutoAdjust();
  EXPECT_EQ(CPU_CycleMax, 200);
  EXPECT_TRUE(CPU_SkipCycleAutoAdjust);
  CPU_CycleMax = 10000;
  CPU_Enable_SkipAutoAdjust();
  EXPECT_EQ(CPU_CycleMax, 5000);
  CPU_Disable_SkipAutoAdjust();
  EXPECT_FALSE(CPU_SkipCycleAutoAdjust);
  CPU_CycleAutoAdjust = false;
  CPU_Enable_SkipAutoAdjust();
  EXPECT_EQ(CPU_CycleMax, 5000);
  // TearDown does not reset this flag, so it is cleared here for the tests that follow.
  CPU_SkipCycleAutoAdjust = false;
}
