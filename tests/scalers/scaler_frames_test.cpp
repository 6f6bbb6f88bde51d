// The effect and pattern scalers through the render front, as the adapter
// drives it, into a recording host: a frame drawn over the last one equals
// the same frame drawn in full, for every scaler, source format, target
// format and set (SaI's reading of the row two below from the last frame
// shown as it is); flat pictures stay flat to the last pixel of a line;
// nothing is written past a line or the last row; the frame cache's
// border is cleared when a pattern scaler is installed.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "scalers/pattern_cache.h"
#include "scalers/sai_kernels.h"
#include "support/fake_render_host.h"
#include "video/render.h"

namespace {

using testsupport::FakeRenderHost;
using Picture = std::vector<std::vector<uint8_t>>;

struct Scaler {
  const char* name;
  int32_t op;
  Bitu size;
  bool pattern, eight;  // a pattern scaler; it has an 8-bit target
  bool reads_two_below;  // the SaI family
};
const Scaler kScalers[] = {
    {"tv2x", RENDER_OP_TV, 2, false, false, false},          {"tv3x", RENDER_OP_TV, 3, false, false, false},
    {"scan2x", RENDER_OP_SCAN, 2, false, false, false},      {"scan3x", RENDER_OP_SCAN, 3, false, false, false},
    {"rgb2x", RENDER_OP_RGB, 2, false, false, false},        {"rgb3x", RENDER_OP_RGB, 3, false, false, false},
    {"advmame2x", RENDER_OP_ADVMAME, 2, true, true, false},  {"advmame3x", RENDER_OP_ADVMAME, 3, true, true, false},
    {"advinterp2x", RENDER_OP_ADVINTERP, 2, true, false, false},
    {"advinterp3x", RENDER_OP_ADVINTERP, 3, true, false, false},
    {"hq2x", RENDER_OP_HQ, 2, true, false, false},           {"hq3x", RENDER_OP_HQ, 3, true, false, false},
    {"2xsai", RENDER_OP_2XSAI, 2, true, false, true},        {"super2xsai", RENDER_OP_SUPER2XSAI, 2, true, false, true},
    {"supereagle", RENDER_OP_SUPEREAGLE, 2, true, false, true},
};

void PrintTo(Scaler const& s, std::ostream* out) { *out << s.name; }

// What the host answers: the output format and the set.
struct Output {
  const char* name;
  Bitu flags;
};
const Output kOutputs[] = {
    {"32 R", GFX_CAN_32 | GFX_RGBONLY}, {"16 R", GFX_CAN_16}, {"15 R", GFX_CAN_15},
    {"32 L", GFX_CAN_32 | GFX_HARDWARE}, {"16 L", GFX_CAN_16 | GFX_HARDWARE}, {"15 L", GFX_CAN_15 | GFX_HARDWARE},
    {"8 R", GFX_CAN_8}, {"8 L", GFX_CAN_8 | GFX_HARDWARE},
};

class ScalerFrames : public ::testing::TestWithParam<Scaler> {
protected:
  ScalerFrames() {
    host.row_slack = 8;
    host.fill = 0xa5;
  }
  ~ScalerFrames() override { render = Render_t{}; }

  // The scaler on a picture of this size and source format, doubled both
  // ways as mode 13h is, to the output the host offers.
  void Start(Scaler const& s, Output const& out, Bitu width, Bitu height, Bitu bpp) {
    host.best_mode = host.set_size = out.flags;
    render.op = s.op;
    render.size = s.size;
    render.skipMax = 0;
    RENDER_SetSize(width, height, bpp, 70.0f, 1.0, true, true);
    ASSERT_TRUE(render.active);
    ASSERT_EQ(host.width, width * s.size) << "not the scaler's size";
  }
  bool Frame(Picture const& picture) {
    if (!RENDER_StartUpdate()) return false;
    for (auto const& line : picture) RENDER_DrawLine(line.data());
    RENDER_EndUpdate(false);
    return true;
  }
  static void SetPalette(unsigned seed) {
    for (int i = 0; i < 256; i++)
      RENDER_SetPal(uint8_t(i), uint8_t(i * 37 + seed), uint8_t(i * 91 + 3 * seed), uint8_t(255 - i * 13));
  }

