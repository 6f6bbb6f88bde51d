// The overlay drive on temporary directories: copy on the first write,
// deletion markers that survive a remount, directories only in the
// overlay, the hidden overlay inside the base, renames, and a base
// directory that is never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>

#include "drives/drive_overlay.h"
#include "support/drive_fixture.h"

namespace {

namespace fs = std::filesystem;

class OverlayDriveTest : public DriveFixture {
protected:
  std::string base, overlay;
  Overlay_Drive* drive = nullptr;
  std::map<std::string, std::string> base_before;

  void SetUp() override {
    fs::create_directories(tmp.file("base/DATA"));
    fs::create_directories(tmp.file("base/EMPTY"));
    fs::create_directories(tmp.file("base/FULL"));
    fs::create_directories(tmp.file("overlay"));
    tmp.write("base/GAME.CFG", "original config");
    tmp.write("base/DATA/LEVEL1.DAT", "level one data");
    tmp.write("base/FULL/KEEP.TXT", "keep");
    base = tmp.file("base") + "/";
    overlay = tmp.file("overlay") + "/";
    base_before = testsupport::FolderContents(base);
    Remount();
  }
  void TearDown() override { EXPECT_EQ(testsupport::FolderContents(base), base_before) << "the base directory changed"; }

  void Remount(uint8_t media = 0xf8, std::string over = "") {
    uint8_t error = 99;
    drive = new Overlay_Drive(base.c_str(), (over.empty() ? overlay : over).c_str(), 512, 32, 32765, 16000, media,
                              error);
    ASSERT_EQ(error, 0);
    Mount('C', drive);
  }
};

TEST_F(OverlayDriveTest, ConstructorRefusesSameAndMixedPaths) {
  uint8_t error = 0;
  delete new Overlay_Drive(base.c_str(), base.c_str(), 512, 32, 100, 100, 0xf8, error);
  EXPECT_EQ(error, 2);
  delete new Overlay_Drive(base.c_str(), "relative/overlay/", 512, 32, 100, 100, 0xf8, error);
  EXPECT_EQ(error, 1);
}

// Neither the base nor the overlay keeps a label entry: creating a label
// is refused and writes nothing.
TEST_F(OverlayDriveTest, CreatingALabelIsRefused) {
  uint16_t handle;
  EXPECT_FALSE(DOS_CreateFile("C:\\MYDISK", DOS_ATTR_VOLUME, &handle));
  EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_empty(overlay));
}

TEST_F(OverlayDriveTest, FirstWriteCopiesTheBaseFileAndKeepsThePosition) {
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("C:\\GAME.CFG", OPEN_READWRITE, &handle));
  uint8_t buffer[9];
  uint16_t count = 9;
  ASSERT_TRUE(DOS_ReadFile(handle, buffer, &count));
  EXPECT_FALSE(fs::exists(overlay + "GAME.CFG"));  // reading copies nothing
  count = 3;
  ASSERT_TRUE(DOS_WriteFile(handle, reinterpret_cast<const uint8_t*>("NEW"), &count));
  count = 3;
  ASSERT_TRUE(DOS_ReadFile(handle, buffer, &count));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "fig");
  DOS_CloseFile(handle);
  EXPECT_EQ(tmp.read("overlay/GAME.CFG"), "original NEWfig");
  EXPECT_EQ(ReadFile("C:\\GAME.CFG"), "original NEWfig");

  // In a subdirectory the overlay does not have yet.
  ASSERT_TRUE(DOS_OpenFile("C:\\DATA\\LEVEL1.DAT", OPEN_WRITE, &handle));
  uint32_t pos = 6;
  ASSERT_TRUE(DOS_SeekFile(handle, &pos, DOS_SEEK_SET));
  count = 3;
  ASSERT_TRUE(DOS_WriteFile(handle, reinterpret_cast<const uint8_t*>("TWO"), &count));
  DOS_CloseFile(handle);
  EXPECT_EQ(tmp.read("overlay/DATA/LEVEL1.DAT"), "level TWO data");
  Remount();
  EXPECT_EQ(ReadFile("C:\\DATA\\LEVEL1.DAT"), "level TWO data");
}

