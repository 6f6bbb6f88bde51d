// The shell on the real core through vorlen-run: the boot to the prompt
// (the screen read back from the frame, one golden picture), typed
// commands, scripted sessions through a .conf content whose [autoexec]
// writes into a mounted temporary directory and ends with exit, and each
// kind of content.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utime.h>
#include <vector>

#include "support/guest_program.h"
#include "support/host_tools.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

#include "support/golden_picture.h"

namespace {

using testsupport::RunTool;
using testsupport::ScreenText;
using testsupport::ScreenTextJoined;
using testsupport::ShellQuote;

// Gives each test a fresh temporary directory with two levels: configuration, logs and pictures
// lie at the top, and the files the guest sees lie in work. Tests put files in first, run the
// emulator through Session, Screen or RunVorlen, then check the files or the screen it left. File
// names in the options and the content name are written relative to the top, which is why content
// is given as "work/...".
class ShellEndToEnd : public ::testing::Test {
protected:
  // The folder must exist before Guest copies into it. The member dir is declared further down,
  // but members are constructed before this body runs, so work() is usable here.
  ShellEndToEnd() { std::filesystem::create_directories(work()); }
  std::string work() const { return dir.file("work"); }
  void Put(const std::string& name, const std::string& contents) const { dir.write("work/" + name, contents); }
  // Letter case matters on a case-sensitive host. A file the shell creates gets a name in
  // capitals, so "copy p.txt r.txt" is read back as R.TXT, while a file made by Put keeps the case
  // it was given, as p.txt does.
  std::string Get(const std::string& name) const { return dir.read("work/" + name); }
  void Guest(const std::string& program, const std::string& name) const {
    // This form of copy_file throws when the target exists, so a test can place a given name once.
    std::filesystem::copy_file(GuestProgramPath(program), work() + "/" + name);
  }
  // Runs a session: the [autoexec] lines after mounting the work directory
  // as C:, then exit.
  testsupport::VorlenRun Session(const std::string& lines, const std::vector<std::string>& more = {}) {
    // Each line in lines has to end with its own newline, because exit is appended directly;
    // without it the last command and exit would run together. The quotes keep a host path with
    // blanks in one piece, and the change to C: makes relative names in the session land in the
    // work directory.
    const std::string conf = "[autoexec]\n@echo off\nmount c \"" + work() + "\"\nc:\n" + lines + "exit\n";
    dir.write("session.conf", conf);
    // With --frames 0 the run has to end by itself, here through the exit line. A session that
    // waits for a key or input that never comes would therefore not finish.
    std::vector<std::string> args = {"--frames", "0", "--fast-forward", "--png", "none", "--wav", "none",
                                     "--log", "log.txt"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("session.conf");
    auto run = testsupport::RunVorlen(dir.path(), args);
    // These checks do not stop the test, so the caller still compares its files and a failure
    // shows both the log and the wrong output.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.report["shutdown"], "1") << dir.read("log.txt");
    return run;
  }
  // Runs frames of a content and returns the screen of the last one.
  std::string Screen(const std::vector<std::string>& args) {
    // Pictures of an earlier call in the same test must go, since the search below takes whatever
    // .png it finds. Removing a directory that does not exist is no error.
    std::filesystem::remove_all(dir.file("out"));
    std::vector<std::string> all = {"--fast-forward", "--out", "out", "--png", "last", "--wav", "none", "--log", "log.txt"};
    all.insert(all.end(), args.begin(), args.end());
    auto run = testsupport::RunVorlen(dir.path(), all);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string frame;
    // The picture is named after its frame number, which depends on the caller's --frames, so it
    // is looked up by extension. Directory order is unspecified; the result is definite because
    // "--png last" leaves one picture.
    for (auto const& entry : std::filesystem::directory_iterator(dir.file("out")))
      if (entry.path().extension() == ".png") frame = entry.path().string();
    // Without a picture the result is empty, and a caller's search for expected text then fails
    // instead of the reader getting an empty path.
    return frame.empty() ? "" : ScreenTextJoined(frame);
  }
  // Sets a file's time in the host's local time zone. Call it after the contents are written,
  // because writing changes the modification time again.
  static void SetTime(const std::string& path, int year, int month, int day, int hour, int minute) {
    std::tm when{};
    // tm counts years from 1900 and months from 0: 3 February 2001 becomes year 101, month 1, day
    // 3. The value -1 for tm_isdst lets mktime work out daylight saving for that date.
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_isdst = -1;
    const time_t t = std::mktime(&when);
    utimbuf times{t, t};
    utime(path.c_str(), &times);
  }
  testsupport::TempDir dir;
};

TEST_F(ShellEndToEnd, BootsToThePromptWithinAFewFrames) {
  // Picture and memory are both taken at frame 20, so the cursor position can be compared with the
  // rows. The BIOS data area holds the video mode at 0x449 and the cursor of page 0 at 0x450.
  auto run = testsupport::RunVorlen(dir.path(), {"--frames", "20", "--out", "out", "--png", "20", "--wav", "none",
                                                 "--memory", "20:0x449:1:mode.bin", "--memory", "20:0x450:2:cursor.bin"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto rows = ScreenText(dir.file("out/frame-000020.png"));
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_NE(rows[1].find("Welcome to Vorlen ZUV-libretro"), std::string::npos) << ScreenTextJoined(dir.file("out/frame-000020.png"));
  // Through the memory interface: text mode 3, the cursor behind the prompt.
  EXPECT_EQ(dir.read("mode.bin"), std::string(1, '\x03'));
  // The low byte is the column and the high byte the row. "Z:\>" fills columns 0 to 3, so the
  // cursor stands in column 4. The row is asserted to be below 25 before it indexes rows.
  const std::string cursor = dir.read("cursor.bin");
  ASSERT_EQ(cursor.size(), 2u);
  const int col = uint8_t(cursor[0]), row = uint8_t(cursor[1]);
  EXPECT_EQ(col, 4);
  ASSERT_LT(row, 25);
  EXPECT_EQ(rows[size_t(row)].substr(0, 4), "Z:\\>");

  // One golden picture of the prompt (VORLEN_WRITE_GOLDEN=1 writes it).
  testsupport::ExpectPngMatchesGolden(dir.file("out/frame-000020.png"), "shell_prompt_640x400.png");
}

// The welcome box is closed on every line, with its last column blank,
// on the machines whose banner has lines of its own and one that has none.
TEST_F(ShellEndToEnd, TheWelcomeBoxIsClosedOnEveryLine) {
  for (const char* machine : {"cga", "svga_s3"}) {
    // The joined text is not needed here; the call leaves frame 20 as the last picture, which is
    // then read row by row to check single columns.
    Screen({"--frames", "20", "--set", std::string("vorlen_zuv_machine_type=") + machine});
    const auto rows = ScreenText(dir.file("out/frame-000020.png"));
    ASSERT_EQ(rows.size(), 25u) << machine;
    // Characters are code page 437 bytes: 0xba is the double vertical bar and 0xc8 the lower left
    // corner. The count starts at row 1 and stops at the first row without a bar on the left, so
    // bottom above 8 means at least eight rows of text.
    size_t bottom = 1;
    while (bottom < rows.size() && rows[bottom][0] == '\xba') bottom++;
    ASSERT_GT(bottom, 8u) << machine;
    EXPECT_EQ(rows[bottom][0], '\xc8') << machine;
    // The right bar belongs in column 69, making the box 70 columns wide. A text line one
    // character too long would push the bar out or fill column 68, and either is caught.
    for (size_t row = 1; row < bottom; row++) {
      EXPECT_EQ(rows[row][69], '\xba') << machine << " row " << row << ": " << rows[row];
      EXPECT_EQ(rows[row][68], ' ') << machine << " row " << row << ": " << rows[row];
    }
    // The composite hint is expected for cga and not for svga_s3, which also shows that the
    // machine option took effect and that both kinds of banner were looked at.
    const bool composite = std::any_of(rows.begin(), rows.end(), [](std::string const& row) {
      return row.find(" to set composite output and CGA model.") != std::string::npos;
    });
    EXPECT_EQ(composite, std::string(machine) == "cga");
  }
}

TEST_F(ShellEndToEnd, TypedCommandsShowTheirOutput) {
  // Typing starts at frame 30, when the prompt is already up. The doubled backslash hands the tool
  // a backslash and an n, which it types as Enter.
  const std::string screen = Screen({"--frames", "200", "--type", "30:ver\\nset\\ndir c*.com\\n"});
  EXPECT_NE(screen.find("Z:\\>ver\nVorlen version ZUV-libretro. Reported DOS version 5.00."), std::string::npos) << screen;
  EXPECT_NE(screen.find("Z:\\>set\nPATH=Z:\\\nCOMSPEC=Z:\\COMMAND.COM\n"), std::string::npos) << screen;
  // The 20 bytes are the size of a built-in program's stub, and the date is written day first: 1
  // October 2002.
  EXPECT_NE(screen.find("COMMAND  COM                 20 01-10-2002 12:34"), std::string::npos) << screen;
}

// CLS leaves only the blank line and the next prompt on the screen; PAUSE
// waits for a key, which it takes (the "e" of the next line typed here).
TEST_F(ShellEndToEnd, TypedClsAndPause) {
  // The x at frame 200 is the key PAUSE takes, so the line typed at frame 220 arrives whole. The
  // rfind calls with position 0 test whether the screen starts with the text, so anything CLS had
  // left above it would fail.
  const std::string screen =
      Screen({"--frames", "260", "--type", "30:echo one\\ncls\\npause\\n", "--type", "200:x", "--type", "220:echo two\\n"});
  EXPECT_EQ(screen.rfind("\nZ:\\>pause\nPress any key to continue.\n\nZ:\\>echo two\ntwo\n\nZ:\\>\n", 0), 0u) << screen;
  EXPECT_EQ(screen.find("one"), std::string::npos) << screen;
  // Here no spare key is typed: PAUSE takes the "e" and the shell is left with "cho two".
  const std::string waiting = Screen({"--frames", "260", "--type", "30:cls\\npause\\n", "--type", "200:echo two\\n"});
  EXPECT_EQ(waiting.rfind("\nZ:\\>pause\nPress any key to continue.\n\nZ:\\>cho two\n", 0), 0u) << waiting;
  // With no key at all, no second prompt may have appeared by frame 260.
  const std::string still = Screen({"--frames", "260", "--type", "30:cls\\npause\\n"});
  EXPECT_EQ(still.rfind("\nZ:\\>pause\nPress any key to continue.\n\n\n", 0), 0u) << still;
}

TEST_F(ShellEndToEnd, DirectoryListingsAndSorts) {
  std::filesystem::create_directories(work() + "/sub");
  Put("a.txt", "12345");
  Put("b.dat", std::string(2000, 'b'));
  Put("c.txt", "");
  SetTime(work() + "/a.txt", 2001, 2, 3, 4, 5);
  SetTime(work() + "/b.dat", 1999, 12, 31, 23, 59);
  SetTime(work() + "/c.txt", 2010, 6, 7, 8, 9);
  SetTime(work() + "/sub", 2005, 5, 5, 5, 5);
  // The list files are written into the directory being listed. The patterns a*, *.txt and c.* do
  // not match them, but the third command lists every file, so its result may contain list files
  // too.
  Session("dir /o-n a* > LIST1\n"
          "dir *.txt /od > LIST2\n"
          "dir /b /os /a-d > LIST3\n"
          "dir /w /a-d c.* > LIST4\n");
  // The date is day first, 3 February 2001. The free space is expected as a fixed figure, 250
  // times 1,048,576 bytes, and not as what the host disk has left.
  EXPECT_EQ(Get("LIST1"),
            "Directory of C:\\.\r\n"
            "A        TXT                  5 03-02-2001  4:05\r\n"
            "    1 File(s)                 5 Bytes.\r\n"
            "    0 Dir(s)        262,144,000 Bytes free.\r\n");
  const std::string list2 = Get("LIST2");
  EXPECT_LT(list2.find("A        TXT"), list2.find("C        TXT")) << list2;
  // Sizes: the empty files first, the 2000 bytes last.
  const std::string list3 = Get("LIST3");
  // B.DAT with its line end is seven characters. Only the end of the list is compared, because the
  // list files may appear among the smaller ones.
  EXPECT_EQ(list3.substr(list3.size() - 7), "B.DAT\r\n") << list3;
  // The wide form pads the name to 16 columns and still ends the unfinished row before the totals.
  EXPECT_EQ(Get("LIST4"), "Directory of C:\\.\r\nC.TXT           \r\n    1 File(s)                 0 Bytes.\r\n"
                          "    0 Dir(s)        262,144,000 Bytes free.\r\n");
}

TEST_F(ShellEndToEnd, CopyForms) {
  std::filesystem::create_directories(work() + "/into");
  Put("p.txt", "p");
  Put("q.txt", "q");
  // By the third command four files match *.txt: P, Q, R and J. ALL.DAT and LOG do not match, so
  // copying into the directory still counts four. The last line copies a file onto itself, which
  // has to be refused with the contents kept.
  Session("copy p.txt r.txt > LOG\n"
          "copy p.txt+q.txt j.txt >> LOG\n"
          "copy *.txt all.dat >> LOG\n"
          "copy *.txt into >> LOG\n"
          "copy p.txt p.txt >> LOG\n");
  EXPECT_EQ(Get("R.TXT"), "p");
  EXPECT_EQ(Get("J.TXT"), "pq");
  EXPECT_EQ(Get("into/P.TXT"), "p");
  EXPECT_EQ(Get("p.txt"), "p");
  const std::string log = Get("LOG");
  EXPECT_NE(log.find("File cannot be copied onto itself: C:\\P.TXT."), std::string::npos) << log;
  EXPECT_NE(log.find("   4 File(s) copied."), std::string::npos) << log;
}

TEST_F(ShellEndToEnd, BatchFilesAndErrorLevels) {
  Guest("shell_exitcode", "CODE.COM");
  // With "world second", who becomes world and 100%% becomes 100%. Code 3 fails "errorlevel 4" and
  // passes "errorlevel 3", since the test means that value or higher, so "three" is written and
  // "never" is not. After shift, %0 is world and %1 is second. The final code 0 must replace the
  // 3, or "stale" would appear.
  Put("main.bat",
      "@echo off\r\n"
      "set who=%1\r\n"
      "echo hello %who% 100%% > OUT\r\n"
      "code 3\r\n"
      "if errorlevel 4 goto high\r\n"
      "if errorlevel 3 echo three>> OUT\r\n"
      "if not errorlevel 3 echo never>> OUT\r\n"
      "call sub.bat %2\r\n"
      "shift\r\n"
      "echo after %0 %1>> OUT\r\n"
      "goto end\r\n"
      ":high\r\n"
      "echo high>> OUT\r\n"
      ":end\r\n"
      "code 0\r\n"
      "if errorlevel 1 echo stale>> OUT\r\n");
  Put("sub.bat", "echo sub %1>> OUT\r\n");
  // The call brings control back to the session, whose exit line still has to run for the emulator
  // to end.
  Session("call main.bat world second\n");
  EXPECT_EQ(Get("OUT"), "hello world 100%\r\nthree\r\nsub second\r\nafter world second\r\n");
}

TEST_F(ShellEndToEnd, ProgramsRedirectionAndLongTails) {
  Guest("shell_tail", "TAIL.COM");
  Guest("shell_hello_exe", "HELLO.EXE");
  Guest("shell_int2e", "INT2E.COM");
  const std::string long_tail(140, 'x');
  Session("tail " + long_tail + " > T1\n"
          "tail short> T2\n"
          "hello >> T2\n"
          "if errorlevel 7 echo seven>> T2\n"
          "int2e > I1\n"
          "echo done> I2\n");
  // The count includes the blank before the argument: " short" gives 006, and of the 140 letters
  // 125 fit beside the blank in 126 characters.
  EXPECT_EQ(Get("T1"), "126: " + std::string(125, 'x'));
  // TAIL prints no line end, so the text of HELLO follows directly. "seven" shows that the exit
  // code of an EXE reaches the shell even when its output is redirected.
  EXPECT_EQ(Get("T2"), "006: shortHello from an EXE program\r\nseven\r\n");
  // One line lands in a file of its own while I1 receives just "after"; I2 shows that the session
  // goes on normally after such a program.
  EXPECT_EQ(Get("INT2E.TXT"), "FROM INT2E\r\n");
  EXPECT_EQ(Get("I1"), "after\r\n");
  EXPECT_EQ(Get("I2"), "done\r\n");
}

// "|" joins commands as COMMAND.COM joins them: each one's output is the
// next one's input, through a temporary file that is gone afterwards; a
// redirection at either end still applies, and chains run in order.
TEST_F(ShellEndToEnd, PipesJoinCommandsThroughTemporaryFiles) {
  Guest("shell_filter", "FILTER.COM");
  Put("F.TXT", "apple\r\nbanana\r\ncherry\r\n");
  // Traced through: apple and cherry contain a small e, so P1 has both. After U has made capitals,
  // N is found only in BANANA and Y only in CHERRY. The later echo is appended to P3, and the
  // quoted bar in the last line is text, not a pipe.
  Session("type F.TXT | filter K e > P1\n"
          "type F.TXT|filter U|filter K N>P2\n"
          "filter U < F.TXT | filter K Y > P3\n"
          "echo piped words | filter U >> P3\n"
          "echo \"a|b\" | filter U > P4\n");
  EXPECT_EQ(Get("P1"), "apple\r\ncherry\r\n");
  EXPECT_EQ(Get("P2"), "BANANA\r\n");
  EXPECT_EQ(Get("P3"), "CHERRY\r\nPIPED WORDS\r\n");
  EXPECT_EQ(Get("P4"), "\"A|B\"\r\n");
  // The complete directory is compared, so a forgotten temporary file would show up under whatever
  // name it had. The configuration and the log lie one level higher and do not appear. Sorting is
  // needed because directory order is unspecified.
  std::vector<std::string> left;
  for (auto const& entry : std::filesystem::directory_iterator(work())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"F.TXT", "FILTER.COM", "P1", "P2", "P3", "P4"}));
}

TEST_F(ShellEndToEnd, KeysDrivesAndBuiltInPrograms) {
  std::filesystem::create_directories(work() + "/sub");
  Put("sub/inside.txt", "");
  Guest("shell_exitcode", "CODE.COM");
  // Each addkey has to come before its choice, which would otherwise wait for a key without end.
  // Choice returns the position of the answer: B gives 2 and A gives 1, hence the two different
  // errorlevel tests.
  Session("addkey b\n"
          "choice /c:ab > K\n"
          "if errorlevel 2 echo two>> K\n"
          "addkey p300 a\n"
          "choice /c:ab >> K\n"
          "if not errorlevel 2 echo one>> K\n"
          "subst x: c:\\sub > S\n"
          "dir /b x:\\ >> S\n"
          "subst x: /d >> S\n"
          "lh code 5\n"
          "if errorlevel 5 echo five> L\n"
          "memsize > P\n"
          "mixer > M\n");
  // Choice writes no line end after the answer, so the echoed word follows it on the same line.
  EXPECT_EQ(Get("K"), "[A,B]?Btwo\r\n[A,B]?Aone\r\n");
  const std::string subst = Get("S");
  EXPECT_NE(subst.find("Drive X is mounted as local directory"), std::string::npos) << subst;
  EXPECT_NE(subst.find("INSIDE.TXT\r\n"), std::string::npos) << subst;
  EXPECT_NE(subst.find("Drive X has successfully been removed."), std::string::npos) << subst;
  // The exit code 5 of the program has to come through lh unchanged.
  EXPECT_EQ(Get("L"), "five\r\n");
  EXPECT_EQ(Get("P"), "16\r\n");
  EXPECT_NE(Get("M").find("MASTER"), std::string::npos) << Get("M");
}

TEST_F(ShellEndToEnd, NestedShellsAndFailedPrograms) {
  std::string bad = "MZ";
  // The length 12 is needed because the text contains zero bytes; without it the string would end
  // after the first character. In an MZ header the word at offset 10 is the least extra memory in
  // paragraphs, here 0xffff, or 1,048,560 bytes. DOS error 8 in the message below stands for too
  // little memory.
  bad += std::string("\x10\x00\x01\x00\x00\x00\xff\xff\xff\xff\xff\xff", 12);  // more memory than there is
  bad.resize(64, '\0');
  Put("BAD.EXE", bad);
  // The exit line ends the nested shell that reads this file, so the session can continue with
  // "echo back".
  Put("cmds.txt", "echo from a file> F2\r\nexit\r\n");
  Session("command /c echo nested> N\n"
          "bad > B\n"
          "command < cmds.txt > NUL\n"
          "echo back>> N\n");
  EXPECT_EQ(Get("N"), "nested\r\nback\r\n");
  EXPECT_EQ(Get("F2"), "from a file\r\n");
  // The message follows the redirection like other output, and it names the file as typed with the
  // extension that was found.
  EXPECT_EQ(Get("B"), "Unable to start bad.EXE (DOS error 8).\r\n");
}

TEST_F(ShellEndToEnd, AShellWhoseInputEndedKeepsTheFramesComing) {
  Put("cmds.txt", "echo read> F\r\n");
  // Session is not used because it appends exit and expects a shutdown. Here the nested shell runs
  // out of input without an exit, so the run is limited to 60 frames, and reaching all of them
  // shows that the waiting shell does not block the emulator.
  dir.write("session.conf", "[autoexec]\n@echo off\nmount c \"" + work() + "\"\nc:\ncommand < cmds.txt > NUL\n");
  auto run = testsupport::RunVorlen(dir.path(), {"--frames", "60", "--fast-forward", "--png", "none", "--wav", "none",
                                                 "session.conf"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["frames_run"], "60");
  EXPECT_EQ(Get("F"), "read\r\n");
}

TEST_F(ShellEndToEnd, DiscImagesMountAsCdRoms) {
  std::filesystem::create_directories(dir.file("disc"));
  dir.write("disc/readme.txt", "on the disc\r\n");
  // The image is written outside the folder it is made from, so it cannot contain itself.
  // Everything after this needs the image, so a failing tool ends the test here.
  ASSERT_TRUE(RunTool("xorriso -as mkisofs -quiet -o " + ShellQuote(work() + "/game.iso") + " " +
                      ShellQuote(dir.file("disc"))));
  // MODE1/2048 describes sectors holding 2048 bytes of data each, which is how a plain ISO image
  // is laid out, so the same file serves as the track.
  Put("game.cue", "FILE \"game.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
  std::filesystem::create_directories(work() + "/cd");
  Put("cd/track.txt", "in the folder\r\n");
  // D is mounted and removed first, then E, F and G are mounted in a row. Removing F is tried
  // while G is still there and must fail; after G has gone, F and then E can be removed.
  Session("imgmount d game.iso -t iso > ISO\n"
          "type d:\\readme.txt >> ISO\n"
          "imgmount -u d >> ISO\n"
          "imgmount e game.cue -t cdrom >> ISO\n"
          "dir /b e:\\ >> ISO\n"
          "imgmount f game.iso -t iso >> ISO\n"
          "imgmount g game.iso -t iso >> ISO\n"
          "imgmount -u f >> ISO\n"
          "imgmount -u g >> ISO\n"
          "imgmount -u f >> ISO\n"
          "imgmount -u e >> ISO\n"
          "mount h \"" + work() + "/cd\" -t cdrom > CDOUT\n"
          "type h:\\track.txt >> CDOUT\n"
          "echo x> h:\\new.txt\n"
          "if exist h:\\new.txt echo written>> CDOUT\n");
  const std::string iso = Get("ISO");
  EXPECT_NE(iso.find("MSCDEX installed.\r\nDrive D is mounted as"), std::string::npos) << iso;
  EXPECT_NE(iso.find("on the disc\r\n"), std::string::npos) << iso;
  EXPECT_NE(iso.find("Drive D has successfully been removed."), std::string::npos) << iso;
  EXPECT_NE(iso.find("README.TXT\r\n"), std::string::npos) << iso;
  // F: sits between E: and G:: it stays while they do.
  EXPECT_NE(iso.find("The CD-ROM extension could not remove drive F.\r\nDrive G has successfully been removed.\r\n"
                     "Drive F has successfully been removed.\r\nDrive E has successfully been removed."),
            std::string::npos)
      << iso;
  const std::string cd = Get("CDOUT");
  EXPECT_EQ(cd.rfind("MSCDEX: Mounted subdirectory: limited support.\r\nDrive H is mounted as CDRom ", 0), 0u) << cd;
  EXPECT_NE(cd.find("in the folder\r\n"), std::string::npos) << cd;
  // The folder is mounted as a CD-ROM, so the redirected echo must not create new.txt, and "if
  // exist" finds nothing to report.
  EXPECT_EQ(cd.find("written"), std::string::npos) << cd;
}

TEST_F(ShellEndToEnd, ProgramContentStartsAndEndsTheCore) {
  Guest("shell_exitcode", "CODE.COM");
  // With the option set, the end of the program shuts the core down, which is what ends a run
  // without a frame limit. The second half leaves the option out and reads the screen after 40
  // frames instead.
  auto run = testsupport::RunVorlen(dir.path(), {"--frames", "0", "--fast-forward", "--png", "none", "--wav", "none",
                                                 "--set", "vorlen_zuv_exit_on_program_end=true", "work/CODE.COM"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["shutdown"], "1");
  Guest("shell_hello_exe", "HELLO.EXE");
  const std::string screen = Screen({"--frames", "40", "work/HELLO.EXE"});
  EXPECT_NE(screen.find("C:\\>HELLO.EXE\nHello from an EXE program"), std::string::npos) << screen;
}

TEST_F(ShellEndToEnd, LongHostNamesStartThroughTheirShortNames) {
  Guest("shell_hello", "my hello program.com");
  const std::string screen = Screen({"--frames", "40", "work/my hello program.com"});
  // The short name drops the blanks, keeps the first six letters and adds a number: "my hello
  // program" becomes MYHELL~1.
  EXPECT_NE(screen.find("C:\\>MYHELL~1.COM\nHELLO FROM A VORLEN .COM PROGRAM"), std::string::npos) << screen;
}

TEST_F(ShellEndToEnd, BatchContent) {
  Put("run.bat", "echo batch ran> C:\\RAN.TXT\r\n");
  auto run = testsupport::RunVorlen(dir.path(), {"--frames", "0", "--fast-forward", "--png", "none", "--wav", "none",
                                                 "--set", "vorlen_zuv_exit_on_program_end=true", "work/run.bat"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["shutdown"], "1");
  EXPECT_EQ(Get("RAN.TXT"), "batch ran\r\n");
}

TEST_F(ShellEndToEnd, DiscContentIsDriveD) {
  std::filesystem::create_directories(dir.file("disc"));
  dir.write("disc/readme.txt", "on the disc\r\n");
  ASSERT_TRUE(RunTool("xorriso -as mkisofs -quiet -o " + ShellQuote(work() + "/game.iso") + " " +
                      ShellQuote(dir.file("disc"))));
  Put("game.cue", "FILE \"game.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
  // The prompt starts on the disc's drive, with a line that says so.
  for (const char* content : {"work/game.iso", "work/game.cue"}) {
    // The typed name has no drive letter, so the text appears only if D is already the current
    // drive.
    const std::string screen = Screen({"--frames", "120", "--type", "20:type readme.txt\n", content});
    EXPECT_NE(screen.find("The CD is in drive D.\n"), std::string::npos) << content << "\n" << screen;
    EXPECT_NE(screen.find("D:\\>type readme.txt\non the disc"), std::string::npos) << content << "\n" << screen;
  }
}

TEST_F(ShellEndToEnd, FloppyImagesBoot) {
  // A boot sector of the project's own, on a 1.44 MB image.
  std::ifstream sector(GuestProgramPath("shell_boot"), std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  std::string image((std::istreambuf_iterator<char>(sector)), std::istreambuf_iterator<char>());
  // 1,474,560 bytes are 80 tracks, 2 sides and 18 sectors of 512 bytes. Everything after the boot
  // sector is filled with zeros.
  image.resize(1474560);
  Put("boot.img", image);
  const std::string screen = Screen({"--frames", "40", "work/boot.img"});
  EXPECT_NE(screen.find("Booting from drive A...\nBOOTED FROM THE SECTOR"), std::string::npos) << screen;
  // Data floppies made by mkfs.fat and mtools, whose boot code would only
  // say they hold no system: mounted as A:, the prompt there and the
  // program on them at hand; BOOT still boots one when asked.
  Guest("shell_hello", "HELLO.COM");
  // The size is given in blocks of 1024 bytes, so 1440 makes the same 1,474,560 bytes as above.
  ASSERT_TRUE(RunTool("mkfs.fat -C " + ShellQuote(work() + "/data.img") + " 1440"));
  ASSERT_TRUE(RunTool("mformat -C -f 1440 -i " + ShellQuote(work() + "/mtools.img") + " ::"));
  for (const char* disk : {"data.img", "mtools.img"}) {
    ASSERT_TRUE(RunTool("mcopy -i " + ShellQuote(work() + "/" + disk) + " " + ShellQuote(work() + "/HELLO.COM") + " ::"));
    const std::string data = Screen({"--frames", "80", "--type", "30:hello\n", std::string("work/") + disk});
    EXPECT_NE(data.find("A:\\>hello\nHELLO FROM A VORLEN .COM PROGRAM"), std::string::npos) << disk << "\n" << data;
  }
  // The text expected here is printed by the boot code mkfs.fat writes, so it shows that BOOT
  // really ran the sector.
  const std::string booted_anyway = Screen({"--frames", "60", "--type", "30:boot -l a\n", "work/data.img"});
  EXPECT_NE(booted_anyway.find("This is not a bootable disk."), std::string::npos) << booted_anyway;
  // A boot image of 8,704 bytes, a size no floppy has: its boot code
  // resets the drive and reads it on the smallest geometry it fits into.
  std::ifstream short_sector(GuestProgramPath("shell_boot_short"), std::ios::binary);
  std::string short_image((std::istreambuf_iterator<char>(short_sector)), std::istreambuf_iterator<char>());
  std::string second = "SECOND SECTOR READ";
  second.resize(512);
  // The boot code must be exactly 512 bytes long for this block to be the second sector. The 8,704
  // bytes make 17 sectors; the other 15 are filled with 0x55, so they cannot be taken for zeros.
  short_image += second;
  short_image.resize(8704, '\x55');
  Put("short.img", short_image);
  const std::string booted = Screen({"--frames", "40", "work/short.img"});
  EXPECT_NE(booted.find("SECOND SECTOR READ THEN ZEROS"), std::string::npos) << booted;
}

// A program leaves the shell no console: every handle of the shell's file
// table names a slot that does not exist, so reading and reopening "con"
// fail. The shell waits as the prompt does, frames go on ending, and the
// log says so once.
TEST_F(ShellEndToEnd, AShellWithoutConsoleInputLetsFramesEnd) {
  Guest("shell_no_console", "NOCON.COM");
  auto run = testsupport::RunVorlen(dir.path(), {"--frames", "30", "--fast-forward", "--png", "none", "--wav", "none",
                                                 "--log", "log.txt", "work/NOCON.COM"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.report["frames_run"], "30");
  const std::string log = dir.read("log.txt");
  const std::string line = "[vorlen] the shell cannot open the console for input; it waits\n";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  // The second search starts one character after the first hit, so a repeated line would be found.
  // If the first search failed, npos + 1 wraps to 0 and this search finds nothing either, leaving
  // the check above to report it.
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

}  // namespace
