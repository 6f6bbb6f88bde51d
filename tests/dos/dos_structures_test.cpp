// The DOS structures in guest memory (PSP, DTA search record, FCB, list
// of lists, SDA) and the tables of the private segment.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "dos/dos_tables.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "support/dos_machine.h"

namespace {

// Returns raw guest memory as a string of fixed length, so padding spaces and embedded zero bytes
// take part in the comparison.
std::string guest_bytes(PhysAddr at, size_t length) {
  std::string text(length, 0);
  MEM_BlockRead(at, text.data(), length);
  return text;
}

// GoogleTest constructs the fixture anew for each test, so each one starts with its own
// DosMachine.
class DosStructures : public ::testing::Test {
protected:
  DosMachine m;
};

TEST_F(DosStructures, SetupSearchSplitsThePatternAtTheFirstDot) {
  struct Case {
    const char* pattern;
    // Eight name characters and three of the extension, padded with spaces and without the dot.
    const char* stored;  // 11 bytes
  };
  // Only the first dot splits: A.B.C gives the name A and the extension B.C. Longer parts are cut,
  // so LONGNAMEX.EXTRA keeps LONGNAME and EXT.
  const Case cases[] = {
      {"ABCDEF", "ABCDEF     "}, {"A.B.C", "A       B.C"}, {"*.TXT", "*       TXT"},
      {"LONGNAMEX.EXTRA", "LONGNAMEEXT"}, {"????????.???", "???????????"},
  };
  const DOS_DTA dta(RealMake(DosMachine::kScratch, 0));
  for (const Case& c : cases) {
    dta.SetupSearch(3, 0x16, c.pattern);
    EXPECT_EQ(c.stored, guest_bytes(PhysMake(DosMachine::kScratch, 1), 11)) << c.pattern;
    EXPECT_EQ(3, dta.GetSearchDrive());
    uint8_t attr;
    // Eight characters, the dot, three characters and the terminating zero make 13.
    char params[13];
    dta.GetSearchParams(attr, params);
    EXPECT_EQ(0x16, attr);
    // The dot comes back even when the pattern had none: ABCDEF is returned with two spaces, a dot
    // and three more spaces.
    EXPECT_EQ(std::string(c.stored, 8) + "." + std::string(c.stored + 8, 3), params);
  }
  // The result goes into the same DTA the searches used. The last check reads the attribute
  // straight from offset 15h, where a guest program would look for it.
  dta.SetResult("README.TXT", 1234, 0x2d41, 0x645c, 0x20);
  char name[DOS_NAMELENGTH_ASCII];
  uint32_t size;
  uint16_t date, time;
  uint8_t attr;
  dta.GetResult(name, size, date, time, attr);
  EXPECT_STREQ("README.TXT", name);
  EXPECT_EQ(1234u, size);
  EXPECT_EQ(0x2d41, date);
  EXPECT_EQ(0x645c, time);
  EXPECT_EQ(0x20, attr);
  EXPECT_EQ(0x20, mem_readb(PhysMake(DosMachine::kScratch, 0x15)));
}

TEST_F(DosStructures, NewPspLayout) {
  DOS_PSP psp(0x2000);
  // The current PSP has to be set before MakeNew, because the new PSP is expected to name it as
  // its parent at offset 16h.
  DOS_SetCurrentPSP(m.shell_psp);
  psp.MakeNew(0x100);
  const PhysAddr p = 0x20000;
  // Little-endian CD 20, the INT 20h instruction a program can return to at offset 0.
  EXPECT_EQ(0x20cd, mem_readw(p));
  // The end of memory is the PSP's own segment plus the size given: 2000h + 100h = 2100h.
  EXPECT_EQ(0x2100, mem_readw(p + 2));
  EXPECT_EQ(0xea, mem_readb(p + 5));
  EXPECT_EQ(0xdead, mem_readw(p + 8));
  EXPECT_EQ(RealGetVec(0x22), mem_readd(p + 0x0a));
  EXPECT_EQ(m.shell_psp, mem_readw(p + 0x16));
  EXPECT_EQ(20, mem_readw(p + 0x32));
  // The handle table starts inside the PSP itself, at offset 18h, with room for the 20 handles
  // counted at 32h.
  EXPECT_EQ(RealMake(0x2000, 0x18), mem_readd(p + 0x34));
  EXPECT_EQ(0xffffffffu, mem_readd(p + 0x38));
  EXPECT_EQ(5, mem_readw(p + 0x40));
  // INT 21h followed by RETF, the entry a program can call far.
  EXPECT_EQ("\xcd\x21\xcb", guest_bytes(p + 0x50, 3));
  EXPECT_EQ(0, mem_readw(p + 0x2c));
  EXPECT_EQ(0xff, psp.GetFileHandle(19));
  EXPECT_EQ(0xff, psp.GetFileHandle(25));  // beyond the count
  psp.SetFileHandle(25, 3);                // ignored
  EXPECT_EQ(0xff, psp.GetFileHandle(25));
  // Without a command tail the length byte is 0 and the carriage return follows at once.
  psp.SetCommandTail(0);
  EXPECT_EQ(0, mem_readb(p + 0x80));
  EXPECT_EQ(0x0d, mem_readb(p + 0x81));
}

TEST_F(DosStructures, ChildFileTablesShareInheritableHandlesOnly) {
  m.c->AddFile("A.TXT", "a");
  m.c->AddFile("B.TXT", "b");
  uint16_t shared, private_handle;
  ASSERT_TRUE(DOS_OpenFile("A.TXT", OPEN_READ, &shared));
  ASSERT_TRUE(DOS_OpenFile("B.TXT", OPEN_READ | OPEN_NOINHERIT, &private_handle));
  // RealHandle turns a handle of the current PSP into an index of Files, which is what the tables
  // store.
  const uint8_t shared_number = RealHandle(shared);
  DOS_PSP parent(m.shell_psp);
  DOS_PSP child(0x2000);
  child.MakeNew(0x100);
  // A child keeps the parent's handle positions. An inherited entry adds a reference to the open
  // file, while one opened with OPEN_NOINHERIT becomes FFh and its count stays at 1.
  child.CopyFileTable(&parent, true);
  EXPECT_EQ(shared_number, child.GetFileHandle(shared));
  EXPECT_EQ(0xff, child.GetFileHandle(private_handle));
  EXPECT_EQ(2, Files[shared_number]->refCtr);
  EXPECT_EQ(1, Files[RealHandle(private_handle)]->refCtr);
  // Without the child rules the entries are copied as they are.
  DOS_PSP copy(0x2100);
  copy.MakeNew(0x100);
  // The plain copy takes the private handle too and adds no reference, so the shared file's count
  // remains 2.
  copy.CopyFileTable(&parent, false);
  EXPECT_EQ(RealHandle(private_handle), copy.GetFileHandle(private_handle));
  EXPECT_EQ(2, Files[shared_number]->refCtr);
}

TEST_F(DosStructures, HandleTablesAboveTwentyMoveToThePrivateSegment) {
  DOS_PSP psp(m.shell_psp);
  const uint8_t stdout_number = psp.GetFileHandle(1);
  ASSERT_TRUE(psp.SetNumFiles(30));
  const RealSegOff table = mem_readd(PhysMake(m.shell_psp, 0x34));
  EXPECT_GE(RealSeg(table), DOS_PRIVATE_SEGMENT);
  // Growing adds two spare entries, 30 + 2 here and 40 + 2 in the next test. The old handles are
  // carried over and the new ones are FFh.
  EXPECT_EQ(32, psp.GetNumFiles());
  EXPECT_EQ(stdout_number, psp.GetFileHandle(1));
  EXPECT_EQ(0xff, psp.GetFileHandle(31));
  // Shrinking changes only the count; the table stays where it is.
  ASSERT_TRUE(psp.SetNumFiles(25));
  EXPECT_EQ(25, psp.GetNumFiles());
  EXPECT_EQ(table, mem_readd(PhysMake(m.shell_psp, 0x34)));
  // The count does not fall below the 20 entries of a standard PSP.
  ASSERT_TRUE(psp.SetNumFiles(12));
  EXPECT_EQ(20, psp.GetNumFiles());
}

TEST_F(DosStructures, AHandleCountThePrivateSegmentCannotHoldFailsWithError8) {
  // 65535 one-byte entries would need 4096 paragraphs. The saved cursor shows that the refused
  // request took none of the private segment, and the smaller request after it still succeeds.
  const uint16_t cursor = dos_memseg;
  reg_ah = 0x67;
  reg_bx = 0xffff;
  EXPECT_TRUE(Carry(m.Int21()));
  EXPECT_EQ(DOSERR_INSUFFICIENT_MEMORY, reg_ax);
  EXPECT_EQ(cursor, dos_memseg);
  EXPECT_EQ(20, DOS_PSP(m.shell_psp).GetNumFiles());
  reg_ah = 0x67;
  reg_bx = 40;
  EXPECT_FALSE(Carry(m.Int21()));
  EXPECT_EQ(42, DOS_PSP(m.shell_psp).GetNumFiles());
}

TEST_F(DosStructures, ExtendedFcbsAreReadAtOffsetSeven) {
  const PhysAddr at = PhysMake(DosMachine::kScratch, 0x100);
  // The 7-byte extended header plus the 37 bytes of an ordinary FCB.
  for (PhysAddr i = 0; i < 44; i++) mem_writeb(at + i, 0);
  mem_writeb(at, 0xff);
  mem_writeb(at + 6, 0x16);
  mem_writeb(at + 7, 3);  // C:
  MEM_BlockWrite(at + 8, "FILE    TXT", 11);
  DOS_FCB fcb(DosMachine::kScratch, 0x100);
  EXPECT_TRUE(fcb.Extended());
  uint8_t attr = 0;
  fcb.GetAttr(attr);
  EXPECT_EQ(0x16, attr);
  char name[15];
  fcb.GetName(name);
  EXPECT_STREQ("C:FILE    .TXT", name);
  // The FCB counts drives from 1 and GetDrive from 0, so 3 becomes 2.
  EXPECT_EQ(2, fcb.GetDrive());
  // Without extended FCBs allowed the FFh is the drive byte.
  EXPECT_FALSE(DOS_FCB(DosMachine::kScratch, 0x100, false).Extended());
  mem_writeb(at + 7, 0);
  fcb.GetName(name);
  EXPECT_EQ('C', name[0]);  // the default drive
  EXPECT_TRUE(fcb.Valid());
  mem_writeb(at + 8, 0);
  EXPECT_FALSE(fcb.Valid());  // no name and file number 0
  // Create(false) rewrites the block as an ordinary FCB, clearing the FFh at offset 0 that marked
  // it as extended.
  fcb.Create(false);
  EXPECT_EQ(0, mem_readb(at));
  EXPECT_FALSE(fcb.Extended());
}

TEST_F(DosStructures, ListOfListsAndSwappableDataArea) {
  const PhysAddr lol = 0x800;
  EXPECT_EQ(1, mem_readw(lol + 0x04));
  EXPECT_EQ(0x16f, mem_readw(lol + 0x24));
  EXPECT_EQ(0x200, mem_readw(lol + 0x36));
  EXPECT_EQ(RealMake(0x80, 0x6d), mem_readd(lol + 0x38));
  // This far pointer leads to physical 1080h, where the current directory entry is read below.
  EXPECT_EQ(RealMake(0x108, 0), mem_readd(lol + 0x3c));
  EXPECT_EQ(0x8004, mem_readw(lol + 0x4c));
  EXPECT_EQ("NUL     ", guest_bytes(lol + 0x52, 8));
  EXPECT_EQ(50, mem_readw(lol + 0x65));
  EXPECT_EQ(50, mem_readw(lol + 0x67));
  EXPECT_EQ(1, mem_readb(lol + 0x6a));
  EXPECT_EQ(uint16_t((MEM_TotalPages() * 4 - 1024) & ~3u), mem_readw(lol + 0x6b));
  EXPECT_EQ(0x16f, mem_readw(lol + 0x8e));
  EXPECT_EQ(0xff, mem_readb(lol + 0x1e));  // not listed: FFh
  // The CON header, the "CON " strings, the current directory structure.
  EXPECT_EQ(0x8013, mem_readw(0xa04));
  EXPECT_EQ("CON     ", guest_bytes(0xa0a, 8));
  EXPECT_EQ("CON ", guest_bytes(0xa9a, 4));
  // The explicit length keeps the final zero in the expected string; built from the literal alone
  // it would end before it.
  EXPECT_EQ(std::string("C:\\\0", 4), guest_bytes(0x1080, 4));
  // The second file table, and the first with room for 16 entries.
  EXPECT_EQ(0xffffffffu, mem_readd(0xa60));
  EXPECT_EQ(100, mem_readw(0xa64));
  // The file tables form a linked list: the first one points to A6h:0, physical A60h, whose own
  // link of FFFFFFFFh ends the list.
  const RealSegOff first = mem_readd(lol + 0x2a);
  EXPECT_EQ(RealMake(0xa6, 0), mem_readd(Real2Phys(first)));
  EXPECT_EQ(DOS_SFT_ENTRIES, mem_readw(Real2Phys(first) + 4));
  // The SDA: drive of the last critical error FFh, the current drive.
  EXPECT_EQ(0xff, mem_readb(0xb22));
  EXPECT_EQ(2, mem_readb(0xb36));
}

TEST_F(DosStructures, PrivateSegmentTables) {
  const PhysAddr collating = Real2Phys(dos.tables.collatingseq);
  EXPECT_EQ(0x100, mem_readw(collating));
  EXPECT_EQ(0x41, mem_readb(collating + 2 + 0x41));
  EXPECT_EQ(0xff, mem_readb(collating + 2 + 0xff));
  // The collating table is a length word and 256 bytes, so the uppercase table starts 102h bytes
  // later.
  EXPECT_EQ(dos.tables.collatingseq + 0x102, dos.tables.upcase);
  EXPECT_EQ(0, mem_readd(Real2Phys(dos.tables.dbcs)));
  // DPBs: drive and unit number, 512 bytes per sector; media ids 9 apart.
  const PhysAddr dpb = PhysMake(dos.tables.dpb, 9 * 3);
  EXPECT_EQ(3, mem_readb(dpb));
  EXPECT_EQ(3, mem_readb(dpb + 1));
  EXPECT_EQ(0x200, mem_readw(dpb + 2));
  EXPECT_EQ(RealMake(dos.tables.dpb, 0x17), dos.tables.mediaid);
  // The list of lists points at 80h:6Dh, physical 86Dh, and the dword there points to the disk
  // buffer.
  const PhysAddr buffer = Real2Phys(mem_readd(0x800 + 0x6d));
  EXPECT_EQ(0xffff, mem_readw(buffer));
  EXPECT_EQ(0x01, mem_readb(buffer + 0x0a));
  EXPECT_EQ(0xffffffffu, mem_readd(buffer + 0x0d));
}

TEST_F(DosStructures, TheCaseMapRoutineReturnsAlUnchanged) {
  // The country information holds the routine's far address as four little-endian bytes, offset
  // first.
  const RealSegOff routine = uint32_t(dos.tables.country[0x12]) | uint32_t(dos.tables.country[0x13]) << 8 |
                             uint32_t(dos.tables.country[0x14]) << 16 | uint32_t(dos.tables.country[0x15]) << 24;
  EXPECT_EQ(0xcb, mem_readb(Real2Phys(routine) + 4));  // trap, RETF
  // The far call pushes its return address, so SS:SP must point to free guest memory.
  SegSet16(ss, 0x7000);
  reg_sp = 0xfff0;
  reg_al = 0x84;
  CALLBACK_RunRealFar(RealSeg(routine), RealOff(routine));
  EXPECT_EQ(0x84, reg_al);
}

TEST_F(DosStructures, PrivateSegmentCursorStopsAtCfffh) {
  // Placing the cursor one paragraph below the limit avoids filling the segment. The last
  // paragraph can still be taken; after that DOS_TryGetMemory reports failure without moving the
  // cursor, while DOS_GetMemory throws.
  dos_memseg = 0xcffe;
  EXPECT_EQ(0xcffe, DOS_GetMemory(1));
  EXPECT_EQ(0xcfff, dos_memseg);
  uint16_t seg;
  EXPECT_FALSE(DOS_TryGetMemory(1, &seg));
  EXPECT_EQ(0xcfff, dos_memseg);
  EXPECT_THROW(DOS_GetMemory(1), EmulationEnded);
}

}  // namespace
