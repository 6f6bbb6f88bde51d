// The host's disk control interface over the 16-entry image list, and what
// mounting images hands to the kernel and the drives.
#include "frontend/disk_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "dos/dos_directories.h"
#include "drives/drives.h"
#include "frontend/libretro.h"
#include "frontend_fixture.h"
#include "recording_mounts.h"

namespace {

auto const& disks = disk_interface;

void empty_the_list() {
  while (disks.get_num_images()) ASSERT_TRUE(disks.replace_image_index(0, nullptr));
}

// Each test starts on an empty list and leaves it empty.
class DiskControl : public ::testing::Test {
protected:
  void SetUp() override { empty_the_list(); }
  void TearDown() override { empty_the_list(); }
};

TEST_F(DiskControl, AnEmptyListCannotBeIndexedOrShrunk) {
  EXPECT_TRUE(disks.set_eject_state(true));  // nothing to unmount
  EXPECT_TRUE(disks.get_eject_state());
  EXPECT_TRUE(disks.set_eject_state(false));
  EXPECT_FALSE(disks.set_image_index(0));
  EXPECT_FALSE(disks.replace_image_index(0, nullptr));
  EXPECT_FALSE(disks.replace_image_index(5, nullptr));
  EXPECT_EQ(disks.get_num_images(), 0u);
  EXPECT_FALSE(mount_disk_image("/games/DISC.ISO", true));  // no disks added to index
}

TEST_F(DiskControl, ListHoldsSixteenImages) {
  for (unsigned i = 0; i < DISK_MAX_IMAGES; i++) EXPECT_TRUE(disks.add_image_index());
  EXPECT_FALSE(disks.add_image_index());
  EXPECT_EQ(disks.get_num_images(), DISK_MAX_IMAGES);
  EXPECT_TRUE(disks.set_image_index(15));
  EXPECT_FALSE(disks.set_image_index(16));
  EXPECT_EQ(disks.get_image_index(), 15u);
  retro_game_info info = {"/games/disc2.cue", nullptr, 0, nullptr};
  EXPECT_TRUE(disks.replace_image_index(15, &info));
  EXPECT_FALSE(disks.replace_image_index(16, &info));
  EXPECT_EQ(disks.get_num_images(), DISK_MAX_IMAGES);
}

TEST_F(DiskControl, RemovalShiftsTheListAndKeepsTheSelectionInside) {
  retro_game_info a = {"/games/a.iso", nullptr, 0, nullptr};
  retro_game_info b = {"/games/b.iso", nullptr, 0, nullptr};
  for (auto* info : {&a, &b}) {
    ASSERT_TRUE(disks.add_image_index());
    ASSERT_TRUE(disks.replace_image_index(disks.get_num_images() - 1, info));
  }
  ASSERT_TRUE(disks.set_image_index(1));
  EXPECT_TRUE(disks.replace_image_index(0, nullptr));  // "a" goes, "b" moves to 0 and stays selected
  EXPECT_EQ(disks.get_num_images(), 1u);
  EXPECT_EQ(disks.get_image_index(), 0u);
  EXPECT_TRUE(disks.replace_image_index(0, nullptr));
  EXPECT_EQ(disks.get_num_images(), 0u);
  EXPECT_EQ(disks.get_image_index(), 0u);
}

TEST_F(DiskControl, NormalisedPaths) {
  EXPECT_EQ(normalize_path("C:\\GAMES\\DOOM\\DOOM.EXE"), "C:/GAMES/DOOM/DOOM.EXE");
  EXPECT_EQ(normalize_path("/already/fine"), "/already/fine");
}

using frontend_test::FrontEnd;
using frontend_test::RecordingMounts;
using Calls = std::vector<std::string>;

class DiskMounts : public FrontEnd {
protected:
  void TearDown() override {
    FrontEnd::TearDown();
    empty_the_list();
    disk_reset();
  }
  // Adds an image to the list as the host does, and returns its index.
  unsigned add(const std::string& path) {
    retro_game_info info = {path.c_str(), nullptr, 0, nullptr};
    EXPECT_TRUE(disks.add_image_index());
    const unsigned index = disks.get_num_images() - 1;
    EXPECT_TRUE(disks.replace_image_index(index, &info));
    return index;
  }
};

// A CD image given as content is the first disk and becomes D: on the first
// frame; the upper-case extension is a CD image too.
TEST_F(DiskMounts, ContentDiscImageMountsAsDOnTheFirstFrame) {
  RecordingMounts mounts;
  dir.write("GAME.ISO", "");
  const std::string path = dir.file("GAME.ISO");
  ASSERT_TRUE(load(path.c_str()));
  EXPECT_TRUE(mounts.calls.empty());
  frame();
  EXPECT_EQ(mounts.calls, (Calls{"cd interface 0 -1", "iso D " + path + " f8 -> iso1 error 0", "append 3 iso1",
                                 "initialize 3", "media id 3 f8", "empty cache 3", "cycle 3 notify"}));
  EXPECT_TRUE(logged("[vorlen] Drive D is mounted as " + path + ".", RETRO_LOG_INFO));
  EXPECT_EQ(disks.get_num_images(), 1u);
  frame();
  EXPECT_EQ(mounts.calls.size(), 7u);  // mounted once
}

TEST_F(DiskMounts, ADiscTheIsoDriveRefusesIsReportedAndDeleted) {
  const struct {
    int error;
    const char* message;
  } cases[] = {
      {1, "MSCDEX: Failure: Drive-letters of multiple CD-ROM drives have to be continuous."},
      {2, "MSCDEX: Failure: Not yet supported."},
      {3, "MSCDEX: Failure: Invalid file or unable to open."},
      {4, "MSCDEX: Failure: Too many CD-ROM drives (max: 5). MSCDEX Installation failed."},
      {5, "MSCDEX: Mounted subdirectory: limited support."},
      {6, "MSCDEX: Failure: File is either no ISO/CUE image or contains errors."},
      {9, "MSCDEX: Failure: Unknown error."},
  };
  add("/games/disc.cue");
  for (auto const& c : cases) {
    RecordingMounts mounts;
    mounts.iso_error = c.error;
    fake.log.clear();
    EXPECT_FALSE(mount_disk_image("/games/disc.cue", true));
    EXPECT_TRUE(logged(std::string("[vorlen] ") + c.message, RETRO_LOG_INFO)) << c.error;
    EXPECT_EQ(mounts.calls, (Calls{"cd interface 0 -1", "iso D /games/disc.cue f8 -> iso1 error " +
                                   std::to_string(c.error), "delete iso1"}));
  }
}

TEST_F(DiskMounts, FloppyImagesMountAsAWithTheTemporaryDta) {
  RecordingMounts mounts;
  mounts.Mount(2, MountedDriveKind::Local, "/games/");
  add("/games/disk1.img");
  EXPECT_TRUE(disks.set_eject_state(true));  // nothing mounted yet
  EXPECT_TRUE(disks.set_eject_state(false));
  EXPECT_EQ(mounts.calls, (Calls{"fat /games/disk1.img -> fat2 mounted", "append 0 fat2", "initialize 0",
                                 "media id 0 f0", "dta temporary", "empty cache 0", "empty cache 2", "cycle 0 notify",
                                 "dta program"}));
  mounts.calls.clear();
  mounts.fat_mounted = false;
  EXPECT_FALSE(mount_disk_image("/games/disk1.img", true));
  EXPECT_EQ(mounts.calls, (Calls{"fat /games/disk1.img -> fat3 not mounted", "delete fat3"}));
}

// Opening the tray takes D: away; another index and a closed tray put that
// image in; a drive the manager will not let go stays.
TEST_F(DiskMounts, SwappingDiscsThroughTheTray) {
  RecordingMounts mounts;
  add("/games/disc1.iso");
  add("/games/disc2.iso");
  ASSERT_TRUE(mount_disk_image("/games/disc1.iso", true));
  mounts.calls.clear();
  EXPECT_TRUE(disks.set_eject_state(true));
  EXPECT_EQ(mounts.calls, (Calls{"unmount 3 -> 0", "set 3 null", "cycle 3 notify"}));
  EXPECT_TRUE(disks.set_eject_state(true));  // already open: nothing more
  EXPECT_EQ(mounts.calls.size(), 3u);
  ASSERT_TRUE(disks.set_image_index(1));
  mounts.calls.clear();
  EXPECT_TRUE(disks.set_eject_state(false));
  ASSERT_FALSE(mounts.calls.empty());
  EXPECT_EQ(mounts.calls[1], "iso D /games/disc2.iso f8 -> iso2 error 0");
  EXPECT_EQ(mounts.Name(mounts.drives[3]), "iso2");

  mounts.calls.clear();
  mounts.unmount_result = 2;
  EXPECT_FALSE(disks.set_eject_state(true));
  EXPECT_EQ(mounts.calls, (Calls{"unmount 3 -> 2"}));
  EXPECT_EQ(mounts.Name(mounts.drives[3]), "iso2");
}

TEST_F(DiskMounts, SecureModeRefusesImages) {
  RecordingMounts mounts;
  ASSERT_TRUE(load(nullptr));
  add("/games/disc.iso");
  control->secure_mode = true;
  EXPECT_FALSE(mount_disk_image("/games/disc.iso", false));
  EXPECT_TRUE(logged("[vorlen] this operation is not permitted in secure mode", RETRO_LOG_INFO));
  EXPECT_TRUE(mounts.calls.empty());
  control->secure_mode = false;
}

// Through the kernel's and the drives' own calls: a FAT floppy image
// becomes drive A: when the tray closes and goes when it opens; a file that
// holds no volume is refused.
TEST_F(DiskMounts, AFloppyImageBecomesDriveAOfTheKernel) {
  ASSERT_TRUE(load(nullptr));
  frame();
  const std::string image = dir.file("disk.img");
  ASSERT_EQ(0, std::system(("mkfs.fat -C " + image + " 1440 >/dev/null 2>&1").c_str()));
  dir.write("zeros.img", std::string(4096, '\0'));
  add(dir.file("zeros.img"));
  const unsigned floppy = add(image);
  EXPECT_TRUE(disks.set_eject_state(false));  // closed already: nothing happens
  EXPECT_EQ(Drives[0], nullptr);
  EXPECT_TRUE(disks.set_eject_state(true));
  EXPECT_FALSE(disks.set_eject_state(false));  // index 0: no volume in it
  EXPECT_EQ(Drives[0], nullptr);
  EXPECT_TRUE(disks.set_eject_state(true));
  ASSERT_TRUE(disks.set_image_index(floppy));
  EXPECT_TRUE(disks.set_eject_state(false));
  ASSERT_NE(Drives[0], nullptr);
  EXPECT_EQ(std::string(Drives[0]->GetInfo()).rfind("fatDrive ", 0), 0u);
  EXPECT_TRUE(disks.set_eject_state(true));
  EXPECT_EQ(Drives[0], nullptr);
}

// An image that does not mount when the tray closes: one warning line with
// the path and one host message, both saying which image and why.
TEST_F(DiskMounts, AFailedInsertSaysWhichImageAndWhy) {
  ASSERT_TRUE(load(nullptr));
  frame();
  dir.write("zeros.img", std::string(4096, '\0'));
  std::filesystem::create_directories(dir.file("folder.img"));
  std::filesystem::create_directories(dir.file("folder.iso"));
  ASSERT_EQ(0, mkfifo(dir.file("pipe.img").c_str(), 0600));
  dir.write("game.zip", "PK");
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"zeros.img", "it holds no FAT file system that can be mounted"},
      {"gone.img", "it cannot be opened for reading and writing: No such file or directory"},
      {"folder.img", "it cannot be opened for reading and writing: Is a directory"},
      {"folder.iso", "MSCDEX: Failure: Invalid file or unable to open."},
      {"pipe.img", "it is not a regular file"},
      {"gone.iso", "MSCDEX: Failure: Invalid file or unable to open."},
      {"game.zip", "it is no .img floppy image and no .iso or .cue CD image"},
  };
  for (auto const& c : cases) {
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(disks.set_eject_state(true));
    ASSERT_TRUE(disks.set_image_index(add(path)));
    fake.log.clear();
    fake.messages.clear();
    EXPECT_FALSE(disks.set_eject_state(false)) << c.name;
    const std::string text = std::string("Disk image ") + c.name + " not inserted: " + c.why;
    EXPECT_EQ(fake.messages, std::vector<std::string>{text});
    int warnings = 0;
    for (auto const& line : fake.log) warnings += line.level == RETRO_LOG_WARN;
    EXPECT_EQ(warnings, 1) << c.name;
    EXPECT_TRUE(logged("[vorlen] " + text + " (" + path + ")", RETRO_LOG_WARN)) << c.name;
  }
  EXPECT_EQ(Drives[0], nullptr);
  EXPECT_EQ(Drives[3], nullptr);
}

