// ISO image drives on images made with xorriso and High Sierra sectors
// built here, audio-only and file-system-less discs, and host directories
// mounted as CD-ROM drives.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/cd_fixture.h"
#include "drives/drive_cdrom.h"
#include "drives/drive_iso.h"

namespace {

namespace fs = std::filesystem;

// Runs isoDrive and cdromDrive through the DOS file services and through direct calls on the drive
// object. Before each test SetUp builds a small host tree and turns it into an ISO image; tests
// that need other media write their own images into tmp. MountIso constructs the drive and hands
// it to the fixture's Mount, after which paths such as D:\FILE.TXT reach it.
class IsoDriveTest : public CdFixture {
protected:
  std::string iso;
  void SetUp() override {
    CdFixture::SetUp();
    // Makes the GAMES and DEEP levels too, so the writes below find their directories.
    fs::create_directories(tmp.file("src/GAMES/DEEP/DEEPER"));
    tmp.write("src/GAMES/SETUP.EXE", "setup program");
    tmp.write("src/GAMES/DEEP/DEEPER/END.TXT", "the end");
    tmp.write("src/LONGFILENAME.TEXT", "long");
    tmp.write("src/FILE.TXT", std::string(5000, 'f'));
    iso = MakeIso("game.iso", tmp.file("src"), "-V GAME");
  }
  // Returns nullptr whenever the constructor reports an error, even the expected one, and deletes
  // the drive itself. Callers expecting success must therefore assert the pointer before using it.
  // Starting error at -1 makes a constructor that never sets it fail the check.
  isoDrive* MountIso(char letter, const std::string& path, int expected_error = 0) {
    int error = -1;
    auto* drive = new isoDrive(letter, path.c_str(), 0xf8, error);
    EXPECT_EQ(error, expected_error);
    if (error) {
      delete drive;
      return nullptr;
    }
    return Mount(letter, drive);
  }
};

TEST_F(IsoDriveTest, ListsAndReadsTheFileSystem) {
  isoDrive* drive = MountIso('D', iso);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(std::string(drive->GetInfo()), "isoDrive " + iso);
  EXPECT_STREQ(drive->GetLabel(), "GAME");
  auto root = Names("D:\\*.*");
  EXPECT_FALSE(Has(root, "."));  // the root lists no "." and ".."
  EXPECT_FALSE(Has(root, ".."));
  EXPECT_TRUE(Has(root, "GAMES"));
  EXPECT_TRUE(Has(root, "FILE.TXT"));
  EXPECT_TRUE(Has(root, "LONGFILE.TEX"));  // cut to 8.3
  auto sub = Names("D:\\GAMES\\*.*");
  ASSERT_GE(sub.size(), 3u);
  EXPECT_EQ(sub[0], ".");
  EXPECT_EQ(sub[1], "..");
  EXPECT_EQ(ReadFile("D:\\GAMES\\SETUP.EXE"), "setup program");
  EXPECT_EQ(ReadFile("D:\\GAMES\\DEEP\\DEEPER\\END.TXT"), "the end");
  EXPECT_EQ(ReadFile("D:\\FILE.TXT"), std::string(5000, 'f'));
  uint16_t attr;
  ASSERT_TRUE(drive->GetFileAttr("GAMES", &attr));
  // 31h is directory (10h) plus archive (20h) plus read-only (01h); the file below has the same
  // without the directory bit, 21h.
  EXPECT_EQ(attr, 0x31);
  ASSERT_TRUE(drive->GetFileAttr("FILE.TXT", &attr));
  EXPECT_EQ(attr, 0x21);
  EXPECT_TRUE(drive->TestDir("GAMES\\DEEP"));
  EXPECT_FALSE(drive->TestDir("FILE.TXT"));
  EXPECT_EQ(Names("D:\\*.*", DOS_ATTR_VOLUME)[0], "GAME");
  DOS_DTA dta(DOS_GetCurrentDTA());
  // Drive 3 is D, counting from A as 0. Attribute 37h asks for every kind of entry except the
  // volume label (08h).
  dta.SetupSearch(3, 0x37, "????????.???");
  EXPECT_FALSE(drive->FindFirst("NOPE", dta, false));
  EXPECT_EQ(dos.errorcode, DOSERR_PATH_NOT_FOUND);
  // An iterator number written into the DTA by a program is checked.
  dta.SetDirID(0xffff);
  EXPECT_FALSE(drive->FindNext(dta));
  uint16_t bytes, clusters, free;
  uint8_t sectors;
  drive->AllocationInfo(&bytes, &sectors, &clusters, &free);
  EXPECT_EQ(bytes, 2048);
  EXPECT_EQ(clusters, 65535);
  EXPECT_EQ(free, 0);
}

TEST_F(IsoDriveTest, ReadOnlyFilesAndTheirSeeks) {
  isoDrive* drive = MountIso('D', iso);
  ASSERT_NE(drive, nullptr);
  DOS_File* file = nullptr;
  EXPECT_FALSE(drive->FileOpen(&file, "FILE.TXT", OPEN_WRITE));
  EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_DENIED);
  // Read/write access is granted on a read-only medium, unlike write-only access above; the
  // refusal comes at the write instead.
  ASSERT_TRUE(drive->FileOpen(&file, "FILE.TXT", OPEN_READWRITE));
  uint8_t buffer[16];
  uint16_t count = 4;
  dos.errorcode = 0;
  EXPECT_FALSE(file->Write(buffer, &count));  // the first write fails, no error code
  EXPECT_EQ(dos.errorcode, 0);
  EXPECT_EQ(file->GetInformation(), 0x40);
  EXPECT_EQ(file->attr, 0x21);
  uint32_t pos = 10;
  // Method 2 counts from the end: 5000 + 10 is cut back to the file size, and the new position is
  // returned in pos.
  ASSERT_TRUE(file->Seek(&pos, 2));  // 10 past the end
  EXPECT_EQ(pos, 5000u);
  // The offset is unsigned but taken as signed, so this wraps to a step back: 5000 - 16 = 4984.
  // The read of 16 then ends exactly at 5000, and the next one succeeds with a count of 0, which
  // is how DOS reports end of file.
  pos = uint32_t(-16);
  ASSERT_TRUE(file->Seek(&pos, 1));  // 16 back from the current position
  EXPECT_EQ(pos, 4984u);
  count = 16;
  ASSERT_TRUE(file->Read(buffer, &count));
  EXPECT_EQ(count, 16);
  count = 16;
  ASSERT_TRUE(file->Read(buffer, &count));
  EXPECT_EQ(count, 0);
  pos = 0;
  EXPECT_FALSE(file->Seek(&pos, 3));
  // FILE.TXT exists, so access denied cannot be confused with a failed lookup. The code is cleared
  // on each pass so that one left by the previous call cannot satisfy the check.
  for (auto change : {&isoDrive::FileUnlink, &isoDrive::MakeDir, &isoDrive::RemoveDir}) {
    dos.errorcode = 0;
    EXPECT_FALSE((drive->*change)("FILE.TXT"));
    EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_DENIED);
  }
  // Unmounted under the open file: reads fail cleanly.
  Drives[3] = nullptr;
  EXPECT_EQ(drive->UnMount(), 0);
  count = 4;
  EXPECT_FALSE(file->Read(buffer, &count));
  EXPECT_TRUE(file->Close());
  delete file;
}

