// Segment loads, POP of a segment register, the clean-up after a return to
// an outer level, and the descriptor instructions.
#include "cpu/cpu_fixture.h"

namespace {

// All bits set can't be mistaken for an exception vector; 0 would not do, since vector 0 is a real
// one.
constexpr Bitu kNoFault = ~Bitu(0);

struct LoadCase {
  const char* name;
  SegNames seg;
  uint16_t selector;
  Bitu cpl;
  Bitu vector;    // kNoFault when the load succeeds
  Bitu error;     // error code, or the expected base
};

}  // namespace

// An error code is the selector without its two RPL bits, so kData0 | 1 reports kData0, but the
// table bit stays: 0027h reports 0024h. SS needs writable data with RPL and DPL both equal to CPL.
// Data segments must allow both CPL and RPL, which is why RPL 3 fails on level 0 data even at CPL
// 0; conforming code is exempt. Absence raises EXCEPTION_SS for SS and EXCEPTION_NP otherwise.
TEST_F(CpuTest, ProtectedModeSegmentLoadsCheckTypePrivilegeAndPresence) {
  const LoadCase cases[] = {
      {"null DS keeps its RPL bits", ds, 0x0003, 3, kNoFault, 0},
      {"null SS", ss, 0x0003, 3, EXCEPTION_GP, 0},
      {"SS with RPL != CPL", ss, kData0 | 1, 0, EXCEPTION_GP, kData0},
      {"SS of another level", ss, kData3, 0, EXCEPTION_GP, kData3 & 0xfffc},
      {"read-only SS", ss, kDataRO3, 3, EXCEPTION_GP, kDataRO3 & 0xfffc},
      {"absent SS", ss, kAbsent3, 3, EXCEPTION_SS, kAbsent3 & 0xfffc},
      {"SS beyond the GDT", ss, kGdtEntries * 8, 0, EXCEPTION_GP, kGdtEntries * 8},
      {"based SS", ss, kBased0, 0, kNoFault, kDataBase},
      {"execute-only DS", ds, kExecOnly0, 0, EXCEPTION_GP, kExecOnly0},
      {"conforming readable DS of level 0 at CPL 3", ds, kConf0 | 3, 3, kNoFault, 0},
      {"level 0 data at CPL 3", es, kData0 | 3, 3, EXCEPTION_GP, kData0},
      {"level 0 data with RPL 3 at CPL 0", fs, kData0 | 3, 0, EXCEPTION_GP, kData0},
      {"readable code as data", gs, kCode3, 3, kNoFault, 0},
      {"TSS as data", ds, kTssSel, 0, EXCEPTION_GP, kTssSel},
      {"absent DS", ds, kAbsent3, 3, EXCEPTION_NP, kAbsent3 & 0xfffc},
      {"LDT selector", ds, 0x000f, 3, kNoFault, 0x60000},
      {"LDT selector beyond the LDT", ds, 0x0027, 3, EXCEPTION_GP, 0x0024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EnterProtected(c.cpl);
    // 4444h marks the old contents, so a failed load that wrote anything, even zero, is noticed.
    Segs.selector[c.seg] = 0x4444;
    Segs.base[c.seg] = 0x4444;
    // Cleared so that a fault left over from an earlier load can't satisfy the checks below.
    cpu.pending_fault = {};
    const bool faulted = CPU_SetSegGeneral(c.seg, c.selector);
    if (c.vector == kNoFault) {
      EXPECT_FALSE(faulted);
      EXPECT_EQ(SegValue(c.seg), c.selector);
      EXPECT_EQ(SegBase(c.seg), c.error);
    } else {
      EXPECT_TRUE(faulted);
      EXPECT_EQ(cpu.pending_fault.which, c.vector);
      EXPECT_EQ(cpu.pending_fault.error, c.error);
      EXPECT_EQ(SegValue(c.seg), 0x4444);  // a failed load changes nothing
      EXPECT_EQ(SegBase(c.seg), 0x4444u);
    }
  }
}

TEST_F(CpuTest, AnEntryAtTheTableLimitIsBeyondTheTable) {
  EnterProtected(0);
  // Entry 15 fills offsets 78h to 7Fh, so its last byte lies exactly on the limit. Its level 3
  // lets RPL 3 pass, leaving the limit as the only thing tested.
  PutGdt(15, Seg(0x50000, 0xffff, DESC_DATA_RW, 3));
  EXPECT_FALSE(CPU_SetSegGeneral(ds, 0x7b));  // offset 78h, limit 7Fh
  EXPECT_EQ(SegBase(ds), 0x50000u);
  // The entry must lie within the limit to its last byte.
  for (Bitu limit : {Bitu(0x78), Bitu(0x7e)}) {
    SCOPED_TRACE(limit);
    // A limit of 78h covers just the first byte of the entry and 7Eh all but the last; both have
    // to be refused.
    CPU_LGDT(limit, kGdt);
    EXPECT_TRUE(CPU_SetSegGeneral(ds, 0x7b));
    EXPECT_EQ(cpu.pending_fault.which, EXCEPTION_GP);
    EXPECT_EQ(cpu.pending_fault.error, 0x78u);
  }
}

TEST_F(CpuTest, SegmentLoadsSetTheAccessedBit) {
  // A load sets the bit of the entry it took, in the GDT or the LDT; a
  // load that faults leaves it clear.
  const struct {
    const char* name;
    SegNames seg;
    uint16_t selector;
    // The access byte is byte 5 of an 8-byte descriptor, with the accessed bit as bit 0. Selector
    // 0Fh is entry 1 of the LDT, so its byte is at kLdt + 13.
    LinearAddr access_byte;
    bool loads;
  } cases[] = {
      {"data in the GDT", ds, kData0, kGdt + 2 * 8 + 5, true},
      {"stack", ss, kData0, kGdt + 2 * 8 + 5, true},
      {"readable code", fs, kCode0, kGdt + 1 * 8 + 5, true},
      {"data in the LDT", es, 0x0f, kLdt + 1 * 8 + 5, true},
      {"absent data", gs, kAbsent3, kGdt + 11 * 8 + 5, false},
      {"read-only data as a stack", ss, kDataRO3 & 0xfffc, kGdt + 10 * 8 + 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnterProtected(0);
    // The bit has to start clear, or a load that never set it would pass. The first two rows even
    // share one descriptor.
    mem_writeb(c.access_byte, mem_readb(c.access_byte) & 0xfe);
    const uint8_t before = mem_readb(c.access_byte);
    // CPU_SetSegGeneral returns true on a fault, hence the negation.
    EXPECT_EQ(CPU_SetSegGeneral(c.seg, c.selector), !c.loads);
    // Comparing the whole byte also shows that type, level and present bit survive the update.
    EXPECT_EQ(mem_readb(c.access_byte), c.loads ? before | 1 : before);
  }

  // CS from a far jump, and the descriptor loaded again with its bit set.
  EnterProtected(0);
  // The type is the one without the accessed bit. The first jump must turn it into the _A form,
  // and the second must still accept that form as code.
  PutGdt(6, Seg(0, 0xffff, DESC_CODE_R_NC, 0, true, false));
  CPU_JMP(true, kCode16, 0x100, 0);
  EXPECT_EQ(SegValue(cs), kCode16);
  EXPECT_EQ(GetGdt(6).Type(), uint32_t(DESC_CODE_R_NC_A));
  CPU_JMP(true, kCode16, 0x100, 0);
  EXPECT_EQ(GetGdt(6).Type(), uint32_t(DESC_CODE_R_NC_A));
}

// Pushes and pops rely on these masks, so a load of SS has to bring them in line with the
// descriptor's size bit. Both directions are tried: a 16-bit stack, then back to a 32-bit one.
TEST_F(CpuTest, StackSegmentLoadSetsTheStackSize) {
  EnterProtected(0);
  // ASSERT, because the checks after it mean nothing if the load failed.
  ASSERT_FALSE(CPU_SetSegGeneral(ss, kStack16));
  EXPECT_FALSE(cpu.stack32);
  EXPECT_EQ(cpu.stack_mask, 0xffffu);
  EXPECT_EQ(cpu.stack_upper_mask, 0xffff0000u);
  EXPECT_EQ(SegBase(ss), 0x20000u);
  ASSERT_FALSE(CPU_SetSegGeneral(ss, kData0));
  EXPECT_TRUE(cpu.stack32);
  EXPECT_EQ(cpu.stack_mask, 0xffffffffu);
  EXPECT_EQ(cpu.stack_upper_mask, 0u);
}

TEST_F(CpuTest, RealAndVirtual8086LoadsTakeSelectorTimesSixteen) {
  // The stack is made 32-bit first, so the checks show that a real-mode load of SS itself brings
  // back the 16-bit size.
  cpu.stack32 = true;
  cpu.stack_mask = 0xffffffff;
  EXPECT_FALSE(CPU_SetSegGeneral(ss, 0xf123));
  EXPECT_EQ(SegBase(ss), 0xf1230u);
  EXPECT_FALSE(cpu.stack32);
  EXPECT_EQ(cpu.stack_mask, 0xffffu);

  EnterV86(0x1000, 0, 0x2000, 0x100, 3);
  EXPECT_FALSE(CPU_SetSegGeneral(ds, kData0 | 3));  // no table is consulted
  // The selector that names a GDT entry in protected mode is only a paragraph number here.
  EXPECT_EQ(SegBase(ds), uint32_t(kData0 | 3) << 4);
}

TEST_F(CpuTest, PopSegmentAdvancesOnlyWhenTheLoadSucceeds) {
  EnterProtected(3);
  reg_esp = kStack3 - 8;
  mem_writew(kStack3 - 8, kData0);  // DPL 0: refused at CPL 3
  EXPECT_TRUE(CPU_PopSeg(ds, true));
  EXPECT_EQ(cpu.pending_fault.which, EXCEPTION_GP);
  // ESP still points at the refused selector, so the instruction can be restarted once the fault
  // has been handled.
  EXPECT_EQ(reg_esp, kStack3 - 8);

  mem_writed(kStack3 - 8, 0xffff0000u | kData3);  // a 32-bit pop uses the low word
  EXPECT_FALSE(CPU_PopSeg(ds, true));
  EXPECT_EQ(SegValue(ds), kData3);
  EXPECT_EQ(reg_esp, kStack3 - 4);

  // A 16-bit stack wraps SP and keeps the upper half of ESP.
  EnterProtected(0);
  ASSERT_FALSE(CPU_SetSegGeneral(ss, kStack16));
  // The word is read at 20000h + FFFEh, then SP wraps from FFFEh to 0 while 0007h stays above it.
  reg_esp = 0x0007fffe;
  mem_writew(0x20000 + 0xfffe, kBased0);
  EXPECT_FALSE(CPU_PopSeg(es, false));
  EXPECT_EQ(SegBase(es), kDataBase);
  EXPECT_EQ(reg_esp, 0x00070000u);
}

TEST_F(CpuTest, ReturnToAnOuterLevelNullsSegmentsItMayNotUse) {
  EnterProtected(0);
  // These loads are made at CPL 0, where all three segments are allowed, so the later check has
  // something to take away.
  ASSERT_FALSE(CPU_SetSegGeneral(ds, kData0));
  ASSERT_FALSE(CPU_SetSegGeneral(fs, kConf0));
  ASSERT_FALSE(CPU_SetSegGeneral(gs, kData3));
  // Written directly, because CPU_SetSegGeneral would refuse a selector beyond the table.
  Segs.selector[es] = 0x7ff8;  // beyond the GDT
  Segs.base[es] = 0x1234;
  // Setting the level by hand plays the return. CPU_CheckSegments then judges each segment against
  // CPL 3: level 0 data in DS must go, or outer code could go on using it, while the level 3 data
  // in GS stays.
  cpu.cpl = 3;
  CPU_CheckSegments();
  EXPECT_EQ(SegValue(ds), 0);
  EXPECT_EQ(SegBase(ds), 0u);
  EXPECT_EQ(SegValue(es), 0);
  EXPECT_EQ(SegBase(es), 0u);
  EXPECT_EQ(SegValue(fs), kConf0);  // conforming code stays
  EXPECT_EQ(SegValue(gs), kData3);
}

TEST_F(CpuTest, LoadLocalDescriptorTable) {
  EnterProtected(0);
  // This names a data segment, not an LDT. Unlike in the segment loads above, the error code
  // includes the RPL bits.
  EXPECT_TRUE(CPU_LLDT(kData0 | 2));
  EXPECT_EQ(cpu.pending_fault.which, EXCEPTION_GP);
  EXPECT_EQ(cpu.pending_fault.error, Bitu(kData0 | 2));  // RPL bits kept
  // The right type but marked absent, which gives EXCEPTION_NP instead of EXCEPTION_GP.
  PutGdt(12, Seg(kLdt, 31, DESC_LDT, 0, false));
  EXPECT_TRUE(CPU_LLDT(kLdtSel));
  EXPECT_EQ(cpu.pending_fault.which, EXCEPTION_NP);
  EXPECT_EQ(CPU_SLDT(), kLdtSel);  // unchanged by the failures

  // With page granularity the limit field Fh becomes (Fh << 12) + FFFh = FFFFh.
  PutGdt(12, Seg(0x5000, 0xf, DESC_LDT, 0, true, false, true));
  EXPECT_FALSE(CPU_LLDT(kLdtSel));
  EXPECT_EQ(cpu.gdt.ldtr_base, 0x5000u);
  EXPECT_EQ(cpu.gdt.ldtr_limit, 0xffffu);
  // A null selector is accepted, whatever its RPL bits, and leaves no usable table: SLDT reads 0
  // and the limit is 0.
  EXPECT_FALSE(CPU_LLDT(0x0003));
  EXPECT_EQ(CPU_SLDT(), 0u);
  EXPECT_EQ(cpu.gdt.ldtr_limit, 0u);
}

// Without PE the base is the selector times 16. With it the descriptor's base is used, and a
// selector beyond the table yields 0 instead of a fault.
TEST_F(CpuTest, SelBaseLooksUpTablesWhenPeIsSet) {
  EXPECT_EQ(SelBase(0x1234), 0x12340u);
  EnterProtected(0);
  EXPECT_EQ(SelBase(kBased0), kDataBase);
  EXPECT_EQ(SelBase(0x7ff8), 0u);
}

TEST_F(CpuTest, DescriptorInstructionsReportThroughZf) {
  struct Case {
    const char* name;
    char op;  // 'a' LAR, 's' LSL, 'r' VERR, 'w' VERW
    uint16_t selector;
    Bitu cpl;
    bool zf;
    Bitu value;  // stored by LAR/LSL on success
  };
  // LAR returns the descriptor's access bits in place: a present call gate of level 3 has the
  // access byte 80h + 60h + 0Ch = ECh, seen as EC00h. LSL returns the limit in bytes, so a
  // granular field of 0 reads FFFh, and it refuses gates. VERR and VERW check privilege as well as
  // type, but conforming code of level 0 is still readable at CPL 3.
  const Case cases[] = {
      {"LAR of an interrupt gate", 'a', 0x78, 0, false, 0},
      {"LAR of a call gate of level 3", 'a', 0x80 | 3, 3, true, 0x0000ec00},
      {"LAR of level 0 data at CPL 3", 'a', kData0 | 3, 3, false, 0},
      {"LAR of conforming code at CPL 3", 'a', kConf0 | 3, 3, true, 0x00cf9e00},
      {"LAR of a null selector", 'a', 0x0003, 0, false, 0},
      {"LSL of a call gate", 's', 0x80 | 3, 3, false, 0},
      {"LSL of a granular segment with limit field 0", 's', 0x88, 0, true, 0xfff},
      {"LSL of the TSS", 's', kTssSel, 0, true, 0x468},
      {"VERR of selector 0", 'r', 0x0000, 0, false, 0},
      {"VERR of selector 3 finds entry 0", 'r', 0x0003, 0, false, 0},
      {"VERR of execute-only code", 'r', kExecOnly0, 0, false, 0},
      {"VERR of conforming code", 'r', kConf0 | 3, 3, true, 0},
      {"VERR of read-only data", 'r', kDataRO3, 3, true, 0},
      {"VERW of read-only data", 'w', kDataRO3, 3, false, 0},
      {"VERW of writable data", 'w', kData3, 3, true, 0},
      {"VERW of level 0 data at CPL 3", 'w', kData0 | 3, 3, false, 0},
      {"VERW beyond the GDT", 'w', 0x7ff8, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EnterProtected(c.cpl);
    PutGdt(15, Gate(DESC_386_INT_GATE, kCode0, 0x1000, 3));  // 0x78
    PutGdt(16, Gate(DESC_386_CALL_GATE, kCode0, 0x1000, 3));  // 0x80
    PutGdt(17, Seg(0, 0, DESC_DATA_RW, 0, true, true, true));  // 0x88
    // The two entries at 80h and 88h lie past a limit of 7Fh, so the table is extended to 18
    // entries, limit 8Fh.
    CPU_LGDT(18 * 8 - 1, kGdt);
    // ZF starts as the opposite of the expected result, so an instruction that leaves it alone
    // fails the row.
    reg_flags = c.zf ? 2 : 2 | FLAG_ZF;
    // The marker shows that a failed LAR or LSL leaves its destination unchanged.
    Bitu value = 0x5555;
    switch (c.op) {
    case 'a': CPU_LAR(c.selector, value); break;
    case 's': CPU_LSL(c.selector, value); break;
    case 'r': CPU_VERR(c.selector); break;
    case 'w': CPU_VERW(c.selector); break;
    }
    EXPECT_EQ((reg_flags & FLAG_ZF) != 0, c.zf);
    if (c.op == 'a' || c.op == 's') {
      EXPECT_EQ(value, c.zf ? c.value : 0x5555);
    }
  }
}

TEST_F(CpuTest, ArplRaisesTheRequestedLevel) {
  // The selector 1235h has RPL 1. Level 3 is higher, so the low two bits become 3 and ZF is set;
  // the second call offers 2, which is below 3, so nothing changes and ZF is cleared.
  Bitu dest = 0x1234 | 1;
  CPU_ARPL(dest, 3);
  EXPECT_EQ(dest, 0x1237u);
  EXPECT_TRUE(reg_flags & FLAG_ZF);
  CPU_ARPL(dest, 2);
  EXPECT_EQ(dest, 0x1237u);
  EXPECT_FALSE(reg_flags & FLAG_ZF);
}
