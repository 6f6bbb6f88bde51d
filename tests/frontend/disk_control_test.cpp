// The host's disk control interface over the 16-entry image list.
#include "frontend/disk_control.h"

#include <gtest/gtest.h>

#include "frontend/libretro.h"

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

}  // namespace
