// The BIOS on the real core through vorlen-run: keys typed and the host
// mouse moved and clicked into a guest program run as content
// (tests/guest/bios_echo.asm), which writes what INT 16h, INT 33h, INT 15h
// C2h, the clock, the memory sizes, EMS, VCPI and XMS report into
// ECHO.TXT; the mouse cursor in the frames, drawn and taken away again;
// Pause read through guest RAM.
#include <gtest/gtest.h>

#include <cstdint>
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

// vorlen-run's input options for one session, frame by frame: each step
// takes its frames and leaves a gap, so the guest has read one input before
// the next comes.
class Script {
public:
  long frame = 40;  // the program waits for keys by then
  std::vector<std::string> args;
  std::vector<long> pngs;

  void Key(const std::string& name) { Add("--key", name, 4); }
  void Down(const std::string& name) { Add("--key-down", name, 2); }
  void Up(const std::string& name) { Add("--key-up", name, 2); }
  void Type(const std::string& text) { Add("--type", text, long(2 * text.size() + 2)); }
  void Move(int dx, int dy) { Add("--mouse-move", std::to_string(dx) + ":" + std::to_string(dy), 3); }
  void Click(const std::string& button) { Add("--click", button + ":2", 4); }
  // The frame now, as a PNG.
  long Png() {
    pngs.push_back(frame);
    return frame++;
  }
  void Dump(const std::string& file) {
    args.insert(args.end(), {"--memory", std::to_string(frame) + ":0x4fc:2:" + file});
    frame += 2;
  }

private:
  void Add(const char* option, const std::string& value, long frames) {
    args.insert(args.end(), {option, std::to_string(frame) + ":" + value});
    frame += frames;
  }
};


