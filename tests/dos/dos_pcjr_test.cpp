// The PCjr's memory: the chain around its video area, no upper memory, and
// the block sizes EXEC gives COM programs there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_execute.h"
#include "dos/dos_memory.h"
#include "dos/dos_structures.h"
#include "machine/mem.h"
#include "support/dos_machine.h"

namespace {

struct Block {
  char type;
  uint16_t owner;
  uint16_t size;
};

std::vector<Block> chain_from(uint16_t seg) {
  std::vector<Block> out;
  for (int guard = 0; guard < 64; guard++) {
    const PhysAddr at = PhysAddr(seg) << 4;
    out.push_back({char(mem_readb(at)), mem_readw(at + 1), mem_readw(at + 3)});
    if (mem_readb(at) != 'M') break;
    seg = uint16_t(seg + mem_readw(at + 3) + 1);
  }
  return out;
}

const BiosMachineOptions kPcjr{MCH_PCJR, "false", false, true};

TEST(DosPcjrMemory, TheChainStepsOverTheVideoAreaAndHasNoUpperMemory) {
  BiosMachine m(kPcjr);
  const std::vector<Block> want = {{'M', 8, 1},      {'M', 0, 4},     {'M', 0x40, 0x10},
                                   {'M', 0, 0x1677}, {'M', 8, 0x800}, {'Z', 0, 0x7fff}};
  const std::vector<Block> got = chain_from(0x16f);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(want[i].type, got[i].type) << i;
    EXPECT_EQ(want[i].owner, got[i].owner) << i;
    EXPECT_EQ(want[i].size, got[i].size) << i;
  }
  EXPECT_EQ(0xffff, dos_infoblock.GetStartOfUMBChain());  // even with umb on
  EXPECT_FALSE(DOS_LinkUMBsToMemChain(1));

  DOS_SetCurrentPSP(0x0500);
  uint16_t seg;
  uint16_t blocks = 0x1000;
  ASSERT_TRUE(DOS_AllocateMemory(&seg, &blocks));
  EXPECT_EQ(0x188, seg);
  blocks = 0x1000;  // no longer fits below the video area
  ASSERT_TRUE(DOS_AllocateMemory(&seg, &blocks));
  EXPECT_EQ(0x2001, seg);
  blocks = 0xffff;
  EXPECT_FALSE(DOS_AllocateMemory(&seg, &blocks));
  EXPECT_EQ(0x7fff - 0x1001, blocks);  // the video block is never offered
  DOS_SetCurrentPSP(0);
}

// Loads a COM program of `size` bytes with 4B01h; its PSP segment.
uint16_t load_com(DosMachine& m, size_t size) {
  m.c->AddFile("PROG.COM", std::vector<uint8_t>(size, 0x90));
  const PhysAddr block = PhysMake(DosMachine::kScratch, 0);
  MEM_BlockWrite(block, std::vector<uint8_t>(0x16, 0).data(), 0x16);
  mem_writed(block + 0x02, RealMake(m.shell_psp, 0x80));
  mem_writed(block + 0x06, RealMake(m.shell_psp, 0x5c));
  mem_writed(block + 0x0a, RealMake(m.shell_psp, 0x6c));
  if (!DOS_Execute("C:\\PROG.COM", block, 1)) return 0;
  const uint16_t psp = DOS_GetCurrentPSP();
  DOS_SetCurrentPSP(m.shell_psp);
  return psp;
}

// The end of memory a PSP records, and the size of its block.
uint16_t memory_end(uint16_t psp) { return mem_readw(PhysMake(psp, 2)); }
uint16_t block_size(uint16_t psp) { return mem_readw(PhysMake(uint16_t(psp - 1), 3)); }

TEST(DosPcjrExec, ASmallComBelowTheVideoAreaGetsAllOfItsBlock) {
  DosMachine m(kPcjr);
  ASSERT_EQ(0x188, m.shell_psp);  // the first program sits below 17FFh
  const uint16_t psp = load_com(m, 100);
  ASSERT_NE(0, psp) << int(dos.errorcode);
  ASSERT_LT(psp, 0x17ff);
  // Sized to 100/16 + 33 paragraphs, then grown to the video area.
  EXPECT_EQ(0x17ff, memory_end(psp));
  EXPECT_EQ(0x17ff - psp, block_size(psp));
}

TEST(DosPcjrExec, ALargeComGoesAboveTheVideoArea) {
  DosMachine m(kPcjr);
  const uint16_t psp = load_com(m, 0x2000);  // more than 1800h bytes: no limit
  ASSERT_NE(0, psp) << int(dos.errorcode);
  EXPECT_EQ(0x2001, psp);
  EXPECT_EQ(0xa000, memory_end(psp));
  EXPECT_EQ(0x7fff, block_size(psp));
}

TEST(DosPcjrExec, OtherMachinesGiveASmallComTheLargestBlock) {
  DosMachine m(BiosMachineOptions{MCH_VGA, "false", false, false});
  const uint16_t psp = load_com(m, 100);
  ASSERT_NE(0, psp) << int(dos.errorcode);
  EXPECT_EQ(0x9fff, memory_end(psp));
}

}  // namespace
