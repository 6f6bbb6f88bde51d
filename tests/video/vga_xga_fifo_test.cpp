// The S3 engine's time and its FIFO: a command keeps the engine busy for
// the time its pixels take and is drawn over that time, a few lines at
// once, leaving the same memory as if drawn in one go; writes sent while
// it draws wait in the FIFO in order, and a guest that sends commands
// without waiting is held at a full FIFO while frames go on.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "cpu/cpu.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "support/video_bios_machine.h"
#include "video/xga_fixture.h"
#include "video/xga_reference.h"

namespace {

constexpr uint16_t kStatusIdle = 0x0400;  // FIFO empty, not busy
constexpr uint16_t kStatusBusy = 0x0200;

class XgaFifo : public XgaTest {
protected:
  // The accelerator in LIN8 (CR50 00h) or LIN32 (30h) at 1024 pixels a
  // line, video memory filled with noise.
  void Mode(uint8_t cr50) {
    AccelMode(cr50);
    MmioOn();
    std::mt19937 rng(cr50 + 7);
    for (uint32_t i = 0; i < vga.vmem_size; i++) vga.memory.linear[i] = uint8_t(rng());
  }
  XgaReference Reference(unsigned pixel_bytes) const {
    XgaReference r(vga.vmem_size, pixel_bytes, 1024);
    std::memcpy(r.memory.data(), vga.memory.linear, vga.vmem_size);
    return r;
  }
  static bool SameMemory(const XgaReference& r) {
    return std::memcmp(vga.memory.linear, r.memory.data(), vga.vmem_size) == 0;
  }
  // A write as the guest sends it, without waiting for the engine.
  static void Send(Bitu port, uint16_t v) { IO_WriteW(port, v); }
  static uint16_t Status() { return IO_ReadW(0x9ae8); }
  void Run(double ms) { Time().AdvanceMs(ms); }
};

struct TimedCase {
  const char* name;
  uint8_t cr50;
  uint16_t command;
  uint16_t pix_cntl;
  double ms;  // the engine's time for 1024 x 256 pixels
};

class XgaTimed : public XgaFifo, public ::testing::WithParamInterface<TimedCase> {};

// 1024 x 256 pixels: fills take 128 KB a millisecond, blits and pattern
// fills 64 KB. Blits overlap their source, down and to the right, and are
// walked backwards from the bottom right.
TEST_P(XgaTimed, CommandTakesItsTimeAndDrawsAsInOneGo) {
  const TimedCase& c = GetParam();
  Mode(c.cr50);
  XgaReference r = Reference(c.cr50 == 0x30 ? 4 : 1);
  const uint32_t fore = 0x89abcdef & r.mask, back = 0x01234567 & r.mask;
  MmioD(0x8124, fore);
  MmioD(0x8120, back);
  const uint16_t kind = c.command >> 13;
  OutW(0xbae8, kind == 2 ? 0x25 : 0x67);  // fills: XOR the colour; else copy the screen
  OutW(0xb6e8, 0x25);                     // colour match on the background: XOR the foreground colour
  Multi(0xa, c.pix_cntl);
  switch (kind) {
    case 2: Position(10, 20); break;
    case 6:
      Position(10 + 1023, 20 + 255);
      Destination(16 + 1023, 30 + 255);
      break;
    default:
      Position(0, 0);
      Destination(16, 30);
      break;
  }
  Size(1024, 256);
  const double start = Time().Now();
  Send(0x9ae8, c.command);
  EXPECT_EQ(kStatusIdle | kStatusBusy, Status()) << "busy with the FIFO empty";
  EXPECT_FALSE(SameMemory(r)) << "the first lines are drawn at once";
  Run(c.ms * 0.9 - (Time().Now() - start));
  EXPECT_TRUE(Status() & kStatusBusy) << "still busy before its time";
  Run(c.ms * 1.1 - (Time().Now() - start));
  EXPECT_EQ(kStatusIdle, Status()) << "done after its time";

  if (kind == 2) {
    r.Fill(10, 20, 1024, 256, 1, 1, 5, fore);
  } else if (kind == 7) {
    r.Pattern(0, 0, 16, 30, 1024, 256, false, 0, 0);
  } else if (c.pix_cntl == 0) {
    r.Blit(10 + 1023, 20 + 255, 16 + 1023, 30 + 255, 1024, 256, -1, -1, 7);
  } else {
    for (int64_t j = 0; j < 256; j++)
      for (int64_t i = 0; i < 1024; i++) {
        const uint32_t s = r.Get(10 + 1023 - i, 20 + 255 - j);
        if (s == back) r.Draw(16 + 1023 - i, 30 + 255 - j, 5, fore);
        else r.Draw(16 + 1023 - i, 30 + 255 - j, 7, s);
      }
  }
  EXPECT_TRUE(SameMemory(r));
}

INSTANTIATE_TEST_SUITE_P(
    Xga, XgaTimed,
    ::testing::Values(TimedCase{"fill8", 0x00, 0x40b1, 0, 2.0}, TimedCase{"fill32", 0x30, 0x40b1, 0, 8.0},
                      TimedCase{"blit8", 0x00, 0xc011, 0, 4.0}, TimedCase{"blit32", 0x30, 0xc011, 0, 16.0},
                      TimedCase{"match8", 0x00, 0xc011, 0x0c0, 4.0}, TimedCase{"pattern8", 0x00, 0xe0b1, 0, 4.0}),
    [](auto const& info) { return std::string(info.param.name); });

// Behind a command in progress a second command waits in the FIFO, and so
// do the register writes after it: the second fill takes the colour that
// was written before it, not the one after.
TEST_F(XgaFifo, WritesWaitInOrderBehindTheCommandInProgress) {
  Mode(0x00);
  XgaReference r = Reference(1);
  OutW(0xbae8, 0x27);
  Multi(0xa, 0);
  OutW(0xa6e8, 0x11);
  Position(0, 0);
  Size(1024, 512);  // 4 ms
  Send(0x9ae8, 0x40b1);
  r.Fill(0, 0, 1024, 512, 1, 1, 7, 0x11);
  // Registers written while nothing waits take effect at once.
  Send(0xa6e8, 0x22);
  Send(0x86e8, 100);
  Send(0x82e8, 100);
  Send(0x96e8, 49);
  Send(0xbee8, 39);
  EXPECT_EQ(0x22u, xga.fore_color);
  EXPECT_EQ(kStatusIdle | kStatusBusy, Status());
  Send(0x9ae8, 0x40b1);
  r.Fill(100, 100, 50, 40, 1, 1, 7, 0x22);
  EXPECT_EQ(kStatusBusy | 0x80, Status()) << "one slot taken";
  Send(0xa6e8, 0x33);
  Send(0x86e8, 7);
  EXPECT_EQ(kStatusBusy | 0xe0, Status()) << "three slots taken";
  EXPECT_EQ(0x22u, xga.fore_color) << "queued behind the command";
  EXPECT_EQ(100, xga.cur_x);
  Run(4.5);
  EXPECT_EQ(kStatusIdle, Status());
  EXPECT_EQ(0x33u, xga.fore_color);
  EXPECT_EQ(7, xga.cur_x);
  EXPECT_EQ(140, xga.cur_y) << "the second fill moved the position before the write after it";
  EXPECT_TRUE(SameMemory(r));
}

// Pixel data for a rectangle from CPU data waits behind a command in
// progress too, and is drawn after it.
TEST_F(XgaFifo, PixelDataWaitsBehindTheCommandInProgress) {
  Mode(0x00);
  XgaReference r = Reference(1);
  OutW(0xbae8, 0x27);
  Multi(0xa, 0);
  OutW(0xa6e8, 0x44);
  Position(0, 0);
  Size(1024, 256);
  Send(0x9ae8, 0x40b1);
  r.Fill(0, 0, 1024, 256, 1, 1, 7, 0x44);
  Send(0xbae8, 0x47);  // the colour from CPU data
  Send(0x86e8, 3);
  Send(0x82e8, 2);
  Send(0x96e8, 3);
  Send(0xbee8, 0);
  Send(0x9ae8, 0x4331);  // rectangle from 16-bit CPU data, 4 x 1
  Send(0xe2e8, 0x0201);
  Send(0xe2e8, 0x0403);
  const uint32_t pixels[4] = {1, 2, 3, 4};
  r.Image(3, 2, 4, 1, pixels);
  Run(3);
  EXPECT_EQ(kStatusIdle, Status());
  EXPECT_TRUE(SameMemory(r));
}

// Writes that a string instruction pushes past a full FIFO wait too, up
// to 262,144 of them; the ones after are dropped. The engine then takes
// the waiting ones in order.
TEST_F(XgaFifo, AFloodOfWritesPastTheFifoIsCutAtItsLimit) {
  constexpr int kLimit = 1 << 18;
  Mode(0x00);
  OutW(0xbae8, 0x27);
  Multi(0xa, 0);
  OutW(0xa6e8, 0x55);
  Position(0, 0);
  Size(4096, 4096);  // 128 ms
  Send(0x9ae8, 0x40b1);
  Send(0x9ae8, 0x40b1);  // waits
  Send(0xa6e8, 0x66);    // waits behind it
  for (int i = 0; i < kLimit; i++) Send(0x86e8, uint16_t(i));
  EXPECT_EQ(kStatusBusy | 0xff, Status()) << "the FIFO full";
  Run(300);
  EXPECT_EQ(kStatusIdle, Status());
  EXPECT_EQ(0x66u, xga.fore_color);
  EXPECT_EQ((kLimit - 3) & 0x0fff, xga.cur_x) << "the last write that found room";
  EXPECT_EQ(0x55, vga.memory.linear[vga.vmem_size - 1]) << "both fills are done";
}

// A guest that sends 64 fills of 1024 x 1024 pixels (8 ms each) without
// waiting is held at the full FIFO: it has written only the fills the
// engine's time lets through, the frames go on meanwhile, and the last
// fill is on the screen at the end.
TEST(XgaGuest, BackToBackCommandsHoldTheCpu) {
  VideoBiosMachine m({.render = true});
  static uint16_t written_at_100ms;
  written_at_100ms = 0xffff;
  PIC_AddEvent([](Bitu) { written_at_100ms = mem_readw(0x10003); }, 100.0f, 0, "test: fills written");
  const double start = PIC_FullIndex();
  const size_t frames = m.host->ends.size();
  ASSERT_EQ(BareMachine::kPass, m.RunProgram("s3_flood")) << m.Describe();
  EXPECT_GE(written_at_100ms, 8) << "the engine took fills";
  EXPECT_LE(written_at_100ms, 20) << "the CPU was held at the full FIFO";
  EXPECT_GE(PIC_FullIndex() - start, 64 * 8.0) << "the fills took the engine's time";
  EXPECT_GE(m.host->ends.size() - frames, 20u) << "frames were drawn meanwhile";
  EXPECT_EQ(64, vga.memory.linear[0]);
  EXPECT_EQ(64, vga.memory.linear[640 * 480 - 1]);
}

}  // namespace
