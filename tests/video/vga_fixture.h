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
#include "support/guest_memory.h"
#include "support/test_board.h"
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

// One standard mode's registers, written in the BIOS order.
struct ModeRegisters {
  uint8_t misc;
  std::array<uint8_t, 5> seq;
  std::array<uint8_t, 25> crtc;
  std::array<uint8_t, 9> gfx;
  std::array<uint8_t, 21> attr;
};
extern const ModeRegisters kMode03;  // 80x25 text, 9x16 cells
extern const ModeRegisters kMode12;  // 640x480 16 colours
extern const ModeRegisters kMode13;  // 320x200 256 colours
extern const ModeRegisters kMode10;  // EGA 640x350 16 colours

class VgaTest : public ::testing::Test {
protected:
  // The adapter of the given machine; call Start in the test or in SetUp.
  void Start(MachineType m = MCH_VGA, SVGACards card = SVGA_None);
  void TearDown() override;

  static void Out(Bitu port, uint8_t val);
  static uint8_t In(Bitu port);
  static void Seq(uint8_t index, uint8_t val);
  static void Crtc(uint8_t index, uint8_t val);
  static void Gfx(uint8_t index, uint8_t val);
  static void Attr(uint8_t index, uint8_t val);
  static uint8_t ReadSeq(uint8_t index);
  static uint8_t ReadCrtc(uint8_t index);
  static uint8_t ReadGfx(uint8_t index);
  static uint8_t ReadAttr(uint8_t index);
  static void Dac(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
  // Line compare with its overflow bits (CRTC 07h bit 4, 09h bit 6).
  static void SetLineCompare(Bitu line);

  // Programs a mode and runs until its timing is set up (the pending
  // re-timing has run).
  void SetMode(ModeRegisters const& m);
  // The standard EGA palette of the 16 text/planar colours into the DAC.
  static void LoadTextPalette();
  // The 8x16 font into plane 2 at block 0.
  static void LoadFont8x16();

  void RunMs(double ms) { board->time.AdvanceMs(ms); }
  // Runs until `frames` more frames have completed.
  void RunFrames(int frames);

  // The last completed frame as RGB rows, doubled as the adapter asked.
  std::vector<uint8_t> FrameRgb(Bitu& width, Bitu& height) const;
  // Compares the last frame against tests/data/<name>; VORLEN_WRITE_GOLDEN=1
  // writes it instead.
  void ExpectGolden(std::string const& name);

  std::unique_ptr<GuestMemory> memory;
  std::unique_ptr<TestBoard> board;
  std::unique_ptr<Section_prop> section;
  RecordingRender render;

private:
  MachineType saved_machine = MCH_VGA;
  SVGACards saved_card = SVGA_None;
  VGA_RenderFront saved_front{};
};
