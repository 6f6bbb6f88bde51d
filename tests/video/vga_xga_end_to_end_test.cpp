// The S3 accelerator on the real core through vorlen-run: a guest program
// run as content (tests/guest/s3_accel.asm) draws one scene through the
// xxE8h ports and again through the MMIO window, in VESA mode 101h (8-bit)
// and 111h (16-bit). Each frame is compared with the scene drawn here by
// the test's own reference of each operation, turned into pixels the way
// the palette or the 16-bit colours show them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/guest_program.h"
#include "support/temp_dir.h"
#include "support/vorlen_run.h"
#include "video/font_8x16.h"
#include "video/xga_reference.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr size_t kVideoMemory = 2 << 20;

// The program's colour tables: 3-3-2 palette indices, RGB565 colours.
constexpr std::array<uint32_t, 16> kColours8 = {0x00, 0x49, 0x03, 0x1c, 0xe0, 0xfc, 0xe3, 0x1f,
                                                0x92, 0x6d, 0xff, 0xf4, 0x8b, 0x5e, 0xb7, 0x2a};
constexpr std::array<uint32_t, 16> kColours16 = {0x0000, 0x4208, 0x001f, 0x07e0, 0xf800, 0xffe0, 0xf81f, 0x07ff,
                                                 0xa514, 0x6b4d, 0xffff, 0xfd20, 0x8a3c, 0x57ea, 0xbdf7, 0x2c4a};
constexpr uint8_t kPattern[64] = {
    10, 10, 0, 0, 2,  2,  0,  0,   //
    10, 10, 0, 0, 2,  2,  0,  0,   //
    0,  0,  4, 4, 0,  0,  7,  7,   //
    0,  0,  4, 4, 0,  0,  7,  7,   //
    5,  0,  5, 0, 11, 11, 11, 11,  //
    0,  5,  0, 5, 11, 0,  0,  11,  //
    12, 12, 12, 12, 11, 0, 0, 11,  //
    3,  13, 3, 13, 11, 11, 11, 11,
};
constexpr char kText[] = "Vorlen S3 ";
constexpr int64_t kStar1[16] = {160, 250, 125, 280, 75, 275, 40, 245, 40, 190, 70, 160, 130, 160, 160, 200};
constexpr int64_t kStar2[16] = {320, 240, 280, 280, 240, 280, 200, 240, 200, 200, 240, 160, 280, 160, 320, 200};

constexpr unsigned kCopy = 7, kXor = 5, kKeep = 3;

// The scene as the program draws it.
void DrawScene(XgaReference& r, const std::array<uint32_t, 16>& c) {
  r.Fill(0, 0, 640, 480, 1, 1, kCopy, c[1]);
  for (int band = 2; band < 10; band++) r.Fill(0, (band - 2) * 15, 640, 15, 1, 1, kCopy, c[band]);
  for (unsigned mix = 0; mix < 16; mix++) r.Fill(8 + 39 * mix, 10, 32, 100, 1, 1, mix, c[10]);
  for (int i = 0; i < 8; i++) r.Line(100, 220, kStar1[2 * i], kStar1[2 * i + 1], kCopy, c[11]);
  r.Fill(200, 150, 121, 141, 1, 1, kCopy, c[3]);
  for (int i = 0; i < 8; i++) r.Line(260, 220, kStar2[2 * i], kStar2[2 * i + 1], kXor, c[12]);
  for (unsigned dir = 0; dir < 8; dir++) r.Vector(420, 220, dir, 50, kCopy, c[13]);
  auto blit_source = [&](int64_t x, int64_t y, uint32_t whole, uint32_t first, uint32_t second) {
    r.Fill(x, y, 60, 40, 1, 1, kCopy, whole);
    r.Fill(x, y, 30, 20, 1, 1, kCopy, first);
    r.Fill(x + 30, y + 20, 30, 20, 1, 1, kCopy, second);
    r.Line(x, y, x + 59, y + 39, kCopy, c[11]);
  };
  blit_source(500, 140, c[4], c[5], c[6]);
  r.Blit(559, 179, 571, 188, 60, 40, -1, -1, kCopy);
  blit_source(520, 230, c[7], c[8], c[9]);
  r.Blit(520, 230, 508, 222, 60, 40, 1, 1, kCopy);
  r.left = 40, r.top = 320, r.right = 200, r.bottom = 360;
  r.Fill(0, 300, 260, 100, 1, 1, kXor, c[14]);
  r.left = 0, r.top = 0, r.right = 0xfff, r.bottom = 0xfff;
  r.Fill(30, 375, 60, 26, 1, 1, kCopy, c[5]);
  uint8_t text[16][10];
  for (int row = 0; row < 16; row++)
    for (int i = 0; i < 10; i++) text[row][i] = int10_font_16[uint8_t(kText[i]) * 16 + row];
  r.Mono(40, 380, 80, 16, &text[0][0], 10, kCopy, c[15], kKeep, 0);
  r.Mono(40, 420, 80, 16, &text[0][0], 10, kCopy, c[11], kCopy, c[12]);
  uint32_t pattern[64];
  for (int i = 0; i < 64; i++) pattern[i] = c[kPattern[i]];
  r.Image(600, 440, 8, 8, pattern);
  r.Fill(390, 400, 80, 50, 1, 1, kCopy, c[6]);
  r.Pattern(600, 440, 260, 380, 120, 40, false, 0, 0);
  r.Pattern(600, 440, 400, 380, 120, 60, true, kKeep, 0);
}

