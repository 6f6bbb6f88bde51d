// The host video shim: sizes, buffer hand-out and the swap rules of the
// internal timing modes, with the lines a swap copies into the new back
// buffer so that the render front need not draw the next frame in full.
#include "frontend/video_shim.h"

#include <gtest/gtest.h>

#include <vector>

#include "frontend/libretro.h"

namespace {

std::vector<GFX_CallBackFunctions_t> callbacks;
void record_callback(GFX_CallBackFunctions_t reason) { callbacks.push_back(reason); }

// The first line changed, the other 399 not.
const uint16_t changed[3] = {0, 1, 399};

class VideoShim : public ::testing::Test {
protected:
  void SetUp() override {
    session.core_timing = CORE_TIMING_INTERNAL_FIXED;
    callbacks.clear();
    ASSERT_EQ(GFX_SetSize(640, 400, 0, 1.0, 1.2, record_callback), GFX_CAN_32 | GFX_RGBONLY);
    vorlen_frontbuffer_uploaded = false;
  }
  // Later tests find the size, buffers and flags as before, and no callback
  // into this file.
  void TearDown() override {
    GFX_SetSize(before.width, before.height, 0, 1.0, 1.0, nullptr);
    vorlen_aspect_ratio = before.aspect;
    vorlen_frontbuffer = before.front;
    vorlen_backbuffer = before.back;
    vorlen_frontbuffer_uploaded = before.uploaded;
    vorlen_backbuffer_new = before.back_new;
  }

  // Draws a frame whose first pixel is `mark` and ends it.
  void frame(uint32_t mark, bool changes) {
    uint8_t* pixels = nullptr;
    Bitu pitch = 0;
    ASSERT_TRUE(GFX_StartUpdate(pixels, pitch));
    ASSERT_EQ(pitch, 640u * 4);
    if (changes) reinterpret_cast<uint32_t*>(pixels)[0] = mark;
    GFX_EndUpdate(changes ? changed : nullptr);
  }

  // What retro_run does after each resumption.
  uint32_t host_takes_front() {
    vorlen_frontbuffer_uploaded = true;
    return vorlen_frontbuffer[0];
  }

