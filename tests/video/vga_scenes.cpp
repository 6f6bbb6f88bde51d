// The pictures the golden frames show: each programs a mode through the
// ports and fills video memory as a guest would.
#include "video/vga_scenes.h"

#include <algorithm>
#include <cmath>

#include "machine/mem.h"
#include "video/vga.h"

namespace {

using P = VgaPortAccess;

// Every character in all 16 foreground and background colours, 9-dot cells
// with line graphics, and the underline cursor.
void draw_text(VgaBoard& adapter) {
  adapter.SetMode(kMode03);
  P::LoadTextPalette();
  P::LoadFont8x16();
  P::Attr(0x10, 0x04);  // line graphics, no blink: 16 background colours
  P::EnableDisplay();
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
  P::Crtc(0x0e, uint8_t(cursor >> 8));
  P::Crtc(0x0f, uint8_t(cursor));
}

// Mode 13h with all 256 DAC entries in 16 x 16 blocks.
void draw_mode13(VgaBoard& adapter) {
  adapter.SetMode(kMode13);
  for (unsigned i = 0; i < 256; i++) {
    const unsigned r = (i & 0x0f) * 63 / 15, g = (i >> 4) * 63 / 15, b = 63 - (r + g) / 2;
    P::Dac(uint8_t(i), uint8_t(r), uint8_t(g), uint8_t(b));
  }
  for (unsigned y = 0; y < 200; y++)
    for (unsigned x = 0; x < 320; x++) {
      const unsigned colour = (y * 16 / 200) * 16 + x * 16 / 320;
      const bool edge = x % 20 == 0 || y * 16 % 200 < 16;
      mem_writeb(0xa0000 + y * 320 + x, uint8_t(edge ? 0 : colour));
    }
}

// Mode 12h drawn through the planar write modes: bars in write mode 2, a
// set/reset checker in write mode 0, a disc in write mode 3, an XOR band
// over latched data, and a block copied through the latches (write mode 1).
void draw_planar(VgaBoard& adapter) {
  adapter.SetMode(kMode12);
  P::LoadTextPalette();
  auto at = [](unsigned x, unsigned y) { return LinearAddr(0xa0000 + y * 80 + x / 8); };
  // Colour bars: the CPU byte's low nibble is the colour of every pixel.
  P::Gfx(5, 0x02);
  for (unsigned y = 0; y < 200; y++)
    for (unsigned x = 0; x < 640; x += 8) mem_writeb(at(x, y), uint8_t(x / 40));
  // Checker of light red on blue: set/reset gives the colour, the bit mask
  // the pixels (the latches keep the others).
  P::Gfx(5, 0x00);
  P::Gfx(1, 0x0f);
  for (unsigned y = 200; y < 480; y++)
    for (unsigned x = 0; x < 320; x += 8) {
      P::Gfx(0, 0x01);
      P::Gfx(8, 0xff);
      mem_readb(at(x, y));
      mem_writeb(at(x, y), 0);
      P::Gfx(0, 0x0c);
      P::Gfx(8, ((y / 16) & 1) ? 0xf0 : 0x0f);
      mem_readb(at(x, y));
      mem_writeb(at(x, y), 0);
    }
  // A yellow disc: in write mode 3 the rotated CPU byte masks the bit mask.
  P::Gfx(1, 0x00);
  P::Gfx(5, 0x03);
  P::Gfx(8, 0xff);
  P::Gfx(0, 0x0e);
  P::Gfx(3, 0x01);  // rotate right by 1: the data is given one pixel early
  for (unsigned y = 200; y < 480; y++)
    for (unsigned x = 320; x < 640; x += 8) {
      uint8_t bits = 0;
      for (unsigned i = 0; i < 8; i++) {
        const int dx = int(x + i) - 480, dy = int(y) - 340;
        if (dx * dx + dy * dy < 120 * 120) bits |= uint8_t(0x80 >> i);
      }
      mem_readb(at(x, y));
      mem_writeb(at(x, y), uint8_t(bits << 1 | bits >> 7));
    }
  P::Gfx(3, 0x00);
  // An XOR band across the checker and the disc: colour 0Fh XORed in.
  P::Gfx(5, 0x00);
  P::Gfx(1, 0x0f);
  P::Gfx(0, 0x0f);
  P::Gfx(3, 0x18);
  for (unsigned y = 320; y < 360; y++)
    for (unsigned x = 160; x < 480; x += 8) {
      mem_readb(at(x, y));
      mem_writeb(at(x, y), 0);
    }
  P::Gfx(3, 0x00);
  P::Gfx(1, 0x00);
  // Copy the left bars into a block below them through the latches.
  P::Gfx(5, 0x01);
  for (unsigned y = 0; y < 40; y++)
    for (unsigned x = 0; x < 160; x += 8) mem_writeb(at(x + 40, y + 210), mem_readb(at(x, y)));
  P::Gfx(5, 0x00);
}

// S3 640x480 in 256 colours: the upper half written through the linear
// frame buffer in dwords, the lower half through 64 KB banks.
void draw_s3_lin8(VgaBoard& adapter) {
  adapter.SetS3Lin8();
  for (unsigned i = 0; i < 256; i++) {
    const unsigned hue = i % 64, band = i / 64;
    const uint8_t level = uint8_t(hue);
    switch (band) {
      case 0: P::Dac(uint8_t(i), level, 0, 0); break;
      case 1: P::Dac(uint8_t(i), 0, level, 0); break;
      case 2: P::Dac(uint8_t(i), 0, 0, level); break;
      default: P::Dac(uint8_t(i), level, level, level); break;
    }
  }
  auto colour = [](unsigned x, unsigned y) -> uint8_t {
    const unsigned band = y < 240 ? (x < 320 ? 0 : 1) : (x < 320 ? 2 : 3);
    const int dx = int(x % 320) - 160, dy = int(y % 240) - 120;
    const unsigned ring = unsigned(std::sqrt(double(dx * dx + dy * dy))) / 2;
    return uint8_t(band * 64 + (63 - std::min(ring, 63u)));
  };
  for (unsigned y = 0; y < 240; y++)
    for (unsigned x = 0; x < 640; x += 4) {
      uint32_t v = 0;
      for (unsigned i = 0; i < 4; i++) v |= uint32_t(colour(x + i, y)) << (8 * i);
      mem_writed(0xc0000000u + y * 640 + x, v);
    }
  for (unsigned y = 240; y < 480; y++)
    for (unsigned x = 0; x < 640; x++) {
      const unsigned offset = y * 640 + x;
      if ((offset & 0xffff) == 0 || (y == 240 && x == 0)) P::Crtc(0x6a, uint8_t(offset >> 16));
      mem_writeb(0xa0000 + (offset & 0xffff), colour(x, y));
    }
}

}  // namespace

const Scene kScenes[6] = {
    {"text", "vga_text_720x400.png", MCH_VGA, SVGA_None, draw_text, true},
    {"text_s3", "vga_text_s3_640x400.png", MCH_VGA, SVGA_S3Trio, draw_text, true},
    {"mode13", "vga_mode13_640x400.png", MCH_VGA, SVGA_None, draw_mode13, false},
    {"mode13_s3", "vga_mode13_s3_640x400.png", MCH_VGA, SVGA_S3Trio, draw_mode13, false},
    {"planar", "vga_planar_640x480.png", MCH_VGA, SVGA_None, draw_planar, false},
    {"s3_lin8", "vga_s3_lin8_640x480.png", MCH_VGA, SVGA_S3Trio, draw_s3_lin8, false},
};