TEST_F(OverlayDriveTest, DeletionsAreMarkersThatSurviveARemount) {
  ASSERT_TRUE(DOS_UnlinkFile("C:\\DATA\\LEVEL1.DAT"));
  EXPECT_EQ(tmp.read("overlay/DATA/VLOVERLAY_DEL_LEVEL1.DAT"), "empty");
  EXPECT_FALSE(Has(Names("C:\\DATA\\*.*"), "LEVEL1.DAT"));
  Remount();
  EXPECT_FALSE(Has(Names("C:\\DATA\\*.*"), "LEVEL1.DAT"));
  EXPECT_FALSE(DOS_FileExists("C:\\DATA\\LEVEL1.DAT"));
  uint16_t handle;
  EXPECT_FALSE(DOS_OpenFile("C:\\DATA\\LEVEL1.DAT", OPEN_READ, &handle));
  EXPECT_FALSE(DOS_UnlinkFile("C:\\DATA\\LEVEL1.DAT"));
  EXPECT_EQ(dos.errorcode, DOSERR_FILE_NOT_FOUND);
  // A new file of the deleted name takes the marker away.
  ASSERT_TRUE(WriteFile("C:\\DATA\\LEVEL1.DAT", "fresh"));
  EXPECT_FALSE(fs::exists(overlay + "DATA/VLOVERLAY_DEL_LEVEL1.DAT"));
  EXPECT_TRUE(Has(Names("C:\\DATA\\*.*"), "LEVEL1.DAT"));
  EXPECT_EQ(ReadFile("C:\\DATA\\LEVEL1.DAT"), "fresh");
  // Deleting the overlay copy of a base file hides the base file too.
  ASSERT_TRUE(DOS_UnlinkFile("C:\\DATA\\LEVEL1.DAT"));
  EXPECT_FALSE(fs::exists(overlay + "DATA/LEVEL1.DAT"));
  EXPECT_FALSE(DOS_FileExists("C:\\DATA\\LEVEL1.DAT"));
}

TEST_F(OverlayDriveTest, DirectoriesInTheOverlayAndRemovedBaseDirectories) {
  ASSERT_TRUE(DOS_MakeDir("C:\\SAVES"));
  EXPECT_TRUE(fs::is_directory(overlay + "SAVES"));
  EXPECT_TRUE(Has(Names("C:\\*.*"), "SAVES"));
  ASSERT_TRUE(WriteFile("C:\\SAVES\\SLOT1.SAV", "progress"));
  EXPECT_EQ(Names("C:\\SAVES\\*.*"), (std::vector<std::string>{".", "..", "SLOT1.SAV"}));
  Remount();
  EXPECT_TRUE(drive->TestDir("SAVES"));
  EXPECT_EQ(ReadFile("C:\\SAVES\\SLOT1.SAV"), "progress");
  ASSERT_TRUE(DOS_UnlinkFile("C:\\SAVES\\SLOT1.SAV"));
  ASSERT_TRUE(DOS_RemoveDir("C:\\SAVES"));
  EXPECT_FALSE(fs::exists(overlay + "SAVES"));
  EXPECT_FALSE(Has(Names("C:\\*.*"), "SAVES"));

  // A base directory listing anything is not removed; an empty one is
  // hidden with a marker, and made again it shows once more.
  EXPECT_FALSE(DOS_RemoveDir("C:\\FULL"));
  ASSERT_TRUE(DOS_RemoveDir("C:\\EMPTY"));
  EXPECT_EQ(tmp.read("overlay/VLOVERLAY_RMD_EMPTY"), "empty");
  EXPECT_FALSE(drive->TestDir("EMPTY"));
  EXPECT_FALSE(Has(Names("C:\\*.*"), "EMPTY"));
  Remount();
  EXPECT_FALSE(Has(Names("C:\\*.*"), "EMPTY"));
  DOS_DTA dta(DOS_GetCurrentDTA());
  EXPECT_FALSE(DOS_FindFirst("C:\\EMPTY\\*.*", 0x37));
  ASSERT_TRUE(DOS_MakeDir("C:\\EMPTY"));
  EXPECT_FALSE(fs::exists(overlay + "VLOVERLAY_RMD_EMPTY"));
  EXPECT_TRUE(Has(Names("C:\\*.*"), "EMPTY"));
}

TEST_F(OverlayDriveTest, MakeDirInABaseOnlyDirectoryWaitsForTheOverlay) {
  EXPECT_FALSE(DOS_MakeDir("C:\\DATA\\SUB"));
  ASSERT_TRUE(WriteFile("C:\\DATA\\NOTE.TXT", "n"));  // makes DATA in the overlay
  EXPECT_TRUE(DOS_MakeDir("C:\\DATA\\SUB"));
  EXPECT_TRUE(fs::is_directory(overlay + "DATA/SUB"));
}

