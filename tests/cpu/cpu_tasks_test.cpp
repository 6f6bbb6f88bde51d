// Task switches between two 32-bit TSSs, LTR and the stops of the task
// model.
#include "cpu/cpu_fixture.h"

namespace {

// The second task's stack top, apart from kStack0, so that ESP tells which task's stack is in use.
constexpr uint32_t kTss2Esp = 0x38000;

uint32_t TypeOf(Descriptor const& d) { return d.Type(); }

}  // namespace

// Gives the tests a running task and a second one ready to be switched to. SetUpTasks has to come
// before a test's own changes to the TSSs or descriptors, since it rewrites the saved state. A
// test that loops over cases calls SetUp first, to undo what the case before did to the GDT and
// IDT.
class TaskTest : public CpuTest {
protected:
  // The running task on kTss (loaded with LTR) and a second task on kTss2
  // whose saved state is set up below.
  void SetUpTasks() {
    // Order matters: LTR needs the GDT that protected mode uses, and the task register is emptied
    // first so that nothing remains from an earlier task. LTR then marks kTssSel busy, which the
    // later switches rely on.
    EnterProtected(0);
    cpu_tss = TaskStateSegment();
    ASSERT_FALSE(CPU_LTR(kTssSel));
    mem_writed(kTss + 0x1c, 0x00100000);  // the running task's CR3
    mem_writed(kTss2 + 0x1c, 0x00200000);
    mem_writed(kTss2 + 0x20, 0x00009000);  // EIP
    mem_writed(kTss2 + 0x24, 2 | FLAG_IF | FLAG_CF);
    // The registers lie from 0x28 on in the order EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI, so EDI
    // gets 0xa0000007. This also fills the ESP field at 0x38, which is why the next line must come
    // after it.
    for (unsigned i = 0; i < 8; i++) mem_writed(kTss2 + 0x28 + 4 * i, 0xa0000000 + i);
    mem_writed(kTss2 + 0x38, kTss2Esp);  // ESP
    // In TSS order: ES, CS, SS, DS, FS, GS, four bytes apart from 0x48, so CS is at 0x4c. DS gets
    // a segment with a base of its own and GS is null, which shows that descriptors are really
    // loaded.
    const uint16_t segs[6] = {kData0, kCode0, kData0, kBased0, kData0, 0};
    for (unsigned i = 0; i < 6; i++) mem_writed(kTss2 + 0x48 + 4 * i, segs[i]);
    // The running task's values, 0x10 for EAX and 0x11 for ECX, cannot be mistaken for the second
    // task's. ESP is overwritten by the next line.
    for (unsigned i = 0; i < 8; i++) cpu_regs.regs[i].dword[0] = 0x10 + i;
    reg_esp = kStack0 - 0x10;
    reg_flags = 2 | FLAG_ZF;
  }
};

