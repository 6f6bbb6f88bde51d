// Drives, directories and directory search on memory drives.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "support/dos_machine.h"

namespace {

// Runs the DOS directory, rename, delete, attribute and search calls against a small tree that
// SetUp builds on the memory drive C:. A call reports success by its result and the reason for a
// failure in dos.errorcode, so most failing calls are checked for both. A search keeps its state
// in the DTA, which SetUp places in scratch memory; FindFirst fills that block, and FindNext and
// the result reader work from it. The current directory and default drive carry over between the
// steps of a test.
class DosDirectories : public ::testing::Test {
protected:
  void SetUp() override {
    m.c->AddDir("GAMES");
    m.c->AddDir("GAMES\\DOOM");
    m.c->AddFile("GAMES\\DOOM\\DOOM.EXE", "MZ");
    m.c->AddFile("GAMES\\DOOM\\DOOM.WAD", "IWAD");
    m.c->AddFile("GAMES\\DOOM\\HIDDEN.SYS", "", DOS_ATTR_HIDDEN);
    m.c->AddFile("ROOT.TXT", "x");
    DOS_SetCurrentDTA(RealMake(DosMachine::kScratch, 0));
  }

  // Every name a search finds, with its attribute.
  static std::set<std::string> Search(const char* pattern, uint16_t attr) {
    std::set<std::string> found;
    for (bool ok = DOS_FindFirst(pattern, attr); ok; ok = DOS_FindNext()) {
      char name[DOS_NAMELENGTH_ASCII];
      uint32_t size;
      uint16_t date, time;
      uint8_t a;
      DOS_DTA(DOS_GetCurrentDTA()).GetResult(name, size, date, time, a);
      // A slash marks directories and # the volume label, so one set of strings checks names and
      // kinds together, whatever order the drive returns them in.
      found.insert(std::string(name) + (a & DOS_ATTR_DIRECTORY ? "/" : "") + (a & DOS_ATTR_VOLUME ? "#" : ""));
      if (found.size() > 50) break;
    }
    return found;
  }

  DosMachine m;
};

TEST_F(DosDirectories, ChangeDirectory) {
  struct Case {
    const char* path;
    bool ok;
    const char* dir;
  };
  // A trailing backslash is taken on a directory, as DOS kernels take it.
  const Case cases[] = {{"C:", false, ""},
                        {"GAMES\\", true, "GAMES"},
                        {"\\", true, ""},
                        {"GAMES\\DOOM", true, "GAMES\\DOOM"},
                        {"..", true, "GAMES"},
                        {"\\", true, ""},
                        {"NODIR", false, ""},
                        {"NODIR\\", false, ""},
                        {"ROOT.TXT\\", false, ""},
                        {"C:\\GAMES\\DOOM\\", true, "GAMES\\DOOM"},
                        {"C:\\GAMES", true, "GAMES"},
                        {"C:\\", true, ""},
                        {"", false, ""}};
  // Each case starts in the directory the previous one left, so the order matters: \".." gives
  // GAMES only because GAMES\DOOM came just before. The stored directory has no drive letter and
  // no leading backslash.
  for (const Case& c : cases) {
    EXPECT_EQ(c.ok, DOS_ChangeDir(c.path)) << c.path;
    if (c.ok) EXPECT_STREQ(c.dir, Drives[2]->working_dir) << c.path;
    else EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode) << c.path;
  }
}

