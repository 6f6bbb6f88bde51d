// Path names and file handles: the canonicaliser, open and create with
// their errors, extended open, temporary files, close, duplicates, and the
// INT 21h handle rows with the 3Fh/40h count clamp and cycle charge.
#include <gtest/gtest.h>

#include <string>

#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "support/dos_machine.h"

namespace {

// The physical address of the scratch segment, for Path and GuestString. By convention the tests
// put input paths at 0x100, the current directory at 0x200 and the canonical name at 0x300.
constexpr PhysAddr kScratch = PhysAddr(DosMachine::kScratch) << 4;

class DosFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // The INT 21h tests pass bare offsets in DX, SI and DI, so the segment registers must point at
    // the scratch area first. In ROOT.TXT each digit equals its own offset, which makes a wrong
    // file position visible.
    m.UseScratchSegments();
    m.c->AddDir("GAMES");
    m.c->AddDir("GAMES\\DOOM");
    m.c->AddFile("GAMES\\DOOM\\README.TXT", "hello");
    m.c->AddFile("ROOT.TXT", "0123456789");
  }
  // The terminating NUL is written too, so a shorter path does not keep the tail of a longer one.
  // The longest used, 200 characters at 0x100, ends before 0x200.
  static void Path(uint16_t offset, const std::string& text) {
    MEM_BlockWrite(kScratch + offset, text.c_str(), text.size() + 1);
  }
  static std::string GuestString(uint16_t offset) {
    char text[256];
    MEM_StrCopy(kScratch + offset, text, sizeof(text));
    return text;
  }

  DosMachine m;
};

