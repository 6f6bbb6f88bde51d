// File control block services: name parsing, open and share, record I/O
// with its status bytes, sizes, search, delete and rename.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_fcb.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "support/dos_machine.h"

namespace {

// The tests lay out FCBs as raw bytes in one scratch segment, call the FCB services or INT 21h on
// them, then read back the FCB, the DTA and the drive's files. Fixed offsets keep the areas apart:
// normal FCBs at 0x100, 0x180 and 0x200, an extended one at 0x300, the DTA at 0x400 and a long
// parse string at 0x600. The largest transfer is two 128-byte records, which end at 0x4ff, short
// of that string.
constexpr uint16_t kSeg = DosMachine::kScratch;
constexpr uint16_t kFcb = 0x100;
constexpr uint16_t kFcb2 = 0x180;
constexpr uint16_t kDta = 0x400;

class DosFcb : public ::testing::Test {
protected:
  // Reads and searches deliver to the current DTA, so it is set before any service runs. DATA.BIN
  // is two records of 128 bytes and a rest of 44, and its letters repeat every 26 bytes, so the
  // records start with different letters: a, y and w.
  void SetUp() override {
    DOS_SetCurrentDTA(RealMake(kSeg, kDta));
    std::string data(300, 0);
    for (int i = 0; i < 300; i++) data[i] = char('a' + i % 26);
    m.c->AddFile("DATA.BIN", data);
    m.c->AddFile("A.TXT", "a");
    m.c->AddFile("B.TXT", "bb");
    m.c->AddFile("C.DAT", "ccc");
  }

  // A normal FCB for drive byte and 8.3 name.
  static void Fcb(uint16_t off, uint8_t drive, const char* name11) {
    // Clearing all 37 bytes, up to the end of the random record number at 0x21, drops the file
    // number, record size and positions of an earlier use. The name must be exactly 11 characters,
    // blank-padded and without a dot, because 11 bytes are copied whatever they hold.
    for (PhysAddr i = 0; i < 37; i++) mem_writeb(PhysMake(kSeg, off) + i, 0);
    mem_writeb(PhysMake(kSeg, off), drive);
    MEM_BlockWrite(PhysMake(kSeg, uint16_t(off + 1)), name11, 11);
  }
  static std::string Bytes(uint16_t off, size_t length) {
    std::string text(length, 0);
    MEM_BlockRead(PhysMake(kSeg, off), text.data(), length);
    return text;
  }

