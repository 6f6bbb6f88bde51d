// Line drawers: one scan line of video memory to one line of pixels in the
// format announced to the render front (8-bit palette indices, or 15, 16
// or 32-bit colour). A drawer gets the line's memory address and its line
// within the character row, and returns its pixels: in place in video
// memory when nothing needs converting, else in TempLine, which the render
// front consumes before the next call.
//
// Also here: text blink, the text cursor and the S3 hardware cursor.
//
// The text drawers prepare a row's characters once for all its lines, and
// the 16-bit linear drawer copies a line drawn again (double scan); both
// check per call that what they prepared from is unchanged.
//
// Every offset a drawer reads is masked to the memory it reads; TempLine
// holds the widest line any drawer writes (512 character clocks of 8 LIN32
// pixels) and the slack the render front's 8-byte compares read past it.
#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/vorlen.h"
#include "video/vga.h"

alignas(16) uint8_t TempLine[VGA_MAX_LINE_BYTES + VGA_LINE_SLACK];
uint32_t FontMask[2] = {0xffffffff, 0xffffffff};
VGA_Line_Handler VGA_LineDrawer = VGA_Draw_Linear_Line;

namespace {

// A line's source bytes where they wrap at the mask.
alignas(16) uint8_t WrapSource[VGA_MAX_LINE_BYTES + VGA_LINE_SLACK];

// The Tandy and PCjr page windows are at most 128 KB; their drawers stay in
// them whatever the CRTC counts say.
constexpr Bitu BANK_WINDOW_MASK = 0x1ffff;

void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Four font bits (leftmost pixel first) as four 16-bit pixel masks.
constexpr std::array<uint64_t, 16> FONT_MASKS_16 = [] {
  std::array<uint64_t, 16> t{};
  for (unsigned i = 0; i < 16; i++)
    for (unsigned p = 0; p < 4; p++)
      if (i & (8u >> p)) t[i] |= uint64_t(0xffff) << (16 * p);
  return t;
}();

// A font byte as eight 16-bit pixel masks in two words, and its last bit
// as a mask (what a repeated ninth pixel shows).
struct FontMasks16 {
  uint64_t left, right, last;
};
constexpr std::array<FontMasks16, 256> FONT_BYTE_MASKS_16 = [] {
  std::array<FontMasks16, 256> t{};
  for (unsigned i = 0; i < 256; i++) t[i] = {FONT_MASKS_16[i >> 4], FONT_MASKS_16[i & 0x0f], (i & 1) ? ~0ull : 0};
  return t;
}();

// A font byte as eight 8-bit pixel masks, leftmost pixel in the lowest
// byte (the two halves of TXT_Font_Table).
const std::array<uint64_t, 256> FONT_MASKS_8 = [] {
  std::array<uint64_t, 256> t{};
  for (unsigned i = 0; i < 256; i++) t[i] = TXT_Font_Table[i >> 4] | uint64_t(TXT_Font_Table[i & 0x0f]) << 32;
  return t;
}();

// The characters of the last text row drawn, prepared for its lines: a
// row's lines share characters, attributes and colours and differ only in
// the font row. Each line checks that the source bytes and everything the
// preparation read are still the same, so memory or registers changed
// between two lines are seen. Per character: its glyph, the background
// pixels and the bits in which the foreground differs from them.
// At most 513 characters come from the registers (512 and one for panning).
constexpr Bitu ROW_CHARS = 528;

struct TextRow {
  bool valid = false;
  bool underlined = false;  // attribute 01h cells show their foreground (the underline row)
  Bitu chars = 0;
  uint8_t const* fonts[2] = {};
  uint64_t colours[16] = {};  // the 16-bit colours or the 8-bit backgrounds it was made with
  uint32_t font_masks[2] = {};
  bool blinking = false, blink_phase = false, line_graphics = false;
  uint8_t source[2 * ROW_CHARS];
  struct Cell {
    uint8_t const* glyph;
    uint64_t background, difference;
    uint64_t ninth_difference;  // the difference when the ninth pixel repeats the eighth (line graphics), or 0
  } cells[ROW_CHARS];
};
TextRow row16, underline16, row8;

// Whether `row` was made from these source bytes and state.
bool row_matches(TextRow const& row, uint8_t const* src, Bitu chars, uint64_t const* colours) {
  const VGA_Frame& f = vga.frame;
  return row.valid && row.chars == chars && row.fonts[0] == f.font_table[0] && row.fonts[1] == f.font_table[1] &&
         row.font_masks[0] == FontMask[0] && row.font_masks[1] == FontMask[1] && row.blinking == f.blinking &&
         row.blink_phase == f.blink_phase && row.line_graphics == ((vga.attribute.mode_control & 0x04) != 0) &&
         std::memcmp(row.colours, colours, sizeof(row.colours)) == 0 && std::memcmp(row.source, src, 2 * chars) == 0;
}

void keep_row_key(TextRow& row, uint8_t const* src, Bitu chars, uint64_t const* colours) {
  const VGA_Frame& f = vga.frame;
  row.valid = true;
  row.chars = chars;
  row.fonts[0] = f.font_table[0];
  row.fonts[1] = f.font_table[1];
  row.font_masks[0] = FontMask[0];
  row.font_masks[1] = FontMask[1];
  row.blinking = f.blinking;
  row.blink_phase = f.blink_phase;
  row.line_graphics = (vga.attribute.mode_control & 0x04) != 0;
  std::memcpy(row.colours, colours, sizeof(row.colours));
  std::memcpy(row.source, src, 2 * chars);
}

// 16-bit: the colours are the first 16 of xlat16, each in four pixels.
void prepare_row16(TextRow& row, uint8_t const* src, Bitu chars, uint64_t const* colour4) {
  keep_row_key(row, src, chars, colour4);
  const VGA_Frame& f = vga.frame;
  for (Bitu cx = 0; cx < chars; cx++) {
    const uint8_t chr = src[2 * cx], attr = src[2 * cx + 1];
    uint8_t fg = attr & 0x0f;
    uint8_t bg = f.blinking ? (attr >> 4) & 7 : attr >> 4;
    if ((attr & 0x80) && !f.blink_phase) fg = bg;
    if (row.underlined && (attr & 0x77) == 0x01) bg = fg;
    const bool repeats = row.line_graphics && chr >= 0xc0 && chr <= 0xdf;
    const uint64_t difference = colour4[fg] ^ colour4[bg];
    row.cells[cx] = {f.font_table[(attr >> 3) & 1] + chr * 32, colour4[bg], difference, repeats ? difference : 0};
  }
}

template <bool Char9>
void draw_row16(TextRow const& row, uint8_t* out, Bitu chars, Bitu font_row) {
  for (Bitu cx = 0; cx < chars; cx++, out += Char9 ? 18 : 16) {
    const TextRow::Cell& c = row.cells[cx];
    const FontMasks16& m = FONT_BYTE_MASKS_16[c.glyph[font_row]];
    const uint64_t left = c.background ^ (c.difference & m.left);
    const uint64_t right = c.background ^ (c.difference & m.right);
    std::memcpy(out, &left, 8);
    std::memcpy(out + 8, &right, 8);
    if constexpr (Char9) {
      const uint16_t ninth = uint16_t(c.background ^ (c.ninth_difference & m.last));
      std::memcpy(out + 16, &ninth, 2);
    }
  }
}

// 8-bit: the colours are the 16 background entries (TXT_BG_Table, which
// follows blinking) in eight pixels; the foreground is TXT_FG_Table and
// the font bits go through the blink mask of the attribute's bit 7.
void prepare_row8(uint8_t const* src, Bitu chars, uint64_t const* background8) {
  TextRow& row = row8;
  keep_row_key(row, src, chars, background8);
  const VGA_Frame& f = vga.frame;
  for (Bitu cx = 0; cx < chars; cx++) {
    const uint8_t chr = src[2 * cx], attr = src[2 * cx + 1];
    const uint64_t fg = TXT_FG_Table[attr & 0x0f] * 0x0000000100000001ull;
    const uint64_t mask = FontMask[attr >> 7] * 0x0000000100000001ull;
    row.cells[cx] = {f.font_table[(attr >> 3) & 1] + chr * 32, background8[attr >> 4],
                     (fg ^ background8[attr >> 4]) & mask, 0};
  }
}

void draw_row8(uint8_t* out, Bitu chars, Bitu font_row) {
  const TextRow& row = row8;
  for (Bitu cx = 0; cx < chars; cx++, out += 8) {
    const TextRow::Cell& c = row.cells[cx];
    const uint64_t pixels = c.background ^ (c.difference & FONT_MASKS_8[c.glyph[font_row]]);
    std::memcpy(out, &pixels, 8);
  }
}

// A font row; rows past 31 (6845 row counts) repeat within the glyph.
uint8_t font_row(Bitu table, uint8_t chr, Bitu line) { return vga.frame.font_table[table][chr * 32 + (line & 31)]; }

// Copies `bytes` from memory that wraps at mask + 1, starting at offset.
void copy_wrapped(uint8_t* dest, uint8_t const* base, Bitu mask, Bitu offset, Bitu bytes) {
  while (bytes) {
    const Bitu piece = std::min(bytes, mask + 1 - offset);
    std::memcpy(dest, base + offset, piece);
    dest += piece;
    bytes -= piece;
    offset = 0;
  }
}


uint8_t* bank_of(Bitu line) {
  const VGA_Tandy& t = vga.tandy;
  return t.draw_base + ((line & t.line_mask) << t.line_shift);
}

// The character/attribute pairs of a text line.
uint8_t const* text_source(Bitu vidstart, Bitu chars) {
  return VGA_LineSource(vga.tandy.draw_base, vga.frame.src_mask, vidstart, 2 * chars, WrapSource);
}


uint8_t* linear_hw_cursor(Bitu vidstart, Bitu line, unsigned shift);

}  // namespace