TEST_F(DosFiles, MakeNameTurnsPathsIntoCanonicalOnes) {
  Drives[2]->SetDir("GAMES\\DOOM");
  struct Case {
    const char* path;
    const char* canonical;  // null: fails with error
    uint16_t error;
  };
  // Canonical names carry neither the drive nor a leading backslash, so the root is an empty
  // string. Three dots climb two levels, and climbing above the root stays there. Blanks inside a
  // name are dropped, but a leading one fails. A.B.C is a missing file as the last part and a
  // missing path when more follows.
  const Case cases[] = {
      {"readme.txt", "GAMES\\DOOM\\README.TXT", 0},
      {"..\\QUAKE", "GAMES\\QUAKE", 0},
      {"...\\X", "X", 0},
      {"\\..\\..", "", 0},
      {"C:README.TXT", "GAMES\\DOOM\\README.TXT", 0},
      {"c:/games//x/", "GAMES\\X", 0},
      {"A B.TXT", "GAMES\\DOOM\\AB.TXT", 0},
      {"LONGFILENAME.TEXT", "GAMES\\DOOM\\LONGFILE.TEX", 0},
      {".\\*.*", "GAMES\\DOOM\\*.*", 0},
      {"\\GAMES\\.\\DOOM\\..", "GAMES", 0},
      {"A.B.C", nullptr, DOSERR_FILE_NOT_FOUND},
      {"A.B.C\\D", nullptr, DOSERR_PATH_NOT_FOUND},
      {"FILE=1", nullptr, DOSERR_PATH_NOT_FOUND},
      {"A,B", nullptr, DOSERR_PATH_NOT_FOUND},
      {"Q:X", nullptr, DOSERR_PATH_NOT_FOUND},
      {"1:X", nullptr, DOSERR_PATH_NOT_FOUND},
      {"{:X", nullptr, DOSERR_PATH_NOT_FOUND},
      {"", nullptr, DOSERR_FILE_NOT_FOUND},
      {" X", nullptr, DOSERR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    char fullname[DOS_PATHLENGTH];
    uint8_t drive = 0xee;
    // Cleared for each row, so an error left by the row before cannot satisfy the check.
    DOS_SetError(0);
    const bool ok = DOS_MakeName(c.path, fullname, &drive);
    if (c.canonical) {
      ASSERT_TRUE(ok) << c.path;
      EXPECT_STREQ(c.canonical, fullname) << c.path;
      EXPECT_EQ(2, drive) << c.path;
    } else {
      EXPECT_FALSE(ok) << c.path;
      EXPECT_EQ(c.error, dos.errorcode) << c.path;
    }
  }
  // DOS_Canonicalize puts the drive, colon and backslash in front of the path, hence three bytes
  // more than DOS_MakeName needs.
  char big[DOS_PATHLENGTH + 3];
  ASSERT_TRUE(DOS_Canonicalize("x", big));
  EXPECT_STREQ("C:\\GAMES\\DOOM\\X", big);
}

TEST_F(DosFiles, PathsHoldAtMostSeventyNineCharacters) {
  // The backslash and nine parts of 8 characters make 73, so six more reach 79 and seven reach 80.
  // The result is 78 long because the leading backslash is dropped. Trailing blanks do not count,
  // so the 82-character input passes.
  std::string path = "\\";
  for (int i = 0; i < 9; i++) path += "AAAAAAA\\";
  char fullname[DOS_PATHLENGTH];
  uint8_t drive;
  EXPECT_TRUE(DOS_MakeName((path + "BBBBBB").c_str(), fullname, &drive));  // 79 characters
  EXPECT_EQ(78u, std::string(fullname).size());
  EXPECT_TRUE(DOS_MakeName((path + "BBBBBB   ").c_str(), fullname, &drive));
  EXPECT_FALSE(DOS_MakeName((path + "BBBBBBB").c_str(), fullname, &drive));  // 80
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
  // A long current directory and a component that would pass 79.
  Drives[2]->SetDir((path.substr(1) + "CCCCCC").c_str());
  // The current directory is already 78 characters long, so the limit must hold for the joined
  // path and not just for the short name passed in.
  EXPECT_FALSE(DOS_MakeName("DDDDDDDD.EEE", fullname, &drive));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
}

TEST_F(DosFiles, OpenErrors) {
  struct Case {
    const char* path;
    uint8_t mode;
    uint16_t error;
  };
  // Making the drive read-only turns the read-write open of LOCKED.DAT into an access error, while
  // the read-mode rows still fail for their own reasons.
  m.c->read_only = true;
  m.c->AddFile("LOCKED.DAT", "x");
  const Case cases[] = {
      {"C:\\GAMES", OPEN_READ, DOSERR_ACCESS_DENIED},
      {"C:\\GAMES\\MISSING.TXT", OPEN_READ, DOSERR_FILE_NOT_FOUND},
      {"C:\\NODIR\\MISSING.TXT", OPEN_READ, DOSERR_PATH_NOT_FOUND},
      {"C:\\LOCKED.DAT", OPEN_READWRITE, DOSERR_ACCESS_DENIED},
      {"C:\\ROOT.TXT", 3, DOSERR_ACCESS_CODE_INVALID},  // the drive's own code
      {"Q:\\ROOT.TXT", OPEN_READ, DOSERR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // A failed open must leave the caller's handle variable untouched, so it starts with a value
    // no open would return.
    uint16_t handle = 0xeeee;
    EXPECT_FALSE(DOS_OpenFile(c.path, c.mode, &handle)) << c.path;
    EXPECT_EQ(c.error, dos.errorcode) << c.path;
    EXPECT_EQ(0xeeee, handle);
  }
  // None of the failures may leave an entry behind; the slots below 3 are left out because they
  // are already in use.
  for (Bitu i = 3; i < DOS_FILES; i++) EXPECT_EQ(nullptr, Files[i]) << i;
}

TEST_F(DosFiles, ReadWriteSeekThroughHandles) {
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("C:\\ROOT.TXT", OPEN_READWRITE, &handle));
  EXPECT_EQ(3, handle);
  EXPECT_EQ(2, Files[RealHandle(handle)]->hdrive);
  uint8_t buffer[16] = {};
  uint16_t count = 4;
  ASSERT_TRUE(DOS_ReadFile(handle, buffer, &count));
  EXPECT_EQ(4, count);
  EXPECT_EQ(0, std::memcmp(buffer, "0123", 4));
  // Seeking 2 past the end of 10 bytes is allowed and reports 12. The write there fills the gap
  // with two zeros, so the file ends up 14 bytes long.
  uint32_t pos = 2;
  ASSERT_TRUE(DOS_SeekFile(handle, &pos, DOS_SEEK_END));
  EXPECT_EQ(12u, pos);
  count = 2;
  ASSERT_TRUE(DOS_WriteFile(handle, reinterpret_cast<const uint8_t*>("XY"), &count));
  EXPECT_EQ(std::string("0123456789\0\0XY", 14), m.c->Contents("ROOT.TXT"));
  pos = 5;
  DOS_SeekFile(handle, &pos, DOS_SEEK_SET);
  count = 0;  // a write of 0 bytes ends the file here
  ASSERT_TRUE(DOS_WriteFile(handle, buffer, &count));
  EXPECT_EQ("01234", m.c->Contents("ROOT.TXT"));
  uint16_t time, date;
  ASSERT_TRUE(DOS_GetFileDate(handle, &time, &date));
  EXPECT_EQ(0x645c, time);
  EXPECT_EQ(0x2d41, date);
  // The count reported is the one before the close: 1 means this was the last reference. After it
  // the handle is invalid for reading and for a second close.
  uint8_t refs;
  ASSERT_TRUE(DOS_CloseFile(handle, false, &refs));
  EXPECT_EQ(1, refs);
  EXPECT_FALSE(DOS_ReadFile(handle, buffer, &count));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos.errorcode);
  EXPECT_FALSE(DOS_CloseFile(handle));
  EXPECT_FALSE(DOS_ReadFile(200, buffer, &count, true));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos.errorcode);
}

