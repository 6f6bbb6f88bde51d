// The drive manager: disk lists per letter, swaps that carry the current
// directory and hand FAT images to the BIOS slots, swaps of CD images
// through the CD-ROM extension, unmounting a whole list or none of it, and
// images that outlive their drive while a BIOS slot holds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bios/bios_disk.h"
#include "drives/drive_fat.h"
#include "drives/drive_iso.h"
#include "drives/drive_manager.h"
#include "support/cd_fixture.h"

namespace {

using testsupport::RunTool;
using testsupport::ShellQuote;

class DriveManagerTest : public CdFixture {
protected:
  imageDisk* saved_slots[MAX_DISK_IMAGES] = {};
  void SetUp() override {
    CdFixture::SetUp();
    for (Bitu i = 0; i < MAX_DISK_IMAGES; i++) saved_slots[i] = imageDiskList[i];
  }
  void TearDown() override {
    for (int letter = 0; letter < 26; letter++) {
      if (!DriveManager::DiskCount(letter)) continue;
      Drives[letter] = nullptr;
      DriveManager::UnmountDrive(letter);
    }
    for (Bitu i = 0; i < MAX_DISK_IMAGES; i++) imageDiskList[i] = saved_slots[i];
    CdFixture::TearDown();
  }
  // A 1.44 MB floppy whose volume label names it.
  fatDrive* Floppy(const std::string& label) {
    const std::string path = tmp.file(label + ".img");
    EXPECT_TRUE(RunTool("mkfs.fat -n " + label + " -C " + ShellQuote(path) + " 1440"));
    auto* drive = new fatDrive(path.c_str(), 512, 0, 0, 0, 0);
    EXPECT_TRUE(drive->mounted_ok);
    return drive;
  }
  std::string Label(fatDrive* drive) {
    uint8_t boot[512];
    drive->disk_image->Read_AbsoluteSector(0, boot);
    return std::string(reinterpret_cast<char*>(boot) + 43, 6);
  }
};

TEST_F(DriveManagerTest, SwapsCycleAndFeedTheBiosSlot) {
  fatDrive* disks[] = {Floppy("DISK1"), Floppy("DISK2"), Floppy("DISK3")};
  for (fatDrive* disk : disks) DriveManager::AppendDisk(0, disk);
  DriveManager::InitializeDrive(0);
  imageDiskList[0] = disks[0]->disk_image;  // as the mount program attaches it
  EXPECT_EQ(Drives[0], disks[0]);
  ASSERT_TRUE(DOS_MakeDir("A:\\SAVE"));
  Drives[0]->SetDir("SAVE");
  DriveManager::CycleDisks(0, true);
  EXPECT_EQ(Drives[0], disks[1]);
  EXPECT_EQ(DriveManager::CurrentIndex(0), 1);
  EXPECT_STREQ(Drives[0]->working_dir, "SAVE");  // the directory carries over
  EXPECT_EQ(imageDiskList[0], disks[1]->disk_image);
  EXPECT_EQ(Label(disks[1]), "DISK2 ");
  uint8_t boot[512];
  imageDiskList[0]->Read_AbsoluteSector(0, boot);  // what INT 13h sees now
  EXPECT_EQ(std::string(reinterpret_cast<char*>(boot) + 43, 5), "DISK2");
  DriveManager::CycleDisks(0, false);
  DriveManager::CycleDisks(0, false);
  EXPECT_EQ(Drives[0], disks[0]);
  EXPECT_EQ(imageDiskList[0], disks[0]->disk_image);
  // One disk: a cycle changes nothing.
  fatDrive* single = Floppy("ALONE");
  DriveManager::AppendDisk(1, single);
  DriveManager::InitializeDrive(1);
  DriveManager::CycleDisks(1, true);
  EXPECT_EQ(Drives[1], single);
  // Unmounting the letter takes its whole list; the image the BIOS slot
  // still holds stays usable until the slot lets go of it.
  imageDisk* attached = imageDiskList[0];
  Drives[0] = nullptr;
  EXPECT_EQ(DriveManager::UnmountDrive(0), 0);
  EXPECT_EQ(DriveManager::DiskCount(0), 0u);
  EXPECT_EQ(attached->Read_AbsoluteSector(0, boot), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(boot) + 43, 5), "DISK1");
  imageDiskList[0] = nullptr;
  FAT_ReleaseImage(attached);
}

TEST_F(DriveManagerTest, CdImagesSwapThroughTheExtension) {
  std::filesystem::create_directories(tmp.file("one"));
  std::filesystem::create_directories(tmp.file("two"));
  tmp.write("one/FIRST.TXT", "1");
  tmp.write("two/SECOND.TXT", "2");
  const std::string one = MakeIso("one.iso", tmp.file("one"), "-V ONE");
  const std::string two = MakeIso("two.iso", tmp.file("two"), "-V TWO");
  int error = -1;
  auto* first = new isoDrive('D', one.c_str(), 0xf8, error);
  ASSERT_EQ(error, 0);
  auto* second = new isoDrive('D', two.c_str(), 0xf8, error);  // the letter is known: its image is replaced
  ASSERT_EQ(error, 0);
  DriveManager::AppendDisk(3, first);
  DriveManager::AppendDisk(3, second);
  DriveManager::InitializeDrive(3);  // disk 0 activated: its image serves the letter again
  EXPECT_TRUE(Has(Names("D:\\*.*"), "FIRST.TXT"));
  char name[32];
  ASSERT_TRUE(MSCDEX_GetVolumeName(MSCDEX_GetSubUnit('D'), name));
  EXPECT_STREQ(name, "ONE");
  DriveManager::CycleDisks(3, true);
  EXPECT_TRUE(Has(Names("D:\\*.*"), "SECOND.TXT"));
  ASSERT_TRUE(MSCDEX_GetVolumeName(MSCDEX_GetSubUnit('D'), name));
  EXPECT_STREQ(name, "TWO");
}

TEST_F(DriveManagerTest, AListStaysWhenItsCurrentDiskRefuses) {
  std::filesystem::create_directories(tmp.file("cd"));
  tmp.write("cd/FILE.TXT", "f");
  const std::string iso = MakeIso("cd.iso", tmp.file("cd"));
  int error = -1;
  Mount('D', new isoDrive('D', iso.c_str(), 0xf8, error));
  ASSERT_EQ(error, 0);
  isoDrive* list[3];
  for (isoDrive*& disk : list) {
    disk = new isoDrive('E', iso.c_str(), 0xf8, error);
    ASSERT_EQ(error, 0);
    DriveManager::AppendDisk(4, disk);
  }
  DriveManager::InitializeDrive(4);
  Mount('F', new isoDrive('F', iso.c_str(), 0xf8, error));
  ASSERT_EQ(error, 0);
  // E: sits between D: and F: in the extension, which refuses to drop it.
  EXPECT_EQ(DriveManager::UnmountDrive(4), 2);
  EXPECT_EQ(DriveManager::DiskCount(4), 3u);
  EXPECT_EQ(Drives[4], list[0]);
  Drives[5]->UnMount();
  Drives[5] = nullptr;
  EXPECT_EQ(DriveManager::UnmountDrive(4), 0);
  Drives[4] = nullptr;
  EXPECT_EQ(DriveManager::DiskCount(4), 0u);
}

}  // namespace
