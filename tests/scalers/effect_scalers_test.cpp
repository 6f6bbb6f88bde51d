// The TV, Scan and RGB line scalers called directly on crafted render
// state: every member against a reference cell made channel by channel,
// with the change list and nothing written past a line; the worked pixel
// values; the _R extra line; the changed-palette row.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "scalers/effect_scalers.h"
#include "support/scaler_rig.h"
#include "video/render.h"
#include "video/render_templates.h"

namespace {

using testsupport::ScalerRig;

enum Kind { TV, SCAN, RGB };

struct Family {
  const char* name;
  Kind kind;
  const SimpleScalerBlock* block;
};
const Family kFamilies[] = {{"TV2x", TV, &ScaleTV2x},     {"TV3x", TV, &ScaleTV3x},     {"Scan2x", SCAN, &ScaleScan2x},
                            {"Scan3x", SCAN, &ScaleScan3x}, {"RGB2x", RGB, &ScaleRGB2x}, {"RGB3x", RGB, &ScaleRGB3x}};

constexpr int kSourceBits[] = {8, 15, 16, 32, 9};
constexpr int kTargetBits[] = {8, 15, 16, 32};

// A target format's channels: position and width of red, green, blue.
struct Layout {
  int shift[3], bits[3];
};
Layout LayoutOf(int bits) {
  switch (bits) {
    case 15: return {{10, 5, 0}, {5, 5, 5}};
    case 16: return {{11, 5, 0}, {5, 6, 5}};
    default: return {{16, 8, 0}, {8, 8, 8}};
  }
}
uint32_t Channel(int bits, uint32_t p, int c) {
  const Layout l = LayoutOf(bits);
  return (p >> l.shift[c]) & ((1u << l.bits[c]) - 1);
}
uint32_t Compose(int bits, uint32_t r, uint32_t g, uint32_t b) {
  const Layout l = LayoutOf(bits);
  return r << l.shift[0] | g << l.shift[1] | b << l.shift[2];
}

// What source pixel p is on the target (the line scheme's conversions).
uint32_t Converted(int src, int dst, uint32_t p) {
  if (src == 8 || src == 9) return dst == 32 ? render.pal.lut.b32[p] : render.pal.lut.b16[p];
  if (src == dst) return p;
  auto widen = [](uint32_t v, int from) { return from == 5 ? (v << 3 | v >> 2) : from == 6 ? (v << 2 | v >> 4) : v; };
  uint32_t c8[3];
  for (int c = 0; c < 3; c++) c8[c] = widen(Channel(src, p, c), LayoutOf(src).bits[c]);
  const Layout l = LayoutOf(dst);
  return Compose(dst, c8[0] >> (8 - l.bits[0]), c8[1] >> (8 - l.bits[1]), c8[2] >> (8 - l.bits[2]));
}

// The pixel of cell position (line k, column j) for the converted pixel c.
uint32_t CellPixel(Kind kind, Bitu s, int dst, uint32_t c, Bitu k, Bitu j) {
  switch (kind) {
    case TV: {
      if (k == 0) return c;
      const uint32_t div = k == 1 ? 8 : 16;
      return Compose(dst, Channel(dst, c, 0) * 5 / div, Channel(dst, c, 1) * 5 / div, Channel(dst, c, 2) * 5 / div);
    }
    case SCAN: return k + 1 == s ? 0 : c;
    default: {
      const uint32_t r = Compose(dst, Channel(dst, c, 0), 0, 0), g = Compose(dst, 0, Channel(dst, c, 1), 0),
                     b = Compose(dst, 0, 0, Channel(dst, c, 2));
      // R G / B P, and P G B / G R P / P B R.
      const uint32_t two[2][2] = {{r, g}, {b, c}};
      const uint32_t three[3][3] = {{c, g, b}, {g, r, c}, {c, b, r}};
      return s == 2 ? two[k][j] : three[k][j];
    }
  }
}

struct MemberCase {
  int family, row, column;
  bool linear;
};
std::string MemberName(MemberCase const& c) {
  return testsupport::ScalerMemberName(kFamilies[c.family].name, c.row, c.column, c.linear);
}
void PrintTo(MemberCase const& c, std::ostream* out) { *out << MemberName(c); }

std::vector<MemberCase> AllMembers() {
  std::vector<MemberCase> cases;
  for (int f = 0; f < 6; f++)
    for (int row = 0; row < 5; row++)
      for (int column = 1; column < 4; column++)
        for (bool linear : {true, false}) cases.push_back({f, row, column, linear});
  return cases;
}

class EffectScalerMember : public ::testing::TestWithParam<MemberCase> {
protected:
  void SetUp() override { saved_pal = render.pal; }
  void TearDown() override { render.pal = saved_pal; }
  decltype(render.pal) saved_pal;
};

// Two frames through one member, at widths that end inside a compare word
// and inside a run: a full redraw, then one with a changed last pixel, a
// changed pixel in the middle, a whole changed line and a changed first
// pixel (with a palette entry changed under one line for the palette row).
// Each time every cell is the reference cell, nothing past a line or the
// last row is written, the cache holds the source and the change list
// names exactly the changed lines.
TEST_P(EffectScalerMember, DrawsReferenceCellsAndListsChangedLines) {
  const MemberCase c = GetParam();
  const Family& family = kFamilies[c.family];
  const SimpleScalerBlock& block = *family.block;
  const int src = kSourceBits[c.row], dst = kTargetBits[c.column];
  const Bitu sb = src == 8 || src == 9 ? 1 : src == 32 ? 4 : 2, db = dst == 32 ? 4 : 2;
  const Bitu S = block.xscale;
  ScalerLineFunction function = (c.linear ? block.Linear : block.Random)[size_t(c.row)][size_t(c.column)];
  ASSERT_NE(function, nullptr);
  EXPECT_EQ((c.linear ? block.Linear : block.Random)[size_t(c.row)][0], nullptr) << "no 8-bit target";

  std::mt19937 rng(unsigned(c.family * 1000 + c.row * 100 + c.column * 10 + c.linear));
  for (uint32_t& v : render.pal.lut.b32) v = rng() & (db == 4 ? 0xffffffffu : 0xffffu);
  std::memset(render.pal.modified, 0, sizeof(render.pal.modified));
  const uint32_t src_mask = src == 15 || src == 16 ? 0xffff : src == 32 ? 0xffffffff : 0xff;
  for (Bitu width : {Bitu(45), Bitu(3)}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    const Bitu height = 5;
    std::vector<std::vector<uint8_t>> frame(height, std::vector<uint8_t>(width * sb));
    auto set = [&](Bitu x, Bitu y, uint32_t v) { std::memcpy(&frame[y][x * sb], &v, sb); };
    auto get = [&](Bitu x, Bitu y) {
      uint32_t v = 0;
      std::memcpy(&v, &frame[y][x * sb], sb);
      return v;
    };
    for (Bitu y = 0; y < height; y++)
      for (Bitu x = 0; x < width; x++) set(x, y, rng() & src_mask);
    ScalerRig rig(width, height, sb, width * S, height * S, db);

    auto check = [&](const char* when) {
      for (Bitu y = 0; y < height; y++)
        for (Bitu x = 0; x < width; x++) {
          const uint32_t conv = Converted(src, dst, get(x, y)) & (db == 4 ? 0xffffffffu : 0xffffu);
          for (Bitu k = 0; k < S; k++)
            for (Bitu j = 0; j < S; j++)
              ASSERT_EQ(rig.Value(x * S + j, y * S + k), CellPixel(family.kind, S, dst, conv, k, j))
                  << MemberName(c) << " " << when << ": source " << x << "," << y << " cell " << j << "," << k;
        }
      ASSERT_TRUE(rig.SlackUntouched()) << MemberName(c) << " " << when;
      for (Bitu y = 0; y < height; y++)
        ASSERT_EQ(std::memcmp(scalerSourceCache + y * width * sb, frame[y].data(), width * sb), 0) << when << " " << y;
    };

    rig.Invalidate(frame);
    rig.Frame(function, frame);
    check("full frame");
    EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{0, uint16_t(height * S)}));