uint8_t const* VGA_WrappedLineSource(uint8_t const* base, Bitu mask, Bitu vidstart, Bitu bytes, uint8_t* scratch) {
  copy_wrapped(scratch, base, mask, vidstart & mask, bytes);
  return scratch;
}


uint8_t* VGA_Draw_Linear_Line(Bitu vidstart, Bitu) {
  const VGA_Frame& f = vga.frame;
  const Bitu bytes = std::min(f.line_bytes, VGA_MAX_LINE_BYTES);
  return const_cast<uint8_t*>(VGA_LineSource(f.src_base, f.src_mask, vidstart, bytes, TempLine));
}

namespace {

// The last line the 16-bit linear drawer converted, with its source bytes
// and colours: a line drawn again (double scan) is copied, not converted.
struct {
  Bitu pixels = 0;
  uint16_t colours[256];
  uint8_t source[VGA_MAX_LINE_BYTES / 2];
  alignas(16) uint8_t out[VGA_MAX_LINE_BYTES];
} xlat_line;

}  // namespace

uint8_t* VGA_Draw_Xlat16_Linear_Line(Bitu vidstart, Bitu) {
  const VGA_Frame& f = vga.frame;
  const Bitu pixels = std::min(f.line_bytes, VGA_MAX_LINE_BYTES) / 2;
  uint8_t const* src = VGA_LineSource(f.src_base, f.src_mask, vidstart, pixels, WrapSource);
  if (pixels != xlat_line.pixels || std::memcmp(xlat_line.source, src, pixels) != 0 ||
      std::memcmp(xlat_line.colours, vga.dac.xlat16, sizeof(xlat_line.colours)) != 0) {
    uint16_t colours[256];
    std::memcpy(colours, vga.dac.xlat16, sizeof(colours));
#pragma GCC unroll 8
    for (Bitu i = 0; i < pixels; i++) std::memcpy(xlat_line.out + 2 * i, &colours[src[i]], 2);
    std::memcpy(xlat_line.colours, colours, sizeof(colours));
    std::memcpy(xlat_line.source, src, pixels);
    xlat_line.pixels = pixels;
  }
  std::memcpy(TempLine, xlat_line.out, 2 * pixels);
  return TempLine;
}

