/*
 * Draws expected pictures into a byte vector that plays the part of video memory. The operations
 * turn their shapes into coordinates and pass one pixel at a time to Draw, which reads the
 * destination with Get, combines it with the source in Mix and stores the result with Put. Put
 * alone applies the write switch, the scissor and the pixel mask, so reads reach outside the
 * scissor. As each pixel is stored at once, later pixels of the same operation see the earlier
 * ones.
 */
#include "video/xga_reference.h"

#include <cmath>
#include <cstdlib>

namespace {

// Bit (s x 2 + d) of entry f is the result for source bit s and
// destination bit d.
constexpr uint8_t kTruthTables[16] = {
    0x5,  // not D
    0x0,  // 0
    0xf,  // 1
    0xa,  // D
    0x3,  // not S
    0x6,  // S xor D
    0x9,  // not (S xor D)
    0xc,  // S
    0x7,  // not (S and D)
    0xb,  // not S or D
    0xd,  // S or not D
    0xe,  // S or D
    0x8,  // S and D
    0x4,  // S and not D
    0x2,  // not S and D
    0x1,  // not (S or D)
};

}  // namespace

// Four-byte pixels get their mask as a constant because shifting a 32-bit one by 32 is undefined;
// two bytes give (1 << 16) - 1 = FFFFh.
XgaReference::XgaReference(size_t bytes, unsigned pixel_bytes, int64_t pitch, bool fifteen)
    : memory(bytes, 0),
      pixel_bytes(pixel_bytes),
      mask(fifteen ? 0x7fff : pixel_bytes == 4 ? 0xffffffff : (1u << (8 * pixel_bytes)) - 1),
      pitch(pitch) {}

uint32_t XgaReference::Mix(unsigned function, uint32_t s, uint32_t d) {
  // Each bit takes the table's entry for its (s, d) pair.
  const uint8_t table = kTruthTables[function & 15];
  auto all = [table](unsigned row) { return (table >> row) & 1 ? 0xffffffffu : 0u; };
  // The four products split the bits by their (s, d) pair, and exactly one covers each bit.
  // Function 5 has table 6h, rows 1 and 2, which leaves (~s & d) | (s & ~d), the exclusive or.
  return (~s & ~d & all(0)) | (~s & d & all(1)) | (s & ~d & all(2)) | (s & d & all(3));
}

uint32_t XgaReference::Get(int64_t x, int64_t y) const {
  const uint64_t at = uint64_t(uint32_t(y * pitch + x)) * pixel_bytes;
  if (at + pixel_bytes > memory.size()) return 0;
  uint32_t v = 0;
  for (unsigned i = 0; i < pixel_bytes; i++) v |= uint32_t(memory[at + i]) << (8 * i);
  return v;
}

void XgaReference::Put(int64_t x, int64_t y, uint32_t pixel) {
  // The scissor edges are inclusive: with left = right = 5, column 5 is still drawn.
  if (!writes || x < left || x > right || y < top || y > bottom) return;
  const uint64_t at = uint64_t(uint32_t(y * pitch + x)) * pixel_bytes;
  if (at + pixel_bytes > memory.size()) return;
  pixel &= mask;
  for (unsigned i = 0; i < pixel_bytes; i++) memory[at + i] = uint8_t(pixel >> (8 * i));
}

void XgaReference::Draw(int64_t x, int64_t y, unsigned function, uint32_t source) {
  Put(x, y, Mix(function, source, Get(x, y)));
}

void XgaReference::Fill(int64_t x, int64_t y, int64_t w, int64_t h, int xdir, int ydir, unsigned function,
                        uint32_t colour) {
  for (int64_t j = 0; j < h; j++)
    for (int64_t i = 0; i < w; i++) Draw(x + i * xdir, y + j * ydir, function, colour);
}

void XgaReference::Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, unsigned function, uint32_t colour) {
  const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
  const int64_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
  const bool y_major = dy > dx;
  const int64_t major_len = y_major ? dy : dx, minor_len = y_major ? dx : dy;
  // From (0, 0) to (4, 2) the error starts at 2 x 2 - 4 = 0, and the pixels are (0,0), (1,0),
  // (2,1), (3,1), (4,2).
  int64_t error = 2 * minor_len - major_len - (x1 < x0 ? 1 : 0);
  int64_t x = x0, y = y0;
  for (int64_t i = 0; i <= major_len; i++) {
    Draw(x, y, function, colour);
    if (error > 0) {
      if (y_major) x += sx;
      else y += sy;
      error -= 2 * major_len;
    }
    if (y_major) y += sy;
    else x += sx;
    error += 2 * minor_len;
  }
}

void XgaReference::Vector(int64_t x, int64_t y, unsigned dir, int64_t pixels, unsigned function, uint32_t colour) {
  const double angle = double(dir) * M_PI / 4;
  // Rounding turns the diagonals' 0.707 into a full step, and y is negated because lines count
  // downwards: dir 1 steps (1, -1).
  const int64_t step_x = std::lround(std::cos(angle)), step_y = -std::lround(std::sin(angle));
  for (int64_t i = 0; i < pixels; i++) Draw(x + i * step_x, y + i * step_y, function, colour);
}

// Source and destination may overlap, so the directions matter: moving a row right by one pixel
// with xdir 1 smears its first pixel across, while xdir -1 from the right end keeps it whole.
void XgaReference::Blit(int64_t sx, int64_t sy, int64_t dx, int64_t dy, int64_t w, int64_t h, int xdir, int ydir,
                        unsigned function) {
  for (int64_t j = 0; j < h; j++)
    for (int64_t i = 0; i < w; i++)
      Draw(dx + i * xdir, dy + j * ydir, function, Get(sx + i * xdir, sy + j * ydir));
}

void XgaReference::Pattern(int64_t px, int64_t py, int64_t dx, int64_t dy, int64_t w, int64_t h, bool transparent,
                           unsigned back_function, uint32_t back_colour, int xdir, int ydir) {
  for (int64_t j = 0; j < h; j++)
    for (int64_t i = 0; i < w; i++) {
      const int64_t tx = dx + i * xdir, ty = dy + j * ydir;
      // The low three bits of the screen position pick the pattern pixel, so a rectangle starting
      // at x = 10 begins with pattern column 2.
      const uint32_t p = Get(px + (tx & 7), py + (ty & 7));
      if (transparent && p == 0) Draw(tx, ty, back_function, back_colour);
      else Draw(tx, ty, 7, p);
    }
}

void XgaReference::Mono(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* bits, size_t row_bytes,
                        unsigned fore_function, uint32_t fore_colour, unsigned back_function, uint32_t back_colour) {
  for (int64_t j = 0; j < h; j++)
    for (int64_t i = 0; i < w; i++) {
      const bool set = (bits[size_t(j) * row_bytes + size_t(i / 8)] >> (7 - i % 8)) & 1;
      if (set) Draw(x + i, y + j, fore_function, fore_colour);
      else Draw(x + i, y + j, back_function, back_colour);
    }
}

void XgaReference::Image(int64_t x, int64_t y, int64_t w, int64_t h, const uint32_t* pixels) {
  for (int64_t j = 0; j < h; j++)
    for (int64_t i = 0; i < w; i++) Draw(x + i, y + j, 7, pixels[j * w + i]);
}