    std::vector<uint16_t> list = {uint16_t(S), uint16_t(3 * S), uint16_t(S)};
    if (c.row == SCALER_SRC_8_PALETTE) {
      // A new colour for an index only line 4 shows, its bytes unchanged.
      const uint8_t entry = uint8_t(get(0, 4));
      for (Bitu y = 0; y < 4; y++)
        for (Bitu x = 0; x < width; x++)
          if (get(x, y) == entry) set(x, y, uint8_t(entry + 1));
      rig.Frame(function, frame);
      if (db == 4) render.pal.lut.b32[entry] ^= 0x00010203;
      else render.pal.lut.b16[entry] ^= 0x0421;
      render.pal.modified[entry] = 1;
      list = {uint16_t(S), uint16_t(4 * S)};
    }
    auto bump = [&](Bitu x, Bitu y) { set(x, y, (get(x, y) + 1) & src_mask); };
    bump(width - 1, 1);
    bump(width / 2, 2);
    for (Bitu x = 0; x < width; x++) bump(x, 3);
    rig.Frame(function, frame);
    check("changed frame");
    EXPECT_EQ(rig.ChangeList(), list);
    std::memset(render.pal.modified, 0, sizeof(render.pal.modified));
  }
}

INSTANTIATE_TEST_SUITE_P(AllMembers, EffectScalerMember, ::testing::ValuesIn(AllMembers()),
                         [](::testing::TestParamInfo<MemberCase> const& info) { return MemberName(info.param); });