TEST_F(DosFiles, DuplicatesShareTheFileUntilTheLastClose) {
  uint16_t handle, dup;
  ASSERT_TRUE(DOS_OpenFile("C:\\ROOT.TXT", OPEN_READ, &handle));
  ASSERT_TRUE(DOS_DuplicateEntry(handle, &dup));
  // Both handles map to the same Files entry. The first close reports 2 and keeps the entry; the
  // second reports 1 and empties it.
  EXPECT_EQ(RealHandle(handle), RealHandle(dup));
  const uint8_t number = RealHandle(handle);
  uint8_t refs;
  ASSERT_TRUE(DOS_CloseFile(handle, false, &refs));
  EXPECT_EQ(2, refs);
  ASSERT_NE(nullptr, Files[number]);
  ASSERT_TRUE(DOS_CloseFile(dup, false, &refs));
  EXPECT_EQ(1, refs);
  EXPECT_EQ(nullptr, Files[number]);

  // Duplicating a handle onto itself is refused as an invalid handle.
  EXPECT_FALSE(DOS_ForceDuplicateEntry(1, 1));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos.errorcode);
  ASSERT_TRUE(DOS_OpenFile("C:\\ROOT.TXT", OPEN_READ, &handle));
  ASSERT_TRUE(DOS_ForceDuplicateEntry(handle, 1));  // handle 1 let go of the console
  EXPECT_EQ(RealHandle(handle), RealHandle(1));
  EXPECT_EQ(2, Files[RealHandle(handle)]->refCtr);
}

TEST_F(DosFiles, AFullHandleTableGivesError4) {
  uint16_t handle;
  // Handles 3 to 19 take 17 opens, after which the table of twenty is full. Opening the same file
  // again uses up a new handle each time.
  for (int i = 3; i < 20; i++) ASSERT_TRUE(DOS_OpenFile("C:\\ROOT.TXT", OPEN_READ, &handle)) << i;
  EXPECT_FALSE(DOS_OpenFile("C:\\ROOT.TXT", OPEN_READ, &handle));
  EXPECT_EQ(DOSERR_TOO_MANY_OPEN_FILES, dos.errorcode);
  EXPECT_FALSE(DOS_CreateFile("C:\\NEW.TXT", 0, &handle));
  EXPECT_EQ(DOSERR_TOO_MANY_OPEN_FILES, dos.errorcode);
  // The lack of a handle must be noticed before the drive is touched, or the failed create would
  // leave an empty file.
  EXPECT_FALSE(m.c->Has("NEW.TXT"));
}

TEST_F(DosFiles, CreateRefusesDirectoriesAndOpensDevices) {
  uint16_t handle;
  EXPECT_FALSE(DOS_CreateFile("C:\\DIR", DOS_ATTR_DIRECTORY, &handle));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos.errorcode);
  EXPECT_FALSE(DOS_CreateFile("C:\\NODIR\\X.TXT", 0, &handle));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
  // A device name wins over a file name in any existing directory, so this opens the console and
  // creates nothing in GAMES.
  ASSERT_TRUE(DOS_CreateFile("C:\\GAMES\\CON", 0, &handle));
  EXPECT_TRUE(Files[RealHandle(handle)]->GetInformation() & DOS_INFO_DEVICE);
  EXPECT_TRUE(Files[RealHandle(handle)]->IsName("CON"));
  ASSERT_TRUE(DOS_CreateFile("C:\\GAMES\\NEW.TXT", DOS_ATTR_ARCHIVE, &handle));
  EXPECT_TRUE(m.c->Has("GAMES\\NEW.TXT"));
}

