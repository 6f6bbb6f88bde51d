// The S3 accelerator's drawing operations, driven through its ports as a
// driver would, against the test's reference of each operation
// (xga_reference.h): lines, the 16 mixes, rectangle fills, blits with and
// without colour match, pattern fills, CPU data in monochrome and colour
// with their bus widths, and clipping to the scissors and video memory,
// with random registers in every colour mode and line width.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "video/xga_fixture.h"
#include "video/xga_reference.h"

namespace {

constexpr uint16_t kRectFill = 0x40b1;  // rectangle, x and y increasing, writes
constexpr uint16_t kRectData = 0x41b1;  // the same from CPU data
constexpr uint16_t kBus8 = 0x0000, kBus16 = 0x0200, kBus32 = 0x0400, kBus8x4 = 0x0600;

class XgaDraw : public XgaTest {
protected:
  // The accelerator's colour mode (LIN8, LIN16, LIN32 through CR50; LIN15,
  // which CR50 cannot choose, set directly) and line width.
  void Mode(VGAModes mode, unsigned pitch) {
    uint8_t cr50 = mode == M_LIN32 ? 0x30 : mode == M_LIN8 ? 0x00 : 0x10;
    switch (pitch) {
      case 640: cr50 |= 0x40; break;
      case 800: cr50 |= 0x80; break;
      case 1152: cr50 |= 0x01; break;
      case 1280: cr50 |= 0xc0; break;
      default: break;
    }
    AccelMode(cr50);
    if (mode == M_LIN15) vga.s3.xga_color_mode = M_LIN15;
    pitch_ = pitch;
    mode_ = mode;
  }
  // The adapter's own mode type, which pixel transfers read their format
  // from (CR67).
  static void ShownMode(VGAModes mode) {
    Crtc(0x67, mode == M_LIN8 ? 0x10 : mode == M_LIN15 ? 0x30 : mode == M_LIN16 ? 0x50 : 0xd0);
  }
  unsigned PixelBytes() const { return mode_ == M_LIN8 ? 1 : mode_ == M_LIN32 ? 4 : 2; }

  // The reference over a copy of video memory now.
  XgaReference Reference() const {
    XgaReference r(vga.vmem_size, PixelBytes(), pitch_, mode_ == M_LIN15);
    std::memcpy(r.memory.data(), vga.memory.linear, vga.vmem_size);
    return r;
  }
  // Video memory equals the reference's, and nothing past it was written.
  ::testing::AssertionResult SameMemory(const XgaReference& r) const {
    const uint8_t* m = vga.memory.linear;
    if (std::memcmp(m, r.memory.data(), vga.vmem_size) != 0) {
      const size_t i = size_t(std::mismatch(m, m + vga.vmem_size, r.memory.begin()).first - m);
      return ::testing::AssertionFailure() << "byte " << i << " (pixel " << i / PixelBytes() << ") is " << int(m[i])
                                           << ", want " << int(r.memory[i]);
    }
    for (size_t i = vga.vmem_size; i < vga.vmem_size + 2048; i++)
      if (m[i] != 0) return ::testing::AssertionFailure() << "written past video memory at " << i;
    return ::testing::AssertionSuccess();
  }
  static void Colours(uint32_t fore, uint32_t back) {
    MmioD(0x8124, fore);
    MmioD(0x8120, back);
  }
  static void Mixes(uint16_t fore, uint16_t back) {
    OutW(0xbae8, fore);
    OutW(0xb6e8, back);
  }
  // The registers a driver programs for a line from (x0, y0) to (x1, y1).
  static void ProgramLine(int x0, int y0, int x1, int y1) {
    uint16_t cmd = 0x2011;
    int dx = x1 - x0, dy = y1 - y0;
    if (dx >= 0) cmd |= 0x20;
    else dx = -dx;
    if (dy >= 0) cmd |= 0x80;
    else dy = -dy;
    int major = dx, minor = dy;
    if (dy > dx) {
      cmd |= 0x40;
      std::swap(major, minor);
    }
    Position(uint16_t(x0), uint16_t(y0));
    OutW(0x96e8, uint16_t(major));
    OutW(0x8ae8, uint16_t(2 * minor));
    OutW(0x8ee8, uint16_t(2 * (minor - major)));
    OutW(0x92e8, uint16_t(2 * minor - major - (x1 < x0 ? 1 : 0)));
    OutW(0x9ae8, cmd);
  }
  void Noise(uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < vga.vmem_size; i++) vga.memory.linear[i] = uint8_t(rng());
  }

