// Control, debug and test registers per generation, CPUID, HLT, the flag
// instructions and the one-time "auto" switch at the first protected-mode
// entry.
#include "cpu/cpu_fixture.h"

namespace {

// Sets two globals that must agree: the generation and the mask of flag bits a flag load may
// change. From CPU_ARCHTYPE_486NEWSLOW up the mask holds ID and AC, below it is empty, so the
// comparison relies on the numeric order of the CPU_ARCHTYPE values. Setting the type alone would
// leave the previous case's mask in force.
void SetGeneration(Bitu arch) {
  CPU_ArchitectureType = arch;
  CPU_extflags_toggle = arch >= CPU_ARCHTYPE_486NEWSLOW ? (FLAG_ID | FLAG_AC) : Bitu(0);
}

// Serves as a recognisable address for cpudecoder. Its result of 7 differs from the 0 expected of
// HLT_Decode, so running it by mistake would show.
Bits FakeDecoder() { return 7; }

}  // namespace

TEST_F(CpuTest, Cr0WritesSwitchModesAndReadsFollowTheGeneration) {
  CPU_SET_CRX(0, 1);
  EXPECT_TRUE(cpu.protected_mode);
  // Only PE (bit 0) was written, yet ET (bit 4) is set as well: 1 is stored as 0x11.
  EXPECT_EQ(cpu.cr0, 0x11u);
  const struct {
    Bitu arch;
    // What MOV from CR0 gives while 0x11 is stored. The 386 reads bits 4 to 30 as ones, hence
    // 0x7ffffff1; the others return the stored value.
    uint32_t mov_read;
  } reads[] = {{CPU_ARCHTYPE_386FAST, 0x7ffffff1}, {CPU_ARCHTYPE_486NEWSLOW, 0x11}, {CPU_ARCHTYPE_PENTIUMSLOW, 0x11},
               {CPU_ARCHTYPE_MIXED, 0x11}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.arch);
    SetGeneration(r.arch);
    uint32_t value = 0;
    EXPECT_FALSE(CPU_READ_CRX(0, value));
    EXPECT_EQ(value, r.mov_read);
    // SMSW gives 0x11 on each generation, so the ones filled in on the 386 belong to the MOV read
    // alone.
    EXPECT_EQ(CPU_SMSW(), 0x11u);
  }
  SetGeneration(CPU_ARCHTYPE_486NEWSLOW);
  // Stored directly, past CPU_SET_CRX, so that the read mask is tested by itself: bits 0 to 5, 16,
  // 18 and 29 to 31 come through, which makes 0xe005003f.
  cpu.cr0 = 0xffffffff;
  EXPECT_EQ(CPU_GET_CRX(0), 0xe005003fu);

  CPU_SET_CRX(0, 0x10);
  EXPECT_FALSE(cpu.protected_mode);
  CPU_SET_CRX(0, 0x80000000);  // paging needs PE
  EXPECT_FALSE(PAGING_Enabled());
  EXPECT_FALSE(cpu.protected_mode);
  CPU_SET_CRX(0, 0x80000001);
  EXPECT_TRUE(PAGING_Enabled());
  // Clearing PE and PG in one write must turn paging off too, not just leave protected mode.
  CPU_SET_CRX(0, 0x10);
  EXPECT_FALSE(PAGING_Enabled());
}

TEST_F(CpuTest, LmswSetsButNeverClearsPe) {
  // LMSW reaches the low four bits only: 0x11 with 0xf loaded becomes 0x1f. Loading 0 then clears
  // bits 1 to 3, but PE stays and ET is out of its reach, which gives 0x11 again.
  EXPECT_FALSE(CPU_LMSW(0x000f));
  EXPECT_EQ(cpu.cr0, 0x1fu);
  EXPECT_FALSE(CPU_LMSW(0x0000));
  EXPECT_EQ(cpu.cr0, 0x11u);
  EXPECT_TRUE(cpu.protected_mode);
}