TEST_F(DosFiles, ExtendedOpenActions) {
  struct Case {
    const char* path;
    uint16_t action;
    bool ok;
    uint16_t status_or_error;
  };
  // The low digit of the action covers an existing file (0 fail, 1 open, 2 replace) and the high
  // digit a missing one (0 fail, 1 create). Status 1 means opened, 2 created and 3 replaced. Row
  // order matters: the first NEW1.TXT row creates the file that the second one replaces.
  const Case cases[] = {
      {"C:\\ROOT.TXT", 0x10, false, DOSERR_FILE_ALREADY_EXISTS},
      {"C:\\NEW1.TXT", 0x12, true, 2},
      {"C:\\NEW1.TXT", 0x12, true, 3},
      {"C:\\ROOT.TXT", 0x01, true, 1},
      {"C:\\NEW2.TXT", 0x01, false, DOSERR_FILE_NOT_FOUND},
      {"C:\\ROOT.TXT", 0x00, false, DOSERR_FUNCTION_NUMBER_INVALID},
      {"C:\\ROOT.TXT", 0x22, false, DOSERR_FUNCTION_NUMBER_INVALID},
      {"C:\\ROOT.TXT", 0x03, false, DOSERR_FUNCTION_NUMBER_INVALID},
  };
  for (const Case& c : cases) {
    uint16_t handle = 0xeeee;
    uint16_t status = 0xeeee;
    const bool ok = DOS_OpenFileExtended(c.path, OPEN_READWRITE, 0, c.action, &handle, &status);
    EXPECT_EQ(c.ok, ok) << c.path << " " << c.action;
    if (ok) {
      EXPECT_EQ(c.status_or_error, status) << c.path << " " << c.action;
      // Closing after each success keeps the final check meaningful, since any entry still in
      // Files then comes from a failed row.
      DOS_CloseFile(handle);
    } else {
      EXPECT_EQ(c.status_or_error, dos.errorcode) << c.path << " " << c.action;
    }
  }
  for (Bitu i = 3; i < DOS_FILES; i++) EXPECT_EQ(nullptr, Files[i]) << i;
}

TEST_F(DosFiles, TemporaryFilesGetEightLettersUnderTheDirectory) {
  // The generated name is appended in place, so the buffer needs room beyond the directory: 8
  // characters, a backslash and 8 letters give the 17 checked below.
  char name[DOS_PATHLENGTH + 16] = "C:\\GAMES";
  uint16_t handle;
  ASSERT_TRUE(DOS_CreateTempFile(name, &handle));
  const std::string full = name;
  ASSERT_EQ(17u, full.size()) << full;
  EXPECT_EQ("C:\\GAMES\\", full.substr(0, 9));
  for (char c : full.substr(9)) EXPECT_TRUE(c >= 'A' && c <= 'Z') << full;
  EXPECT_TRUE(m.c->Has("GAMES\\" + full.substr(9)));
  // A path too long to be canonical is refused before anything is appended.
  reg_ah = 0x5a;
  // 200 letters pass the 79-character limit, and the unchanged string afterwards shows that the
  // call failed before writing to guest memory.
  Path(0x100, std::string(200, 'A'));
  reg_dx = 0x100;
  reg_cx = 0;
  EXPECT_TRUE(Carry(m.Int21()));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, reg_ax);
  EXPECT_EQ(std::string(200, 'A'), GuestString(0x100));
}

