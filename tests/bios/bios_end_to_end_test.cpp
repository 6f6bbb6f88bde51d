// The BIOS on the real core through vorlen-run: a program run as content
// (tests/guest/bios_input.asm) echoes the power-on state, the memory
// managers, and what INT 16h, INT 33h and INT 1Ah report while the host
// types keys, moves and clicks the mouse; its INPUT.TXT, guest RAM read
// through the memory interface and the frames the core drew are checked
// against the input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/guest_program.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

// Host input by frame; the program waits for "n" between its phases, so
// each mouse move comes before the key that makes the program look.
const char* const kInput[] = {
    // Keys: Shift+A; Caps Lock held with Shift+A and a; grey Enter and the
    // grey up arrow twice each (AH=10h, then 00h); Alt+6,5; Alt+2,5,6
    // (256: nothing), then z.
    "--type", "30:A", "--key-down", "36:capslock", "--type", "38:A", "--type", "42:a", "--key-up", "46:capslock",
    "--key", "50:kpenter", "--key", "54:kpenter", "--key", "58:up", "--key", "62:up",
    "--key-down", "66:lalt", "--key", "67:kp6", "--key", "69:kp5", "--key-up", "71:lalt",
    "--key-down", "75:lalt", "--key", "76:kp2", "--key", "78:kp5", "--key", "80:kp6", "--key-up", "82:lalt",
    "--key", "86:z",
    // Pause at 92, ended by Caps Lock going down at 112; q at 120.
    "--key", "92:pause", "--key-down", "112:capslock", "--key", "120:q", "--key-up", "124:capslock",
    // Text mode: the cursor shown at 134, moved by (16, 16), far down and
    // right, far up and left; a left and a right click.
    "--key", "134:n", "--mouse-move", "144:16:16", "--key", "148:n", "--mouse-move", "158:3000:3000",
    "--key", "162:n", "--mouse-move", "170:-3000:-3000", "--key", "174:n", "--click", "178:left:2",
    "--click", "184:right:2", "--key", "190:n",
    // Mode 13h: the cursor shown at 200, far down and right, far up and
    // left; mode 12h: far down and right.
    "--key", "200:n", "--mouse-move", "210:3000:3000", "--key", "214:n", "--mouse-move", "224:-3000:-3000",
    "--key", "228:n", "--mouse-move", "234:3000:3000", "--key", "238:n",
    // The PS/2 callback: a move to start from, then (20, -10).
    "--mouse-move", "244:1:1", "--mouse-move", "250:20:-10", "--key", "256:n"};

// Frames: text mode before the cursor shows, with it at the centre, after
// the (16, 16) move; mode 13h the same, after the move to the bottom-right
// corner and after the one to (0, 0).
constexpr int kTextPlain = 130, kTextCentre = 140, kTextMoved = 154;
constexpr int kBandsPlain = 196, kBandsCentre = 206, kBandsBottom = 220, kBandsTopLeft = 226;

// Seconds since the local midnight, and the local date as the program
// prints it (year, then month and day in one word).
struct LocalNow {
  long seconds;
  std::string date;
};
LocalNow local_now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char date[16];
  std::snprintf(date, sizeof(date), "%04X %02X%02X", local.tm_year + 1900, local.tm_mday, local.tm_mon + 1);
  return {local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec, date};
}

