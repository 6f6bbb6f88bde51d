// The local directory drive on temporary directories, through the kernel's
// file services as programs use them and through the drive directly: 8.3
// names, file modes, truncation, seeks, deletion of open files, labels,
// host changes and refreshes, directories, and the table of paths that
// must never reach a host file outside the mount.
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "drives/drive_local.h"
#include "machine/inout.h"
#include "support/drive_fixture.h"

namespace {

class LocalDriveTest : public DriveFixture {
protected:
  localDrive* drive = nullptr;
  void SetUp() override { drive = MountLocal(); }
  localDrive* MountLocal(uint8_t media = 0xf8, char letter = 'D') {
    return Mount(letter, new localDrive((tmp.path() + "/").c_str(), 512, 32, 32765, 16000, media));
  }
  void Rescan() { drive->EmptyCache(); }
};

TEST_F(LocalDriveTest, ListsHostNamesAsShortNames) {
  tmp.write("readme.txt", "r");
  tmp.write("My Long File Name.text", "m");
  std::filesystem::create_directories(tmp.file("Sub Dir"));
  Rescan();
  auto found = Search("D:\\*.*");
  std::vector<std::string> names;
  for (const FoundEntry& e : found) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "SUBDIR~1", "MYLONG~1.TEX", "README.TXT"}));
  EXPECT_EQ(found[2].attr, DOS_ATTR_DIRECTORY);
  EXPECT_EQ(found[4].attr, DOS_ATTR_ARCHIVE);
  EXPECT_EQ(found[4].size, 1u);
  // Without the directory bit, directories are left out.
  EXPECT_EQ(Names("D:\\*.*", 0), (std::vector<std::string>{"MYLONG~1.TEX", "README.TXT"}));
  EXPECT_EQ(ReadFile("D:\\MYLONG~1.TEX"), "m");
  EXPECT_TRUE(WriteFile("D:\\SUBDIR~1\\NEW.TXT", "inside"));
  EXPECT_EQ(tmp.read("Sub Dir/NEW.TXT"), "inside");
}

TEST_F(LocalDriveTest, FileRoundTripThroughTheKernel) {
  ASSERT_TRUE(WriteFile("D:\\ROUND.DAT", "0123456789"));
  EXPECT_EQ(tmp.read("ROUND.DAT"), "0123456789");
  EXPECT_TRUE(Has(Names("D:\\*.DAT"), "ROUND.DAT"));  // the new file is in the cached listing
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("D:\\ROUND.DAT", OPEN_READWRITE, &handle));
  uint32_t pos = 4;
  ASSERT_TRUE(DOS_SeekFile(handle, &pos, DOS_SEEK_SET));
  uint8_t bytes[3] = {'a', 'b', 'c'};
  uint16_t count = 3;
  ASSERT_TRUE(DOS_WriteFile(handle, bytes, &count));
  // Reading after writing returns the bytes that follow.
  count = 2;
  ASSERT_TRUE(DOS_ReadFile(handle, bytes, &count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 2), "78");
  DOS_CloseFile(handle);
  EXPECT_EQ(tmp.read("ROUND.DAT"), "0123abc789");

  ASSERT_TRUE(DOS_Rename("D:\\ROUND.DAT", "D:\\MOVED.DAT"));
  EXPECT_FALSE(std::filesystem::exists(tmp.file("ROUND.DAT")));
  EXPECT_EQ(ReadFile("D:\\MOVED.DAT"), "0123abc789");
  ASSERT_TRUE(DOS_UnlinkFile("D:\\MOVED.DAT"));
  EXPECT_FALSE(std::filesystem::exists(tmp.file("MOVED.DAT")));
  EXPECT_FALSE(DOS_UnlinkFile("D:\\MOVED.DAT"));
  EXPECT_EQ(dos.errorcode, DOSERR_FILE_NOT_FOUND);
}

