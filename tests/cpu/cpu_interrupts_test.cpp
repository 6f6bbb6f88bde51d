// Interrupt and exception delivery, the I/O permission bitmap, far
// transfers and ENTER.
#include <initializer_list>

#include "cpu/cpu_fixture.h"

namespace {

// Entry offset put into most gates here. The tests call the CPU functions directly and compare
// reg_eip with this value, so no instructions need to lie there. Where two gates could be taken,
// one gets kHandler + 0x100 or a similar offset, so that reg_eip tells which one delivered.
constexpr uint32_t kHandler = 0x7000;

}  // namespace

// ----------------------------------------------------------- real mode

TEST_F(CpuTest, RealModeInterruptReadsTheVectorAtTheIdtBase) {
  CPU_LIDT(0x3ff, 0x1000);
  // A real-mode vector is four bytes, offset first and then segment: 21h * 4 = 84h, so the entry
  // lies at 1084h with the IDT base at 1000h. The base differs from 0 to show that the table
  // register is used.
  mem_writew(0x1084, 0x5678);
  mem_writew(0x1086, 0x1234);
  SegSet16(cs, 0x2000);
  SegSet16(ss, 0x3000);
  reg_esp = 0x100;
  reg_flags = 2 | FLAG_IF | FLAG_TF | FLAG_CF;
  CPU_SW_Interrupt(0x21, 0x0abc);
  EXPECT_EQ(SegValue(cs), 0x1234);
  EXPECT_EQ(SegBase(cs), 0x12340u);
  EXPECT_EQ(reg_eip, 0x5678u);
  // Three words are pushed, 100h - 6 = FAh: IP on top, then CS, then FLAGS.
  EXPECT_EQ(reg_sp, 0xfa);
  EXPECT_EQ(StackWord(0), 0x0abc);
  EXPECT_EQ(StackWord(1), 0x2000);
  // The pushed image still has IF and TF set, so FLAGS must be saved before the two bits are
  // cleared for the handler.
  EXPECT_EQ(StackWord(2), 2 | FLAG_IF | FLAG_TF | FLAG_CF);
  EXPECT_EQ(reg_flags & (FLAG_IF | FLAG_TF), 0u);
}

// ------------------------------------------------------ protected mode

TEST_F(CpuTest, GateDplRefusesSoftwareInterruptsOnly) {
  EnterProtected(3);
  // The gate has DPL 0 and the caller runs at CPL 3, so INT 0Dh is refused. Vector 13 is also the
  // #GP vector, and the exception may use the same gate because DPL is checked for software
  // interrupts alone.
  PutIdt(0x0d, Gate(DESC_386_INT_GATE, kCode0, kHandler, 0));
  reg_eip = 0x500;
  CPU_SW_Interrupt(0x0d, 0x502);  // #GP(0Dh * 8 + 2) through the same gate
  EXPECT_EQ(reg_eip, kHandler);
  EXPECT_EQ(cpu.cpl, 0u);
  // 0Dh * 8 = 68h is the gate's offset in the IDT, and bit 1 marks the error code as an IDT
  // reference, which gives 6Ah.
  EXPECT_EQ(StackDword(0), 0x6au);    // error code
  EXPECT_EQ(StackDword(1), 0x500u);   // the faulting instruction
  EXPECT_EQ(StackDword(2), kCode3);

  EnterProtected(3);
  PutIdt(0x0d, Gate(DESC_386_INT_GATE, kCode0, kHandler, 0));
  reg_eip = 0x500;
  CPU_HW_Interrupt(0x0d);  // delivered, no error code
  EXPECT_EQ(reg_eip, kHandler);
  EXPECT_EQ(StackDword(0), 0x500u);
  EXPECT_EQ(StackDword(1), kCode3);
  // A change from level 3 to level 0 pushes EIP, CS, EFLAGS, ESP and SS, five dwords. An error
  // code would have made it six.
  EXPECT_EQ(reg_esp, kStack0 - 5 * 4);
}

