// The write overlay over C:: its folder in the save directory, what mounting
// it hands to the drives, and when retro_run mounts it.
#include "frontend/overlay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "frontend/core_options.h"
#include "frontend_fixture.h"
#include "recording_mounts.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"

namespace {

using namespace frontend_test;
using Calls = std::vector<std::string>;

// The folder part before the 8 hex digits, and whether it is one new folder
// right inside the save directory.
std::string name_part(const std::string& dir) {
  // The overlay path ends in a slash, so parent_path() first strips only that slash and filename()
  // then gives the folder itself: "/save/doom_12345678/" becomes "doom_12345678".
  std::string name = std::filesystem::path(dir).parent_path().filename().string();
  // Nine characters go: the separator and the 8 digits, so 13 characters leave the 4 of "doom".
  // The length test comes first because size() is unsigned and the subtraction would wrap on a
  // shorter name.
  return name.size() > 9 ? name.substr(0, name.size() - 9) : "";
}

TEST(OverlayFolder, NamedAfterTheCanonicalContentFolder) {
  testsupport::TempDir dir;
  // Only the folders are created, no DOOM.EXE: the name has to come from the folder part of the
  // path, whether or not the program file exists.
  std::filesystem::create_directories(dir.file("a/doom"));
  std::filesystem::create_directories(dir.file("b/doom"));
  std::filesystem::create_directory_symlink(dir.file("a/doom"), dir.file("link"));
  const std::string save = dir.file("save");
  const struct {
    std::string content;
    std::string name;
  } cases[] = {
      {dir.file("a/doom/DOOM.EXE"), "doom"},
      {dir.file("a/doom/../doom/DOOM.EXE"), "doom"},
      {dir.file("link/DOOM.EXE"), "doom"},  // the folder the link names
      {"/no/such/folder/../GAME.EXE", "such"},
      {"/x/../GAME.EXE", "content"},      // the root has no name
      {"/GAME.EXE", "content"},
      {"/games/my:game*?\"<>|\\x/A.EXE", "my_game_______x"},
      {"/games/My Game (1994)/A.EXE", "My Game _1994_"},
      {"/games/.../A.EXE", "..."},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string overlay = overlay_directory(c.content, save);
    // The first parent_path() takes off the trailing slash, the second the folder name, so exactly
    // one level lies between the save directory and the overlay's files.
    EXPECT_EQ(std::filesystem::path(overlay).parent_path().parent_path().string(), save);
    EXPECT_EQ(overlay.back(), '/');
    EXPECT_EQ(name_part(overlay), c.name);
  }
  // The same folder however it is written, a different folder of the same
  // name elsewhere apart.
  const std::string a = overlay_directory(dir.file("a/doom/DOOM.EXE"), save);
  // A different program in the same folder shares the overlay: the digits depend on the folder,
  // not on the file name.
  EXPECT_EQ(overlay_directory(dir.file("a/doom/../doom/SETUP.EXE"), save), a);
  EXPECT_EQ(overlay_directory(dir.file("link/DOOM.EXE"), save), a);
  // Both folders are called "doom", so only the 8 digits can keep the two games' saved files
  // apart.
  EXPECT_NE(overlay_directory(dir.file("b/doom/DOOM.EXE"), save), a);
  EXPECT_EQ(overlay_directory(dir.file("a/doom/DOOM.EXE"), ""), "");
}

class Overlay : public FrontEnd {
protected:
  // The handler table is global. Without clearing slot 10, the nested_run of one test would stay
  // installed for the tests after it.
  void TearDown() override {
    FrontEnd::TearDown();
    CallBack_Handlers[10] = nullptr;
  }
  // The folder retro_run is expected to use for content(): both must name the same game folder, or
  // the comparison in the mount test fails.
  std::string overlay() { return overlay_directory(dir.file("games/doom/DOOM.EXE"), fake.save_dir); }
  std::string content() {
    std::filesystem::create_directories(dir.file("games/doom"));
    dir.write("games/doom/DOOM.EXE", "");
    return dir.file("games/doom/DOOM.EXE");
  }
};

// The steps build on each other: the first call creates the folder that later calls find, and each
// drive made moves on the token numbers that the last check spells out.
TEST_F(Overlay, MountReplacesTheHostDirectoryDrive) {
  RecordingMounts mounts;
  const std::string folder = dir.file("save/over/");
  // No drive is at C: yet. The call fails, but the folder is created before the base drive is
  // looked at, which the three checks below establish.
  EXPECT_FALSE(mount_overlay_filesystem('C', folder));
  EXPECT_TRUE(logged("[vorlen] creating save directory " + folder, RETRO_LOG_INFO));
  EXPECT_TRUE(logged("[vorlen] base drive C is not mounted", RETRO_LOG_INFO));
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  for (auto kind : {MountedDriveKind::CdRomDirectory, MountedDriveKind::Other}) {
    // Index 2 is C:, counting from A: as 0.
    mounts.Mount(2, kind);
    // Cleared each round, so that a message left by an earlier call cannot satisfy the checks
    // below.
    fake.log.clear();
    EXPECT_FALSE(mount_overlay_filesystem('C', folder));
    EXPECT_TRUE(logged("[vorlen] save directory already exists " + folder, RETRO_LOG_INFO));
    EXPECT_TRUE(logged("[vorlen] base drive C is not compatible", RETRO_LOG_INFO));
  }

  const struct {
    uint8_t error;
    const char* log;
  } refusals[] = {{1, "[vorlen] can't mix absolute and relative paths"},
                  {2, "[vorlen] overlay can't be in the same underlying file system"},
                  {7, "[vorlen] something went wrong"}};
  for (auto const& r : refusals) {
    mounts.Mount(2, MountedDriveKind::Local, "/games/doom/");
    mounts.overlay_error = r.error;
    mounts.calls.clear();
    fake.log.clear();
    EXPECT_FALSE(mount_overlay_filesystem('C', folder));
    EXPECT_TRUE(logged(r.log, RETRO_LOG_INFO)) << r.log;
    // Exactly two calls, the construction and the deletion of the refused overlay. No "set"
    // follows, so the old drive stays at C:.
    ASSERT_EQ(mounts.calls.size(), 2u);
    EXPECT_EQ(mounts.calls[1].rfind("delete overlay", 0), 0u);
  }

  mounts.overlay_error = 0;
  mounts.Mount(2, MountedDriveKind::Local, "/games/doom/");
  mounts.calls.clear();
  EXPECT_TRUE(mount_overlay_filesystem('C', folder));
  // The order matters: the overlay is built while the base drive still exists, and the base is
  // deleted only after that succeeded. The numbers follow from the tokens made before: cdrom1 and
  // other2, then a local and an overlay in each of three refusals (3 to 8), then local9 and
  // overlay10.
  EXPECT_EQ(mounts.calls, (Calls{"overlay /games/doom/ " + folder + " f8 -> overlay10 error 0", "delete local9",
                                 "set 2 overlay10", "media id 2 f8", "label 2 C_OVERLAY"}));
}

// Asked for at start, the overlay is mounted on the first frame on which C:
// exists, and tried only once.
TEST_F(Overlay, RetroRunMountsItOnceCExists) {
  RecordingMounts mounts;
  fake.vars = {{"vorlen_zuv_save_overlay", "true"}};
  ASSERT_TRUE(load(content().c_str()));
  frame();
  frame();
  // Without a C: drive nothing is tried, so the request stays pending instead of being used up by
  // a failed attempt.
  EXPECT_TRUE(mounts.calls.empty());
  mounts.Mount(2, MountedDriveKind::Local, dir.file("games/doom/"));
  frame();
  ASSERT_FALSE(mounts.calls.empty());
  // Mount() made local1, so the overlay is the second token. The base is what GetKind reports for
  // C:, and the target is the folder derived from the content path.
  EXPECT_EQ(mounts.calls[0], "overlay " + dir.file("games/doom/") + " " + overlay() + " f8 -> overlay2 error 0");
  EXPECT_TRUE(std::filesystem::is_directory(overlay()));
  EXPECT_FALSE(core_option_state.mount_overlay);
  const size_t calls = mounts.calls.size();
  // A fresh host directory drive at C: would qualify again. Mount() itself records nothing, so an
  // unchanged count means the front end made no recorded call.
  mounts.Mount(2, MountedDriveKind::Local, dir.file("games/doom/"));
  frame();
  EXPECT_EQ(mounts.calls.size(), calls);
}

TEST_F(Overlay, NotMountedWithTheOptionsOff) {
  RecordingMounts mounts;
  fake.vars = {{"vorlen_zuv_use_options", "false"}, {"vorlen_zuv_save_overlay", "true"}};
  ASSERT_TRUE(load(content().c_str()));
  // C: is there from the first frame on, so only the switched-off options can keep the overlay
  // from being mounted.
  mounts.Mount(2, MountedDriveKind::Local, dir.file("games/doom/"));
  frame();
  frame();
  EXPECT_TRUE(mounts.calls.empty());
}

// A guest call that a native handler runs (as MOUNT prints its status line)
// holds the frame's hand-over: the overlay waits until only guest code runs.
bool nested_started = false, leave_nested = false;
// Stands in for the CPU core. Its first call returns callback number 10, which runs nested_run and
// with it a second machine loop; later calls return 0 and keep the current loop going.
Bits nesting_decoder() {
  CPU_Cycles = 0;
  if (!nested_started) {
    nested_started = true;
    return 10;
  }
  // -1 ends a machine loop. The depth test limits that to the inner one, so the outer loop goes on
  // after leave_nested is set.
  return VORLEN_RunDepth() > 1 && leave_nested ? -1 : 0;
}
// Blocks until the inner loop ends, then returns 0 so that the outer loop carries on.
Bitu nested_run() {
  VORLEN_RunMachine();
  return 0;
}

TEST_F(Overlay, WaitsWhileNativeCodeRunsGuestCode) {
  RecordingMounts mounts;
  fake.vars = {{"vorlen_zuv_save_overlay", "true"}};
  ASSERT_TRUE(load(content().c_str()));
  // These are globals and keep their values if the test is run again in the same process.
  nested_started = leave_nested = false;
  CallBack_Handlers[10] = nested_run;
  cpudecoder = nesting_decoder;
  frame();
  frame();
  EXPECT_EQ(VORLEN_RunDepth(), 2u);
  mounts.Mount(2, MountedDriveKind::Local, dir.file("games/doom/"));
  frame();
  // C: exists and the option is on, but the depth is still 2, so the mount has to wait.
  EXPECT_TRUE(mounts.calls.empty());
  leave_nested = true;
  frame();
  EXPECT_EQ(VORLEN_RunDepth(), 1u);
  // The frame before brought the depth back to 1; by the end of this one the overlay must have
  // been tried.
  frame();
  ASSERT_FALSE(mounts.calls.empty());
  EXPECT_EQ(mounts.calls[0].rfind("overlay ", 0), 0u);
}

}  // namespace
