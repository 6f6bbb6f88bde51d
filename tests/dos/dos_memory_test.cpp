// The MCB chain: strategies over laid-out chains, resize, free, process
// free, upper memory, and chains a program broke.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_memory.h"
#include "dos/dos_structures.h"
#include "machine/mem.h"
#include "support/dos_machine.h"

namespace {

// Checks the DOS memory allocator against chains of memory control blocks written by hand into
// guest memory. A typical test lays a chain with Lay, calls the allocator directly or through INT
// 21h, and compares what Chain reads back with the expected owners and sizes. Sizes count
// paragraphs without the block's own one-paragraph MCB, so a split costs one paragraph and a merge
// gains one. Owner 0 means free, and the segment handed to a program is the MCB's segment plus 1.
struct Block {
  uint16_t owner;
  uint16_t size;
};

constexpr uint16_t kOwner = 0x0500;  // the current PSP of these tests

class DosMemory : public ::testing::Test {
protected:
  // The name goes to offset 8 of the MCB just below the PSP, where the allocator finds it when it
  // names a block split off for kOwner. The umb flag turns on upper memory for the derived
  // fixture.
  explicit DosMemory(bool umb = false) : m(BiosMachineOptions{MCH_VGA, "false", true, umb}) {
    DOS_SetCurrentPSP(kOwner);
    MEM_BlockWrite(PhysMake(kOwner - 1, 8), "OWNER\0\0\0", 8);
  }
  // The body runs while m still exists, since members are destroyed after it. It puts back the
  // strategy and PSP that a test changed.
  ~DosMemory() override {
    DOS_SetMemAllocStrategy(0);
    DOS_SetCurrentPSP(0);
  }

  // A chain from 016Fh: the blocks in order, the last one "Z".
  static void Lay(const std::vector<Block>& blocks) {
    uint16_t seg = 0x16f;
    for (size_t i = 0; i < blocks.size(); i++) {
      const PhysAddr at = PhysAddr(seg) << 4;
      mem_writeb(at, i + 1 == blocks.size() ? 'Z' : 'M');
      mem_writew(at + 1, blocks[i].owner);
      mem_writew(at + 3, blocks[i].size);
      for (PhysAddr n = 8; n < 16; n++) mem_writeb(at + n, 0);
      // The next MCB follows the block's last paragraph: 16Fh with size 10h leads to 180h.
      seg = uint16_t(seg + blocks[i].size + 1);
    }
  }
  // The chain as laid out now, from 016Fh.
  static std::vector<Block> Chain() {
    std::vector<Block> out;
    uint16_t seg = 0x16f;
    // The bound ends the walk when a chain loops or has no Z block.
    for (int guard = 0; guard < 64; guard++) {
      const PhysAddr at = PhysAddr(seg) << 4;
      out.push_back({mem_readw(at + 1), mem_readw(at + 3)});
      if (mem_readb(at) == 'Z') break;
      seg = uint16_t(seg + mem_readw(at + 3) + 1);
    }
    return out;
  }
  static void ExpectChain(const std::vector<Block>& expected) {
    const std::vector<Block> got = Chain();
    // A failed ASSERT returns from this helper before the loop can index past the shorter list;
    // the calling test itself goes on.
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(expected[i].owner, got[i].owner) << "block " << i;
      EXPECT_EQ(expected[i].size, got[i].size) << "block " << i;
    }
  }

  BiosMachine m;
};

TEST_F(DosMemory, TheInitialChain) {
  // The last MCB is at 187h, so its block ends just below 187h + 9E77h + 1 = 9FFFh.
  ExpectChain({{8, 1}, {0, 4}, {0x40, 0x10}, {0, 0x9e77}});
  EXPECT_EQ(0x16f, mem_readw(0x800 + 0x24));
  EXPECT_EQ(0xcf, mem_readb(0x7f4));
  // 0070:00F4 is linear 7F4h, the IRET (CFh) checked on the line before.
  EXPECT_EQ(RealMake(0x70, 0xf4), RealGetVec(0x03));
}

TEST_F(DosMemory, AnImpossibleRequestReportsTheLargestBlock) {
  uint16_t seg;
  uint16_t blocks = 0xffff;
  EXPECT_FALSE(DOS_AllocateMemory(&seg, &blocks));
  EXPECT_EQ(DOSERR_INSUFFICIENT_MEMORY, dos.errorcode);
  EXPECT_EQ(0x9e77, blocks);
}

