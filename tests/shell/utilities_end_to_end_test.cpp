// The Z: utilities on the real core through vorlen-run: INTRO's screens,
// MEM against what INT 12h, XMS and EMS say, LOADFIX raising a program's
// load segment, RESCAN, properties set at the prompt and through CONFIG,
// a written configuration read back, secure mode, and KEYB with a German
// layout file beside the content (typed keys, dead keys, code page 850 on
// the screen).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/golden_picture.h"
#include "support/guest_program.h"
#include "support/layout_files.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

namespace {

using testsupport::ScreenTextJoined;

class UtilitiesEndToEnd : public ::testing::Test {
protected:
  UtilitiesEndToEnd() { std::filesystem::create_directories(work()); }
  std::string work() const { return dir.file("work"); }
  void Put(const std::string& name, const std::string& contents) const { dir.write("work/" + name, contents); }
  // A file the guest made (DOS names are upper case on the host).
  std::string Get(std::string name) const {
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return dir.read("work/" + name);
  }
  void Guest(const std::string& program, const std::string& name) const {
    std::filesystem::copy_file(GuestProgramPath(program), work() + "/" + name);
  }
  void PutGerman() const {
    const std::vector<uint8_t> kl = testsupport::KlFile(testsupport::GermanLayout());
    Put("GR.KL", testsupport::AsString(kl));
  }
  // A .conf content whose [autoexec] mounts the work directory as C: and
  // runs the lines; `more` are further vorlen-run options.
  testsupport::VorlenRun Session(const std::string& lines, const std::vector<std::string>& more = {},
                                 const std::string& frames = "0") {
    const std::string conf = "[autoexec]\n@echo off\nmount c \"" + work() + "\"\nc:\n" + lines;
    dir.write("session.conf", conf);
    std::filesystem::remove_all(dir.file("out"));
    std::vector<std::string> args = {"--frames", frames, "--fast-forward", "--out", "out", "--wav", "none",
                                     "--log", "log.txt", "--save-dir", dir.file("save")};
    if (std::find(more.begin(), more.end(), "--png") == more.end()) args.insert(args.end(), {"--png", "none"});
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("session.conf");
    std::filesystem::create_directories(dir.file("save"));
    auto run = testsupport::RunVorlen(dir.path(), args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run;
  }
  std::string LastFrame() const {
    std::string frame;
    for (auto const& entry : std::filesystem::directory_iterator(dir.file("out")))
      if (entry.path().extension() == ".png") frame = entry.path().string();
    return frame;
  }
  testsupport::TempDir dir;
};

int Number(const std::string& text, const std::string& after) {
  const size_t at = text.find(after);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + after.size());
}

TEST_F(UtilitiesEndToEnd, MemAgreesWithTheMemoryManagers) {
  Guest("dos_memory_sizes", "SIZES.COM");
  Session("mem > mem.txt\nsizes > sizes.txt\nexit\n");
  const std::string mem = Get("mem.txt");
  const std::string sizes = Get("sizes.txt");
  ASSERT_NE(mem.find("Kb free conventional memory"), std::string::npos) << mem;
  const int int12 = Number(sizes, "INT12 ");
  EXPECT_EQ(int12, 640) << sizes;
  const int conventional = std::atoi(mem.c_str());
  EXPECT_GT(conventional, 560);
  EXPECT_LT(conventional, int12);
  // 16 MB: all but the first megabyte, less what the machine holds.
  const int xms = Number(sizes, "XMS ");
  EXPECT_GT(xms, 14000);
  EXPECT_LE(xms, 15 * 1024);
  EXPECT_NE(mem.find(std::to_string(xms) + " Kb free extended memory"), std::string::npos) << mem << sizes;
  const int ems = Number(sizes, "EMS ");
  EXPECT_NE(mem.find(std::to_string(ems) + " Kb free expanded memory"), std::string::npos) << mem << sizes;
  EXPECT_NE(mem.find("Kb free upper memory in 1 blocks"), std::string::npos) << mem;
}

TEST_F(UtilitiesEndToEnd, LoadfixRaisesTheLoadSegment) {
  Guest("dos_psp_segment", "PSP.COM");
  Session("psp > plain.txt\nloadfix psp > fixed.txt\nloadfix -128 psp > more.txt\nexit\n");
  const long plain = std::strtol(Get("plain.txt").c_str(), nullptr, 16);
  const std::string fixed_out = Get("fixed.txt");
  ASSERT_NE(fixed_out.find("64 kb allocated.\r\n"), std::string::npos) << fixed_out;
  EXPECT_NE(fixed_out.find("64 kb freed.\r\n"), std::string::npos) << fixed_out;
  const long fixed = std::strtol(fixed_out.c_str() + fixed_out.find("\r\n") + 2, nullptr, 16);
  EXPECT_GE(fixed, plain + 0x1000) << fixed_out;
  const std::string more = Get("more.txt");
  const long higher = std::strtol(more.c_str() + more.find("\r\n") + 2, nullptr, 16);
  EXPECT_GE(higher, plain + 0x2000) << more;
}

TEST_F(UtilitiesEndToEnd, RescanShowsAFileMadeBehindTheDrive) {
  // D: is the same host directory: a file made through it is host work that
  // C:'s cache has not seen.
  Session("dir /b > before.txt\nmount d \"" + work() +
          "\"\necho x > d:\\late.txt\ndir /b > cached.txt\nrescan\ndir /b > after.txt\nexit\n");
  EXPECT_EQ(Get("cached.txt").find("LATE.TXT"), std::string::npos) << Get("cached.txt");
  EXPECT_NE(Get("after.txt").find("LATE.TXT"), std::string::npos) << Get("after.txt");
}

TEST_F(UtilitiesEndToEnd, PropertiesAtThePromptAndThroughConfig) {
  Session(
      "memsize 8\nmemsize > mem.txt\nconfig -set \"cpu cycles=20000\"\nconfig -get \"cpu cycles\" > cyc.txt\n"
      "captures=shots\nconfig -axclear\nconfig -writeconf saved.conf > write.txt\nexit\n");
  EXPECT_EQ(Get("mem.txt"), "8\r\n");
  EXPECT_EQ(Get("cyc.txt"), "20000");
  EXPECT_NE(Get("write.txt").find("saved.conf"), std::string::npos) << Get("write.txt");
  const std::string saved = dir.read("save/saved.conf");
  ASSERT_FALSE(saved.empty());
  EXPECT_NE(saved.find("\nmemsize  = 8\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\ncycles    = 20000\n"), std::string::npos) << saved;
  // The written file read back as the configuration (the core options,
  // which the host reports, then set memory and cycles again).
  std::filesystem::copy_file(dir.file("save/saved.conf"), dir.file("back.conf"));
  std::filesystem::remove_all(dir.file("out"));
  auto run = testsupport::RunVorlen(dir.path(), {"--fast-forward", "--frames", "100", "--out", "out", "--png", "last", "--wav",
                                                 "none", "--type", "30:config -get vorlen captures\\n", "back.conf"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string screen = ScreenTextJoined(LastFrame());
  EXPECT_NE(screen.find("captures\nshots"), std::string::npos) << screen;
}

TEST_F(UtilitiesEndToEnd, SecureModeRefusals) {
  Put("FLOPPY.IMG", std::string(1474560, '\0'));
  Session(
      "config -securemode > on.txt\nmount d \"" + work() +
      "\" > mount.txt\nimgmount a floppy.img -t floppy > img.txt\nboot floppy.img > boot.txt\n"
      "config -wc x.conf > wc.txt\nconfig -wl x.lng > wl.txt\nconfig -get vorlen memsize > get.txt\nexit\n");
  EXPECT_EQ(Get("on.txt"), "Switched to secure mode.\r\n");
  const std::string refused = "This operation is not permitted in secure mode.\r\n";
  for (const char* file : {"mount.txt", "img.txt", "boot.txt", "wc.txt", "wl.txt"})
    EXPECT_EQ(Get(file), refused) << file;
  EXPECT_EQ(Get("get.txt"), "16");
  EXPECT_FALSE(std::filesystem::exists(dir.file("save/x.conf")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("work/x.lng")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("work/X.LNG")));
}

TEST_F(UtilitiesEndToEnd, IntroScreens) {
  auto run = testsupport::RunVorlen(dir.path(), {"--fast-forward", "--frames", "90", "--out", "out", "--png", "60,90", "--wav",
                                                 "none", "--type", "30:intro\\n", "--type", "70: "});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string first = ScreenTextJoined(dir.file("out/frame-000060.png"));
  EXPECT_NE(first.find("Welcome to Vorlen"), std::string::npos) << first;
  EXPECT_NE(first.find("intro special"), std::string::npos) << first;
  const std::string second = ScreenTextJoined(dir.file("out/frame-000090.png"));
  EXPECT_NE(second.find("Here are some commands to get you started"), std::string::npos) << second;
  EXPECT_NE(second.find("mount c ~/dosgames"), std::string::npos) << second;
}

TEST_F(UtilitiesEndToEnd, GermanKeysThroughKeyb) {
  PutGerman();
  Guest("keyb_keys", "KEYS.COM");
  // ' ; [ - are the German a, o, u umlauts and sharp s; = is the dead
  // acute, then e; y gives z. Shift + ' gives A umlaut.
  Session("keyb gr > keyb.txt\nkeys > gr.txt\nkeyb us > us.txt\nkeys > us_keys.txt\nexit\n",
          {"--type", "60:';[-=ey\"\\n", "--type", "140:';y\\n"});
  EXPECT_EQ(Get("keyb.txt"), "Keyboard layout gr loaded for codepage 850\r\n");
  EXPECT_EQ(Get("gr.txt"), "2884 2794 1A81 0CE1 1282 157A 288E 1C0D \r\n");
  EXPECT_EQ(Get("us.txt"), "Keyboard layout us loaded for codepage 850\r\n");
  EXPECT_EQ(Get("us_keys.txt"), "2827 273B 1579 1C0D \r\n");
}

TEST_F(UtilitiesEndToEnd, CodePage850OnTheScreen) {
  PutGerman();
  Guest("dos_charset", "CHARSET.COM");
  Session("keyb gr 850\ncharset\n", {"--png", "last"}, "120");
  testsupport::ExpectPngMatchesGolden(LastFrame(), "keyb_cp850_640x400.png");
}

}  // namespace