TEST_F(TaskTest, CallToATaskAndIretBack) {
  SetUpTasks();
  // The offset 0 plays no part, as EIP comes from the new TSS. 0x1234 is the address to return to
  // and goes into the old one.
  CPU_CALL(true, kTss2Sel, 0, 0x1234);

  EXPECT_EQ(CPU_STR(), kTss2Sel);
  EXPECT_EQ(reg_eip, 0x9000u);
  // The saved flags plus NT. CALL adds NT so that a later IRET follows the back link instead of
  // popping a frame.
  EXPECT_EQ(reg_flags, 2 | FLAG_IF | FLAG_CF | FLAG_NT);
  EXPECT_EQ(reg_eax, 0xa0000000u);
  EXPECT_EQ(reg_esp, kTss2Esp);
  EXPECT_EQ(reg_edi, 0xa0000007u);
  EXPECT_EQ(SegBase(ds), kDataBase);
  EXPECT_EQ(SegValue(gs), 0);
  EXPECT_EQ(PAGING_GetDirBase(), 0x00200000u);
  EXPECT_EQ(mem_readd(kTss2), kTssSel);  // back link
  // The caller stays busy while the called task is nested in it, so it cannot be entered a second
  // time.
  EXPECT_EQ(TypeOf(GetGdt(kTssSel >> 3)), DESC_386_TSS_B);
  EXPECT_EQ(TypeOf(GetGdt(kTss2Sel >> 3)), DESC_386_TSS_B);
  // The caller's state in its TSS.
  EXPECT_EQ(mem_readd(kTss + 0x20), 0x1234u);
  EXPECT_EQ(mem_readd(kTss + 0x24), 2 | FLAG_ZF);
  EXPECT_EQ(mem_readd(kTss + 0x28), 0x10u);
  EXPECT_EQ(mem_readd(kTss + 0x38), kStack0 - 0x10);
  EXPECT_EQ(mem_readd(kTss + 0x4c), kCode0);

  // Changed before the return, so that the save into kTss2 can be told from the value loaded from
  // there.
  reg_eax = 0x5555;
  // NT is set, so this pops nothing from the stack: it saves the current task with EIP 0x9010 and
  // switches to the task named by the back link.
  CPU_IRET(true, 0x9010);
  EXPECT_EQ(CPU_STR(), kTssSel);
  EXPECT_EQ(reg_eip, 0x1234u);
  EXPECT_EQ(reg_eax, 0x10u);
  EXPECT_EQ(reg_esp, kStack0 - 0x10);
  EXPECT_EQ(reg_flags, 2 | FLAG_ZF);
  EXPECT_EQ(PAGING_GetDirBase(), 0x00100000u);
  EXPECT_EQ(TypeOf(GetGdt(kTss2Sel >> 3)), DESC_386_TSS_A);
  EXPECT_EQ(TypeOf(GetGdt(kTssSel >> 3)), DESC_386_TSS_B);
  // The returning task keeps its state, NT cleared.
  EXPECT_EQ(mem_readd(kTss2 + 0x24), 2 | FLAG_IF | FLAG_CF);
  EXPECT_EQ(mem_readd(kTss2 + 0x20), 0x9010u);
  EXPECT_EQ(mem_readd(kTss2 + 0x28), 0x5555u);
}

TEST_F(TaskTest, JumpToATaskLeavesTheOldOneAvailable) {
  SetUpTasks();
  CPU_JMP(true, kTss2Sel, 0, 0x1234);
  EXPECT_EQ(CPU_STR(), kTss2Sel);
  // A jump does not nest: no NT, no back link, and the task it leaves becomes available again.
  EXPECT_EQ(reg_flags & FLAG_NT, 0u);
  EXPECT_EQ(mem_readd(kTss2), 0u);  // no back link
  EXPECT_EQ(TypeOf(GetGdt(kTssSel >> 3)), DESC_386_TSS_A);
  EXPECT_EQ(TypeOf(GetGdt(kTss2Sel >> 3)), DESC_386_TSS_B);
}

TEST_F(TaskTest, ExceptionThroughATaskGatePushesItsErrorCodeOnTheNewStack) {
  SetUpTasks();
  PutIdt(13, Gate(DESC_TASK_GATE, kTss2Sel, 0, 0));
  reg_eip = 0x4321;
  CPU_Exception(EXCEPTION_GP, 0x44);
  EXPECT_EQ(CPU_STR(), kTss2Sel);
  // The error code is pushed after the switch, as one dword on the new task's stack.
  EXPECT_EQ(reg_esp, kTss2Esp - 4);
  EXPECT_EQ(mem_readd(kTss2Esp - 4), 0x44u);
  EXPECT_EQ(mem_readd(kTss + 0x20), 0x4321u);  // returns to the faulting instruction
  // Entry through a task gate nests as a CALL does, so the handler's IRET returns to the
  // interrupted task.
  EXPECT_TRUE(reg_flags & FLAG_NT);
}

TEST_F(TaskTest, SwitchIntoAVirtual8086Task) {
  SetUpTasks();
  // VM in the saved EFLAGS turns the selectors into real-mode paragraphs: 0x3000 gives base
  // 0x30000 without a look at the GDT. CPL is 3 whatever the selectors hold, and code and stack
  // are 16-bit.
  mem_writed(kTss2 + 0x24, 2 | FLAG_VM | FLAG_IOPL);
  const uint16_t segs[6] = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000};
  for (unsigned i = 0; i < 6; i++) mem_writed(kTss2 + 0x48 + 4 * i, segs[i]);
  CPU_JMP(true, kTss2Sel, 0, 0);
  EXPECT_EQ(cpu.cpl, 3u);
  EXPECT_FALSE(cpu.code32);
  EXPECT_FALSE(cpu.stack32);
  for (unsigned seg = 0; seg < 6; seg++) {
    EXPECT_EQ(Segs.selector[seg], segs[seg]) << seg;
    EXPECT_EQ(Segs.base[seg], uint32_t(segs[seg]) << 4) << seg;
  }
}

