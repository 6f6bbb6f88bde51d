// CPU state set by hand on the bare machine's guest RAM, with builders for the
// descriptor tables a protected-mode test needs: a GDT of flat and based
// segments, an IDT, TSSs and an LDT at fixed addresses; and the "cpu"
// configuration section.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bare_machine/bare_machine.h"
#include "cpu/cpu.h"
#include "cpu/lazyflags.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"

// The "cpu" section as the start-up chain declares it, without the
// allowed-value lists (the module takes whatever text reaches it).
class CpuSection {
public:
  CpuSection() {
    section.Add_string("core", Property::Changeable::Anytime, "auto");
    section.Add_string("cputype", Property::Changeable::Anytime, "auto");
    Prop_multival_remain* cycles = section.Add_multiremain("cycles", Property::Changeable::Anytime, " ");
    cycles->GetSection()->Add_string("type", Property::Changeable::Anytime, "auto");
    cycles->GetSection()->Add_string("parameters", Property::Changeable::Anytime, "");
    cycles->SetValue("auto");
    section.Add_int("cycleup", Property::Changeable::Anytime, 10);
    section.Add_int("cycledown", Property::Changeable::Anytime, 20);
  }
  CpuSection& Set(std::string const& name, std::string const& value) {
    EXPECT_TRUE(section.HandleInputline(name + "=" + value)) << name;
    return *this;
  }
  Section_prop section{"cpu"};
};

class CpuTest : public ::testing::Test {
protected:
  static constexpr LinearAddr kGdt = 0x10000;
  static constexpr LinearAddr kIdt = 0x11000;
  static constexpr LinearAddr kLdt = 0x12000;
  static constexpr LinearAddr kTss = 0x13000;   // the running task
  static constexpr LinearAddr kTss2 = 0x14000;  // a second task
  static constexpr LinearAddr kStack0 = 0x30000;  // top of the level 0 stack
  static constexpr LinearAddr kStack3 = 0x40000;  // top of the level 3 stack
  static constexpr LinearAddr kDataBase = 0x12340;

  // Selectors of the standard GDT.
  enum : uint16_t {
    kCode0 = 0x08,      // 32-bit code, DPL 0
    kData0 = 0x10,      // 32-bit read/write data, DPL 0
    kCode3 = 0x1b,      // 32-bit code, DPL 3
    kData3 = 0x23,      // 32-bit read/write data, DPL 3
    kTssSel = 0x28,     // available 32-bit TSS at kTss
    kCode16 = 0x30,     // 16-bit code, DPL 0
    kStack16 = 0x38,    // 16-bit read/write data, DPL 0
    kConf0 = 0x40,      // readable conforming code, DPL 0
    kExecOnly0 = 0x48,  // execute-only code, DPL 0
    kDataRO3 = 0x53,    // read-only data, DPL 3
    kAbsent3 = 0x5b,    // read/write data, DPL 3, not present
    kLdtSel = 0x60,     // LDT at kLdt with 4 entries
    kTss2Sel = 0x68,    // available 32-bit TSS at kTss2
    kBased0 = 0x70,     // read/write data, DPL 0, base kDataBase
    kCode3b = 0x7b,     // 32-bit code, DPL 3, base 0x50000
    kGdtEntries = 16,
  };

  // A cleared bare machine (memory, real mode at 0:0) plus what it leaves
  // alone: the task register, the IDT limit, paging.
  void SetUp() override {
    BareMachine machine;
    cpu_tss = TaskStateSegment();
    cpu.idt.limit = 0x3ff;
    CPU_ArchitectureType = CPU_ARCHTYPE_MIXED;
    CPU_extflags_toggle = FLAG_ID | FLAG_AC;
    PAGING_Enable(false);
    paging.cr3 = 0;
  }

  // ------------------------------------------------------- descriptors
  static Descriptor Seg(uint32_t base, uint32_t limit, uint32_t type, uint32_t dpl, bool present = true,
                        bool big = true, bool granular = false) {
    Descriptor d;
    d.low = (limit & 0xffff) | (base << 16);
    d.high = ((base >> 16) & 0xff) | (type << 8) | (dpl << 13) | (present ? 0x8000u : 0) | (limit & 0xf0000) |
             (big ? 0x400000u : 0) | (granular ? 0x800000u : 0) | (base & 0xff000000u);
    return d;
  }
  static Descriptor Gate(uint32_t type, uint16_t selector, uint32_t offset, uint32_t dpl, uint32_t params = 0) {
    Descriptor d;
    d.low = (offset & 0xffff) | (uint32_t(selector) << 16);
    d.high = (offset & 0xffff0000u) | (type << 8) | (dpl << 13) | 0x8000u | (params & 0x1f);
    return d;
  }

  static void PutGdt(unsigned index, Descriptor d) { d.Save(kGdt + 8 * index); }
  static Descriptor GetGdt(unsigned index) {
    Descriptor d;
    d.Load(kGdt + 8 * index);
    return d;
  }
  static void PutIdt(unsigned vector, Descriptor d) { d.Save(kIdt + 8 * vector); }
  static void PutLdt(unsigned index, Descriptor d) { d.Save(kLdt + 8 * index); }

