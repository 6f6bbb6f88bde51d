// Task switches between two 32-bit TSSs, LTR and the stops of the task
// model.
#include "cpu/cpu_fixture.h"

namespace {

constexpr uint32_t kTss2Esp = 0x38000;

uint32_t TypeOf(Descriptor const& d) { return d.Type(); }

}  // namespace

class TaskTest : public CpuTest {
protected:
  // The running task on kTss (loaded with LTR) and a second task on kTss2
  // whose saved state is set up below.
  void SetUpTasks() {
    EnterProtected(0);
    cpu_tss = TaskStateSegment();
    ASSERT_FALSE(CPU_LTR(kTssSel));
    mem_writed(kTss + 0x1c, 0x00100000);  // the running task's CR3
    mem_writed(kTss2 + 0x1c, 0x00200000);
    mem_writed(kTss2 + 0x20, 0x00009000);  // EIP
    mem_writed(kTss2 + 0x24, 2 | FLAG_IF | FLAG_CF);
    for (unsigned i = 0; i < 8; i++) mem_writed(kTss2 + 0x28 + 4 * i, 0xa0000000 + i);
    mem_writed(kTss2 + 0x38, kTss2Esp);  // ESP
    const uint16_t segs[6] = {kData0, kCode0, kData0, kBased0, kData0, 0};
    for (unsigned i = 0; i < 6; i++) mem_writed(kTss2 + 0x48 + 4 * i, segs[i]);
    for (unsigned i = 0; i < 8; i++) cpu_regs.regs[i].dword[0] = 0x10 + i;
    reg_esp = kStack0 - 0x10;
    reg_flags = 2 | FLAG_ZF;
  }
};

TEST_F(TaskTest, CallToATaskAndIretBack) {
  SetUpTasks();
  CPU_CALL(true, kTss2Sel, 0, 0x1234);

  EXPECT_EQ(CPU_STR(), kTss2Sel);
  EXPECT_EQ(reg_eip, 0x9000u);
  EXPECT_EQ(reg_flags, 2 | FLAG_IF | FLAG_CF | FLAG_NT);
  EXPECT_EQ(reg_eax, 0xa0000000u);
  EXPECT_EQ(reg_esp, kTss2Esp);
  EXPECT_EQ(reg_edi, 0xa0000007u);
  EXPECT_EQ(SegBase(ds), kDataBase);
  EXPECT_EQ(SegValue(gs), 0);
  EXPECT_EQ(PAGING_GetDirBase(), 0x00200000u);
  EXPECT_EQ(mem_readd(kTss2), kTssSel);  // back link
  EXPECT_EQ(TypeOf(GetGdt(kTssSel >> 3)), DESC_386_TSS_B);
  EXPECT_EQ(TypeOf(GetGdt(kTss2Sel >> 3)), DESC_386_TSS_B);
  // The caller's state in its TSS.
  EXPECT_EQ(mem_readd(kTss + 0x20), 0x1234u);
  EXPECT_EQ(mem_readd(kTss + 0x24), 2 | FLAG_ZF);
  EXPECT_EQ(mem_readd(kTss + 0x28), 0x10u);
  EXPECT_EQ(mem_readd(kTss + 0x38), kStack0 - 0x10);
  EXPECT_EQ(mem_readd(kTss + 0x4c), kCode0);

  reg_eax = 0x5555;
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
  EXPECT_EQ(reg_esp, kTss2Esp - 4);
  EXPECT_EQ(mem_readd(kTss2Esp - 4), 0x44u);
  EXPECT_EQ(mem_readd(kTss + 0x20), 0x4321u);  // returns to the faulting instruction
  EXPECT_TRUE(reg_flags & FLAG_NT);
}