TEST_F(DosMemory, FirstFitSplitsTheFirstBlockThatFits) {
  Lay({{8, 0x10}, {0, 0x10}, {9, 0x10}, {0, 0x40}});
  uint16_t seg;
  uint16_t blocks = 0x20;
  ASSERT_TRUE(DOS_AllocateMemory(&seg, &blocks));
  // The fourth MCB is at 1A2h, so its data starts at 1A3h. The 40h block becomes 20h, one new MCB
  // and 1Fh.
  EXPECT_EQ(0x16f + 0x11 * 3 + 1, seg);
  ExpectChain({{8, 0x10}, {0, 0x10}, {9, 0x10}, {kOwner, 0x20}, {0, 0x1f}});
  EXPECT_EQ(0, std::memcmp("OWNER", MemBase + (PhysAddr(seg - 1) << 4) + 8, 5));
}

TEST_F(DosMemory, BestFitTakesTheSmallestAndTheEarlierOfEqualBlocks) {
  DOS_SetMemAllocStrategy(1);
  Lay({{8, 0x10}, {0, 0x30}, {9, 0x10}, {0, 0x20}, {9, 0x10}, {0, 0x20}});
  uint16_t seg;
  uint16_t blocks = 0x18;
  ASSERT_TRUE(DOS_AllocateMemory(&seg, &blocks));
  // Both 20h blocks fit closer than the 30h one. The earlier is taken, and 20h - 18h - 1 = 7 stays
  // free behind it.
  ExpectChain({{8, 0x10}, {0, 0x30}, {9, 0x10}, {kOwner, 0x18}, {0, 7}, {9, 0x10}, {0, 0x20}});
}

TEST_F(DosMemory, LastFitTakesTheTopOfTheLastBlock) {
  DOS_SetMemAllocStrategy(2);
  Lay({{8, 0x10}, {0, 0x100}});
  const uint16_t m_seg = 0x16f + 0x11;
  uint16_t seg;
  uint16_t blocks = 0x10;
  ASSERT_TRUE(DOS_AllocateMemory(&seg, &blocks));
  // The request is cut from the top: 100h - 10h - 1 = EFh stays free below, the new MCB lands at
  // m_seg + F0h and the data one paragraph above it.
  EXPECT_EQ(m_seg + 0xf1, seg);
  ExpectChain({{8, 0x10}, {0, 0xef}, {kOwner, 0x10}});
}

TEST_F(DosMemory, AnExactFitUnderFirstOrBestFitKeepsTheBlocksName) {
  for (uint16_t strategy : {0, 1}) {
    DOS_SetMemAllocStrategy(strategy);
    // The chain is laid afresh for each strategy, because the pass before took its only free
    // block.
    Lay({{8, 0x10}, {0, 0x20}, {9, 0x10}});
    const PhysAddr mcb = PhysAddr(0x16f + 0x11) << 4;
    MEM_BlockWrite(mcb + 8, "OLDNAME\0", 8);
    uint16_t seg;
    uint16_t blocks = 0x20;
    ASSERT_TRUE(DOS_AllocateMemory(&seg, &blocks));
    EXPECT_EQ(kOwner, mem_readw(mcb + 1));
    EXPECT_EQ(0, std::memcmp("OLDNAME", MemBase + mcb + 8, 7)) << strategy;
  }
}

TEST_F(DosMemory, FreeRefusesAddressesWithoutAnMcb) {
  EXPECT_FALSE(DOS_FreeMemory(0x100));
  EXPECT_EQ(DOSERR_MB_ADDRESS_INVALID, dos.errorcode);
  EXPECT_FALSE(DOS_FreeMemory(0x3000));  // no MCB there
  Lay({{8, 0x10}, {kOwner, 0x10}, {0, 0x40}});
  EXPECT_TRUE(DOS_FreeMemory(0x16f + 0x12));
  ExpectChain({{8, 0x10}, {0, 0x10}, {0, 0x40}});  // no merging here
}

