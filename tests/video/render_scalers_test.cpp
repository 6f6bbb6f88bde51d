// The normal line scalers called directly on crafted render state: every
// member of the five families against a reference made from colour
// components, the pixel conversions, and the change-list cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/scaler_rig.h"
#include "video/render.h"
#include "video/render_scalers.h"
#include "video/render_templates.h"

namespace {

using testsupport::ScalerRig;

// Reference colours: every format decoded to 8-bit components, encoded again.
struct Rgb {
  uint32_t r, g, b;
};
Rgb Decode(int bits, uint32_t p) {
  auto widen5 = [](uint32_t c) { return (c << 3) | (c >> 2); };
  switch (bits) {
    case 15: return {widen5((p >> 10) & 31), widen5((p >> 5) & 31), widen5(p & 31)};
    case 16: return {widen5((p >> 11) & 31), ((p >> 5) & 63) << 2 | ((p >> 5) & 63) >> 4, widen5(p & 31)};
    default: return {(p >> 16) & 255, (p >> 8) & 255, p & 255};
  }
}
uint32_t Encode(int bits, Rgb c) {
  switch (bits) {
    case 15: return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
    case 16: return ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
    default: return (c.r << 16) | (c.g << 8) | c.b;
  }
}

struct Family {
  const char* name;
  const SimpleScalerBlock* block;
};
const Family kFamilies[] = {{"Normal1x", &ScaleNormal1x},
                            {"NormalDw", &ScaleNormalDw},
                            {"NormalDh", &ScaleNormalDh},
                            {"Normal2x", &ScaleNormal2x},
                            {"Normal3x", &ScaleNormal3x}};

// Source row codes as the member names write them: 9 is the changed-palette row.
constexpr int kSourceBits[] = {8, 15, 16, 32, 9};
constexpr int kTargetBits[] = {8, 15, 16, 32};

struct MemberCase {
  int family;  // index into kFamilies
  int row;     // ScalerSourceRow
  int column;  // target column
  bool linear;
};

std::string MemberName(MemberCase const& c) {
  return testsupport::ScalerMemberName(kFamilies[c.family].name, c.row, c.column, c.linear);
}

void PrintTo(MemberCase const& c, std::ostream* out) { *out << MemberName(c); }

std::vector<MemberCase> AllMembers() {
  std::vector<MemberCase> cases;
  for (int f = 0; f < 5; f++)
    for (int row = 0; row < 5; row++)
      for (int column = 0; column < 4; column++) {
        bool paletted = row == SCALER_SRC_8 || row == SCALER_SRC_8_PALETTE;
        if (column == 0 && !paletted) continue;  // no 8-bit target for direct colour
        for (bool linear : {true, false}) cases.push_back({f, row, column, linear});
      }
  return cases;
}

class NormalScalerMember : public ::testing::TestWithParam<MemberCase> {
protected:
  void SetUp() override {
    std::memcpy(&saved_lut, &render.pal.lut, sizeof(saved_lut));
    std::memcpy(saved_modified, render.pal.modified, sizeof(saved_modified));
  }
  void TearDown() override {
    std::memcpy(&render.pal.lut, &saved_lut, sizeof(saved_lut));
    std::memcpy(render.pal.modified, saved_modified, sizeof(saved_modified));
  }
  decltype(render.pal.lut) saved_lut;
  uint8_t saved_modified[256];
};

// What a source pixel becomes on the target.
uint32_t Expected(int src_bits, int dst_bits, uint32_t p) {
  if (src_bits == 8 || src_bits == 9) {
    if (dst_bits == 8) return p;
    if (dst_bits == 32) return render.pal.lut.b32[p];
    return render.pal.lut.b16[p];
  }
  if (src_bits == dst_bits) return p;
  return Encode(dst_bits, Decode(src_bits, p));
}

uint32_t ReadPixel(const uint8_t* at, Bitu bytes) {
  uint32_t v = 0;
  std::memcpy(&v, at, bytes);
  return v;
}

// Two frames through one member: a full redraw, then one with changes in
// chosen places (a palette entry among them for the changed-palette row);
// after each the output is the reference picture, the cache the source, and
// the change list names exactly the lines that differed.
TEST_P(NormalScalerMember, DrawsTheReferencePictureAndListsChangedLines) {
  const MemberCase c = GetParam();
  const SimpleScalerBlock& block = *kFamilies[c.family].block;
  const int src_bits = kSourceBits[c.row], dst_bits = kTargetBits[c.column];
  const Bitu sb = src_bits == 8 || src_bits == 9 ? 1 : src_bits == 32 ? 4 : 2;
  const Bitu db = dst_bits == 8 ? 1 : dst_bits == 32 ? 4 : 2;
  const Bitu width = 75, height = 6;  // a tail group and several runs per line
  const Bitu X = block.xscale, Y = block.yscale;
  ScalerLineFunction function = (c.linear ? block.Linear : block.Random)[size_t(c.row)][size_t(c.column)];
  ASSERT_NE(function, nullptr) << MemberName(c);

  std::mt19937 rng(unsigned(c.family * 1000 + c.row * 100 + c.column * 10 + c.linear));
  for (uint32_t& v : render.pal.lut.b32) v = rng() & 0x00ffffff;
  std::memset(render.pal.modified, 0, sizeof(render.pal.modified));
  const uint32_t src_mask = src_bits == 15 ? 0x7fff : src_bits == 16 ? 0xffff : src_bits == 32 ? 0x00ffffff : 0xff;
  std::vector<std::vector<uint8_t>> frame(height, std::vector<uint8_t>(width * sb));
  auto set = [&](Bitu x, Bitu y, uint32_t v) { std::memcpy(&frame[y][x * sb], &v, sb); };
  auto get = [&](Bitu x, Bitu y) { return ReadPixel(&frame[y][x * sb], sb); };
  for (Bitu y = 0; y < height; y++)
    for (Bitu x = 0; x < width; x++) set(x, y, rng() & src_mask);

  ScalerRig rig(width, height, sb, width * X, height * Y, db);

  auto check_picture = [&](const char* when) {
    for (Bitu y = 0; y < height; y++)
      for (Bitu x = 0; x < width; x++) {
        const uint32_t want = Expected(src_bits, dst_bits, get(x, y)) & (db == 4 ? 0xffffffffu : (1u << (8 * db)) - 1);
        for (Bitu k = 0; k < Y; k++)
          for (Bitu j = 0; j < X; j++)
            ASSERT_EQ(ReadPixel(rig.Pixel(x * X + j, y * Y + k), db), want)
                << MemberName(c) << " " << when << ": source " << x << "," << y << " copy " << j << "," << k;
      }
    for (Bitu row = 0; row < height * Y; row++)
      for (Bitu i = 0; i < ScalerRig::kSlack; i++)
        ASSERT_EQ(rig.out[row * rig.pitch + width * X * db + i], ScalerRig::kSentinel) << MemberName(c) << " row " << row;
    for (Bitu y = 0; y < height; y++)
      ASSERT_EQ(std::memcmp(scalerSourceCache + y * width * sb, frame[y].data(), width * sb), 0)
          << MemberName(c) << " " << when << ": cache line " << y;
  };

  rig.Invalidate(frame);
  rig.Frame(function, frame);
  check_picture("full frame");
  EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{0, uint16_t(height * Y)})) << MemberName(c);

  // Line 1: the last pixel; 2: one in the middle; 3: all; 5: the first.
  auto bump = [&](Bitu x, Bitu y) { set(x, y, (get(x, y) + 1) & src_mask); };
  bump(width - 1, 1);
  bump(40, 2);
  for (Bitu x = 0; x < width; x++) bump(x, 3);
  bump(0, 5);
  std::vector<uint16_t> expected_list = {uint16_t(Y), uint16_t(3 * Y), uint16_t(Y), uint16_t(Y)};
  // The changed-palette row's 8-bit cell is the plain 8-to-8 member.
  if (c.row == SCALER_SRC_8_PALETTE && c.column != 0) {
    // A palette entry used only on line 4, whose indices stay the same.
    const uint8_t entry = uint8_t(get(10, 4));
    for (Bitu y = 0; y < height; y++)
      for (Bitu x = 0; x < width; x++)
        if (get(x, y) == entry && y != 4) set(x, y, uint8_t(entry + 1));
    rig.Frame(function, frame);  // a frame that takes the replacements in
    if (db == 4) render.pal.lut.b32[entry] ^= 0x00010101;
    else render.pal.lut.b16[entry] ^= 0x0101;
    render.pal.modified[entry] = 1;
    bump(width - 1, 1);
    bump(40, 2);
    for (Bitu x = 0; x < width; x++) bump(x, 3);
    bump(0, 5);
    expected_list = {uint16_t(Y), uint16_t(5 * Y)};
  }
  rig.Frame(function, frame);
  check_picture("changed frame");
  EXPECT_EQ(rig.ChangeList(), expected_list) << MemberName(c);
}