TEST_F(LocalDriveTest, AccessModes) {
  tmp.write("F.TXT", "data");
  Rescan();
  DOS_File* file = nullptr;
  dos.errorcode = 0;
  EXPECT_FALSE(drive->FileOpen(&file, "F.TXT", 3));
  EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_CODE_INVALID);
  EXPECT_FALSE(drive->FileOpen(&file, "F.TXT", 5));
  ASSERT_TRUE(drive->FileOpen(&file, "F.TXT", 4));  // read-only like 0
  file->AddRef();
  uint8_t buffer[8];
  uint16_t count = 8;
  EXPECT_TRUE(file->Read(buffer, &count));
  EXPECT_EQ(count, 4);
  count = 1;
  EXPECT_FALSE(file->Write(buffer, &count));
  EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_DENIED);
  file->Close();
  delete file;

  ASSERT_TRUE(drive->FileOpen(&file, "F.TXT", OPEN_WRITE));
  file->AddRef();
  count = 4;
  dos.errorcode = 0;
  EXPECT_FALSE(file->Read(buffer, &count));
  EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_DENIED);
  EXPECT_EQ(file->GetInformation(), 0);
  file->Close();
  EXPECT_FALSE(file->IsOpen());
  delete file;
}

TEST_F(LocalDriveTest, ZeroLengthWriteTruncatesAndSeeksStayInRange) {
  tmp.write("BIG.BIN", std::string(100, 'x'));
  Rescan();
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("D:\\BIG.BIN", OPEN_READWRITE, &handle));
  uint32_t pos = uint32_t(-5);
  ASSERT_TRUE(DOS_SeekFile(handle, &pos, DOS_SEEK_SET));  // before the start: the end
  EXPECT_EQ(pos, 100u);
  pos = 10;
  ASSERT_TRUE(DOS_SeekFile(handle, &pos, DOS_SEEK_SET));
  uint16_t count = 0;
  ASSERT_TRUE(DOS_WriteFile(handle, nullptr, &count));
  DOS_CloseFile(handle);
  EXPECT_EQ(std::filesystem::file_size(tmp.file("BIG.BIN")), 10u);
  DOS_File* file = nullptr;
  ASSERT_TRUE(drive->FileOpen(&file, "BIG.BIN", OPEN_READ));
  pos = 0;
  EXPECT_FALSE(file->Seek(&pos, 3));
  delete file;
}

TEST_F(LocalDriveTest, DeletingAnOpenFileClosesItsHandles) {
  ASSERT_TRUE(WriteFile("D:\\OPEN.TXT", "busy"));
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("D:\\OPEN.TXT", OPEN_READ, &handle));
  EXPECT_TRUE(DOS_UnlinkFile("D:\\OPEN.TXT"));
  EXPECT_FALSE(std::filesystem::exists(tmp.file("OPEN.TXT")));
  DOS_CloseFile(handle);
}

TEST_F(LocalDriveTest, VolumeLabelSearches) {
  std::filesystem::create_directories(tmp.file("SUB"));
  tmp.write("SUB/A.TXT", "a");
  Rescan();
  EXPECT_FALSE(DOS_FindFirst("D:\\*.*", DOS_ATTR_VOLUME));
  EXPECT_EQ(dos.errorcode, DOSERR_NO_MORE_FILES);  // no label yet
  drive->name_cache.SetLabel("games", false, true);
  auto label_of = [](const char* pattern) {
    if (!DOS_FindFirst(pattern, DOS_ATTR_VOLUME)) return std::string("none");
    char name[DOS_NAMELENGTH_ASCII];
    uint32_t size;
    uint16_t date, time;
    uint8_t attr;
    DOS_DTA(DOS_GetCurrentDTA()).GetResult(name, size, date, time, attr);
    EXPECT_EQ(attr, DOS_ATTR_VOLUME);
    return std::string(name);
  };
  EXPECT_EQ(label_of("D:\\*.*"), "GAMES");
  // The label alone is found in a subdirectory too ...
  EXPECT_EQ(label_of("D:\\SUB\\*.*"), "GAMES");
  // ... but attributes that merely include the label bit give it in the
  // root only, first.
  auto root = Names("D:\\*.*", DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY);
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root[0], "GAMES");
  EXPECT_FALSE(Has(Names("D:\\SUB\\*.*", DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY), "GAMES"));
}