// A High Sierra disc built sector by sector: the descriptor at sector 16,
// the root directory at 18, a file at 19.
TEST_F(IsoDriveTest, HighSierraDiscs) {
  // Sectors 0 to 19, so the file's sector is the last one in the image.
  std::string image(20 * 2048, '\0');
  auto record = [](uint32_t extent, uint32_t length, uint8_t flags, const std::string& id) {
    // A record is 33 fixed bytes plus the identifier, padded to an even length: "OLD.TXT;1" gives
    // 33 + 9 = 42, while "NOEXT.;1" needs a pad byte, 33 + 8 + 1 = 42.
    std::string r(33 + id.size() + (id.size() % 2 ? 0 : 1), '\0');
    r[0] = char(r.size());
    // Only the little-endian copies of extent and length are filled in; the big-endian copies
    // behind them stay zero.
    for (int i = 0; i < 4; i++) {
      r[size_t(2 + i)] = char(extent >> (8 * i));
      r[size_t(10 + i)] = char(length >> (8 * i));
    }
    r[18] = 95;  // 1995
    r[19] = 6;
    r[20] = 15;
    r[24] = char(flags);  // High Sierra keeps the flags at 24
    r[32] = char(id.size());
    r.replace(33, id.size(), id);
    return r;
  };
  std::string& s = image;
  const size_t pvd = 16 * 2048;
  // High Sierra puts the descriptor type at byte 8 and the identifier at 9, where ISO 9660 has
  // them at 0 and 1. The root record sits at 180 instead of 156 and takes 34 bytes, 33 plus a
  // one-byte identifier.
  s[pvd + 8] = 1;
  s.replace(pvd + 9, 5, "CDROM");
  s[pvd + 14] = 1;
  s.replace(pvd + 180, 34, record(18, 2048, 2, std::string(1, '\0')));
  // Identifiers 0 and 1 stand for the directory itself and its parent; for the root both point to
  // sector 18. The two files share sector 19, so both read "hello".
  std::string dir = record(18, 2048, 2, std::string(1, '\0')) + record(18, 2048, 2, std::string(1, '\1')) +
                    record(19, 5, 0, "OLD.TXT;1") + record(19, 5, 0, "NOEXT.;1");
  s.replace(18 * 2048, dir.size(), dir);
  s.replace(19 * 2048, 5, "hello");
  tmp.write("hsf.iso", image);
  isoDrive* drive = MountIso('D', tmp.file("hsf.iso"));
  ASSERT_NE(drive, nullptr);
  auto names = Names("D:\\*.*");
  EXPECT_TRUE(Has(names, "OLD.TXT"));
  EXPECT_TRUE(Has(names, "NOEXT"));  // the trailing dot goes
  EXPECT_EQ(ReadFile("D:\\OLD.TXT"), "hello");
  EXPECT_EQ(ReadFile("D:\\NOEXT"), "hello");
  FileStat_Block stat;
  ASSERT_TRUE(drive->FileStat("OLD.TXT", &stat));
  // DOS dates count years from 1980 and the record from 1900, hence 95 - 80 = 15 in the year bits.
  EXPECT_EQ(stat.date, ((95 - 80) << 9) | (6 << 5) | 15);
}

