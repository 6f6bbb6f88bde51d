// AUTOEXEC.BAT: the content classification of every kind, the lines the
// module builds from the section and the command line, owners that come
// and go, the overflow and the blanking while the file runs.
#include "shell/autoexec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/cmdline.h"
#include "runtime/setup.h"
#include "shell/autoexec_floppy.h"
#include "shell/shell.h"
#include "shell_fixture.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

namespace {

// Exercises two layers of the AUTOEXEC code. The classification tests call
// AUTOEXEC_ClassifyContent and AUTOEXEC_IsDataFloppy directly on host files and images made in a
// temporary directory, and need no shell. The later tests run AUTOEXEC_Init or hold AutoexecObject
// owners, and compare the whole text AUTOEXEC_Text returns. Those lines live in the module and not
// in a fixture, and the init reads the global control, so the second fixture sets control around
// each init and empties the module when a test ends.
class AutoexecContentTest : public ::testing::Test {
protected:
  testsupport::TempDir dir;
};

TEST_F(AutoexecContentTest, ClassifiesTheContentKinds) {
  std::filesystem::create_directories(dir.file("games"));
  dir.write("games/GAME.EXE", "");
  dir.write("games/disk.img", "");
  dir.write("games/game.cue", "");
  dir.write("games/RUN.BAT", "");
  dir.write("games/MY.BATCH.EXE", "");
  dir.write("games/my game.exe", "");
  dir.write("games/verylongname.exe", "");
  const std::string games = dir.file("games");
  const std::string mount = "MOUNT C \"" + games + "\"";
  struct Case {
    const char* name;
    const char* start;
    const char* imgmount;
    bool exit;
  };
  // Programs and batch files may end the session afterwards, so only their rows expect exit
  // although every call passes true. Long names are expected in 8.3 form: "my game.exe" loses its
  // blank and keeps six characters, MYGAME~1.EXE, while "MY.BATCH.EXE" is cut at its first dot,
  // MY~1.EXE.
  const Case cases[] = {
      {"GAME.EXE", "GAME.EXE", "", true},
      {"disk.img", "BOOT disk.img", "", false},
      {"game.cue", "D:", "IMGMOUNT D \"game.cue\" -t iso", false},
      {"RUN.BAT", "CALL RUN.BAT", "", true},
      {"MY.BATCH.EXE", "CALL MY~1.EXE", "", true},
      {"my game.exe", "MYGAME~1.EXE", "", true},
      {"verylongname.exe", "VERYLO~1.EXE", "", true},
  };
  for (const Case& c : cases) {
    const AutoexecContent content = AUTOEXEC_ClassifyContent(games + "/" + c.name, true);
    EXPECT_TRUE(content.handled) << c.name;
    EXPECT_EQ(content.mount, mount) << c.name;
    EXPECT_EQ(content.start, c.start) << c.name;
    EXPECT_EQ(content.imgmount, c.imgmount) << c.name;
    EXPECT_EQ(content.exit, c.exit) << c.name;
  }
  // The exit flag needs both a program and the caller's wish, so the same GAME.EXE gives false
  // here.
  EXPECT_FALSE(AUTOEXEC_ClassifyContent(games + "/GAME.EXE", false).exit);
  // A folder is mounted itself, not its parent, and leaves nothing to start.
  const AutoexecContent folder = AUTOEXEC_ClassifyContent(games, true);
  EXPECT_TRUE(folder.handled);
  EXPECT_EQ(folder.mount, mount);
  EXPECT_EQ(folder.start, "");
  EXPECT_FALSE(AUTOEXEC_ClassifyContent(games + "/missing.exe", true).handled);
  EXPECT_FALSE(AUTOEXEC_ClassifyContent(std::string(600, 'x'), true).handled);
}

TEST_F(AutoexecContentTest, RelativeNamesAndQuotes) {
  std::filesystem::create_directories(dir.file("rel"));
  std::filesystem::create_directories(dir.file("q\"uote"));
  dir.write("rel/APP.COM", "");
  dir.write("q\"uote/APP.COM", "");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  // A bare name is looked up in the working directory, which belongs to the whole process. It is
  // put back right after the call, before any check, so that a failed expectation can't leave
  // later tests in the wrong folder.
  ASSERT_EQ(chdir(dir.file("rel").c_str()), 0);
  const AutoexecContent bare = AUTOEXEC_ClassifyContent("APP.COM", false);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(bare.handled);
  EXPECT_EQ(bare.start, "APP.COM");
  // The MOUNT line must name the full folder even though the content had no path. Only the tail is
  // compared, so the check holds if the host reports the temporary directory under another
  // absolute path.
  EXPECT_NE(bare.mount.find("/rel\""), std::string::npos) << bare.mount;
  // A double quote could not be carried by the MOUNT line.
  EXPECT_FALSE(AUTOEXEC_ClassifyContent(dir.file("q\"uote/APP.COM"), false).handled);
}

// Which floppy images given as content are data disks (mounted as A:)
// rather than booted: made by mkfs.fat and mtools, as users make them.
TEST_F(AutoexecContentTest, DataFloppiesAreToldFromBootableOnes) {
  using testsupport::RunTool;
  using testsupport::ShellQuote;
  dir.write("GAME.EXE", "MZ");
  dir.write("IO.SYS", "system");
  dir.write("LOADER.BIN", "loader");
  // Makes a 1440K image with the chosen tool, copies the named files into its root in the given
  // order and returns the host path. The files must already exist in dir. It uses EXPECT because
  // ASSERT can't be used in a lambda that returns a value.
  auto image = [&](const std::string& name, const std::string& maker, std::vector<std::string> files) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(RunTool(maker == "mformat" ? "mformat -C -f 1440 -i " + ShellQuote(path) + " ::"
                                           : "mkfs.fat -C " + ShellQuote(path) + " 1440"));
    for (auto const& file : files) EXPECT_TRUE(RunTool("mcopy -i " + ShellQuote(path) + " " + ShellQuote(dir.file(file)) + " ::"));
    return path;
  };
  // The boot code of an image carries the 8.3 name of a file it loads.
  auto naming = [&](const std::string& path, const char* name) {
    std::string bytes = dir.read(std::filesystem::path(path).filename().string());
    // The name is in the padded directory form, "LOADER" plus two blanks plus "BIN", 11
    // characters. It replaces exactly 11 bytes, so the image keeps its size and the file system in
    // it stays intact.
    bytes.replace(0x100, 11, name);
    dir.write(std::filesystem::path(path).filename().string(), bytes);
    return path;
  };
  // 1474560 bytes are 2880 sectors of 512, the size of a 1440K floppy, so this image can't be told
  // from the others by its length.
  std::string booter(1474560, '\0');
  booter.replace(0, 3, "\xfa\x31\xc0");  // boot code without a BPB
  dir.write("booter.img", booter);
  const std::string data = image("data.img", "mkfs.fat", {"GAME.EXE"});
  // 300 bytes are less than one 512-byte sector, so not even the boot sector is whole.
  dir.write("short.img", dir.read("data.img").substr(0, 300));
  std::string far_root = dir.read("data.img");
  // The count is a little-endian word at 0x0e: 0xff and 0x7f give 0x7fff, 32767 sectors, on a disk
  // that has 2880.
  far_root[0x0e] = '\xff';  // reserved sectors: the root lies past the end
  far_root[0x0f] = '\x7f';
  dir.write("far.img", far_root);
  // own.img and other.img carry the same name in their boot code, but only own.img holds a
  // LOADER.BIN. The name therefore counts against a data disk only when the file is really there.
  // Unreadable, short or missing images must answer false rather than fail.
  const struct {
    std::string path;
    bool data;
  } cases[] = {
      {data, true},
      {image("mtools.img", "mformat", {"GAME.EXE"}), true},
      {image("empty.img", "mkfs.fat", {}), false},                        // nothing to run: a booter's disk
      {image("system.img", "mkfs.fat", {"IO.SYS", "GAME.EXE"}), false},   // a DOS system disk
      {naming(image("own.img", "mkfs.fat", {"LOADER.BIN"}), "LOADER  BIN"), false},  // a game's own loader
      {naming(image("other.img", "mkfs.fat", {"GAME.EXE"}), "LOADER  BIN"), true},
      {dir.file("booter.img"), false},
      {dir.file("short.img"), false},
      {dir.file("far.img"), false},
      {dir.file("missing.img"), false},
  };
  for (auto const& c : cases) EXPECT_EQ(AUTOEXEC_IsDataFloppy(c.path), c.data) << c.path;