INSTANTIATE_TEST_SUITE_P(AllMembers, NormalScalerMember, ::testing::ValuesIn(AllMembers()),
                         [](::testing::TestParamInfo<MemberCase> const& info) { return MemberName(info.param); });

// The table shape: cell (row, column) holds the member of that source and
// target; direct colour has no 8-bit target, the changed-palette row's
// 8-bit cell is the plain 8-to-8 member.
TEST(NormalScalerTables, CellsHoldTheirMembers) {
  for (auto const& f : kFamilies) {
    for (const LineHandlerTable* table : {&f.block->Linear, &f.block->Random}) {
      for (int row : {SCALER_SRC_15, SCALER_SRC_16, SCALER_SRC_32}) EXPECT_EQ((*table)[size_t(row)][0], nullptr) << f.name;
      EXPECT_EQ((*table)[SCALER_SRC_8_PALETTE][0], (*table)[SCALER_SRC_8][0]) << f.name;
      EXPECT_NE((*table)[SCALER_SRC_8_PALETTE][3], (*table)[SCALER_SRC_8][3]) << f.name;
    }
    EXPECT_NE(f.block->Linear[SCALER_SRC_8][3], f.block->Random[SCALER_SRC_8][3]) << f.name;
    EXPECT_EQ(f.block->gfxFlags, 0x0fu) << f.name;
  }
  EXPECT_STREQ(ScaleNormal1x.name, "Normal");
  EXPECT_STREQ(ScaleNormal2x.name, "Normal2x");
  EXPECT_STREQ(ScaleNormal3x.name, "Normal3x");
  EXPECT_EQ(ScaleNormalDw.xscale * 10 + ScaleNormalDw.yscale, 21u);
  EXPECT_EQ(ScaleNormalDh.xscale * 10 + ScaleNormalDh.yscale, 12u);
  EXPECT_EQ(ScaleNormal3x.xscale * 10 + ScaleNormal3x.yscale, 33u);
}

