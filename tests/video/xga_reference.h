// A reference of the S3 engine for tests to draw the expected memory with:
// its pixel rules and each drawing operation written out plainly, pixel by
// pixel in the order the engine draws them, from the operation's meaning
// (end points, rectangles, bitmaps) rather than from its registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class XgaReference {
public:
  // `bytes` of video memory with pixels of `pixel_bytes` bytes (a 15-bit
  // mask with `fifteen`), `pitch` pixels a line.
  XgaReference(size_t bytes, unsigned pixel_bytes, int64_t pitch, bool fifteen = false);

  // Raster operation `function` (0-15) of source s and destination d, from
  // its truth table.
  static uint32_t Mix(unsigned function, uint32_t s, uint32_t d);

  uint32_t Get(int64_t x, int64_t y) const;
  void Put(int64_t x, int64_t y, uint32_t pixel);
  void Draw(int64_t x, int64_t y, unsigned function, uint32_t source);

  // w x h pixels from (x, y), lines and pixels stepping by ydir and xdir.
  void Fill(int64_t x, int64_t y, int64_t w, int64_t h, int xdir, int ydir, unsigned function, uint32_t colour);
  // From (x0, y0) to (x1, y1) inclusive, the major axis one pixel a step
  // and the minor one when the error term turns positive (one less going
  // left, so lines drawn either way cover the same pixels).
  void Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, unsigned function, uint32_t colour);
  // `pixels` pixels from (x, y) in direction `dir`, counted in 45 degree
  // steps counterclockwise from +x.
  void Vector(int64_t x, int64_t y, unsigned dir, int64_t pixels, unsigned function, uint32_t colour);
  // The w x h rectangle at (sx, sy) onto (dx, dy), both walked from their
  // given corner by xdir and ydir.
  void Blit(int64_t sx, int64_t sy, int64_t dx, int64_t dy, int64_t w, int64_t h, int xdir, int ydir,
            unsigned function);
  // The 8x8 pattern at (px, py), aligned to the screen, over w x h pixels
  // walked from (dx, dy) by xdir and ydir; with `transparent` its 0 pixels
  // get the background function and colour instead of being copied.
  void Pattern(int64_t px, int64_t py, int64_t dx, int64_t dy, int64_t w, int64_t h, bool transparent,
               unsigned back_function, uint32_t back_colour, int xdir = 1, int ydir = 1);
  // A bitmap, row r at bits[r x row_bytes], the leftmost pixel in bit 7:
  // set bits draw the foreground function and colour, clear ones the
  // background's.
  void Mono(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* bits, size_t row_bytes, unsigned fore_function,
            uint32_t fore_colour, unsigned back_function, uint32_t back_colour);
  // w x h pixels from `pixels`, copied.
  void Image(int64_t x, int64_t y, int64_t w, int64_t h, const uint32_t* pixels);

  std::vector<uint8_t> memory;
  unsigned pixel_bytes;
  uint32_t mask;
  int64_t pitch;
  int64_t left = 0, top = 0, right = 0xfff, bottom = 0xfff;
  bool writes = true;
};