  // The fixture is constructed anew for each test, and the machine with it, so files deleted or
  // renamed in one test are back in the next.
  DosMachine m;
};

TEST_F(DosFcb, ParseNames) {
  struct Case {
    const char* string;
    uint8_t flags;
    uint8_t result;
    uint8_t drive;
    const char* name11;
    uint16_t consumed;
  };
  const Case cases[] = {
      {"FILE.TXT", 0, 0, 0, "FILE    TXT", 8},
      {"*.*", 0, 1, 0, "???????????", 3},
      {"AB*CD.E?", 0, 1, 0, "AB??????E? ", 8},
      {"Q:X", 0, 0xff, 17, "X          ", 3},
      {"c:test.b next", 0, 0, 3, "TEST    B  ", 8},
      {" ;FOO", 1, 0, 0, "FOO        ", 5},
      {";FOO", 0, 0, 0, "           ", 0},
      {"LONGFILENAME.TEXT", 0, 0, 0, "LONGFILETEX", 17},
      {".EXT", 0, 0, 0, "        EXT", 4},
      {"NAME", 0, 0, 0, "NAME       ", 4},
  };
  for (const Case& c : cases) {
    // The old drive byte, name and count are values no row expects, so a field the parser failed
    // to write shows up, even for the row that consumes nothing.
    Fcb(kFcb, 0xee, "OLDNAMEXOLD");
    uint16_t consumed = 0xeeee;
    EXPECT_EQ(c.result, FCB_Parsename(kSeg, kFcb, c.flags, c.string, &consumed)) << c.string;
    EXPECT_EQ(c.drive, mem_readb(PhysMake(kSeg, kFcb))) << c.string;
    EXPECT_EQ(c.name11, Bytes(kFcb + 1, 11)) << c.string;
    EXPECT_EQ(c.consumed, consumed) << c.string;
  }
  // Keep flags: the drive (as current + 1), the name and the extension.
  Fcb(kFcb, 0, "OLDNAMEXOLD");
  uint16_t consumed;
  // 0x0e sets the three keep bits 2, 4 and 8, and the empty string supplies none of the parts they
  // guard.
  FCB_Parsename(kSeg, kFcb, 0x0e, "", &consumed);
  EXPECT_EQ(3, mem_readb(PhysMake(kSeg, kFcb)));
  EXPECT_EQ("OLDNAMEXOLD", Bytes(kFcb + 1, 11));
}

TEST_F(DosFcb, ParseReportsTheTrueCountOfALongString) {
  // The 400 blanks and 8 name characters make 408, more than a byte can count, so SI must advance
  // by the full 16-bit amount. Leading blanks are skipped although AL asks for no separator
  // skipping.
  std::string string(400, ' ');
  string += "LAST.TXT";
  MEM_BlockWrite(PhysMake(kSeg, 0x600), string.c_str(), string.size() + 1);
  SegSet16(ds, kSeg);
  SegSet16(es, kSeg);
  reg_ax = 0x2900;
  reg_si = 0x600;
  reg_di = kFcb;
  m.Int21();
  EXPECT_EQ(0, reg_al);
  EXPECT_EQ(0x600 + 408, reg_si);
  EXPECT_EQ("LAST    TXT", Bytes(kFcb + 1, 11));
}

// 300 bytes give two full records, one of 44 bytes and then nothing. The record number moves on
// for the partial read but not for the empty one, so it ends at 3 after four calls.
TEST_F(DosFcb, SequentialReadsGiveFullPartialThenNoData) {
  Fcb(kFcb, 0, "DATA    BIN");
  ASSERT_TRUE(DOS_FCBOpen(kSeg, kFcb));
  EXPECT_EQ(3, mem_readb(PhysMake(kSeg, kFcb)));       // drive byte: C: + 1
  EXPECT_EQ(128, mem_readw(PhysMake(kSeg, kFcb + 0x0e)));
  EXPECT_EQ(300u, mem_readd(PhysMake(kSeg, kFcb + 0x10)));
  EXPECT_EQ(FCB_SUCCESS, DOS_FCBRead(kSeg, kFcb, 0));
  EXPECT_EQ('a', mem_readb(PhysMake(kSeg, kDta)));
  EXPECT_EQ(FCB_SUCCESS, DOS_FCBRead(kSeg, kFcb, 0));
  // The DTA is filled with 0xee first, since zeros found after byte 44 could otherwise be left
  // over from before the read.
  for (PhysAddr i = 0; i < 128; i++) mem_writeb(PhysMake(kSeg, kDta) + i, 0xee);
  EXPECT_EQ(FCB_READ_PARTIAL, DOS_FCBRead(kSeg, kFcb, 0));
  EXPECT_EQ(char('a' + 256 % 26), char(mem_readb(PhysMake(kSeg, kDta))));
  EXPECT_EQ(0, mem_readb(PhysMake(kSeg, kDta) + 44));  // zero-filled after 44 bytes
  EXPECT_EQ(0, mem_readb(PhysMake(kSeg, kDta) + 127));
  EXPECT_EQ(FCB_READ_NODATA, DOS_FCBRead(kSeg, kFcb, 0));
  EXPECT_EQ(3, mem_readb(PhysMake(kSeg, kFcb + 0x20)));  // current record
}

TEST_F(DosFcb, RandomBlockIoAndSizes) {
  Fcb(kFcb, 3, "DATA    BIN");
  ASSERT_TRUE(DOS_FCBOpen(kSeg, kFcb));
  mem_writed(PhysMake(kSeg, kFcb + 0x21), 1);
  // Record 1 starts at byte 128, which leaves 172 bytes: one full record and 44 bytes of the next.
  // The count comes back as 2 of the 5 asked for, and the random record moves from 1 to 3.
  uint16_t count = 5;
  EXPECT_EQ(FCB_READ_PARTIAL, DOS_FCBRandomRead(kSeg, kFcb, &count, false));
  EXPECT_EQ(2, count);  // record 1 full, record 2 partial
  EXPECT_EQ(3u, mem_readd(PhysMake(kSeg, kFcb + 0x21)));
  EXPECT_EQ(char('a' + 128 % 26), char(mem_readb(PhysMake(kSeg, kDta))));

  // A random block write of 0 records sets the file's size.
  mem_writed(PhysMake(kSeg, kFcb + 0x21), 1);
  // The new size is the random record times the record size: 1 * 128 cuts the file to 128 bytes,
  // and 4 * 128 below grows it to 512.
  count = 0;
  EXPECT_EQ(FCB_SUCCESS, DOS_FCBRandomWrite(kSeg, kFcb, &count, false));
  EXPECT_EQ(128u, m.c->Contents("DATA.BIN").size());
  mem_writed(PhysMake(kSeg, kFcb + 0x21), 4);
  EXPECT_EQ(FCB_SUCCESS, DOS_FCBRandomWrite(kSeg, kFcb, &count, false));
  EXPECT_EQ(512u, m.c->Contents("DATA.BIN").size());

  // The random write of one record keeps the current block and record.
  MEM_BlockWrite(PhysMake(kSeg, kDta), std::string(128, 'W').c_str(), 128);
  mem_writed(PhysMake(kSeg, kFcb + 0x21), 0);
  // The stray 9 must be replaced by the record worked out from random number 0. It stays 0 after
  // the write, so the call does not step on to the next record.
  mem_writeb(PhysMake(kSeg, kFcb + 0x20), 9);
  SegSet16(ds, kSeg);
  reg_ah = 0x22;
  reg_dx = kFcb;
  m.Int21();
  EXPECT_EQ(0, reg_al);
  EXPECT_EQ(std::string(128, 'W'), m.c->Contents("DATA.BIN").substr(0, 128));
  EXPECT_EQ(0, mem_readb(PhysMake(kSeg, kFcb + 0x20)));  // the record noted from the random number

  Fcb(kFcb2, 0, "B       TXT");
  // With a record size of 1 the result counts bytes, 2 for B.TXT. The next case leaves the size 0,
  // which counts as 128, and 129 bytes round up to 2 records.
  mem_writew(PhysMake(kSeg, kFcb2 + 0x0e), 1);
  ASSERT_TRUE(DOS_FCBGetFileSize(kSeg, kFcb2));
  EXPECT_EQ(2u, mem_readd(PhysMake(kSeg, kFcb2 + 0x21)));
  m.c->AddFile("ODD.BIN", std::string(129, 'x'));
  Fcb(kFcb2, 0, "ODD     BIN");
  ASSERT_TRUE(DOS_FCBGetFileSize(kSeg, kFcb2));
  EXPECT_EQ(2u, mem_readd(PhysMake(kSeg, kFcb2 + 0x21)));
}

TEST_F(DosFcb, OpenSharesAFileOnlyOnTheSameDrive) {
  // Slot 3 is D:, which an FCB names with drive byte 4, one more than the index. Both drives hold
  // an A.TXT, and the sizes tell them apart: 1 byte on C:, 5 on D:.
  auto* d = new MemoryDrive();
  d->AddFile("A.TXT", "other");
  Drives[3] = d;
  Fcb(kFcb, 3, "A       TXT");
  Fcb(kFcb2, 3, "A       TXT");
  ASSERT_TRUE(DOS_FCBOpen(kSeg, kFcb));
  ASSERT_TRUE(DOS_FCBOpen(kSeg, kFcb2));
  // Byte 0x1b of an open FCB is the index into Files, so equal numbers mean one shared entry, with
  // a reference count of 2.
  const uint8_t number = mem_readb(PhysMake(kSeg, kFcb + 0x1b));
  EXPECT_EQ(number, mem_readb(PhysMake(kSeg, kFcb2 + 0x1b)));
  EXPECT_EQ(2, Files[number]->refCtr);
  Fcb(0x200, 4, "A       TXT");  // D:A.TXT is another file
  ASSERT_TRUE(DOS_FCBOpen(kSeg, 0x200));
  const uint8_t other = mem_readb(PhysMake(kSeg, 0x200 + 0x1b));
  EXPECT_NE(number, other);
  EXPECT_EQ(5u, mem_readd(PhysMake(kSeg, 0x200 + 0x10)));
}

TEST_F(DosFcb, RenameStaysOnItsDriveAndClosesOnlyThatDrivesFile) {
  auto* d = new MemoryDrive();
  d->AddFile("A.TXT", "other");
  Drives[3] = d;
  Fcb(kFcb, 3, "A       TXT");  // C:A.TXT, open
  ASSERT_TRUE(DOS_FCBOpen(kSeg, kFcb));
  const uint8_t kept = mem_readb(PhysMake(kSeg, kFcb + 0x1b));
  Fcb(kFcb2, 4, "A       TXT");  // D:A.TXT, open, then renamed
  ASSERT_TRUE(DOS_FCBOpen(kSeg, kFcb2));
  const uint8_t renamed = mem_readb(PhysMake(kSeg, kFcb2 + 0x1b));
  // The new name's drive byte holds a stray 1 (A:): the file stays on D:.
  Fcb(0x200, 4, "A       TXT");
  mem_writeb(PhysMake(kSeg, 0x200 + 16), 1);
  MEM_BlockWrite(PhysMake(kSeg, 0x200 + 17), "Z       TXT", 11);
  ASSERT_TRUE(DOS_FCBRenameFile(kSeg, 0x200));
  EXPECT_TRUE(d->Has("Z.TXT"));
  EXPECT_TRUE(m.c->Has("A.TXT"));
  ASSERT_NE(nullptr, Files[kept]);
  EXPECT_TRUE(Files[kept]->IsOpen());
  // The entry may be emptied or may remain with its file closed; either counts as closed here.
  EXPECT_TRUE(Files[renamed] == nullptr || !Files[renamed]->IsOpen());

  // An extended FCB: the new name behind its 7-byte header.
  for (PhysAddr i = 0; i < 44; i++) mem_writeb(PhysMake(kSeg, 0x300) + i, 0);
  mem_writeb(PhysMake(kSeg, 0x300), 0xff);
  MEM_BlockWrite(PhysMake(kSeg, 0x300 + 8), "Z       TXT", 11);
  mem_writeb(PhysMake(kSeg, 0x300 + 7), 4);
  // The new name sits at offset 17 of the normal FCB, so the 7-byte header moves it to 24. The
  // drive comes from the byte at 7; the second drive byte at 23 stays 0.
  MEM_BlockWrite(PhysMake(kSeg, 0x300 + 7 + 17), "Y       TXT", 11);
  ASSERT_TRUE(DOS_FCBRenameFile(kSeg, 0x300));
  EXPECT_TRUE(d->Has("Y.TXT"));
  EXPECT_FALSE(d->Has("Z.TXT"));
}

TEST_F(DosFcb, ClosingTwiceSetsError6AndStillSucceeds) {
  Fcb(kFcb, 0, "A       TXT");
  ASSERT_TRUE(DOS_FCBOpen(kSeg, kFcb));
  EXPECT_TRUE(DOS_FCBClose(kSeg, kFcb));
  EXPECT_EQ(0xff, mem_readb(PhysMake(kSeg, kFcb + 0x1b)));
  // The error is cleared so that the code checked below can only come from the second close, which
  // still returns true.
  DOS_SetError(0);
  EXPECT_TRUE(DOS_FCBClose(kSeg, kFcb));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos.errorcode);
  Fcb(kFcb, 0, "\0\0\0\0\0\0\0\0\0\0\0");
  EXPECT_FALSE(DOS_FCBClose(kSeg, kFcb));
}

