// Every scaler value on the real core through vorlen-run: the boot screen
// (80x25 text, scaled since the setting is forced; 3x does not fit the
// host's largest picture and falls back to 1x) and a mode 13h test card
// (tests/guest/scaler_card.asm, which says when it is drawn), against
// committed pictures
// (VORLEN_WRITE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/golden_picture.h"
#include "support/guest_program.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

namespace {

class ScalerEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(ScalerEndToEnd, BootScreenAndTestCard) {
  const std::string scaler = GetParam();
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.file("work"));
  std::filesystem::copy_file(GuestProgramPath("scaler_card"), dir.file("work/CARD.COM"));
  dir.write("session.conf", "[cpu]\ncycles=fixed 60000\n[render]\nscaler=" + scaler +
                                " forced\n[autoexec]\nmount c work\nc:\nCARD\n");
  // The core options left alone, so that the file's settings hold; the
  // card is drawn after the key at frame 35.
  auto run = testsupport::RunVorlen(dir.path(), {"--set", "vorlen_zuv_use_options=false", "--frames", "70", "--png",
                                                 "30,70", "--key", "35:space", "--memory", "70:0x4f0:2:done.bin",
                                                 "--out", "out", "--wav", "none", "session.conf"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(dir.read("done.bin"), std::string("\x01\x00", 2)) << "the card is not drawn by frame 70";
  // At 3x the boot screen is the plain 1x one, the same for every scaler.
  const bool three = scaler.find("3x") != std::string::npos;
  testsupport::ExpectPngMatchesGolden(dir.file("out/frame-000030.png"),
                                      three ? "scaler_boot_640x400.png" : "scaler_" + scaler + "_boot.png");
  testsupport::ExpectPngMatchesGolden(dir.file("out/frame-000070.png"), "scaler_" + scaler + "_card.png");
}

INSTANTIATE_TEST_SUITE_P(Values, ScalerEndToEnd,
                         ::testing::Values("tv2x", "tv3x", "scan2x", "scan3x", "rgb2x", "rgb3x", "advmame2x",
                                           "advmame3x", "advinterp2x", "advinterp3x", "hq2x", "hq3x", "2xsai",
                                           "super2xsai", "supereagle"),
                         [](auto const& info) { return std::string(info.param); });

}  // namespace