  // The standard tables: the GDT above, an IDT of 256 empty entries, an
  // LDT loaded with a data segment at base 0x60000 in entry 1, and the
  // running task's TSS with level 0 stack kData0:kStack0.
  static void BuildTables() {
    PutGdt(1, Seg(0, 0xfffff, DESC_CODE_R_NC, 0, true, true, true));
    PutGdt(2, Seg(0, 0xfffff, DESC_DATA_RW, 0, true, true, true));
    PutGdt(3, Seg(0, 0xfffff, DESC_CODE_R_NC, 3, true, true, true));
    PutGdt(4, Seg(0, 0xfffff, DESC_DATA_RW, 3, true, true, true));
    PutGdt(5, Seg(kTss, 0x67 + 0x2000 / 8 + 1, DESC_386_TSS_A, 0, true, false));
    PutGdt(6, Seg(0, 0xffff, DESC_CODE_R_NC, 0, true, false));
    PutGdt(7, Seg(0x20000, 0xffff, DESC_DATA_RW, 0, true, false));
    PutGdt(8, Seg(0, 0xfffff, DESC_CODE_R_C, 0, true, true, true));
    PutGdt(9, Seg(0, 0xfffff, DESC_CODE_N_NC, 0, true, true, true));
    PutGdt(10, Seg(0, 0xfffff, DESC_DATA_RO, 3, true, true, true));
    PutGdt(11, Seg(0, 0xfffff, DESC_DATA_RW, 3, false, true, true));
    PutGdt(12, Seg(kLdt, 4 * 8 - 1, DESC_LDT, 0, true, false));
    PutGdt(13, Seg(kTss2, 0x67, DESC_386_TSS_A, 0, true, false));
    PutGdt(14, Seg(kDataBase, 0xffff, DESC_DATA_RW, 0, true, false));
    PutGdt(15, Seg(0x50000, 0xffff, DESC_CODE_R_NC, 3, true, true));
    CPU_LGDT(kGdtEntries * 8 - 1, kGdt);
    CPU_LIDT(256 * 8 - 1, kIdt);
    PutLdt(1, Seg(0x60000, 0xffff, DESC_DATA_RW, 3, true, false));
    ASSERT_FALSE(CPU_LLDT(kLdtSel));
    mem_writed(kTss + 4, kStack0);  // ESP0
    mem_writew(kTss + 8, kData0);   // SS0
    mem_writew(kTss + 0x66, 0x68);  // I/O bitmap right after the TSS
    cpu_tss.SetSelector(kTssSel);
  }

  // Protected mode at `cpl` with flat 32-bit code and stack of that level.
  void EnterProtected(Bitu cpl) {
    BuildTables();
    cpu.cr0 = 0x11;
    cpu.protected_mode = true;
    cpu.cpl = cpl;
    const uint16_t code = cpl ? kCode3 : kCode0;
    Descriptor desc = GetGdt(code >> 3);
    Segs.selector[cs] = code;
    Segs.base[cs] = desc.GetBase();
    cpu.code32 = true;
    ASSERT_FALSE(CPU_SetSegGeneral(ss, cpl ? kData3 : kData0));
    reg_esp = cpl ? kStack3 : kStack0;
  }

  // Virtual-8086 mode at CS:IP, SS:SP with the level 0 stack in the TSS.
  void EnterV86(uint16_t code, uint16_t ip, uint16_t stack, uint16_t sp, Bitu iopl) {
    EnterProtected(0);
    reg_flags = 2 | FLAG_VM | FLAG_IF | (iopl << 12);
    cpu.cpl = 3;
    cpu.code32 = false;
    SegSet16(cs, code);
    SegSet16(ss, stack);
    cpu.stack32 = false;
    cpu.stack_mask = 0xffff;
    cpu.stack_upper_mask = 0xffff0000;
    reg_eip = ip;
    reg_esp = sp;
  }

  // ------------------------------------------------------------- faults
  // Handlers for the faults of deliveries, far transfers and task switches
  // (#DF, #TS, #NP, #SS, #GP): interrupt gates to conforming level 0 code,
  // which runs at any CPL on the stack in use; each vector's at its own
  // address.
  static uint32_t FaultHandler(Bitu vector) { return 0x6000 + 0x10 * uint32_t(vector); }
  static void InstallFaultHandlers() {
    for (Bitu vector : {EXCEPTION_DF, EXCEPTION_TS, EXCEPTION_NP, EXCEPTION_SS, EXCEPTION_GP})
      PutIdt(unsigned(vector), Gate(DESC_386_INT_GATE, kConf0, FaultHandler(vector), 0));
  }
  // After InstallFaultHandlers: the fault taken, with its error code and
  // the EIP it returns to on the handler's stack.
  static void ExpectFault(Bitu vector, uint32_t error, uint32_t return_eip) {
    EXPECT_EQ(reg_eip, FaultHandler(vector)) << "vector " << vector;
    EXPECT_EQ(StackDword(0), error);
    EXPECT_EQ(StackDword(1), return_eip);
  }

  // -------------------------------------------------------------- stack
  // The stack's index-th double word or word above SS:ESP.
  static uint32_t StackDword(unsigned index) { return mem_readd(StackAddress(4 * index)); }
  static uint16_t StackWord(unsigned index) { return mem_readw(StackAddress(2 * index)); }
  static LinearAddr StackAddress(uint32_t offset) {
    return SegBase(ss) + uint32_t((reg_esp + offset) & cpu.stack_mask);
  }

  // ------------------------------------------------------------- faults
  // Runs fn and returns the E_Exit text, or "" when it returned.
  static std::string StopText(const std::function<void()>& fn) {
    try {
      fn();
    } catch (EmulationEnded const& e) {
      return e.what();
    }
    return "";
  }
};