using scaler::Convert;
using scaler::Dst15;
using scaler::Dst16;
using scaler::Dst32;
using scaler::Src15;
using scaler::Src16;
using scaler::Src32;

TEST(ScalerConversions, KnownValues) {
  EXPECT_EQ((Convert<Src15, Dst16>(0x7fff)), 0xffffu);
  EXPECT_EQ((Convert<Src15, Dst32>(0x7fff)), 0x00ffffffu);
  EXPECT_EQ((Convert<Src16, Dst32>(0xf800)), 0x00ff0000u);
  EXPECT_EQ((Convert<Src32, Dst15>(0x00ff8040)), 0x7e08u);
  EXPECT_EQ((Convert<Src32, Dst16>(0x00ff8040)), 0xfc08u);
  EXPECT_EQ((Convert<Src16, Dst15>(0x07e0)), 0x03e0u);  // full green stays full
  EXPECT_EQ((Convert<Src15, Dst16>(0x0000)), 0x0000u);
}

// Widening and narrowing again is the identity on every value.
TEST(ScalerConversions, RoundTripsAreExact) {
  for (uint32_t p = 0; p < 0x8000; p++) {
    ASSERT_EQ((Convert<Src32, Dst15>(Convert<Src15, Dst32>(uint16_t(p)))), p) << std::hex << p;
    ASSERT_EQ((Convert<Src16, Dst15>(Convert<Src15, Dst16>(uint16_t(p)))), p) << std::hex << p;
  }
  for (uint32_t p = 0; p < 0x10000; p++)
    ASSERT_EQ((Convert<Src32, Dst16>(Convert<Src16, Dst32>(uint16_t(p)))), p) << std::hex << p;
}

std::vector<uint8_t> Line16(std::vector<uint16_t> const& pixels) {
  std::vector<uint8_t> bytes(pixels.size() * 2);
  std::memcpy(bytes.data(), pixels.data(), bytes.size());
  return bytes;
}