// One source pixel through one block's member; the cell's pixels line by
// line.
std::vector<std::vector<uint32_t>> Cell(const SimpleScalerBlock& block, int row, int column, uint32_t pixel) {
  const Bitu sb = row == SCALER_SRC_32 ? 4 : 2, db = column == 3 ? 4 : 2, S = block.xscale;
  ScalerRig rig(1, 1, sb, S, S, db);
  std::vector<std::vector<uint8_t>> frame{std::vector<uint8_t>(sb)};
  std::memcpy(frame[0].data(), &pixel, sb);
  rig.Invalidate(frame);
  rig.Frame(block.Random[size_t(row)][size_t(column)], frame);
  std::vector<std::vector<uint32_t>> cell(S, std::vector<uint32_t>(S));
  for (Bitu k = 0; k < S; k++)
    for (Bitu j = 0; j < S; j++) cell[k][j] = rig.Value(j, k);
  return cell;
}

using Lines = std::vector<std::vector<uint32_t>>;

// The worked values: white in each target on the TV lines, a 32-bit pixel
// with its top byte set, Scan's black line, RGB's sub-pixels.
TEST(EffectScalerValues, WorkedCells) {
  struct Case {
    const char* what;
    const SimpleScalerBlock* block;
    int row, column;
    uint32_t pixel;
    Lines cell;
  };
  const uint32_t d1_555 = 19u << 10 | 19u << 5 | 19, d2_555 = 9u << 10 | 9u << 5 | 9;
  const uint32_t d1_565 = 19u << 11 | 39u << 5 | 19, d2_565 = 9u << 11 | 19u << 5 | 9;
  const uint32_t p = 0xff123456;  // red 18, green 52, blue 86, top byte set
  const Case cases[] = {
      {"TV3x white 555", &ScaleTV3x, SCALER_SRC_15, 1, 0x7fff, {{0x7fff, 0x7fff, 0x7fff}, {d1_555, d1_555, d1_555}, {d2_555, d2_555, d2_555}}},
      {"TV3x white 565", &ScaleTV3x, SCALER_SRC_16, 2, 0xffff, {{0xffff, 0xffff, 0xffff}, {d1_565, d1_565, d1_565}, {d2_565, d2_565, d2_565}}},
      {"TV2x white 32", &ScaleTV2x, SCALER_SRC_32, 3, 0x00ffffff, {{0xffffff, 0xffffff}, {0x9f9f9f, 0x9f9f9f}}},
      {"TV3x white 32", &ScaleTV3x, SCALER_SRC_32, 3, 0x00ffffff,
       {{0xffffff, 0xffffff, 0xffffff}, {0x9f9f9f, 0x9f9f9f, 0x9f9f9f}, {0x4f4f4f, 0x4f4f4f, 0x4f4f4f}}},
      {"TV3x top byte", &ScaleTV3x, SCALER_SRC_32, 3, p,
       {{p, p, p}, {0x0b2035, 0x0b2035, 0x0b2035}, {0x05101a, 0x05101a, 0x05101a}}},
      {"TV2x black", &ScaleTV2x, SCALER_SRC_16, 2, 0, {{0, 0}, {0, 0}}},
      {"TV2x bit 15 on line 0 only", &ScaleTV2x, SCALER_SRC_15, 1, 0x8000, {{0x8000, 0x8000}, {0, 0}}},
      {"Scan2x 565 white", &ScaleScan2x, SCALER_SRC_16, 2, 0xffff, {{0xffff, 0xffff}, {0, 0}}},
      {"Scan3x top byte to 32", &ScaleScan3x, SCALER_SRC_32, 3, p, {{p, p, p}, {p, p, p}, {0, 0, 0}}},
      {"Scan3x to 565", &ScaleScan3x, SCALER_SRC_32, 2, p,
       {{2u << 11 | 13u << 5 | 10, 2u << 11 | 13u << 5 | 10, 2u << 11 | 13u << 5 | 10},
        {2u << 11 | 13u << 5 | 10, 2u << 11 | 13u << 5 | 10, 2u << 11 | 13u << 5 | 10},
        {0, 0, 0}}},
      {"Scan3x to 555", &ScaleScan3x, SCALER_SRC_32, 1, p,
       {{2u << 10 | 6u << 5 | 10, 2u << 10 | 6u << 5 | 10, 2u << 10 | 6u << 5 | 10},
        {2u << 10 | 6u << 5 | 10, 2u << 10 | 6u << 5 | 10, 2u << 10 | 6u << 5 | 10},
        {0, 0, 0}}},
      {"Scan2x 555 white to 32", &ScaleScan2x, SCALER_SRC_15, 3, 0x7fff, {{0xffffff, 0xffffff}, {0, 0}}},
      {"RGB2x 565 white", &ScaleRGB2x, SCALER_SRC_16, 2, 0xffff, {{0xf800, 0x07e0}, {0x001f, 0xffff}}},
      {"RGB3x top byte", &ScaleRGB3x, SCALER_SRC_32, 3, 0xaa123456,
       {{0xaa123456, 0x3400, 0x56}, {0x3400, 0x120000, 0xaa123456}, {0xaa123456, 0x56, 0x120000}}},
      {"RGB2x 555 bit 15", &ScaleRGB2x, SCALER_SRC_15, 1, 0xffff, {{0x7c00, 0x03e0}, {0x001f, 0xffff}}},
  };
  for (Case const& c : cases) EXPECT_EQ(Cell(*c.block, c.row, c.column, c.pixel), c.cell) << c.what;
}