  struct {
    Bitu width = RDOSGFXwidth, height = RDOSGFXheight;
    float aspect = vorlen_aspect_ratio;
    uint32_t* front = vorlen_frontbuffer;
    uint32_t* back = vorlen_backbuffer;
    bool uploaded = vorlen_frontbuffer_uploaded, back_new = vorlen_backbuffer_new;
  } before;
};

TEST_F(VideoShim, SizeAspectAndColours) {
  EXPECT_EQ(RDOSGFXwidth, 640u);
  EXPECT_EQ(RDOSGFXheight, 400u);
  EXPECT_EQ(RDOSGFXpitch, 2560u);
  EXPECT_FLOAT_EQ(vorlen_aspect_ratio, float(640.0 / (400 * 1.2)));
  EXPECT_EQ(GFX_GetBestMode(0), GFX_CAN_32 | GFX_RGBONLY);
  EXPECT_EQ(GFX_GetRGB(0x12, 0x34, 0x56), 0x123456u);
  EXPECT_EQ(GFX_GetRGB(0xff, 0xff, 0xff) >> 24, 0u);
}

TEST_F(VideoShim, OversizeFramesAreRefusedAndNeverDrawn) {
  frame(7, true);
  EXPECT_EQ(GFX_SetSize(1281, 1024, 0, 1.0, 1.0, record_callback), 0u);
  EXPECT_EQ(GFX_SetSize(1280, 1025, 0, 1.0, 1.0, record_callback), 0u);
  // The announced size stays the last one that fits.
  EXPECT_EQ(RDOSGFXwidth, 640u);
  EXPECT_EQ(RDOSGFXheight, 400u);
  uint8_t* pixels = nullptr;
  Bitu pitch = 0;
  EXPECT_FALSE(GFX_StartUpdate(pixels, pitch));
  // Both buffers were cleared.
  EXPECT_EQ(vorlen_framebuffers[0][0], 0u);
  EXPECT_EQ(vorlen_framebuffers[1][0], 0u);
  // The largest VESA mode fits.
  EXPECT_EQ(GFX_SetSize(1280, 1024, 0, 1.0, 1.0, record_callback), GFX_CAN_32 | GFX_RGBONLY);
  EXPECT_TRUE(GFX_StartUpdate(pixels, pitch));
  EXPECT_EQ(pitch, 5120u);
}

TEST_F(VideoShim, SwapsOnlyAfterTheHostTookTheFront) {
  host_takes_front();
  frame(1, true);
  EXPECT_EQ(host_takes_front(), 1u);
  EXPECT_EQ(vorlen_backbuffer[0], 1u) << "the changed line copied into the new back buffer";
  EXPECT_EQ(callbacks, std::vector<GFX_CallBackFunctions_t>{GFX_CallBackSwapped}) << "no full redraw asked";
  // Two frames before the host takes one: the second overwrites the first
  // in the same back buffer, the front keeps frame 1.
  frame(2, true);
  EXPECT_EQ(vorlen_frontbuffer[0], 2u);
  frame(3, true);
  EXPECT_EQ(vorlen_frontbuffer[0], 2u);
  EXPECT_EQ(vorlen_backbuffer[0], 3u);
}

TEST_F(VideoShim, AChangedFrameFollowedByUnchangedOnesIsStillShown) {
  frame(5, true);  // the host has not taken the front yet: no swap
  EXPECT_NE(vorlen_frontbuffer[0], 5u);
  host_takes_front();
  frame(5, false);  // unchanged, but the back buffer holds frame 5
  EXPECT_EQ(host_takes_front(), 5u);
  frame(5, false);  // nothing new now: no swap
  EXPECT_EQ(callbacks.size(), 1u);
  EXPECT_TRUE(vorlen_frontbuffer_uploaded);
}

// The render front ends no frame that changed nothing: retro_run swaps a
// waiting frame in before it presents, once the host took the front.
TEST_F(VideoShim, AWaitingFrameIsSwappedInWhenTheHostTakesTheNext) {
  frame(6, true);  // the host has not taken the front yet: no swap
  GFX_SwapInPendingFrame();
  EXPECT_NE(vorlen_frontbuffer[0], 6u) << "the front was not taken yet";
  host_takes_front();
  GFX_SwapInPendingFrame();
  EXPECT_EQ(vorlen_frontbuffer[0], 6u);
  EXPECT_EQ(vorlen_backbuffer[0], 6u);
  EXPECT_FALSE(vorlen_frontbuffer_uploaded);
  EXPECT_EQ(callbacks, std::vector<GFX_CallBackFunctions_t>{GFX_CallBackSwapped});
  host_takes_front();
  GFX_SwapInPendingFrame();  // nothing waits
  EXPECT_EQ(vorlen_frontbuffer[0], 6u);
  EXPECT_EQ(callbacks.size(), 1u);
}

TEST_F(VideoShim, UnchangedFramesNeverSwap) {
  host_takes_front();
  uint32_t* front = vorlen_frontbuffer;
  frame(0, false);
  frame(0, false);
  EXPECT_EQ(vorlen_frontbuffer, front);
  EXPECT_TRUE(callbacks.empty());
}

std::vector<std::pair<const void*, unsigned>> presented;
void record_video(const void* data, unsigned width, unsigned, size_t) { presented.push_back({data, width}); }

TEST_F(VideoShim, ExternalModeDrawsIntoBufferZeroAndPresentsAtOnce) {
  session.core_timing = CORE_TIMING_EXTERNAL;
  presented.clear();
  retro_video_refresh_t saved = host_cb.video_refresh;
  host_cb.video_refresh = record_video;
  frame(9, true);
  frame(9, false);
  host_cb.video_refresh = saved;
  session.core_timing = CORE_TIMING_INTERNAL_FIXED;
  ASSERT_EQ(presented.size(), 2u);
  EXPECT_EQ(presented[0].first, vorlen_framebuffers[0]);
  EXPECT_EQ(presented[0].second, 640u);
  EXPECT_EQ(presented[1].first, nullptr);  // a repeat
  EXPECT_EQ(vorlen_framebuffers[0][0], 9u);
}

// Every line drawn into the back buffer since the last swap reaches the
// other buffer at the swap: from frames the host did not take in between,
// and all of them after a frame was abandoned, which says not what it drew.
TEST_F(VideoShim, ASwapCopiesTheLinesDrawnSinceTheLastOne) {
  auto line = [](uint32_t* buffer, Bitu y) { return buffer[y * 640]; };
  auto draw = [](Bitu y, uint32_t mark) -> uint8_t* {
    uint8_t* pixels = nullptr;
    Bitu pitch = 0;
    EXPECT_TRUE(GFX_StartUpdate(pixels, pitch));
    reinterpret_cast<uint32_t*>(pixels)[y * 640] = mark;
    return pixels;
  };
  // The host has not taken the front yet: both frames go into the back
  // buffer.
  draw(10, 1);
  const uint16_t line10[] = {10, 1, 389};
  GFX_EndUpdate(line10);
  draw(20, 2);
  const uint16_t lines20_21[] = {20, 2, 378};
  GFX_EndUpdate(lines20_21);
  EXPECT_EQ(line(vorlen_backbuffer, 10), 1u);
  host_takes_front();
  GFX_SwapInPendingFrame();
  EXPECT_EQ(line(vorlen_frontbuffer, 10), 1u);
  EXPECT_EQ(line(vorlen_frontbuffer, 20), 2u);
  EXPECT_EQ(line(vorlen_backbuffer, 10), 1u);
  EXPECT_EQ(line(vorlen_backbuffer, 20), 2u);
  // An abandoned frame, then one that changes line 0.
  draw(300, 3);
  GFX_EndUpdate(nullptr);
  host_takes_front();
  frame(4, true);
  EXPECT_EQ(vorlen_frontbuffer[0], 4u);
  EXPECT_EQ(line(vorlen_frontbuffer, 300), 3u);
  EXPECT_EQ(line(vorlen_backbuffer, 300), 3u) << "every line after an abandoned frame";
  EXPECT_EQ(vorlen_backbuffer[0], 4u);
  EXPECT_EQ(callbacks.size(), 2u);
}

// The render front draws on the picture it drew last: after a change of the
// timing mode the buffers the new mode draws into hold that picture.
TEST_F(VideoShim, AChangeOfTheTimingModeKeepsThePicture) {
  auto line = [](uint32_t* buffer, Bitu y) { return buffer[y * 640]; };
  host_takes_front();
  frame(1, true);  // internal: line 0 in the back buffer, swapped in
  session.core_timing = CORE_TIMING_EXTERNAL;
  retro_video_refresh_t saved = host_cb.video_refresh;
  host_cb.video_refresh = record_video;
  uint8_t* pixels = nullptr;
  Bitu pitch = 0;
  ASSERT_TRUE(GFX_StartUpdate(pixels, pitch));
  EXPECT_EQ(vorlen_framebuffers[0][0], 1u) << "buffer 0 has the picture";
  reinterpret_cast<uint32_t*>(pixels)[200 * 640] = 2;  // external: a line of buffer 0
  const uint16_t line200[] = {200, 1, 199};
  GFX_EndUpdate(line200);
  host_cb.video_refresh = saved;
  session.core_timing = CORE_TIMING_INTERNAL_FIXED;
  host_takes_front();
  frame(3, true);
  EXPECT_EQ(vorlen_frontbuffer[0], 3u);
  EXPECT_EQ(line(vorlen_frontbuffer, 200), 2u) << "the external frame's line";
  EXPECT_EQ(line(vorlen_backbuffer, 200), 2u);
}

}  // namespace