// Four 16-bit lines through Normal2x_L, lines 2 and 3 changed: two
// unchanged output lines, four changed, two unchanged.
TEST(ScalerChangeList, RunsOfUnchangedAndChangedLines) {
  ScalerRig rig(16, 4, 2, 32, 8, 4);
  std::vector<std::vector<uint8_t>> frame(4, Line16(std::vector<uint16_t>(16, 0x1111)));
  for (Bitu y = 0; y < 4; y++) std::memcpy(scalerSourceCache + y * 32, frame[y].data(), 32);
  frame[1][6] ^= 1;
  frame[2][30] ^= 1;  // the last group alone
  ScalerLineFunction f = ScaleNormal2x.Linear[SCALER_SRC_16][3];
  rig.Frame(f, frame);
  EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{2, 4, 2}));
  EXPECT_EQ(Scaler_ChangedLineIndex, 2u);
  // Line 3 wrote only its last group (pixels 12-15, doubled), nothing before.
  for (Bitu x = 0; x < 24; x++) EXPECT_EQ(*rig.Pixel(x, 4), ScalerRig::kSentinel) << x;
  EXPECT_NE(*rig.Pixel(24, 4), ScalerRig::kSentinel);
  // An unchanged frame adds to one unchanged run and writes nothing.
  std::vector<uint8_t> before = rig.out;
  rig.Frame(f, frame);
  EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{8}));
  EXPECT_EQ(rig.out, before);
}

// Pixels 100-103 of a 320-pixel 16-bit line changed: one run of 32 pixels
// from 100 is rewritten, whatever the cache held for 104-131, and the cache
// holds the line afterwards.
TEST(ScalerChangeList, ARunIs32PixelsFromTheFirstChange) {
  ScalerRig rig(320, 1, 2, 320, 1, 4);
  std::vector<uint16_t> pixels(320, 0x0841);
  std::vector<std::vector<uint8_t>> frame{Line16(pixels)};
  std::memcpy(scalerSourceCache, frame[0].data(), 640);
  for (Bitu x = 104; x < 132; x++) scalerSourceCache[x * 2] ^= 0xff;  // stale cache inside the run
  for (Bitu x = 100; x < 104; x++) pixels[x] = 0xffff;
  frame[0] = Line16(pixels);
  rig.Frame(ScaleNormal1x.Random[SCALER_SRC_16][3], frame);
  for (Bitu x = 0; x < 320; x++) {
    const bool in_run = x >= 100 && x < 132;
    EXPECT_EQ(ReadPixel(rig.Pixel(x, 0), 4) != 0xa5a5a5a5u, in_run) << x;
  }
  EXPECT_EQ(ReadPixel(rig.Pixel(100, 0), 4), 0x00ffffffu);
  EXPECT_EQ(ReadPixel(rig.Pixel(104, 0), 4), (Convert<Src16, Dst32>(0x0841)));
  for (Bitu i = 0; i < 640; i++) ASSERT_EQ(scalerSourceCache[i], frame[0][i]) << i;
}

// One pixel changed anywhere in a line after stretches of equal groups,
// which are skipped several at a time: the run drawn still starts at the
// group holding the change and is 32 pixels or the rest of the line.
TEST(ScalerChangeList, ARunStartsAtTheChangedGroupAfterEqualStretches) {
  struct Source {
    Bitu bytes, group;
    unsigned index;
  } const sources[] = {{1, 8, SCALER_SRC_8}, {2, 4, SCALER_SRC_16}, {4, 2, SCALER_SRC_32}};
  constexpr Bitu kWidth = 101;
  for (auto const& source : sources) {
    for (Bitu changed = 0; changed < kWidth; changed++) {
      SCOPED_TRACE(testing::Message() << source.bytes << "-byte pixel " << changed);
      ScalerRig rig(kWidth, 1, source.bytes, kWidth, 1, 4);
      std::vector<std::vector<uint8_t>> frame{std::vector<uint8_t>(kWidth * source.bytes, 0x21)};
      std::memcpy(scalerSourceCache, frame[0].data(), frame[0].size());
      frame[0][changed * source.bytes] ^= 0x40;
      rig.Frame(ScaleNormal1x.Random[source.index][3], frame);
      const Bitu start = changed / source.group * source.group;
      const Bitu end = std::min(start + 32, kWidth);
      for (Bitu x = 0; x < kWidth; x++)
        ASSERT_EQ(ReadPixel(rig.Pixel(x, 0), 4) != 0xa5a5a5a5u, x >= start && x < end) << x;
      EXPECT_EQ(0, std::memcmp(scalerSourceCache, frame[0].data(), frame[0].size()));
    }
  }
}