uint8_t* VGA_Draw_1BPP_Line(Bitu vidstart, Bitu line) {
  uint8_t const* base = bank_of(line);
  uint8_t* out = TempLine;
  for (Bitu x = vga.frame.char_blocks; x > 0; x--, vidstart++, out += 8) {
    const uint8_t b = base[vidstart & 0x1fff];
    const uint64_t pixels = CGA_2_Table[b >> 4] | uint64_t(CGA_2_Table[b & 0x0f]) << 32;
    std::memcpy(out, &pixels, 8);
  }
  return TempLine;
}

uint8_t* VGA_Draw_2BPP_Line(Bitu vidstart, Bitu line) {
  uint8_t const* base = bank_of(line);
  const Bitu mask = vga.tandy.addr_mask & BANK_WINDOW_MASK;
  uint8_t* out = TempLine;
  const Bitu blocks = vga.frame.char_blocks;  // (the stores could alias the record)
  Bitu x = 0;
  for (; x + 2 <= blocks; x += 2, out += 8) {
    const uint64_t pixels = CGA_4_Table[base[(vidstart + x) & mask]] |
                            uint64_t(CGA_4_Table[base[(vidstart + x + 1) & mask]]) << 32;
    std::memcpy(out, &pixels, 8);
  }
  if (x < blocks) store32(out, CGA_4_Table[base[(vidstart + x) & mask]]);
  return TempLine;
}

