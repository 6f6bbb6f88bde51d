// The check of the RetroArch smoke test, run on vorlen-run's frame here and
// on RetroArch's screenshot by .ci/run (VORLEN_SMOKE_SCREENSHOT names it):
// the picture shows the red line the smoke program writes, which the prompt
// alone never shows, at whatever scale the host captured it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "support/guest_program.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"

namespace {

// The share of the picture in the smoke line's red (the VGA's AAh, 0, 0,
// give or take a host's filtering).
double red_share(const std::string& path) {
  int w = 0, h = 0, n = 0;
  stbi_uc* p = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!p) return -1;
  size_t red = 0;
  for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
    const stbi_uc* px = p + 3 * i;
    if (px[0] > 140 && px[0] < 200 && px[1] < 40 && px[2] < 40) red++;
  }
  stbi_image_free(p);
  return double(red) / double(size_t(w) * size_t(h));
}

TEST(SmokeScreenshot, ShowsTheProgramsLine) {
  if (const char* shot = std::getenv("VORLEN_SMOKE_SCREENSHOT")) {
    const double share = red_share(shot);
    ASSERT_GE(share, 0) << "can't read " << shot;
    EXPECT_GT(share, 0.005) << shot << " does not show the program's line";
    return;
  }
  testsupport::TempDir dir;
  std::filesystem::copy_file(GuestProgramPath("shell_hello"), dir.file("HELLO.COM"));
  auto prompt = testsupport::RunVorlen(dir.path(), {"--frames", "60", "--out", "a", "--wav", "none"});
  ASSERT_EQ(prompt.exit_code, 0) << prompt.err;
  EXPECT_EQ(red_share(dir.file("a/frame-000060.png")), 0.0);
  auto hello = testsupport::RunVorlen(dir.path(), {"--frames", "60", "--out", "b", "--wav", "none", "HELLO.COM"});
  ASSERT_EQ(hello.exit_code, 0) << hello.err;
  EXPECT_GT(red_share(dir.file("b/frame-000060.png")), 0.005);
}

}  // namespace