  FakeRenderHost host;
};

// A picture with edges of every direction: bars, a diagonal, noise, and a
// sprite at (sx, sy).
Picture MakePicture(Bitu width, Bitu height, Bitu bytes, Bitu sx, Bitu sy, unsigned seed) {
  std::mt19937 rng(seed);
  Picture p(height, std::vector<uint8_t>(width * bytes));
  const uint32_t colours[] = {0x00102030, 0x00f0e0d0, 0x00ff0000, 0x0000ff00, 0x000000ff, 0x00808080, 0x00c0c000};
  for (Bitu y = 0; y < height; y++)
    for (Bitu x = 0; x < width; x++) {
      uint32_t c = colours[(x / 5) % 3];
      if (x == y || x == y + 1) c = colours[3];
      if (y > height / 2 && rng() % 3 == 0) c = colours[rng() % 7];
      if (x >= sx && x < sx + 6 && y >= sy && y < sy + 4) c = colours[4 + (x + y) % 3];
      const uint32_t v = bytes == 1 ? (c * 7 + (c >> 8) * 3 + (c >> 16)) & 0xff
                         : bytes == 2 ? ((c >> 8 & 0xf800) | (c >> 5 & 0x07e0) | (c >> 3 & 0x1f))
                                      : c;
      std::memcpy(&p[y][x * bytes], &v, bytes);
    }
  return p;
}

// A frame drawn over the last one shows what the same frame drawn in full
// shows: a sprite moving, a colour of the palette changing, a change at a
// 16-pixel block edge, a change in a line's last pixel and in the last
// line; for every source format, target format and set.
// (The SaI family reads the row two below from the last frame: see
// SaiReadsTheRowTwoBelow.)
class ScalerIncremental : public ScalerFrames {};
TEST_P(ScalerIncremental, EqualsFull) {
  const Scaler& s = GetParam();
  const Bitu width = 53, height = 21;
  for (Output const& out : kOutputs) {
    const bool eight = out.flags & GFX_CAN_8;
    if (eight && !s.eight) continue;
    for (Bitu bpp : {8, 15, 16, 32}) {
      if (eight && bpp != 8) continue;
      const Bitu bytes = bpp == 8 ? 1 : bpp == 32 ? 4 : 2;
      for (int change = 0; change < 5; change++) {
        if (change == 1 && (bpp != 8 || eight)) continue;
        SCOPED_TRACE(testing::Message() << s.name << " to " << out.name << " from " << bpp << " change " << change);
        SetPalette(0);
        const Picture a = MakePicture(width, height, bytes, 3, 2, 1);
        Picture b = a;
        if (change == 0) b = MakePicture(width, height, bytes, 9, 4, 1);
        if (change == 2) b[5][15 * bytes] ^= 0x21, b[7][16 * bytes] ^= 0x42;
        if (change == 3) b[3][(width - 1) * bytes] ^= 0x13;
        if (change == 4) b[height - 1][20 * bytes] ^= 0x31;
        Start(s, out, width, height, bpp);
        ASSERT_TRUE(Frame(a));
        ASSERT_TRUE(Frame(a));
        if (change == 1) SetPalette(9);
        ASSERT_TRUE(Frame(b));
        const std::vector<uint8_t> incremental = host.pixels;
        Start(s, out, width, height, bpp);
        ASSERT_TRUE(Frame(b));
        ASSERT_EQ(incremental, host.pixels);
        ASSERT_TRUE(host.SlackUntouched());
      }
    }
  }
}

// A flat picture 360 pixels wide (22 whole blocks and 8 pixels) gives
// every source pixel the same cell, to the line's last pixel; from the
// pattern scalers, whose neighbourhoods reach the black border at the
// picture's edges, every pixel inside the edges is the colour itself.
TEST_P(ScalerFrames, AFlatPictureStaysFlat) {
  const Scaler& s = GetParam();
  const Bitu width = 360, height = 6;
  for (Bitu bpp : {8, 16, 32}) {
    SCOPED_TRACE(testing::Message() << s.name << " from " << bpp);
    const Bitu bytes = bpp == 8 ? 1 : bpp == 32 ? 4 : 2;
    const uint32_t colour = bpp == 8 ? 7 : bpp == 16 ? 0x4a69 : 0x00406080;
    Picture picture(height, std::vector<uint8_t>(width * bytes));
    for (auto& line : picture)
      for (Bitu x = 0; x < width; x++) std::memcpy(&line[x * bytes], &colour, bytes);
    SetPalette(0);
    Start(s, kOutputs[0], width, height, bpp);
    ASSERT_TRUE(Frame(picture));
    const Bitu S = s.size;
    if (!s.pattern) {
      for (Bitu y = 0; y < height * S; y++)
        for (Bitu x = 0; x < width * S; x++) ASSERT_EQ(host.Pixel(x, y), host.Pixel(x % S, y % S)) << x << "," << y;
      continue;
    }
    const RenderPalEntry& c = render.pal.rgb[7];
    const uint32_t r = colour >> 11, g = colour >> 5 & 63, b = colour & 31;
    const uint32_t want = bpp == 8    ? uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue
                          : bpp == 16 ? (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2)
                                      : colour;
    for (Bitu y = S; y < (height - 1) * S; y++)
      for (Bitu x = S; x < (width - 1) * S; x++) ASSERT_EQ(host.Pixel(x, y), want) << x << "," << y;
  }
}

// Odd widths, widths under 16 and a single line, with the output buffer's
// slack and a row after it holding a sentinel: two frames write every
// output pixel and nothing else.
TEST_P(ScalerFrames, NothingIsWrittenPastALineOrTheLastRow) {
  const Scaler& s = GetParam();
  std::mt19937 rng(5);
  for (Output const& out : {kOutputs[0], kOutputs[4], kOutputs[7]}) {
    const bool eight = out.flags & GFX_CAN_8;
    if (eight && !s.eight) continue;
    for (Bitu bpp : {8, 32}) {
      if (eight && bpp != 8) continue;
      const Bitu bytes = bpp / 8;
      for (Bitu width : {1, 2, 7, 15, 16, 17, 31, 33})
        for (Bitu height : {1, 2, 3}) {
          SCOPED_TRACE(testing::Message() << s.name << " to " << out.name << " from " << bpp << " " << width << "x"
                                          << height);
          SetPalette(1);
          Picture picture = MakePicture(width, height, bytes, 0, 0, unsigned(width + height));
          Start(s, out, width, height, bpp);
          ASSERT_TRUE(Frame(picture));
          for (auto& line : picture) line[rng() % line.size()] ^= 0x5a;
          ASSERT_TRUE(Frame(picture));
          ASSERT_TRUE(host.SlackUntouched());
          if (out.flags & GFX_CAN_32) {
            for (Bitu y = 0; y < host.height; y++)
              for (Bitu x = 0; x < host.width; x++) ASSERT_NE(host.Pixel(x, y), 0xa5a5a5a5u) << x << "," << y;
          }
        }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scalers, ScalerFrames, ::testing::ValuesIn(kScalers),
                         [](auto const& info) { return std::string(info.param.name); });

std::vector<Scaler> ScalersWithinTheirRows() {
  std::vector<Scaler> list;
  for (Scaler const& s : kScalers)
    if (!s.reads_two_below) list.push_back(s);
  return list;
}
INSTANTIATE_TEST_SUITE_P(Scalers, ScalerIncremental, ::testing::ValuesIn(ScalersWithinTheirRows()),
                         [](auto const& info) { return std::string(info.param.name); });

// The largest source a pattern scaler takes, 783 x 583: every cache and
// map access of a full frame and a changed one stays inside.
TEST(ScalerLimits, TheLargestPatternPicture) {
  FakeRenderHost host;
  host.max_width = 2400;
  host.max_height = 1800;
  for (int32_t op : {RENDER_OP_HQ, RENDER_OP_SUPER2XSAI, RENDER_OP_ADVMAME}) {
    render.op = op;
    render.size = op == RENDER_OP_SUPER2XSAI ? 2 : 3;
    RENDER_SetSize(783, 583, 8, 60.0f, 1.0, true, true);
    ASSERT_EQ(host.width, 783 * render.size);
    Picture picture = MakePicture(783, 583, 1, 700, 570, 3);
    for (int i = 0; i < 2; i++) {
      ASSERT_TRUE(RENDER_StartUpdate());
      for (auto const& line : picture) RENDER_DrawLine(line.data());
      RENDER_EndUpdate(false);
      picture[582][782] ^= 1;
    }
  }
  render = Render_t{};
}

// Installing a pattern scaler clears the frame cache, whatever an earlier
// picture left in the storage it shares with the source lines: the border
// is black and the picture the same as from a clean start.
TEST(ScalerLimits, InstallingAPatternScalerClearsTheFrameCache) {
  FakeRenderHost host;
  Picture picture = MakePicture(64, 40, 1, 10, 10, 4);
  std::vector<uint8_t> shown[2];
  for (int run = 0; run < 2; run++) {
    std::memset(scalerSourceCache + SCALER_FRAME_CACHE_OFFSET, run ? 0xc3 : 0x5a, SCALER_FRAME_ROWS * SCALER_FRAME_PITCH * 4);
    render.op = RENDER_OP_HQ;
    render.size = 2;
    RENDER_SetSize(64, 40, 8, 70.0f, 1.0, true, true);
    EXPECT_EQ(SCALER_FrameCacheRow<uint32_t>(0)[5], 0u);
    EXPECT_EQ(SCALER_FrameCacheRow<uint32_t>(41)[5], 0u);
    EXPECT_EQ(SCALER_FrameCacheRow<uint32_t>(5)[65], 0u);
    ASSERT_TRUE(RENDER_StartUpdate());
    for (auto const& line : picture) RENDER_DrawLine(line.data());
    RENDER_EndUpdate(false);
    shown[run] = host.pixels;
  }
  EXPECT_EQ(shown[0], shown[1]);
  render = Render_t{};
}

// SaI reads the row two below, which the driver has not yet taken in for
// this frame: a change two lines below a pixel does not redraw it, a full
// redraw right after installing reads the cleared row there, and the next
// full redraw the frame's own. SuperEagle with c = X, r = d = Y, e = Z
// gives BR = (3d + e) / 4 when P(0,2) is Y and (d + e) / 2 otherwise.
TEST(ScalerLimits, SaiReadsTheRowTwoBelow) {
  FakeRenderHost host;
  const uint32_t Q = 0x00101010, X = 0x00f00000, Y = 0x0000f000, Z = 0x000000f0, W = 0x00f0f0f0;
  const Bitu width = 48, height = 8;
  auto picture = [&](uint32_t below) {
    Picture p(height, std::vector<uint8_t>(width * 4));
    auto set = [&](Bitu x, Bitu y, uint32_t v) { std::memcpy(&p[y][x * 4], &v, 4); };
    for (Bitu y = 0; y < height; y++)
      for (Bitu x = 0; x < width; x++) set(x, y, Q);
    set(20, 2, X), set(21, 2, Y), set(20, 3, Y), set(21, 3, Z), set(20, 4, below);
    return p;
  };
  auto frame = [&](Picture const& p) {
    ASSERT_TRUE(RENDER_StartUpdate());
    for (auto const& line : p) RENDER_DrawLine(line.data());
    RENDER_EndUpdate(false);
  };
  const uint32_t mean = ((Y & 0xff00) / 2) | ((Z & 0xff) / 2), three_one = ((Y & 0xff00) * 3 / 4) | ((Z & 0xff) / 4);
  render.op = RENDER_OP_SUPEREAGLE;
  render.size = 2;
  RENDER_SetSize(width, height, 32, 70.0f, 1.0, true, true);
  frame(picture(W));
  EXPECT_EQ(host.Pixel(41, 5), mean);
  frame(picture(Y));
  EXPECT_EQ(host.Pixel(41, 5), mean) << "not redrawn";

  RENDER_SetSize(width, height, 32, 70.0f, 1.0, true, true);
  frame(picture(Y));
  EXPECT_EQ(host.Pixel(41, 5), mean) << "the cleared row two below";
  host.callback(GFX_CallBackRedraw);
  frame(picture(Y));
  EXPECT_EQ(host.Pixel(41, 5), three_one) << "the frame's own row two below";
  render = Render_t{};
}

}  // namespace