uint8_t* VGA_Draw_2BPPHiRes_Line(Bitu vidstart, Bitu line) {
  uint8_t const* base = bank_of(line);
  const Bitu mask = vga.tandy.addr_mask & BANK_WINDOW_MASK;
  uint8_t* out = TempLine;
  const Bitu blocks = vga.frame.char_blocks;
  for (Bitu x = 0; x < blocks; x++, vidstart += 2, out += 8) {
    const uint8_t lo = base[vidstart & mask];
    const uint8_t hi = base[(vidstart + 1) & mask];
    store32(out, CGA_4_HiRes_Table[(hi & 0xf0) | (lo >> 4)]);
    store32(out + 4, CGA_4_HiRes_Table[((hi & 0x0f) << 4) | (lo & 0x0f)]);
  }
  return TempLine;
}

namespace {

// The 16-colour drawers' pixels of every byte for the attribute palette
// they were made from: two pixels (16 bits) or the same doubled (32 bits).
struct Nibbles {
  uint8_t palette[16] = {};
  bool valid = false;
  uint16_t pairs[256];
  uint32_t doubled[256];
};
Nibbles nibbles;

Nibbles const& nibble_pixels() {
  uint8_t const* pal = vga.attribute.palette;
  if (nibbles.valid && std::memcmp(nibbles.palette, pal, 16) == 0) return nibbles;
  std::memcpy(nibbles.palette, pal, 16);
  for (unsigned b = 0; b < 256; b++) {
    const uint32_t hi = nibbles.palette[b >> 4], lo = nibbles.palette[b & 0x0f];
    nibbles.pairs[b] = uint16_t(hi | lo << 8);
    nibbles.doubled[b] = hi * 0x0101u | lo * 0x01010000u;
  }
  nibbles.valid = true;
  return nibbles;
}

}  // namespace

uint8_t* VGA_Draw_4BPP_Line(Bitu vidstart, Bitu line) {
  uint8_t const* base = bank_of(line);
  const Bitu mask = vga.tandy.addr_mask & BANK_WINDOW_MASK;
  const Nibbles& n = nibble_pixels();
  uint8_t* out = TempLine;
  const Bitu bytes = 2 * vga.frame.char_blocks;
  for (Bitu x = 0; x < bytes; x++, out += 2) std::memcpy(out, &n.pairs[base[(vidstart + x) & mask]], 2);
  return TempLine;
}

uint8_t* VGA_Draw_4BPP_Line_Double(Bitu vidstart, Bitu line) {
  uint8_t const* base = bank_of(line);
  const Bitu mask = vga.tandy.addr_mask & BANK_WINDOW_MASK;
  const Nibbles& n = nibble_pixels();
  uint8_t* out = TempLine;
  const Bitu blocks = vga.frame.char_blocks;
  Bitu x = 0;
  for (; x + 2 <= blocks; x += 2, out += 8) {
    const uint64_t pixels = n.doubled[base[(vidstart + x) & mask]] | uint64_t(n.doubled[base[(vidstart + x + 1) & mask]]) << 32;
    std::memcpy(out, &pixels, 8);
  }
  if (x < blocks) store32(out, n.doubled[base[(vidstart + x) & mask]]);
  return TempLine;
}