TEST_F(DosFcb, CreateWriteAndReopen) {
  Fcb(kFcb, 0, "NEW     DAT");
  SegSet16(ds, kSeg);
  reg_ah = 0x16;
  reg_dx = kFcb;
  m.Int21();
  ASSERT_EQ(0, reg_al);
  // A record size of 10 makes the single sequential write below put out 10 bytes rather than a
  // default record of 128.
  mem_writew(PhysMake(kSeg, kFcb + 0x0e), 10);
  MEM_BlockWrite(PhysMake(kSeg, kDta), "0123456789", 10);
  reg_ah = 0x15;
  reg_dx = kFcb;
  m.Int21();
  EXPECT_EQ(0, reg_al);
  EXPECT_EQ(10u, mem_readd(PhysMake(kSeg, kFcb + 0x10)));
  // The date word holds the years since 1980 from bit 9 up, the month from bit 5 and the day in
  // the low five bits: 43 << 9 | 6 << 5 | 15.
  EXPECT_EQ(uint16_t((2023 - 1980) << 9 | 6 << 5 | 15), mem_readw(PhysMake(kSeg, kFcb + 0x14)));
  reg_ah = 0x10;
  reg_dx = kFcb;
  m.Int21();
  EXPECT_EQ(0, reg_al);
  EXPECT_EQ("0123456789", m.c->Contents("NEW.DAT"));
  // A closed FCB with a record size opens itself again (which sets the
  // record size to 128) for the read.
  mem_writew(PhysMake(kSeg, kFcb + 0x0c), 0);
  // Block and record both go back to 0, as the write moved the position on and a read from there
  // would find no data. The dashes then prove that the digits come from the file.
  mem_writeb(PhysMake(kSeg, kFcb + 0x20), 0);
  MEM_BlockWrite(PhysMake(kSeg, kDta), "----------", 10);
  EXPECT_EQ(FCB_READ_PARTIAL, DOS_FCBRead(kSeg, kFcb, 0));
  EXPECT_EQ(128, mem_readw(PhysMake(kSeg, kFcb + 0x0e)));
  EXPECT_EQ("0123456789", Bytes(kDta, 10));
}

