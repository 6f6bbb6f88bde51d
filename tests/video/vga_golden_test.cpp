// Whole frames from register fixtures and video memory contents, through
// the recording render front, against committed pictures
// (VORLEN_WRITE_GOLDEN=1 rewrites them).
#include "video/vga_fixture.h"
#include "video/vga_scenes.h"

namespace {

class VgaGolden : public VgaTest, public ::testing::WithParamInterface<Scene> {
protected:
  // Runs until a frame is drawn with the cursor (and blink) phase on.
  void RunToCursorPhase() {
    for (int i = 0; i < 64; i++) {
      RunFrames(1);
      if (render.last_count & 0x10) return;
    }
    FAIL() << "no frame in the cursor phase";
  }
};

TEST_P(VgaGolden, Frame) {
  const Scene& scene = GetParam();
  Start(scene.machine, scene.card);
  scene.draw(*adapter);
  if (scene.cursor_phase) RunToCursorPhase();
  else RunFrames(2);
  ExpectGolden(scene.golden);
}

INSTANTIATE_TEST_SUITE_P(Scenes, VgaGolden, ::testing::ValuesIn(kScenes),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