// A palette change of entry 5: the changed-palette row redraws from the
// group of unchanged indices that holds 5 (a run of 32 pixels) and skips
// the groups without it.
TEST(ScalerChangeList, ChangedPaletteEntryRedrawsItsGroups) {
  ScalerRig rig(48, 1, 1, 48, 1, 4);
  std::vector<std::vector<uint8_t>> frame{std::vector<uint8_t>(48, 7)};
  frame[0][9] = 5;
  std::memcpy(scalerSourceCache, frame[0].data(), 48);
  render.pal.lut.b32[5] = 0x00123456;
  render.pal.lut.b32[7] = 0x00777777;
  std::memset(render.pal.modified, 0, 256);
  render.pal.modified[5] = 1;
  rig.Frame(ScaleNormal1x.Random[SCALER_SRC_8_PALETTE][3], frame);
  for (Bitu x = 0; x < 48; x++) {
    const bool run = x >= 8 && x < 40;
    EXPECT_EQ(ReadPixel(rig.Pixel(x, 0), 4), run ? (x == 9 ? 0x00123456u : 0x00777777u) : 0xa5a5a5a5u) << x;
  }
  EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{0, 1}));
  // The same line with no entry marked is skipped whole.
  render.pal.modified[5] = 0;
  rig.out.assign(rig.out.size(), ScalerRig::kSentinel);
  rig.Frame(ScaleNormal1x.Random[SCALER_SRC_8_PALETTE][3], frame);
  EXPECT_EQ(ReadPixel(rig.Pixel(9, 0), 4), 0xa5a5a5a5u);
  EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{1}));
}

// _R with two output lines per source line at a y scale of 1: a changed
// line is written twice, an unchanged one not at all, both count 2.
TEST(ScalerChangeList, RandomSetRepeatsALineTheAspectTableWidens) {
  ScalerRig rig(8, 2, 4, 8, 4, 4);
  std::vector<std::vector<uint8_t>> frame(2, std::vector<uint8_t>(32, 0x40));
  std::memcpy(scalerSourceCache, frame[0].data(), 32);
  std::memcpy(scalerSourceCache + 32, frame[1].data(), 32);
  frame[0][0] = 0x41;
  Scaler_Aspect[0] = Scaler_Aspect[1] = 2;
  rig.Frame(ScaleNormal1x.Random[SCALER_SRC_32][3], frame);
  for (Bitu x = 0; x < 8; x++) {
    EXPECT_EQ(ReadPixel(rig.Pixel(x, 0), 4), ReadPixel(rig.Pixel(x, 1), 4)) << x;
    EXPECT_EQ(ReadPixel(rig.Pixel(x, 2), 4), 0xa5a5a5a5u) << x;
    EXPECT_EQ(ReadPixel(rig.Pixel(x, 3), 4), 0xa5a5a5a5u) << x;
  }
  EXPECT_EQ(ReadPixel(rig.Pixel(0, 1), 4), 0x40404041u);
  EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{0, 2, 2}));
  EXPECT_EQ(render.outLine, 2u);
}

// A frame of 1024 lines that alternate changed and unchanged needs one
// entry more than it has lines; a line function called past the frame's
// last line draws nothing.
TEST(ScalerChangeList, AlternatingFrameAndLinesPastTheEnd) {
  ScalerRig rig(8, 1024, 1, 8, 1025, 1);
  std::vector<std::vector<uint8_t>> frame(1025, std::vector<uint8_t>(8, 3));
  std::memset(scalerSourceCache, 3, 1024 * 8);
  for (Bitu y = 0; y < 1024; y += 2) frame[y][0] = 4;
  frame[1024][0] = 9;  // one line more than the frame has
  rig.Frame(ScaleNormal1x.Linear[SCALER_SRC_8][0], frame);
  EXPECT_EQ(Scaler_ChangedLineIndex, 1024u);
  EXPECT_EQ(Scaler_ChangedLines[0], 0u);
  EXPECT_EQ(Scaler_ChangedLines[1024], 1u);
  EXPECT_EQ(*rig.Pixel(0, 1024), ScalerRig::kSentinel);
  EXPECT_EQ(render.outWrite, rig.out.data() + 1024 * rig.pitch);
}

}  // namespace