  unsigned pitch_ = 640;
  VGAModes mode_ = M_LIN8;
};

TEST_F(XgaDraw, CommandsWithoutWriteBitsDrawNothingButMove) {
  MmioOn();
  Colours(0x55, 0);
  Mixes(0x27, 0x07);
  Position(10, 20);
  Size(4, 2);
  OutW(0x9ae8, kRectFill & ~0x0010);
  EXPECT_EQ(0, Pixel8(10, 20));
  EXPECT_EQ(14, xga.cur_x);
  EXPECT_EQ(22, xga.cur_y);
  Position(10, 20);
  OutW(0x9ae8, 0x2018);  // vector line, bit 0 clear
  EXPECT_EQ(0, Pixel8(10, 20));
  EXPECT_EQ(13, xga.cur_x);
}

TEST_F(XgaDraw, VectorLineEndsOneShortOfItsNextPixel) {
  MmioOn();
  Colours(0x55, 0);
  Mixes(0x27, 0x07);
  Position(10, 20);
  OutW(0x96e8, 4);
  OutW(0x9ae8, 0x2019);  // direction 0
  for (Bitu x = 9; x <= 15; x++) EXPECT_EQ(x >= 10 && x <= 14 ? 0x55 : 0, Pixel8(x, 20)) << x;
  EXPECT_EQ(14, xga.cur_x);
  EXPECT_EQ(20, xga.cur_y);
}

TEST_F(XgaDraw, RectangleMovesOnePastItself) {
  MmioOn();
  Colours(0x77, 0);
  Mixes(0x27, 0x07);
  Position(0, 0);
  Size(4, 2);
  OutW(0x9ae8, kRectFill);
  for (Bitu y = 0; y < 3; y++)
    for (Bitu x = 0; x < 5; x++) EXPECT_EQ(x < 4 && y < 2 ? 0x77 : 0, Pixel8(x, y)) << x << "," << y;
  EXPECT_EQ(4, xga.cur_x);
  EXPECT_EQ(2, xga.cur_y);
  // Backwards in both axes from (9, 9): (6..9, 8..9), then at (5, 7).
  Position(9, 9);
  OutW(0x9ae8, kRectFill & ~0x00a0);
  EXPECT_EQ(0x77, Pixel8(6, 8));
  EXPECT_EQ(0, Pixel8(5, 8));
  EXPECT_EQ(5, xga.cur_x);
  EXPECT_EQ(7, xga.cur_y);
}

TEST_F(XgaDraw, EveryMixAgainstTheReference) {
  for (VGAModes mode : {M_LIN8, M_LIN16, M_LIN32}) {
    SCOPED_TRACE(int(mode));
    Mode(mode, 640);
    MmioOn();
    Noise(mode);
    XgaReference r = Reference();
    const uint32_t fore = 0xa5c3e18f, back = 0x3c5a7e01;
    Colours(fore, back);
    for (unsigned f = 0; f < 16; f++) {
      for (unsigned source : {0u, 1u}) {
        Mixes(uint16_t(source << 5 | f), 0x07);
        Position(uint16_t(3 + 37 * f), uint16_t(5 + 20 * source));
        Size(33, 17);
        OutW(0x9ae8, kRectFill);
        r.Fill(3 + 37 * f, 5 + 20 * source, 33, 17, 1, 1, f, source ? fore : back);
      }
    }
    EXPECT_TRUE(SameMemory(r));
  }
}