// A host folder keeps no label entry: creating a label (LABEL, an FCB
// create with the volume attribute) is refused with access denied and
// leaves no host file behind.
TEST_F(LocalDriveTest, CreatingALabelIsRefused) {
  uint16_t handle;
  EXPECT_FALSE(DOS_CreateFile("D:\\MYDISK", DOS_ATTR_VOLUME, &handle));
  EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_DENIED);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  EXPECT_FALSE(DOS_FindFirst("D:\\*.*", DOS_ATTR_VOLUME));
}

TEST_F(LocalDriveTest, HostChangesAreSeenAfterARefreshOrOnFloppies) {
  EXPECT_FALSE(Has(Names("D:\\*.*"), "LATER.TXT"));
  tmp.write("LATER.TXT", "x");
  EXPECT_FALSE(Has(Names("D:\\*.*"), "LATER.TXT"));  // the cached listing
  Rescan();
  EXPECT_TRUE(Has(Names("D:\\*.*"), "LATER.TXT"));

  drive = MountLocal(0xf0);  // a floppy: every search reads the host again
  tmp.write("FLOPPY.TXT", "x");
  EXPECT_TRUE(Has(Names("D:\\*.*"), "FLOPPY.TXT"));
}

// Searches keep the host stat of an entry until the drive changes the file
// or the listing is read again.
TEST_F(LocalDriveTest, SearchesSeeTheSizesTheDriveWrote) {
  auto size_of = [](const char* pattern) {
    auto found = Search(pattern);
    return found.size() == 1 ? found[0].size : uint32_t(-1);
  };
  ASSERT_TRUE(WriteFile("D:\\GROW.DAT", std::string(10, 'g')));
  EXPECT_EQ(size_of("D:\\GROW.DAT"), 10u);
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("D:\\GROW.DAT", OPEN_READWRITE, &handle));
  uint32_t pos = 0;
  DOS_SeekFile(handle, &pos, DOS_SEEK_END);
  uint16_t count = 20;
  ASSERT_TRUE(DOS_WriteFile(handle, reinterpret_cast<const uint8_t*>("01234567890123456789"), &count));
  DOS_CloseFile(handle);
  EXPECT_EQ(size_of("D:\\GROW.DAT"), 30u);
  ASSERT_TRUE(DOS_CreateFile("D:\\GROW.DAT", 0, &handle));  // truncated
  EXPECT_EQ(size_of("D:\\GROW.DAT"), 0u);
  DOS_CloseFile(handle);
  // A change made on the host shows after a refresh.
  tmp.write("GROW.DAT", std::string(99, 'h'));
  EXPECT_EQ(size_of("D:\\GROW.DAT"), 0u);
  Rescan();
  EXPECT_EQ(size_of("D:\\GROW.DAT"), 99u);
}

