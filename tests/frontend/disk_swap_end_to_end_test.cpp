// A game on two floppies, on the real core through vorlen-run: FAT images
// made with mkfs.fat and mcopy, a batch file on the host folder that lists
// A:, waits at PAUSE and lists A: again, and the disk changed in between by
// the swap hot key or by the host's disk control; an image that does not
// mount says why in the log and in the host's messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/host_tools.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

namespace {

using testsupport::RunTool;
using testsupport::ShellQuote;

class DiskSwapEndToEnd : public ::testing::Test {
protected:
  DiskSwapEndToEnd() {
    std::filesystem::create_directories(work());
    Floppy("D1.IMG", "ONE_A.TXT");
    Floppy("D2.IMG", "TWO_B.TXT");
  }
  std::string work() const { return dir.file("work"); }
  std::string Get(const std::string& name) const { return dir.read("work/" + name); }
  // A 1.44 MB FAT floppy holding one file.
  void Floppy(const std::string& image, const std::string& file) const {
    const std::string path = work() + "/" + image;
    ASSERT_TRUE(RunTool("mkfs.fat -C " + ShellQuote(path) + " 1440"));
    dir.write(file, "on the disk\r\n");
    ASSERT_TRUE(RunTool("MTOOLS_SKIP_CHECK=1 mcopy -i " + ShellQuote(path) + " " + ShellQuote(dir.file(file)) + " ::"));
  }
  // The batch file as content; at most 400 frames, ended by its EXIT.
  testsupport::VorlenRun Game(const std::string& lines, const std::vector<std::string>& input) {
    dir.write("work/GAME.BAT", "@echo off\r\n" + lines + "exit\r\n");
    std::vector<std::string> args = {"--frames", "400", "--fast-forward", "--png", "none", "--wav", "none",
                                     "--log", "log.txt"};
    args.insert(args.end(), input.begin(), input.end());
    args.push_back("work/GAME.BAT");
    auto run = testsupport::RunVorlen(dir.path(), args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.report["shutdown"], "1") << dir.read("log.txt");
    return run;
  }
  testsupport::TempDir dir;
};

// Right Alt + F4 before the key that ends the PAUSE: A: is the second image
// of its list, and the host shows which.
TEST_F(DiskSwapEndToEnd, TheSwapHotKeyChangesTheDiskInA) {
  auto run = Game("imgmount a d1.img d2.img -t floppy > MOUNT.TXT\r\n"
                  "dir /b a:\\ > FIRST.TXT\r\n"
                  "pause\r\n"
                  "dir /b a:\\ > SECOND.TXT\r\n",
                  {"--key-down", "39:ralt", "--key", "40:f4", "--key-up", "41:ralt", "--key", "50:return"});
  EXPECT_NE(Get("MOUNT.TXT").find("D1.IMG; "), std::string::npos) << Get("MOUNT.TXT");
  EXPECT_EQ(Get("FIRST.TXT"), "ONE_A.TXT\r\n");
  EXPECT_EQ(Get("SECOND.TXT"), "TWO_B.TXT\r\n");
  EXPECT_EQ(run.report["messages"], "1") << "C: and Z: hold one disk each: nothing to say";
  EXPECT_EQ(run.report["message.1"], "Drive A: disk 2 of 2");
}

// The host's disc menu: insert the first image, insert the second, then
// select the first again with the tray; an image without a FAT volume and
// a missing one are refused, each with one log line and one host message
// that say which and why, and A: stays empty meanwhile.
TEST_F(DiskSwapEndToEnd, TheHostsDiskControlSwapsAndReportsFailedInserts) {
  dir.write("work/ZERO.IMG", std::string(4096, '\0'));
  auto run = Game("dir /b a:\\ > FIRST.TXT\r\n"
                  "pause\r\n"
                  "dir /b a:\\ > SECOND.TXT\r\n"
                  "pause\r\n"
                  "dir /b a:\\ > THIRD.TXT\r\n"
                  "pause\r\n"
                  "dir /b a:\\ > FOURTH.TXT\r\n",
                  {"--disk-insert", "1:work/D1.IMG",
                   "--disk-insert", "30:work/D2.IMG", "--key", "35:return",
                   "--disk-eject", "50", "--disk-index", "50:0", "--disk-close", "50", "--key", "55:return",
                   "--disk-insert", "70:work/ZERO.IMG", "--disk-insert", "71:work/GONE.IMG", "--key", "75:return"});
  EXPECT_EQ(Get("FIRST.TXT"), "ONE_A.TXT\r\n");
  EXPECT_EQ(Get("SECOND.TXT"), "TWO_B.TXT\r\n");
  EXPECT_EQ(Get("THIRD.TXT"), "ONE_A.TXT\r\n");
  EXPECT_EQ(Get("FOURTH.TXT"), "Illegal Path.\r\n");  // what DOS says of an empty A:
  auto& r = run.report;
  EXPECT_EQ(r["disk_images"], "4");
  EXPECT_EQ(r["disk_index"], "3");
  EXPECT_EQ(r["disk_failures"], "2") << "the two trays that closed on a bad image";
  EXPECT_EQ(r["messages"], "2");
  EXPECT_EQ(r["message.1"], "Disk image ZERO.IMG not inserted: it holds no FAT file system that can be mounted");
  EXPECT_EQ(r["message.2"],
            "Disk image GONE.IMG not inserted: it cannot be opened for reading and writing: No such file or directory");
  const std::string log = dir.read("log.txt");
  EXPECT_NE(log.find("warn: [vorlen] " + r["message.1"] + " (" + work() + "/ZERO.IMG)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("message: " + r["message.2"] + "\n"), std::string::npos) << log;
}

}  // namespace