TEST_F(XgaDraw, LinesIntoEveryOctantAgainstTheReference) {
  Mode(M_LIN16, 800);
  MmioOn();
  Noise(7);
  XgaReference r = Reference();
  Colours(0x1234, 0);
  Mixes(0x25, 0x07);  // XOR: pixels drawn twice would show
  const int ends[][2] = {{170, 117}, {130, 160}, {72, 155}, {33, 118}, {30, 90}, {75, 41}, {133, 47}, {171, 86},
                         {100, 170}, {100, 30}, {170, 100}, {30, 100}, {160, 40}, {40, 160}};
  for (auto const& e : ends) {
    ProgramLine(100, 100, e[0], e[1]);
    r.Line(100, 100, e[0], e[1], 5, 0x1234);
  }
  EXPECT_TRUE(SameMemory(r));
  // The position ends one step past the line's last pixel.
  ProgramLine(10, 10, 20, 10);
  EXPECT_EQ(21, xga.cur_x);
  EXPECT_EQ(10, xga.cur_y);
}

TEST_F(XgaDraw, LineWithoutAPositiveDiagonalStepEnds) {
  MmioOn();
  Colours(0x44, 0);
  Mixes(0x27, 0x07);
  Position(50, 50);
  OutW(0x96e8, 9);
  OutW(0x8ae8, 8);  // K1 = 8
  OutW(0x8ee8, 8);  // K2 = K1 - 8 = 0
  OutW(0x92e8, 5);  // e > 0 from the start
  OutW(0x9ae8, 0x20b1);
  EXPECT_EQ(60, xga.cur_x);
  EXPECT_EQ(60, xga.cur_y) << "one minor step a pixel";
  EXPECT_EQ(0x44, Pixel8(50, 50));
  EXPECT_EQ(0x44, Pixel8(59, 59));
}

TEST_F(XgaDraw, BlitsOntoOverlappingRegionsInBothDirections) {
  for (VGAModes mode : {M_LIN8, M_LIN15, M_LIN16, M_LIN32}) {
    SCOPED_TRACE(int(mode));
    Mode(mode, 1024);
    MmioOn();
    Noise(11 + mode);
    XgaReference r = Reference();
    Mixes(0x67, 0x07);
    struct Blit {
      uint16_t sx, sy, dx, dy, w, h;
      int xdir, ydir;
    };
    // Right/down walked backwards, left/up forwards, and the directions
    // that smear: each reads what it has just written.
    const Blit blits[] = {{100, 100, 110, 104, 50, 30, -1, -1}, {300, 100, 291, 95, 50, 30, 1, 1},
                          {100, 200, 104, 200, 50, 10, 1, 1},   {300, 200, 296, 202, 50, 10, -1, -1},
                          {500, 100, 500, 110, 40, 30, 1, -1},  {600, 100, 620, 100, 40, 1, 1, 1}};
    for (auto const& b : blits) {
      Position(b.sx, b.sy);
      Destination(b.dx, b.dy);
      Size(b.w, b.h);
      OutW(0x9ae8, uint16_t(0xc011 | (b.xdir > 0 ? 0x20 : 0) | (b.ydir > 0 ? 0x80 : 0)));
      r.Blit(b.sx, b.sy, b.dx, b.dy, b.w, b.h, b.xdir, b.ydir, 7);
      EXPECT_EQ(b.sx, xga.cur_x) << "blits leave the registers";
    }
    EXPECT_TRUE(SameMemory(r));
  }
}

TEST_F(XgaDraw, BlitColourMatchPicksTheMixPerPixel) {
  MmioOn();
  for (Bitu x = 0; x < 8; x++) vga.memory.linear[x] = uint8_t(x % 3 == 0 ? 0x11 : x % 3 == 1 ? 0x22 : 0x33);
  for (Bitu x = 0; x < 8; x++) vga.memory.linear[640 + x] = 0xf0;
  Colours(0x11, 0x22);
  Mixes(0x04, 0x25);  // foreground match: NOT S of the back colour; background match: fore XOR D
  Multi(0xa, 0x0c0);
  Position(0, 0);
  Destination(0, 1);
  Size(8, 1);
  OutW(0x9ae8, 0xc0b1);
  for (Bitu x = 0; x < 8; x++) {
    const uint8_t want = x % 3 == 0 ? uint8_t(~0x22) : x % 3 == 1 ? uint8_t(0x11 ^ 0xf0) : 0x33;
    EXPECT_EQ(want, Pixel8(x, 1)) << x;
  }
}