TEST_F(LocalDriveTest, DirectoriesAndStats) {
  ASSERT_TRUE(DOS_MakeDir("D:\\NEWDIR"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.file("NEWDIR")));
  EXPECT_TRUE(drive->TestDir("NEWDIR"));
  EXPECT_TRUE(drive->TestDir(""));
  EXPECT_FALSE(drive->TestDir("NOPE"));
  uint16_t attr = 0;
  ASSERT_TRUE(drive->GetFileAttr("NEWDIR", &attr));
  EXPECT_EQ(attr, 0x30);
  EXPECT_FALSE(drive->FileExists("NEWDIR"));
  ASSERT_TRUE(WriteFile("D:\\NEWDIR\\IN.TXT", "12345"));
  EXPECT_TRUE(drive->FileExists("NEWDIR\\IN.TXT"));
  FileStat_Block stat;
  ASSERT_TRUE(drive->FileStat("NEWDIR\\IN.TXT", &stat));
  EXPECT_EQ(stat.size, 5u);
  EXPECT_GE(stat.date >> 9, 40);  // 2020 or later
  EXPECT_FALSE(DOS_RemoveDir("D:\\NEWDIR"));  // not empty
  ASSERT_TRUE(DOS_UnlinkFile("D:\\NEWDIR\\IN.TXT"));
  ASSERT_TRUE(DOS_RemoveDir("D:\\NEWDIR"));
  EXPECT_FALSE(std::filesystem::exists(tmp.file("NEWDIR")));
  EXPECT_FALSE(Has(Names("D:\\*.*"), "NEWDIR"));
  uint16_t bytes, clusters, free;
  uint8_t sectors;
  ASSERT_TRUE(drive->AllocationInfo(&bytes, &sectors, &clusters, &free));
  EXPECT_EQ(bytes, 512);
  EXPECT_EQ(sectors, 32);
  EXPECT_EQ(clusters, 32765);
  EXPECT_EQ(free, 16000);
  EXPECT_EQ(drive->GetMediaByte(), 0xf8);
}

// Host times outside what a directory entry holds show as its first and
// last stamps (1980-01-01 00:00:00, 2107-12-31 23:59:58), in listings and
// on open files, not as a wrapped year.
TEST_F(LocalDriveTest, HostTimesOutsideTheDosRangeAreClamped) {
  auto local_time = [](int year) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = 5;
    t.tm_mday = 15;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
  };
  const uint16_t first_date = 0 << 9 | 1 << 5 | 1, first_time = 0;
  const uint16_t last_date = 127 << 9 | 12 << 5 | 31, last_time = 23 << 11 | 59 << 5 | 29;
  const struct {
    const char* name;
    int year;
    uint16_t date, time;
  } cases[] = {{"OLD.TXT", 1975, first_date, first_time}, {"NEW.TXT", 2150, last_date, last_time}};
  for (const auto& c : cases) {
    tmp.write(c.name, "x");
    const time_t when = local_time(c.year);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tmp.file(c.name).c_str(), times, 0), 0);
  }
  Rescan();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FoundEntry> found = Search((std::string("D:\\") + c.name).c_str());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].date, c.date);
    EXPECT_EQ(found[0].time, c.time);
    uint16_t handle, time = 0, date = 0;
    ASSERT_TRUE(DOS_OpenFile((std::string("D:\\") + c.name).c_str(), OPEN_READ, &handle));
    EXPECT_TRUE(DOS_GetFileDate(handle, &time, &date));
    DOS_CloseFile(handle);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
}

TEST_F(LocalDriveTest, ReadsClearTheCascadeMask) {
  tmp.write("R.TXT", "r");
  Rescan();
  IO_WriteB(0x21, IO_ReadB(0x21) | 0x04);
  ASSERT_EQ(IO_ReadB(0x21) & 0x04, 0x04);
  ReadFile("D:\\R.TXT");
  EXPECT_EQ(IO_ReadB(0x21) & 0x04, 0);
}

