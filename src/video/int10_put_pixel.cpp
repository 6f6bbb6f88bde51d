// The pixel services of INT 10h (AH=0Ch/0Dh), also used by the character
// services in graphics modes. Each mode type has its own layout; planar
// modes go through the graphics controller so that the adapter's write
// logic does the plane work. Bit 7 of a colour to write asks for XOR.
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

constexpr PhysAddr wrap(Bitu offset) { return PhysAddr(offset & 0xffff); }

void gfx(uint8_t index, uint8_t val) {
  IO_WriteB(0x3ce, index);
  IO_WriteB(0x3cf, val);
}

Bitu columns() { return real_readw(BIOSMEM_SEG, BIOSMEM_NB_COLS); }

// The PCjr's processor page: a 16 KB window from page x 4000h.
PhysAddr pcjr_processor_page() { return PhysAddr(((real_readb(BIOSMEM_SEG, BIOSMEM_CRTCPU_PAGE) >> 3) & 7) * 0x4000); }

PhysAddr cga4_address(uint16_t x, uint16_t y) { return 0xb8000 + wrap((y & 1) * 0x2000 + (y >> 1) * 80 + (x >> 2)); }

PhysAddr tandy16_address(uint16_t x, uint16_t y) {
  const bool high_modes = CurMode->modeNumber >= 0x09;
  const PhysAddr base = high_modes && machine == MCH_PCJR ? pcjr_processor_page() : 0xb8000;
  const Bitu interleave = high_modes ? 0x6000 : 0x2000, lines = high_modes ? 4 : 2;
  return base + wrap(((Bitu(y) * 0x2000) & interleave) + (x >> 1) + (y / lines) * (CurMode->screenWidth >> 1));
}

// The offset in segment A000h wraps at 64 KB, as the BIOS's 16-bit
// arithmetic does: no row, page or column count reaches past the window.
PhysAddr ega_address(uint16_t x, uint16_t y, uint8_t page) {
  return 0xa0000 + wrap((x >> 3) + Bitu(y) * columns() + page * real_readw(BIOSMEM_SEG, BIOSMEM_PAGE_SIZE));
}

bool planar_lin4() { return svgaCard == SVGA_TsengET4K && CurMode->screenWidth <= 800; }

// 256-colour SVGA memory: the S3's linear frame buffer; the chipsets
// without one are reached at the same video memory offset a bank window
// would show, so the guest's bank registers stay as they are.
Bitu lin8_offset(uint16_t x, uint16_t y) { return Bitu(x) + Bitu(y) * columns() * 8; }

void lin8_write(uint16_t x, uint16_t y, uint8_t color) {
  const Bitu offset = lin8_offset(x, y);
  if (svgaCard == SVGA_S3Trio) mem_writeb(PhysAddr(0xc0000000u + offset), color);
  else if (vga.memory.linear && vga.vmem_size) vga.memory.linear[offset % vga.vmem_size] = color;
}

uint8_t lin8_read(uint16_t x, uint16_t y) {
  const Bitu offset = lin8_offset(x, y);
  if (svgaCard == SVGA_S3Trio) return mem_readb(PhysAddr(0xc0000000u + offset));
  if (vga.memory.linear && vga.vmem_size) return vga.memory.linear[offset % vga.vmem_size];
  return 0;
}

// The pixels of mask (bit 7 leftmost) in the byte of x, through set/reset.
void ega_put(uint16_t x, uint16_t y, uint8_t page, uint8_t color, uint8_t mask) {
  IO_WriteB(0x3c4, 0x02);
  IO_WriteB(0x3c5, 0x0f);
  gfx(0x08, mask);
  gfx(0x00, color);
  gfx(0x01, 0x0f);
  if (color & 0x80) gfx(0x03, 0x18);
  const PhysAddr at = ega_address(x, y, page);
  mem_readb(at);  // loads the latches
  mem_writeb(at, 0xff);
  gfx(0x08, 0xff);
  gfx(0x01, 0x00);
  if (color & 0x80) gfx(0x03, 0x00);
}

}  // namespace