TEST_F(XgaDraw, PatternIsAlignedToTheScreen) {
  MmioOn();
  for (Bitu y = 0; y < 8; y++)
    for (Bitu x = 0; x < 8; x++) vga.memory.linear[y * 640 + x] = uint8_t(y * 8 + x + 1);
  XgaReference r = Reference();
  Mixes(0x67, 0x07);
  Position(0, 0);
  Destination(8, 8);
  Size(13, 11);
  OutW(0x9ae8, 0xe0b1);
  EXPECT_EQ(1, Pixel8(8, 8)) << "pattern (0, 0) for the first pixel";
  r.Pattern(0, 0, 8, 8, 13, 11, false, 0, 0);
  // Transparent: the 0 pixels of the pattern take the background mix.
  vga.memory.linear[3] = 0;
  r.memory[3] = 0;
  Colours(0, 0x99);
  Mixes(0x67, 0x07);
  Multi(0xa, 0x0c0);
  Destination(30, 3);
  Size(20, 6);
  OutW(0x9ae8, 0xe0b1);
  r.Pattern(0, 0, 30, 3, 20, 6, true, 7, 0x99);
  EXPECT_TRUE(SameMemory(r));
  EXPECT_EQ(0x99, Pixel8(35, 8));
}

// Monochrome expansion: a bitmap of `width` pixels a line in every bus
// width; each line takes whole chunks (8 or 16 pixels), the rest of the
// line's last chunk is dropped.
struct MonoCase {
  const char* name;
  uint16_t bus;
  unsigned chunk;  // pixels a chunk
  unsigned write;  // bytes a write
};

class XgaMono : public XgaDraw, public ::testing::WithParamInterface<MonoCase> {};

TEST_P(XgaMono, ExpandsLikeTheReference) {
  const MonoCase& c = GetParam();
  MmioOn();
  Noise(3);
  XgaReference r = Reference();
  const int width = 37, height = 5;  // not a whole number of chunks
  const size_t row_bytes = (width + c.chunk - 1) / c.chunk * c.chunk / 8;
  std::vector<uint8_t> bits(row_bytes * height + 8);
  std::mt19937 rng(5);
  for (auto& b : bits) b = uint8_t(rng());
  Colours(0xc4, 0x3b);
  Mixes(0x27, 0x05);  // set bits: the foreground; clear: background XOR screen
  Multi(0xa, 0x080);
  Position(620, 30);  // runs off the line onto the next
  Size(width, height);
  OutW(0x9ae8, uint16_t(kRectData | c.bus));
  for (size_t i = 0; i + c.write <= bits.size(); i += c.write) {
    uint32_t v = 0;
    std::memcpy(&v, &bits[i], c.write);
    if (c.write == 4) OutD(0xe2e8, v);
    else if (c.write == 2) OutW(0xe2e8, uint16_t(v));
    else IO_WriteB(0xe2e8, uint8_t(v));
    if (!xga.wait_cmd.wait) break;
  }
  EXPECT_FALSE(xga.wait_cmd.wait) << "the last line ends the transfer";
  r.Mono(620, 30, width, height, bits.data(), row_bytes, 7, 0xc4, 5, 0x3b);
  EXPECT_TRUE(SameMemory(r));
}