TEST_F(DosMemory, ResizeShrinksGrowsAndStaysGrownWhenItFails) {
  Lay({{8, 0x10}, {kOwner, 0x20}, {0, 0x30}, {9, 0x10}});
  const uint16_t seg = 0x16f + 0x12;
  uint16_t blocks = 0x10;
  ASSERT_TRUE(DOS_ResizeMemory(seg, &blocks));
  // Shrinking gives back 20h - 10h - 1 = 0Fh, which joins the free block behind it: 0Fh + 1 + 30h
  // = 40h.
  ExpectChain({{8, 0x10}, {kOwner, 0x10}, {0, 0x40}, {9, 0x10}});
  blocks = 0x30;
  ASSERT_TRUE(DOS_ResizeMemory(seg, &blocks));
  ExpectChain({{8, 0x10}, {kOwner, 0x30}, {0, 0x20}, {9, 0x10}});
  blocks = 0x60;
  EXPECT_FALSE(DOS_ResizeMemory(seg, &blocks));
  EXPECT_EQ(DOSERR_INSUFFICIENT_MEMORY, dos.errorcode);
  // The most the block can reach is itself, the next MCB and the free block behind it: 30h + 1 +
  // 20h = 51h. The failed call both reports this size and leaves the block grown to it, so a
  // caller can't count on the old size.
  EXPECT_EQ(0x51, blocks);
  ExpectChain({{8, 0x10}, {kOwner, 0x51}, {9, 0x10}});
  blocks = 1;
  EXPECT_FALSE(DOS_ResizeMemory(0x3000, &blocks));
  EXPECT_EQ(DOSERR_MCB_DESTROYED, dos.errorcode);
}

TEST_F(DosMemory, Int21ResizeReportsTheLargestPossibleSize) {
  Lay({{8, 0x10}, {kOwner, 0x20}, {0, 0x30}, {9, 0x10}});
  SegSet16(es, 0x16f + 0x12);
  reg_ah = 0x4a;
  reg_bx = 0x100;
  EXPECT_TRUE(Carry(m.Call(&DOS_21Handler)));
  EXPECT_EQ(DOSERR_INSUFFICIENT_MEMORY, reg_ax);
  // 20h + 1 + 30h = 51h, handed back in BX as the size a program may retry with.
  EXPECT_EQ(0x51, reg_bx);
}

TEST_F(DosMemory, FreeProcessMemoryFreesEveryBlockOfTheProgram) {
  Lay({{8, 0x10}, {kOwner, 0x10}, {9, 0x10}, {kOwner, 0x10}, {kOwner, 0x20}});
  DOS_FreeProcessMemory(kOwner);
  // Unlike a single DOS_FreeMemory, this merges neighbours: 10h + 1 + 20h = 31h. The block of
  // owner 9 keeps the first freed one apart.
  ExpectChain({{8, 0x10}, {0, 0x10}, {9, 0x10}, {0, 0x31}});
}

TEST_F(DosMemory, StrategyCalls) {
  auto strategy = [&](uint8_t al, uint16_t bx) {
    reg_ax = uint16_t(0x5800 | al);
    reg_bx = bx;
    return m.Call(&DOS_21Handler, 0x0203);
  };
  EXPECT_FALSE(Carry(strategy(1, 0x0082)));
  EXPECT_FALSE(Carry(strategy(0, 0)));
  EXPECT_EQ(0x0082, reg_ax);
  // A refused strategy must leave the one set before, 82h, in force.
  EXPECT_TRUE(Carry(strategy(1, 0x0003)));
  EXPECT_EQ(1, reg_ax);
  EXPECT_EQ(0x0082, DOS_GetMemAllocStrategy());
  EXPECT_TRUE(Carry(strategy(4, 0)));
  EXPECT_TRUE(Carry(strategy(3, 1)));  // no upper memory here
  EXPECT_EQ(1, reg_ax);
}