TEST_F(DosFcb, FindFirstAndNextWriteFcbResults) {
  Fcb(kFcb, 0, "????????TXT");
  ASSERT_TRUE(DOS_FCBFindFirst(kSeg, kFcb));
  EXPECT_EQ(3, mem_readb(PhysMake(kSeg, kDta)));
  EXPECT_EQ("A       TXT", Bytes(kDta + 1, 11));
  // The result is a drive byte followed by a directory entry, whose size field at 0x1c therefore
  // lies at 0x1d.
  EXPECT_EQ(1u, mem_readd(PhysMake(kSeg, kDta + 0x1d)));
  ASSERT_TRUE(DOS_FCBFindNext(kSeg, kFcb));
  EXPECT_EQ("B       TXT", Bytes(kDta + 1, 11));
  EXPECT_EQ(2u, mem_readd(PhysMake(kSeg, kDta + 0x1d)));
  EXPECT_FALSE(DOS_FCBFindNext(kSeg, kFcb));
  // The caller's DTA address must survive the search, or later reads would land elsewhere.
  EXPECT_EQ(RealMake(kSeg, kDta), DOS_GetCurrentDTA());
  // An extended search FCB gives extended results with its attribute.
  for (PhysAddr i = 0; i < 44; i++) mem_writeb(PhysMake(kSeg, 0x300) + i, 0);
  mem_writeb(PhysMake(kSeg, 0x300), 0xff);
  mem_writeb(PhysMake(kSeg, 0x306), 0x00);
  MEM_BlockWrite(PhysMake(kSeg, 0x308), "C       DAT", 11);
  ASSERT_TRUE(DOS_FCBFindFirst(kSeg, 0x300));
  EXPECT_EQ(0xff, mem_readb(PhysMake(kSeg, kDta)));
  // Extended results carry the same 7-byte header, so the drive byte moves to 7 and the name to 8.
  EXPECT_EQ(3, mem_readb(PhysMake(kSeg, kDta + 7)));
  EXPECT_EQ("C       DAT", Bytes(kDta + 8, 11));
}