  // A data floppy is mounted and the prompt moves to A:, with no exit even though the caller asked
  // for one, since no program is started. The system disk below still takes the BOOT route.
  const AutoexecContent content = AUTOEXEC_ClassifyContent(data, true);
  EXPECT_EQ(content.imgmount, "IMGMOUNT A \"data.img\" -t floppy");
  EXPECT_EQ(content.start, "A:");
  EXPECT_FALSE(content.exit);
  EXPECT_EQ(AUTOEXEC_ClassifyContent(dir.file("system.img"), true).start, "BOOT system.img");
}

class AutoexecTest : public ShellTest {
protected:
  // Runs before the base fixture's destructor. first_shell is cleared first, so the init below has
  // no shell environment to change. control points at a local Config and must be null again before
  // that object goes.
  ~AutoexecTest() override {
    first_shell = nullptr;
    // An empty module: no lines are left for other tests.
    CommandLine empty(nullptr, "-noautoexec");
    Config cfg(&empty);
    control = &cfg;
    Section_line none("autoexec");
    AUTOEXEC_Init(&none);
    control = nullptr;
  }
  // Runs the module's init as a start with these arguments would and returns the resulting file.
  // args is a copy, so putting the program name in front doesn't touch the caller's list. control
  // is valid only during the init, because cfg dies on return. A second Build replaces the lines
  // of the first.
  std::string Build(const std::string& section_text, std::vector<const char*> args) {
    args.insert(args.begin(), "vorlen");
    CommandLine line(int(args.size()), args.data());
    Config cfg(&line);
    control = &cfg;
    Section_line section("autoexec");
    section.data = section_text;
    AUTOEXEC_Init(&section);
    control = nullptr;
    return AUTOEXEC_Text();
  }
  testsupport::TempDir dir;
};

