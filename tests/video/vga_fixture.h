// The video adapter on a test board: guest memory, ports, the event queue
// on fake time, the adapter built for a chosen machine and chipset, and a
// render front that records what the adapter hands it.
//
// Registers are programmed through the real ports and video memory through
// the guest memory functions, as a guest would.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "support/vga_board.h"
#include "video/render.h"
#include "video/vga.h"

// What the adapter gives the render front.
struct RecordedSize {
  Bitu width, height, bpp;
  float fps;
  double ratio;
  bool double_width, double_height;
};

struct RecordingRender {
  std::vector<RecordedSize> sizes;
  int starts = 0;          // frames started
  int completed = 0;       // frames ended with abort false
  int aborted = 0;         // frames ended with abort true
  int end_calls = 0;       // every EndUpdate, also outside a frame
  bool accept = true;      // StartUpdate answers true
  bool updating = false;
  std::vector<std::vector<uint8_t>> lines;       // the frame being drawn
  std::vector<std::vector<uint8_t>> last_frame;  // the last completed frame
  uint8_t frame_count = 0;  // the cursor/blink frame counter of the frame drawn
  uint8_t last_count = 0;   // that of the last completed frame
  std::array<std::array<uint8_t, 3>, 256> pal{};
  int pal_writes = 0;

  // Bytes per line of the current size.
  Bitu line_bytes() const;
};
extern RecordingRender* recorder;

// Puts a recording render front in place of the real one for its lifetime.
class RecordingFront {
public:
  explicit RecordingFront(RecordingRender& render);
  ~RecordingFront();
  RecordingFront(RecordingFront const&) = delete;
  RecordingFront& operator=(RecordingFront const&) = delete;

private:
  VGA_RenderFront saved_front;
  ScalerLineFunction saved_line;
};

class VgaTest : public ::testing::Test, public VgaPortAccess {
protected:
  // The adapter of the given machine; call Start in the test or in SetUp.
  void Start(MachineType m = MCH_VGA, SVGACards card = SVGA_None);
  void TearDown() override;

  void SetMode(ModeRegisters const& m) { adapter->SetMode(m); }
  void SetS3Lin8() { adapter->SetS3Lin8(); }
  void SetOtherMode(uint8_t mode) { adapter->SetOtherMode(mode); }
  FakeTime& Time() { return adapter->board->time; }
  void RunMs(double ms) { Time().AdvanceMs(ms); }
  // Runs until `frames` more frames have completed.
  void RunFrames(int frames);

  // The last completed frame as RGB rows, doubled as the adapter asked.
  std::vector<uint8_t> FrameRgb(Bitu& width, Bitu& height) const;
  // Compares the last frame against tests/data/<name>; VORLEN_WRITE_GOLDEN=1
  // writes it instead.
  void ExpectGolden(std::string const& name);

  RecordingRender render;
  std::unique_ptr<RecordingFront> front;
  std::unique_ptr<VgaBoard> adapter;
};
