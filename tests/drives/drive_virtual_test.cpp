// The built-in drive Z:: registered files newest first, case-blind names,
// the drive's one search, seeks, and files removed while open.
#include <gtest/gtest.h>

#include <string>

#include "support/drive_fixture.h"
#include "drives/drive_virtual.h"

namespace {

// Puts three files of known content on Z: and checks what the drive reports about them, both
// through the fixture's Search, Names and ReadFile and directly on Drives[25]. SetUp registers
// A.COM, B.COM and AUTOEXEC.BAT in that order before each test, and the expected listings rely on
// it. TearDown removes the same names, so no registration from here carries over into the next
// test.
class VirtualDriveTest : public DriveFixture {
protected:
  const uint8_t a_data[3] = {'a', 'a', 'a'};
  uint8_t b_data[100] = {};
  const char* autoexec = "@ECHO OFF\r\n";
  void SetUp() override {
    // Each byte holds its own offset, so a one-byte read shows where the file position was.
    for (int i = 0; i < 100; i++) b_data[i] = uint8_t(i);
    VFILE_Register("A.COM", a_data, 3);
    VFILE_Register("B.COM", b_data, 100);
    VFILE_Register("AUTOEXEC.BAT", reinterpret_cast<const uint8_t*>(autoexec), uint32_t(strlen(autoexec)));
  }
  void TearDown() override {
    for (const char* name : {"A.COM", "B.COM", "AUTOEXEC.BAT"}) VFILE_Remove(name);
  }
};

TEST_F(VirtualDriveTest, ListsNewestFirstWithItsFixedDate) {
  // The kernel's own program stubs are older: the pattern leaves them out.
  auto found = Search("Z:\\?.COM");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "B.COM");
  EXPECT_EQ(found[1].name, "A.COM");
  EXPECT_EQ(found[0].size, 100u);
  EXPECT_EQ(found[0].date, 0x2d41);
  EXPECT_EQ(found[0].time, 0x645c);
  EXPECT_EQ(found[0].attr, DOS_ATTR_ARCHIVE);
  auto names = Names("Z:\\*.*", DOS_ATTR_VOLUME);
  // Older registered files may follow, so only the label and the three newest are compared; the
  // min keeps a shorter list from being padded with empty names.
  names.resize(std::min<size_t>(names.size(), 4));
  EXPECT_EQ(names, (std::vector<std::string>{"VORLEN", "AUTOEXEC.BAT", "B.COM", "A.COM"}));
  // One search position for the whole drive: a new search restarts it.
  DOS_Drive* z = Drives[25];
  DOS_DTA dta(DOS_GetCurrentDTA());
  dta.SetupSearch(25, 0, "?.COM");
  ASSERT_TRUE(z->FindFirst("", dta, false));
  // Had the repeated call gone on from the first, the result would be A.COM.
  ASSERT_TRUE(z->FindFirst("", dta, false));
  char name[DOS_NAMELENGTH_ASCII];
  uint32_t size;
  uint16_t date, time;
  uint8_t attr;
  dta.GetResult(name, size, date, time, attr);
  EXPECT_STREQ(name, "B.COM");
}

TEST_F(VirtualDriveTest, OpensByNameIgnoringCaseAndRefusesChanges) {
  EXPECT_EQ(ReadFile("Z:\\autoexec.bat"), autoexec);
  DOS_Drive* z = Drives[25];
  DOS_File* file = nullptr;
  EXPECT_FALSE(z->FileOpen(&file, "DIR\\A.COM", 0));  // paths are not split
  // Cleared first, so the 0 read after MakeDir shows that it fails without setting an error.
  dos.errorcode = 0;
  EXPECT_FALSE(z->MakeDir("NEW"));
  EXPECT_EQ(dos.errorcode, 0);
  EXPECT_FALSE(z->FileCreate(&file, "NEW.COM", 0));
  EXPECT_FALSE(z->FileUnlink("A.COM"));
  EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_DENIED);
  ASSERT_TRUE(z->FileOpen(&file, "A.COM", 0));
  dos.errorcode = 0;
  EXPECT_FALSE(file->SetDateTime(0x645c, 0x2622));  // a read-only medium keeps its stamps
  EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_DENIED);
  delete file;
  EXPECT_EQ(z->UnMount(), 1);
  EXPECT_TRUE(z->TestDir(""));
  EXPECT_FALSE(z->TestDir("DIR"));
  uint16_t attr;
  ASSERT_TRUE(z->GetFileAttr("b.com", &attr));
  EXPECT_EQ(attr, DOS_ATTR_ARCHIVE);
  FileStat_Block stat;
  ASSERT_TRUE(z->FileStat("B.COM", &stat));
  EXPECT_EQ(stat.size, 100u);
}

TEST_F(VirtualDriveTest, SeeksAndRemovedFiles) {
  DOS_File* file = nullptr;
  ASSERT_TRUE(Drives[25]->FileOpen(&file, "B.COM", 0));
  // Type 2 counts from the end, with the offset as a wrapped negative: 100 - 16 = 84.
  uint32_t pos = uint32_t(-16);
  ASSERT_TRUE(file->Seek(&pos, 2));
  EXPECT_EQ(pos, 84u);
  uint8_t byte;
  uint16_t count = 1;
  ASSERT_TRUE(file->Read(&byte, &count));
  EXPECT_EQ(byte, 84);
  // 100 - 200 lies before the start, so the seek is refused; the position stays at 85, one past
  // the byte just read.
  pos = uint32_t(-200);
  EXPECT_FALSE(file->Seek(&pos, 2));
  pos = 0;
  ASSERT_TRUE(file->Seek(&pos, 7));  // other types report the position
  EXPECT_EQ(pos, 85u);
  count = 1;
  EXPECT_FALSE(file->Write(&byte, &count));
  EXPECT_EQ(file->GetInformation(), 0x40);
  // The open handle outlives the registration: the read still succeeds but delivers 0 bytes,
  // though the position 85 was inside the file.
  VFILE_Remove("B.COM");
  count = 10;
  ASSERT_TRUE(file->Read(b_data, &count));
  EXPECT_EQ(count, 0);
  delete file;
}

}  // namespace