TEST_F(TaskTest, SwitchIntoAVirtual8086Task) {
  SetUpTasks();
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

TEST_F(TaskTest, IretToTheRunningTaskKeepsItsRegisters) {
  SetUpTasks();
  mem_writed(kTss, kTssSel);  // back link to itself
  reg_flags |= FLAG_NT;
  CPU_IRET(true, 0x7777);
  EXPECT_EQ(CPU_STR(), kTssSel);
  EXPECT_EQ(reg_eip, 0x7777u);
  EXPECT_EQ(reg_eax, 0x10u);
  EXPECT_EQ(PAGING_GetDirBase(), 0u);  // CR3 not reloaded
  EXPECT_EQ(mem_readd(kTss + 0x20), 0x7777u);
  EXPECT_EQ(mem_readd(kTss + 0x24), 2 | FLAG_ZF);  // saved with NT cleared
}

TEST_F(TaskTest, TheLdtFieldLoadsTheLdtUnlessItIsZero) {
  SetUpTasks();
  ASSERT_FALSE(CPU_LLDT(kLdtSel));
  CPU_JMP(true, kTss2Sel, 0, 0);
  EXPECT_EQ(CPU_SLDT(), kLdtSel);

  SetUpTasks();
  ASSERT_FALSE(CPU_LLDT(0));
  mem_writew(kTss2 + 0x60, kLdtSel);
  CPU_JMP(true, kTss2Sel, 0, 0);
  EXPECT_EQ(CPU_SLDT(), kLdtSel);
  EXPECT_EQ(cpu.gdt.ldtr_base, kLdt);
}

TEST_F(TaskTest, LoadTaskRegister) {
  EnterProtected(0);
  cpu_tss = TaskStateSegment();
  PutGdt(15, Seg(0x8000, 0x67, DESC_386_TSS_A, 0, false, false));
  const struct {
    const char* name;
    uint16_t selector;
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
    EXPECT_EQ(CPU_STR(), 0u);
  }
  EXPECT_FALSE(CPU_LTR(kTssSel));
  EXPECT_EQ(CPU_STR(), kTssSel);
  EXPECT_EQ(cpu_tss.base, kTss);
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

TEST_F(TaskTest, UnsupportedTaskSituationsStopWithAMessage) {
  const struct {
    const char* name;
    std::function<void()> run;
    const char* text;
  } cases[] = {
      {"JMP before any LTR",
       [] {
         cpu_tss = TaskStateSegment();
         CPU_JMP(true, kTss2Sel, 0, 0);
       },
       "286 task switch"},
      {"IRET with a null back link",
       [] {
         reg_flags |= FLAG_NT;
         CPU_IRET(true, 0);
       },
       "TSS not busy for IRET"},
      {"IRET to a task that is not busy",
       [] {
         mem_writed(kTss, kTss2Sel);
         reg_flags |= FLAG_NT;
         CPU_IRET(true, 0);
       },
       "TSS not busy for IRET"},
      {"task gate to the busy running task",
       [] {
         PutIdt(0x50, Gate(DESC_TASK_GATE, kTssSel, 0, 0));
         CPU_HW_Interrupt(0x50);
       },
       "TSS busy for JMP/CALL/INT"},
      {"task gate to a data segment",
       [] {
         PutIdt(0x50, Gate(DESC_TASK_GATE, kData0, 0, 0));
         CPU_HW_Interrupt(0x50);
       },
       "Illegal TSS for switch, selector=10, switchtype=1"},
      {"task gate to a 16-bit TSS",
       [] {
         PutGdt(13, Seg(kTss2, 0x2b, DESC_286_TSS_A, 0, true, false));
         PutIdt(0x50, Gate(DESC_TASK_GATE, kTss2Sel, 0, 0));
         CPU_HW_Interrupt(0x50);
       },
       "286 task switch"},
      {"CS beyond the GDT",
       [] {
         mem_writed(kTss2 + 0x4c, 0x7ff8);
         CPU_JMP(true, kTss2Sel, 0, 0);
       },
       "Task switch with CS beyond limits"},
      {"absent CS",
       [] {
         PutGdt(15, Seg(0, 0xffff, DESC_CODE_R_NC, 0, false));
         mem_writed(kTss2 + 0x4c, 0x78);
         CPU_JMP(true, kTss2Sel, 0, 0);
       },
       "Task switch with non present code-segment"},
      {"CS RPL other than its DPL",
       [] {
         mem_writed(kTss2 + 0x4c, kCode0 | 3);
         CPU_JMP(true, kTss2Sel, 0, 0);
       },
       "Task CS RPL != DPL"},
      {"conforming CS above its RPL",
       [] {
         PutGdt(15, Seg(0, 0xffff, DESC_CODE_R_C, 3));
         mem_writed(kTss2 + 0x4c, 0x78);
         CPU_JMP(true, kTss2Sel, 0, 0);
       },
       "Task CS RPL < DPL"},
      {"data as CS",
       [] {
         mem_writed(kTss2 + 0x4c, kData0);
         CPU_JMP(true, kTss2Sel, 0, 0);
       },
       "Task switch CS Type 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetUpTasks();
    EXPECT_EQ(StopText(c.run), c.text);
  }
}
