// The pattern scalers' two stages called directly on crafted render state:
// the change cache's copies and marks (the short last block included), and
// the row driver's rows, blocks, sets and bookkeeping, with a kernel that
// records where it is called.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "scalers/pattern_cache.h"
#include "scalers/pattern_driver.h"
#include "support/scaler_rig.h"
#include "video/render.h"

namespace {

using testsupport::ScalerRig;
using Lines = std::vector<std::vector<uint8_t>>;

int driver_calls = 0;
void CountingDriver() { driver_calls++; }

// The change map and frame cache emptied, the driver counted.
class ChangeCache : public ::testing::Test {
protected:
  ChangeCache() {
    SCALER_ClearPatternCaches();
    driver_calls = 0;
  }
  ~ChangeCache() override { SCALER_ClearPatternCaches(); }

  // A picture of 16-bit pixels x + 64 y, kept as the last frame's.
  Lines Picture16(ScalerRig& rig) {
    Lines frame(rig.height, std::vector<uint8_t>(rig.width * 2));
    for (Bitu y = 0; y < rig.height; y++)
      for (Bitu x = 0; x < rig.width; x++) Set16(frame, x, y, uint16_t(x + 64 * y));
    for (Bitu y = 0; y < rig.height; y++) std::memcpy(scalerSourceCache + y * rig.width * 2, frame[y].data(), rig.width * 2);
    return frame;
  }
  static void Set16(Lines& frame, Bitu x, Bitu y, uint16_t v) { std::memcpy(&frame[y][x * 2], &v, 2); }
  static std::vector<uint8_t> MapRow(Bitu row) { return {scalerChangeCache[row], scalerChangeCache[row] + 8}; }
  static bool MapRowEmpty(Bitu row) {
    for (uint8_t b : scalerChangeCache[row])
      if (b) return false;
    return true;
  }
};

// A change in pixel 15 of block 3 of line 10 (16-bit): its word (pixels 12
// to 15) is copied, nothing before it; rows 10 to 12 mark the block, the
// last pixel of block 2 and the first of block 4, with the row flag 1.
TEST_F(ChangeCache, AChangedWordIsCopiedAndItsBlockMarkedOnThreeRows) {
  ScalerRig rig(80, 16, 2, 160, 32, 4);
  render.complexHandler = CountingDriver;
  Lines frame = Picture16(rig);
  Set16(frame, 63, 10, 0xffff);
  uint32_t* row = SCALER_FrameCacheRow<uint32_t>(11);
  for (Bitu x = 0; x < 82; x++) row[x] = 0x12345678;
  rig.Frame(ScalerCache[SCALER_SRC_16][3], frame);
  EXPECT_EQ(driver_calls, 16);
  EXPECT_EQ(render.inLine, 16u);
  for (Bitu r : {10, 11, 12}) EXPECT_EQ(MapRow(r), (std::vector<uint8_t>{1, 0, 0, 2, 4, 1, 0, 0})) << r;
  for (Bitu r = 0; r < SCALER_FRAME_ROWS; r++)
    if (r < 10 || r > 12) {
      EXPECT_TRUE(MapRowEmpty(r)) << r;
    }
  for (Bitu x = 0; x < 80; x++) {
    const uint16_t p = uint16_t(x + 640);
    const uint32_t want = x == 63 ? 0x00ffffffu
                          : x >= 60 && x < 64
                              ? ((p >> 11 & 31) << 19 | (p >> 11 & 31) >> 2 << 16 | (p >> 5 & 63) << 10 |
                                 (p >> 5 & 63) >> 4 << 8 | (p & 31) << 3 | (p & 31) >> 2)
                              : 0x12345678u;
    EXPECT_EQ(row[x + 1], want) << x;
  }
  EXPECT_EQ(row[0], 0x12345678u) << "the border";
  uint16_t cached;
  std::memcpy(&cached, scalerSourceCache + (10 * 80 + 63) * 2, 2);
  EXPECT_EQ(cached, 0xffff);
}

// Pixel 0 of block 0 ORs 2 into the row flag byte, which the row flag's
// store then makes exactly 1; the first line marks rows 0 to 2, the last
// rows inHeight - 1 to inHeight + 1; a line without changes marks nothing.
TEST_F(ChangeCache, FirstAndLastLinesAndTheFirstPixel) {
  ScalerRig rig(32, 6, 2, 64, 12, 4);
  render.complexHandler = CountingDriver;
  Lines frame = Picture16(rig);
  Set16(frame, 0, 0, 0x1111);
  Set16(frame, 31, 5, 0x2222);
  rig.Frame(ScalerCache[SCALER_SRC_16][2], frame);
  for (Bitu r : {0, 1, 2}) EXPECT_EQ(MapRow(r)[0], 1) << r;
  EXPECT_EQ(MapRow(0), (std::vector<uint8_t>{1, 4, 1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(MapRowEmpty(3));
  for (Bitu r : {5, 6, 7}) EXPECT_EQ(MapRow(r), (std::vector<uint8_t>{1, 2, 4, 1, 0, 0, 0, 0})) << r;
  EXPECT_EQ(driver_calls, 6);
}

// The pixels after the last whole block form a short last block: a 360-
// pixel line whose only change is its last pixel marks block 22 (pixels 352
// to 359) and copies the pixel; a line narrower than 16 pixels is one short
// block.
TEST_F(ChangeCache, TheShortLastBlockIsComparedCopiedAndMarked) {
  for (Bitu width : {Bitu(360), Bitu(7)}) {
    SCOPED_TRACE(width);
    SCALER_ClearPatternCaches();
    ScalerRig rig(width, 3, 2, width * 2, 6, 2);
    render.complexHandler = CountingDriver;
    Lines frame = Picture16(rig);
    Set16(frame, width - 1, 1, 0x7777);
    rig.Frame(ScalerCache[SCALER_SRC_16][2], frame);
    const Bitu b = width / 16;
    for (Bitu r : {1, 2, 3}) {
      EXPECT_EQ(scalerChangeCache[r][0], 1) << r;
      EXPECT_EQ(scalerChangeCache[r][1 + b], SCALER_MARK_BLOCK) << r;
      if (b) {
        EXPECT_EQ(scalerChangeCache[r][b], SCALER_MARK_LAST) << r;
      }
    }
    EXPECT_EQ(SCALER_FrameCacheRow<uint16_t>(2)[width], 0x7777);
    EXPECT_EQ(SCALER_FrameCacheRow<uint16_t>(2)[width + 1], 0) << "the border after the line";
  }
}

// A missing line is the kept one: nothing copied or marked, the driver
// still called.
TEST_F(ChangeCache, AMissingLineIsUnchanged) {
  ScalerRig rig(32, 2, 2, 64, 4, 4);
  render.complexHandler = CountingDriver;
  rig.StartFrame();
  ScalerCache[SCALER_SRC_16][3](nullptr);
  ScalerCache[SCALER_SRC_16][3](nullptr);
  EXPECT_EQ(driver_calls, 2);
  EXPECT_EQ(render.inLine, 2u);
  for (Bitu r = 0; r < 4; r++) EXPECT_TRUE(MapRowEmpty(r));
  // Lines past the frame's are not taken.
  ScalerCache[SCALER_SRC_16][3](nullptr);
  EXPECT_EQ(driver_calls, 2);
}

// A frame whose palette changed compares colours with the frame cache: an
// index that changed to one of the same colour is neither copied nor
// marked, one whose colour changed is; a 32-bit change in the top byte
// alone is a change though the 16-bit colour stays.
TEST_F(ChangeCache, PaletteRowComparesColoursAndTopBytesCount) {
  auto saved = render.pal;
  ScalerRig rig(16, 1, 1, 32, 2, 4);
  render.complexHandler = CountingDriver;
  render.pal.lut.b32[1] = render.pal.lut.b32[2] = 0x00102030;
  render.pal.lut.b32[3] = 0x00405060;
  Lines frame{std::vector<uint8_t>(16, 1)};
  rig.Invalidate(frame);
  rig.Frame(ScalerCache[SCALER_SRC_8][3], frame);  // the frame cache holds the picture
  SCALER_ClearPatternCaches();
  for (Bitu x = 0; x < 16; x++) SCALER_FrameCacheRow<uint32_t>(1)[x + 1] = 0x00102030;
  frame[0][4] = 2;  // same colour
  rig.Frame(ScalerCache[SCALER_SRC_8_PALETTE][3], frame);
  EXPECT_EQ(scalerSourceCache[4], 1) << "not copied";
  EXPECT_EQ(scalerChangeCache[1][0], 0) << "not marked";
  frame[0][9] = 3;
  rig.Frame(ScalerCache[SCALER_SRC_8_PALETTE][3], frame);
  EXPECT_EQ(scalerSourceCache[4], 1) << "before the changed colour";
  EXPECT_EQ(scalerSourceCache[9], 3);
  EXPECT_EQ(scalerSourceCache[10], 1);
  EXPECT_EQ(SCALER_FrameCacheRow<uint32_t>(1)[10], 0x00405060u);
  EXPECT_EQ(scalerChangeCache[1][1], SCALER_MARK_BLOCK);
  render.pal = saved;

  SCALER_ClearPatternCaches();
  ScalerRig wide(16, 1, 4, 32, 2, 2);
  render.complexHandler = CountingDriver;
  Lines pixels{std::vector<uint8_t>(64, 0x40)};
  std::memcpy(scalerSourceCache, pixels[0].data(), 64);
  pixels[0][7 * 4 + 3] = 0xff;
  wide.Frame(ScalerCache[SCALER_SRC_32][2], pixels);
  EXPECT_EQ(scalerChangeCache[1][1], SCALER_MARK_BLOCK);
}

// A kernel that writes, for source pixel x of frame row r, the value
// r * 1000 + x * 10 + k on each pixel of its line k, and records the calls.
struct Recorder {
  using Pixel = uint32_t;
  static constexpr Bitu scale = 2;
  static inline std::vector<std::pair<Bitu, Bitu>> calls;  // (frame row, x)
  static void Apply(Pixel* const (&line)[2], const Pixel* cell) {
    const Bits offset = cell - SCALER_FrameCacheRow<Pixel>(0);
    const Bitu row = Bitu(offset) / SCALER_FRAME_PITCH, x = Bitu(offset) % SCALER_FRAME_PITCH - 1;
    calls.emplace_back(row, x);
    for (Bitu k = 0; k < 2; k++)
      for (Bitu j = 0; j < 2; j++) line[k][j] = uint32_t(row * 1000 + x * 10 + k);
  }
};

class RowDriver : public ::testing::Test {
protected:
  RowDriver() {
    SCALER_ClearPatternCaches();
    Recorder::calls.clear();
  }
  ~RowDriver() override { SCALER_ClearPatternCaches(); }
  // Scaler_Aspect as the render front builds it for pattern scalers.
  static void Aspect(Bitu height, uint8_t lines) {
    Scaler_Aspect[0] = 0;
    for (Bitu r = 1; r <= height; r++) Scaler_Aspect[r] = lines;
  }
  static void MarkRow(Bitu r, std::vector<uint8_t> const& blocks) {
    scalerChangeCache[r][0] = 1;
    for (Bitu b = 0; b < blocks.size(); b++) scalerChangeCache[r][1 + b] = blocks[b];
  }
  using Calls = std::vector<std::pair<Bitu, Bitu>>;
};

// The driver runs a row behind: its first call only sets outLine, each
// later one scales the row above the line stored, the last one the last
// two rows; a frame of one line is scaled in the first call.
TEST_F(RowDriver, RunsOneRowBehindAndFinishesWithTheLastTwo) {
  ScalerRig rig(16, 4, 4, 32, 8, 4);
  Aspect(4, 2);
  for (Bitu r = 1; r <= 4; r++) MarkRow(r, {SCALER_MARK_FIRST});
  rig.StartFrame();
  const ScalerRowFunction driver = scaler::RowDriver<Recorder, false>;
  driver();
  EXPECT_EQ(render.outLine, 1u);
  EXPECT_TRUE(Recorder::calls.empty());
  driver();
  driver();
  EXPECT_EQ(Recorder::calls, (Calls{{1, 0}, {2, 0}}));
  driver();
  EXPECT_EQ(Recorder::calls, (Calls{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  EXPECT_EQ(render.outLine, 5u);
  EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{0, 8}));
  EXPECT_EQ(render.outWrite, rig.out.data() + 8 * rig.pitch);

  ScalerRig one(16, 1, 4, 32, 2, 4);
  Aspect(1, 2);
  MarkRow(1, {SCALER_MARK_LAST});
  Recorder::calls.clear();
  one.StartFrame();
  driver();
  EXPECT_EQ(Recorder::calls, (Calls{{1, 15}}));
  EXPECT_EQ(render.outLine, 2u);
}

// By block flag: nothing, the first pixel, the last, first then last, all
// pixels once; every flag of a processed row is consumed. The short last
// block's last pixel is the line's last. A row flag alone is a changed
// row with no kernel call.
TEST_F(RowDriver, BlockFlagsChooseThePixelsAndAreConsumed) {
  ScalerRig rig(100, 3, 4, 200, 6, 4);  // blocks of 16 and a last one of 4
  Aspect(3, 2);
  MarkRow(1, {0, 1, 2, 3, 5, 2, 4});
  MarkRow(2, {});
  rig.StartFrame();
  for (int i = 0; i < 3; i++) scaler::RowDriver<Recorder, false>();
  Calls want = {{1, 16}, {1, 47}, {1, 48}, {1, 63}};
  for (Bitu x = 64; x < 80; x++) want.emplace_back(1, x);
  want.emplace_back(1, 95);
  for (Bitu x = 96; x < 100; x++) want.emplace_back(1, x);
  EXPECT_EQ(Recorder::calls, want);
  for (Bitu r = 1; r <= 3; r++)
    for (uint8_t b : scalerChangeCache[r]) EXPECT_EQ(b, 0) << r;
  EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{0, 4, 2}));
  EXPECT_TRUE(rig.SlackUntouched());
}

// _R with an aspect entry above the scale repeats the last kernel line
// over the whole output width on the extra lines, also for a row without
// block marks; an unmarked row is left alone. _L stages the lower line of
// whole blocks and writes the same picture.
TEST_F(RowDriver, ExtraLinesAndTheStagedLowerLine) {
  ScalerRig rig(20, 2, 4, 40, 8, 4);
  Aspect(2, 4);
  MarkRow(1, {SCALER_MARK_BLOCK, SCALER_MARK_BLOCK});
  MarkRow(2, {});
  rig.StartFrame();
  scaler::RowDriver<Recorder, false>();
  scaler::RowDriver<Recorder, false>();
  for (Bitu x = 0; x < 40; x++) {
    EXPECT_EQ(rig.Value(x, 0), 1000 + x / 2 * 10) << x;
    for (Bitu k = 1; k < 4; k++) EXPECT_EQ(rig.Value(x, k), 1000 + x / 2 * 10 + 1) << x << "," << k;
    for (Bitu k = 4; k < 6; k++) EXPECT_EQ(rig.Value(x, k), 0xa5a5a5a5u) << "row 2 has no kernel call";
    for (Bitu k = 6; k < 8; k++) EXPECT_EQ(rig.Value(x, k), 0xa5a5a5a5u) << "copies of its untouched line 1";
  }
  EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{0, 8}));

  ScalerRig linear(20, 2, 4, 40, 4, 4);
  MarkRow(1, {SCALER_MARK_BLOCK, SCALER_MARK_BLOCK});
  linear.StartFrame();
  scaler::RowDriver<Recorder, true>();
  scaler::RowDriver<Recorder, true>();
  for (Bitu x = 0; x < 40; x++)
    for (Bitu k = 0; k < 2; k++) EXPECT_EQ(linear.Value(x, k), 1000 + x / 2 * 10 + k) << x << "," << k;
  EXPECT_EQ(linear.ChangeList(), (std::vector<uint16_t>{0, 2, 2}));
  EXPECT_TRUE(linear.SlackUntouched());
}

// Leading lines the render front skipped: the first call finds outLine at
// the first changed line N and scales row N at once, at the output
// position after lines 0 to N - 2.
TEST_F(RowDriver, AfterSkippedLinesTheFirstCallScalesItsRow) {
  ScalerRig rig(16, 6, 4, 32, 12, 4);
  Aspect(6, 2);
  MarkRow(3, {SCALER_MARK_FIRST});
  rig.StartFrame();
  render.outLine = render.inLine = 3;
  Scaler_ChangedLines[0] = 4;  // entries 0 to 2 of the aspect table
  render.outWrite += 4 * rig.pitch;
  scaler::RowDriver<Recorder, false>();
  EXPECT_EQ(Recorder::calls, (Calls{{3, 0}}));
  EXPECT_EQ(rig.Value(0, 4), 3000u);
  EXPECT_EQ(rig.ChangeList(), (std::vector<uint16_t>{4, 2}));
}

}  // namespace