TEST_F(TaskTest, IretToTheRunningTaskLoadsWhatItSaved) {
  // The state goes into the TSS and comes back out of it: registers and
  // EIP as they were, EFLAGS without NT, CR3 from its field. IRET clears
  // the busy bit of the task it leaves, and that is the same descriptor.
  SetUpTasks();
  mem_writed(kTss, kTssSel);  // back link to itself
  // Without NT the IRET would pop a frame and never look at the back link.
  reg_flags |= FLAG_NT;
  CPU_IRET(true, 0x7777);
  EXPECT_EQ(CPU_STR(), kTssSel);
  EXPECT_EQ(reg_eip, 0x7777u);
  EXPECT_EQ(reg_eax, 0x10u);
  EXPECT_EQ(reg_esp, kStack0 - 0x10);
  EXPECT_EQ(reg_flags, 2 | FLAG_ZF);
  EXPECT_EQ(PAGING_GetDirBase(), 0x00100000u);
  EXPECT_EQ(SegValue(cs), kCode0);
  EXPECT_EQ(mem_readd(kTss + 0x20), 0x7777u);
  EXPECT_EQ(mem_readd(kTss + 0x24), 2 | FLAG_ZF);  // saved with NT cleared
  EXPECT_EQ(TypeOf(GetGdt(kTssSel >> 3)), DESC_386_TSS_A);
}

TEST_F(TaskTest, TheLdtFieldLoadsTheLdtANullOneLeavingNone) {
  SetUpTasks();
  // An LDT is loaded first, so that the null field in the new TSS has something to remove.
  ASSERT_FALSE(CPU_LLDT(kLdtSel));
  CPU_JMP(true, kTss2Sel, 0, 0);
  EXPECT_EQ(CPU_SLDT(), 0u);
  EXPECT_EQ(cpu.gdt.ldtr_limit, 0u);

  // A null selector with RPL bits is null too.
  SetUpTasks();
  ASSERT_FALSE(CPU_LLDT(kLdtSel));
  // 0x60 is the LDT field; 3 is index 0 with RPL 3.
  mem_writew(kTss2 + 0x60, 3);
  CPU_JMP(true, kTss2Sel, 0, 0);
  EXPECT_EQ(CPU_SLDT(), 0u);

  SetUpTasks();
  // The opposite start: no LDT before the switch, so the one found afterwards came from the TSS.
  ASSERT_FALSE(CPU_LLDT(0));
  mem_writew(kTss2 + 0x60, kLdtSel);
  CPU_JMP(true, kTss2Sel, 0, 0);
  EXPECT_EQ(CPU_SLDT(), kLdtSel);
  EXPECT_EQ(cpu.gdt.ldtr_base, kLdt);
}

TEST_F(TaskTest, LoadTaskRegister) {
  EnterProtected(0);
  cpu_tss = TaskStateSegment();
  // An absent TSS in slot 15, which selector 0x78 (15 * 8) names.
  PutGdt(15, Seg(0x8000, 0x67, DESC_386_TSS_A, 0, false, false));
  const struct {
    const char* name;
    uint16_t selector;
    // LTR reports the selector as given, RPL bits included: 0x7ffb comes back as 0x7ffb.
    Bitu vector, error;
  } faults[] = {
      {"TI set", kTssSel | 4, EXCEPTION_GP, kTssSel | 4},
      {"beyond the GDT", 0x7ffb, EXCEPTION_GP, 0x7ffb},
      {"not a TSS", kData0 | 1, EXCEPTION_GP, kData0 | 1},
      {"absent", 0x78, EXCEPTION_NP, 0x78},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(CPU_LTR(f.selector));
    EXPECT_EQ(cpu.pending_fault.which, f.vector);
    EXPECT_EQ(cpu.pending_fault.error, f.error);
    // A refused load leaves the task register empty, as it was.
    EXPECT_EQ(CPU_STR(), 0u);
  }
  EXPECT_FALSE(CPU_LTR(kTssSel));
  EXPECT_EQ(CPU_STR(), kTssSel);
  EXPECT_EQ(cpu_tss.base, kTss);
  // The field holds bit 3 of the descriptor type, which tells a 386 TSS from a 286 one, so it is 8
  // and not 1. Test it for zero, do not compare it with 1.
  EXPECT_EQ(cpu_tss.is_32bit, 8u);
  EXPECT_EQ(TypeOf(GetGdt(kTssSel >> 3)), DESC_386_TSS_B);
  // A busy TSS cannot be loaded again.
  EXPECT_TRUE(CPU_LTR(kTssSel));
  EXPECT_EQ(cpu.pending_fault.error, kTssSel);
  // A null selector empties the register.
  EXPECT_FALSE(CPU_LTR(0));
  EXPECT_EQ(CPU_STR(), 0u);
  EXPECT_EQ(cpu_tss.is_32bit, 1u);
}