// A game on two floppies that the host's disk control lists: it puts the
// first into drive A:, then the second and back, and DOS reads the files of
// the image that is in.
TEST_F(DiskMounts, AMultiImageGameSwapsItsFloppies) {
  const std::string one = dir.file("game1.img"), two = dir.file("game2.img");
  for (auto const& [image, file] : {std::pair{one, "ONE.TXT"}, std::pair{two, "TWO.TXT"}}) {
    ASSERT_EQ(0, std::system(("mkfs.fat -C " + image + " 1440 >/dev/null 2>&1").c_str()));
    dir.write(file, "disk");
    ASSERT_EQ(0, std::system(("mcopy -i " + image + " " + dir.file(file) + " ::" + file).c_str()));
  }
  ASSERT_TRUE(load(nullptr));
  frame();
  add(one);
  add(two);
  ASSERT_EQ(disks.get_num_images(), 2u);
  EXPECT_TRUE(disks.set_eject_state(true));
  ASSERT_TRUE(disks.set_image_index(0));
  EXPECT_TRUE(disks.set_eject_state(false));
  ASSERT_NE(Drives[0], nullptr);
  EXPECT_TRUE(DOS_FileExists("A:\\ONE.TXT"));
  frame();

  EXPECT_TRUE(disks.set_eject_state(true));
  EXPECT_EQ(Drives[0], nullptr);
  ASSERT_TRUE(disks.set_image_index(1));
  EXPECT_TRUE(disks.set_eject_state(false));
  ASSERT_NE(Drives[0], nullptr);
  EXPECT_TRUE(DOS_FileExists("A:\\TWO.TXT"));
  EXPECT_FALSE(DOS_FileExists("A:\\ONE.TXT"));
  frame();

  EXPECT_TRUE(disks.set_eject_state(true));
  ASSERT_TRUE(disks.set_image_index(0));
  EXPECT_TRUE(disks.set_eject_state(false));
  EXPECT_TRUE(DOS_FileExists("A:\\ONE.TXT"));
  EXPECT_FALSE(DOS_FileExists("A:\\TWO.TXT"));
}

TEST_F(DiskMounts, ANewSessionStartsWithAnEmptyList) {
  add("/games/disc.iso");
  LIBRETRO_Deinit();
  LIBRETRO_Init();
  EXPECT_EQ(disks.get_num_images(), 0u);
}

}  // namespace