TEST_F(AutoexecTest, TheModuleBuildsTheFile) {
  dir.write("GAME.EXE", "");
  const std::string game = dir.file("GAME.EXE");
  const std::string mount = "MOUNT C \"" + dir.path() + "\"\r\n";
  // The order is section lines, mount, drive change, program, exit. A leading ECHO OFF comes out
  // as "@echo off" whether or not it was written with the @, as the next check shows.
  EXPECT_EQ(Build("@ECHO OFF\nmixer", {game.c_str(), "-exit"}), "@echo off\r\nmixer\r\n" + mount + "C:\r\nGAME.EXE\r\nexit\r\n");
  EXPECT_EQ(Build("echo off", {}), "@echo off\r\n");
  EXPECT_EQ(Build("a\nb", {"-c", "one", "-c", "two"}), "a\r\nb\r\none\r\ntwo\r\n");
  std::vector<const char*> many;
  const char* numbers[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
  for (const char* n : numbers) {
    many.push_back("-c");
    many.push_back(n);
  }
  // Twelve -c options go in and eleven lines come out: the last one is dropped without a message.
  EXPECT_EQ(Build("", many), "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n");
  // Secure mode ignores the section's lines. The lock stands after the mount and before the
  // program, so the drive is there and the program starts in the locked machine.
  EXPECT_EQ(Build("ignored", {"-securemode", game.c_str()}),
            mount + "C:\r\nz:\\config.com -securemode\r\nGAME.EXE\r\n");
  EXPECT_EQ(Build("ignored", {"-securemode"}), "z:\\config.com -securemode\r\n");
  // A disc image: mounted, then the prompt moves to its drive, and in
  // secure mode the machine is locked after that.
  dir.write("game.iso", "");
  const std::string iso = dir.file("game.iso");
  EXPECT_EQ(Build("", {"-securemode", iso.c_str()}),
            mount + "C:\r\nIMGMOUNT D \"game.iso\" -t iso\r\nD:\r\nz:\\config.com -securemode\r\n");
  // A disc the front end mounted: said once, and the prompt moves there.
  Build("", {});
  AUTOEXEC_ContentDisc('D');
  AUTOEXEC_ContentDisc('D');
  EXPECT_EQ(AUTOEXEC_Text(), "@echo The CD is in drive D.\r\n@D:\r\n");
  EXPECT_EQ(Build("ignored", {"-noautoexec", "/nowhere/x.exe"}), "");
}

TEST_F(AutoexecTest, OwnersComeAndGo) {
  AutoexecObject a, b;
  a.Install("one");
  // InstallBefore puts its line ahead of what is already installed, so "zero" comes first although
  // it was added second.
  b.InstallBefore("zero");
  EXPECT_EQ(AUTOEXEC_Text(), "zero\r\none\r\n");
  {
    AutoexecObject c;
    // LF and CR LF both split a text into lines, and every line leaves with CR LF. All three
    // belong to c and go together when it is destroyed.
    c.Install("x\ny\r\nz");
    EXPECT_EQ(AUTOEXEC_Text(), "zero\r\none\r\nx\r\ny\r\nz\r\n");
  }
  EXPECT_EQ(AUTOEXEC_Text(), "zero\r\none\r\n");
}

TEST_F(AutoexecTest, SetLinesChangeTheFirstShellAndAreBlankedWhileTheFileRuns) {
  // Must be set before the first Install, since SET lines are applied to this shell's environment
  // as they are installed.
  first_shell = shell.get();
  {
    auto blaster = std::make_unique<AutoexecObject>();
    blaster->Install("SET BLASTER=A220 I7");
    EXPECT_EQ(Env("BLASTER"), "A220 I7");
    AutoexecObject after;
    after.Install("echo after");
    dosm.c->AddFile("AUTOEXEC.BAT", "");
    // From here the shell counts as running AUTOEXEC.BAT, which changes what removing an owner
    // does to the text.
    shell->bf = new BatchFile(shell.get(), "C:\\AUTOEXEC.BAT", "AUTOEXEC", "");
    {
      AutoexecObject unset;
      // A SET without "=" removes the variable.
      unset.Install("set BLASTER");
      EXPECT_EQ(Env("BLASTER"), "<unset>");
    }
    blaster.reset();
    // "SET BLASTER=A220 I7" is 19 characters, so 19 blanks take its place. The length stays the
    // same and "echo after" keeps its offset for the batch file that is being read.
    EXPECT_EQ(AUTOEXEC_Text(), std::string(19, ' ') + "\r\necho after\r\n");
    // Ends the batch file before the owner named after is destroyed, so that line is removed with
    // no file running.
    delete shell->bf;
  }
  first_shell = nullptr;
}

TEST_F(AutoexecTest, AnOverflowLeavesLinesOutAndSaysSo) {
  std::vector<std::unique_ptr<AutoexecObject>> owners;
  for (int i = 0; i < 50; i++) {
    owners.push_back(std::make_unique<AutoexecObject>());
    // Each line takes 4 + 95 characters and CR LF, 101 bytes, so fifty need 5050, more than the
    // file may hold.
    owners.back()->Install("rem " + std::string(95, char('a' + i % 26)));
  }
  const std::string text = AUTOEXEC_Text();
  EXPECT_LT(text.size(), AUTOEXEC_SIZE);
  EXPECT_NE(text.find("@echo AUTOEXEC.BAT is full: lines were left out.\r\n"), std::string::npos);
  // Destroys forty owners. The ten left need 1010 bytes, so the text must be built anew without
  // the notice.
  owners.resize(10);
  EXPECT_EQ(AUTOEXEC_Text().find("is full"), std::string::npos);
}

}  // namespace