TEST_F(IsoDriveTest, AudioDiscsAndDiscsWithoutAFileSystem) {
  // Ten raw audio sectors of 2352 bytes each.
  std::string audio(10 * 2352, '\0');
  tmp.write("audio.bin", audio);
  tmp.write("audio.cue", "FILE audio.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  isoDrive* drive = MountIso('D', tmp.file("audio.cue"));
  ASSERT_NE(drive, nullptr);
  EXPECT_STREQ(drive->GetLabel(), "Audio_CD");
  DOS_DTA dta(DOS_GetCurrentDTA());
  dta.SetupSearch(3, 0x37, "????????.???");
  EXPECT_FALSE(drive->FindFirst("", dta, false));
  EXPECT_EQ(dos.errorcode, DOSERR_PATH_NOT_FOUND);
  DOS_File* file = nullptr;
  EXPECT_FALSE(drive->FileOpen(&file, "ANY.TXT", 0));
  // Data without ISO 9660 or High Sierra: error 6.
  tmp.write("data.bin", std::string(40 * 2048, 'd'));
  tmp.write("data.cue", "FILE data.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
  // The image has 40 sectors, so sector 16 can be read but holds no descriptor. The failed mount
  // must not leave the letter registered with MSCDEX.
  MountIso('E', tmp.file("data.cue"), 6);
  EXPECT_FALSE(MSCDEX_HasDrive('E'));
}

TEST_F(IsoDriveTest, HostDirectoryAsACdRom) {
  fs::create_directories(tmp.file("cd/DATA"));
  tmp.write("cd/DATA/FILE.DAT", "on the disc");
  int error = -1;
  auto* drive = Mount('E', new cdromDrive('E', (tmp.file("cd") + "/").c_str(), 2048, 1, 65535, 0, 0xf8, error));
  // A mounted directory reports this code, not the 0 that MountIso expects from an image.
  EXPECT_EQ(error, MSCDEX_DIRECTORY_ADDED);
  EXPECT_EQ(std::string(drive->GetInfo()).rfind("CDRom ", 0), 0u);
  EXPECT_TRUE(drive->isRemote());
  EXPECT_TRUE(drive->isRemovable());
  // After the extension reports a new medium the host directory is read
  // again; otherwise the cached listing stands.
  tmp.write("cd/LATER.TXT", "later");
  EXPECT_TRUE(Has(Names("E:\\*.*"), "LATER.TXT"));  // the first check reports a change
  tmp.write("cd/LATEST.TXT", "latest");
  // The listing above used up the reported change, so this file exists on the host but stays out
  // of the cached listing.
  EXPECT_FALSE(Has(Names("E:\\*.*"), "LATEST.TXT"));
  // Read/write opens read-only; writing and stamping are refused.
  const auto before = fs::last_write_time(tmp.file("cd/DATA/FILE.DAT"));
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("E:\\DATA\\FILE.DAT", OPEN_READWRITE, &handle));
  uint16_t count = 1;
  EXPECT_FALSE(DOS_WriteFile(handle, reinterpret_cast<const uint8_t*>("x"), &count));
  EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_DENIED);
  dos.errorcode = 0;
  EXPECT_FALSE(DOS_SetFileDate(handle, 0x645c, 0x2622));
  EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_DENIED);
  DOS_CloseFile(handle);
  // Compared after the handle is closed, so a time stamp applied only at closing would show up as
  // well.
  EXPECT_TRUE(fs::last_write_time(tmp.file("cd/DATA/FILE.DAT")) == before);
  EXPECT_EQ(tmp.read("cd/DATA/FILE.DAT"), "on the disc");
  uint16_t attr;
  ASSERT_TRUE(drive->GetFileAttr("DATA\\FILE.DAT", &attr));
  EXPECT_EQ(attr, 0x21);
  EXPECT_FALSE(DOS_UnlinkFile("E:\\DATA\\FILE.DAT"));
  EXPECT_FALSE(DOS_MakeDir("E:\\NEW"));
  // A label search gives the label as it is (case kept).
  drive->name_cache.SetLabel("My Disc", true, true);
  DOS_DTA dta(DOS_GetCurrentDTA());
  // The search names a subdirectory, yet asking for the volume attribute still yields the drive's
  // label.
  ASSERT_TRUE(DOS_FindFirst("E:\\DATA\\*.*", DOS_ATTR_VOLUME));
  char name[DOS_NAMELENGTH_ASCII];
  uint32_t size;
  uint16_t date, time;
  uint8_t found_attr;
  dta.GetResult(name, size, date, time, found_attr);
  EXPECT_STREQ(name, "My Disc");
}

}  // namespace