// TV's darkening is the per-channel floor of 5/8 and 5/16 for every
// 16-bit value of both 16-bit targets.
TEST(EffectScalerValues, TvDarkeningIsTheChannelFloorForEveryValue) {
  for (int dst : {15, 16}) {
    const SimpleScalerBlock& block = ScaleTV3x;
    const int row = dst == 15 ? SCALER_SRC_15 : SCALER_SRC_16;
    const Bitu S = 3;
    ScalerRig rig(4096, 1, 2, 4096 * S, S, 2);
    for (uint32_t base = 0; base < 0x10000; base += 4096) {
      std::vector<std::vector<uint8_t>> frame{std::vector<uint8_t>(4096 * 2)};
      for (uint32_t i = 0; i < 4096; i++) {
        const uint16_t v = uint16_t(base + i);
        std::memcpy(&frame[0][i * 2], &v, 2);
      }
      rig.Invalidate(frame);
      rig.Frame(block.Random[size_t(row)][size_t(dst == 15 ? 1 : 2)], frame);
      for (uint32_t i = 0; i < 4096; i++) {
        const uint32_t c = base + i;
        for (Bitu k = 1; k < 3; k++)
          ASSERT_EQ(rig.Value(i * S, k), CellPixel(TV, S, dst, c, k, 0)) << dst << " " << std::hex << c << " line " << k;
      }
    }
  }
}