// A fixed time zone far from UTC for the run, so the power-on clock shows
// it reads the local time; the old zone comes back after.
class PinnedZone {
public:
  PinnedZone() {
    if (const char* tz = std::getenv("TZ")) old_ = tz, had_ = true;
    setenv("TZ", "VRL-05:30", 1);
    tzset();
  }
  ~PinnedZone() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  std::string old_;
  bool had_ = false;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Load(const std::string& path) {
    int n = 0;
    stbi_uc* p = stbi_load(path.c_str(), &width, &height, &n, 3);
    if (!p) return false;
    rgb.assign(p, p + size_t(width) * size_t(height) * 3);
    stbi_image_free(p);
    return true;
  }
  // The pixels of a box given in the mode's own units (a text cell of a
  // cols x rows screen, or a pixel of a cols x rows picture).
  std::vector<uint8_t> Box(int x, int y, int w, int h, int cols, int rows) const {
    std::vector<uint8_t> out;
    const int sx = width / cols, sy = height / rows;
    for (int py = y * sy; py < (y + h) * sy && py < height; py++)
      for (int px = x * sx; px < (x + w) * sx && px < width; px++)
        for (int c = 0; c < 3; c++) out.push_back(rgb[(size_t(py) * size_t(width) + size_t(px)) * 3 + size_t(c)]);
    return out;
  }
};

class BiosEndToEnd : public ::testing::Test {
protected:
  void SetUp() override { std::filesystem::create_directories(dir.file("work")); }

  // Runs the program as content with the input above until it ends.
  testsupport::VorlenRun Run(const std::vector<std::string>& frames) {
    std::filesystem::copy_file(GuestProgramPath("bios_input"), dir.file("work/BIOSIN.COM"));
    std::vector<std::string> args = {"--frames", "0", "--fast-forward", "--wav", "none", "--log", dir.file("log.txt"),
                                     "--out", dir.file("out"), "--set", "vorlen_zuv_exit_on_program_end=true"};
    args.insert(args.end(), std::begin(kInput), std::end(kInput));
    std::string png;
    for (const std::string& f : frames) png += (png.empty() ? "" : ",") + f;
    args.insert(args.end(), {"--png", png.empty() ? "none" : png});
    // The word the program counts in while Pause holds it: before the
    // pause, twice during it, after it.
    for (int frame : {90, 100, 110, 118})
      args.insert(args.end(),
                  {"--memory", std::to_string(frame) + ":0x4f0:2:" + dir.file("spin" + std::to_string(frame))});
    args.push_back(dir.file("work/BIOSIN.COM"));
    auto run = testsupport::RunVorlen(dir.path(), args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.report["shutdown"], "1") << dir.read("log.txt");
    std::istringstream lines(dir.read("work/INPUT.TXT"));
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
      out[line.substr(0, eq)] = value;
    }
    return run;
  }
  Picture Frame(int n) {
    Picture p;
    char name[32];
    std::snprintf(name, sizeof(name), "out/frame-%06d.png", n);
    EXPECT_TRUE(p.Load(dir.file(name))) << name;
    return p;
  }

  testsupport::TempDir dir;
  std::map<std::string, std::string> out;  // the program's lines: name -> hex words
};

