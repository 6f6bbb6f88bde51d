// Guest programs that draw through INT 10h on the loop machine, shown by
// the real adapter and render front into a recording host, against
// committed pictures (VORLEN_WRITE_GOLDEN=1 rewrites them). Every mode the
// VESA list offers sets and reaches the host.
#include <cstdlib>
#include <string>

#include <stb/stb_image_write.h>

#include "support/golden_picture.h"

#include "video/int10.h"
#include "video/int10_fixture.h"
#include "video/render.h"
#include "video/vga.h"

namespace {

using Machine = VideoBiosMachine;

// The host's picture as RGB bytes.
std::vector<uint8_t> host_rgb(testsupport::FakeRenderHost const& host) {
  std::vector<uint8_t> rgb(host.width * host.height * 3);
  for (Bitu y = 0; y < host.height; y++)
    for (Bitu x = 0; x < host.width; x++) {
      const uint32_t px = host.Pixel(x, y);
      uint8_t* p = &rgb[(y * host.width + x) * 3];
      p[0] = uint8_t(px >> 16), p[1] = uint8_t(px >> 8), p[2] = uint8_t(px);
    }
  return rgb;
}

void expect_golden(testsupport::FakeRenderHost const& host, std::string const& name, Bitu width, Bitu height) {
  ASSERT_EQ(host.width, width);
  ASSERT_EQ(host.height, height);
  testsupport::ExpectMatchesGolden(host_rgb(host), unsigned(width), unsigned(height), name);
}

struct Picture {
  const char* program;
  const char* golden;
  Bitu width, height;
};

class Int10Golden : public ::testing::TestWithParam<Picture> {};

TEST_P(Int10Golden, GuestPicture) {
  const Picture& p = GetParam();
  Machine m({.render = true});
  ASSERT_EQ(m.RunProgram(p.program), BareMachine::kPass) << m.Describe();
  m.RunMs(100);  // a few whole frames
  expect_golden(*m.host, p.golden, p.width, p.height);
}

INSTANTIATE_TEST_SUITE_P(Programs, Int10Golden,
                         ::testing::Values(Picture{"int10_chars", "int10_chars_640x400.png", 640, 400},
                                           Picture{"int10_ramp13", "int10_ramp13_640x400.png", 640, 400},
                                           Picture{"int10_card12", "int10_card12_640x480.png", 640, 480},
                                           Picture{"int10_vesa101", "int10_vesa101_640x480.png", 640, 480}),
                         [](auto const& info) { return std::string(info.param.program); });

// The power-on picture: an empty 80x25 screen with the cursor at the top
// left, in its visible phase.
TEST(Int10Screen, PowerOnShowsTheCursorOnAnEmptyScreen) {
  Machine m({.render = true});
  bool seen_cursor = false, seen_dark = false;
  for (int i = 0; i < 40 && !(seen_cursor && seen_dark); i++) {
    m.RunMs(14.3);
    ASSERT_EQ(m.host->width, 640u);
    ASSERT_EQ(m.host->height, 400u);
    // Cursor lines 13-14 of the first cell; nothing anywhere else.
    const bool cursor = m.host->Pixel(3, 14) != 0;
    if (cursor) seen_cursor = true;
    else seen_dark = true;
    EXPECT_EQ(m.host->Pixel(3, 10), 0u);
    EXPECT_EQ(m.host->Pixel(320, 200), 0u);
  }
  EXPECT_TRUE(seen_cursor);
  EXPECT_TRUE(seen_dark) << "the cursor blinks";
}

// What the VESA list offers sets and is shown: the host gets a picture of
// the mode's size (132-column text and 1280x1024 included).
TEST(Int10Screen, EveryOfferedVesaModeIsShown) {
  Machine m({.render = true});
  for (PhysAddr at = Real2Phys(int10.rom.vesa_modes); phys_readw(at) != 0xffff; at += 2) {
    const uint16_t mode = phys_readw(at);
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << mode);
    ASSERT_EQ(CallInt10(m, {.ax = 0x4f02, .bx = mode}).ax, 0x004f);
    for (const char* c = "Vorlen"; *c; c++) CallInt10(m, {.ax = uint16_t(0x0e00 | uint8_t(*c)), .bx = 0x000f});
    m.RunMs(120);
    if (std::getenv("VORLEN_WRITE_PICTURES"))
      stbi_write_png(("int10_mode_" + std::to_string(mode) + ".png").c_str(), int(m.host->width),
                     int(m.host->height), 3, host_rgb(*m.host).data(), int(m.host->width * 3));
    ASSERT_FALSE(m.host->sizes.empty());
    const VideoModeBlock& row = *CurMode;
    const Bitu width = row.type == M_TEXT ? row.textCols * 8 : row.screenWidth;
    EXPECT_GT(render.bpp, 0u) << "the render front accepted the size";
    EXPECT_EQ(m.host->width % width, 0u) << m.host->width;
    EXPECT_GE(m.host->width, width);
    EXPECT_GE(m.host->height, row.type == M_TEXT ? row.vDispEnd : row.screenHeight);
    EXPECT_LE(m.host->width, 1280u);
    EXPECT_LE(m.host->height, 1024u);
    EXPECT_GT(m.host->buffers, 0);
  }
}

}  // namespace

