// The DOS kernel and the drives on the real core through vorlen-run: guest
// programs started by the shell from a host directory drive (EXEC with
// return codes, resident programs, handle and FCB file I/O), an overlay
// over it across a remount, a coloured
// screen written through the console's escape sequences (its text, the
// text buffer, one golden picture), FAT images written by DOS and a guest
// program and read back with mtools, file dates and times that programs and
// COPY set on each kind of drive, names that try to leave the mounted directory, a
// CD audio track played through the CD-ROM extension, measured in the
// sound the core gave, and KEYB's code page fonts from packed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dos/dos_devices.h"
#include "machine/mem.h"
#include "support/audio_measure.h"
#include "support/dos_machine.h"
#include "support/guest_program.h"
#include "support/host_tools.h"
#include "support/layout_files.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

#include "support/golden_picture.h"

namespace {

using testsupport::RunTool;
using testsupport::ShellQuote;
using testsupport::ToolOutput;

// What an mtools command prints for an image ("" when it fails).
std::string mtools(const std::string& command, const std::string& image, const std::string& name) {
  bool ok = false;
  std::string out = ToolOutput("MTOOLS_SKIP_CHECK=1 " + command + " -i " + ShellQuote(image) + " " + ShellQuote(name), &ok);
  EXPECT_TRUE(ok) << command << " " << name;
  return out;
}

class DosEndToEnd : public ::testing::Test {
protected:
  DosEndToEnd() { std::filesystem::create_directories(work()); }
  std::string work() const { return dir.file("work"); }
  void Put(const std::string& name, const std::string& contents) const { dir.write("work/" + name, contents); }
  std::string Get(const std::string& name) const { return dir.read("work/" + name); }
  bool Has(const std::string& name) const { return std::filesystem::exists(work() + "/" + name); }
  void Guest(const std::string& program, const std::string& name) const {
    std::filesystem::copy_file(GuestProgramPath(program), work() + "/" + name);
  }
  // A session: the [autoexec] lines with the work directory as C:, then
  // exit (or `frames` frames when the last program stays); `sections` go
  // before them.
  testsupport::VorlenRun Session(const std::string& lines, const std::vector<std::string>& more = {},
                                 int frames = 0, const std::string& sections = "") {
    const std::string conf = sections + "[autoexec]\n@echo off\nmount c \"" + work() + "\"\nc:\n" + lines +
                             (frames ? "" : "exit\n");
    dir.write("session.conf", conf);
    std::vector<std::string> args = {"--frames", std::to_string(frames), "--fast-forward", "--log", "log.txt"};
    args.insert(args.end(), more.begin(), more.end());
    if (std::find(more.begin(), more.end(), "--png") == more.end()) args.insert(args.end(), {"--png", "none"});
    if (std::find(more.begin(), more.end(), "--wav") == more.end()) args.insert(args.end(), {"--wav", "none"});
    args.push_back("session.conf");
    auto run = testsupport::RunVorlen(dir.path(), args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    if (!frames) { EXPECT_EQ(run.report["shutdown"], "1") << dir.read("log.txt"); }
    return run;
  }
  testsupport::TempDir dir;
};

// RC.BAT NAME writes the return code of the last program (below 64) into
// NAME.
std::string return_code_batch() {
  std::string text = "@echo off\r\n";
  for (int n = 63; n > 0; n--) text += "if errorlevel " + std::to_string(n) + " goto c" + std::to_string(n) + "\r\n";
  text += "echo 0> %1\r\ngoto end\r\n";
  for (int n = 1; n < 64; n++) text += ":c" + std::to_string(n) + "\r\necho " + std::to_string(n) + "> %1\r\ngoto end\r\n";
  return text + ":end\r\n";
}

TEST_F(DosEndToEnd, GuestProgramsRunFromAHostDirectory) {
  const char* const programs[][2] = {
      {"dos_child", "CHILD.COM"},   {"dos_parent", "PARENT.COM"},  {"dos_tsr27", "TSR27.COM"},
      {"dos_tsr31", "TSR31.COM"},   {"dos_short_mz", "SHORTMZ.COM"}, {"dos_exe_high", "EXEHIGH.EXE"},
      {"dos_loader", "LOADER.COM"}, {"dos_overlay", "OVERLAY.EXE"}, {"dos_fileio", "FILEIO.COM"},
      {"dos_fcbio", "FCBIO.COM"},
  };
  for (const auto& p : programs) Guest(p[0], p[1]);
  Put("RC.BAT", return_code_batch());
  Session("fileio\ncall rc FILEIO.RC\n"
          "fcbio\ncall rc FCBIO.RC\n"
          "loader\ncall rc LOADER.RC\n"
          "child 7\ncall rc CHILD.RC\n"
          "parent\ncall rc PARENT.RC\n");
  // Each program checks itself: 0, or the number of the case that failed.
  EXPECT_EQ(Get("FILEIO.RC"), "0\r\n");
  EXPECT_EQ(Get("FCBIO.RC"), "0\r\n");
  EXPECT_EQ(Get("LOADER.RC"), "0\r\n");
  EXPECT_EQ(Get("CHILD.RC"), "7\r\n");
  EXPECT_EQ(Get("PARENT.RC"), "0\r\n");
  // What the file programs left on the host.
  EXPECT_EQ(std::filesystem::file_size(work() + "/BIG.DAT"), 0xfff1u);
  EXPECT_FALSE(Has("RENAMED.DAT"));
  EXPECT_FALSE(Has("SUB"));
  EXPECT_FALSE(Has("RECS.DAT"));
}

// KEYB's code page fonts from packed files: a program owning all memory
// asks for another code page (INT 2Fh AD81h) and is refused with CF set,
// then gets it with memory to spare; a damaged EGA.CPX whose unpacker never
// returns is refused at start-up (the "keyboardlayout" setting) and at the
// prompt, and the session goes on.
TEST_F(DosEndToEnd, KeybCodePagesFromPackedFiles) {
  using namespace testsupport;
  const std::string library = AsString(KcfLibrary({GermanLayout()}));
  const std::vector<uint8_t> glyphs(256 * 16, 0x3c);
  const std::string cpx = AsString(CpxFile(CpiFile({{437, {{16, glyphs}}}, {850, {{16, glyphs}}}})));
  Put("KEYBOARD.SYS", library);
  Put("EGA.CPX", cpx);
  Guest("keyb_codepage", "KEYBCP.COM");
  Session("keyb gr > K1.TXT\nkeybcp > CP.TXT\nkeyb > K2.TXT\n");
  EXPECT_EQ(Get("K1.TXT"), "Keyboard layout gr loaded for codepage 850\r\n");
  EXPECT_EQ(Get("CP.TXT"), "FULL CF1 AX0001 FREED CF0 REGS OK\r\n");
  EXPECT_EQ(Get("K2.TXT"), "Codepage 437 has been loaded for layout gr\r\n");

  const std::string looping = AsString(CpxStub({0xeb, 0xfe}));
  Put("EGA.CPX", looping);
  dir.write("keyboard.sys", library);  // beside the content, for start-up
  dir.write("EGA.CPX", looping);
  // At most 200 frames (it needs about 100): a machine an unpacker holds
  // ends the test too.
  auto run =
      Session("keyb gr 850 > K1.TXT\necho done> DONE.TXT\nexit\n", {}, 200, "[dos]\nkeyboardlayout=gr\n");
  EXPECT_EQ(run.report["shutdown"], "1");
  EXPECT_EQ(Get("K1.TXT").rfind("None or invalid codepage file for layout gr\r\n", 0), 0u) << Get("K1.TXT");
  EXPECT_EQ(Get("DONE.TXT"), "done\r\n");
  const std::string log = dir.read("log.txt");
  size_t refusals = 0;
  for (size_t at = log.find("EGA.CPX refused: its unpacker does not finish"); at != std::string::npos;
       at = log.find("EGA.CPX refused: its unpacker does not finish", at + 1))
    refusals++;
  EXPECT_EQ(refusals, 2u) << log;
}

// CHDIR takes a path with a trailing backslash when it names a directory.
TEST_F(DosEndToEnd, ChangeDirectoryWithATrailingBackslash) {
  std::filesystem::create_directories(work() + "/SRC/SUB1");
  Put("SRC/A.TXT", "a");
  Guest("dos_chdir", "CDTEST.COM");
  Put("RC.BAT", return_code_batch());
  Session("cdtest\ncall rc CDTEST.RC\n");
  EXPECT_EQ(Get("CDTEST.RC"), "0\r\n");
}

TEST_F(DosEndToEnd, NamesThatLeaveTheMountFindNothing) {
  dir.write("SECRET.TXT", "hidden words\r\n");  // beside the work directory
  std::filesystem::create_directories(work() + "/in");
  std::filesystem::create_symlink(dir.file("SECRET.TXT"), work() + "/link.txt");
  std::filesystem::create_symlink(dir.path(), work() + "/in/up");
  std::string host_path = dir.file("SECRET.TXT");  // as a DOS path
  std::replace(host_path.begin(), host_path.end(), '/', '\\');
  Session("type ..\\secret.txt > T1\n"
          "type c:\\..\\..\\secret.txt >> T1\n"
          "type in\\..\\..\\secret.txt >> T1\n"
          "type link.txt >> T1\n"
          "type in\\up\\secret.txt >> T1\n"
          "copy " + host_path + " got.txt >> T1\n"
          "echo x> in\\up\\made.txt\n"
          "dir /b in\\up >> T1\n");
  EXPECT_EQ(Get("T1").find("hidden words"), std::string::npos) << Get("T1");
  EXPECT_EQ(Get("T1").find("SECRET.TXT\r\n"), std::string::npos) << Get("T1");
  EXPECT_FALSE(Has("got.txt"));
  EXPECT_FALSE(Has("GOT.TXT"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("made.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("MADE.TXT")));
  EXPECT_EQ(dir.read("SECRET.TXT"), "hidden words\r\n");
}

// The host file under `dir` whose name matches `name` in any case, or "".
std::string find_ignoring_case(const std::string& dir, const std::string& name) {
  if (!std::filesystem::is_directory(dir)) return "";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string host = entry.path().filename().string();
    if (host.size() == name.size() &&
        std::equal(host.begin(), host.end(), name.begin(), [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
      return entry.path().string();
  }
  return "";
}

// The printers and serial ports at the prompt, in every form DOS takes:
// no redirection makes a host file of their name, a host file named like
// one is not read, and DIR into COM1 (a dummy port, nothing attached)
// gives up after the port's one time-out instead of a second per line.
TEST_F(DosEndToEnd, DeviceNamesNeverBecomeHostFiles) {
  Put("X.TXT", "some text\r\n");
  Put("LPT2", "a host file\r\n");
  std::filesystem::create_directories(work() + "/SUB");
  auto run = Session("echo d > COM4\n"
                     "echo c > LPT3\n"
                     "type X.TXT > LPT2\n"
                     "echo e > com4:\n"
                     "echo f > LPT3.TXT\n"
                     "echo g > C:\\SUB\\LPT2\n"
                     "echo h > aux\n"
                     "dir > COM1\n"
                     "dir /s > com2\n"
                     "type lpt2 > GOT.TXT\n"
                     "copy X.TXT COM3 > NUL\n");
  std::vector<std::string> names;
  for (auto const& [name, contents] : testsupport::FolderContents(work())) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"GOT.TXT", "LPT2", "SUB/", "X.TXT"}));
  EXPECT_EQ(Get("LPT2"), "a host file\r\n");
  EXPECT_EQ(Get("GOT.TXT").find("a host file"), std::string::npos) << Get("GOT.TXT");
  // Two ports time out once each (a second of emulated time, 60 frames);
  // a second per line would take many hundreds of frames.
  EXPECT_LT(std::stol(run.report["frames_run"]), 400) << run.report["frames_run"];
}

TEST_F(DosEndToEnd, AnOverlayKeepsEveryWriteAcrossARemount) {
  Put("OLD.TXT", "old\r\n");
  Put("KEEP.TXT", "keep\r\n");
  Put("EDIT.TXT", "0123456789\r\n");
  const std::string overlay = dir.file("ovl");
  std::filesystem::create_directories(overlay);
  const std::string mount = "mount c \"" + overlay + "\" -t overlay > NUL\n";
  Session(mount +
          "echo new> c:\\new.txt\n"
          "del c:\\old.txt\n"
          "md c:\\newdir\n"
          "echo in> c:\\newdir\\in.txt\n"
          "echo more>> c:\\edit.txt\n");
  // The base directory is as it was.
  std::vector<std::string> base;
  for (const auto& entry : std::filesystem::directory_iterator(work())) base.push_back(entry.path().filename().string());
  std::sort(base.begin(), base.end());
  EXPECT_EQ(base, (std::vector<std::string>{"EDIT.TXT", "KEEP.TXT", "OLD.TXT"}));
  EXPECT_EQ(Get("EDIT.TXT"), "0123456789\r\n");
  EXPECT_EQ(Get("OLD.TXT"), "old\r\n");
  // The overlay holds the writes, the copied file whole.
  ASSERT_NE(find_ignoring_case(overlay, "NEW.TXT"), "");
  EXPECT_EQ(dir.read("ovl/" + std::filesystem::path(find_ignoring_case(overlay, "NEW.TXT")).filename().string()),
            "new\r\n");
  const std::string edit = find_ignoring_case(overlay, "EDIT.TXT");
  ASSERT_NE(edit, "");
  EXPECT_EQ(dir.read("ovl/" + std::filesystem::path(edit).filename().string()), "0123456789\r\nmore\r\n");
  EXPECT_NE(find_ignoring_case(find_ignoring_case(overlay, "NEWDIR"), "IN.TXT"), "");

  // Mounted again: the same view.
  Session(mount +
          "dir /b c:\\ > c:\\list.txt\n"
          "type c:\\edit.txt >> c:\\list.txt\n"
          "type c:\\newdir\\in.txt >> c:\\list.txt\n");
  const std::string list_file = find_ignoring_case(overlay, "LIST.TXT");
  ASSERT_NE(list_file, "");
  const std::string list = dir.read("ovl/" + std::filesystem::path(list_file).filename().string());
  for (const char* name : {"NEW.TXT\r\n", "KEEP.TXT\r\n", "EDIT.TXT\r\n", "NEWDIR\r\n", "0123456789\r\nmore\r\n", "in\r\n"})
    EXPECT_NE(list.find(name), std::string::npos) << name << "\n" << list;
  EXPECT_EQ(list.find("OLD.TXT"), std::string::npos) << list;
  EXPECT_FALSE(Has("LIST.TXT"));
}

// The screen: a blue page with a title bar, text placed by relative cursor
// moves, a colour ladder, a line deleted under the others, tabs, a cursor
// saved and restored, a status line erased to its end, and a position
// past the screen that clamps to its corner.
std::string ansi_screen() {
  std::string s = "\033[0;37;44m\033[2J";
  s += "\033[1;1H\033[1;37;45m ANSI through INT 21h \033[K";
  s += "\033[3;5H\033[0;30;46m start \033[2Bdown\033[12Dback\033[1Aup\033[6Cright";
  for (int bg = 0; bg < 8; bg++) {
    s += "\033[" + std::to_string(8 + bg) + ";5H\033[0;" + std::to_string(30 + (bg + 1) % 8) + ";" +
         std::to_string(40 + bg) + "m colour " + std::to_string(bg) + " \033[1mbright\033[5m blink ";
  }
  s += "\033[0;37;44m\033[17;3Hthis line goes\033[18;3Hthis line stays\033[17;1H\033[1M";
  s += "\033[19;3H\033[1;32mtab:\tone\ttwo\tthree";
  s += "\033[21;10H\033[0;1;33;44msaved\033[s\033[24;1H\033[0;30;47m status line\033[K";
  s += "\033[u\033[1;36;44m <- restored\033[0;37;44m";
  s += "\033[99;99H";
  return s;
}

TEST_F(DosEndToEnd, AnsiScreenThroughTheConsole) {
  const std::string text = ansi_screen();
  Put("ANSI.TXT", text);
  Guest("dos_ansi_type", "ANSI.COM");
  Session("ansi\n", {"--out", "out", "--png", "last", "--memory", "90:0x450:2:cursor.bin"}, 90);
  const std::string frame = dir.file("out/frame-000090.png");
  const std::vector<std::string> rows = testsupport::ScreenText(frame);
  ASSERT_EQ(rows.size(), 25u) << frame;
  EXPECT_EQ(rows[0].substr(0, 23), " ANSI through INT 21h  ");
  EXPECT_EQ(rows[2].substr(4, 7), " start ");
  EXPECT_EQ(rows[4].substr(0, 16), "   back    down ");
  EXPECT_EQ(rows[3].substr(0, 21), "       up      right ");
  EXPECT_EQ(rows[7].substr(4, 16), " colour 0 bright");
  EXPECT_EQ(rows[16].substr(0, 18), "  this line stays ");
  EXPECT_EQ(rows[18].substr(0, 30), "  tab:  one     two     three ");
  EXPECT_EQ(rows[20].substr(9, 18), "saved <- restored ");
  EXPECT_EQ(rows[23], " status line" + std::string(68, ' '));

  // Every cell shows what the console leaves in the text buffer of the
  // test machine for the same text (blinking cells aside, which the frame
  // may show in their dark phase); the cursor clamped to the corner.
  std::vector<uint8_t> cells(4000);
  {
    DosMachine machine;
    std::string copy = text;
    uint16_t count = uint16_t(copy.size());
    Devices[0]->Write(reinterpret_cast<uint8_t*>(copy.data()), &count);
    MEM_BlockRead(0xb8000, cells.data(), cells.size());
  }
  size_t differ = 0;
  for (size_t row = 0; row < 25; row++)
    for (size_t col = 0; col < 80; col++) {
      const size_t at = (row * 80 + col) * 2;
      if (!(cells[at + 1] & 0x80) && rows[row][col] != char(cells[at])) differ++;
    }
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(dir.read("cursor.bin"), std::string("\x4f\x18", 2));

  // One golden picture (VORLEN_WRITE_GOLDEN=1 writes it).
  testsupport::ExpectPngMatchesGolden(frame, "dos_ansi_run_640x400.png");
}

// A file with every byte value, long enough for many clusters.
std::string pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; i++) data[i] = char(i * 7 + (i >> 9));
  return data;
}

TEST_F(DosEndToEnd, FatImagesWrittenByDosReadBackWithMtools) {
  const std::string floppy = work() + "/floppy.img";
  ASSERT_TRUE(RunTool("mkfs.fat -C " + ShellQuote(floppy) + " 1440"));
  dir.write("in.txt", "from mtools\r\n");
  dir.write("gone.txt", "to be deleted\r\n");
  ASSERT_TRUE(RunTool("MTOOLS_SKIP_CHECK=1 mcopy -i " + ShellQuote(floppy) + " " + ShellQuote(dir.file("in.txt")) +
                      " " + ShellQuote(dir.file("gone.txt")) + " ::"));
  // A hard disk: a partition table, then FAT16 from sector 63.
  const std::string disk = work() + "/disk.img";
  const uint32_t sectors = 40 * 16 * 63;
  std::string mbr(512, '\0');
  mbr[446 + 4] = 6;
  for (int i = 0; i < 4; i++) {
    mbr[size_t(446 + 8 + i)] = char(63 >> (8 * i));
    mbr[size_t(446 + 12 + i)] = char((sectors - 63) >> (8 * i));
  }
  mbr[510] = char(0x55);
  mbr[511] = char(0xaa);
  Put("disk.img", mbr);
  std::filesystem::resize_file(disk, uint64_t(sectors) * 512);
  ASSERT_TRUE(RunTool("mkfs.fat -F 16 -g 16/63 --offset=63 " + ShellQuote(disk)));
  const std::string big = pattern(300000);
  Put("BIG.BIN", big);
  Guest("dos_sparse_write", "SPARSE.COM");
  Put("RC.BAT", return_code_batch());

  Session("imgmount a floppy.img -t floppy > M\n"
          "imgmount d disk.img -t hdd >> M\n"
          "type a:\\in.txt > T\n"
          "echo written by dos> a:\\out.txt\n"
          "md a:\\sub\n"
          "copy big.bin a:\\sub\\big.bin > NUL\n"
          "ren a:\\in.txt renamed.txt\n"
          "del a:\\gone.txt\n"
          "md d:\\games\n"
          "copy big.bin d:\\games\\big.bin > NUL\n"
          "echo short> d:\\games\\big.bin\n"
          "copy big.bin d:\\copy.bin > NUL\n"
          "a:\nc:\\sparse\ncall c:\\rc c:\\SPARSE.RC\nc:\n");
  EXPECT_EQ(Get("SPARSE.RC"), "0\r\n");
  EXPECT_EQ(Get("T"), "from mtools\r\n") << Get("M");
  EXPECT_EQ(mtools("mtype", floppy, "::OUT.TXT"), "written by dos\r\n");
  EXPECT_TRUE(mtools("mtype", floppy, "::SUB/BIG.BIN") == big);
  std::string listing = mtools("mdir -b", floppy, "::");  // mtools shows the case mcopy kept
  std::transform(listing.begin(), listing.end(), listing.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  EXPECT_NE(listing.find("RENAMED.TXT"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("IN.TXT"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("GONE.TXT"), std::string::npos) << listing;
  const std::string part = disk + "@@32256";
  EXPECT_EQ(mtools("mtype", part, "::GAMES/BIG.BIN"), "short\r\n");  // truncated by the second write
  EXPECT_TRUE(mtools("mtype", part, "::COPY.BIN") == big);
  // A program's writes past the end (the gap keeps what its clusters held
  // before, as on DOS).
  const std::string sparse = mtools("mtype", floppy, "::SPARSE.DAT");
  ASSERT_EQ(sparse.size(), 100010u);
  EXPECT_EQ(sparse.substr(50000, 5), "ABCDE");
  EXPECT_EQ(sparse.substr(100000), "ABCDEFGHIJ");
  // Both file systems are consistent: no lost clusters, no cross links.
  bool ok = false;
  std::string out = ToolOutput("fsck.fat -n " + ShellQuote(floppy) + " 2>&1", &ok);
  EXPECT_TRUE(ok) << out;
  const std::string volume = dir.file("volume.img");
  ASSERT_TRUE(RunTool("dd if=" + ShellQuote(disk) + " of=" + ShellQuote(volume) + " bs=512 skip=63 status=none"));
  out = ToolOutput("fsck.fat -n " + ShellQuote(volume) + " 2>&1", &ok);
  EXPECT_TRUE(ok) << out;
}

// The host time of a local date and time.
time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

time_t host_mtime(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

// The root directory of a 1.44 MB floppy image: 224 entries from sector 19.
std::vector<uint8_t> floppy_root(const std::string& image) {
  std::vector<uint8_t> root(224 * 32);
  FILE* f = fopen(image.c_str(), "rb");
  if (!f) return {};
  fseek(f, 19 * 512, SEEK_SET);
  root.resize(fread(root.data(), 1, root.size(), f));
  fclose(f);
  return root;
}

// The modification time and date of a root entry; 0 and 0 when it is not
// there.
std::pair<uint16_t, uint16_t> fat_root_stamp(const std::string& image, const std::string& name11) {
  const std::vector<uint8_t> root = floppy_root(image);
  for (size_t at = 0; at + 32 <= root.size(); at += 32)
    if (!memcmp(&root[at], name11.data(), 11))
      return {uint16_t(root[at + 22] | root[at + 23] << 8), uint16_t(root[at + 24] | root[at + 25] << 8)};
  return {0, 0};
}

// File dates and times: a program's stamp (AX=5701h) on a host folder, a
// FAT image and an overlay reads back and stays; an ISO image refuses it;
// new files on the image and in the overlay carry the DOS clock; COPY
// keeps the source's date and time from the folder to the image and back.
TEST_F(DosEndToEnd, FileDatesAndTimesAsProgramsSetThem) {
  const std::string floppy = work() + "/floppy.img";
  ASSERT_TRUE(RunTool("mkfs.fat -C " + ShellQuote(floppy) + " 1440"));
  std::filesystem::create_directories(dir.file("disc"));
  dir.write("disc/readme.txt", "on the disc\r\n");
  ASSERT_TRUE(RunTool("xorriso -as mkisofs -quiet -o " + ShellQuote(work() + "/data.iso") + " " +
                      ShellQuote(dir.file("disc"))));
  std::filesystem::create_directories(dir.file("base"));
  std::filesystem::create_directories(dir.file("ovl"));
  Guest("dos_file_stamp", "STAMP.COM");
  Put("RC.BAT", return_code_batch());
  const time_t old_times[] = {local_time(2001, 2, 3, 4, 5, 6), local_time(1995, 12, 31, 23, 59, 58),
                              local_time(1988, 7, 14, 0, 0, 0)};
  std::filesystem::create_directories(work() + "/MANY");
  for (int i = 0; i < 3; i++) {
    const std::string name = "MANY/F" + std::to_string(i) + ".TXT";
    Put(name, "file " + std::to_string(i) + "\r\n");
    const struct timespec times[2] = {{old_times[i], 0}, {old_times[i], 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (work() + "/" + name).c_str(), times, 0), 0);
  }
  Session("imgmount a floppy.img -t floppy > M\n"
          "imgmount e data.iso -t cdrom >> M\n"
          "mount d \"" + dir.file("base") + "\" > NUL\n"
          "mount d \"" + dir.file("ovl") + "\" -t overlay > NUL\n"
          "stamp\ncall rc C.RC\n"
          "a:\nc:\\stamp C\ncall c:\\rc c:\\A.RC\n"
          "d:\nc:\\stamp C\ncall c:\\rc c:\\D.RC\n"
          "e:\nc:\\stamp R\ncall c:\\rc c:\\E.RC\n"
          "c:\nmd a:\\many\ncopy many\\*.* a:\\many > NUL\n"
          "md back\ncopy a:\\many\\*.* back > NUL\n");
  EXPECT_EQ(Get("C.RC"), "0\r\n");
  EXPECT_EQ(Get("A.RC"), "0\r\n");
  EXPECT_EQ(Get("D.RC"), "0\r\n");
  EXPECT_EQ(Get("E.RC"), "0\r\n") << Get("M");
  // 1999-01-02 12:34:56 as each drive keeps it.
  const time_t stamped = local_time(1999, 1, 2, 12, 34, 56);
  EXPECT_EQ(host_mtime(work() + "/STAMPED.DAT"), stamped);
  EXPECT_EQ(host_mtime(find_ignoring_case(dir.file("ovl"), "STAMPED.DAT")), stamped);
  EXPECT_EQ(fat_root_stamp(floppy, "STAMPED DAT"), std::make_pair(uint16_t(0x645c), uint16_t(0x2622)));
  EXPECT_NE(fat_root_stamp(floppy, "FRESH   DAT").second, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("base")));
  // Copies to the image and back keep each file's date and time.
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const std::string name = "F" + std::to_string(i) + ".TXT";
    EXPECT_EQ(host_mtime(find_ignoring_case(work() + "/BACK", name)), old_times[i]);
    struct tm t;
    localtime_r(&old_times[i], &t);
    const std::string listing = mtools("mdir -a", floppy, "::MANY/" + name);
    char expected[64];
    snprintf(expected, sizeof(expected), "%04d-%02d-%02d  %2d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min);
    EXPECT_NE(listing.find(expected), std::string::npos) << listing;
  }
  bool ok = false;
  const std::string out = ToolOutput("fsck.fat -n " + ShellQuote(floppy) + " 2>&1", &ok);
  EXPECT_TRUE(ok) << out;
}

// The names of the volume label entries of a floppy's root directory.
std::vector<std::string> fat_root_labels(const std::string& image) {
  std::vector<std::string> labels;
  const std::vector<uint8_t> root = floppy_root(image);
  for (size_t at = 0; at + 32 <= root.size() && root[at]; at += 32)
    if (root[at] != 0xe5 && (root[at + 11] & 0x08) && (root[at + 11] & 0x3f) != 0x0f)
      labels.emplace_back(reinterpret_cast<const char*>(&root[at]), 11);
  return labels;
}

// Volume labels as LABEL programs write them: an extended FCB create over
// the old label replaces it, an extended FCB delete removes it, handle
// creates with attribute 08h make one and replace it. One label entry is
// left in the root, mtools and the boot sector see the same, and the
// image stays clean.
TEST_F(DosEndToEnd, VolumeLabelsReplaceTheOldOne) {
  Guest("dos_label", "LABEL.COM");
  Put("RC.BAT", return_code_batch());
  struct LabelCase {
    char step;
    std::vector<std::string> labels;
    const char* shown;
  };
  const LabelCase cases[] = {{'1', {"NEWLABEL   "}, "is NEWLABEL"},
                             {'2', {}, "has no label"},
                             {'3', {"SECOND     "}, "is SECOND"}};
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.step);
    const std::string floppy = work() + "/floppy.img";
    std::filesystem::remove(floppy);
    ASSERT_TRUE(RunTool("mkfs.fat -n OLDLABEL -C " + ShellQuote(floppy) + " 1440"));
    Session(std::string("imgmount a floppy.img -t floppy > M\na:\nc:\\label ") + c.step + "\ncall c:\\rc c:\\L.RC\n");
    EXPECT_EQ(Get("L.RC"), "0\r\n");
    EXPECT_EQ(fat_root_labels(floppy), c.labels);
    bool ok = false;
    const std::string listing = ToolOutput("MTOOLS_SKIP_CHECK=1 mdir -i " + ShellQuote(floppy) + " ::", &ok);
    EXPECT_NE(listing.find(c.shown), std::string::npos) << listing;
    const std::string out = ToolOutput("fsck.fat -n " + ShellQuote(floppy) + " 2>&1", &ok);
    EXPECT_TRUE(ok) << out;
  }
}

TEST_F(DosEndToEnd, CdAudioPlaysThroughTheExtension) {
  std::filesystem::create_directories(dir.file("disc"));
  dir.write("disc/readme.txt", "data track\r\n");
  ASSERT_TRUE(RunTool("xorriso -as mkisofs -quiet -o " + ShellQuote(work() + "/data.iso") + " " +
                      ShellQuote(dir.file("disc"))));
  ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 " + ShellQuote(work() + "/tone.wav") + " synth 6 sine 660 vol 0.5"));
  Put("game.cue",
      "FILE \"data.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"
      "FILE \"tone.wav\" WAVE\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n");
  Guest("dos_cd_play", "PLAY.COM");
  Session("imgmount d game.cue -t cdrom > M\nplay\n", {"--wav", "sound.wav", "--memory", "420:0x500:32:status.bin"},
          420);
  audio::Wav wav;
  ASSERT_TRUE(audio::ReadWav(dir.file("sound.wav"), wav)) << dir.read("log.txt");
  ASSERT_EQ(wav.channels, 2);
  ASSERT_GT(wav.samples.size() / 2, size_t(wav.rate) * 5);
  // Find where the tone starts, then measure a second of it on each side.
  const std::vector<double> left = audio::Side(wav.samples, 0);
  size_t start = 0;
  while (start < left.size() && std::abs(left[start]) < 1000) start++;
  ASSERT_LT(start, left.size()) << "no CD audio in the sound";
  const size_t second = wav.rate;
  for (int side : {0, 1}) {
    const std::vector<double> part = audio::Side(wav.samples, side, start + second / 4, second);
    const audio::Tone tone = audio::StrongestTone(part, wav.rate, 660, 0.02);
    EXPECT_NEAR(tone.freq, 660, 660 * 0.01) << side;
    EXPECT_GT(tone.amplitude, 3000) << side;  // half scale, through the mixer
    EXPECT_NEAR(audio::Rms(part), tone.amplitude / std::sqrt(2.0), tone.amplitude * 0.1) << side;
  }
  // Three seconds of sectors, then silence.
  const std::vector<double> after = audio::Side(wav.samples, 0, start + 3 * second + second / 4, second / 2);
  ASSERT_FALSE(after.empty());
  EXPECT_LT(audio::Rms(after), 50);

  // What the program asked while it played and after: a second into track
  // 2, index 1, busy; then done and no longer busy, nothing to resume.
  const std::string status = dir.read("status.bin");
  ASSERT_EQ(status.size(), 32u);
  auto byte = [&](size_t at) { return int(uint8_t(status[at])); };
  EXPECT_EQ(byte(0x00), 12);
  EXPECT_EQ(byte(0x02), 0x02);
  EXPECT_EQ(byte(0x03), 1);
  EXPECT_EQ(byte(0x04), 0);                         // minute in the track
  EXPECT_GE(byte(0x05) * 75 + byte(0x06), 50);      // about a second in
  EXPECT_LE(byte(0x05) * 75 + byte(0x06), 100);
  EXPECT_GE(byte(0x09) * 75 + byte(0x0a), 150 + 50);  // on the disc: behind the lead-in and data
  EXPECT_EQ(byte(0x0e) | byte(0x0f) << 8, 0x0300);
  EXPECT_EQ(byte(0x10), 15);
  EXPECT_EQ(byte(0x11), 0);  // not paused
  for (size_t at = 0x13; at <= 0x1a; at++) { EXPECT_EQ(byte(at), 0) << at; }
  EXPECT_EQ(byte(0x1e) | byte(0x1f) << 8, 0x0100);
}

}  // namespace