TEST_F(BiosEndToEnd, KeysMouseAndClockReachTheProgram) {
  PinnedZone zone;
  const LocalNow before = local_now();
  Run({std::to_string(kTextPlain), std::to_string(kTextCentre), std::to_string(kTextMoved),
       std::to_string(kBandsPlain), std::to_string(kBandsCentre), std::to_string(kBandsBottom),
       std::to_string(kBandsTopLeft)});
  const LocalNow after = local_now();

  // Power-on: the tick count and the date from the host's local time.
  ASSERT_EQ(out["tick"].size(), 9u) << out["tick"];
  const long ticks =
      std::stol(out["tick"].substr(0, 4), nullptr, 16) << 16 | std::stol(out["tick"].substr(5), nullptr, 16);
  const long seconds = long(double(ticks) / 18.206512451171875);
  const long since = (seconds - before.seconds + 86400 + 2) % 86400;  // 2 s of slack before
  EXPECT_LE(since, (after.seconds - before.seconds + 86400) % 86400 + 4) << "tick " << out["tick"];
  EXPECT_TRUE(out["date"] == before.date || out["date"] == after.date) << out["date"] << " " << before.date;
  // INT 11h: VGA, no floppy, two serial ports (serial1 and serial2 by
  // default); INT 12h 640 KB; INT 15h AH=88h hides the extended memory
  // while XMS is there; CMOS 30h/31h: 16 MB less the first.
  EXPECT_EQ(out["memory"], "1426 0280 0000 3C00");
  // The memory managers as the default settings make them: EMS 4.0 with
  // 16 MB of pages, its device and VCPI 1.0; XMS 3.0 with its memory free
  // and upper memory blocks (only a smaller one than FFFFh paragraphs).
  const auto words = [&](const char* name) {
    std::vector<long> w;
    std::istringstream in(out[name]);
    for (std::string x; in >> x;) w.push_back(std::stol(x, nullptr, 16));
    return w;
  };
  const std::vector<long> ems = words("ems"), xms = words("xms");
  ASSERT_EQ(ems.size(), 7u) << out["ems"];
  EXPECT_EQ(ems[0], 0) << "status";
  EXPECT_EQ(ems[1], 0x40) << "version";
  EXPECT_EQ(ems[3], 1024) << "pages in all";
  EXPECT_GT(ems[2], 512) << "pages free";
  EXPECT_LE(ems[2], 1024) << "pages free";
  EXPECT_EQ(ems[4], 0) << "EMMXXXX0 opens";
  EXPECT_EQ(ems[5], 0) << "VCPI";
  EXPECT_EQ(ems[6], 0x100) << "VCPI version";
  ASSERT_EQ(xms.size(), 7u) << out["xms"];
  EXPECT_EQ(xms[0] & 0xff, 0x80) << "installed";
  EXPECT_EQ(xms[1], 0x300) << "version";
  EXPECT_GT(xms[3], 8192) << "KB free";
  EXPECT_LE(xms[2], xms[3]) << "largest block";
  EXPECT_EQ(xms[4], 0);
  EXPECT_EQ(xms[5], 0xb0) << "a smaller UMB";
  EXPECT_GT(xms[6], 0) << "its size";

  // INT 16h words, then the AH=12h states (AL shift byte, AH key state).
  const std::pair<const char*, const char*> keys[] = {
      {"k1", "1E41 0002"},   // Shift+A
      {"k2", "1E61 0042"},   // Caps Lock and Shift: lower case
      {"k3", "1E41 0040"},   // Caps Lock alone: upper case
      {"k4", "E00D 0000"},   // grey Enter, AH=10h
      {"k5", "1C0D 0000"},   // grey Enter, AH=00h
      {"k6", "48E0 0000"},   // grey up arrow, AH=10h
      {"k7", "4800 0000"},   // grey up arrow, AH=00h
      {"k8", "0041 0000"},   // Alt+6,5
      {"k9", "2C7A 0000"},   // Alt+2,5,6 stores nothing; then z
      {"k10", "1051 0040"},  // after Pause: the Caps Lock that ended it stayed on
  };
  for (auto const& [name, want] : keys) EXPECT_EQ(out[name], want) << name;

  // Pause held the program: its loop count stood still from 100 to 110.
  const std::string spin[] = {dir.read("spin90"), dir.read("spin100"), dir.read("spin110"), dir.read("spin118")};
  ASSERT_EQ(spin[1].size(), 2u);
  EXPECT_NE(spin[0], spin[1]) << "the program ran until the pause";
  EXPECT_EQ(spin[1], spin[2]) << "the program stood still while paused";
  EXPECT_NE(spin[2], spin[3]) << "the program ran on after the pause";

  // INT 33h in text mode 03h: 640x200 in cells of 8; x moves a pixel and y
  // half a pixel per mickey.
  EXPECT_EQ(out["m0"], "FFFF 0003");        // installed, three buttons
  EXPECT_EQ(out["m1"], "0000 0140 0060");   // centre (320, 100), y in 8-pixel rows
  EXPECT_EQ(out["m2"], "0000 0150 0068");   // (16, 16) mickeys on: (336, 108)
  EXPECT_EQ(out["m3"], "0010 0010");        // the motion counters
  EXPECT_EQ(out["m4"], "0000 0278 00C0");   // the far corner: (639, 199) in cells
  EXPECT_EQ(out["m5"], "0000 0000 0000");
  EXPECT_EQ(out["m6"], "0001 0001 0001");   // left pressed and released once, right pressed once
  // The event routine (left and right presses and releases): four calls,
  // each with the event and the buttons down.
  EXPECT_EQ(out["e"], "0004 0002 0001 0004 0000 0008 0002 0010 0000");
  // Mode 13h: x in 0-639 at even steps, y in 0-199; mode 12h 640x480.
  EXPECT_EQ(out["g0"], "0000 0140 0064");
  EXPECT_EQ(out["gp"], "000F");             // a white pixel of the arrow
  EXPECT_EQ(out["g1"], "0000 027E 00C7");
  EXPECT_EQ(out["gq"], "002C");             // the band colour back under it
  EXPECT_EQ(out["g2"], "0000 0000 0000");
  EXPECT_EQ(out["h0"], "0000 0140 00F0");
  EXPECT_EQ(out["h1"], "0000 027F 01DF");

  // INT 15h AH=C2h: the callback gets a packet per move, the last one
  // right 20 and up 11: sensitivity 50 scales by 1.0003, so y goes from
  // 480 to 469.99, which the packet truncates.
  EXPECT_EQ(out["ps2on"], "0000");
  EXPECT_EQ(out["ps2"], "0002 0008 0014 000B");

  // The tick over a one-second RTC wait (18.2 a second), and over
  // midnight: the count wraps and INT 1Ah reports the day change.
  EXPECT_TRUE(out["second"] == "0000 0012" || out["second"] == "0000 0013") << out["second"];
  EXPECT_EQ(out["midnight"], "0001 0000 0001");

  // The text cursor inverts the cell it is on and gives it back when it
  // moves: (40, 12) at the centre, then (42, 13).
  const Picture plain = Frame(kTextPlain), centre = Frame(kTextCentre), moved = Frame(kTextMoved);
  EXPECT_TRUE(centre.Box(40, 12, 1, 1, 80, 25) != plain.Box(40, 12, 1, 1, 80, 25));
  EXPECT_TRUE(moved.Box(40, 12, 1, 1, 80, 25) == plain.Box(40, 12, 1, 1, 80, 25));
  EXPECT_TRUE(moved.Box(42, 13, 1, 1, 80, 25) != plain.Box(42, 13, 1, 1, 80, 25));
  EXPECT_TRUE(moved.Box(0, 0, 40, 12, 80, 25) == plain.Box(0, 0, 40, 12, 80, 25));
  // The graphics cursor in mode 13h: the 16x16 box at (160, 100), then at
  // (0, 0) with the bands back under the old place.
  const Picture bands = Frame(kBandsPlain), bands_centre = Frame(kBandsCentre), bottom = Frame(kBandsBottom),
                top_left = Frame(kBandsTopLeft);
  EXPECT_TRUE(bands_centre.Box(160, 100, 16, 16, 320, 200) != bands.Box(160, 100, 16, 16, 320, 200));
  // After the move to the bottom-right corner (a frame drawn while the
  // host had not taken the last one has to be shown all the same).
  EXPECT_TRUE(bottom.Box(160, 100, 16, 16, 320, 200) == bands.Box(160, 100, 16, 16, 320, 200));
  EXPECT_TRUE(top_left.Box(160, 100, 16, 16, 320, 200) == bands.Box(160, 100, 16, 16, 320, 200));
  EXPECT_TRUE(top_left.Box(0, 0, 16, 16, 320, 200) != bands.Box(0, 0, 16, 16, 320, 200));
  EXPECT_TRUE(top_left.Box(0, 20, 320, 80, 320, 200) == bands.Box(0, 20, 320, 80, 320, 200));
}

}  // namespace
