// The XMS driver as handler fixtures: the multiplex entry, allocation
// edge cases, moves, locks, resizes, the 32-bit functions and the upper
// memory blocks, including a rebuild with the blocks linked.
#include <gtest/gtest.h>

#include "bios/xms.h"
#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_memory.h"
#include "dos/dos_structures.h"
#include "machine/mem.h"
#include "support/bios_machine.h"

namespace {

// Each test loads registers, runs XMS_Handler through a BiosMachine and checks the registers it
// leaves: AX holds 1 or 0 for most functions, BL the error code and DX a handle or size. Call is
// the common path; Allocate and Move build on it, Move with a parameter record in guest memory.
// The registers are global, so a result must be read before the next call overwrites it. Block
// sizes are in KB while MEM_FreeTotal counts 4 KB pages, hence the page arithmetic in the checks.
class Xms : public ::testing::Test {
protected:
  // Calls the entry point with AH and DX (and the given EDX/EBX high parts).
  void Call(uint8_t ah, uint32_t edx = 0, uint32_t ebx = 0) {
    // AL and the upper half of EAX are cleared, so an AX of 1 afterwards must come from the
    // handler.
    reg_eax = uint32_t(ah) << 8;
    reg_edx = edx;
    reg_ebx = ebx;
    m.Call(XMS_Handler);
  }
  uint16_t Allocate(uint32_t kb) {
    Call(0x09, kb);
    EXPECT_EQ(1, reg_ax) << kb;
    return reg_dx;
  }
  // A move record at 3000:0000, called through DS:SI.
  void Move(uint32_t length, uint16_t src_handle, uint32_t src_offset, uint16_t dest_handle, uint32_t dest_offset) {
    mem_writed(0x30000, length);
    mem_writew(0x30004, src_handle);
    mem_writed(0x30006, src_offset);
    mem_writew(0x3000a, dest_handle);
    mem_writed(0x3000c, dest_offset);
    SegSet16(ds, 0x3000);
    reg_esi = 0;
    Call(0x0b);
  }
  BiosMachine m;
};

TEST_F(Xms, TheMultiplexInterruptFindsTheDriver) {
  // AL = 80h is the installed answer; 4310h then returns the entry point in ES:BX.
  reg_ax = 0x4300;
  m.CallInt(0x2f);
  EXPECT_EQ(0x4380, reg_ax);
  reg_ax = 0x4310;
  m.CallInt(0x2f);
  EXPECT_EQ(XMS_EntryPoint(), RealMake(SegValue(es), reg_bx));
  Call(0x00);
  EXPECT_EQ(0x0300, reg_ax);
  EXPECT_EQ(0x0301, reg_bx);
  EXPECT_EQ(0x0000, reg_dx) << "no HMA";
  Call(0x01);
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(0x90, reg_bl);
  // The third setting switches XMS off, so AX must come back just as it was loaded.
  BiosMachine off({MCH_VGA, "true", false, true});
  reg_ax = 0x4300;
  off.CallInt(0x2f);
  EXPECT_EQ(0x4300, reg_ax) << "nobody answers without XMS";
}

TEST_F(Xms, AllocationEdgeCases) {
  const Bitu free_before = MEM_FreeTotal();
  // A 0 KB block owns nothing: its lock address is the next free page.
  const uint16_t empty = Allocate(0);
  const MemHandle next_free = MEM_GetNextFreePage();
  Call(0x0c, empty);
  EXPECT_EQ(1, reg_ax);
  // Lock returns the linear address in DX:BX, so page n shows up as n * 4096.
  EXPECT_EQ(uint32_t(next_free) * 4096, uint32_t(reg_dx) << 16 | reg_bx);
  Call(0x0d, empty);
  // Another block takes that very page; freeing or resizing the empty one
  // leaves it alone.
  const uint16_t four = Allocate(4);
  EXPECT_EQ(free_before - 1, MEM_FreeTotal());
  Call(0x0a, empty);
  EXPECT_EQ(1, reg_ax);
  EXPECT_EQ(free_before - 1, MEM_FreeTotal());
  const uint16_t empty2 = Allocate(0);
  // Growing the empty block from 0 to 8 KB takes two pages; with the one page of the 4 KB block,
  // three are gone.
  reg_bx = 8;
  reg_ax = 0x0f00;
  reg_dx = empty2;
  m.Call(XMS_Handler);
  EXPECT_EQ(1, reg_ax);
  EXPECT_EQ(free_before - 3, MEM_FreeTotal());
  Call(0x0a, empty2);
  Call(0x0a, four);
  EXPECT_EQ(free_before, MEM_FreeTotal());

  // 49 handles, then A1h.
  for (int i = 1; i <= 49; i++) Allocate(1);
  Call(0x09, 1);
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(0xa1, reg_bl);
  EXPECT_EQ(0, reg_dx);
  // This relies on the handles being numbered 1 to 49 without gaps, so freeing that range gives
  // back every page.
  for (uint16_t h = 1; h <= 49; h++) Call(0x0a, h);
  EXPECT_EQ(free_before, MEM_FreeTotal());
  Call(0x0a, 5);
  EXPECT_EQ(0xa2, reg_bl) << "freeing a free handle";
}

TEST_F(Xms, LockedBlocksCanBeFreedButNotResized) {
  const uint16_t h = Allocate(16);
  // Locks are counted: two locks must show as 2 in BH, and BL reports 48 free handles because one
  // of the 49 is in use.
  Call(0x0c, h);
  Call(0x0c, h);
  Call(0x0e, h);
  EXPECT_EQ(1, reg_ax);
  EXPECT_EQ(2, reg_bh);
  EXPECT_EQ(48, reg_bl);
  EXPECT_EQ(16, reg_dx);
  Call(0x0f, h, 32);
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(0xab, reg_bl);
  // Two unlocks balance the two locks, so the third is the one that finds nothing locked.
  Call(0x0d, h);
  Call(0x0d, h);
  Call(0x0d, h);
  EXPECT_EQ(0xaa, reg_bl) << "not locked";
  Call(0x0c, h);
  Call(0x0a, h);
  EXPECT_EQ(1, reg_ax) << "a locked block is freed all the same";
}

TEST_F(Xms, MovesCheckHandlesOffsetsAndLengths) {
  const uint16_t h = Allocate(4);
  for (uint16_t i = 0; i < 256; i++) mem_writeb(0x40000 + i, uint8_t(i ^ 0x5a));
  // Handle 0 stands for conventional memory, whose offset is a segment:offset pair; with a real
  // handle it is a byte offset into the block.
  Move(256, 0, RealMake(0x4000, 0), h, 100);
  EXPECT_EQ(1, reg_ax);
  Move(256, h, 100, 0, RealMake(0x5000, 0));
  EXPECT_EQ(1, reg_ax);
  for (uint16_t i = 0; i < 256; i++) ASSERT_EQ(uint8_t(i ^ 0x5a), mem_readb(0x50000 + i)) << i;
  // The block has 4096 bytes: 4000 + 96 ends exactly there and passes, while 4000 + 97 fails. In
  // the wrapping case, 1 + FFFFFFFFh is 0 in 32 bits, so an end check done in 32 bits would let it
  // through.
  struct Case {
    const char* what;
    uint32_t length;
    uint16_t src;
    uint32_t src_off;
    uint16_t dest;
    uint32_t dest_off;
    uint16_t ax;
    uint8_t bl;
  } const cases[] = {
      {"to the very end", 96, 0, 0x40000000, h, 4000, 1, 0},
      {"one byte past the end", 97, 0, 0x40000000, h, 4000, 0, 0xa7},
      {"destination offset past the end", 1, 0, 0x40000000, h, 4096, 0, 0xa6},
      {"source offset past the end", 1, h, 4096, 0, 0x50000000, 0, 0xa4},
      {"source too long", 4097, h, 0, 0, 0x50000000, 0, 0xa7},
      {"bad source handle", 1, 7, 0, h, 0, 0, 0xa3},
      {"bad destination handle", 1, h, 0, 49, 0, 0, 0xa5},
      {"a length that wraps", 0xffffffff, h, 1, 0, 0x50000000, 0, 0xa7},
  };
  for (const Case& c : cases) {
    Move(c.length, c.src, c.src_off, c.dest, c.dest_off);
    EXPECT_EQ(c.ax, reg_ax) << c.what;
    // BL is compared only for failures; the 0 in the successful row is a filler.
    if (!c.ax) {
      EXPECT_EQ(c.bl, reg_bl) << c.what;
    }
  }
}

TEST_F(Xms, ThirtyTwoBitFunctionsTakeAllTheirBits) {
  Call(0x88);
  EXPECT_EQ(0, reg_bl);
  EXPECT_EQ(uint32_t(MEM_TotalPages() * 4096 - 1), reg_ecx);
  EXPECT_EQ(uint32_t(MEM_FreeTotal() * 4), reg_edx);
  // The low 16 bits of 10001h are 1, so a handler that looked only at DX would grant 1 KB and
  // succeed.
  Call(0x89, 0x10001);  // 64 MB + 1 KB: more than there is
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(0xa0, reg_bl);
  Call(0x89, 8);
  EXPECT_EQ(1, reg_ax);
  const uint16_t h = reg_dx;
  // Here BX alone would be 0, a valid shrink to nothing; the failure shows that all of EBX counts.
  Call(0x8f, h, 0x10000);
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(0xa0, reg_bl);
  Call(0x8e, h);
  EXPECT_EQ(1, reg_ax);
  EXPECT_EQ(8u, reg_edx) << "the block keeps its size";
  EXPECT_EQ(48, reg_cx);
  Call(0x8f, h, 12);
  EXPECT_EQ(1, reg_ax);
  Call(0x8e, h);
  EXPECT_EQ(12u, reg_edx);
  Call(0x12);
  EXPECT_EQ(0x80, reg_bl);
}

TEST_F(Xms, A20ThroughPort92) {
  // Function 07h returns the A20 state itself in AX, so the 0 after function 06h means disabled,
  // not failed.
  Call(0x03);
  Call(0x07);
  EXPECT_EQ(1, reg_ax);
  EXPECT_TRUE(MEM_A20_Enabled());
  Call(0x06);
  Call(0x07);
  EXPECT_EQ(0, reg_ax);
  EXPECT_FALSE(MEM_A20_Enabled());
}

TEST_F(Xms, UpperMemoryBlocks) {
  EXPECT_EQ(UMB_START_SEG, dos_infoblock.GetStartOfUMBChain());
  // The current PSP becomes the owner of the blocks allocated next.
  DOS_SetCurrentPSP(0x1234);
  Call(0x10, 0x100);
  EXPECT_EQ(1, reg_ax);
  EXPECT_EQ(0xd001, reg_bx);
  // FFFFh can't be met, which makes the call report the largest free block in DX. D000h-DFFFh has
  // 1000h paragraphs; the first block takes 101h with its MCB and the rest needs an MCB too,
  // leaving EFEh.
  Call(0x10, 0xffff);
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(0xb0, reg_bl);
  EXPECT_EQ(0x0fff - 0x101, reg_dx) << "EMS holds E000h: the rest of D000h-DFFFh";
  EXPECT_EQ(0, dos_infoblock.GetUMBChainState()) << "the link state is put back";
  Call(0x11, 0xd001);
  EXPECT_EQ(1, reg_ax);
  Call(0x11, 0x0100);
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(0xb1, reg_bl);

  // Building another machine replaces the global state, so Call now meets the new configuration
  // and the PSP has to be set again. D000h-EFFFh is 2000h paragraphs, less one for the MCB.
  BiosMachine without({MCH_VGA, "false", true, true});
  DOS_SetCurrentPSP(0x1234);
  Call(0x10, 0xffff);
  EXPECT_EQ(0x1fff, reg_dx) << "without EMS up to EFFFh";
  BiosMachine no_umb({MCH_VGA, "true", true, false});
  Call(0x10, 1);
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(0x80, reg_bl);
}

TEST_F(Xms, ARebuildKeepsLinkedUpperMemoryAndItsBlocks) {
  DOS_SetCurrentPSP(0x1234);
  // The MCB sits at D000h and its 200h paragraphs end at D200h, so the next MCB is at D201h,
  // linear D2010h. Its type byte 5Ah marks the last block of the chain.
  Call(0x10, 0x200);
  ASSERT_EQ(0xd001, reg_bx);
  ASSERT_TRUE(DOS_LinkUMBsToMemChain(1));
  m.ChangeDos("xms=true");
  EXPECT_EQ(UMB_START_SEG, dos_infoblock.GetStartOfUMBChain());
  EXPECT_EQ(1, dos_infoblock.GetUMBChainState());
  EXPECT_EQ(0x1234, mem_readw(0xd0001)) << "the program still owns its block";
  EXPECT_EQ(0x5a, mem_readb(0xd2010)) << "and the free rest follows it";
  // Offset 3 of an MCB is its size word, which would not be 0 if a link block had been written
  // here.
  EXPECT_EQ(0, mem_readw(0xf0001 + 2)) << "no link MCB written at F000h";
  // The same, unlinked.
  ASSERT_TRUE(DOS_LinkUMBsToMemChain(0));
  m.ChangeDos("xms=true");
  EXPECT_EQ(0, dos_infoblock.GetUMBChainState());
  EXPECT_EQ(0x1234, mem_readw(0xd0001));
}

}  // namespace