TEST_F(DosDirectories, MakeAndRemoveDirectories) {
  // Making a directory that exists is access denied; a missing parent or a trailing backslash is
  // path not found.
  EXPECT_FALSE(DOS_MakeDir("C:\\GAMES"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos.errorcode);
  EXPECT_FALSE(DOS_MakeDir("C:\\NO\\NEW"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
  EXPECT_FALSE(DOS_MakeDir("C:\\NEW\\"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
  EXPECT_TRUE(DOS_MakeDir("C:\\NEW"));
  EXPECT_TRUE(m.c->Has("NEW"));

  // NEW is empty, so being the current directory is the only thing that stops its removal. The
  // later change to the root is what lets it succeed.
  ASSERT_TRUE(DOS_ChangeDir("C:\\NEW"));
  EXPECT_FALSE(DOS_RemoveDir("C:\\NEW"));
  EXPECT_EQ(DOSERR_REMOVE_CURRENT_DIRECTORY, dos.errorcode);
  ASSERT_TRUE(DOS_ChangeDir("\\"));
  EXPECT_FALSE(DOS_RemoveDir("C:\\MISSING"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
  EXPECT_FALSE(DOS_RemoveDir("C:\\GAMES"));  // not empty
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos.errorcode);
  EXPECT_TRUE(DOS_RemoveDir("C:\\NEW"));
  EXPECT_FALSE(m.c->Has("NEW"));
}

TEST_F(DosDirectories, RenameAndDelete) {
  Drives[3] = new MemoryDrive();
  EXPECT_FALSE(DOS_Rename("C:\\ROOT.TXT", "D:\\ROOT.TXT"));
  EXPECT_EQ(DOSERR_NOT_SAME_DEVICE, dos.errorcode);
  // The target name is taken, here by a directory, and rename does not replace it.
  EXPECT_FALSE(DOS_Rename("C:\\ROOT.TXT", "C:\\GAMES"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos.errorcode);
  EXPECT_FALSE(DOS_Rename("NUL", "C:\\X.TXT"));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos.errorcode);
  EXPECT_FALSE(DOS_Rename("C:\\GAMES\\NONE.TXT", "C:\\X.TXT"));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos.errorcode);
  // A missing directory in the source path is told apart from a missing file in an existing
  // directory, as in the case above.
  EXPECT_FALSE(DOS_Rename("C:\\NODIR\\NONE.TXT", "C:\\X.TXT"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
  // Renaming a directory carries its contents along, so the file is found under the new path.
  EXPECT_TRUE(DOS_Rename("C:\\GAMES\\DOOM", "C:\\GAMES\\HERETIC"));
  EXPECT_TRUE(m.c->Has("GAMES\\HERETIC\\DOOM.WAD"));

  EXPECT_FALSE(DOS_UnlinkFile("CON"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos.errorcode);
  EXPECT_FALSE(DOS_UnlinkFile("C:\\NONE.TXT"));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos.errorcode);
  EXPECT_TRUE(DOS_UnlinkFile("C:\\ROOT.TXT"));
  EXPECT_FALSE(DOS_FileExists("C:\\ROOT.TXT"));
}

TEST_F(DosDirectories, AttributesAndExistence) {
  uint16_t attr;
  ASSERT_TRUE(DOS_GetFileAttr("C:\\GAMES\\DOOM\\HIDDEN.SYS", &attr));
  EXPECT_EQ(DOS_ATTR_HIDDEN, attr);
  EXPECT_FALSE(DOS_GetFileAttr("C:\\NONE", &attr));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos.errorcode);
  EXPECT_TRUE(DOS_SetFileAttr("C:\\ROOT.TXT", DOS_ATTR_READ_ONLY));
  ASSERT_TRUE(DOS_GetFileAttr("C:\\ROOT.TXT", &attr));
  EXPECT_EQ(DOS_ATTR_ARCHIVE, attr);  // not stored
  EXPECT_FALSE(DOS_SetFileAttr("C:\\NONE", 0));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos.errorcode);
  // The drive's info string is enough to make it count as a CD-ROM, and setting attributes is then
  // refused even for a file that exists.
  m.c->SetInfo("CDRom C:\\");
  EXPECT_FALSE(DOS_SetFileAttr("C:\\ROOT.TXT", 0));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos.errorcode);
  EXPECT_TRUE(DOS_FileExists("C:\\ROOT.TXT"));
  EXPECT_FALSE(DOS_FileExists("C:\\GAMES"));
  // Only the directory part has to exist: NEW.TXT is not there in any of these cases, and a bare
  // name passes too.
  EXPECT_TRUE(PathExists("C:\\GAMES\\DOOM\\NEW.TXT"));
  EXPECT_TRUE(PathExists("\\NEW.TXT"));
  EXPECT_TRUE(PathExists("NEW.TXT"));
  EXPECT_FALSE(PathExists("C:\\NODIR\\NEW.TXT"));
}

TEST_F(DosDirectories, SearchesApplyTheAttributeRules) {
  // Plain files are returned whatever attribute is asked for; hidden files and directories are
  // added only when their bits are set, as the next search shows.
  EXPECT_EQ((std::set<std::string>{"DOOM.EXE", "DOOM.WAD"}), Search("C:\\GAMES\\DOOM\\*.*", 0));
  EXPECT_EQ((std::set<std::string>{"./", "../", "DOOM.EXE", "DOOM.WAD", "HIDDEN.SYS"}),
            Search("C:\\GAMES\\DOOM\\*.*", DOS_ATTR_HIDDEN | DOS_ATTR_DIRECTORY));
  EXPECT_EQ((std::set<std::string>{"DOOM.EXE"}), Search("C:\\GAMES\\DOOM\\*.EXE", 0));
  EXPECT_EQ((std::set<std::string>{"GAMES/", "ROOT.TXT"}), Search("C:\\*.*", DOS_ATTR_DIRECTORY));
  EXPECT_EQ((std::set<std::string>{"TESTDISK#"}), Search("C:\\", DOS_ATTR_VOLUME));
  // Without a file name there is nothing to match, so the search ends with no more files. A
  // directory that does not exist gives path not found instead.
  EXPECT_TRUE(Search("C:\\", DOS_ATTR_DIRECTORY).empty());
  EXPECT_EQ(DOSERR_NO_MORE_FILES, dos.errorcode);
  EXPECT_TRUE(Search("C:\\NODIR\\*.*", 0).empty());
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
}

// Devices are found in every directory there is, but not in one that does
// not exist (the batch test IF EXIST DIR\NUL).
TEST_F(DosDirectories, DevicesAreFoundInAnyDirectoryAsOneResult) {
  // The extension is ignored for a device, so the wildcard yields the bare name once.
  EXPECT_EQ((std::set<std::string>{"NUL"}), Search("C:\\GAMES\\NUL.*", 0));
  ASSERT_TRUE(DOS_FindFirst("C:\\GAMES\\DOOM\\CON", 0));
  // Offset 15h of the DTA holds the attribute of the entry found.
  EXPECT_EQ(DOS_ATTR_DEVICE, mem_readb(PhysMake(DosMachine::kScratch, 0x15)));
  EXPECT_FALSE(DOS_FindFirst("C:\\ANYDIR\\CON", 0));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
}

TEST_F(DosDirectories, FindNextWithoutASearchFails) {
  // No FindFirst has run, so the DTA describes no search; its first byte is overwritten to make
  // sure it does not look like one.
  mem_writeb(PhysMake(DosMachine::kScratch, 0), 0xee);
  EXPECT_FALSE(DOS_FindNext());
  EXPECT_EQ(DOSERR_NO_MORE_FILES, dos.errorcode);
  // Function 4Fh is the same call through the interrupt, which reports failure by the carry flag
  // and the error code in AX.
  reg_ah = 0x4f;
  EXPECT_TRUE(Carry(m.Int21()));
  EXPECT_EQ(DOSERR_NO_MORE_FILES, reg_ax);
}

TEST_F(DosDirectories, DefaultDriveAndSetDrive) {
  DOS_SetDefaultDrive(1);
  EXPECT_EQ(1, DOS_GetDefaultDrive());
  // Drives count from 0, so 1 is B:. The choice is also visible in emulated memory, in the byte at
  // B36h.
  EXPECT_EQ(1, mem_readb(0xb36));
  // DOS_SetDrive refuses B:, although DOS_SetDefaultDrive took it just above.
  EXPECT_FALSE(DOS_SetDrive(1));
  EXPECT_FALSE(DOS_SetDrive(30));
  EXPECT_TRUE(DOS_SetDrive(2));
  EXPECT_EQ(2, DOS_GetDefaultDrive());
  DOS_SetDefaultDrive(9);  // not mounted: nothing changes
  EXPECT_EQ(2, DOS_GetDefaultDrive());
}

TEST_F(DosDirectories, UpperCaseOfCodePage437) {
  struct Case {
    uint8_t in, out;
  };
  // Accented letters map to their capitals where the table has them (84h to 8Eh), but 82h becomes
  // a plain E. The byte after z, 7Bh, guards the end of the letter range.
  for (const Case& c : {Case{'a', 'A'}, Case{'z', 'Z'}, Case{'A', 'A'}, Case{0x84, 0x8e}, Case{0x82, 0x45},
                        Case{0x81, 0x9a}, Case{0xa4, 0xa5}, Case{0x80, 0x80}, Case{0x9b, 0x9b}, Case{0xe1, 0xe1},
                        Case{0x7b, 0x7b}}) {
    EXPECT_EQ(c.out, DOS_ToUpper(c.in)) << std::hex << int(c.in);
  }
}

}  // namespace