// _R with one output line more than the scale for every source line: a
// changed line's last cell line is repeated over the whole width, also
// under its unchanged part; an unchanged line writes nothing. _L counts
// the scale whatever the table says.
TEST(EffectScalerLines, RandomSetRepeatsTheLastLineOfChangedLines) {
  for (const SimpleScalerBlock* block : {&ScaleTV3x, &ScaleScan2x, &ScaleRGB3x}) {
    SCOPED_TRACE(block->name);
    const Bitu S = block->xscale, width = 40;
    ScalerRig rig(width, 2, 4, width * S, 2 * (S + 1), 4);
    std::vector<std::vector<uint8_t>> frame(2, std::vector<uint8_t>(width * 4, 0x33));
    std::memcpy(scalerSourceCache, frame[0].data(), width * 4);
    std::memcpy(scalerSourceCache + width * 4, frame[1].data(), width * 4);
    frame[0][0] = 0x44;  // one run at the start of line 0; line 1 unchanged
    rig.Frame(block->Random[SCALER_SRC_32][3], frame);
    for (Bitu x = 0; x < width * S; x++) {
      EXPECT_EQ(rig.Value(x, S), rig.Value(x, S - 1)) << x;
      for (Bitu k = S + 1; k < 2 * (S + 1); k++) EXPECT_EQ(rig.Value(x, k), 0xa5a5a5a5u) << x << "," << k;
    }
    EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{0, uint16_t(S + 1), uint16_t(S + 1)}));
    EXPECT_EQ(render.outLine, 2u);
    EXPECT_EQ(render.outWrite, rig.out.data() + 2 * (S + 1) * rig.pitch);

    frame[1][4] = 0x55;
    rig.Frame(block->Linear[SCALER_SRC_32][3], frame);
    EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{uint16_t(S), uint16_t(S)}));
    EXPECT_EQ(render.outLine, 0u);
  }
}

// The changed-palette row: a word of unchanged indices holding an entry
// whose colour changed starts a run of 32 pixels with the new colour;
// words without flagged entries are skipped.
TEST(EffectScalerLines, ChangedPaletteEntryRedrawsFromItsWord) {
  auto saved = render.pal;
  ScalerRig rig(48, 1, 1, 96, 2, 4);
  std::vector<std::vector<uint8_t>> frame{std::vector<uint8_t>(48, 7)};
  frame[0][9] = 5;
  std::memcpy(scalerSourceCache, frame[0].data(), 48);
  render.pal.lut.b32[5] = 0x00ffffff;
  render.pal.lut.b32[7] = 0x00202020;
  std::memset(render.pal.modified, 0, 256);
  render.pal.modified[5] = 1;
  rig.Frame(ScaleTV2x.Random[SCALER_SRC_8_PALETTE][3], frame);
  for (Bitu x = 0; x < 48; x++) {
    const bool run = x >= 8 && x < 40;
    const uint32_t top = x == 9 ? 0xffffff : 0x202020, lower = x == 9 ? 0x9f9f9f : 0x141414;
    EXPECT_EQ(rig.Value(2 * x, 0), run ? top : 0xa5a5a5a5u) << x;
    EXPECT_EQ(rig.Value(2 * x + 1, 1), run ? lower : 0xa5a5a5a5u) << x;
  }
  EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{0, 2}));
  render.pal = saved;
}

}  // namespace
