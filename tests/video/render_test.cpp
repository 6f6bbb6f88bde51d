// The render front driven as the adapter drives it, against a recording
// host: frame skip, buffer requests and frame ends, scaler and output
// choice, the settings and hot keys, the callbacks, the external timing
// hand-over, and incremental frames against full redraws.
#include "video/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/cmdline.h"
#include "runtime/setup.h"
#include "runtime/host.h"
#include "scalers/effect_scalers.h"
#include "scalers/pattern_cache.h"
#include "scalers/pattern_scalers.h"
#include "support/fake_render_host.h"

namespace {

using Picture = std::vector<std::vector<uint8_t>>;
using testsupport::FakeRenderHost;

Picture Blank(Bitu width, Bitu height, Bitu bytes = 1, uint8_t value = 0) {
  return Picture(height, std::vector<uint8_t>(width * bytes, value));
}

class RenderFront : public ::testing::Test {
protected:
  RenderFront() { Build(""); }
  ~RenderFront() override {
    config.reset();  // its destroy function puts the render front back
    control = saved_control;
  }

  // A configuration with the "render" section, started with these
  // command-line arguments.
  void Build(const char* args) {
    config.reset();
    cmdline = std::make_unique<CommandLine>("vorlen", args);
    config = std::make_unique<Config>(cmdline.get());
    control = config.get();
    section = config->AddSection_prop("render", RENDER_Init, true);
    RENDER_RegisterSettings(section);
    section->ExecuteInit();
  }
  // A setting changed at run time: the section's init runs again.
  void Set(const std::string& line) {
    ASSERT_TRUE(section->HandleInputline(line)) << line;
    RENDER_Init(section);
  }
  // One frame as the adapter gives it; false when it was not drawn.
  bool Frame(Picture const& picture) {
    if (!RENDER_StartUpdate()) return false;
    for (auto const& line : picture) RENDER_DrawLine(line.data());
    RENDER_EndUpdate(false);
    return true;
  }
  // The 8-bit picture as 32-bit output through the palette, scaled x by y.
  void ExpectShows(Picture const& picture, Bitu x_scale, Bitu y_scale) {
    ASSERT_EQ(host.width, picture[0].size() * x_scale);
    ASSERT_EQ(host.height, picture.size() * y_scale);
    for (Bitu y = 0; y < host.height; y++)
      for (Bitu x = 0; x < host.width; x++) {
        const RenderPalEntry& c = render.pal.rgb[picture[y / y_scale][x / x_scale]];
        const uint32_t want = (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
        ASSERT_EQ(host.Pixel(x, y), want) << x << "," << y;
      }
  }
  // The last frame end's change list.
  std::vector<uint16_t> LastList() {
    if (host.ends.empty() || !host.ends.back()) return {};
    return *host.ends.back();
  }

  FakeRenderHost host;
  Config* saved_control = control;
  std::unique_ptr<CommandLine> cmdline;
  std::unique_ptr<Config> config;
  Section_prop* section = nullptr;
};

TEST_F(RenderFront, NoFrameBeforeTheFirstSize) {
  EXPECT_FALSE(RENDER_StartUpdate());
  RENDER_SetSize(320, 200, 8, 70.0f, 1.2, true, true);
  EXPECT_TRUE(Frame(Blank(320, 200)));
  EXPECT_FLOAT_EQ(render.fps, 70.0f);
}

TEST_F(RenderFront, FrameSkipTwoDrawsEveryThirdAndCollectsPaletteWrites) {
  Set("frameskip=2");
  RENDER_SetSize(8, 2, 8, 70.0f, 1.0, false, false);
  Picture picture = Blank(8, 2);
  picture[1][3] = 3;
  std::vector<bool> drawn;
  for (int i = 0; i < 6; i++) {
    if (i == 3) RENDER_SetPal(1, 10, 20, 30);
    if (i == 4) RENDER_SetPal(3, 40, 50, 60);
    drawn.push_back(Frame(picture));
  }
  EXPECT_EQ(drawn, (std::vector<bool>{false, false, true, false, false, true}));
  EXPECT_EQ(render.pal.lut.b32[1], 0x000a141eu);
  EXPECT_EQ(render.pal.lut.b32[3], 0x0028323cu);
  EXPECT_EQ(host.Pixel(3, 1), 0x0028323cu);
}

TEST_F(RenderFront, AnUnchangedFrameAsksForNoBuffer) {
  RENDER_SetSize(320, 200, 8, 70.0f, 1.2, true, true);
  Picture picture = Blank(320, 200, 1, 7);
  ASSERT_TRUE(Frame(picture));
  const long buffers = host.buffers;
  const size_t ends = host.ends.size();
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(host.buffers, buffers);
  EXPECT_EQ(host.ends.size(), ends);  // internal timing: no frame end at all
  EXPECT_EQ(host.switches, 0);
  host.timing = CORE_TIMING_EXTERNAL;
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(host.buffers, buffers);
  ASSERT_EQ(host.ends.size(), ends + 1);
  EXPECT_FALSE(host.ends.back().has_value());  // presented as a repeat
  EXPECT_EQ(host.switches, 1);
}

TEST_F(RenderFront, OneChangedLineAsksForTheBufferAndListsOnlyIt) {
  RENDER_SetSize(320, 200, 8, 70.0f, 1.2, true, true);
  Picture picture = Blank(320, 200);
  ASSERT_TRUE(Frame(picture));
  picture[150][319] = 9;
  const long buffers = host.buffers;
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(host.buffers, buffers + 1);
  EXPECT_EQ(LastList(), (std::vector<uint16_t>{300, 2, 98}));
  ExpectShows(picture, 2, 2);
}

TEST_F(RenderFront, ANewSizeRedrawsEveryLine) {
  RENDER_SetSize(64, 4, 8, 70.0f, 1.0, false, false);
  Picture picture = Blank(64, 4, 1, 2);
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(LastList(), (std::vector<uint16_t>{0, 4}));
  ASSERT_TRUE(Frame(picture));
  RENDER_SetSize(64, 4, 8, 60.0f, 1.0, false, false);  // same picture, new timing
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(LastList(), (std::vector<uint16_t>{0, 4}));
  ExpectShows(picture, 1, 1);
}

TEST_F(RenderFront, TheRedrawCallbackRedrawsEveryLine) {
  RENDER_SetSize(64, 4, 8, 70.0f, 1.0, false, false);
  Picture picture = Blank(64, 4, 1, 2);
  ASSERT_TRUE(Frame(picture));
  ASSERT_NE(host.callback, nullptr);
  host.callback(GFX_CallBackRedraw);
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(LastList(), (std::vector<uint16_t>{0, 4}));
  host.callback(GFX_CallBackStop);
  EXPECT_FALSE(render.active);
  EXPECT_FALSE(Frame(picture));
  host.callback(GFX_CallBackReset);
  EXPECT_TRUE(Frame(picture));
  EXPECT_THROW(host.callback(GFX_CallBackFunctions_t(7)), EmulationEnded);
}

struct SizeCase {
  Bitu width, height;
  bool double_width, double_height;
  const char* scaler;
  Bitu out_width, out_height;
};

// Output size by geometry, doubling and the scaler setting; outputs the
// host cannot take fall back to 1x.
TEST_F(RenderFront, OutputSizeFollowsDoublingAndScaler) {
  const SizeCase cases[] = {
      {320, 200, true, true, "normal3x", 960, 600},
      {320, 200, true, true, "normal2x", 640, 400},
      {320, 200, true, true, "none", 320, 200},
      {640, 200, false, true, "normal3x", 640, 400},    // double height alone: plain doubling
      {320, 400, true, false, "normal3x", 640, 400},    // double width alone
      {640, 480, false, false, "normal2x", 640, 480},   // not doubled
      {640, 480, false, false, "normal2x forced", 1280, 960},
      {640, 480, false, false, "normal3x forced", 640, 480},  // 1920x1440 does not fit
      {720, 400, false, false, "normal2x forced", 720, 400},  // 1440x800 does not fit
      {1056, 400, false, false, "normal2x", 1056, 400},       // 132-column text
      {1280, 1024, false, false, "normal3x forced", 1280, 1024},
      {320, 200, true, true, "hq2x", 640, 400},
      {320, 200, true, true, "tv3x", 960, 600},
      {320, 200, true, true, "supereagle", 640, 400},
      {800, 600, false, false, "advmame2x forced", 800, 600},  // too large for a pattern scaler
      {640, 480, false, false, "hq3x forced", 640, 480},       // 1920x1440 does not fit
      {640, 400, false, false, "tv3x forced", 640, 400},
      {640, 400, false, false, "hq2x forced", 1280, 800},
  };
  for (SizeCase const& c : cases) {
    Set(std::string("scaler=") + c.scaler);
    host.sizes.clear();
    RENDER_SetSize(c.width, c.height, 8, 70.0f, 1.0, c.double_width, c.double_height);
    ASSERT_FALSE(host.sizes.empty());
    EXPECT_EQ(host.sizes.back().width, c.out_width) << c.width << "x" << c.height << " " << c.scaler;
    EXPECT_EQ(host.sizes.back().height, c.out_height) << c.width << "x" << c.height << " " << c.scaler;
    EXPECT_TRUE(render.active) << c.width << "x" << c.height << " " << c.scaler;
  }
}

TEST_F(RenderFront, ScalerWordsSetFamilyAndSize) {
  struct Word {
    const char* word;
    int32_t op;
    Bitu size;
  };
  const Word words[] = {{"none", 0, 1},       {"normal2x", 0, 2},    {"normal3x", 0, 3},   {"advmame2x", 1, 2},
                        {"advmame3x", 1, 3},  {"advinterp2x", 2, 2}, {"advinterp3x", 2, 3}, {"hq2x", 3, 2},
                        {"hq3x", 3, 3},       {"2xsai", 4, 2},       {"super2xsai", 5, 2}, {"supereagle", 6, 2},
                        {"tv2x", 7, 2},       {"tv3x", 7, 3},        {"rgb2x", 8, 2},      {"rgb3x", 8, 3},
                        {"scan2x", 9, 2},     {"scan3x", 9, 3}};
  for (Word const& w : words) {
    Set(std::string("scaler=") + w.word);
    EXPECT_EQ(render.op, w.op) << w.word;
    EXPECT_EQ(render.size, w.size) << w.word;
    EXPECT_FALSE(render.forced) << w.word;
  }
  Set("scaler=normal3x forced");
  EXPECT_TRUE(render.forced);
  EXPECT_EQ(render.size, 3u);
}

// Every scaler word draws with its own block: the effect scalers' line
// functions, or the change cache with the pattern scaler's row driver; a
// pattern scaler asked for a picture too large for it gives way to 1x.
TEST_F(RenderFront, EveryScalerWordInstallsItsBlock) {
  struct Choice {
    const char* word;
    const SimpleScalerBlock* simple;
    const ComplexScalerBlock* complex;
  };
  const Choice choices[] = {
      {"none", &ScaleNormal1x, nullptr},        {"normal2x", &ScaleNormal2x, nullptr},
      {"normal3x", &ScaleNormal3x, nullptr},    {"tv2x", &ScaleTV2x, nullptr},
      {"tv3x", &ScaleTV3x, nullptr},            {"scan2x", &ScaleScan2x, nullptr},
      {"scan3x", &ScaleScan3x, nullptr},        {"rgb2x", &ScaleRGB2x, nullptr},
      {"rgb3x", &ScaleRGB3x, nullptr},          {"advmame2x", nullptr, &ScaleAdvMame2x},
      {"advmame3x", nullptr, &ScaleAdvMame3x},  {"advinterp2x", nullptr, &ScaleAdvInterp2x},
      {"advinterp3x", nullptr, &ScaleAdvInterp3x}, {"hq2x", nullptr, &ScaleHQ2x},
      {"hq3x", nullptr, &ScaleHQ3x},            {"2xsai", nullptr, &Scale2xSaI},
      {"super2xsai", nullptr, &ScaleSuper2xSaI}, {"supereagle", nullptr, &ScaleSuperEagle},
  };
  for (Choice const& c : choices) {
    Set(std::string("scaler=") + c.word);
    for (Bitu bpp : {8, 16}) {
      RENDER_SetSize(320, 200, bpp, 70.0f, 1.2, true, true);
      const size_t row = bpp == 8 ? SCALER_SRC_8 : SCALER_SRC_16;
      if (c.simple) {
        EXPECT_EQ(render.lineHandler, c.simple->Random[row][3]) << c.word << " " << bpp;
        EXPECT_EQ(render.linePalHandler, bpp == 8 ? c.simple->Random[SCALER_SRC_8_PALETTE][3] : nullptr) << c.word;
        EXPECT_EQ(render.complexHandler, nullptr) << c.word;
        EXPECT_EQ(host.sizes.back().width, 320 * c.simple->xscale) << c.word;
      } else {
        EXPECT_EQ(render.lineHandler, ScalerCache[row][3]) << c.word << " " << bpp;
        EXPECT_EQ(render.linePalHandler, bpp == 8 ? ScalerCache[SCALER_SRC_8_PALETTE][3] : nullptr) << c.word;
        EXPECT_EQ(render.complexHandler, c.complex->Random[3]) << c.word;
        EXPECT_EQ(host.sizes.back().width, 320 * c.complex->xscale) << c.word;
        EXPECT_EQ(host.sizes.back().height, 200 * c.complex->yscale) << c.word;
        EXPECT_EQ(Scaler_Aspect[0], 0) << c.word;
        EXPECT_EQ(Scaler_Aspect[1], c.complex->yscale) << c.word;
      }
    }
    if (c.complex) {
      host.messages.clear();
      Set(std::string("scaler=") + c.word + " forced");
      RENDER_SetSize(800, 600, 8, 60.0f, 1.0, false, false);
      EXPECT_EQ(render.lineHandler, ScaleNormal1x.Random[SCALER_SRC_8][3]) << c.word;
      EXPECT_EQ(render.complexHandler, nullptr) << c.word;
      ASSERT_EQ(host.messages.size(), 1u) << c.word;
      EXPECT_EQ(host.messages[0], "Scaler can't handle this resolution, going back to normal");
    }
  }
  EXPECT_TRUE(host.logs.empty());
}

TEST_F(RenderFront, CommandLineScalerOptionsApplyAndAreRemoved) {
  Build("GAME.EXE -forcescaler normal3x");
  EXPECT_TRUE(render.forced);
  EXPECT_EQ(render.size, 3u);
  std::string value;
  EXPECT_FALSE(cmdline->FindString("-forcescaler", value, false));
  Build("-scaler none");
  EXPECT_FALSE(render.forced);
  EXPECT_EQ(render.size, 1u);
}

TEST_F(RenderFront, ASettingChangeRebuildsTheOutput) {
  RENDER_SetSize(320, 200, 8, 70.0f, 1.2, true, true);
  ASSERT_TRUE(Frame(Blank(320, 200)));
  host.sizes.clear();
  Set("frameskip=3");  // nothing of the output changes
  EXPECT_TRUE(host.sizes.empty());
  EXPECT_EQ(render.skipMax, 3);
  Set("scaler=normal3x");
  ASSERT_EQ(host.sizes.size(), 1u);
  EXPECT_EQ(host.sizes[0].width, 960u);
  Set("aspect=true");
  ASSERT_EQ(host.sizes.size(), 2u);
  EXPECT_DOUBLE_EQ(host.sizes[1].scaley, (200 * 1.2 + 0.025) / 200);
}

// A rebuild in the middle of a frame: the rest of its lines only fill the
// cache, the frame hands nothing out, the next one redraws every line.
TEST_F(RenderFront, ARebuildDuringAFrameCachesTheRest) {
  RENDER_SetSize(16, 4, 8, 70.0f, 1.0, false, false);
  RENDER_SetPal(1, 50, 50, 50);
  RENDER_SetPal(2, 90, 90, 90);
  Picture picture = Blank(16, 4, 1, 1);
  ASSERT_TRUE(Frame(picture));
  picture[3][0] = 2;
  ASSERT_TRUE(RENDER_StartUpdate());
  RENDER_DrawLine(picture[0].data());
  Set("scaler=normal3x forced");
  const size_t ends = host.ends.size();
  for (Bitu y = 1; y < 4; y++) RENDER_DrawLine(picture[y].data());
  RENDER_EndUpdate(false);
  EXPECT_EQ(host.ends.size(), ends);
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(LastList(), (std::vector<uint16_t>{0, 12}));
  ExpectShows(picture, 3, 3);
}

TEST_F(RenderFront, AspectGivesTheHostItsStretch) {
  Set("aspect=true");
  RENDER_SetSize(320, 200, 8, 70.0f, 1.2, true, true);
  EXPECT_DOUBLE_EQ(host.sizes.back().scalex, 1.0);
  EXPECT_DOUBLE_EQ(host.sizes.back().scaley, (200 * 1.2 + 0.025) / 200);
  EXPECT_DOUBLE_EQ(render.ratio, (200 * 1.2 + 0.025) / 200);
  RENDER_SetSize(640, 480, 8, 60.0f, 0.8, false, false);
  EXPECT_DOUBLE_EQ(host.sizes.back().scalex, 1.25);
  EXPECT_DOUBLE_EQ(host.sizes.back().scaley, 1.0);
  Set("aspect=false");
  EXPECT_DOUBLE_EQ(host.sizes.back().scalex, 1.0);
  // The shim itself stretches: every source line gives one output line.
  EXPECT_EQ(host.sizes.back().height, 480u);
}

// A host that takes a varying number of lines per source line gets the
// vertical stretch as repeated lines.
TEST_F(RenderFront, AHostTakingVaryingLinesGetsRepeatedLines) {
  host.best_mode = host.set_size = GFX_CAN_32 | GFX_RGBONLY | GFX_CAN_RANDOM;
  Set("aspect=true");
  RENDER_SetSize(8, 12, 8, 70.0f, 1.2, false, false);
  EXPECT_EQ(host.sizes.back().height, 14u);
  const std::vector<uint8_t> entries(Scaler_Aspect, Scaler_Aspect + 12);
  EXPECT_EQ(entries, (std::vector<uint8_t>{1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1}));
  Picture picture = Blank(8, 12);
  for (Bitu y = 0; y < 12; y++) picture[y][0] = uint8_t(y);
  for (int i = 0; i < 12; i++) RENDER_SetPal(uint8_t(i), uint8_t(i * 20), 0, 0);
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(host.Pixel(0, 4), 0x500000u);  // source line 4 on output lines 4 and 5
  EXPECT_EQ(host.Pixel(0, 5), 0x500000u);
  EXPECT_EQ(host.Pixel(0, 6), 0x640000u);
  EXPECT_EQ(host.Pixel(0, 13), 0xdc0000u);
}

TEST_F(RenderFront, RefusedSizesLeaveItInactiveUntilAValidOne) {
  for (auto [w, h] : {std::pair<Bitu, Bitu>{0, 200}, {320, 0}, {1281, 200}, {320, 1025}}) {
    RENDER_SetSize(w, h, 8, 70.0f, 1.0, false, false);
    EXPECT_FALSE(render.active) << w << "x" << h;
    EXPECT_FALSE(RENDER_StartUpdate());
  }
  RENDER_SetSize(320, 200, 8, 70.0f, 1.0, false, false);
  EXPECT_TRUE(Frame(Blank(320, 200)));
}

// No output the host can take, not even at 1x: nothing is drawn, the
// emulation goes on, and the next mode that fits is drawn again.
TEST_F(RenderFront, AModeTheHostCannotTakeIsNotDrawn) {
  host.max_width = 800;
  host.max_height = 600;
  RENDER_SetSize(1024, 768, 8, 60.0f, 1.0, false, false);
  EXPECT_FALSE(render.active);
  EXPECT_FALSE(RENDER_StartUpdate());
  ASSERT_FALSE(host.logs.empty());
  RENDER_SetSize(320, 200, 8, 70.0f, 1.2, true, true);
  EXPECT_TRUE(Frame(Blank(320, 200)));
  EXPECT_EQ(host.width, 640u);
}

TEST_F(RenderFront, AWrongSourceFormatEndsTheEmulation) {
  EXPECT_THROW(RENDER_SetSize(320, 200, 12, 70.0f, 1.0, false, false), EmulationEnded);
}

TEST_F(RenderFront, ExternalTimingHandsOverAtEveryFrameEndEvenAnAbortedOne) {
  host.timing = CORE_TIMING_EXTERNAL;
  RENDER_SetSize(16, 4, 8, 70.0f, 1.0, false, false);
  EXPECT_TRUE(host.ends.empty());  // a new size presents nothing
  Picture picture = Blank(16, 4, 1, 5);
  ASSERT_TRUE(RENDER_StartUpdate());
  RENDER_DrawLine(picture[0].data());
  RENDER_EndUpdate(true);
  ASSERT_EQ(host.ends.size(), 1u);
  EXPECT_FALSE(host.ends[0].has_value());
  EXPECT_EQ(host.switches, 1);
  RENDER_EndUpdate(false);  // no frame in progress
  EXPECT_EQ(host.ends.size(), 2u);
  EXPECT_EQ(host.switches, 2);
  // The aborted frame was a full redraw: the next one redraws all again.
  ASSERT_TRUE(Frame(picture));
  ASSERT_TRUE(host.ends.back().has_value());
  EXPECT_EQ(*host.ends.back(), (std::vector<uint16_t>{0, 4}));
  EXPECT_EQ(host.switches, 3);
}

TEST_F(RenderFront, ARefusedBufferDropsTheFrame) {
  RENDER_SetSize(16, 4, 8, 70.0f, 1.0, false, false);
  Picture picture = Blank(16, 4, 1, 5);
  host.refuse_buffer = true;
  EXPECT_FALSE(RENDER_StartUpdate());  // a full redraw asks at once
  host.refuse_buffer = false;
  ASSERT_TRUE(Frame(picture));
  picture[2][3] = 6;
  host.refuse_buffer = true;
  const size_t ends = host.ends.size();
  ASSERT_TRUE(Frame(picture));  // asks at line 2, refused: the rest is dropped
  EXPECT_EQ(host.ends.size(), ends);
  host.refuse_buffer = false;
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(LastList(), (std::vector<uint16_t>{2, 1, 1}));
}

// What a line given now becomes: a frame that compares takes a missing
// line as the kept one; frames that redraw everything or a changed
// palette's lines draw every line; a refused buffer drops the rest.
TEST_F(RenderFront, LineUseTellsTheAdapterWhatALineBecomes) {
  EXPECT_EQ(RENDER_LineUse(), RENDER_LINE_DROPPED);  // no size yet
  RENDER_SetSize(16, 4, 8, 70.0f, 1.0, false, false);
  RENDER_SetPal(5, 1, 2, 3);
  Picture picture = Blank(16, 4, 1, 5);
  ASSERT_TRUE(RENDER_StartUpdate());
  EXPECT_EQ(RENDER_LineUse(), RENDER_LINE_KEPT);  // the first frame of a size
  for (auto const& line : picture) RENDER_DrawLine(line.data());
  RENDER_EndUpdate(false);
  EXPECT_EQ(RENDER_LineUse(), RENDER_LINE_DROPPED);  // between frames

  // Missing lines keep what is shown; a changed line among them is drawn.
  picture[2][3] = 6;
  const long buffers = host.buffers;
  ASSERT_TRUE(RENDER_StartUpdate());
  EXPECT_EQ(RENDER_LineUse(), RENDER_LINE_COMPARED);
  RENDER_DrawLine(nullptr);
  RENDER_DrawLine(nullptr);
  RENDER_DrawLine(picture[2].data());
  EXPECT_EQ(RENDER_LineUse(), RENDER_LINE_COMPARED);  // now through the scaler
  RENDER_DrawLine(nullptr);
  RENDER_EndUpdate(false);
  EXPECT_EQ(host.buffers, buffers + 1);
  EXPECT_EQ(LastList(), (std::vector<uint16_t>{2, 1, 1}));
  EXPECT_EQ(host.Pixel(3, 2), 0u);     // entry 6 is black
  EXPECT_EQ(host.Pixel(4, 2), 0x010203u);
  EXPECT_EQ(host.Pixel(3, 3), 0x010203u);

  // A changed palette: every line is drawn.
  RENDER_SetPal(5, 1, 2, 4);
  ASSERT_TRUE(RENDER_StartUpdate());
  EXPECT_EQ(RENDER_LineUse(), RENDER_LINE_KEPT);
  for (auto const& line : picture) RENDER_DrawLine(line.data());
  RENDER_EndUpdate(false);

  // A refused buffer at the first changed line drops the rest of the frame.
  picture[1][0] = 6;
  host.refuse_buffer = true;
  ASSERT_TRUE(RENDER_StartUpdate());
  RENDER_DrawLine(nullptr);
  RENDER_DrawLine(picture[1].data());
  EXPECT_EQ(RENDER_LineUse(), RENDER_LINE_DROPPED);
  RENDER_EndUpdate(false);
  host.refuse_buffer = false;
}

TEST_F(RenderFront, TheSameColourAgainRedrawsNothing) {
  RENDER_SetSize(16, 4, 8, 70.0f, 1.0, false, false);
  RENDER_SetPal(5, 1, 2, 3);
  Picture picture = Blank(16, 4, 1, 5);
  ASSERT_TRUE(Frame(picture));
  const long buffers = host.buffers;
  RENDER_SetPal(5, 1, 2, 3);
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(host.buffers, buffers);
  EXPECT_EQ(render.pal.modified[5], 0);
  RENDER_SetPal(5, 1, 2, 4);
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(host.buffers, buffers + 1);
  EXPECT_EQ(render.pal.modified[5], 1);
  EXPECT_EQ(host.Pixel(15, 3), 0x010204u);
}

// A line whose length is no multiple of 8 bytes: a change in its last
// bytes is seen by the first comparison of a frame too.
TEST_F(RenderFront, AChangeInALinesLastBytesIsDrawn) {
  RENDER_SetSize(12, 2, 8, 70.0f, 1.0, false, false);
  RENDER_SetPal(1, 255, 255, 255);
  Picture picture = Blank(12, 2);
  ASSERT_TRUE(Frame(picture));
  picture[0][10] = 1;
  ASSERT_TRUE(Frame(picture));
  EXPECT_EQ(host.Pixel(10, 0), 0xffffffu);
  EXPECT_EQ(LastList(), (std::vector<uint16_t>{0, 1, 1}));
}

TEST_F(RenderFront, FrameSkipHotKeysAreRegisteredOnceAndBounded) {
  for (int i = 0; i < 3; i++) Set("aspect=" + std::string(i % 2 ? "true" : "false"));
  ASSERT_EQ(FakeRenderHost::hotkeys.size(), 2u);  // however many inits ran, in any test
  EXPECT_EQ(FakeRenderHost::hotkeys[0].first, "decfskip");
  EXPECT_EQ(FakeRenderHost::hotkeys[1].first, "incfskip");
  MAPPER_Handler decrease = FakeRenderHost::hotkeys[0].second, increase = FakeRenderHost::hotkeys[1].second;
  render.skipMax = 0;
  for (int i = 0; i < 11; i++) {
    increase(true);
    increase(false);  // a release does nothing
  }
  EXPECT_EQ(render.skipMax, 10);
  EXPECT_EQ(host.messages.back(), "Frame Skip at 10");
  for (int i = 0; i < 12; i++) decrease(true);
  EXPECT_EQ(render.skipMax, 0);
}

// Frames drawn line by line as they change equal a full redraw of each
// frame: a sprite moving over a pattern, then a palette change under it.
TEST_F(RenderFront, IncrementalFramesEqualFullRedraws) {
  RENDER_SetSize(320, 200, 8, 70.0f, 1.2, true, true);
  for (int i = 0; i < 256; i++) RENDER_SetPal(uint8_t(i), uint8_t(i), uint8_t(255 - i), uint8_t(i * 7));
  Picture background = Blank(320, 200);
  for (Bitu y = 0; y < 200; y++)
    for (Bitu x = 0; x < 320; x++) background[y][x] = uint8_t((x / 8 + y / 8) % 16);
  for (int step = 0; step < 12; step++) {
    Picture picture = background;
    const Bitu sx = 13 + Bitu(step) * 23, sy = 7 + Bitu(step) * 15;
    for (Bitu y = sy; y < sy + 20 && y < 200; y++)
      for (Bitu x = sx; x < sx + 17 && x < 320; x++) picture[y][x] = 200;
    if (step == 8) RENDER_SetPal(3, 1, 2, 3);   // under the background only
    if (step == 10) RENDER_SetPal(200, 9, 9, 9);  // the sprite's colour
    ASSERT_TRUE(Frame(picture));
    ExpectShows(picture, 2, 2);
    if (HasFatalFailure()) return;
  }
  // 16-bit sources the same way, doubled to 1280x960.
  RENDER_SetSize(640, 480, 16, 60.0f, 1.0, false, false);
  Set("scaler=normal2x forced");
  Picture frame = Blank(640, 480, 2);
  for (int step = 0; step < 4; step++) {
    for (Bitu y = 0; y < 480; y++)
      for (Bitu x = 0; x < 640; x++) {
        const bool sprite = x >= Bitu(step) * 150 && x < Bitu(step) * 150 + 40 && y >= 100 && y < 140;
        const uint16_t p = sprite ? 0xf81f : uint16_t(x * 97 + y * 31);
        std::memcpy(&frame[y][x * 2], &p, 2);
      }
    ASSERT_TRUE(Frame(frame));
    for (Bitu y = 0; y < 960; y += 7)
      for (Bitu x = 0; x < 1280; x += 3) {
        uint16_t p;
        std::memcpy(&p, &frame[y / 2][(x / 2) * 2], 2);
        const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        const uint32_t want = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        ASSERT_EQ(host.Pixel(x, y), want) << "step " << step << " at " << x << "," << y;
      }
  }
}

// Lines repeating the line before (double scan) take its rows: whether that
// line was drawn in this frame or kept from the last, changed in part or
// whole, and with a host that takes a varying number of lines per source
// line too.
TEST_F(RenderFront, RepeatedLinesShowAsDrawn) {
  for (bool varying : {false, true}) {
    SCOPED_TRACE(varying ? "varying lines" : "linear lines");
    if (varying) {
      host.best_mode = host.set_size = GFX_CAN_32 | GFX_RGBONLY | GFX_CAN_RANDOM;
      Set("aspect=true");
    }
    RENDER_SetSize(64, 40, 8, 70.0f, 1.2, false, false);
    for (int i = 0; i < 256; i++) RENDER_SetPal(uint8_t(i), uint8_t(i), uint8_t(255 - i), uint8_t(i * 7));
    const Bitu height = host.sizes.back().height;
    Picture picture = Blank(64, 40);
    for (int step = 0; step < 8; step++) {
      for (Bitu y = 0; y < 40; y++) {
        // Pairs of equal lines; some pairs keep the last frame's picture in
        // their first line, some change only a few pixels.
        const Bitu pair = y / 2;
        if (y % 2 == 0 && (pair + Bitu(step)) % 3 == 0) continue;
        for (Bitu x = 0; x < 64; x++) {
          const bool part = (pair + Bitu(step)) % 3 == 1 && (x < 20 || x > 30);
          if (!part) picture[y][x] = uint8_t(x * 3 + pair * 5 + Bitu(step) * 11);
        }
        if (y % 2 == 1 && step % 4 != 3) picture[y] = picture[y - 1];
      }
      ASSERT_TRUE(Frame(picture));
      // Every output line shows a source line; output line o shows source
      // line o on a linear host, and the aspect table's lines otherwise.
      Bitu o = 0;
      for (Bitu y = 0; y < 40; y++) {
        const Bitu lines = varying ? Scaler_Aspect[y] : 1;
        for (Bitu k = 0; k < lines; k++, o++)
          for (Bitu x = 0; x < 64; x++) {
            const RenderPalEntry& c = render.pal.rgb[picture[y][x]];
            ASSERT_EQ(host.Pixel(x, o), (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue)
                << "step " << step << " source " << y << " at " << x << "," << o;
          }
      }
      ASSERT_EQ(height, o);
    }
  }
}

}  // namespace
