// The S3 accelerator on the test adapter: the S3 in 640x480 LIN8 with the
// frame buffer at C0000000h, its registers reached through the ports or
// through the MMIO window at A0000h (or 16 MB above the frame buffer), as a
// driver would. After every write the helpers wait (in emulated time) for
// the engine as a driver polls it, so that what a command drew can be
// looked at next.
#pragma once

#include <cstdint>

#include "machine/inout.h"
#include "machine/mem.h"
#include "video/vga_fixture.h"
#include "video/vga_xga.h"

class XgaTest : public VgaTest {
protected:
  void SetUp() override {
    Start(MCH_VGA, SVGA_S3Trio);
    SetS3Lin8();
    time_ = &Time();
  }

  // Lets emulated time pass while the engine reports busy.
  static void WaitForEngine() {
    while (XGA_Status() & 0x0200) time_->AdvanceMs(0.25);
  }

  // CR50's colour mode and width bits for the accelerator.
  static void AccelMode(uint8_t cr50) { Crtc(0x50, cr50); }
  static void MmioOn() { Crtc(0x53, 0x10); }

  static void OutW(Bitu port, uint16_t v) {
    IO_WriteW(port, v);
    WaitForEngine();
  }
  static void OutD(Bitu port, uint32_t v) {
    IO_WriteD(port, v);
    WaitForEngine();
  }
  static uint16_t InW(Bitu port) { return IO_ReadW(port); }
  static uint8_t InB(Bitu port) { return IO_ReadB(port); }

  static constexpr PhysAddr kMmio = 0xa0000;
  static constexpr PhysAddr kLfbMmio = 0xc1000000;
  static void MmioW(Bitu offset, uint16_t v) {
    mem_writew(kMmio + LinearAddr(offset), v);
    WaitForEngine();
  }
  static void MmioD(Bitu offset, uint32_t v) {
    mem_writed(kMmio + LinearAddr(offset), v);
    WaitForEngine();
  }
  static void MmioB(Bitu offset, uint8_t v) {
    mem_writeb(kMmio + LinearAddr(offset), v);
    WaitForEngine();
  }
  static uint16_t MmioReadW(Bitu offset) { return mem_readw(kMmio + LinearAddr(offset)); }

  // Multifunction register: index in bits 12-15.
  static void Multi(unsigned index, uint16_t v) { OutW(0xbee8, uint16_t(index << 12 | (v & 0x0fff))); }
  static void Scissors(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
    Multi(2, left);
    Multi(1, top);
    Multi(4, right);
    Multi(3, bottom);
  }
  static void Position(uint16_t x, uint16_t y) {
    OutW(0x86e8, x);
    OutW(0x82e8, y);
  }
  static void Destination(uint16_t x, uint16_t y) {
    OutW(0x8ee8, x);
    OutW(0x8ae8, y);
  }
  static void Size(uint16_t width, uint16_t height) {
    OutW(0x96e8, uint16_t(width - 1));
    Multi(0, uint16_t(height - 1));
  }
  static uint8_t Pixel8(Bitu x, Bitu y) { return vga.memory.linear[y * 640 + x]; }

  static inline FakeTime* time_ = nullptr;
};