void INT10_PutPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t color) {
  switch (CurMode->type) {
    case M_CGA2: {
      const PhysAddr at = 0xb8000 + wrap((x >> 3) + (y >> 1) * 80 + (y & 1) * 0x2000);
      const uint8_t shift = uint8_t(7 - (x & 7));
      const uint8_t bit = uint8_t((color & 1) << shift);
      uint8_t byte = mem_readb(at);
      if (color & 0x80) byte ^= bit;
      else byte = uint8_t((byte & ~(1 << shift)) | bit);
      mem_writeb(at, byte);
      break;
    }
    case M_CGA4:
      if (CurMode->modeNumber == 0x0a) {  // Tandy/PCjr 640x200x4: two bit planes in a word
        const PhysAddr base = machine == MCH_PCJR ? pcjr_processor_page() : 0xb8000;
        const PhysAddr at = base + wrap((x >> 3) * 2 + (y >> 2) * 160 + (y & 3) * 0x2000);
        const uint16_t mask = uint16_t(0x0101 << (7 - (x & 7)));
        const uint16_t bits = uint16_t((((color & 1) ? 0x0001 : 0) | ((color & 2) ? 0x0100 : 0)) << (7 - (x & 7)));
        uint16_t word = mem_readw(at);
        if (color & 0x80) word ^= bits;
        else word = uint16_t((word & ~mask) | bits);
        mem_writew(at, word);
      } else {
        const PhysAddr at = cga4_address(x, y);
        const uint8_t shift = uint8_t((3 - (x & 3)) * 2);
        const uint8_t value = uint8_t((color & 3) << shift);
        uint8_t byte = mem_readb(at);
        if (color & 0x80) byte ^= value;
        else byte = uint8_t((byte & ~(3 << shift)) | value);
        mem_writeb(at, byte);
      }
      break;
    case M_TANDY16: {
      // Colours are cut to four bits, so a neighbouring pixel stays as it was.
      const PhysAddr at = tandy16_address(x, y);
      const uint8_t shift = (x & 1) ? 0 : 4;
      const uint8_t value = uint8_t((color & 0x0f) << shift);
      uint8_t byte = mem_readb(at);
      if (color & 0x80) byte ^= value;
      else byte = uint8_t((byte & ~(0x0f << shift)) | value);
      mem_writeb(at, byte);
      break;
    }
    case M_LIN4:
      if (planar_lin4()) ega_put(x, y, page, color, uint8_t(0x80 >> (x & 7)));
      break;
    case M_EGA: ega_put(x, y, page, color, uint8_t(0x80 >> (x & 7))); break;
    case M_VGA: mem_writeb(0xa0000 + wrap(Bitu(x) + Bitu(y) * 320), color); break;
    case M_LIN8: lin8_write(x, y, color); break;
    default: break;
  }
}

bool INT10_PutPlanarPixels(uint16_t x, uint16_t y, uint8_t page, uint8_t mask, uint8_t color) {
  if (CurMode->type != M_EGA && !(CurMode->type == M_LIN4 && planar_lin4())) return false;
  if (mask) ega_put(x, y, page, color, mask);
  return true;
}

void INT10_GetPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t* color) {
  switch (CurMode->type) {
    case M_CGA2: {
      const PhysAddr at = 0xb8000 + wrap((x >> 3) + (y >> 1) * 80 + (y & 1) * 0x2000);
      *color = (mem_readb(at) >> (7 - (x & 7))) & 1;
      break;
    }
    case M_CGA4:  // mode 0Ah is read through the same layout
      *color = (mem_readb(cga4_address(x, y)) >> ((3 - (x & 3)) * 2)) & 3;
      break;
    case M_TANDY16: {
      const uint8_t byte = mem_readb(tandy16_address(x, y));
      *color = (x & 1) ? byte & 0x0f : byte >> 4;
      break;
    }
    case M_EGA: {
      const PhysAddr at = ega_address(x, y, page);
      const uint8_t shift = uint8_t(7 - (x & 7));
      uint8_t value = 0;
      for (uint8_t plane = 0; plane < 4; plane++) {
        gfx(0x04, plane);
        value |= uint8_t(((mem_readb(at) >> shift) & 1) << plane);
      }
      *color = value;
      break;
    }
    case M_VGA: *color = mem_readb(0xa0000 + wrap(Bitu(x) + Bitu(y) * 320)); break;
    case M_LIN8: *color = lin8_read(x, y); break;
    default: break;
  }
}