TEST_F(DosFiles, Int21ReadAndWriteClampTheCountAtTheEndOfTheSegment) {
  uint16_t handle;
  ASSERT_TRUE(DOS_CreateFile("C:\\BIG.DAT", 0, &handle));
  struct Case {
    uint16_t dx, cx, written;
  };
  // The rows fit a limit that counts just the low four bits of DX. For 0x000f and 0xffff the sum
  // passes 0x10000, so 0x10000 - 0xf = 0xfff1 bytes are written. DX 0x0010 has low bits of 0 and
  // gets its full 0xffff, and 8 + 0xfff2 fits as well.
  for (const Case& c : {Case{0x000f, 0xffff, 0xfff1}, Case{0x0010, 0xffff, 0xffff}, Case{0x0008, 0xfff2, 0xfff2},
                        Case{0x000f, 0x1000, 0x1000}}) {
    uint32_t pos = 0;
    DOS_SeekFile(handle, &pos, DOS_SEEK_SET);
    // A write of 0 bytes at position 0 empties the file, so the size checked below is due to this
    // row alone and not to a longer row before it.
    uint16_t zero = 0;
    DOS_WriteFile(handle, nullptr, &zero);
    reg_ah = 0x40;
    reg_bx = handle;
    reg_cx = c.cx;
    reg_dx = c.dx;
    EXPECT_FALSE(Carry(m.Int21()));
    EXPECT_EQ(c.written, reg_ax) << std::hex << c.dx << " " << c.cx;
    EXPECT_EQ(c.written, m.c->Contents("BIG.DAT").size());
  }
}

TEST_F(DosFiles, Int21ReadChargesFourCyclesPerByteEvenForAnError) {
  CPU_Cycles = 1000;
  // The counter may not start at 0, so the test compares against its value before the call.
  const int64_t removed = CPU_IODelayRemoved;
  reg_ah = 0x3f;
  reg_bx = 15;  // not open
  reg_cx = 100;
  reg_dx = 0;
  EXPECT_TRUE(Carry(m.Int21()));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, reg_ax);
  // The 24 cycles are charged for the 100 bytes requested although nothing is read, and the same
  // amount is added to CPU_IODelayRemoved.
  EXPECT_EQ(1000 - 24, CPU_Cycles);
  EXPECT_EQ(removed + 24, CPU_IODelayRemoved);
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("C:\\ROOT.TXT", OPEN_READ, &handle));
  CPU_Cycles = 30;
  reg_ah = 0x3f;
  reg_bx = handle;
  reg_cx = 100;
  EXPECT_FALSE(Carry(m.Int21()));
  EXPECT_EQ(10, reg_ax);
  EXPECT_EQ("0123456789", GuestString(0).substr(0, 10));
  EXPECT_EQ(5, CPU_Cycles);  // never fewer than five left
  // The cycle counter is not part of the fixture, so the small value set here is cleared again.
  CPU_Cycles = 0;
}

