// Program loading as fixtures: the PCjr's memory (the chain around its
// video area, no upper memory, the block sizes EXEC gives COM programs
// there) and the Tandy's, the room of a child's environment, relocation tables longer
// than one read, and INT 27h whose resize fails.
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

TEST(DosTandyMemory, TheLastBlockEndsBelowTheVideoMemory) {
  BiosMachine m(BiosMachineOptions{MCH_TANDY, "false", false, true});
  const std::vector<Block> got = chain_from(0x16f);
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ('Z', got[3].type);
  EXPECT_EQ(0x9a78, got[3].size);  // up to 9BFFh
  EXPECT_EQ(0xffff, dos_infoblock.GetStartOfUMBChain());
}

// Loads C:\NAME with 4B01h; its PSP segment, 0 when EXEC failed.
uint16_t load_only(DosMachine& m, const char* name) {
  const PhysAddr block = PhysMake(DosMachine::kScratch, 0);
  MEM_BlockWrite(block, std::vector<uint8_t>(0x16, 0).data(), 0x16);
  mem_writed(block + 0x02, RealMake(m.shell_psp, 0x80));
  mem_writed(block + 0x06, RealMake(m.shell_psp, 0x5c));
  mem_writed(block + 0x0a, RealMake(m.shell_psp, 0x6c));
  if (!DOS_Execute(name, block, 1)) return 0;
  const uint16_t psp = DOS_GetCurrentPSP();
  DOS_SetCurrentPSP(m.shell_psp);
  return psp;
}

// Loads a COM program of `size` bytes with 4B01h; its PSP segment.
uint16_t load_com(DosMachine& m, size_t size) {
  m.c->AddFile("PROG.COM", std::vector<uint8_t>(size, 0x90));
  return load_only(m, "C:\\PROG.COM");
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

TEST(DosExec, TheEnvironmentHoldsTheCopyAndThePathWithinItsBlock) {
  DosMachine m;
  // Variables that fill the copy, the count word and the path to a
  // paragraph's end exactly, and one byte more.
  for (size_t fill : {0u, 1u}) {
    SCOPED_TRACE(fill);
    const std::string path = "C:\\PROG.COM";
    std::string vars = "A=" + std::string(30 + fill, 'x');  // 33 + fill bytes with its NUL
    const size_t used = vars.size() + 2 + 2 + path.size() + 1;  // copy, count, path
    ASSERT_EQ(0u, (used - fill) % 16);
    const uint16_t env = m.shell_env;
    MEM_BlockWrite(PhysMake(env, 0), vars.c_str(), vars.size() + 1);
    mem_writeb(PhysMake(env, uint16_t(vars.size() + 1)), 0);
    m.c->AddFile("PROG.COM", std::vector<uint8_t>(16, 0x90));
    const uint16_t psp = load_only(m, path.c_str());
    ASSERT_NE(0, psp) << int(dos.errorcode);
    const uint16_t child_env = mem_readw(PhysMake(psp, 0x2c));
    const uint16_t paragraphs = mem_readw(PhysMake(uint16_t(child_env - 1), 3));
    EXPECT_GE(paragraphs * 16u, used);
    // The block behind it is intact: the program's own, the last one.
    const PhysAddr next = PhysAddr(uint16_t(child_env + paragraphs)) << 4;
    EXPECT_EQ('Z', mem_readb(next));
    EXPECT_EQ(psp, mem_readw(next + 1));
    char text[16] = {};
    MEM_BlockRead(PhysMake(child_env, uint16_t(vars.size() + 4)), text, path.size() + 1);
    EXPECT_STREQ(path.c_str(), text);
    DOS_FreeProcessMemory(psp);
  }
}

TEST(DosExec, RelocationTablesLongerThanOneReadAreAllApplied) {
  DosMachine m;
  // 6000 relocations, each at its own word of a 12,000-byte image.
  constexpr uint16_t kCount = 6000;
  constexpr uint16_t kTable = 0x1c;
  const uint32_t header_bytes = (kTable + kCount * 4u + 15) / 16 * 16;
  std::vector<uint8_t> exe(header_bytes + kCount * 2u, 0);
  auto word = [&](size_t at, uint32_t v) {
    exe[at] = uint8_t(v);
    exe[at + 1] = uint8_t(v >> 8);
  };
  word(0, 0x5a4d);
  word(2, exe.size() % 512);
  word(4, (exe.size() + 511) / 512);
  word(6, kCount);
  word(8, header_bytes / 16);
  word(0x0a, 0x10);
  word(0x0c, 0xffff);
  word(0x0e, 0x0400);  // SS
  word(0x10, 0x0100);  // SP
  word(0x18, kTable);
  for (uint16_t i = 0; i < kCount; i++) {
    word(kTable + i * 4u, uint16_t(i * 2 % 16));  // offset
    word(kTable + i * 4u + 2, uint16_t(i * 2 / 16));  // segment
    word(header_bytes + i * 2u, i);
  }
  m.c->AddFile("RELOC.EXE", exe);
  const uint16_t psp = load_only(m, "C:\\RELOC.EXE");
  ASSERT_NE(0, psp) << int(dos.errorcode);
  const uint16_t load = uint16_t(psp + 0x10);
  size_t wrong = 0;
  for (uint16_t i = 0; i < kCount; i++) wrong += mem_readw(PhysMake(load, uint16_t(i * 2))) != uint16_t(i + load);
  EXPECT_EQ(0u, wrong);
  DOS_FreeProcessMemory(psp);
}

TEST(DosExec, Int27WhoseResizeFailsStillEndsTheProgramAsResident) {
  DosMachine m;
  m.AddGuestProgram("dos_tsr27_big", "TSRBIG.COM");
  ASSERT_EQ(BareMachine::kPass, m.Exec("C:\\TSRBIG.COM")) << m.Describe();
  EXPECT_EQ(3, m.ReturnMode());
  EXPECT_EQ(0, m.ReturnCode());
  EXPECT_EQ(m.shell_psp, DOS_GetCurrentPSP());
}

}  // namespace
