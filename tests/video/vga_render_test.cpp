// The adapter through the real render front and its normal scalers into a
// recording host: the golden pictures end to end, the size and rate the
// host is told, and that unchanged frames ask the host for nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "machine/mem.h"
#include "runtime/cmdline.h"
#include "runtime/setup.h"
#include "support/fake_render_host.h"
#include "support/vga_board.h"
#include "video/render.h"
#include "video/vga.h"
#include "video/vga_scenes.h"

namespace {

using testsupport::FakeRenderHost;

// Drives an emulated adapter through the configured renderer and compares what reaches the host.
// Start initialises the render section before it builds the board; a test then programs a mode,
// lets emulated time pass and checks the host's pixels, sizes or buffer count. During a test the
// global control points at the fixture's own Config; TearDown drops the board, then the Config,
// and restores the old pointer, so control is not left pointing at a destroyed object.
class VgaThroughRender : public ::testing::Test, public VgaPortAccess {
protected:
  // The "render" section with its default settings (normal2x), then the
  // adapter.
  void Start(MachineType m, SVGACards card) {
    cmdline = std::make_unique<CommandLine>("vorlen", "");
    config = std::make_unique<Config>(cmdline.get());
    control = config.get();
    Section_prop* section = config->AddSection_prop("render", RENDER_Init, true);
    RENDER_RegisterSettings(section);
    section->ExecuteInit();
    adapter = std::make_unique<VgaBoard>(m, card);
  }
  void TearDown() override {
    adapter.reset();
    config.reset();
    control = saved_control;
  }
  void RunMs(double ms) { adapter->board->time.AdvanceMs(ms); }
  // Runs until a frame started from now on has been drawn, in the cursor
  // phase when asked.
  void RunToDrawnFrame(bool cursor_phase) {
    const double from = adapter->board->time.Now();
    for (int i = 0; i < 2000; i++) {
      RunMs(1);
      const double in_frame = adapter->board->time.Now() - vga.frame.frame_start;
      const bool phase = (vga.frame.cursor.count & 0x10) != 0;
      // A frame that began after the call shows earlier writes from its top line down, and 0.1 ms
      // past display end its last line is drawn. Bit 4 of the cursor count is set for 16 counts,
      // then clear for 16.
      if (vga.frame.frame_start > from && in_frame > vga.frame.vd_end + 0.1 && (!cursor_phase || phase)) return;
    }
    FAIL() << "no frame drawn";
  }
  void ExpectGolden(const char* name) {
    const std::string path = std::string(VORLEN_TEST_DATA_DIR) + "/" + name;
    int w = 0, h = 0, n = 0;
    // Asking for 3 channels gives packed RGB whatever the file holds, hence the factor 3 below; n
    // is just the file's own count.
    stbi_uc* want = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(nullptr, want) << path;
    EXPECT_EQ(Bitu(w), host.width);
    EXPECT_EQ(Bitu(h), host.height);
    size_t differ = 0;
    // With unequal sizes the checks above have already failed, and indexing by the host's size
    // could run past the loaded picture.
    if (Bitu(w) == host.width && Bitu(h) == host.height)
      for (Bitu y = 0; y < host.height; y++)
        for (Bitu x = 0; x < host.width; x++) {
          const uint32_t px = host.Pixel(x, y);
          const stbi_uc* p = want + (y * host.width + x) * 3;
          differ += ((px >> 16) & 0xff) != p[0] || ((px >> 8) & 0xff) != p[1] || (px & 0xff) != p[2];
        }
    stbi_image_free(want);
    EXPECT_EQ(0u, differ) << name;
  }

  FakeRenderHost host;
  Config* saved_control = control;
  // Declared before config so that it outlives it: Config is built on a raw pointer to this
  // object.
  std::unique_ptr<CommandLine> cmdline;
  std::unique_ptr<Config> config;
  std::unique_ptr<VgaBoard> adapter;
};

class ScenesThroughRender : public VgaThroughRender, public ::testing::WithParamInterface<Scene> {};

TEST_P(ScenesThroughRender, ShowTheGoldenPicture) {
  const Scene& scene = GetParam();
  Start(scene.machine, scene.card);
  scene.draw(*adapter);
  RunToDrawnFrame(scene.cursor_phase);
  ExpectGolden(scene.golden);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ScenesThroughRender, ::testing::ValuesIn(kScenes),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(VgaThroughRender, TheHostHearsSizeAndRateOncePerChange) {
  Start(MCH_VGA, SVGA_S3Trio);
  adapter->SetMode(kMode13);
  ASSERT_FALSE(host.sizes.empty());
  EXPECT_EQ(640u, host.sizes.back().width);  // 320x200 doubled both ways
  EXPECT_EQ(400u, host.sizes.back().height);
  // 25.175 MHz over 800 dots by 449 lines; mode 12h below has 525 lines, which gives 59.94.
  EXPECT_NEAR(70.086, render.fps, 0.01);
  const size_t sizes = host.sizes.size();
  RunMs(500);
  EXPECT_EQ(sizes, host.sizes.size()) << "not per frame";
  adapter->SetMode(kMode12);
  EXPECT_EQ(sizes + 1, host.sizes.size());
  EXPECT_EQ(640u, host.sizes.back().width);
  EXPECT_EQ(480u, host.sizes.back().height);
  EXPECT_NEAR(59.94, render.fps, 0.01);
}

class UnchangedFrames : public VgaThroughRender, public ::testing::WithParamInterface<SVGACards> {};

TEST_P(UnchangedFrames, AskForNoBuffer) {
  Start(MCH_VGA, GetParam());
  kScenes[2].draw(*adapter);  // mode 13h
  RunMs(200);
  const long buffers = host.buffers;
  RunMs(200);
  EXPECT_EQ(buffers, host.buffers);
  // Row 100 is a black edge row of the scene (100 * 16 % 200 = 0), so this byte held 0 and 33h
  // really changes it.
  mem_writeb(0xa0000 + 100 * 320 + 5, 0x33);  // one pixel: the next frame redraws
  // Two frames at 70 Hz take about 28.5 ms, so a whole frame starts and ends after the write.
  RunMs(30);
  EXPECT_GT(host.buffers, buffers);
}

INSTANTIATE_TEST_SUITE_P(Vga, UnchangedFrames, ::testing::Values(SVGA_None, SVGA_S3Trio));

}  // namespace