TEST_F(OverlayDriveTest, OverlayInsideTheBaseIsHidden) {
  fs::create_directories(base + "Save Games");
  base_before = testsupport::FolderContents(base);
  Remount(0xf8, base + "Save Games/");
  ASSERT_TRUE(WriteFile("C:\\NEW.TXT", "x"));
  EXPECT_EQ(tmp.read("base/Save Games/NEW.TXT"), "x");
  base_before = testsupport::FolderContents(base);  // the overlay lives in the base here
  auto names = Names("C:\\*.*");
  EXPECT_FALSE(Has(names, "SAVEGA~1"));
  EXPECT_TRUE(Has(names, "NEW.TXT"));
  EXPECT_FALSE(drive->TestDir("SAVEGA~1"));
  EXPECT_FALSE(DOS_MakeDir("C:\\SAVEGA~1"));
}

TEST_F(OverlayDriveTest, RenamesAndTheirFailures) {
  // A base file: copied under the new name, the old one hidden.
  ASSERT_TRUE(DOS_Rename("C:\\GAME.CFG", "C:\\GAME.BAK"));
  EXPECT_EQ(tmp.read("overlay/GAME.BAK"), "original config");
  EXPECT_EQ(tmp.read("overlay/VLOVERLAY_DEL_GAME.CFG"), "empty");
  EXPECT_FALSE(DOS_FileExists("C:\\GAME.CFG"));
  EXPECT_EQ(ReadFile("C:\\GAME.BAK"), "original config");
  // An overlay file: renamed in the overlay.
  ASSERT_TRUE(DOS_Rename("C:\\GAME.BAK", "C:\\GAME.OLD"));
  EXPECT_FALSE(fs::exists(overlay + "GAME.BAK"));
  EXPECT_EQ(ReadFile("C:\\GAME.OLD"), "original config");
  // Directories and missing names are refused with DOS errors; nothing ends.
  dos.errorcode = 0;
  EXPECT_FALSE(drive->Rename("DATA", "DATA2"));
  EXPECT_EQ(dos.errorcode, DOSERR_ACCESS_DENIED);
  EXPECT_FALSE(drive->Rename("MISSING.TXT", "OTHER.TXT"));
  EXPECT_EQ(dos.errorcode, DOSERR_FILE_NOT_FOUND);
  // A rename that cannot be done leaves no marker behind.
  EXPECT_FALSE(drive->Rename("DATA\\LEVEL1.DAT", "NOWHERE\\LEVEL1.DAT"));
  EXPECT_FALSE(fs::exists(overlay + "DATA/VLOVERLAY_DEL_LEVEL1.DAT"));
  EXPECT_TRUE(DOS_FileExists("C:\\DATA\\LEVEL1.DAT"));
}

TEST_F(OverlayDriveTest, UnknownMarkersAreIgnoredAndFloppiesRebuildTheLists) {
  tmp.write("overlay/VLOVERLAY_XYZ_GAME.CFG", "empty");
  tmp.write("overlay/VLOVERLAY_DELGAME.CFG", "empty");
  Remount(0xf0);
  EXPECT_TRUE(Has(Names("C:\\*.*"), "GAME.CFG"));
  // Files put into the overlay from outside show at the next search.
  tmp.write("overlay/EXTRA.TXT", "extra");
  tmp.write("overlay/VLOVERLAY_DEL_GAME.CFG", "empty");
  auto names = Names("C:\\*.*");
  EXPECT_TRUE(Has(names, "EXTRA.TXT"));
  EXPECT_FALSE(Has(names, "GAME.CFG"));
}

TEST_F(OverlayDriveTest, LinksInTheOverlayAreNotFollowed) {
  testsupport::TempDir outside;
  outside.write("HOST.TXT", "host");
  symlink(outside.path().c_str(), (overlay + "OUT").c_str());
  symlink(outside.file("HOST.TXT").c_str(), (overlay + "HOST.TXT").c_str());
  Remount();
  auto names = Names("C:\\*.*");
  EXPECT_FALSE(Has(names, "OUT"));
  EXPECT_FALSE(Has(names, "HOST.TXT"));
  DOS_File* file = nullptr;
  EXPECT_FALSE(drive->FileOpen(&file, "HOST.TXT", OPEN_READ));
  EXPECT_FALSE(drive->FileOpen(&file, "OUT\\HOST.TXT", OPEN_READ));
  EXPECT_FALSE(drive->FileCreate(&file, "OUT\\NEW.TXT", 0));
  EXPECT_FALSE(fs::exists(outside.file("NEW.TXT")));
  EXPECT_EQ(outside.read("HOST.TXT"), "host");
}

}  // namespace
