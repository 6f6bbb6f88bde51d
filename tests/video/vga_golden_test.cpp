// Whole frames from register fixtures and video memory contents, against
// committed pictures (VORLEN_WRITE_GOLDEN=1 rewrites them).
#include <cmath>

#include "machine/mem.h"
#include "video/vga_fixture.h"

namespace {

class VgaGolden : public VgaTest {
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

// Every character in all 16 foreground and background colours, 9-dot cells
// with line graphics, and the underline cursor.
TEST_F(VgaGolden, TextAllCharactersAndCursor) {
  Start();
  SetMode(kMode03);
  LoadTextPalette();
  LoadFont8x16();
  Attr(0x10, 0x04);  // line graphics, no blink: 16 background colours
  In(0x3da);
  Out(0x3c0, 0x20);
  for (Bitu i = 0; i < 80 * 25; i++) mem_writew(0xb8000 + 2 * i, 0x0720);
  for (Bitu code = 0; code < 256; code++) {
    const Bitu row = 1 + code / 32, col = 8 + (code % 32) * 2;
    mem_writew(PhysAddr(0xb8000 + 2 * (row * 80 + col)), uint16_t(0x1f00 | code));
  }
  for (Bitu bg = 0; bg < 16; bg++)
    for (Bitu fg = 0; fg < 16; fg++) {
      const Bitu row = 10 + bg, col = 8 + fg * 4;
      const uint16_t attr = uint16_t((bg << 4 | fg) << 8);
      mem_writew(PhysAddr(0xb8000 + 2 * (row * 80 + col)), attr | 'A');
      mem_writew(PhysAddr(0xb8000 + 2 * (row * 80 + col + 1)), attr | 0xc4);  // a line-graphics bar
      mem_writew(PhysAddr(0xb8000 + 2 * (row * 80 + col + 2)), attr | 0xb1);
    }
  constexpr unsigned cursor = 80 * 8 + 40;  // row 8, column 40
  Crtc(0x0e, uint8_t(cursor >> 8));
  Crtc(0x0f, uint8_t(cursor));
  RunToCursorPhase();
  ExpectGolden("vga_text_720x400.png");
}

// Mode 13h with all 256 DAC entries in 16 x 16 blocks.
TEST_F(VgaGolden, Mode13FullPalette) {
  Start();
  SetMode(kMode13);
  for (unsigned i = 0; i < 256; i++) {
    const unsigned r = (i & 0x0f) * 63 / 15, g = (i >> 4) * 63 / 15, b = 63 - (r + g) / 2;
    Dac(uint8_t(i), uint8_t(r), uint8_t(g), uint8_t(b));
  }
  for (unsigned y = 0; y < 200; y++)
    for (unsigned x = 0; x < 320; x++) {
      const unsigned colour = (y * 16 / 200) * 16 + x * 16 / 320;
      const bool edge = x % 20 == 0 || y * 16 % 200 < 16;
      mem_writeb(0xa0000 + y * 320 + x, uint8_t(edge ? 0 : colour));
    }
  RunFrames(2);
  ExpectGolden("vga_mode13_640x400.png");
}

}  // namespace