namespace {

// Composite colour: pixel j carries the 2-bit fields around it (a 4-bit
// window on even pixels, 6 bits on odd ones) and its colour phase, P =
// 30h, 80h, 70h, C0h by j mod 4. Pixel 2t shows fields t-1 and t, pixel
// 2t+1 fields t-1 to t+1, fields outside the line being 0. The window
// covers 320 fields, 640 pixels; wider lines end in black.
//
// Byte i of the line (fields 4i to 4i+3) with the two fields before it
// gives pixels 8i-1 to 8i+6: one table entry, eight pixels from the first
// byte up.
constexpr Bitu CGA16_FIELDS = 320;
const std::array<std::array<uint64_t, 256>, 16> CGA16_PIXELS = [] {
  std::array<std::array<uint64_t, 256>, 16> t{};
  constexpr uint8_t odd_phase = 0xc0, odd_phase2 = 0x80;  // pixels 8i-1, 8i+3: phase 3; 8i+1, 8i+5: phase 1
  for (unsigned before = 0; before < 16; before++)
    for (unsigned byte = 0; byte < 256; byte++) {
      unsigned window = before;
      uint64_t pixels = 0;
      for (unsigned k = 0; k < 4; k++) {
        window = ((window << 2) | ((byte >> (6 - 2 * k)) & 3)) & 0x3f;
        const uint8_t odd = uint8_t(window | ((k & 1) ? odd_phase2 : odd_phase));
        const uint8_t even = uint8_t((window & 0x0f) | ((k & 1) ? 0x70 : 0x30));
        pixels |= uint64_t(odd) << (16 * k) | uint64_t(even) << (16 * k + 8);
      }
      t[before][byte] = pixels;
    }
  return t;
}();

}  // namespace

uint8_t* VGA_Draw_CGA16_Line(Bitu vidstart, Bitu line) {
  uint8_t const* base = bank_of(line);
  const Bitu pixels = std::min(8 * vga.frame.char_blocks, VGA_MAX_LINE_BYTES - 8);
  const Bitu shown = std::min<Bitu>(pixels, 2 * CGA16_FIELDS);
  // Every byte the shown pixels need, with the one after for the last
  // odd pixel's lookahead.
  const Bitu bytes = std::min<Bitu>((shown + 7) / 8 + 1, CGA16_FIELDS / 4);
  uint8_t* const out = TempLine + 8;  // out[-1] takes the first byte's pixel -1
  unsigned before = 0;
  for (Bitu i = 0; i < bytes; i++) {
    const uint8_t b = base[(vidstart + i) & 0x1fff];
    const uint64_t group = CGA16_PIXELS[before][b];
    std::memcpy(out + 8 * i - 1, &group, 8);
    before = b & 0x0f;
  }
  if (shown == 2 * CGA16_FIELDS) out[shown - 1] = uint8_t((before << 2) | 0xc0);  // the last field's lookahead is 0
  std::memset(out + shown, 0, pixels - shown);
  return out;
}

uint8_t* VGA_TEXT_Draw_Line(Bitu vidstart, Bitu line) {
  const Bitu chars = std::min(vga.frame.char_blocks, ROW_CHARS);
  uint8_t const* src = text_source(vidstart, chars);
  uint64_t background8[16];
  for (unsigned i = 0; i < 16; i++) background8[i] = TXT_BG_Table[i] * 0x0000000100000001ull;
  if (!row_matches(row8, src, chars, background8)) prepare_row8(src, chars, background8);
  draw_row8(TempLine, chars, line & 31);
  if (const Bitu cell = VGA_TextCursorCell(vidstart, line, chars); cell < chars) {
    const uint32_t fg = TXT_FG_Table[src[2 * cell + 1] & 0x0f];
    store32(TempLine + cell * 8, fg);
    store32(TempLine + cell * 8 + 4, fg);
  }
  return TempLine;
}