INSTANTIATE_TEST_SUITE_P(Xga, XgaMono,
                         ::testing::Values(MonoCase{"bus8", kBus8, 8, 1}, MonoCase{"bus16", kBus16, 16, 2},
                                           MonoCase{"bus32_words", kBus32, 16, 2},
                                           MonoCase{"bus32_dwords", kBus32, 16, 4},
                                           MonoCase{"bus8x4", kBus8x4, 8, 4}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(XgaDraw, MonoByteDrawsForegroundAtItsHighBit) {
  MmioOn();
  Colours(0xf1, 0x0e);
  Mixes(0x27, 0x07);
  Multi(0xa, 0x080);
  Position(0, 0);
  Size(8, 1);
  OutW(0x9ae8, kRectData);
  IO_WriteB(0xe2e8, 0x80);
  EXPECT_EQ(0xf1, Pixel8(0, 0));
  for (Bitu x = 1; x < 8; x++) EXPECT_EQ(0x0e, Pixel8(x, 0)) << x;
  EXPECT_FALSE(xga.wait_cmd.wait);
}

// Colour pixels from CPU data by colour mode and bus width: a 3x2
// rectangle fed with the values 1, 2, 3, ... in bytes, words or dwords.
struct ColourCase {
  const char* name;
  VGAModes mode;
  uint16_t bus;
  unsigned write;
  std::vector<uint32_t> pixels;  // the rectangle's six pixels after the writes
  unsigned writes;
};

class XgaColourData : public XgaDraw, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(XgaColourData, PixelsByBusWidth) {
  const ColourCase& c = GetParam();
  Mode(c.mode == M_LIN15 ? M_LIN16 : c.mode, 640);
  ShownMode(c.mode);
  MmioOn();
  Mixes(0x47, 0x07);
  Position(0, 0);
  Size(3, 2);
  OutW(0x9ae8, uint16_t(kRectData | c.bus));
  uint32_t next = 1;
  for (unsigned i = 0; i < c.writes; i++) {
    uint32_t v = 0;
    for (unsigned b = 0; b < c.write; b++) v |= (next++ & 0xff) << (8 * b);
    if (c.write == 4) OutD(0xe2e8, v);
    else if (c.write == 2) OutW(0xe2e8, uint16_t(v));
    else IO_WriteB(0xe2e8, uint8_t(v));
  }
  for (unsigned i = 0; i < 6; i++) {
    const Bitu p = (i / 3) * 640 + i % 3;
    uint32_t got = 0;
    std::memcpy(&got, vga.memory.linear + p * PixelBytes(), PixelBytes());
    EXPECT_EQ(c.pixels[i], got) << "pixel " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Xga, XgaColourData,
    ::testing::Values(
        // One pixel a write.
        ColourCase{"lin8_bus8", M_LIN8, kBus8, 1, {1, 2, 3, 4, 5, 6}, 6},
        // A byte a pixel; the byte after a line's last pixel is dropped.
        ColourCase{"lin8_bus16", M_LIN8, kBus16, 2, {1, 2, 3, 5, 6, 7}, 4},
        // Four bytes a write, straight on over the line's end.
        ColourCase{"lin8_bus32", M_LIN8, kBus32, 4, {1, 2, 3, 4, 5, 6}, 2},
        ColourCase{"lin15_bus16", M_LIN15, kBus16, 2, {0x0201, 0x0403, 0x0605, 0x0807, 0x0a09, 0x0c0b}, 6},
        ColourCase{"lin16_bus16", M_LIN16, kBus16, 2, {0x0201, 0x0403, 0x0605, 0x0807, 0x0a09, 0x0c0b}, 6},
        // Two pixels a dword; the second half of a line's last is dropped.
        ColourCase{"lin16_bus32", M_LIN16, kBus32, 4, {0x0201, 0x0403, 0x0605, 0x0a09, 0x0c0b, 0x0e0d}, 4},
        // Two words a pixel.
        ColourCase{"lin32_bus16",
                   M_LIN32,
                   kBus16,
                   2,
                   {0x04030201, 0x08070605, 0x0c0b0a09, 0x100f0e0d, 0x14131211, 0x18171615},
                   12},
        ColourCase{"lin32_bus32",
                   M_LIN32,
                   kBus32,
                   4,
                   {0x04030201, 0x08070605, 0x0c0b0a09, 0x100f0e0d, 0x14131211, 0x18171615},
                   6}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(XgaDraw, FifteenBitPixelsKeepFifteenBits) {
  Mode(M_LIN15, 640);
  MmioOn();
  Colours(0xffff, 0);
  Mixes(0x27, 0x07);
  Position(0, 0);
  Size(2, 1);
  OutW(0x9ae8, kRectFill);
  EXPECT_EQ(0x7fff, vga.memory.linear[0] | vga.memory.linear[1] << 8);
}

TEST_F(XgaDraw, ScissorsAndMemoryEndClip) {
  MmioOn();
  Colours(0x66, 0);
  Mixes(0x27, 0x07);
  Scissors(10, 10, 19, 19);
  Position(5, 5);
  Size(30, 30);
  OutW(0x9ae8, kRectFill);
  for (Bitu y = 5; y < 35; y++)
    for (Bitu x = 5; x < 35; x++)
      ASSERT_EQ(x >= 10 && x <= 19 && y >= 10 && y <= 19 ? 0x66 : 0, Pixel8(x, y)) << x << "," << y;
  Scissors(0, 0, 0xfff, 0xfff);
  EXPECT_EQ(0u, XGA_GetPoint(0, 4000)) << "reads past video memory give 0";
  vga.memory.linear[vga.vmem_size - 1] = 0x12;
  EXPECT_EQ(0x12u, XGA_GetPoint(Bits(vga.vmem_size - 1) % 640, Bits(vga.vmem_size - 1) / 640));
}

// Guest sizes and coordinates that run far past video memory, or wrap: the
// engine writes only inside it (the slack past it stays zero; the
// sanitizer build sees any stray access).
TEST_F(XgaDraw, HugeAndWrappingRectanglesStayInVideoMemory) {
  Mode(M_LIN32, 1280);
  MmioOn();
  const Bitu lines = vga.vmem_size / (1280 * 4);  // 409 whole lines and a part
  Colours(0x89abcdef, 0x01234567);
  Mixes(0x27, 0x07);
  Position(0, uint16_t(lines - 3));
  Size(4096, 4096);
  OutW(0x9ae8, kRectFill);
  const uint8_t* m = vga.memory.linear;
  const Bitu first = (lines - 3) * 1280 * 4;
  uint32_t px;
  std::memcpy(&px, m + first - 4, 4);
  EXPECT_EQ(0u, px);
  std::memcpy(&px, m + vga.vmem_size - 4, 4);
  EXPECT_EQ(0x89abcdefu, px);
  for (Bitu i = vga.vmem_size; i < vga.vmem_size + 2048; i++) ASSERT_EQ(0, m[i]) << i;
  // Blits and patterns from and onto the far end, backwards from 4095 and
  // 16383; lines of every length off the end.
  XgaReference r = Reference();
  Mixes(0x67, 0x07);
  Position(0x0fff, 0x0fff);
  Destination(0x0fff, uint16_t(lines - 1));
  Size(4096, 64);
  OutW(0x9ae8, 0xc011);
  r.Blit(0x0fff, 0x0fff, 0x0fff, lines - 1, 4096, 64, -1, -1, 7);
  Destination(0x3fff, 0x3fff);
  OutW(0x9ae8, 0xc011);
  Position(0, uint16_t(lines - 1));
  Destination(4000, uint16_t(lines - 8));
  Size(4096, 16);
  OutW(0x9ae8, 0xe0b1);
  r.Pattern(0, lines - 1, 4000, lines - 8, 4096, 16, false, 0, 0);
  Mixes(0x27, 0x07);
  Position(100, uint16_t(lines - 2));
  OutW(0x96e8, 0x0fff);
  OutW(0x9ae8, 0x20d9);  // vector line straight down
  r.Vector(100, lines - 2, 6, 4096, 7, 0x89abcdef);
  ProgramLine(0, 0, 4095, 4095);
  r.Line(0, 0, 4095, 4095, 7, 0x89abcdef);
  EXPECT_TRUE(SameMemory(r));
}

TEST_F(XgaDraw, PixelTransferWrapsItsColumnsAndStaysInMemory) {
  Mode(M_LIN32, 1280);
  MmioOn();
  Colours(0xffffffff, 0x11111111);
  Mixes(0x27, 0x07);
  Multi(0xa, 0x080);
  const Bitu lines = vga.vmem_size / (1280 * 4);
  Position(4000, uint16_t(lines - 2));  // the columns wrap from 4095 to 0
  Size(200, 600);
  OutW(0x9ae8, uint16_t(kRectData | kBus32));
  for (int i = 0; i < 20000 && xga.wait_cmd.wait; i++) OutD(0xe2e8, 0xa5a5a5a5);
  const uint8_t* m = vga.memory.linear;
  for (Bitu i = vga.vmem_size; i < vga.vmem_size + 2048; i++) ASSERT_EQ(0, m[i]) << i;
  uint32_t px;
  std::memcpy(&px, m + ((lines - 1) * 1280 + 0) * 4, 4);
  EXPECT_NE(0u, px) << "the wrapped columns land at x 0 and up";
}

// Random registers against the reference, in every colour mode and width,
// near the end of video memory and across line ends: fills, blits with
// and without colour match, pattern fills and vector lines.
struct RandomCase {
  VGAModes mode;
  unsigned pitch;
};

class XgaRandom : public XgaDraw, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(XgaRandom, MatchesTheReference) {
  Mode(GetParam().mode, GetParam().pitch);
  MmioOn();
  Noise(GetParam().pitch + GetParam().mode);
  XgaReference r = Reference();
  std::mt19937 rng(GetParam().pitch * 17 + GetParam().mode);
  auto pick = [&](int lo, int hi) { return int(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  const int lines = int(vga.vmem_size / PixelBytes() / GetParam().pitch);
  auto coord_x = [&]() -> int {
    switch (pick(0, 3)) {
      case 0: return pick(0, 70);
      case 1: return pick(int(GetParam().pitch) - 70, int(GetParam().pitch) + 70);
      case 2: return pick(4020, 4095);
      default: return pick(0, 4095);
    }
  };
  auto coord_y = [&]() -> int {
    switch (pick(0, 3)) {
      case 0: return pick(0, 2);
      case 1: return pick(0, 4095);
      default: return pick(lines - 60, std::min(lines + 4, 4095));
    }
  };
  const uint32_t pixel_mask = r.mask;
  for (int n = 0; n < 150; n++) {
    const int kind = pick(0, 4);
    const int x = coord_x(), y = coord_y(), dx = pick(0, 9) == 0 ? pick(0, 0x3fff) : coord_x(), dy = coord_y();
    const int w = pick(1, 48), h = pick(1, 24);
    const int xdir = pick(0, 1) ? 1 : -1, ydir = pick(0, 1) ? 1 : -1;
    const uint32_t fore = uint32_t(rng()), back = uint32_t(rng());
    const uint16_t fore_mix = uint16_t(pick(0, 3) << 5 | pick(0, 15)), back_mix = uint16_t(pick(0, 3) << 5 | pick(0, 15));
    const bool writes = pick(0, 15) != 0;
    if (pick(0, 3) == 0) {
      r.left = pick(0, 4095), r.top = pick(0, 4095), r.right = pick(int(r.left), 4095),
      r.bottom = pick(int(r.top), 4095);
    } else {
      r.left = r.top = 0, r.right = r.bottom = 0xfff;
    }
    r.writes = writes;
    Scissors(uint16_t(r.left), uint16_t(r.top), uint16_t(r.right), uint16_t(r.bottom));
    Colours(fore, back);
    Mixes(fore_mix, back_mix);
    Position(uint16_t(x), uint16_t(y));
    Destination(uint16_t(dx), uint16_t(dy));
    Size(uint16_t(w), uint16_t(h));
    const uint16_t dirs = uint16_t((xdir > 0 ? 0x20 : 0) | (ydir > 0 ? 0x80 : 0) | (writes ? 0x11 : 0x01));
    auto source = [&](uint16_t mix, uint32_t screen) -> uint32_t {
      switch (mix >> 5 & 3) {
        case 0: return back;
        case 1: return fore;
        case 2: return 0;
        default: return screen;
      }
    };
    const unsigned f = fore_mix & 15;
    SCOPED_TRACE("case " + std::to_string(n) + " kind " + std::to_string(kind));
    switch (kind) {
      case 0:  // rectangle fill
        Multi(0xa, 0);
        OutW(0x9ae8, uint16_t(0x4000 | dirs));
        r.Fill(x, y, w, h, xdir, ydir, f, (fore_mix >> 5 & 3) >= 2 ? 0 : source(fore_mix, 0));
        ASSERT_EQ(uint16_t(x + w * xdir), xga.cur_x);
        ASSERT_EQ(uint16_t(y + h * ydir), xga.cur_y);
        break;
      case 1: {  // blit, one mix
        const unsigned select = unsigned(pick(0, 2));
        Multi(0xa, uint16_t(select << 6));
        OutW(0x9ae8, uint16_t(0xc000 | dirs));
        const uint16_t mix = select == 0 ? fore_mix : 0x67;
        for (int j = 0; j < h; j++)
          for (int i = 0; i < w; i++)
            r.Draw(dx + i * xdir, dy + j * ydir, mix & 15, source(mix, r.Get(x + i * xdir, y + j * ydir)));
        break;
      }
      case 2: {  // blit with colour match; sources drawn from the two colours
        const uint32_t fore_pixel = fore & pixel_mask, back_pixel = back & pixel_mask;
        Colours(fore_pixel, back_pixel);
        Multi(0xa, 0x0c0);
        for (int j = 0; j < h; j++)
          for (int i = 0; i < w; i++) {
            const uint64_t at = uint64_t(uint32_t((y + j * ydir) * int64_t(GetParam().pitch) + x + i * xdir)) *
                                PixelBytes();
            if (pick(0, 2) == 0 || at + PixelBytes() > r.memory.size()) continue;
            const uint32_t v = pick(0, 1) ? fore_pixel : back_pixel;
            std::memcpy(&r.memory[at], &v, PixelBytes());
          }
        std::memcpy(vga.memory.linear, r.memory.data(), vga.vmem_size);
        OutW(0x9ae8, uint16_t(0xc000 | dirs));
        for (int j = 0; j < h; j++)
          for (int i = 0; i < w; i++) {
            const uint32_t s = r.Get(x + i * xdir, y + j * ydir);
            const uint16_t mix = s == fore_pixel ? fore_mix : s == back_pixel ? back_mix : 0x67;
            const uint32_t src = (mix >> 5 & 3) == 0 ? back_pixel : (mix >> 5 & 3) == 1 ? fore_pixel : source(mix, s);
            r.Draw(dx + i * xdir, dy + j * ydir, mix & 15, src);
          }
        break;
      }
      case 3: {  // pattern fill
        const bool transparent = pick(0, 1);
        Multi(0xa, transparent ? 0x0c0 : 0);
        OutW(0x9ae8, uint16_t(0xe000 | dirs));
        for (int j = 0; j < h; j++)
          for (int i = 0; i < w; i++) {
            const int64_t tx = dx + i * xdir, ty = dy + j * ydir;
            const uint32_t p = r.Get(x + (tx & 7), y + (ty & 7));
            const uint16_t mix = transparent && p == 0 ? back_mix : fore_mix;
            r.Draw(tx, ty, mix & 15, source(mix, p));
          }
        break;
      }
      default: {  // vector line
        const unsigned dir = unsigned(pick(0, 7));
        Multi(0xa, 0);
        OutW(0x96e8, uint16_t(w + h));
        OutW(0x9ae8, uint16_t(0x2008 | dir << 5 | (writes ? 0x11 : 0x01)));
        r.Vector(x, y, dir, w + h + 1, f, (fore_mix >> 5 & 3) >= 2 ? 0 : source(fore_mix, 0));
        break;
      }
    }
    r.writes = true;
    ASSERT_TRUE(SameMemory(r));
  }
}

INSTANTIATE_TEST_SUITE_P(Xga, XgaRandom,
                         ::testing::Values(RandomCase{M_LIN8, 640}, RandomCase{M_LIN8, 1152},
                                           RandomCase{M_LIN15, 1024}, RandomCase{M_LIN16, 800},
                                           RandomCase{M_LIN32, 1280}),
                         [](auto const& info) {
                           return "lin" + std::to_string(info.param.mode == M_LIN8    ? 8
                                                         : info.param.mode == M_LIN15 ? 15
                                                         : info.param.mode == M_LIN16 ? 16
                                                                                      : 32) +
                                  "_" + std::to_string(info.param.pitch);
                         });

}  // namespace