namespace {

// VESA modes of each pixel format filled line by line through the bank
// window: every host line shows its one colour across the whole width.
struct LinesCase {
  uint16_t mode;
  Bitu width, height;
};

class Int10VesaLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Int10VesaLines, EveryLineShowsItsColour) {
  const LinesCase& c = GetParam();
  Machine m({.render = true});
  real_writew(0, 0x4f0, c.mode);
  ASSERT_EQ(m.RunProgram("int10_vesa_lines"), BareMachine::kPass) << m.Describe();
  m.RunMs(100);
  ASSERT_EQ(m.host->width, c.width);
  ASSERT_EQ(m.host->height, c.height);
  const uint8_t bpp = uint8_t(CurMode->type == M_LIN8 ? 8 : CurMode->type == M_LIN32 ? 32 : 16);
  for (Bitu y : {Bitu(0), c.height / 3, c.height - 1}) {
    uint8_t red, green, blue;
    if (bpp == 8) {
      const DacColour& dac = vga_palette[32 + y * 216 / c.height];
      red = uint8_t(dac.red << 2 | dac.red >> 4), green = uint8_t(dac.green << 2 | dac.green >> 4);
      blue = uint8_t(dac.blue << 2 | dac.blue >> 4);
    } else if (bpp == 16) {
      const uint8_t r5 = uint8_t((y * 255 / c.height) >> 3);
      red = uint8_t(r5 << 3 | r5 >> 2), green = 0, blue = 0;
    } else {
      red = uint8_t(y * 255 / c.height), green = uint8_t(255 - red), blue = 0x40;
    }
    const uint32_t want = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    for (Bitu x : {Bitu(0), c.width / 2, c.width - 1})
      EXPECT_EQ(m.host->Pixel(x, y), want) << std::hex << "x " << x << " y " << y;
  }
  if (std::getenv("VORLEN_WRITE_PICTURES"))
    stbi_write_png(("int10_vesa_" + std::to_string(c.mode) + ".png").c_str(), int(c.width), int(c.height), 3,
                   host_rgb(*m.host).data(), int(c.width * 3));
}

INSTANTIATE_TEST_SUITE_P(Modes, Int10VesaLines,
                         ::testing::Values(LinesCase{0x101, 640, 480}, LinesCase{0x103, 800, 600},
                                           LinesCase{0x111, 640, 480}, LinesCase{0x112, 640, 480}),
                         [](auto const& info) { return "mode" + std::to_string(info.param.mode); });

}  // namespace