TEST_F(TaskTest, SwitchFaultsBeforeTheSwitchChangeNothing) {
  const struct {
    const char* name;
    // Run after the setup, so a case can alter the descriptors, gates or back link just before its
    // switch.
    std::function<void()> run;
    Bitu vector;
    // Bit 0 is set where the event came from outside the program: the hardware interrupts below
    // report kTssSel | 1, and 1 for a null selector, while the software interrupt reports plain
    // kData0.
    uint32_t error;
  } cases[] = {
      {"IRET with a null back link",
       [] {
         reg_flags |= FLAG_NT;
         // 0x501 is the EIP after the IRET. The fault must drop it and return to 0x500, so the two
         // have to differ; the same holds for 0x502 and 0x507 below.
         CPU_IRET(true, 0x501);
       },
       EXCEPTION_TS, 0},
      {"IRET to a task that is not busy",
       [] {
         // The back link names a real TSS, but an available one. A return needs a busy task.
         mem_writed(kTss, kTss2Sel);
         reg_flags |= FLAG_NT;
         CPU_IRET(true, 0x501);
       },
       EXCEPTION_TS, kTss2Sel},
      {"IRET to a back link with TI set",
       [] {
         mem_writed(kTss, kTss2Sel | 4);
         reg_flags |= FLAG_NT;
         CPU_IRET(true, 0x501);
       },
       EXCEPTION_TS, kTss2Sel | 4},
      {"task gate to the busy running task",
       [] {
         PutIdt(0x50, Gate(DESC_TASK_GATE, kTssSel, 0, 0));
         CPU_HW_Interrupt(0x50);
       },
       EXCEPTION_GP, kTssSel | 1},
      {"task gate to a data segment, software",
       [] {
         PutIdt(0x50, Gate(DESC_TASK_GATE, kData0, 0, 0));
         CPU_SW_Interrupt(0x50, 0x502);
       },
       EXCEPTION_GP, kData0},
      {"task gate holding a null selector",
       [] {
         PutIdt(0x50, Gate(DESC_TASK_GATE, 0, 0, 0));
         CPU_HW_Interrupt(0x50);
       },
       EXCEPTION_GP, 1},
      {"JMP to an absent TSS",
       [] {
         PutGdt(13, Seg(kTss2, 0x67, DESC_386_TSS_A, 0, false, false));
         CPU_JMP(true, kTss2Sel, 0, 0x507);
       },
       EXCEPTION_NP, kTss2Sel},
      {"CALL to a TSS whose limit is too small",
       [] {
         // One byte short: a 32-bit TSS takes 0x68 bytes, so its limit must be at least 0x67.
         PutGdt(13, Seg(kTss2, 0x66, DESC_386_TSS_A, 0, true, false));
         CPU_CALL(true, kTss2Sel, 0, 0x507);
       },
       EXCEPTION_TS, kTss2Sel},
      {"CALL to a 16-bit TSS whose limit is too small",
       [] {
         // The 16-bit layout ends at 0x2b, so 0x2a is one too small.
         PutGdt(13, Seg(kTss2, 0x2a, DESC_286_TSS_A, 0, true, false));
         CPU_CALL(true, kTss2Sel, 0, 0x507);
       },
       EXCEPTION_TS, kTss2Sel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetUpTasks();
    // Fills the IDT before the case runs, so that a case's own gate at 0x50 is not overwritten.
    InstallFaultHandlers();
    reg_eip = 0x500;
    c.run();
    ExpectFault(c.vector, c.error, 0x500);
    EXPECT_EQ(CPU_STR(), kTssSel);
    EXPECT_EQ(TypeOf(GetGdt(kTssSel >> 3)), DESC_386_TSS_B);
    EXPECT_EQ(mem_readd(kTss + 0x20), 0u);  // no state saved
    // ECX still holds the old task's 0x10 + 1; the new task's would be 0xa0000001.
    EXPECT_EQ(reg_ecx, 0x11u);
  }
}

TEST_F(TaskTest, FaultsOfTheNewTaskComeAfterTheSwitch) {
  // The new task's selectors fail their tests once the switch is done: the
  // fault returns to the new task's EIP, with every selector loaded.
  const struct {
    const char* name;
    std::function<void()> setup;
    Bitu vector;
    uint32_t error;
  } cases[] = {
      {"null CS", [] { mem_writed(kTss2 + 0x4c, 0); }, EXCEPTION_TS, 0},
      {"CS beyond the GDT", [] { mem_writed(kTss2 + 0x4c, 0x7ff8); }, EXCEPTION_TS, 0x7ff8},
      {"absent CS",
       [] {
         // Slot 15 is free for the cases that need a special descriptor; they reach it as selector
         // 0x78.
         PutGdt(15, Seg(0, 0xffff, DESC_CODE_R_NC, 0, false));
         mem_writed(kTss2 + 0x4c, 0x78);
       },
       EXCEPTION_NP, 0x78},
      {"CS RPL other than its DPL", [] { mem_writed(kTss2 + 0x4c, kCode0 | 3); }, EXCEPTION_TS, kCode0},
      {"conforming CS above its RPL",
       [] {
         // A conforming segment may not have a DPL above the selector's RPL: here 3 against 0.
         PutGdt(15, Seg(0, 0xffff, DESC_CODE_R_C, 3));
         mem_writed(kTss2 + 0x4c, 0x78);
       },
       EXCEPTION_TS, 0x78},
      {"data as CS", [] { mem_writed(kTss2 + 0x4c, kData0); }, EXCEPTION_TS, kData0},
      {"an LDT field naming data", [] { mem_writew(kTss2 + 0x60, kData0); }, EXCEPTION_TS, kData0},
      {"an LDT field with TI set", [] { mem_writew(kTss2 + 0x60, kLdtSel | 4); }, EXCEPTION_TS, kLdtSel | 4},
      {"null SS", [] { mem_writed(kTss2 + 0x50, 0); }, EXCEPTION_TS, 0},
      {"SS of another level", [] { mem_writed(kTss2 + 0x50, kData3); }, EXCEPTION_TS, kData3 & 0xfffc},
      {"read-only SS",
       [] {
         PutGdt(15, Seg(0, 0xfffff, DESC_DATA_RO, 0, true, true, true));
         mem_writed(kTss2 + 0x50, 0x78);
       },
       EXCEPTION_TS, 0x78},
      {"absent SS",
       [] {
         PutGdt(15, Seg(0, 0xfffff, DESC_DATA_RW, 0, false, true, true));
         mem_writed(kTss2 + 0x50, 0x78);
       },
       EXCEPTION_SS, 0x78},
      {"DS beyond the GDT", [] { mem_writed(kTss2 + 0x54, 0x7ff8); }, EXCEPTION_TS, 0x7ff8},
      {"DS execute-only", [] { mem_writed(kTss2 + 0x54, kExecOnly0); }, EXCEPTION_TS, kExecOnly0},
      {"DS absent", [] { mem_writed(kTss2 + 0x54, kAbsent3); }, EXCEPTION_NP, kAbsent3 & 0xfffc},
      {"GS a TSS", [] { mem_writed(kTss2 + 0x5c, kTssSel); }, EXCEPTION_TS, kTssSel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetUpTasks();
    InstallFaultHandlers();
    // Comes after SetUpTasks, which would otherwise write the good selectors over the bad one.
    c.setup();
    reg_eip = 0x500;
    CPU_JMP(true, kTss2Sel, 0, 0x507);
    EXPECT_EQ(CPU_STR(), kTss2Sel);
    EXPECT_EQ(TypeOf(GetGdt(kTss2Sel >> 3)), DESC_386_TSS_B);
    // The saved EIP is the one after the JMP, not 0x500: for the old task the jump is complete,
    // and the fault belongs to the new one.
    EXPECT_EQ(mem_readd(kTss + 0x20), 0x507u);  // the old task was saved
    EXPECT_EQ(reg_ecx & 0xffff0000u, 0xa0000000u);
    EXPECT_EQ(reg_eip, FaultHandler(c.vector));
    EXPECT_EQ(StackDword(0), c.error);
    // The frame returns to the new task's first instruction, none of which has run yet.
    EXPECT_EQ(StackDword(1), 0x9000u);
    // The data selectors hold the TSS values, even the one that failed. CS is already that of the
    // fault handler, a conforming segment which keeps the interrupted CPL; that level came from
    // the RPL of the CS field, so kCode0 | 3 leads to kConf0 | 3.
    for (unsigned seg = 0; seg < 6; seg++)
      EXPECT_EQ(Segs.selector[seg], seg == cs ? kConf0 | (mem_readd(kTss2 + 0x4c) & 3) : mem_readw(kTss2 + 0x48 + 4 * seg))
          << seg;
  }
}

TEST_F(TaskTest, ExceptionWhoseTaskGateFaultsBecomesADoubleFault) {
  SetUpTasks();
  InstallFaultHandlers();
  mem_writed(kTss2 + 0x4c, kData0);  // the handler task's CS is data
  // Must follow InstallFaultHandlers, which would put an ordinary gate back at 13.
  PutIdt(13, Gate(DESC_TASK_GATE, kTss2Sel, 0, 0));
  reg_eip = 0x500;
  CPU_Exception(EXCEPTION_GP, 0x44);
  EXPECT_EQ(CPU_STR(), kTss2Sel);
  // The bad CS raises a second fault while #GP is still being delivered, which makes a double
  // fault. Its error code is 0, and it is taken in the new task, so it returns to 0x9000.
  EXPECT_EQ(reg_eip, FaultHandler(EXCEPTION_DF));
  EXPECT_EQ(StackDword(0), 0u);
  EXPECT_EQ(StackDword(1), 0x9000u);
}

TEST_F(TaskTest, SwitchesToAndFromA16BitTss) {
  SetUpTasks();
  // A 16-bit task on kTss2: IP, FLAGS, AX-DI, ES, CS, SS, DS, LDT.
  PutGdt(13, Seg(kTss2, 0x2b, DESC_286_TSS_A, 0, true, false));
  // Clears the 32-bit image, whose bytes the 16-bit layout would read as other fields. The LDT
  // field at 0x2a stays 0.
  for (LinearAddr a = kTss2; a < kTss2 + 0x68; a += 4) mem_writed(a, 0);
  mem_writew(kTss2 + 0x0e, 0x1234);
  mem_writew(kTss2 + 0x10, 2 | FLAG_CF);
  // Eight words from 0x12 on, so SP, the fifth, lies at 0x1a and gets 0xb004.
  for (unsigned i = 0; i < 8; i++) mem_writew(kTss2 + 0x12 + 2 * i, uint16_t(0xb000 + i));
  const uint16_t segs[4] = {kData0, kCode16, kStack16, kBased0};
  for (unsigned i = 0; i < 4; i++) mem_writew(kTss2 + 0x22 + 2 * i, segs[i]);
  // A 16-bit TSS has no FS or GS field. FS is loaded here so that its null value after the switch
  // means something.
  ASSERT_FALSE(CPU_SetSegGeneral(fs, kData0));
  // AC lies in the upper half of EFLAGS: the 16-bit task must not inherit it, and the return must
  // bring it back from the 32-bit TSS.
  reg_flags = 2 | FLAG_AC | FLAG_ZF;
  CPU_CALL(true, kTss2Sel, 0, 0x4321);

  EXPECT_EQ(CPU_STR(), kTss2Sel);
  EXPECT_EQ(cpu_tss.is_32bit, 0u);
  EXPECT_EQ(reg_eip, 0x1234u);
  EXPECT_EQ(reg_flags, 2 | FLAG_CF | FLAG_NT);  // no upper half
  // The TSS supplies only 16 bits; the upper half of each general register is filled with ones.
  EXPECT_EQ(reg_eax, 0xffffb000u);
  EXPECT_EQ(reg_edi, 0xffffb007u);
  EXPECT_FALSE(cpu.code32);
  EXPECT_FALSE(cpu.stack32);
  EXPECT_EQ(SegBase(ss), 0x20000u);
  EXPECT_EQ(SegBase(ds), kDataBase);
  EXPECT_EQ(SegValue(fs), 0);
  EXPECT_EQ(SegValue(gs), 0);
  EXPECT_EQ(PAGING_GetDirBase(), 0u);  // a 16-bit TSS holds no CR3
  EXPECT_EQ(mem_readw(kTss2), kTssSel);  // back link
  EXPECT_EQ(TypeOf(GetGdt(kTss2Sel >> 3)), DESC_286_TSS_B);

  // Back by IRET: the 16-bit task's state goes into its TSS as words.
  reg_ax = 0x5555;
  // Only the low word fits the field at 0x18, so 0x6666 is saved and 0x1234 is lost.
  reg_ebx = 0x12346666;
  // The operand size does not decide the format: the 32-bit TSS gives back the full EIP, EAX and
  // EFLAGS.
  CPU_IRET(false, 0x1240);
  EXPECT_EQ(CPU_STR(), kTssSel);
  EXPECT_EQ(reg_eip, 0x4321u);
  EXPECT_EQ(reg_eax, 0x10u);
  EXPECT_EQ(reg_flags, 2 | FLAG_AC | FLAG_ZF);
  EXPECT_EQ(mem_readw(kTss2 + 0x0e), 0x1240);
  EXPECT_EQ(mem_readw(kTss2 + 0x10), 2 | FLAG_CF);  // NT cleared
  EXPECT_EQ(mem_readw(kTss2 + 0x12), 0x5555);
  EXPECT_EQ(mem_readw(kTss2 + 0x18), 0x6666);
  EXPECT_EQ(mem_readw(kTss2 + 0x1a), 0xb004);  // SP as the task loaded it
  EXPECT_EQ(mem_readw(kTss2 + 0x24), kCode16);
  EXPECT_EQ(TypeOf(GetGdt(kTss2Sel >> 3)), DESC_286_TSS_A);
}

TEST_F(TaskTest, ExceptionThroughATaskGateToA16BitTssPushesAWord) {
  SetUpTasks();
  PutGdt(13, Seg(kTss2, 0x2b, DESC_286_TSS_A, 0, true, false));
  for (LinearAddr a = kTss2; a < kTss2 + 0x68; a += 4) mem_writed(a, 0);
  mem_writew(kTss2 + 0x0e, 0x1234);
  mem_writew(kTss2 + 0x10, 2);
  mem_writew(kTss2 + 0x1a, 0x0100);  // SP
  const uint16_t segs[4] = {kData0, kCode16, kStack16, kData0};
  for (unsigned i = 0; i < 4; i++) mem_writew(kTss2 + 0x22 + 2 * i, segs[i]);
  PutIdt(13, Gate(DESC_TASK_GATE, kTss2Sel, 0, 0));
  CPU_Exception(EXCEPTION_GP, 0x44);
  // The width of the push follows the new TSS: one word takes SP from 0x100 to 0xfe.
  EXPECT_EQ(reg_sp, 0x00fe);
  // 0x20000 is the base of kStack16.
  EXPECT_EQ(mem_readw(0x20000 + 0xfe), 0x44);
}

TEST_F(TaskTest, JumpBeforeAnyLtrSavesIntoA16BitTssAtZero) {
  SetUpTasks();
  // Empties the task register, so the switch has no current TSS to save into other than the
  // default one with base 0.
  cpu_tss = TaskStateSegment();
  reg_eax = 0x12345678;
  CPU_JMP(true, kTss2Sel, 0, 0x4321);
  EXPECT_EQ(CPU_STR(), kTss2Sel);
  EXPECT_EQ(reg_eip, 0x9000u);
  // The offsets are those of the 16-bit layout counted from address 0: IP at 0x0e, AX at 0x12 with
  // only the low word of EAX, and CS at 0x24.
  EXPECT_EQ(mem_readw(0x0e), 0x4321);
  EXPECT_EQ(mem_readw(0x12), 0x5678);
  EXPECT_EQ(mem_readw(0x24), kCode0);
}