// A chain a program broke: the call fails as DOS fails it, with error 7,
// and no walk can run on.
TEST_F(DosMemory, ACorruptChainFailsTheCallInsteadOfEndingTheEmulation) {
  Lay({{8, 0x10}, {kOwner, 0x10}, {0, 0x40}});
  // 180h + FFFFh + 1 wraps to 180h in 16 bits, so the block is its own successor and an unchecked
  // walk would not end.
  mem_writew((PhysAddr(0x16f + 0x11) << 4) + 3, 0xffff);  // the successor wraps
  uint16_t seg;
  uint16_t blocks = 0x10;
  EXPECT_FALSE(DOS_AllocateMemory(&seg, &blocks));
  EXPECT_EQ(DOSERR_MCB_DESTROYED, dos.errorcode);
  EXPECT_FALSE(DOS_CompressMemory());
  EXPECT_NO_THROW(DOS_FreeProcessMemory(kOwner));
  // Laying the chain again restores the sizes, so that the signature of the third MCB, at 191h, is
  // the only thing wrong.
  Lay({{8, 0x10}, {kOwner, 0x10}, {0, 0x40}});
  mem_writeb(PhysAddr(0x16f + 0x22) << 4, 'X');  // neither M nor Z
  reg_ah = 0x48;
  reg_bx = 0x10;
  EXPECT_TRUE(Carry(m.Call(&DOS_21Handler)));
  EXPECT_EQ(DOSERR_MCB_DESTROYED, reg_ax);
}

// The same fixture with upper memory turned on, which adds a second chain starting at the link
// MCB.
class DosUpperMemory : public DosMemory {
protected:
  DosUpperMemory() : DosMemory(true) {}
};

TEST_F(DosUpperMemory, TheChainRunsFromTheLinkMcbToD000h) {
  EXPECT_EQ(UMB_START_SEG, dos_infoblock.GetStartOfUMBChain());
  const PhysAddr link = PhysAddr(UMB_START_SEG) << 4;
  EXPECT_EQ('M', mem_readb(link));
  EXPECT_EQ(8, mem_readw(link + 1));
  // The link block spans the gap up to the first upper MCB: 9FFFh + 3000h + 1 = D000h.
  EXPECT_EQ(0x3000, mem_readw(link + 3));
  EXPECT_EQ('Z', mem_readb(0xd0000));
  EXPECT_EQ(0x1fff, mem_readw(0xd0003));  // no EMS frame
  EXPECT_TRUE(DOS_LinkUMBsToMemChain(1));
  EXPECT_EQ(1, dos_infoblock.GetUMBChainState());
  EXPECT_TRUE(DOS_LinkUMBsToMemChain(1));  // already linked
  reg_ax = 0x5803;
  reg_bx = 2;
  EXPECT_TRUE(Carry(m.Call(&DOS_21Handler)));
  EXPECT_EQ(1, reg_ax);
  reg_ax = 0x5802;
  m.Call(&DOS_21Handler);
  EXPECT_EQ(1, reg_al);
  EXPECT_TRUE(DOS_LinkUMBsToMemChain(0));
  // Unlinking makes the last conventional MCB the end of its chain again; in the initial chain it
  // is at 187h, linear 1870h.
  EXPECT_EQ('Z', mem_readb(0x1870));
}

TEST_F(DosUpperMemory, UpperMemoryFirstKeepsTheBestCandidateOfBothWalks) {
  // Upper memory: one free block of 1FFFh. Conventional: free 20h.
  Lay({{8, 0x10}, {0, 0x20}, {9, 0x10}, {0, 0x9e4c}});
  // 81h asks for upper memory first with best fit. For 18h paragraphs the 20h block is closer than
  // the upper 1FFFh one, so the order of the walks must not decide.
  DOS_SetMemAllocStrategy(0x81);
  uint16_t seg;
  uint16_t blocks = 0x18;
  ASSERT_TRUE(DOS_AllocateMemory(&seg, &blocks));
  EXPECT_EQ(0x16f + 0x11 + 1, seg);  // the conventional 20h block is the best
  DOS_SetMemAllocStrategy(0x40);     // upper memory only, first fit
  blocks = 0x100;
  ASSERT_TRUE(DOS_AllocateMemory(&seg, &blocks));
  EXPECT_EQ(0xd001, seg);
}

TEST_F(DosUpperMemory, FreeProcessMemoryFreesTheLastUpperBlockToo) {
  DOS_SetMemAllocStrategy(0x40);
  uint16_t seg;
  uint16_t blocks = 0x1fff;  // the whole upper block, which stays "Z"
  ASSERT_TRUE(DOS_AllocateMemory(&seg, &blocks));
  EXPECT_EQ('Z', mem_readb(0xd0000));
  EXPECT_EQ(kOwner, mem_readw(0xd0001));
  // The walk has to free the Z block before it stops there, or this memory would keep its owner.
  DOS_FreeProcessMemory(kOwner);
  EXPECT_EQ(0, mem_readw(0xd0001));
}

}  // namespace