// The four cases differ in the source of the interrupt and in how much of the gate the limit
// covers. Bit 1 of the error code refers to the IDT; bit 0 is added when the event did not come
// from a software interrupt, hence 102h for software and 103h for the others.
TEST_F(CpuTest, VectorBeyondTheIdtLimitRaisesGpWithTheIdtErrorCode) {
  // The gate's eight bytes must lie within the limit: vector 20h needs a
  // limit of 107h.
  const struct {
    const char* name;
    Bitu type;
    Bitu limit;
    uint32_t error;
  } cases[] = {
      {"software", CPU_INT_SOFTWARE, 0x20 * 8, 0x20 * 8 + 2},
      {"hardware", CPU_INT_HARDWARE, 0x20 * 8, 0x20 * 8 + 3},
      {"exception", CPU_INT_EXCEPTION, 0x20 * 8, 0x20 * 8 + 3},
      {"gate's last byte beyond the limit", CPU_INT_SOFTWARE, 0x20 * 8 + 6, 0x20 * 8 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest runs SetUp once per test, so the loop calls it again to start each case from a
    // fresh state.
    SetUp();
    EnterProtected(0);
    // The gate for vector 13 occupies bytes 68h to 6Fh, well within the shortened limits, so the
    // #GP itself can be delivered.
    PutIdt(13, Gate(DESC_386_TRAP_GATE, kCode0, kHandler, 0));
    CPU_LIDT(c.limit, kIdt);
    // The two addresses separate the outcomes: a fault pushes the start of the instruction, 500h,
    // and a completed interrupt pushes the return address, 502h.
    reg_eip = 0x500;
    CPU_Interrupt(0x20, c.type, 0x502);
    EXPECT_EQ(reg_eip, kHandler);
    EXPECT_EQ(StackDword(0), c.error);
    EXPECT_EQ(StackDword(1), 0x500u);
  }

  // A limit that takes in the whole gate delivers.
  SetUp();
  EnterProtected(0);
  PutIdt(0x20, Gate(DESC_386_INT_GATE, kCode0, kHandler + 0x10, 0));
  // 20h * 8 + 7 = 107h is the gate's last byte, because a descriptor table limit is the offset of
  // the last valid byte and not a size.
  CPU_LIDT(0x20 * 8 + 7, kIdt);
  CPU_Interrupt(0x20, CPU_INT_SOFTWARE, 0x502);
  EXPECT_EQ(reg_eip, kHandler + 0x10);
  EXPECT_EQ(StackDword(0), 0x502u);
}

// The same error value is passed for each vector, but it may reach the stack only for 8, 13 and
// 14. For 0 and 6 it must be dropped, or the handler's IRET would take it for the return EIP.
TEST_F(CpuTest, ExceptionsPushErrorCodesFromVectorEightUp) {
  const struct {
    Bitu vector;
    bool has_error;
  } cases[] = {{0, false}, {6, false}, {8, true}, {13, true}, {14, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vector);
    SetUp();
    EnterProtected(0);
    PutIdt(unsigned(c.vector), Gate(DESC_386_INT_GATE, kCode0, kHandler, 0));
    reg_eip = 0x500;
    CPU_Exception(c.vector, 0x1234);
    EXPECT_EQ(reg_eip, kHandler);
    // At the same level the frame is EIP, CS and EFLAGS, 12 bytes; the error code goes on top of
    // it and makes 16. SS and ESP are not pushed, as the stack does not change.
    EXPECT_EQ(reg_esp, kStack0 - (c.has_error ? 16 : 12));
    EXPECT_EQ(StackDword(c.has_error ? 1 : 0), 0x500u);
    if (c.has_error) {
      EXPECT_EQ(StackDword(0), 0x1234u);
    }
  }
}

// Delivery from CPL 3 to level 0 code takes the new SS and ESP from the TSS and stores the old
// pair on the new stack. The gate needs DPL 3 because the interrupt comes from software at CPL 3.
TEST_F(CpuTest, InnerLevelInterruptSwitchesToTheTssStack) {
  EnterProtected(3);
  PutIdt(0x30, Gate(DESC_286_INT_GATE, kCode0, kHandler, 3));
  reg_flags = 2 | FLAG_IF | FLAG_NT | FLAG_TF;
  CPU_SW_Interrupt(0x30, 0x1000);
  EXPECT_EQ(SegValue(ss), kData0);
  EXPECT_EQ(cpu.cpl, 0u);
  EXPECT_EQ(SegValue(cs), kCode0);
  // A 16-bit gate pushes words: SS, SP, FLAGS, CS, IP.
  EXPECT_EQ(reg_esp, kStack0 - 10);
  EXPECT_EQ(StackWord(0), 0x1000);
  EXPECT_EQ(StackWord(1), kCode3);
  EXPECT_EQ(StackWord(2), 2 | FLAG_IF | FLAG_NT | FLAG_TF);
  // A 16-bit gate stores just the low word of the outer ESP, so the expected value is cut to 16
  // bits.
  EXPECT_EQ(StackWord(3), uint16_t(kStack3));
  EXPECT_EQ(StackWord(4), kData3);
  // IF is cleared because this is an interrupt gate. TF and NT are cleared too, so that the
  // handler is not single-stepped and its IRET does not act as a return to another task. The saved
  // image above keeps all three.
  EXPECT_EQ(reg_flags & (FLAG_IF | FLAG_NT | FLAG_TF), 0u);
}

TEST_F(CpuTest, TrapGatesKeepIfAndBothClearNt) {
  for (uint32_t type : {uint32_t(DESC_386_INT_GATE), uint32_t(DESC_386_TRAP_GATE)}) {
    SCOPED_TRACE(type);
    SetUp();
    EnterProtected(0);
    PutIdt(0x40, Gate(type, kCode0, kHandler, 0));
    reg_flags = 2 | FLAG_IF | FLAG_NT;
    CPU_HW_Interrupt(0x40);
    // An interrupt gate blocks further maskable interrupts by clearing IF, and a trap gate leaves
    // IF as it was.
    EXPECT_EQ((reg_flags & FLAG_IF) != 0, type == DESC_386_TRAP_GATE);
    EXPECT_FALSE(reg_flags & FLAG_NT);
  }
}

// Leaving virtual-8086 mode also saves the four data segment registers, since the monitor cannot
// use their real-mode values as selectors. IOPL 3 and a gate of DPL 3 let the INT through to its
// own vector.
TEST_F(CpuTest, InterruptFromVirtual8086ModeBuildsTheFullFrame) {
  EnterV86(0x1000, 0x0123, 0x2000, 0x0100, 3);
  SegSet16(ds, 0x3000);
  SegSet16(es, 0x4000);
  SegSet16(fs, 0x5000);
  SegSet16(gs, 0x6000);
  PutIdt(0x21, Gate(DESC_386_INT_GATE, kCode0, kHandler, 3));
  // The flags are taken before the call because delivery clears VM and IF in reg_flags, while the
  // frame must hold the image from before.
  const Bitu flags = reg_flags;
  CPU_SW_Interrupt(0x21, 0x0125);
  EXPECT_EQ(cpu.cpl, 0u);
  EXPECT_EQ(SegValue(cs), kCode0);
  EXPECT_EQ(reg_esp, kStack0 - 9 * 4);
  // From the top of the stack down the frame reads EIP, CS, EFLAGS, ESP, SS, ES, DS, FS, GS. ES
  // comes before DS, and an IRET to virtual-8086 mode reads the same order back.
  const uint32_t frame[9] = {0x0125, 0x1000, uint32_t(flags), 0x0100, 0x2000, 0x4000, 0x3000, 0x5000, 0x6000};
  for (unsigned i = 0; i < 9; i++) EXPECT_EQ(StackDword(i), frame[i]) << i;
  // The registers must be null in the handler: a value such as 3000h was a paragraph number and
  // would mean some unrelated descriptor in protected mode.
  for (SegNames seg : {ds, es, fs, gs}) {
    EXPECT_EQ(SegValue(seg), 0);
    EXPECT_EQ(SegBase(seg), 0u);
  }
  // VM has to be clear, or the handler's CS would be read as a real-mode segment.
  EXPECT_EQ(reg_flags & (FLAG_VM | FLAG_IF | FLAG_TF), 0u);
}

TEST_F(CpuTest, Virtual8086SoftwareInterruptsNeedIopl3) {
  EnterV86(0x1000, 0x0123, 0x2000, 0x0100, 0);
  PutIdt(0x21, Gate(DESC_386_INT_GATE, kCode0, kHandler, 3));
  // The #GP handler gets another offset than vector 21h, so that reg_eip shows which gate was
  // used.
  PutIdt(13, Gate(DESC_386_INT_GATE, kCode0, kHandler + 0x100, 0));
  CPU_SW_Interrupt(0x21, 0x0125);
  EXPECT_EQ(reg_eip, kHandler + 0x100);
  EXPECT_EQ(StackDword(0), 0u);       // #GP(0)
  EXPECT_EQ(StackDword(1), 0x0123u);  // the INT itself

  // INT3 is not IOPL-sensitive.
  EnterV86(0x1000, 0x0123, 0x2000, 0x0100, 0);
  // The gate still has DPL 3, because skipping the IOPL test does not lift the rule that a
  // software interrupt needs a gate DPL of at least CPL.
  PutIdt(3, Gate(DESC_386_INT_GATE, kCode0, kHandler + 0x200, 3));
  CPU_SW_Interrupt_NoIOPLCheck(3, 0x0124);
  EXPECT_EQ(reg_eip, kHandler + 0x200);
  EXPECT_EQ(StackDword(0), 0x0124u);
}

// With IOPL 0 and a gate of DPL 0 an ordinary INT n would be refused twice over, so arriving at
// the handler shows that neither check was applied. The frame has no error code and holds the
// address after the instruction.
TEST_F(CpuTest, Int1InVirtual8086ModeEntersAsTheDebugException) {
  EnterV86(0x1000, 0x0123, 0x2000, 0x0100, 0);
  PutIdt(1, Gate(DESC_386_INT_GATE, kCode0, kHandler, 0));  // DPL 0 would refuse INT n
  cpu.dr[6] = 0xffffffff;
  CPU_SW_Interrupt(1, 0x0125);
  EXPECT_EQ(reg_eip, kHandler);
  EXPECT_EQ(StackDword(0), 0x0125u);
  // Starting from all ones shows exactly which bits are cleared: 0 to 3, the breakpoint hits, and
  // 13 to 15, the other debug causes. The rest stay as they were.
  EXPECT_EQ(cpu.dr[6], 0xffff1ff0u);
}

// An interrupt out of virtual-8086 mode must end at CPL 0. Code of level 1 or 3 would run at its
// own level, and conforming code would keep CPL 3, so each of these targets is refused with #GP
// naming the code selector.
TEST_F(CpuTest, Virtual8086InterruptsReachOnlyLevel0Code) {
  const struct {
    const char* name;
    Descriptor target;
  } cases[] = {
      {"non-conforming code of level 3", Seg(0, 0xfffff, DESC_CODE_R_NC, 3, true, true, true)},
      {"non-conforming code of level 1", Seg(0, 0xfffff, DESC_CODE_R_NC, 1, true, true, true)},
      {"conforming code of level 0", Seg(0, 0xfffff, DESC_CODE_R_C, 0, true, true, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EnterV86(0x1000, 0x0123, 0x2000, 0x0100, 3);
    // GDT entry 15 has the selector 15 * 8 = 78h, which the gate below and the expected error code
    // use.
    PutGdt(15, c.target);
    PutIdt(0x21, Gate(DESC_386_INT_GATE, 0x78, kHandler, 3));
    PutIdt(13, Gate(DESC_386_INT_GATE, kCode0, kHandler + 0x100, 0));
    CPU_SW_Interrupt(0x21, 0x0125);
    EXPECT_EQ(reg_eip, kHandler + 0x100);
    EXPECT_EQ(StackDword(0), 0x78u);  // #GP(target selector)
    EXPECT_EQ(StackDword(1), 0x0123u);
    EXPECT_EQ(cpu.cpl, 0u);
  }
}

// #NP and #GP are both contributory faults, so a #GP raised while #NP is being delivered turns
// into #DF, whose error code is 0. A software interrupt is not a fault, so a #GP in its delivery
// stays a #GP.
TEST_F(CpuTest, AFaultDeliveringAContributoryFaultIsADoubleFault) {
  // No gate for vector 11 (an empty entry): the #GP that raises becomes
  // #DF.
  EnterProtected(0);
  InstallFaultHandlers();
  // The entry is emptied after InstallFaultHandlers, because in the other order the installed gate
  // for vector 11 would take its place.
  PutIdt(11, Descriptor());
  reg_eip = 0x500;
  CPU_Exception(EXCEPTION_NP, 0x78);
  // The saved address is still that of the instruction which raised the first fault.
  ExpectFault(EXCEPTION_DF, 0, 0x500);

  // After a software interrupt the fault of its delivery is taken as such.
  EnterProtected(0);
  InstallFaultHandlers();
  reg_eip = 0x500;
  CPU_SW_Interrupt(0x80, 0x502);  // an empty gate
  // 80h * 8 + 2 = 402h: the IDT bit is set and the external bit is clear, as the event came from
  // an INT.
  ExpectFault(EXCEPTION_GP, 0x80 * 8 + 2, 0x500);
}

TEST_F(CpuTest, AnUndeliverableDoubleFaultEndsTheEmulation) {
  // Neither vector 13 nor vector 8 within the IDT.
  EnterProtected(0);
  // The limit 63 covers vectors 0 to 7. The #GP becomes a double fault, and vector 8 then fails
  // with 8 * 8 + 3 = 43h. The message prints fault and error code in hexadecimal, so fault D is
  // vector 13.
  CPU_LIDT(8 * 8 - 1, kIdt);
  EXPECT_EQ(StopText([] { CPU_Exception(EXCEPTION_GP, 0); }),
            "Triple fault: the double fault cannot be delivered (fault D, error code 43)");
  EXPECT_EQ(StopText([] { CPU_SW_Interrupt(0x80, 0); }),
            "Triple fault: the double fault cannot be delivered (fault D, error code 43)");
  // From virtual-8086 mode #GP and #DF handlers of level 3 refuse
  // themselves.
  EnterV86(0x1000, 0x0123, 0x2000, 0x0100, 0);
  // With IOPL 0 the INT raises #GP, whose gate leads to level 3 code and is refused, and vector 8
  // fails the same way. The final error code 19h is kCode3 without its RPL, 18h, plus the external
  // bit; a limit failure would have given 43h again.
  PutIdt(13, Gate(DESC_386_INT_GATE, kCode3, kHandler, 0));
  PutIdt(8, Gate(DESC_386_INT_GATE, kCode3, kHandler, 0));
  EXPECT_EQ(StopText([] { CPU_SW_Interrupt(0x21, 0x0125); }),
            "Triple fault: the double fault cannot be delivered (fault D, error code 19)");
}

TEST_F(CpuTest, NullTaskGateRaisesGpWithoutSwitching) {
  EnterProtected(0);
  PutIdt(0x50, Gate(DESC_TASK_GATE, 0, 0, 0));
  PutIdt(13, Gate(DESC_386_INT_GATE, kCode0, kHandler, 0));
  // A marker at linear address 0. Taking the null descriptor for a TSS with base 0 could write
  // task state there.
  mem_writed(0, 0x11223344);
  reg_eip = 0x500;
  CPU_HW_Interrupt(0x50);
  EXPECT_EQ(reg_eip, kHandler);
  EXPECT_EQ(StackDword(0), 1u);  // #GP(0) from an external source
  // The task register is unchanged, so no switch was begun before the selector was refused.
  EXPECT_EQ(CPU_STR(), kTssSel);
  EXPECT_EQ(mem_readd(0), 0x11223344u);
}

// Each case spoils one condition of an otherwise good delivery and names the expected fault. An
// error code made from a gate is 60h * 8 + 2 = 302h, one made from a selector drops the RPL, and
// in both the external bit adds 1 for hardware.
TEST_F(CpuTest, InterruptDeliveryFaults) {
  // Vector 60h from hardware (the external bit in every error code) or
  // software, at CPL 0 or 3; the fault handlers run on conforming code.
  const struct {
    const char* name;
    Bitu cpl;
    Bitu type;
    std::function<void()> setup;
    Bitu vector;
    uint32_t error;
  } cases[] = {
      {"call gate in the IDT", 0, CPU_INT_HARDWARE, [] { PutIdt(0x60, Gate(DESC_386_CALL_GATE, kCode0, 0, 0)); },
       EXCEPTION_GP, 0x60 * 8 + 3},
      {"absent gate", 0, CPU_INT_HARDWARE,
       [] {
         Descriptor gate = Gate(DESC_386_INT_GATE, kCode0, 0, 0);
         // Bit 15 of the high dword is the present bit; the type and DPL of the gate stay valid,
         // so absence is the sole reason for the fault.
         gate.high &= ~0x8000u;
         PutIdt(0x60, gate);
       },
       EXCEPTION_NP, 0x60 * 8 + 3},
      {"absent gate, software", 0, CPU_INT_SOFTWARE,
       [] {
         Descriptor gate = Gate(DESC_386_INT_GATE, kCode0, 0, 0);
         gate.high &= ~0x8000u;
         PutIdt(0x60, gate);
       },
       EXCEPTION_NP, 0x60 * 8 + 2},
      {"gate with a null selector", 0, CPU_INT_HARDWARE, [] { PutIdt(0x60, Gate(DESC_386_INT_GATE, 3, 0, 0)); },
       EXCEPTION_GP, 1},
      {"gate to a data segment", 0, CPU_INT_HARDWARE, [] { PutIdt(0x60, Gate(DESC_386_INT_GATE, kData0, 0, 0)); },
       EXCEPTION_GP, kData0 | 1},
      {"gate beyond the GDT", 0, CPU_INT_HARDWARE, [] { PutIdt(0x60, Gate(DESC_386_INT_GATE, 0x7ffb, 0, 0)); },
       EXCEPTION_GP, 0x7ff9},
      {"gate to absent code", 0, CPU_INT_HARDWARE,
       [] {
         // The code descriptor is valid but for its present bit. The gate was accepted, so the
         // error code names the code selector, 78h + 1, and not the vector.
         PutGdt(15, Seg(0, 0xfffff, DESC_CODE_R_NC, 0, false, true, true));
         PutIdt(0x60, Gate(DESC_386_INT_GATE, 0x78, 0, 0));
       },
       EXCEPTION_NP, 0x79},
      {"gate from ring 0 to ring 3 code", 0, CPU_INT_HARDWARE,
       [] { PutIdt(0x60, Gate(DESC_386_INT_GATE, kCode3, 0, 0)); }, EXCEPTION_GP, (kCode3 & 0xfffc) | 1},
      {"gate from ring 0 to ring 3 code, software", 0, CPU_INT_SOFTWARE,
       [] { PutIdt(0x60, Gate(DESC_386_INT_GATE, kCode3, 0, 0)); }, EXCEPTION_GP, kCode3 & 0xfffc},
      {"gate to conforming code of ring 3", 0, CPU_INT_HARDWARE,
       [] {
         // Conforming code may be entered from its own level or a less privileged one. Here CPL 0
         // is more privileged than DPL 3, so the transfer would lower the privilege and is
         // refused.
         PutGdt(15, Seg(0, 0xfffff, DESC_CODE_R_C, 3, true, true, true));
         PutIdt(0x60, Gate(DESC_386_INT_GATE, 0x78, 0, 0));
       },
       EXCEPTION_GP, 0x79},
      {"level 0 stack not writable", 3, CPU_INT_HARDWARE,
       [] {
         PutIdt(0x60, Gate(DESC_386_INT_GATE, kCode0, 0, 3));
         // Offset 8 of a 32-bit TSS holds SS0, the stack selector for level 0. A code segment
         // cannot serve as a stack.
         mem_writew(kTss + 8, kCode0);
       },
       EXCEPTION_TS, kCode0 | 1},
      {"level 0 stack null", 3, CPU_INT_HARDWARE,
       [] {
         PutIdt(0x60, Gate(DESC_386_INT_GATE, kCode0, 0, 3));
         mem_writew(kTss + 8, 0);
       },
       EXCEPTION_TS, 1},
      {"level 0 stack with RPL 3", 3, CPU_INT_SOFTWARE,
       [] {
         PutIdt(0x60, Gate(DESC_386_INT_GATE, kCode0, 0, 3));
         // The descriptor itself is fine, but the RPL of the new SS must equal the new level 0.
         mem_writew(kTss + 8, kData0 | 3);
       },
       EXCEPTION_TS, kData0},
      {"level 0 stack of DPL 3", 3, CPU_INT_SOFTWARE,
       [] {
         PutIdt(0x60, Gate(DESC_386_INT_GATE, kCode0, 0, 3));
         // Here the RPL is 0 and the DPL of the descriptor is 3, which tests the other half of the
         // rule that both must equal the new level.
         mem_writew(kTss + 8, kData3 & 0xfffc);
       },
       EXCEPTION_TS, kData3 & 0xfffc},
      {"level 0 stack beyond the GDT", 3, CPU_INT_SOFTWARE,
       [] {
         PutIdt(0x60, Gate(DESC_386_INT_GATE, kCode0, 0, 3));
         // No GDT entry is in reach of this selector. A bad stack selector found in the TSS is a
         // #TS, where a bad code selector would be a #GP.
         mem_writew(kTss + 8, 0x7ff8);
       },
       EXCEPTION_TS, 0x7ff8},
      {"TSS too short for the level 0 stack", 3, CPU_INT_HARDWARE,
       [] {
         PutIdt(0x60, Gate(DESC_386_INT_GATE, kCode0, 0, 3));
         cpu_tss.limit = 8;  // SS0 ends at offset 9
       },
       EXCEPTION_TS, kTssSel | 1},
      {"level 0 stack absent", 3, CPU_INT_HARDWARE,
       [] {
         // A stack segment that is valid but absent raises #SS and not #TS, so the present bit
         // must be tested after type and privilege.
         PutGdt(15, Seg(0, 0xfffff, DESC_DATA_RW, 0, false, true, true));
         PutIdt(0x60, Gate(DESC_386_INT_GATE, kCode0, 0, 3));
         mem_writew(kTss + 8, 0x78);
       },
       EXCEPTION_SS, 0x79},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EnterProtected(c.cpl);
    InstallFaultHandlers();
    // The case changes the tables after InstallFaultHandlers and after the switch to protected
    // mode, so that neither can undo the change.
    c.setup();
    reg_eip = 0x500;
    // CS and SS are saved now, because the delivery of the expected fault loads a new CS.
    const uint16_t code = SegValue(cs);
    const uint16_t stack = SegValue(ss);
    CPU_Interrupt(0x60, c.type, 0x502);
    ExpectFault(c.vector, c.error, 0x500);
    // The fault handler is conforming and runs at the interrupted level. CPL and SS would
    // therefore differ here if the failed delivery had already switched level or stack.
    EXPECT_EQ(cpu.cpl, c.cpl);  // nothing changed before the fault
    // Dword 0 is the error code and dword 1 the EIP, so dword 2 is the CS that was interrupted.
    EXPECT_EQ(StackDword(2), code);
    EXPECT_EQ(SegValue(ss), stack);
  }
}

TEST_F(CpuTest, SixteenBitGatesTakeTheLowWordOfTheOffset) {
  for (uint32_t type : {uint32_t(DESC_286_INT_GATE), uint32_t(DESC_286_TRAP_GATE), uint32_t(DESC_386_INT_GATE)}) {
    SCOPED_TRACE(type);
    SetUp();
    EnterProtected(0);
    // The high half of the offset is filled on purpose: a 16-bit gate must ignore it and enter at
    // 7000h, and the 32-bit gate must use all of ABCD7000h.
    PutIdt(0x60, Gate(type, kCode0, 0xabcd7000, 0));
    CPU_HW_Interrupt(0x60);
    EXPECT_EQ(reg_eip, type == DESC_386_INT_GATE ? 0xabcd7000u : 0x7000u);
  }
  // Call gates alike, whatever the operand size of the CALL.
  for (bool use32 : {false, true}) {
    SCOPED_TRACE(use32);
    SetUp();
    EnterProtected(0);
    PutGdt(15, Gate(DESC_286_CALL_GATE, kCode0, 0xabcd7000, 0));
    CPU_CALL(use32, 0x78, 0, 0x1005);
    EXPECT_EQ(reg_eip, 0x7000u);
    // CS and IP as two words. The gate type sets the width of the pushes, so the result is the
    // same for both values of use32.
    EXPECT_EQ(reg_esp, kStack0 - 4);  // a 16-bit gate pushes words
    EXPECT_EQ(StackWord(0), 0x1005);
  }
}

// The same nine values as through a 32-bit gate, each cut to a word, so the frame takes 18 bytes.
// The saved flags lose their upper half, and with it the VM bit.
TEST_F(CpuTest, Virtual8086InterruptThroughA16BitGatePushesWords) {
  EnterV86(0x1000, 0x0123, 0x2000, 0x0100, 3);
  SegSet16(ds, 0x3000);
  SegSet16(es, 0x4000);
  SegSet16(fs, 0x5000);
  SegSet16(gs, 0x6000);
  PutIdt(0x21, Gate(DESC_286_INT_GATE, kCode0, kHandler, 3));
  const Bitu flags = reg_flags;
  CPU_SW_Interrupt(0x21, 0x0125);
  EXPECT_EQ(cpu.cpl, 0u);
  EXPECT_EQ(reg_eip, kHandler);
  EXPECT_EQ(reg_esp, kStack0 - 9 * 2);
  const uint16_t frame[9] = {0x0125, 0x1000, uint16_t(flags), 0x0100, 0x2000, 0x4000, 0x3000, 0x5000, 0x6000};
  for (unsigned i = 0; i < 9; i++) EXPECT_EQ(StackWord(i), frame[i]) << i;
  for (SegNames seg : {ds, es, fs, gs}) EXPECT_EQ(SegValue(seg), 0);
  EXPECT_EQ(reg_flags & FLAG_VM, 0u);
}

// ---------------------------------------------------- I/O permission

TEST_F(CpuTest, IoPermissionBitmapDecidesBelowIopl) {
  const struct {
    const char* name;
    Bitu port, size;
    bool forbidden;
  } cases[] = {
      {"open byte", 0x60, 1, false},
      {"closed byte", 0x61, 1, true},
      {"word over an open and a closed bit", 0x60, 2, true},
      {"dword across a bitmap byte", 0x3fe, 4, true},
      {"open dword", 0x3f8, 4, false},
      {"port above the bitmap's end reads beyond the limit", 0x9000, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EnterProtected(3);
    // The bitmap starts at offset 68h of the TSS with one bit per port, where a set bit forbids.
    // Port 61h is bit 1 of byte 61h / 8 = 0Ch, hence the value 2.
    mem_writeb(kTss + 0x68 + 0x60 / 8, 0x02);   // port 61h closed
    // Port 400h is bit 0 of byte 80h. The dword at 3FEh covers ports 3FEh to 401h and so takes
    // bits from bytes 7Fh and 80h; a check that read one byte would miss the closed bit.
    mem_writeb(kTss + 0x68 + 0x400 / 8, 0x01);  // port 400h closed
    // The record is emptied first, so that a fault found below was left by this call.
    // CPU_IO_Exception reports a refusal by returning true and storing the fault, and does not
    // deliver it itself.
    cpu.pending_fault = {};
    EXPECT_EQ(CPU_IO_Exception(c.port, c.size), c.forbidden);
    if (c.forbidden) {
      EXPECT_EQ(cpu.pending_fault.which, EXCEPTION_GP);
      EXPECT_EQ(cpu.pending_fault.error, 0u);
    }
    // After reading the TSS the access level must be 3 again, or later memory accesses of the
    // program would be made with the wrong privilege.
    EXPECT_EQ(cpu.access_privilege, 3u);
  }
}

TEST_F(CpuTest, IoPermissionNeedsNoBitmapAtIoplAndInRealMode) {
  mem_writeb(kTss + 0x68, 0xff);
  EXPECT_FALSE(CPU_IO_Exception(0x00, 1));  // real mode
  EnterProtected(3);
  // Ports 0 to 7 are closed in the bitmap, so a permitted access shows that the bitmap was not
  // consulted.
  mem_writeb(kTss + 0x68, 0xff);
  // Setting both IOPL bits gives IOPL 3. CPL 3 is not above it, so the privilege test alone allows
  // the port.
  reg_flags |= FLAG_IOPL;
  EXPECT_FALSE(CPU_IO_Exception(0x00, 1));
  // Virtual-8086 mode always consults the bitmap.
  EnterV86(0x1000, 0, 0x2000, 0x100, 3);
  mem_writeb(kTss + 0x68, 0xff);
  EXPECT_TRUE(CPU_IO_Exception(0x00, 1));
  // A bitmap offset beyond the TSS limit forbids everything.
  EnterProtected(3);
  // The word at offset 66h of the TSS is the start of the bitmap relative to the TSS base.
  mem_writew(kTss + 0x66, 0x1000);
  EXPECT_TRUE(CPU_IO_Exception(0x60, 1));
  // So does a 16-bit TSS.
  EnterProtected(3);
  // Entry 5 is the descriptor of the current TSS. The limit 467h still covers the byte for port
  // 60h, at 68h + 0Ch, so the refusal comes from the type, as a 16-bit TSS has no bitmap.
  PutGdt(5, Seg(kTss, 0x467, DESC_286_TSS_B, 0, true, false));
  // The descriptor is read when the selector is loaded, so changing the GDT has no effect on
  // cpu_tss before this call.
  ASSERT_TRUE(cpu_tss.SetSelector(kTssSel));
  EXPECT_TRUE(CPU_IO_Exception(0x60, 1));
}

// ----------------------------------------------------- far transfers

TEST_F(CpuTest, FarJumpChecksTypeAndPresence) {
  EnterProtected(0);
  PutGdt(15, Seg(0x80000, 0xffff, DESC_CODE_R_NC, 0, true, false));
  CPU_JMP(true, 0x78, 0x12345, 0);
  EXPECT_EQ(SegValue(cs), 0x78);
  EXPECT_EQ(SegBase(cs), 0x80000u);
  // The target descriptor has its default-size bit clear, so the code runs as 16-bit code although
  // the jump itself had a 32-bit operand.
  EXPECT_FALSE(cpu.code32);
  EXPECT_EQ(reg_eip, 0x12345u);

  EnterProtected(0);
  PutIdt(11, Gate(DESC_386_INT_GATE, kCode0, kHandler, 0));
  PutGdt(15, Seg(0x80000, 0xffff, DESC_CODE_R_NC, 0, false, false));
  reg_eip = 0x500;
  CPU_JMP(true, 0x78, 0, 0x507);
  EXPECT_EQ(reg_eip, kHandler);
  EXPECT_EQ(StackDword(0), 0x78u);  // #NP(selector without RPL)
  // The saved EIP is the start of the jump, 500h, and not the address after it, 507h, so the
  // instruction can be restarted once the segment is present.
  EXPECT_EQ(StackDword(1), 0x500u);

  // Back to real mode by hand: the selector becomes a paragraph number, and a 16-bit operand cuts
  // the offset 56789h to 6789h.
  SegSet16(cs, 0);
  cpu.protected_mode = false;
  CPU_JMP(false, 0x1234, 0x56789, 0);
  EXPECT_EQ(SegBase(cs), 0x12340u);
  EXPECT_EQ(reg_eip, 0x6789u);
}

TEST_F(CpuTest, FarCallToCodePushesTheReturnAddress) {
  EnterProtected(3);
  // The 16-bit operand size cuts the target offset 12345h to 2345h and makes the return address
  // two words, with IP at the lower address.
  CPU_CALL(false, kCode3b, 0x12345, 0x1006);
  EXPECT_EQ(SegValue(cs), kCode3b);
  EXPECT_EQ(SegBase(cs), 0x50000u);
  EXPECT_EQ(reg_eip, 0x2345u);
  EXPECT_EQ(reg_esp, kStack3 - 4);
  EXPECT_EQ(StackWord(0), 0x1006);
  EXPECT_EQ(StackWord(1), kCode3);

  const struct {
    const char* name;
    Descriptor target;
    uint16_t error;
  } faults[] = {
      {"null descriptor", Descriptor(), 0x78},
      {"read/write data", Seg(0, 0xffff, DESC_DATA_RW, 3), 0x78},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    SetUp();
    EnterProtected(3);
    PutGdt(15, f.target);
    PutIdt(13, Gate(DESC_386_INT_GATE, kCode0, kHandler, 3));
    reg_eip = 0x500;
    // The selector 7Bh is entry 15 with RPL 3; the error code leaves out the RPL and is 78h.
    CPU_CALL(true, 0x7b, 0, 0x507);
    EXPECT_EQ(reg_eip, kHandler);
    EXPECT_EQ(StackDword(0), f.error);
  }
}

TEST_F(CpuTest, CallGateToAnInnerLevelCopiesParameters) {
  EnterProtected(3);
  // The last argument is the gate's parameter count, here two dwords because the gate is a 32-bit
  // one.
  PutGdt(15, Gate(DESC_386_CALL_GATE, kCode0, 0x9000, 3, 2));
  reg_esp = kStack3 - 8;
  mem_writed(kStack3 - 8, 0x11111111);  // parameter at the lower address
  mem_writed(kStack3 - 4, 0x22222222);
  CPU_CALL(true, 0x7b, 0, 0x1007);
  EXPECT_EQ(cpu.cpl, 0u);
  EXPECT_EQ(SegValue(cs), kCode0);
  EXPECT_EQ(SegValue(ss), kData0);
  EXPECT_EQ(reg_eip, 0x9000u);
  // From the top down: return EIP and CS, the parameters in their old order, then the caller's ESP
  // and SS. The saved ESP still points at the parameters on the outer stack, which is why a far
  // return must release them on both stacks.
  const uint32_t frame[6] = {0x1007, kCode3, 0x11111111, 0x22222222, kStack3 - 8, kData3};
  EXPECT_EQ(reg_esp, kStack0 - 6 * 4);
  for (unsigned i = 0; i < 6; i++) EXPECT_EQ(StackDword(i), frame[i]) << i;
}

TEST_F(CpuTest, SixteenBitCallThroughA32BitGatePushesDwordsAndKeepsTheOffset) {
  EnterProtected(0);
  PutGdt(15, Gate(DESC_386_CALL_GATE, kCode0, 0x00129000, 0));
  // The gate decides the width here: a 16-bit CALL still pushes two dwords and enters at the
  // gate's full offset 129000h.
  CPU_CALL(false, 0x78, 0, 0x1005);
  EXPECT_EQ(reg_eip, 0x00129000u);
  EXPECT_EQ(reg_esp, kStack0 - 8);
  EXPECT_EQ(StackDword(0), 0x1005u);
  EXPECT_EQ(StackDword(1), kCode0);
}

TEST_F(CpuTest, FarReturns) {
  // Real mode: the release moves SP alone and keeps the upper half of
  // ESP.
  SegSet16(ss, 0x1000);
  reg_esp = 0x1234fff0;
  mem_writew(0x1fff0, 0x0100);
  mem_writew(0x1fff2, 0x2000);
  CPU_RET(false, 0x20, 0);
  // The pops move SP from FFF0h to FFF4h, and the release of 20h wraps it to 0014h. The carry must
  // not reach the upper half, 1234h.
  EXPECT_EQ(reg_esp, 0x12340014u);
  EXPECT_EQ(SegBase(cs), 0x20000u);
  EXPECT_EQ(reg_eip, 0x100u);

  // To an outer level: both stacks release the parameters.
  EnterProtected(0);
  // DS gets a level 0 segment first, so that the return has something to revoke. CPU_SetSegGeneral
  // returns true on a fault.
  ASSERT_FALSE(CPU_SetSegGeneral(ds, kData0));
  reg_esp = kStack0 - 0x20;
  // EIP and CS come first, then the 8 bytes of parameters, then the outer ESP and SS. The return
  // must skip the parameters to find the outer stack.
  const uint32_t frame[] = {0x4000, kCode3, 0, 0, kStack3 - 0x40, kData3};
  for (unsigned i = 0; i < 6; i++) mem_writed(kStack0 - 0x20 + 4 * i, frame[i]);
  CPU_RET(true, 8, 0);
  EXPECT_EQ(cpu.cpl, 3u);
  EXPECT_EQ(SegValue(cs), kCode3);
  EXPECT_EQ(reg_eip, 0x4000u);
  EXPECT_EQ(SegValue(ss), kData3);
  EXPECT_EQ(reg_esp, kStack3 - 0x40 + 8);
  EXPECT_EQ(SegValue(ds), 0);  // level 0 data is not for CPL 3

  // A return selector below CPL.
  EnterProtected(3);
  PutIdt(13, Gate(DESC_386_INT_GATE, kCode0, kHandler, 0));
  reg_esp = kStack3 - 8;
  // RPL 0 in the return selector asks for a more privileged level than CPL 3, which a return can
  // never grant.
  mem_writed(kStack3 - 4, kCode0);
  reg_eip = 0x500;
  CPU_RET(true, 0, 0);
  EXPECT_EQ(reg_eip, kHandler);
  EXPECT_EQ(StackDword(0), kCode0);
}

TEST_F(CpuTest, FarTransfersThatTheRulesAllow) {
  // Conforming code of a more privileged level runs at CPL.
  EnterProtected(3);
  CPU_JMP(true, kConf0, 0x1234, 0);
  // The RPL of the loaded CS is set to CPL and not to the DPL of the conforming segment, so the
  // selector reads as level 3.
  EXPECT_EQ(SegValue(cs), kConf0 | 3);
  EXPECT_EQ(cpu.cpl, 3u);
  EXPECT_EQ(reg_eip, 0x1234u);
  // Non-conforming code of CPL through a selector of a lower RPL.
  EnterProtected(3);
  CPU_CALL(true, kCode3 & 0xfffc, 0x2345, 0x1007);
  // The selector was given with RPL 0, but the loaded CS carries CPL in its low bits.
  EXPECT_EQ(SegValue(cs), kCode3);
  EXPECT_EQ(StackDword(1), kCode3);
  // A jump through a call gate stays at CPL; a 32-bit gate's offset is
  // whole whatever the operand size.
  EnterProtected(0);
  PutGdt(15, Gate(DESC_386_CALL_GATE, kCode0, 0xabcd1234, 0));
  CPU_JMP(false, 0x78, 0, 0x1005);
  EXPECT_EQ(SegValue(cs), kCode0);
  EXPECT_EQ(reg_eip, 0xabcd1234u);
  // A jump pushes no return address, and without a change of level the stack stays where it was.
  EXPECT_EQ(reg_esp, kStack0);
  // IRET at CPL 3 with VM in the flag image returns in protected mode.
  EnterProtected(3);
  reg_esp = kStack3 - 12;
  mem_writed(kStack3 - 12, 0x4000);
  mem_writed(kStack3 - 8, kCode3);
  mem_writed(kStack3 - 4, 2 | FLAG_VM | FLAG_CF);
  CPU_IRET(true, 0);
  EXPECT_EQ(reg_eip, 0x4000u);
  // CF is taken from the image and VM is dropped without a fault, because only level 0 may enter
  // virtual-8086 mode through IRET.
  EXPECT_EQ(reg_flags, 2 | FLAG_CF);
  EXPECT_EQ(reg_esp, kStack3);
}

// Each case breaks one rule of a direct transfer, call gate, task gate, RET or IRET and gives the
// fault with its error code. These faults come from the program's own instruction, so the external
// bit stays clear and the codes are plain selectors without RPL.
TEST_F(CpuTest, FarTransferFaults) {
  // Each transfer runs at CPL 0 or 3 with the stack 40h below its top; a
  // RET or IRET finds its frame there. Nothing changes before the fault.
  auto frame = [](std::initializer_list<uint32_t> values) {
    uint32_t offset = 0;
    for (uint32_t v : values) {
      // Values go to rising addresses from SS:ESP, in the order in which the return pops them. ESP
      // is not moved, so the loop below must set it before the case runs.
      mem_writed(SegBase(ss) + reg_esp + offset, v);
      offset += 4;
    }
  };
  const Descriptor absent_code0 = Seg(0, 0xfffff, DESC_CODE_R_NC, 0, false, true, true);
  const struct {
    const char* name;
    Bitu cpl;
    std::function<void()> run;
    Bitu vector;
    uint32_t error;
  } cases[] = {
      // Direct far JMP and CALL.
      {"JMP from ring 3 to ring 0 code", 3, [] { CPU_JMP(true, kCode0, 0, 0x507); }, EXCEPTION_GP, kCode0},
      {"CALL from ring 3 to ring 0 code", 3, [] { CPU_CALL(true, kCode0, 0, 0x507); }, EXCEPTION_GP, kCode0},
      {"JMP with an RPL above CPL", 0, [] { CPU_JMP(true, kCode0 | 3, 0, 0x507); }, EXCEPTION_GP, kCode0},
      {"JMP from ring 0 to ring 3 code", 0, [] { CPU_JMP(true, kCode3, 0, 0x507); }, EXCEPTION_GP, kCode3 & 0xfffc},
      {"JMP to conforming code of ring 3", 0,
       [] {
         PutGdt(15, Seg(0, 0xfffff, DESC_CODE_R_C, 3, true, true, true));
         CPU_JMP(true, 0x78, 0, 0x507);
       },
       EXCEPTION_GP, 0x78},
      {"JMP with a null selector", 0, [] { CPU_JMP(true, 3, 0, 0x507); }, EXCEPTION_GP, 0},
      {"JMP beyond the GDT", 0, [] { CPU_JMP(true, 0x7ff8, 0, 0x507); }, EXCEPTION_GP, 0x7ff8},
      {"JMP to code whose descriptor ends beyond the GDT limit", 0,
       [] {
         PutGdt(15, Seg(0, 0xfffff, DESC_CODE_R_NC, 0, true, true));
         // The limit 7Ch cuts the descriptor at 78h to 7Fh after its fifth byte. Its content is
         // valid, so a check of the first byte alone would let the jump pass.
         CPU_LGDT(15 * 8 + 4, kGdt);
         CPU_JMP(true, 0x78, 0, 0x507);
       },
       EXCEPTION_GP, 0x78},
      {"JMP to data", 0, [] { CPU_JMP(true, kData0, 0, 0x507); }, EXCEPTION_GP, kData0},
      {"CALL to an LDT descriptor", 0, [] { CPU_CALL(true, kLdtSel, 0, 0x507); }, EXCEPTION_GP, kLdtSel},
      // Call gates.
      {"call gate of DPL 0 from ring 3", 3,
       [] {
         PutGdt(15, Gate(DESC_386_CALL_GATE, kCode0, 0, 0));
         CPU_CALL(true, 0x7b, 0, 0x507);
       },
       EXCEPTION_GP, 0x78},
      {"call gate of DPL 2 through RPL 3", 0,
       [] {
         // CPL 0 would satisfy a DPL of 2, but the RPL 3 in 7Bh counts as well: the less
         // privileged of the two must not exceed the gate's DPL.
         PutGdt(15, Gate(DESC_386_CALL_GATE, kCode0, 0, 2));
         CPU_CALL(true, 0x7b, 0, 0x507);
       },
       EXCEPTION_GP, 0x78},
      {"absent call gate", 0,
       [] {
         Descriptor gate = Gate(DESC_386_CALL_GATE, kCode0, 0, 0);
         gate.high &= ~0x8000u;
         PutGdt(15, gate);
         CPU_CALL(true, 0x78, 0, 0x507);
       },
       EXCEPTION_NP, 0x78},
      {"call gate to data", 0,
       [] {
         PutGdt(15, Gate(DESC_386_CALL_GATE, kData0, 0, 0));
         CPU_CALL(true, 0x78, 0, 0x507);
       },
       EXCEPTION_GP, kData0},
      {"call gate to a null selector", 0,
       [] {
         PutGdt(15, Gate(DESC_386_CALL_GATE, 0, 0, 0));
         CPU_CALL(true, 0x78, 0, 0x507);
       },
       EXCEPTION_GP, 0},
      {"call gate from ring 0 to ring 3 code", 0,
       [] {
         // A gate can lead to the same or a more privileged level, never to a less privileged one.
         // The fault names the code selector in the gate and not the gate itself.
         PutGdt(15, Gate(DESC_386_CALL_GATE, kCode3, 0, 0));
         CPU_CALL(true, 0x78, 0, 0x507);
       },
       EXCEPTION_GP, kCode3 & 0xfffc},
      {"call gate to absent code", 0,
       [absent_code0] {
         PutGdt(14, absent_code0);
         // 70h is entry 14, the absent code segment. The gate is present, so the #NP must name 70h
         // and not 78h.
         PutGdt(15, Gate(DESC_386_CALL_GATE, 0x70, 0, 0));
         CPU_CALL(true, 0x78, 0, 0x507);
       },
       EXCEPTION_NP, 0x70},
      {"JMP through a call gate to an inner level", 3,
       [] {
         PutGdt(15, Gate(DESC_386_CALL_GATE, kCode0, 0, 3));
         // The gate allows access from CPL 3, but only a CALL may change level through it. A jump
         // to non-conforming code needs a DPL equal to CPL.
         CPU_JMP(true, 0x7b, 0, 0x507);
       },
       EXCEPTION_GP, kCode0},
      {"call gate with a null inner stack", 3,
       [] {
         mem_writew(kTss + 8, 0);
         PutGdt(15, Gate(DESC_386_CALL_GATE, kCode0, 0, 3));
         CPU_CALL(true, 0x7b, 0, 0x507);
       },
       EXCEPTION_TS, 0},
      {"call gate with a read-only inner stack", 3,
       [] {
         PutGdt(14, Seg(0, 0xfffff, DESC_DATA_RO, 0, true, true, true));
         // The TSS now names entry 14 as the stack for level 0. It has the right level and is
         // present, so the read-only type is what raises #TS.
         mem_writew(kTss + 8, 0x70);
         PutGdt(15, Gate(DESC_386_CALL_GATE, kCode0, 0, 3));
         CPU_CALL(true, 0x7b, 0, 0x507);
       },
       EXCEPTION_TS, 0x70},
      {"call gate with an absent inner stack", 3,
       [] {
         PutGdt(14, Seg(0, 0xfffff, DESC_DATA_RW, 0, false, true, true));
         // Type and level are right and only the present bit is clear, which gives #SS in place of
         // #TS.
         mem_writew(kTss + 8, 0x70);
         PutGdt(15, Gate(DESC_386_CALL_GATE, kCode0, 0, 3));
         CPU_CALL(true, 0x7b, 0, 0x507);
       },
       EXCEPTION_SS, 0x70},
      // Task gates and TSSs.
      {"JMP to a TSS of DPL 0 from ring 3", 3, [] { CPU_JMP(true, kTss2Sel, 0, 0x507); }, EXCEPTION_GP, kTss2Sel},
      {"CALL to a task gate of DPL 0 from ring 3", 3,
       [] {
         PutGdt(15, Gate(DESC_TASK_GATE, kTss2Sel, 0, 0));
         CPU_CALL(true, 0x7b, 0, 0x507);
       },
       EXCEPTION_GP, 0x78},
      {"CALL to an absent task gate", 0,
       [] {
         Descriptor gate = Gate(DESC_TASK_GATE, kTss2Sel, 0, 0);
         gate.high &= ~0x8000u;
         PutGdt(15, gate);
         CPU_CALL(true, 0x78, 0, 0x507);
       },
       EXCEPTION_NP, 0x78},
      {"JMP through a task gate to a busy TSS", 0,
       [] {
         // The second TSS is marked busy. Tasks cannot be re-entered, so the jump is refused, and
         // the error names the TSS because the gate itself was in order.
         PutGdt(13, Seg(kTss2, 0x67, DESC_386_TSS_B, 0, true, false));
         PutGdt(15, Gate(DESC_TASK_GATE, kTss2Sel, 0, 0));
         CPU_JMP(true, 0x78, 0, 0x507);
       },
       EXCEPTION_GP, kTss2Sel},
      // RET.
      {"RET to data", 0, [frame] { frame({0x4000, kData0}); CPU_RET(true, 0, 0x501); }, EXCEPTION_GP, kData0},
      {"RET to a null selector", 0, [frame] { frame({0x4000, 0}); CPU_RET(true, 0, 0x501); }, EXCEPTION_GP, 0},
      {"RET to absent code", 0,
       [frame, absent_code0] {
         PutGdt(15, absent_code0);
         frame({0x4000, 0x78});
         CPU_RET(true, 0, 0x501);
       },
       EXCEPTION_NP, 0x78},
      {"RET to ring 3 code through RPL 0", 0, [frame] { frame({0x4000, kCode3 & 0xfffc}); CPU_RET(true, 0, 0x501); },
       EXCEPTION_GP, kCode3 & 0xfffc},
      {"RET to conforming code above its RPL", 0,
       [frame] {
         // Conforming code needs a DPL not above the RPL of the return selector: 3 against 0
         // fails, though the segment is present and executable.
         PutGdt(15, Seg(0, 0xfffff, DESC_CODE_R_C, 3, true, true, true));
         frame({0x4000, 0x78});
         CPU_RET(true, 0, 0x501);
       },
       EXCEPTION_GP, 0x78},
      {"RET from ring 3 to ring 0", 3, [frame] { frame({0x4000, kCode0}); CPU_RET(true, 0, 0x501); }, EXCEPTION_GP,
       kCode0},
      {"RET to ring 3 with a code SS", 0,
       [frame] {
         // Return to level 3 with SS naming a code segment. The CS is good, so the error code
         // shows that SS was checked too.
         frame({0x4000, kCode3, kStack3, kCode3});
         CPU_RET(true, 0, 0x501);
       },
       EXCEPTION_GP, kCode3 & 0xfffc},
      {"RET to ring 3 with a null SS", 0,
       [frame] {
         frame({0x4000, kCode3, kStack3, 3});
         CPU_RET(true, 0, 0x501);
       },
       EXCEPTION_GP, 0},
      {"RET to ring 3 with an SS of RPL 0", 0,
       [frame] {
         // Returning to CPL 3 needs an SS with RPL 3 and DPL 3. The segment has the right DPL, and
         // only the RPL is wrong.
         frame({0x4000, kCode3, kStack3, kData3 & 0xfffc});
         CPU_RET(true, 0, 0x501);
       },
       EXCEPTION_GP, kData3 & 0xfffc},
      {"RET to ring 3 with an absent SS", 0,
       [frame] {
         // The two zeros are the 8 bytes that RET releases. SS must be read after them, and the
         // #SS naming kAbsent3 confirms the position.
         frame({0x4000, kCode3, 0, 0, kStack3, kAbsent3});
         CPU_RET(true, 8, 0x501);
       },
       EXCEPTION_SS, kAbsent3 & 0xfffc},
      // IRET.
      {"IRET to data", 0, [frame] { frame({0x4000, kData0, 2}); CPU_IRET(true, 0x501); }, EXCEPTION_GP, kData0},
      {"IRET beyond the GDT", 0, [frame] { frame({0x4000, 0x7ff8, 2}); CPU_IRET(true, 0x501); }, EXCEPTION_GP,
       0x7ff8},
      {"IRET to absent code", 0,
       [frame, absent_code0] {
         PutGdt(15, absent_code0);
         frame({0x4000, 0x78, 2});
         CPU_IRET(true, 0x501);
       },
       EXCEPTION_NP, 0x78},
      {"IRET to ring 3 with a read-only SS", 0,
       [frame] {
         // An IRET frame has the flags between CS and the outer ESP, so SS is the fifth dword here
         // where a RET without parameters has it fourth.
         frame({0x4000, kCode3, 2, kStack3, kDataRO3});
         CPU_IRET(true, 0x501);
       },
       EXCEPTION_GP, kDataRO3 & 0xfffc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EnterProtected(c.cpl);
    InstallFaultHandlers();
    // The 40h bytes hold the largest frame used, six dwords, without touching the top of the
    // stack.
    reg_esp = (c.cpl ? kStack3 : kStack0) - 0x40;
    reg_eip = 0x500;
    const uint16_t code = SegValue(cs);
    c.run();
    ExpectFault(c.vector, c.error, 0x500);
    EXPECT_EQ(StackDword(2), code);
    EXPECT_EQ(cpu.cpl, c.cpl);
    // Just the fault's own frame was pushed: error code, EIP, CS and EFLAGS, 16 bytes. A return
    // that had popped its frame, or a call that had pushed one before faulting, would change this
    // sum.
    EXPECT_EQ(reg_esp, (c.cpl ? kStack3 : kStack0) - 0x40 - 16);
  }
}

// -------------------------------------------------------------- IRET

TEST_F(CpuTest, IretKeepsAcAndIdOnSixteenBitFrames) {
  for (bool use32 : {false, true}) {
    SCOPED_TRACE(use32);
    SetUp();
    SegSet16(ss, 0x1000);
    reg_esp = 0x100;
    reg_flags = 2 | FLAG_ID | FLAG_AC;
    // The flags image has AC and ID clear, so whether they survive tells if the upper half of
    // EFLAGS was loaded.
    const uint32_t frame[3] = {0x0200, 0x3000, 2 | FLAG_IF};
    for (unsigned i = 0; i < 3; i++) {
      if (use32) mem_writed(0x10100 + 4 * i, frame[i]);
      else mem_writew(0x10100 + 2 * i, uint16_t(frame[i]));
    }
    CPU_IRET(use32, 0);
    EXPECT_EQ(reg_eip, 0x200u);
    EXPECT_EQ(SegBase(cs), 0x30000u);
    // A 32-bit frame loads AC and ID (clear here); a 16-bit one cannot reach them.
    EXPECT_EQ(reg_flags, use32 ? (2 | FLAG_IF) : (2 | FLAG_IF | FLAG_ID | FLAG_AC));
  }
  // Protected mode, same level, 16-bit frame.
  EnterProtected(0);
  reg_flags = 2 | FLAG_ID;
  reg_esp = kStack0 - 6;
  mem_writew(kStack0 - 6, 0x1234);
  // The return also changes the code size: kCode16 is a 16-bit segment, which clears cpu.code32.
  mem_writew(kStack0 - 4, kCode16);
  mem_writew(kStack0 - 2, 2);
  CPU_IRET(false, 0);
  EXPECT_EQ(reg_flags, 2 | FLAG_ID);
  EXPECT_FALSE(cpu.code32);
  EXPECT_EQ(reg_esp, kStack0);
}

TEST_F(CpuTest, IretFlagPrivilegeRules) {
  // CPL 3, IOPL 0: IF and IOPL stay whatever the frame says.
  EnterProtected(3);
  reg_esp = kStack3 - 12;
  mem_writed(kStack3 - 12, 0x4000);
  mem_writed(kStack3 - 8, kCode3);
  // The image asks for IF and IOPL 3. At CPL 3 with IOPL 0 neither may change and there is no
  // fault; CF alone is taken over.
  mem_writed(kStack3 - 4, 2 | FLAG_IF | FLAG_IOPL | FLAG_CF);
  CPU_IRET(true, 0);
  EXPECT_EQ(reg_flags, 2 | FLAG_CF);

  // Virtual-8086 mode with IOPL 3: IF changes, IOPL does not.
  EnterV86(0x1000, 0, 0x2000, 0x100, 3);
  // IF starts clear, so finding it set afterwards shows that it came from the frame.
  reg_flags &= ~FLAG_IF;
  mem_writew(0x20100, 0x0300);
  mem_writew(0x20102, 0x4000);
  mem_writew(0x20104, 2 | FLAG_IF);
  CPU_IRET(false, 0);
  // The image had IOPL 0 and no VM bit, yet both stay as they were: a program in virtual-8086 mode
  // can change neither through IRET.
  EXPECT_EQ(reg_flags, 2 | FLAG_VM | FLAG_IF | FLAG_IOPL);
  EXPECT_EQ(SegBase(cs), 0x40000u);

  // Virtual-8086 mode below IOPL 3 faults.
  EnterV86(0x1000, 0x10, 0x2000, 0x100, 1);
  PutIdt(13, Gate(DESC_386_INT_GATE, kCode0, kHandler, 0));
  CPU_IRET(false, 0);
  EXPECT_EQ(reg_eip, kHandler);
  EXPECT_EQ(StackDword(0), 0u);
  // The fault is raised before anything is popped, and the saved EIP is that of the IRET itself,
  // which lets a monitor emulate it.
  EXPECT_EQ(StackDword(1), 0x10u);

  // A return selector below CPL.
  EnterProtected(3);
  PutIdt(13, Gate(DESC_386_INT_GATE, kCode0, kHandler, 0));
  reg_esp = kStack3 - 12;
  mem_writed(kStack3 - 8, kCode0);
  CPU_IRET(true, 0);
  EXPECT_EQ(StackDword(0), kCode0);
}

TEST_F(CpuTest, IretFromLevel0BackToVirtual8086Mode) {
  EnterProtected(0);
  reg_esp = kStack0 - 36;
  // The same layout as the frame an interrupt builds: EIP, CS, EFLAGS, ESP, SS, ES, DS, FS, GS.
  // EIP and ESP have upper halves set to show how each is treated.
  const uint32_t frame[9] = {0x00120345, 0x1000, 2 | FLAG_VM | FLAG_IF, 0xabcd0100, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000};
  for (unsigned i = 0; i < 9; i++) mem_writed(kStack0 - 36 + 4 * i, frame[i]);
  CPU_IRET(true, 0);
  EXPECT_EQ(cpu.cpl, 3u);
  EXPECT_TRUE(reg_flags & FLAG_VM);
  // Only the low word of EIP is used, 120345h becoming 0345h, while ESP is restored in full.
  EXPECT_EQ(reg_eip, 0x0345u);
  EXPECT_EQ(reg_esp, 0xabcd0100u);
  EXPECT_FALSE(cpu.code32);
  EXPECT_FALSE(cpu.stack32);
  // In the order of the register file, ES, CS, SS, DS, FS, GS, which differs from the frame. Each
  // base is the selector times 16, as in real mode.
  const uint16_t expected[6] = {0x3000, 0x1000, 0x2000, 0x4000, 0x5000, 0x6000};
  for (unsigned seg = 0; seg < 6; seg++) {
    EXPECT_EQ(Segs.selector[seg], expected[seg]) << seg;
    EXPECT_EQ(Segs.base[seg], uint32_t(expected[seg]) << 4) << seg;
  }
}

TEST_F(CpuTest, IretToAnOuterLevelLoadsTheInterruptedStack) {
  EnterProtected(0);
  // ES holds level 0 data, which CPL 3 may not keep; the return must replace it with a null
  // selector.
  ASSERT_FALSE(CPU_SetSegGeneral(es, kData0));
  reg_esp = kStack0 - 20;
  // The outer ESP and SS are in the frame because the return goes to a less privileged level; at
  // the same level IRET would pop just three dwords.
  const uint32_t frame[5] = {0x4000, kCode3, 2 | FLAG_IF, kStack3 - 0x10, kData3};
  for (unsigned i = 0; i < 5; i++) mem_writed(kStack0 - 20 + 4 * i, frame[i]);
  CPU_IRET(true, 0);
  EXPECT_EQ(cpu.cpl, 3u);
  EXPECT_EQ(SegValue(ss), kData3);
  EXPECT_EQ(reg_esp, kStack3 - 0x10);
  EXPECT_EQ(reg_eip, 0x4000u);
  EXPECT_TRUE(reg_flags & FLAG_IF);
  EXPECT_EQ(SegValue(es), 0);
}

// ------------------------------------------------------------- ENTER

TEST_F(CpuTest, EnterBuildsFramesInsideTheStackSegment) {
  SegSet16(ss, 0x1000);
  reg_esp = 0x0100;
  reg_ebp = 0x12345678;
  CPU_ENTER(false, 8, 0);
  // BP goes to 1000h:00FEh, which becomes the new frame pointer, and the 8 bytes of locals take SP
  // down to F6h. The upper half of EBP, 1234h, is kept.
  EXPECT_EQ(mem_readw(0x100fe), 0x5678);
  EXPECT_EQ(reg_ebp, 0x123400feu);
  EXPECT_EQ(reg_esp, 0x00f6u);

  // Level 1 pushes BP and the new frame pointer, and copies nothing.
  reg_esp = 0x0200;
  reg_ebp = 0x0300;
  // A decoy at BP - 2, where an outer frame pointer would be copied from at deeper levels. At
  // level 1 it must not appear on the stack.
  mem_writew(0x102fe, 0xeeee);
  CPU_ENTER(false, 0, 1);
  EXPECT_EQ(mem_readw(0x101fe), 0x0300);
  EXPECT_EQ(mem_readw(0x101fc), 0x01fe);
  EXPECT_EQ(reg_esp, 0x01fcu);

  // With SP and BP near 0 every address wraps within the 64 KB segment,
  // and only the low halves of ESP and EBP take part.
  reg_esp = 0x00070002;
  reg_ebp = 0x00050006;
  mem_writew(0x10004, 0x1111);  // outer frame pointers at BP - 2 and BP - 4
  mem_writew(0x10002, 0x2222);
  // The expected value in this word is 0, so it is first filled with ones; otherwise a push that
  // never happened would pass unnoticed.
  mem_writew(0x1fffa, 0xffff);
  // SP goes from 2 to 0 for BP, then wraps to FFFEh and FFFCh for the two copied pointers and
  // FFFAh for the new frame pointer. The 4 bytes of locals leave it at FFF6h.
  CPU_ENTER(false, 4, 3);
  EXPECT_EQ(mem_readw(0x10000), 0x0006);  // old BP
  EXPECT_EQ(mem_readw(0x1fffe), 0x1111);
  EXPECT_EQ(mem_readw(0x1fffc), 0x2222);
  EXPECT_EQ(mem_readw(0x1fffa), 0x0000);  // the new BP
  // These 16 bytes lie just below the segment base 10000h, where the pushes would land if the
  // offset were subtracted without wrapping.
  for (LinearAddr below = 0xfff0; below < 0x10000; below++) EXPECT_EQ(mem_readb(below), 0) << below;
  EXPECT_EQ(reg_ebp, 0x00050000u);
  EXPECT_EQ(reg_esp, 0x0007fff6u);
}

TEST_F(CpuTest, Enter32OnAFlatStack) {
  EnterProtected(0);
  reg_ebp = 0xcafe0000;
  // Level 2 pushes EBP, one outer frame pointer read from below the old EBP, and the new frame
  // pointer: three dwords, then 10h bytes of locals. The copied dword at kStack0 - 8 is not
  // compared.
  CPU_ENTER(true, 0x10, 2);
  EXPECT_EQ(mem_readd(kStack0 - 4), 0xcafe0000u);
  EXPECT_EQ(reg_ebp, kStack0 - 4);
  EXPECT_EQ(mem_readd(kStack0 - 12), kStack0 - 4);
  EXPECT_EQ(reg_esp, kStack0 - 12 - 0x10);
}