TEST_F(DosFcb, OpenWithWildcardsTakesTheFirstMatch) {
  Fcb(kFcb, 0, "C???????DA?");
  ASSERT_TRUE(DOS_FCBOpen(kSeg, kFcb));
  EXPECT_EQ(3u, mem_readd(PhysMake(kSeg, kFcb + 0x10)));
}

TEST_F(DosFcb, DeleteByPatternAndRename) {
  Fcb(kFcb, 0, "????????TXT");
  EXPECT_TRUE(DOS_FCBDeleteFile(kSeg, kFcb));
  EXPECT_FALSE(m.c->Has("A.TXT"));
  EXPECT_FALSE(m.c->Has("B.TXT"));
  EXPECT_TRUE(m.c->Has("C.DAT"));
  EXPECT_EQ(RealMake(kSeg, kDta), DOS_GetCurrentDTA());
  EXPECT_FALSE(DOS_FCBDeleteFile(kSeg, kFcb));

  Fcb(kFcb, 0, "C       DAT");
  MEM_BlockWrite(PhysMake(kSeg, kFcb + 0x11), "D       DAT", 11);
  Fcb(0x200, 0, "C       DAT");
  ASSERT_TRUE(DOS_FCBOpen(kSeg, 0x200));  // an open file of that name is closed first
  // The file number is noted before the rename, through a second FCB, so the test can check that
  // its Files entry is released.
  const uint8_t number = mem_readb(PhysMake(kSeg, 0x200 + 0x1b));
  MEM_BlockWrite(PhysMake(kSeg, kFcb + 0x11), "D       DAT", 11);
  ASSERT_TRUE(DOS_FCBRenameFile(kSeg, kFcb));
  EXPECT_TRUE(m.c->Has("D.DAT"));
  EXPECT_FALSE(m.c->Has("C.DAT"));
  EXPECT_EQ(nullptr, Files[number]);
}

}  // namespace