// 16-bit text of plain VGA: 8 or 9 dots per character, pixel panning, the
// underline row and blink.
uint8_t* VGA_TEXT_Xlat16_Draw_Line(Bitu vidstart, Bitu line) {
  const VGA_Frame& f = vga.frame;
  const Bitu pan = f.pel_pan;
  const Bitu chars = std::min(f.char_blocks + (pan ? 1 : 0), ROW_CHARS);
  const Bitu cell_width = f.char9 ? 9 : 8;
  uint8_t const* src = text_source(vidstart, chars);
  uint64_t colour4[16];
  for (unsigned i = 0; i < 16; i++) colour4[i] = vga.dac.xlat16[i] * 0x0001000100010001ull;
  // The underline row recolours some cells: it keeps a row of its own.
  const bool underline_row = line == (vga.crtc.underline_location & 0x1fu);
  TextRow& row = underline_row ? underline16 : row16;
  if (!row_matches(row, src, chars, colour4)) {
    row.underlined = underline_row;
    prepare_row16(row, src, chars, colour4);
  }
  uint8_t* const start = TempLine + 32;
  uint8_t* const first = start - 2 * pan;
  if (f.char9) draw_row16<true>(row, first, chars, line & 31);
  else draw_row16<false>(row, first, chars, line & 31);
  if (const Bitu cell = VGA_TextCursorCell(vidstart, line, chars); cell < chars) {
    const uint64_t fg4 = colour4[src[2 * cell + 1] & 0x0f];
    uint8_t* p = first + 2 * cell * cell_width;
    std::memcpy(p, &fg4, 8);
    std::memcpy(p + 8, &fg4, 8);
  }
  return start;
}

uint8_t* VGA_TEXT_Herc_Draw_Line(Bitu vidstart, Bitu line) {
  const VGA_Frame& f = vga.frame;
  const Bitu chars = f.char_blocks;
  uint8_t const* src = text_source(vidstart, chars);
  const bool underline_row = line == (vga.crtc.underline_location & 0x1fu);
  auto foreground = [](uint8_t attr) {
    if (attr & 0x08) return TXT_FG_Table[15];
    return (attr & 0x77) == 0x70 ? TXT_FG_Table[0] : TXT_FG_Table[7];
  };
  uint8_t* out = TempLine;
  for (Bitu cx = 0; cx < chars; cx++, out += 8) {
    const uint8_t chr = src[2 * cx], attr = src[2 * cx + 1];
    const uint8_t kind = attr & 0x77;
    if (kind == 0x00) {
      store32(out, 0);
      store32(out + 4, 0);
      continue;
    }
    const uint32_t fg = foreground(attr);
    const uint32_t bg = kind == 0x70 ? TXT_BG_Table[7] : TXT_BG_Table[0];
    const uint32_t mask = FontMask[attr >> 7];
    uint32_t hi, lo;
    if (underline_row && kind == 0x01) {
      hi = lo = mask;
    } else {
      const uint8_t font = font_row(0, chr, line);
      hi = TXT_Font_Table[font >> 4] & mask;
      lo = TXT_Font_Table[font & 0x0f] & mask;
    }
    store32(out, (hi & fg) | (bg & ~hi));
    store32(out + 4, (lo & fg) | (bg & ~lo));
  }
  if (const Bitu cell = VGA_TextCursorCell(vidstart, line, chars); cell < chars) {
    const uint32_t fg = foreground(src[2 * cell + 1]);
    store32(TempLine + cell * 8, fg);
    store32(TempLine + cell * 8 + 4, fg);
  }
  return TempLine;
}

