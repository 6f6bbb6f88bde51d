// The Tseng and Paradise chips on the real core through vorlen-run: a guest
// program run as content (tests/guest/svga_detect.asm) finds the chip the
// way DOS programs do (the 3CDh round trip and CRTC 33h for the Tsengs, PR0A
// behind the PR5 lock for the Paradise), writes what it read into SVGA.TXT,
// then sets the chip's 640x480 256-colour mode and draws a test card
// through its banks. Each chip's frame is the one golden card.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/golden_picture.h"
#include "support/guest_program.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

namespace {

struct ChipCase {
  const char* machine;
  const char* chip;
  const char* tseng;  // 3CDh after 55h, after AAh
  const char* cr33;   // after 0Ah, after 05h
  const char* pr0a;   // locked, unlocked
  const char* pr5;
  const char* pr1;
  const char* rom;
  const char* mode;
  const char* alias;
};

// The card's colour at byte `offset` of the 640x480 picture.
unsigned CardColour(unsigned offset) { return (offset / 640 / 30) * 16 + offset % 640 / 40; }

std::string Hex(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof(text), "%02X", v);
  return text;
}

class SvgaEndToEnd : public ::testing::TestWithParam<ChipCase> {};

TEST_P(SvgaEndToEnd, DetectionAnswersAndTheCardThroughTheBanks) {
  const ChipCase& c = GetParam();
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.file("work"));
  std::filesystem::copy_file(GuestProgramPath("svga_detect"), dir.file("work/SVGA.COM"));
  // The card is drawn by frame 10; the program waits for a key after it.
  const auto run = testsupport::RunVorlen(
      dir.path(), {"--frames", "60", "--fast-forward", "--out", "out", "--wav", "none", "--log", "log.txt", "--png",
                   "20", "--key", "21:space", "--set", std::string("vorlen_zuv_machine_type=") + c.machine, "--set",
                   "vorlen_zuv_exit_on_program_end=true", "work/SVGA.COM"});
  ASSERT_EQ(0, run.exit_code) << run.err;
  EXPECT_EQ("1", run.report.at("shutdown")) << "the program did not end";

  std::map<std::string, std::string> lines;
  std::istringstream in(dir.read("work/SVGA.TXT"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
  }
  EXPECT_EQ(c.chip, lines["chip"]);
  EXPECT_EQ(c.tseng, lines["tseng"]);
  EXPECT_EQ(c.cr33, lines["cr33"]);
  EXPECT_EQ(c.pr0a, lines["pr0a"]);
  EXPECT_EQ(c.pr5, lines["pr5"]);
  EXPECT_EQ(c.pr1, lines["pr1"]);
  EXPECT_EQ(c.rom, lines["rom"]);
  if (std::string(c.chip) == "none") {
    EXPECT_EQ(0u, lines.count("mode")) << "no chip, no drawing";
    return;
  }
  EXPECT_EQ(c.mode, lines["mode"]);
  EXPECT_EQ(c.alias, lines["alias"]) << "the bank beyond the memory wraps";
  std::string probe;
  for (unsigned bank = 0; bank < 5; bank++) probe += (bank ? " " : "") + Hex(CardColour(bank * 0x10000 + 0x8000));
  EXPECT_EQ(probe, lines["probe"]) << "read banks";
  testsupport::ExpectPngMatchesGolden(dir.file("out/frame-000020.png"), "svga_card_640x480.png");
}

INSTANTIATE_TEST_SUITE_P(
    Chips, SvgaEndToEnd,
    ::testing::Values(ChipCase{"svga_et4000", "ET4000", "55 AA", "0A 05", "00 00", "00", "00", "01", "2E", "4004"},
                      ChipCase{"svga_et3000", "ET3000", "55 2A", "00 00", "00 00", "00", "00", "01", "2E", "3007"},
                      ChipCase{"svga_paradise", "PVGA1A", "FF FF", "00 00", "00 7F", "05", "80", "02", "5F", "1A1A"},
                      ChipCase{"svga_s3", "none", "FF FF", "00 00", "00 00", "00", "00", "00", "", ""}),
    [](auto const& info) { return std::string(info.param.machine); });

}  // namespace