TEST_F(CpuTest, ControlRegisterNumbersAndPrivilege) {
  const struct {
    const char* name;
    Bitu arch;
    bool write;
    Bitu reg;
    Bitu vector;  // ~0 for success
  } cases[] = {
      {"MOV CR4, r on a 386", CPU_ARCHTYPE_386FAST, true, 4, EXCEPTION_UD},
      {"MOV CR4, r on a 486", CPU_ARCHTYPE_486NEWSLOW, true, 4, ~Bitu(0)},
      {"MOV r, CR4 on a 386", CPU_ARCHTYPE_386FAST, false, 4, ~Bitu(0)},
      {"MOV CR1, r", CPU_ARCHTYPE_MIXED, true, 1, EXCEPTION_UD},
      {"MOV r, CR1", CPU_ARCHTYPE_MIXED, false, 1, EXCEPTION_UD},
      {"MOV CR5, r", CPU_ARCHTYPE_MIXED, true, 5, EXCEPTION_UD},
      {"MOV r, CR2", CPU_ARCHTYPE_MIXED, false, 2, ~Bitu(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetGeneration(c.arch);
    // Emptied before each access so that the vector checked below comes from this access and not
    // from an earlier case.
    cpu.pending_fault = {};
    // A marker that is not zero, so that the CR4 read has to store its 0 for the check to hold.
    uint32_t value = 0x5555;
    const bool faulted = c.write ? CPU_WRITE_CRX(c.reg, 0) : CPU_READ_CRX(c.reg, value);
    // The access functions report a fault by returning true and leave its vector and error code in
    // cpu.pending_fault; no handler is entered here.
    EXPECT_EQ(faulted, c.vector != ~Bitu(0));
    if (faulted) {
      EXPECT_EQ(cpu.pending_fault.which, c.vector);
    } else if (!c.write && c.reg == 4) {
      EXPECT_EQ(value, 0u);
    }
  }

  // At CPL 3 every system register access is refused with #GP(0).
  EnterProtected(3);
  uint32_t value = 0;
  const std::function<bool()> refused[] = {
      [] { return CPU_WRITE_CRX(3, 0); },     [&] { return CPU_READ_CRX(0, value); },
      [] { return CPU_WRITE_DRX(7, 0); },     [&] { return CPU_READ_DRX(6, value); },
      [] { return CPU_WRITE_TRX(6, 0); },     [&] { return CPU_READ_TRX(7, value); },
      [] { return CPU_LMSW(0); },
  };
  for (const auto& access : refused) {
    cpu.pending_fault = {};
    EXPECT_TRUE(access());
    EXPECT_EQ(cpu.pending_fault.which, EXCEPTION_GP);
    EXPECT_EQ(cpu.pending_fault.error, 0u);
  }
  EXPECT_EQ(paging.cr3, 0u);
}

TEST_F(CpuTest, Cr2AndCr3) {
  EXPECT_FALSE(CPU_WRITE_CRX(2, 0xdeadbeef));
  EXPECT_EQ(CPU_GET_CRX(2), 0xdeadbeefu);
  // The low twelve bits of CR3 are dropped, since the page directory starts on a page boundary:
  // 0x00123fff becomes 0x00123000. CR2 keeps all 32 bits.
  EXPECT_FALSE(CPU_WRITE_CRX(3, 0x00123fff));
  EXPECT_EQ(CPU_GET_CRX(3), 0x00123000u);
}

TEST_F(CpuTest, DebugAndTestRegisters) {
  const struct {
    Bitu arch;
    Bitu reg;
    // Fixed bits make the two differ. DR6 written as 0 reads 0xffff0ff0. DR4 is another name for
    // DR6, so 0xe00f joins those ones to give 0xffffefff. DR7 loses bits 12, 14 and 15 on the 486
    // but not on the Pentium. DR5 stands for DR7, whose bit 10 reads as one, hence 0x400.
    uint32_t written, read;
  } cases[] = {
      {CPU_ARCHTYPE_486NEWSLOW, 6, 0x00000000, 0xffff0ff0},
      {CPU_ARCHTYPE_486NEWSLOW, 4, 0x0000e00f, 0xffffefff},
      {CPU_ARCHTYPE_486NEWSLOW, 7, 0xffffffff, 0xffff2fff},
      {CPU_ARCHTYPE_PENTIUMSLOW, 7, 0xffffffff, 0xffffffff},
      {CPU_ARCHTYPE_486NEWSLOW, 5, 0x00000000, 0x00000400},
      {CPU_ARCHTYPE_486NEWSLOW, 2, 0x12345678, 0x12345678},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reg);
    SetGeneration(c.arch);
    EXPECT_FALSE(CPU_WRITE_DRX(c.reg, c.written));
    uint32_t value = 0;
    EXPECT_FALSE(CPU_READ_DRX(c.reg, value));
    EXPECT_EQ(value, c.read);
  }
  uint32_t value = 0;
  // Number 9 lies past DR7; the read still reports success and value is zero afterwards.
  EXPECT_FALSE(CPU_READ_DRX(9, value));
  EXPECT_EQ(value, 0u);

  // Runs with the 486 generation left by the last table row. TR6 gives back what was written,
  // while TR5 is refused with #UD.
  EXPECT_FALSE(CPU_WRITE_TRX(6, 0xabcd1234));
  EXPECT_FALSE(CPU_READ_TRX(6, value));
  EXPECT_EQ(value, 0xabcd1234u);
  EXPECT_TRUE(CPU_WRITE_TRX(5, 0));
  EXPECT_EQ(cpu.pending_fault.which, EXCEPTION_UD);
}

TEST_F(CpuTest, CpuidPerGeneration) {
  const struct {
    Bitu arch;
    uint32_t leaf;
    bool ok;
    // Leaf 0 returns the highest leaf in EAX and the vendor letters in EBX, EDX, ECX order, low
    // byte first. In leaf 1, EAX packs family, model and stepping, so 0x513 is family 5, model 1,
    // stepping 3; EDX bit 0 reports the FPU and bit 4 the time stamp counter.
    uint32_t eax, ebx, ecx, edx;
  } cases[] = {
      {CPU_ARCHTYPE_386FAST, 0, false, 0, 0, 0, 0},
      {CPU_ARCHTYPE_486NEWSLOW, 0, true, 1, 0x756e6547, 0x6c65746e, 0x49656e69},
      {CPU_ARCHTYPE_486NEWSLOW, 1, true, 0x402, 0, 0, 1},
      {CPU_ARCHTYPE_MIXED, 1, true, 0x402, 0, 0, 1},
      {CPU_ARCHTYPE_PENTIUMSLOW, 1, true, 0x513, 0, 0, 0x11},
      {CPU_ARCHTYPE_PENTIUMSLOW, 2, true, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.arch << " leaf " << c.leaf);
    SetGeneration(c.arch);
    reg_eax = c.leaf;
    // Marker values: the zeros expected below must be written by CPUID, not left over.
    reg_ebx = reg_ecx = reg_edx = 0x5555;
    EXPECT_EQ(CPU_CPUID(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(reg_eax, c.eax);
    EXPECT_EQ(reg_ebx, c.ebx);
    EXPECT_EQ(reg_ecx, c.ecx);
    EXPECT_EQ(reg_edx, c.edx);
  }
}

TEST_F(CpuTest, HaltIdlesUntilAnInterruptMovesCsEip) {
  CPU_Decoder* const before = cpudecoder;
  cpudecoder = &FakeDecoder;
  SegSet16(cs, 0x1000);
  SegSet16(ss, 0x2000);
  reg_esp = 0x100;
  reg_flags = 2 | FLAG_IF;
  mem_writed(8 * 4, 0x30000040);  // vector 8 -> 3000:0040
  CPU_IODelayRemoved = 0;
  CPU_Cycles = 500;
  // The argument is the EIP after the HLT. The 500 cycles left move to CPU_IODelayRemoved, which
  // ends the slice at once while the skipped time stays accounted for.
  CPU_HLT(0x0011);
  EXPECT_EQ(reg_eip, 0x11u);
  EXPECT_EQ(CPU_Cycles, 0);
  EXPECT_EQ(CPU_IODelayRemoved, 500);
  EXPECT_EQ(cpudecoder, &HLT_Decode);

  CPU_Cycles = 300;  // a slice spent idle
  // CS:EIP has not moved, so HLT_Decode gives up this slice as well: 500 + 300 = 800.
  EXPECT_EQ(cpudecoder(), 0);
  EXPECT_EQ(CPU_Cycles, 0);
  EXPECT_EQ(CPU_IODelayRemoved, 800);
  EXPECT_EQ(cpudecoder, &HLT_Decode);

  CPU_HW_Interrupt(8);  // the timer ends the halt
  EXPECT_EQ(StackWord(0), 0x0011);  // the handler returns after the HLT
  CPU_Cycles = 300;
  // The interrupt has moved CS:EIP, so this call puts the earlier decoder back and leaves all 300
  // cycles for the handler.
  EXPECT_EQ(cpudecoder(), 0);
  EXPECT_EQ(CPU_Cycles, 300);
  EXPECT_EQ(cpudecoder, &FakeDecoder);
  cpudecoder = before;
}

TEST_F(CpuTest, InterruptFlagAndFlagsInstructionsFollowIopl) {
  const struct {
    const char* name;
    bool protected_mode, v86;
    Bitu cpl, iopl;
    // The _ok fields mean no fault. A POPF can succeed and still leave IF or IOPL as they were: at
    // CPL 3 with IOPL 0 it keeps both, without a fault.
    bool cli_ok, popf_ok, popf_sets_if, popf_sets_iopl;
  } cases[] = {
      {"real mode", false, false, 0, 0, true, true, true, true},
      {"CPL 0", true, false, 0, 0, true, true, true, true},
      {"CPL 3, IOPL 0", true, false, 3, 0, false, true, false, false},
      {"CPL 3, IOPL 3", true, false, 3, 3, true, true, true, false},
      {"CPL 1, IOPL 2", true, false, 1, 2, true, true, true, false},
      {"V86, IOPL 3", true, true, 3, 3, true, true, true, false},
      {"V86, IOPL 0", true, true, 3, 0, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand because the fixture runs it once per test, and each row needs a fresh
    // machine.
    SetUp();
    cpu.protected_mode = c.protected_mode;
    cpu.cpl = c.cpl;
    SegSet16(ss, 0x2000);
    reg_esp = 0x100;
    // IOPL occupies bits 12 and 13, and bit 1 is set in each image: IOPL 3 gives 0x3002 before VM
    // is added.
    const Bitu base = 2 | (c.iopl << 12) | (c.v86 ? FLAG_VM : Bitu(0));
    reg_flags = base;
    cpu.pending_fault = {};
    EXPECT_EQ(CPU_STI(), !c.cli_ok);
    EXPECT_EQ((reg_flags & FLAG_IF) != 0, c.cli_ok);
    reg_flags = base | FLAG_IF;
    EXPECT_EQ(CPU_CLI(), !c.cli_ok);
    EXPECT_EQ((reg_flags & FLAG_IF) == 0, c.cli_ok);
    if (!c.cli_ok) {
      EXPECT_EQ(cpu.pending_fault.which, EXCEPTION_GP);
    }

    reg_flags = base;
    // SS base 0x20000 plus ESP 0x100 is the address of the word POPF takes. It asks for IF and
    // IOPL 3, which may be withheld, and for DF and CF, which need no privilege.
    mem_writew(0x20100, uint16_t(FLAG_IF | FLAG_IOPL | FLAG_DF | FLAG_CF));
    EXPECT_EQ(CPU_POPF(false), !c.popf_ok);
    if (!c.popf_ok) {
      // A refused POPF must not move ESP, or the instruction could not be restarted.
      EXPECT_EQ(reg_esp, 0x100u);
      continue;
    }
    EXPECT_EQ(reg_esp, 0x102u);
    EXPECT_EQ((reg_flags & FLAG_IF) != 0, c.popf_sets_if);
    // IOPL reads 3 when POPF loaded it or the row began with it. With CPL 1 and IOPL 2 it has to
    // stay 2.
    EXPECT_EQ((reg_flags & FLAG_IOPL) == FLAG_IOPL, c.popf_sets_iopl || c.iopl == 3);
    EXPECT_TRUE(reg_flags & FLAG_CF);
    // Loading DF must also update string_step, which holds the direction apart from reg_flags.
    EXPECT_EQ(cpu.string_step, -1);
    EXPECT_EQ(reg_flags & FLAG_VM, c.v86 ? FLAG_VM : Bitu(0));
  }
}

TEST_F(CpuTest, PushfHidesVmAndRf) {
  EnterV86(0x1000, 0, 0x2000, 0x100, 3);
  reg_flags |= FLAG_RF | FLAG_AC;
  EXPECT_FALSE(CPU_PUSHF(true));
  // VM and RF are cleared in the pushed image only; reg_flags keeps both.
  EXPECT_EQ(StackDword(0), uint32_t((reg_flags & ~(FLAG_VM | FLAG_RF))));
  EXPECT_TRUE(StackDword(0) & FLAG_AC);
  EXPECT_FALSE(CPU_PUSHF(false));
  EXPECT_EQ(StackWord(0), uint16_t(reg_flags));
  reg_flags &= ~FLAG_IOPL;
  // With IOPL below 3, PUSHF itself faults in virtual-8086 mode.
  EXPECT_TRUE(CPU_PUSHF(false));
}

// A CPUID probe toggles ID with a 32-bit POPF; a timer interrupt whose
// handler returns with a 16-bit IRET, or a 16-bit POPF in between, must not
// undo the toggle.
TEST_F(CpuTest, SixteenBitFlagLoadsKeepAcAndId) {
  SegSet16(ss, 0x2000);
  reg_esp = 0x100;
  reg_flags = 2 | FLAG_IF;
  CPU_Push32(uint32_t(reg_flags | FLAG_ID | FLAG_AC));
  EXPECT_FALSE(CPU_POPF(true));
  EXPECT_EQ(reg_flags & (FLAG_ID | FLAG_AC), FLAG_ID | FLAG_AC);

  mem_writed(8 * 4, 0x30000040);
  CPU_HW_Interrupt(8);
  CPU_IRET(false, 0);  // the handler's IRET
  // Bits 18 (AC) and 21 (ID) have no place in a 16-bit image, so the loads that follow must take
  // them from reg_flags.
  CPU_Push16(uint16_t(reg_flags));
  EXPECT_FALSE(CPU_POPF(false));
  // The mask 0xd5 covers CF, PF, AF, ZF and SF, the flags SAHF writes.
  CPU_SetFlags(0, 0xd5);  // SAHF's load
  EXPECT_EQ(reg_flags & (FLAG_ID | FLAG_AC), FLAG_ID | FLAG_AC);

  // Generations without them cannot set them.
  SetGeneration(CPU_ARCHTYPE_386FAST);
  reg_flags = 2;
  CPU_Push32(uint32_t(FLAG_ID | FLAG_AC));
  EXPECT_FALSE(CPU_POPF(true));
  // The mask for this generation is empty, so neither bit is taken. Bit 1 is still set although
  // the popped image lacked it.
  EXPECT_EQ(reg_flags, 2u);
}

TEST_F(CpuTest, FirstProtectedModeEntrySwitchesAutoSettingsOnce) {
  CPU_Decoder* const before = cpudecoder;
  cpudecoder = &CPU_Core_Normal_Run;
  CPU_AutoDetermineMode = CPU_AUTODETERMINE_CORE | CPU_AUTODETERMINE_CYCLES;
  CPU_CycleAutoAdjust = false;
  // Differs from CPU_OldCycleMax so that the copy made by the switch can be seen.
  CPU_CycleMax = 5000;
  CPU_OldCycleMax = 3000;
  CPU_Cycles = 100;
  CPU_CycleLeft = 200;
  CPU_SET_CRX(0, 1);
  // The requests are moved up, not dropped: 12 stands for both, 8 further down for cycles alone.
  // With their first positions empty, the next entry finds nothing to do.
  EXPECT_EQ(CPU_AutoDetermineMode, 12u);
  EXPECT_TRUE(CPU_CycleAutoAdjust);
  EXPECT_EQ(CPU_OldCycleMax, 5000);
  // The slice and what was left of it are both given up, so that the main loop starts again with
  // the new settings.
  EXPECT_EQ(CPU_Cycles, 0);
  EXPECT_EQ(CPU_CycleLeft, 0);
  EXPECT_EQ(cpudecoder, &CPU_Core_Dynrec_Run);

  // Later entries change nothing more.
  cpudecoder = &CPU_Core_Normal_Run;
  CPU_SET_CRX(0, 0x10);
  CPU_SET_CRX(0, 1);
  EXPECT_EQ(CPU_AutoDetermineMode, 12u);
  EXPECT_EQ(cpudecoder, &CPU_Core_Normal_Run);

  // Once the DOS kernel has shifted the bits back, the next program's
  // entry switches again; cycles alone leave the decoder as it is.
  CPU_SET_CRX(0, 0x10);
  CPU_AutoDetermineMode = CPU_AUTODETERMINE_CYCLES;
  CPU_CycleAutoAdjust = false;
  CPU_SET_CRX(0, 1);
  EXPECT_EQ(CPU_AutoDetermineMode, 8u);
  EXPECT_TRUE(CPU_CycleAutoAdjust);
  EXPECT_EQ(cpudecoder, &CPU_Core_Normal_Run);

  // These globals outlive the test, so they are put back for the tests that follow.
  cpudecoder = before;
  CPU_AutoDetermineMode = 0;
  CPU_CycleAutoAdjust = false;
  CPU_CycleMax = 3000;
}