namespace {

// The S3 cursor: 64 x 64 two-bit pattern, 16 bytes a line in groups of an
// AND-plane byte pair followed by an XOR-plane byte pair.
template <typename Pixel>
void overlay_cursor(Bitu line_number, Pixel fg, Pixel bg) {
  const auto& c = vga.s3.hgc;
  const Bitu width = vga.frame.width;
  const Bitu mem_mask = Bitu(vga.vmem_wrap) - 1;
  uint8_t const* mem = vga.memory.linear;
  const Bitu start_bit = ((line_number - c.originy) + c.posy) * 64 + c.posx;
  Bitu addr = ((start_bit >> 2) & ~Bitu(1)) - ((c.posx >> 3) & 1) + Bitu(c.startaddr) * 1024;
  const Bitu end = addr + ((64 - c.posx) >> 2);
  unsigned first_bit = c.posx & 7;
  Bitu x = c.originx;
  for (; addr < end && x < width; addr += (addr & 1) ? 3 : 1) {
    const uint8_t and_bits = mem[addr & mem_mask], xor_bits = mem[(addr + 2) & mem_mask];
    for (unsigned bit = 0x80u >> first_bit; bit && x < width; bit >>= 1, x++) {
      uint8_t* p = TempLine + x * sizeof(Pixel);
      Pixel pixel;
      if (!(and_bits & bit)) {
        pixel = (xor_bits & bit) ? fg : bg;
      } else if (xor_bits & bit) {
        std::memcpy(&pixel, p, sizeof(Pixel));
        pixel = Pixel(~pixel);
      } else {
        continue;
      }
      std::memcpy(p, &pixel, sizeof(Pixel));
    }
    first_bit = 0;
  }
}

// shift: log2 of the bytes per pixel.
uint8_t* linear_hw_cursor(Bitu vidstart, Bitu line, unsigned shift) {
  const auto& c = vga.s3.hgc;
  const Bitu width = vga.frame.width;
  if (!svga.hw_cursor_active || !svga.hw_cursor_active() || c.posx >= width)
    return VGA_Draw_Linear_Line(vidstart, line);
  const Bitu line_number = ((vidstart - 4 * vga.derived.latched_start) >> shift) / width;
  if (line_number < c.originy || line_number > Bitu(c.originy) - c.posy + 63)
    return VGA_Draw_Linear_Line(vidstart, line);
  uint8_t* pixels = VGA_Draw_Linear_Line(vidstart, line);
  if (pixels != TempLine) std::memcpy(TempLine, pixels, std::min(width << shift, VGA_MAX_LINE_BYTES));
  switch (shift) {
    case 0: overlay_cursor<uint8_t>(line_number, c.forestack[0], c.backstack[0]); break;
    case 1:
      overlay_cursor<uint16_t>(line_number, uint16_t(c.forestack[0] | c.forestack[1] << 8),
                               uint16_t(c.backstack[0] | c.backstack[1] << 8));
      break;
    default: {
      uint32_t fg, bg;
      std::memcpy(&fg, c.forestack, 4);
      std::memcpy(&bg, c.backstack, 4);
      overlay_cursor<uint32_t>(line_number, fg, bg);
      break;
    }
  }
  return TempLine;
}

}  // namespace

uint8_t* VGA_Draw_VGA_Line_HWMouse(Bitu vidstart, Bitu line) { return linear_hw_cursor(vidstart, line, 0); }
uint8_t* VGA_Draw_LIN16_Line_HWMouse(Bitu vidstart, Bitu line) { return linear_hw_cursor(vidstart, line, 1); }
uint8_t* VGA_Draw_LIN32_Line_HWMouse(Bitu vidstart, Bitu line) { return linear_hw_cursor(vidstart, line, 2); }

void VGA_SetBlinking(Bitu enabled) {
  vga.frame.blinking = enabled != 0;
  const uint8_t bg_bit = enabled ? 0 : 8;
  if (enabled) {
    vga.attribute.mode_control |= 0x08;
    vga.tandy.mode_control |= 0x20;
  } else {
    vga.attribute.mode_control &= uint8_t(~0x08);
    vga.tandy.mode_control &= uint8_t(~0x20);
  }
  for (uint32_t i = 8; i < 16; i++) TXT_BG_Table[i] = (i - 8 + bg_bit) * 0x01010101u;
}

// Only the packed modes have cursor drawers; the drawer of other modes is
// left alone.
void VGA_ActivateHardwareCursor() {
  if (vga.mode < M_LIN8 || vga.mode > M_LIN32) return;
  const bool shown = svga.hw_cursor_active && svga.hw_cursor_active();
  if (!shown) VGA_LineDrawer = VGA_Draw_Linear_Line;
  else if (vga.mode == M_LIN15 || vga.mode == M_LIN16) VGA_LineDrawer = VGA_Draw_LIN16_Line_HWMouse;
  else if (vga.mode == M_LIN32) VGA_LineDrawer = VGA_Draw_LIN32_Line_HWMouse;
  else VGA_LineDrawer = VGA_Draw_VGA_Line_HWMouse;
}