// The frame a 640x480 mode shows of the memory, as RGB.
std::vector<uint8_t> Shown8(const XgaReference& r) {
  // The program's 3-3-2 palette of 6-bit components, widened as the DAC
  // shows them.
  auto widen = [](unsigned v) { return uint8_t(v << 2 | v >> 4); };
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const unsigned i = r.Get(x, y);
      rgb.push_back(widen((i >> 5) * 9));
      rgb.push_back(widen(((i >> 2) & 7) * 9));
      rgb.push_back(widen((i & 3) * 21));
    }
  return rgb;
}

std::vector<uint8_t> Shown16(const XgaReference& r) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const uint32_t p = r.Get(x, y);
      const unsigned red = p >> 11, green = (p >> 5) & 63, blue = p & 31;
      rgb.push_back(uint8_t(red << 3 | red >> 2));
      rgb.push_back(uint8_t(green << 2 | green >> 4));
      rgb.push_back(uint8_t(blue << 3 | blue >> 2));
    }
  return rgb;
}

void ExpectFrame(const std::string& png, const std::vector<uint8_t>& want, const char* what) {
  int w = 0, h = 0, n = 0;
  stbi_uc* got = stbi_load(png.c_str(), &w, &h, &n, 3);
  ASSERT_NE(nullptr, got) << what << ": " << png;
  EXPECT_EQ(kWidth, w) << what;
  EXPECT_EQ(kHeight, h) << what;
  if (w == kWidth && h == kHeight) {
    int differ = 0, first = -1;
    for (int i = 0; i < kWidth * kHeight; i++)
      if (std::memcmp(got + 3 * i, want.data() + 3 * i, 3) != 0) {
        if (first < 0) first = i;
        differ++;
      }
    EXPECT_EQ(0, differ) << what << ": pixels that differ, the first at (" << first % kWidth << ", "
                         << first / kWidth << ")";
  }
  stbi_image_free(got);
}

TEST(XgaEndToEnd, SceneThroughPortsAndMmioInEightAndSixteenBitColour) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.file("work"));
  std::filesystem::copy_file(GuestProgramPath("s3_accel"), dir.file("work/S3ACCEL.COM"));
  // The program is at its first key by frame 40; each scene is drawn
  // within a frame of the key before it.
  const auto run = testsupport::RunVorlen(
      dir.path(), {"--frames", "200", "--fast-forward", "--out", "out", "--wav", "none", "--png", "60,80,100,120",
                   "--key", "61:space", "--key", "81:space", "--key", "101:space", "--key", "121:space", "--set",
                   "vorlen_zuv_exit_on_program_end=true", "work/S3ACCEL.COM"});
  ASSERT_EQ(0, run.exit_code) << run.err;
  EXPECT_EQ("1", run.report.at("shutdown")) << "the program did not end";

  XgaReference lin8(kVideoMemory, 1, kWidth);
  DrawScene(lin8, kColours8);
  const std::vector<uint8_t> want8 = Shown8(lin8);
  XgaReference lin16(kVideoMemory, 2, kWidth);
  DrawScene(lin16, kColours16);
  const std::vector<uint8_t> want16 = Shown16(lin16);
  ExpectFrame(dir.file("out/frame-000060.png"), want8, "8-bit, ports");
  ExpectFrame(dir.file("out/frame-000080.png"), want8, "8-bit, MMIO");
  ExpectFrame(dir.file("out/frame-000100.png"), want16, "16-bit, ports");
  ExpectFrame(dir.file("out/frame-000120.png"), want16, "16-bit, MMIO");
}

}  // namespace
