// The translation cache: linking with paging off, the link list, the
// first-MB table and the recompiler's entry points.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/vorlen.h"
#include "support/guest_memory.h"

namespace {

// Checks the cached linear-to-physical links, mostly with paging off. The tests touch guest
// addresses or call the PAGING_ functions directly, then inspect paging.tlb, whose arrays are
// indexed by linear page number (address >> 12). The fixture records the read handler of a page
// not yet touched, and Linked compares against it, so a page reached through a handler counts as
// linked even without a direct pointer.
class PagingOffTest : public ::testing::Test {
protected:
  GuestMemory memory{16};
  bool Linked(Bitu page) const { return paging.tlb.read[page] || paging.tlb.readhandler[page] != unlinked; }
  PageHandler* unlinked = paging.tlb.readhandler[0x300];
};

TEST_F(PagingOffTest, FirstTouchLinksRamPagesToHostMemory) {
  ASSERT_FALSE(Linked(0x300));
  mem_writed(0x300010, 0x01020304);
  ASSERT_TRUE(Linked(0x300));
  EXPECT_EQ(tlb_host(paging.tlb.read[0x300], 0x300010), MemBase + 0x300010);
  EXPECT_EQ(paging.tlb.write[0x300], paging.tlb.read[0x300]);
  EXPECT_EQ(paging.tlb.phys_page[0x300], 0x300u);
  EXPECT_EQ(phys_readd(0x300010), 0x01020304u);
  // ROM: read pointer only.
  mem_readb(0xf0000);
  EXPECT_NE(paging.tlb.read[0xf0], nullptr);
  EXPECT_EQ(paging.tlb.write[0xf0], nullptr);
}

TEST_F(PagingOffTest, FirstMegabyteTableRemapsOnlyLowPages) {
  // 0x10f is the last page the table covers (1 MB plus 64 KB); 0x110 below is the first one past
  // it.
  struct {
    Bitu lin_page, phys_page;
  } const maps[] = {{0x10, 0x40}, {0xe0, 0x3f0}, {0x10f, 0x0f}};
  for (const auto& m : maps) {
    mem_readb(LinearAddr(m.lin_page << 12));  // linked before the change
    // The read above cached the old target, so the remap must drop that link or the next read
    // misses the 0x77 written physically.
    PAGING_MapPage(m.lin_page, m.phys_page);
    phys_writeb(PhysAddr(m.phys_page << 12), 0x77);
    EXPECT_EQ(mem_readb(LinearAddr(m.lin_page << 12)), 0x77) << std::hex << m.lin_page;
    // PAGING_MakePhysPage overwrites its argument with the result, hence the copy.
    Bitu page = m.lin_page;
    EXPECT_TRUE(PAGING_MakePhysPage(page));
    EXPECT_EQ(page, m.phys_page);
  }
  Bitu high = 0x110;
  EXPECT_TRUE(PAGING_MakePhysPage(high));
  EXPECT_EQ(high, 0x110u);
  // From 110h up the map links at once.
  PAGING_MapPage(0x500, 0x501);
  EXPECT_EQ(paging.tlb.phys_page[0x500], 0x501u);
}

TEST_F(PagingOffTest, FullLinkListStartsOverWithOneEntry) {
  for (Bitu page = 0; page < PAGING_LINKS; page++) PAGING_LinkPage(0x1000 + page, page);
  EXPECT_EQ(paging.links.used, PAGING_LINKS);
  // One link more than the list holds: all earlier links are dropped and this one becomes entry 1.
  PAGING_LinkPage(0x50000, 0x50);
  EXPECT_EQ(paging.links.used, 1u);
  EXPECT_FALSE(Linked(0x1000));
  EXPECT_TRUE(Linked(0x50000));
  PAGING_ClearTLB();
  EXPECT_FALSE(Linked(0x50000));
}

TEST_F(PagingOffTest, DirectoryBaseKeepsLinksUntilPagingSwitches) {
  mem_readb(0x400000);
  // With paging off the base is only stored; the switch below is what flushes.
  PAGING_SetDirBase(0x9000);
  EXPECT_EQ(PAGING_GetDirBase(), 0x9000u);
  EXPECT_TRUE(Linked(0x400));
  PAGING_Enable(true);
  EXPECT_TRUE(PAGING_Enabled());
  EXPECT_FALSE(Linked(0x400));
  EXPECT_EQ(paging.base.addr, 0x9000u);
}

TEST_F(PagingOffTest, EnablingPagingLeavesTheSimpleDecoder) {
  CPU_Decoder* const saved = cpudecoder;
  const int32_t left = CPU_CycleLeft;
  cpudecoder = &CPU_Core_Simple_Run;
  // Enabling must end the slice so that the new decoder takes over; the 100 unused cycles go back
  // to CPU_CycleLeft.
  CPU_Cycles = 100;
  PAGING_Enable(true);
  EXPECT_EQ(cpudecoder, &CPU_Core_Normal_Run);
  EXPECT_EQ(CPU_Cycles, 0);
  EXPECT_EQ(CPU_CycleLeft, left + 100);
  CPU_CycleLeft = left;
  cpudecoder = saved;
}

TEST_F(PagingOffTest, ForcePageInitLinksOnlyUnlinkedPages) {
  EXPECT_TRUE(PAGING_ForcePageInit(0x345678));
  EXPECT_TRUE(Linked(0x345));
  // 0x345000 lies in the page just linked, so there is nothing to do and the result is false.
  EXPECT_FALSE(PAGING_ForcePageInit(0x345000));
  PAGING_UnlinkPages(0x345, 1);
  EXPECT_FALSE(Linked(0x345));
}

TEST_F(PagingOffTest, PagesBeyondTheAddressSpaceAreRefused) {
  // Page numbers have 20 bits, so 0xfffff is the last valid one on either side.
  EXPECT_THROW(PAGING_LinkPage(0x100000, 0), EmulationEnded);
  EXPECT_THROW(PAGING_LinkPage(0, 0x100000), EmulationEnded);
  EXPECT_THROW(PAGING_LinkPage_ReadOnly(0, 0x100000), EmulationEnded);
}

}  // namespace