class Picture {
public:
  explicit Picture(const std::string& path) { data = stbi_load(path.c_str(), &width, &height, &channels, 3); }
  ~Picture() { stbi_image_free(data); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  bool ok() const { return data != nullptr; }
  uint32_t at(int x, int y) const {
    const stbi_uc* p = data + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  // Pixels in the box whose colour differs from `colour(y)`.
  template <typename Colour>
  int Differing(int x0, int y0, int w, int h, Colour colour) const {
    int n = 0;
    for (int y = y0; y < y0 + h && y < height; y++)
      for (int x = x0; x < x0 + w && x < width; x++) n += at(x, y) != colour(y);
    return n;
  }
  int width = 0, height = 0, channels = 0;

private:
  stbi_uc* data = nullptr;
};

class BiosEndToEnd : public ::testing::Test {
protected:
  BiosEndToEnd() {
    std::filesystem::create_directories(dir.file("work"));
    std::filesystem::copy_file(GuestProgramPath("bios_echo"), dir.file("work/BIOSECHO.COM"));
  }
  // Runs the script, then Esc; returns the lines of ECHO.TXT by name.
  std::multimap<std::string, std::string> Run(Script& script) {
    script.Key("escape");
    std::vector<std::string> args = {"--frames", std::to_string(script.frame + 200), "--fast-forward", "--out", "out",
                                     "--wav", "none", "--log", "log.txt", "--set",
                                     "vorlen_zuv_exit_on_program_end=true"};
    std::string list;
    for (long n : script.pngs) list += (list.empty() ? "" : ",") + std::to_string(n);
    args.insert(args.end(), {"--png", list.empty() ? "none" : list});
    args.insert(args.end(), script.args.begin(), script.args.end());
    args.push_back("work/BIOSECHO.COM");
    auto run = testsupport::RunVorlen(dir.path(), args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.report["shutdown"], "1") << "the program did not end";
    text = dir.read("work/ECHO.TXT");
    std::multimap<std::string, std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) lines.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    return lines;
  }
  static std::vector<std::string> All(const std::multimap<std::string, std::string>& lines, const std::string& name) {
    std::vector<std::string> out;
    for (auto [it, end] = lines.equal_range(name); it != end; ++it) out.push_back(it->second);
    return out;
  }
  std::string Frame(long n) const {
    char name[32];
    std::snprintf(name, sizeof(name), "out/frame-%06ld.png", n);
    return dir.file(name);
  }
  testsupport::TempDir dir;
  std::string text;
};

TEST_F(BiosEndToEnd, KeysReachInt16WithTheirStatesAndPauseHoldsTheMachine) {
  Script s;
  s.Type("A");  // Shift+A
  s.Down("capslock");  // toggled on by its make code
  s.Type("A");  // Caps Lock and Shift: lower case
  s.Up("capslock");
  s.Key("a");
  s.Key("capslock");  // a second tap turns it off
  s.Key("kpenter");
  s.Key("up");
  s.Down("lalt");
  s.Key("escape");
  s.Up("lalt");
  s.Key("f5");  // now AH=00h: grey keys translated, Alt+Esc skipped
  s.Key("kpenter");
  s.Key("up");
  s.Down("lalt");
  s.Key("escape");
  s.Up("lalt");
  s.Key("x");
  s.Key("f5");
  s.Down("lalt");  // Alt + keypad 6, 5: 'A'
  s.Key("kp6");
  s.Key("kp5");
  s.Up("lalt");
  s.Down("lalt");  // Alt + keypad 2, 5, 6: 256 wraps to nothing
  s.Key("kp2");
  s.Key("kp5");
  s.Key("kp6");
  s.Up("lalt");
  s.Key("z");
  s.Down("ralt");  // the right-hand Alt and Ctrl come with E0
  s.Key("q");
  s.Up("ralt");
  s.Down("rctrl");
  s.Key("q");
  s.Up("rctrl");
  // Pause while the program counts its loops; left Shift ends it and
  // stays down.
  s.Key("f7");
  s.Dump("before.bin");
  s.Key("pause");
  s.Dump("paused1.bin");
  s.frame += 10;
  s.Dump("paused2.bin");
  s.Down("lshift");
  s.Dump("resumed.bin");
  s.Key("x");
  s.Up("lshift");
  const auto lines = Run(s);

  EXPECT_EQ(All(lines, "key"), (std::vector<std::string>{
                                   "1E41 0002",  // A, left Shift down
                                   "1E61 4042",  // Caps Lock on and held: a
                                   "1E41 0040",
                                   "E00D 0000",  // grey Enter through AH=10h
                                   "48E0 0000",  // grey up arrow
                                   "0100 0208",  // Alt+Esc through AH=10h, left Alt still down
                                   "1C0D 0000",  // through AH=00h
                                   "4800 0000",
                                   "2D78 0000",  // Alt+Esc skipped
                                   "0041 0000",  // Alt-keypad entry
                                   "2C7A 0000",  // nothing from 256
                                   "1000 0808",  // Alt+Q, right Alt down
                                   "1011 0404",  // Ctrl+Q, right Ctrl down
                                   "2D58 0002",  // X: the Shift pressed during Pause kept
                               }))
      << text;
  EXPECT_EQ(All(lines, "read"), (std::vector<std::string>{"0000", "0010"})) << text;
  const std::string before = dir.read("before.bin"), paused1 = dir.read("paused1.bin"),
                    paused2 = dir.read("paused2.bin");
  ASSERT_EQ(paused1.size(), 2u);
  EXPECT_NE(before, paused1) << "the program ran before Pause";
  EXPECT_EQ(paused1, paused2) << "the program stood still while paused";
  EXPECT_NE(paused2, dir.read("resumed.bin")) << "Shift ended Pause";
}

constexpr uint32_t kBlack = 0x000000, kBlue = 0x0000aa, kBrown = 0xaa5500, kGrey = 0xaaaaaa, kWhite = 0xffffff;

TEST_F(BiosEndToEnd, HostMouseReachesInt33AndTheCursorIsDrawnAndTakenAway) {
  Script s;
  // The PS/2 callback first, from the centre where the program starts.
  s.Key("f6");
  s.Move(20, 10);
  s.Key("f9");
  // Text mode 03h: the cursor on the 'E' of the line at row 12.
  s.Key("f4");
  const long text_centre = s.Png();
  s.Key("f1");
  s.Move(50, 30);
  const long text_moved = s.Png();
  s.Key("f1");
  s.Move(2000, 2000);
  s.Key("f1");
  s.Click("left");
  s.Click("right");
  s.Key("f1");
  s.Move(-3000, -3000);
  s.Key("f1");
  // Mode 13h over bands of colour.
  s.Key("f2");
  const long vga_centre = s.Png();
  s.Move(301, 150);
  const long vga_moved = s.Png();
  s.Key("f1");
  s.Move(2000, 2000);
  s.Key("f1");
  s.Move(-2000, -2000);
  s.Key("f1");
  // Mode 12h in blue.
  s.Key("f3");
  const long ega_centre = s.Png();
  s.Move(80, 120);
  const long ega_moved = s.Png();
  s.Key("f1");
  s.Move(2000, 2000);
  s.Key("f1");
  const auto lines = Run(s);

  // Reset: installed with three buttons, the centre and the maxima of
  // each mode: text 640x200 in cells of 8, 13h 640x200, 12h 640x480.
  EXPECT_EQ(All(lines, "reset"), (std::vector<std::string>{
                                     "FFFF 0003 0140 0060 027F 00C7",  // at the start
                                     "FFFF 0003 0140 0060 027F 00C7",  // F4
                                     "FFFF 0003 0140 0064 027F 00C7",  // F2: mode 13h
                                     "FFFF 0003 0140 00F0 027F 01DF",  // F3: mode 12h
                                 }))
      << text;
  // PS/2: right 20, down 10 (y doubled in PS/2 mode, then negated): the
  // y sign bit and 256 - 10.
  EXPECT_EQ(All(lines, "ps2on"), (std::vector<std::string>{"0000 0000"})) << text;
  EXPECT_EQ(All(lines, "ps2"), (std::vector<std::string>{"0001 0028 0014 00F6"})) << text;
  // buttons x y, mickeys x y, left presses count x y, left releases count
  // x y, right presses.
  EXPECT_EQ(All(lines, "mouse"), (std::vector<std::string>{
                                     "0000 0140 0060 0000 0000 0000 0000 0000 0000 0000 0000 0000",
                                     // 50, 30 mickeys: 370, 115 in cells of 8
                                     "0000 0170 0070 0032 001E 0000 0000 0000 0000 0000 0000 0000",
                                     // clamped at 639, 199
                                     "0000 0278 00C0 07D0 07D0 0000 0000 0000 0000 0000 0000 0000",
                                     "0000 0278 00C0 0000 0000 0001 0278 00C0 0001 0278 00C0 0001",
                                     // the counts were read: 0, the last positions stay
                                     "0000 0000 0000 F448 F448 0000 0278 00C0 0000 0278 00C0 0000",
                                     // 13h: 621, 175, x even
                                     "0000 026C 00AF 012D 0096 0000 0000 0000 0000 0000 0000 0000",
                                     "0000 027E 00C7 07D0 07D0 0000 0000 0000 0000 0000 0000 0000",
                                     "0000 0000 0000 F830 F830 0000 0000 0000 0000 0000 0000 0000",
                                     // 12h: 400, 300, then clamped at 639, 479
                                     "0000 0190 012C 0050 0078 0000 0000 0000 0000 0000 0000 0000",
                                     "0000 027F 01DF 07D0 07D0 0000 0000 0000 0000 0000 0000 0000",
                                 }))
      << text;
  // The event routine: moves, and each button event with its state and
  // position.
  const auto events = All(lines, "events");
  ASSERT_EQ(events.size(), 10u) << text;
  EXPECT_EQ(events[3].substr(5), "0004 0002 0001 0278 00C0 0004 0000 0278 00C0 0008 0002 0278 00C0 "
                                 "0010 0000 0278 00C0")
      << text;
  for (size_t i : {1u, 2u, 4u, 5u, 6u, 7u, 8u, 9u}) {
    EXPECT_NE(events[i].substr(0, 5), "0000 ") << "moves reach the event routine: " << events[i];
    EXPECT_EQ(events[i].substr(5), "0000") << events[i];
  }

  // Text: the cursor cell's attribute is (1Fh AND 77h) XOR 77h, black on
  // brown; moved on, the cell is white on blue again and the cursor is on
  // a blank cell as black on grey.
  {
    Picture before(Frame(text_centre)), after(Frame(text_moved));
    ASSERT_TRUE(before.ok() && after.ok());
    const int cw = before.width / 80, ch = before.height / 25;
    auto only = [&](const Picture& p, int col, int row, std::vector<uint32_t> colours) {
      int other = 0;
      for (int y = row * ch; y < (row + 1) * ch; y++)
        for (int x = col * cw; x < (col + 1) * cw; x++) {
          bool listed = false;
          for (uint32_t c : colours) listed |= p.at(x, y) == c;
          other += !listed;
        }
      return other;
    };
    EXPECT_EQ(0, only(before, 40, 12, {kBrown, kBlack}));
    EXPECT_EQ(0, only(after, 40, 12, {kBlue, kWhite}));
    EXPECT_EQ(0, only(after, 46, 14, {kGrey}));
    EXPECT_EQ(0, only(before, 46, 14, {kBlack}));
  }
  // Mode 13h: every row is one colour but where the cursor is: at the
  // centre (160, 100 of 320x200), then at (310, 175); the centre is
  // restored.
  {
    Picture before(Frame(vga_centre)), after(Frame(vga_moved));
    ASSERT_TRUE(before.ok() && after.ok());
    const int sx = before.width / 320, sy = before.height / 200;
    auto row_colour = [](const Picture& p) { return [&p](int y) { return p.at(0, y); }; };
    EXPECT_GT(before.Differing(160 * sx, 100 * sy, 16 * sx, 16 * sy, row_colour(before)), 0);
    EXPECT_EQ(after.Differing(160 * sx, 100 * sy, 16 * sx, 16 * sy, row_colour(after)), 0);
    EXPECT_GT(after.Differing(310 * sx, 175 * sy, 10 * sx, 16 * sy, row_colour(after)), 0);
    EXPECT_EQ(after.Differing(0, 0, after.width, 100 * sy, row_colour(after)), 0) << "nothing else drawn";
  }
  // Mode 12h on blue: the cursor at (320, 240), then at (400, 300).
  {
    Picture before(Frame(ega_centre)), after(Frame(ega_moved));
    ASSERT_TRUE(before.ok() && after.ok());
    auto blue = [](int) { return kBlue; };
    EXPECT_GT(before.Differing(320, 240, 16, 16, blue), 0);
    EXPECT_EQ(after.Differing(320, 240, 16, 16, blue), 0);
    EXPECT_GT(after.Differing(400, 300, 16, 16, blue), 0);
    EXPECT_EQ(after.Differing(0, 0, 640, 300, blue), 0) << "nothing else drawn";
  }
}

std::vector<unsigned> Words(const std::string& line) {
  std::vector<unsigned> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(unsigned(std::stoul(w, nullptr, 16)));
  return words;
}

TEST_F(BiosEndToEnd, MemorySizesAndManagersAnswerWithTheDefaultSettings) {
  Script s;
  s.Key("f10");
  const auto lines = Run(s);
  ASSERT_EQ(All(lines, "ems").size(), 1u) << text;
  const auto ems = Words(All(lines, "ems")[0]);
  ASSERT_EQ(ems.size(), 9u) << text;
  // Status 0, the frame at E000h, free pages of 1024 in 16 MB, version
  // 4.0. VCPI answers 84h to a real-mode caller, and 0 with version 1.00
  // to the detection registers. The device opens.
  EXPECT_EQ(ems[0], 0u) << text;
  EXPECT_EQ(ems[1], 0xe000u) << text;
  EXPECT_GT(ems[2], 0u) << text;
  EXPECT_LE(ems[2], ems[3]) << text;
  EXPECT_EQ(ems[3], 1024u) << text;
  EXPECT_EQ(ems[4], 0x40u) << text;
  EXPECT_EQ(ems[5], 0x84u) << text;
  EXPECT_EQ(ems[6], 0u) << text;
  EXPECT_EQ(ems[7], 0x100u) << text;
  EXPECT_EQ(ems[8], 0u) << text;
  ASSERT_EQ(All(lines, "xms").size(), 1u) << text;
  const auto xms = Words(All(lines, "xms")[0]);
  ASSERT_EQ(xms.size(), 9u) << text;
  // Installed; version 3.00, driver 3.01, no HMA; the largest free block
  // within the free memory; the largest upper memory block refused (B0h)
  // with its size, D000h-DFFFh less its header (EMS holds E000h).
  EXPECT_EQ(xms[0], 0x80u) << text;
  EXPECT_EQ(xms[1], 0x300u) << text;
  EXPECT_EQ(xms[2], 0x301u) << text;
  EXPECT_EQ(xms[3], 0u) << text;
  EXPECT_GT(xms[4], 0u) << text;
  EXPECT_LE(xms[4], xms[5]) << text;
  EXPECT_EQ(xms[6], 0u) << text;
  EXPECT_EQ(xms[7], 0xb0u) << text;
  EXPECT_EQ(xms[8], 0x0fffu) << text;
  // The equipment word: game port, two serial ports, 80x25 colour, bit 2
  // and the coprocessor, no printer or floppy; 640 KB; INT 15h AH=88h
  // gives 0 while XMS and EMS hold the extended memory, which the CMOS
  // gives as 15 MB; CMOS 14h is the equipment byte without the video bits.
  ASSERT_EQ(All(lines, "bios").size(), 1u) << text;
  EXPECT_EQ(All(lines, "bios")[0], "1426 0280 0000 0000 3C00 0006") << text;
}

// Restores TZ when it goes.
class ZoneSetting {
public:
  explicit ZoneSetting(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved = old, had = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneSetting() {
    if (had) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  std::string saved;
  bool had = false;
};

TEST_F(BiosEndToEnd, TheClockStartsAtHostLocalTimeTicksAt18Point2HzAndWrapsAtMidnight) {
  // A zone 13:30 east of UTC, so local time differs from UTC in the date
  // or by many hours.
  constexpr long kEast = 13 * 3600 + 30 * 60;
  const ZoneSetting zone("VRL-13:30");
  Script s;
  s.Key("f8");
  s.frame += 700;  // ten emulated seconds of RTC interrupts and midnight
  const std::time_t launched = std::time(nullptr) + kEast;
  const auto lines = Run(s);
  const std::time_t ended = std::time(nullptr) + kEast;

  const auto clock = Words(All(lines, "clock").empty() ? "" : All(lines, "clock")[0]);
  ASSERT_EQ(clock.size(), 7u) << text;
  std::tm start{};
  gmtime_r(&launched, &start);
  const long start_seconds = start.tm_hour * 3600L + start.tm_min * 60L + start.tm_sec;
  if (start_seconds > 86400 - 120 || ended / 86400 != launched / 86400) GTEST_SKIP() << "too close to midnight";
  // The program reads the clock about a second of emulated time after
  // power-on; the host's clock ran meanwhile.
  const double ticks = double(clock[0] << 16 | clock[1]);
  EXPECT_NEAR(ticks / 18.2065, double(start_seconds), 30.0) << text;
  EXPECT_EQ(clock[2], 0u) << "no midnight passed";
  EXPECT_EQ(clock[3], unsigned(start.tm_year + 1900)) << text;
  EXPECT_EQ(clock[4], unsigned((start.tm_mon + 1) << 8 | start.tm_mday)) << text;
  EXPECT_NEAR(double(clock[5] >> 8) * 60 + double(clock[5] & 0xff), double(start_seconds / 60), 1.0) << text;

  // Ten emulated seconds of 1024 Hz RTC interrupts: 182.065 ticks.
  ASSERT_EQ(All(lines, "rtc").size(), 1u) << text;
  const unsigned rtc = Words(All(lines, "rtc")[0])[0];
  EXPECT_TRUE(rtc == 182 || rtc == 183) << text;

  // Two ticks from 1800AEh the count wraps to 0 with the midnight flag
  // set; DOS takes the flag and moves its date on by a day.
  ASSERT_EQ(All(lines, "midnight").size(), 1u) << text;
  const auto night = Words(All(lines, "midnight")[0]);
  ASSERT_EQ(night.size(), 6u) << text;
  EXPECT_EQ(night[0], 1u) << text;
  EXPECT_EQ(night[1], 0u) << text;
  EXPECT_LE(night[2], 1u) << text;
  const std::time_t next_day = launched + 86400;
  std::tm next{};
  gmtime_r(&next_day, &next);
  EXPECT_EQ(night[3], unsigned(next.tm_year + 1900)) << text;
  EXPECT_EQ(night[4], unsigned((next.tm_mon + 1) << 8 | next.tm_mday)) << text;
  EXPECT_EQ(night[5], 0u) << "DOS took the flag";
}

}  // namespace