TEST_F(DosFiles, Int21FileRows) {
  // Loads the registers afresh for each call, because results come back in AX and CX and would
  // spoil the next request. BX is not set, so rows that need a handle load their registers
  // themselves.
  auto call = [&](uint16_t ax, const std::string& path = "", uint16_t cx = 0) {
    reg_ax = ax;
    Path(0x100, path);
    reg_dx = 0x100;
    reg_cx = cx;
    return m.Int21(0x0203);
  };
  EXPECT_FALSE(Carry(call(0x3900, "C:\\NEWDIR")));
  EXPECT_EQ(5, reg_ax);
  EXPECT_TRUE(m.c->Has("NEWDIR"));
  // AL 2 is no valid subfunction here and gives error 1, even though the file exists.
  EXPECT_TRUE(Carry(call(0x4302, "C:\\ROOT.TXT")));
  EXPECT_EQ(1, reg_ax);
  EXPECT_FALSE(Carry(call(0x4301, "C:\\ROOT.TXT", DOS_ATTR_READ_ONLY)));
  EXPECT_EQ(0x0202, reg_ax);
  EXPECT_FALSE(Carry(call(0x4300, "C:\\ROOT.TXT")));
  EXPECT_EQ(DOS_ATTR_ARCHIVE, reg_cx);  // the attributes stayed
  EXPECT_TRUE(Carry(call(0x4301, "C:\\NOPE.TXT")));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, reg_ax);

  // 5Bh creates new files only. It must refuse an existing one without leaving an entry open,
  // which the loop over Files checks.
  EXPECT_TRUE(Carry(call(0x5b00, "C:\\ROOT.TXT")));
  EXPECT_EQ(DOSERR_FILE_ALREADY_EXISTS, reg_ax);
  for (Bitu i = 3; i < DOS_FILES; i++) EXPECT_EQ(nullptr, Files[i]) << i;
  EXPECT_FALSE(Carry(call(0x5b00, "C:\\FRESH.TXT")));
  // The handle is saved at once, since the next call overwrites AX.
  const uint16_t fresh = reg_ax;

  // 57h AL=1 sets the stamp that AL=0 reads back.
  reg_ax = 0x5700;
  reg_bx = fresh;
  EXPECT_FALSE(Carry(m.Int21(0x0203)));
  EXPECT_EQ(0x645c, reg_cx);
  EXPECT_EQ(0x2d41, reg_dx);
  reg_ax = 0x5701;
  reg_bx = fresh;
  reg_cx = 0x1111;
  reg_dx = 0x2222;
  EXPECT_FALSE(Carry(m.Int21(0x0203)));
  reg_ax = 0x5700;
  reg_bx = fresh;
  EXPECT_FALSE(Carry(m.Int21(0x0203)));
  EXPECT_EQ(0x1111, reg_cx);
  EXPECT_EQ(0x2222, reg_dx);
  reg_ax = 0x5701;
  // Handle 19 is the last of the table and not open. Setting the stamp returns the error code in
  // AX, whereas reading it below fails with the carry flag alone.
  reg_bx = 19;
  EXPECT_TRUE(Carry(m.Int21()));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, reg_ax);
  reg_ax = 0x5700;
  reg_bx = 19;
  EXPECT_TRUE(Carry(m.Int21()));
  EXPECT_EQ(0x5700, reg_ax);  // AX stays

  Drives[2]->SetDir("GAMES\\DOOM");
  reg_ah = 0x47;
  // DL counts from 1 for A:, and 0 means the current drive. The directory is returned without
  // drive letter or leading backslash.
  reg_dl = 0;
  reg_si = 0x200;
  EXPECT_FALSE(Carry(m.Int21()));
  EXPECT_EQ(0x0100, reg_ax);
  EXPECT_EQ("GAMES\\DOOM", GuestString(0x200));
  reg_ah = 0x47;
  reg_dl = 9;  // I: is not there
  EXPECT_TRUE(Carry(m.Int21()));
  EXPECT_EQ(DOSERR_DRIVE_INVALID, reg_ax);

  reg_ah = 0x60;
  // The relative path starts from GAMES\DOOM, set above, so the two dots lead to GAMES; the result
  // is in upper case and includes the drive.
  Path(0x100, "..\\x.txt");
  reg_si = 0x100;
  reg_di = 0x300;
  EXPECT_FALSE(Carry(m.Int21()));
  EXPECT_EQ("C:\\GAMES\\X.TXT", GuestString(0x300));

  EXPECT_TRUE(Carry(call(0x5c00)));
  EXPECT_EQ(1, reg_ax);
}

TEST_F(DosFiles, DriveParameterBlocksOnlyForFixedDrives) {
  // A: must be present for this check: the 0xff below then comes from the kind of drive and not
  // from an empty slot.
  Drives[0] = new MemoryDrive("", true);
  reg_ah = 0x32;
  reg_dl = 1;  // A:
  m.Int21();
  EXPECT_EQ(0xff, reg_al);
  reg_ah = 0x32;
  reg_dl = 3;  // C:
  m.Int21();
  EXPECT_EQ(0, reg_al);
  EXPECT_EQ(dos.tables.dpb, SegValue(ds));
  EXPECT_EQ(18, reg_bx);
  reg_ah = 0x1c;
  reg_dl = 3;
  m.Int21();
  // AL is sectors per cluster, CX bytes per sector and DX the number of clusters: 8 * 512 * 2000
  // gives 8,192,000 bytes.
  EXPECT_EQ(8, reg_al);
  EXPECT_EQ(512, reg_cx);
  EXPECT_EQ(2000, reg_dx);
  // The media byte is returned as DS:BX, so the two registers are joined into one far pointer
  // before the comparison.
  EXPECT_EQ(RealMake(SegValue(ds), reg_bx), dos.tables.mediaid + 18);
  reg_ah = 0x36;
  reg_dl = 0;
  m.Int21();
  // 36h returns the sectors per cluster in AX and the free clusters in BX. For a drive that is not
  // there AX is 0xffff, which the last call checks with drive number 20.
  EXPECT_EQ(8, reg_ax);
  EXPECT_EQ(1000, reg_bx);
  reg_ah = 0x36;
  reg_dl = 20;
  m.Int21();
  EXPECT_EQ(0xffff, reg_ax);
}

}  // namespace