// Every way out of the mount must fail, and nothing outside may change.
TEST_F(LocalDriveTest, PathsOutOfTheMountAllFail) {
  testsupport::TempDir outside;
  outside.write("SECRET.TXT", "secret");
  std::filesystem::create_directories(tmp.file("SUB"));
  symlink(outside.file("SECRET.TXT").c_str(), tmp.file("LINKFILE").c_str());
  symlink(outside.path().c_str(), tmp.file("LINKDIR").c_str());
  symlink(outside.file("CREATED.TXT").c_str(), tmp.file("DANGLING").c_str());
  std::filesystem::create_directories(tmp.file("INNER"));
  symlink(tmp.file("INNER").c_str(), tmp.file("OKLINK").c_str());  // a link that stays inside works
  tmp.write("INNER/OK.TXT", "fine");
  Rescan();

  char dots[DOS_NAME_LEN], dot[DOS_NAME_LEN];
  DOS_Drive_Cache::HashedShortName("..", dots);
  DOS_Drive_Cache::HashedShortName(".", dot);
  const std::string up = std::string(dots) + "\\";
  // The base's parent holds the temporary directory: a name through ".."
  // would be that directory's name.
  const std::string sibling = std::filesystem::path(outside.path()).filename().string();
  const std::vector<std::string> names = {
      "..\\" + sibling + "\\SECRET.TXT",
      "SUB\\..\\..\\" + sibling + "\\SECRET.TXT",
      up + sibling + "\\SECRET.TXT",
      std::string(dot) + "\\LINKFILE",
      "\\" + outside.file("SECRET.TXT").substr(1),
      outside.file("SECRET.TXT"),
      "C:SECRET.TXT",
      "LINKFILE",
      "LINKDIR\\SECRET.TXT",
      "DANGLING",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    DOS_File* file = nullptr;
    EXPECT_FALSE(drive->FileOpen(&file, name.c_str(), OPEN_READ));
    EXPECT_FALSE(drive->FileOpen(&file, name.c_str(), OPEN_READWRITE));
    EXPECT_FALSE(drive->FileCreate(&file, name.c_str(), 0));
    EXPECT_FALSE(drive->FileExists(name.c_str()));
    uint16_t attr;
    EXPECT_FALSE(drive->GetFileAttr(name.c_str(), &attr));
    FileStat_Block stat;
    EXPECT_FALSE(drive->FileStat(name.c_str(), &stat));
    EXPECT_FALSE(drive->FileUnlink(name.c_str()));
    EXPECT_FALSE(drive->Rename(name.c_str(), "GOT.TXT"));
    EXPECT_FALSE(drive->Rename("SUB", name.c_str()));
    EXPECT_FALSE(drive->MakeDir(name.c_str()));
    EXPECT_FALSE(drive->RemoveDir(name.c_str()));
    // A host name, when given, names something inside the mount.
    char host[CROSS_LEN];
    if (drive->GetSystemFilename(host, name.c_str())) {
      EXPECT_EQ(std::string(host).rfind(tmp.path() + "/", 0), 0u) << host;
      EXPECT_EQ(std::string(host).find(".."), std::string::npos) << host;
      EXPECT_FALSE(std::filesystem::exists(host)) << host;
    }
    EXPECT_EQ(drive->GetSystemFilePtr(name.c_str(), "rb"), nullptr);
  }
  for (const char* dir : {"LINKDIR", "..", "SUB\\.."}) {
    EXPECT_FALSE(drive->TestDir(dir)) << dir;
    DOS_DTA dta(DOS_GetCurrentDTA());
    dta.SetupSearch(3, 0x37, "????????.???");
    EXPECT_FALSE(drive->FindFirst(dir, dta)) << dir;
  }
  // Searches do not list links that lead out; "." and ".." stay.
  auto listed = Names("D:\\*.*");
  EXPECT_FALSE(Has(listed, "LINKFILE"));
  EXPECT_FALSE(Has(listed, "LINKDIR"));
  EXPECT_FALSE(Has(listed, "DANGLING"));
  EXPECT_TRUE(Has(listed, "OKLINK"));
  EXPECT_TRUE(Has(listed, ".."));
  EXPECT_EQ(ReadFile("D:\\OKLINK\\OK.TXT"), "fine");
  // Nothing outside was touched.
  EXPECT_EQ(outside.read("SECRET.TXT"), "secret");
  EXPECT_FALSE(std::filesystem::exists(outside.file("CREATED.TXT")));
  EXPECT_FALSE(std::filesystem::exists(outside.file("GOT.TXT")));
}

}  // namespace
