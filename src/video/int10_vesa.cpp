// The VESA BIOS extension of the S3 Trio64 (VBE 2.0, or 1.2 with the
// old-VBE flag): the ROM mode list, OEM text, retrace wait, real-mode
// window routine and protected-mode interface, and the AX=4F00h-4F0Ah
// services behind the dispatcher.
#include <cstring>

#include "cpu/regs.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

// VESA_GetSVGAInformation packs these strings without gaps: 24 bytes with the zero from 100h, 24
// from 118h, 26 from 130h, the last from 14Ah. A longer text needs new offsets there, or the next
// string overwrites its end.
constexpr char kStringOem[] = "S3 Incorporated. Trio64";
constexpr char kVendorName[] = "Vorlen Development Team";
constexpr char kProductName[] = "Vorlen - The DOS Emulator";
constexpr char kProductRevision[] = "Vorlen ZUV-libretro";

constexpr uint32_t kLfbBase = 0xc0000000u;

struct VesaCallbacks {
  CALLBACK_HandlerObject set_window;
  CALLBACK_HandlerObject pm_set_window;
  CALLBACK_HandlerObject pm_set_start;
  CALLBACK_HandlerObject pm_set_palette;
};
// Owned here: made by INT10_SetupVESA, deleted by INT10_ShutdownVESA, and null in between.
VesaCallbacks* callbacks = nullptr;

// Writes at seg:off, the offset wrapping within the segment.
void put_byte(uint16_t seg, uint16_t off, uint8_t v) { real_writeb(seg, off, v); }
// Split into bytes so that each wraps by itself: a word at offset FFFFh puts its high byte at
// offset 0.
void put_word(uint16_t seg, uint16_t off, uint16_t v) {
  put_byte(seg, off, uint8_t(v)), put_byte(seg, uint16_t(off + 1), uint8_t(v >> 8));
}
void put_dword(uint16_t seg, uint16_t off, uint32_t v) {
  put_word(seg, off, uint16_t(v)), put_word(seg, uint16_t(off + 2), uint16_t(v >> 16));
}
void put_text(uint16_t seg, uint16_t off, const char* text) {
  // The <= copies the terminating zero as well.
  for (size_t i = 0; i <= std::strlen(text); i++) put_byte(seg, uint16_t(off + i), uint8_t(text[i]));
}

// The unit of row_offset and what AX=4F06h/4F07h count, by mode type.
struct ScanUnits {
  // In M_LIN8 a unit is 8 bytes and 8 pixels, so a line of 640 pixels has a row_offset of 80.
  Bitu bytes, pixels;   // per row_offset unit
  Bitu memory;          // memory counted by AX=4F06h
  Bitu height;          // height for the maximum
  Bitu panning_factor;  // AX=4F07h
  Bitu start_pixels;    // pixels per start-address unit x 2
};

// Returns false for a mode type without units; the callers answer that with 03h. M_LIN4 counts a
// quarter of the memory because its four planes share the same addresses.
bool scan_units(ScanUnits& u) {
  const VideoModeBlock& m = *CurMode;
  switch (m.type) {
    case M_LIN4: u = {2, 16, vga.vmem_size / 4, m.screenHeight, 1, 16}; return true;
    case M_LIN8: u = {8, 8, vga.vmem_size, m.screenHeight, 2, 8}; return true;
    case M_LIN15:
    case M_LIN16: u = {8, 4, vga.vmem_size, m.screenHeight, 2, 4}; return true;
    case M_LIN32: u = {8, 2, vga.vmem_size, m.screenHeight, 1, 2}; return true;
    case M_TEXT: u = {4, 16, 32 * 1024, m.textRows, 1, 16}; return true;
    default: return false;
  }
}

// Runs the routine INT10_SetupVESA placed in the ROM, so setup must have come first.
void wait_for_retrace() { CALLBACK_RunRealFar(RealSeg(int10.rom.wait_retrace), RealOff(int10.rom.wait_retrace)); }

void write_bank(uint8_t bank) {
  IO_WriteB(0x3d4, 0x6a);
  IO_WriteB(0x3d5, bank);
}

uint8_t read_bank() {
  IO_WriteB(0x3d4, 0x6a);
  return IO_ReadB(0x3d5);
}

// BH selects reading or setting, and BL must be 0 because there is one window. The bank counts 64
// KB steps and must start inside video memory: with 2 MB, 31 is the last one accepted. AX carries
// the VBE status, 4Fh in AL and 0 or 1 in AH.
Bitu VESA_SetWindow() {
  if (reg_bh) {
    if (reg_bl) {
      reg_ah = 0x01;
    } else {
      reg_dx = read_bank();
      reg_ah = 0x00;
    }
  } else {
    if (reg_bl || Bitu(reg_dl) * 0x10000 >= vga.vmem_size) {
      reg_ah = 0x01;
    } else {
      write_bank(reg_dl);
      reg_ah = 0x00;
    }
  }
  reg_al = 0x4f;
  return 0;
}

Bitu VESA_PMSetWindow() {
  write_bank(reg_dl);
  return 0;
}

Bitu VESA_PMSetStart() {
  // DX is the high half, in the units vga.derived.start_address uses: DX = 1, CX = 20h gives
  // 10020h.
  vga.derived.start_address = (Bitu(reg_dx) << 16) | reg_cx;
  return 0;
}

Bitu VESA_PMSetPalette() {
  IO_WriteB(0x3c8, reg_dl);
  PhysAddr data = SegBase(es) + reg_edi;
  for (uint16_t count = reg_cx; count > 0; count--, data += 4) {
    // Entries are four bytes, blue, green, red and a filler, while the DAC wants red first; hence
    // the reversed offsets.
    IO_WriteB(0x3c9, mem_readb(data + 2));
    IO_WriteB(0x3c9, mem_readb(data + 1));
    IO_WriteB(0x3c9, mem_readb(data));
  }
  return 0;
}

}  // namespace

void INT10_SetupVESA() {
  // Frees the handlers of an earlier setup, so a repeated call does not leak them.
  INT10_ShutdownVESA();
  callbacks = new VesaCallbacks;
  // Gives the next free ROM address at the moment of the call. Each block below is written at
  // here() and then claimed with advance(), and its far pointer has to be taken before that.
  auto here = [] { return PhysMake(0xc000, int10.rom.used); };
  auto advance = [](Bitu length) { int10.rom.used = uint16_t(int10.rom.used + length); };

  // The mode list: every VESA row the chip can show.
  int10.rom.vesa_modes = RealMake(0xc000, int10.rom.used);
  for (const VideoModeBlock* row = ModeList_VGA; row->modeNumber != 0xffff; row++) {
    // Without a mode_supported hook every row counts as accepted.
    const bool accepted = !svga.mode_supported || svga.mode_supported(row->modeNumber);
    if (row->modeNumber < 0x100 || !accepted) continue;
    if (int10.vesa_oldvbe && row->modeNumber >= 0x120) continue;
    phys_writew(here(), row->modeNumber);
    advance(2);
  }
  // FFFFh ends the list for the programs that walk it.
  phys_writew(here(), 0xffff);
  advance(2);

  int10.rom.oemstring = RealMake(0xc000, int10.rom.used);
  std::memcpy(MemBase + here(), kStringOem, sizeof(kStringOem));
  advance(sizeof(kStringOem));

  int10.rom.wait_retrace = RealMake(0xc000, int10.rom.used);
  advance(CALLBACK_SetupExtra(0, CallbackKind::VesaRetraceWait, here(), false));

  int10.rom.set_window = RealMake(0xc000, int10.rom.used);
  // Programs reach this routine by a far call through the pointer in the mode information, so it
  // ends in a far return.
  callbacks->set_window.Install(VESA_SetWindow, CallbackKind::FarReturn, here(), "VESA Real Set Window");
  advance(5);

  // The protected-mode interface: three offsets, no port list, the code.
  int10.rom.pmode_interface = RealMake(0xc000, int10.rom.used);
  const PhysAddr table = here();
  // These offsets count from the table and must match the sizes claimed below: 8 bytes of table, 5
  // for the window routine up to 0Dh, 32 for the start routine up to 2Dh.
  int10.rom.pmode_interface_window = 0x08;
  int10.rom.pmode_interface_start = 0x0d;
  int10.rom.pmode_interface_palette = 0x2d;
  phys_writew(table + 0, int10.rom.pmode_interface_window);
  phys_writew(table + 2, int10.rom.pmode_interface_start);
  phys_writew(table + 4, int10.rom.pmode_interface_palette);
  phys_writew(table + 6, 0x0000);
  advance(8);
  callbacks->pm_set_window.Install(VESA_PMSetWindow, CallbackKind::NearReturn, here(), "VESA PM Set Window");
  advance(5);
  callbacks->pm_set_start.Install(VESA_PMSetStart, CallbackKind::VesaProtectedWait, here(), "VESA PM Set Start");
  advance(32);
  // Offset 2Dh is this wait code; the palette callback lies directly behind it.
  advance(CALLBACK_SetupExtra(0, CallbackKind::VesaProtectedWait, here(), false));
  callbacks->pm_set_palette.Install(VESA_PMSetPalette, CallbackKind::NearReturn, here(), "VESA PM Set Palette");
  advance(5);
  // Covers the table and the code, from the first offset word to the end of the palette routine.
  int10.rom.pmode_interface_size = uint16_t(here() - table);
}

void INT10_ShutdownVESA() {
  delete callbacks;
  callbacks = nullptr;
}

uint8_t VESA_GetSVGAInformation(uint16_t seg, uint16_t off) {
  // Read before the block is cleared, since the caller's request stands in the same bytes. Both
  // byte orders of "VBE2" are taken.
  const uint32_t id = mem_readd(PhysMake(seg, off));
  const bool vbe2 = (id == 0x32454256 || id == 0x56424532) && !int10.vesa_oldvbe;
  // A caller who did not ask for VBE 2.0 may have set aside just 256 bytes, so no more than that
  // is touched.
  const uint16_t size = vbe2 ? 0x200 : 0x100;
  for (uint16_t i = 0; i < size; i++) put_byte(seg, uint16_t(off + i), 0);
  put_text(seg, off, "VESA");
  // Has to follow the signature: put_text also writes a zero at offset 4, which would wipe the low
  // byte of the version.
  put_word(seg, uint16_t(off + 0x04), int10.vesa_oldvbe ? 0x0102 : 0x0200);
  if (vbe2) {
    // A VBE 2.0 caller gets the text inside its own block; others get a pointer to the copy in the
    // ROM.
    put_dword(seg, uint16_t(off + 0x06), RealMake(seg, uint16_t(off + 0x100)));
    put_text(seg, uint16_t(off + 0x100), kStringOem);
  } else {
    put_dword(seg, uint16_t(off + 0x06), int10.rom.oemstring);
  }
  put_dword(seg, uint16_t(off + 0x0a), 0x0);  // capabilities
  put_dword(seg, uint16_t(off + 0x0e), int10.rom.vesa_modes);
  // Counted in 64 KB blocks: 2 MB is reported as 32.
  put_word(seg, uint16_t(off + 0x12), uint16_t(vga.vmem_size / 0x10000));
  if (vbe2) {
    put_word(seg, uint16_t(off + 0x14), 0x0200);
    put_dword(seg, uint16_t(off + 0x16), RealMake(seg, uint16_t(off + 0x118)));
    put_dword(seg, uint16_t(off + 0x1a), RealMake(seg, uint16_t(off + 0x130)));
    put_dword(seg, uint16_t(off + 0x1e), RealMake(seg, uint16_t(off + 0x14a)));
    put_text(seg, uint16_t(off + 0x118), kVendorName);
    put_text(seg, uint16_t(off + 0x130), kProductName);
    put_text(seg, uint16_t(off + 0x14a), kProductRevision);
  }
  return 0x00;
}

uint8_t VESA_GetSVGAModeInformation(uint16_t mode, uint16_t seg, uint16_t off) {
  // Drops the two flag bits on top, so 4101h asks about mode 101h.
  mode &= 0x3fff;
  if (mode < 0x100) return 0x01;
  if (svga.mode_supported && !svga.mode_supported(mode)) return 0x01;
  const VideoModeBlock* row = nullptr;
  for (const VideoModeBlock* r = ModeList_VGA; r->modeNumber != 0xffff; r++)
    if (r->modeNumber == mode) {
      row = r;
      break;
    }
  if (!row || (mode >= 0x120 && int10.vesa_oldvbe)) return 0x01;

  // Per type: attributes (with a frame buffer), bytes per pixel x 8 (per
  // column x 8 for text), planes, bits per pixel, memory model, and the
  // size and position of red, green, blue and reserved.
  struct TypeInfo {
    VGAModes type;
    uint8_t attributes;
    // Eighths keep the planar mode in whole numbers: one plane of M_LIN4 takes one bit, an eighth
    // of a byte, per pixel.
    Bitu eighths_per_pixel;
    uint8_t planes, bits, model;
    uint8_t fields[8];
  };
  static constexpr TypeInfo kTypes[] = {
      {M_LIN4, 0x1b, 1, 4, 4, 3, {}},
      {M_LIN8, 0x9b, 8, 1, 8, 4, {}},
      {M_LIN15, 0x9b, 16, 1, 15, 6, {5, 10, 5, 5, 5, 0, 1, 15}},
      {M_LIN16, 0x9b, 16, 1, 16, 6, {5, 11, 6, 5, 5, 0, 0, 0}},
      {M_LIN32, 0x9b, 32, 1, 32, 6, {8, 16, 8, 8, 8, 0, 8, 24}},
      {M_TEXT, 0x0f, 16, 4, 4, 0, {}},
  };
  const TypeInfo* t = nullptr;
  for (const TypeInfo& candidate : kTypes)
    if (candidate.type == row->type) t = &candidate;
  if (!t) return 0x01;

  // Filled here and copied out in one go at the end, so the failing returns above leave the
  // guest's buffer as it was.
  uint8_t info[256] = {};
  auto word = [&info](Bitu at, Bitu v) { info[at] = uint8_t(v), info[at + 1] = uint8_t(v >> 8); };
  auto dword = [&word](Bitu at, Bitu v) { word(at, v & 0xffff), word(at + 2, v >> 16); };
  uint8_t attributes = t->attributes;
  // Clears the frame-buffer bit 7; the address at 28h then stays 0 as well.
  if ((attributes & 0x80) && int10.vesa_nolfb) attributes = 0x1b;
  const Bitu width = row->type == M_TEXT ? row->textCols : row->screenWidth;
  // Bytes per line: 80 text columns give 80 * 16 / 8 = 160, and 800 pixels in M_LIN4 give 100 per
  // plane.
  word(0x10, width * t->eighths_per_pixel / 8);
  info[0x18] = t->planes, info[0x19] = t->bits, info[0x1b] = t->model;
  std::memcpy(&info[0x1f], t->fields, 8);
  const Bitu mode_size = row->type == M_TEXT ? 0 : row->screenWidth * row->screenHeight * t->eighths_per_pixel / 8;
  const bool text = row->type == M_TEXT;
  word(0x04, text ? 32 : 64);  // window granularity, KB
  word(0x06, text ? 32 : 64);  // window size, KB
  word(0x08, text ? 0xb800 : 0xa000);
  info[0x02] = 0x07;
  dword(0x0c, int10.rom.set_window);
  word(0x12, text ? row->textCols : row->screenWidth);
  word(0x14, text ? row->textRows : row->screenHeight);
  info[0x16] = uint8_t(row->cellWidth);
  info[0x17] = uint8_t(row->cellHeight);
  info[0x1a] = 1;  // banks
  info[0x1e] = 1;

  // Rounded up to whole 64 KB: 640x480 in 256 colours is 307200 bytes and takes 327680.
  const Bitu rounded = (mode_size + 0xffff) & ~Bitu(0xffff);
  if (rounded > vga.vmem_size) {
    // Clears bit 0, among others. The call itself still succeeds, so the program must look at the
    // attributes.
    attributes &= 0x9e;  // does not fit: not supported
    info[0x1d] = 0;
  } else {
    // The number of further pages: 2 MB holds six of 327680 bytes, so 5 is stored. Text modes have
    // size 0, and the test keeps them from dividing by it.
    info[0x1d] = rounded ? uint8_t(vga.vmem_size / rounded - 1) : 0;
  }
  word(0x00, attributes);
  if (attributes & 0x80) dword(0x28, kLfbBase);
  MEM_BlockWrite(PhysMake(seg, off), info, sizeof(info));
  return 0x00;
}

uint8_t VESA_SetSVGAMode(uint16_t mode) {
  if (!INT10_SetVideoMode(mode)) return 0x01;
  // Recorded after success alone. Bit 15 is dropped but bit 14 kept, so VESA_GetSVGAMode returns
  // C101h as 4101h.
  int10.vesa_setmode = mode & 0x7fff;
  return 0x00;
}

uint8_t VESA_GetSVGAMode(uint16_t& mode) {
  // FFFFh means no VESA mode is recorded, and the plain mode number is returned instead.
  mode = int10.vesa_setmode != 0xffff ? int10.vesa_setmode : CurMode->modeNumber;
  return 0x00;
}

uint8_t VESA_SetCPUWindow(uint8_t window, uint8_t address) {
  if (window) return 0x01;
  // The same limit as in VESA_SetWindow: the 64 KB step must start inside video memory.
  if (Bitu(address) * 0x10000 >= vga.vmem_size) return 0x01;
  write_bank(address);
  return 0x00;
}

uint8_t VESA_GetCPUWindow(uint8_t window, uint16_t& address) {
  if (window) return 0x01;
  address = read_bank();
  return 0x00;
}

// Subcall 0 sets the length in pixels and 2 in bytes, 1 reads it, and 3 reports the longest
// possible without setting it. The results describe the rounded length, which can exceed the
// request.
uint8_t VESA_ScanLineLength(uint8_t subcall, uint16_t val, uint16_t& bytes, uint16_t& pixels, uint16_t& lines) {
  ScanUnits u{};
  if (!scan_units(u)) return 0x03;
  if (subcall > 3) return 0xff;
  Bitu units;
  switch (subcall) {
    case 0x00:
    case 0x02: {
      const Bitu per_unit = subcall == 0x00 ? u.pixels : u.bytes;
      // Rounds up to whole units: 1001 pixels in M_LIN8 need 126 units, which come back as 1008
      // pixels.
      units = (val + per_unit - 1) / per_unit;
      if (units > 0x3ff) return 0x02;
      vga.derived.row_offset = units;
      VGA_CheckScanLength();
      break;
    }
    case 0x01: units = vga.derived.row_offset; break;
    default: {
      const Bitu row_bytes = u.height * u.bytes;
      // The longest line at which a full screen still fits in memory, up to 1023 units. For 480
      // lines of M_LIN8 in 2 MB that is 2097152 / 3840 = 546 units.
      units = row_bytes * 1023 <= u.memory ? 0x3ff : u.memory / row_bytes;
      break;
    }
  }
  bytes = uint16_t(units * u.bytes);
  pixels = uint16_t(units * u.pixels);
  // Has to come before the division below, which a length of zero would break.
  if (!bytes) return 0x01;
  Bitu count = u.memory / bytes;
  // In text modes the division counted rows of cells, and each row is cellHeight scan lines.
  if (CurMode->type == M_TEXT) count *= CurMode->cellHeight;
  lines = uint16_t(count);
  return 0x00;
}

uint8_t VESA_SetDisplayStart(uint16_t x, uint16_t y, bool wait) {
  ScanUnits u{};
  if (!scan_units(u)) return 0x03;
  // start_pixels times row_offset is the line length in pixels. In M_LIN8 with a row_offset of 80,
  // x = 5, y = 1 gives 645.
  const Bitu offset = u.start_pixels * y * vga.derived.row_offset + x;
  const Bitu half = u.start_pixels / 2;
  vga.derived.start_address = offset / half;
  // The start address moves in steps of half pixels, a power of two, and panning supplies the
  // rest: 645 is address 161 with 1 pixel left over, written as 2.
  const uint8_t panning = uint8_t((offset & (half - 1)) * u.panning_factor);
  // Sets the attribute flip-flop to index. 33h is the panning register 13h with bit 5 set, which
  // keeps the display on.
  IO_ReadB(0x3da);
  IO_WriteB(0x3c0, 0x33);
  IO_WriteB(0x3c0, panning);
  if (wait) wait_for_retrace();
  return 0x00;
}

uint8_t VESA_GetDisplayStart(uint16_t& x, uint16_t& y) {
  ScanUnits u{};
  if (!scan_units(u)) return 0x03;
  IO_ReadB(0x3da);
  IO_WriteB(0x3c0, 0x33);
  Bitu panning = IO_ReadB(0x3c1);
  // With nine-dot cells a panning value of 8 means no shift, so it must not count as eight pixels.
  if (CurMode->type == M_TEXT && (panning & 0xf8)) panning = 0;
  // Undoes VESA_SetDisplayStart: 161 * 4 + 2 / 2 = 645, which at 640 pixels a line gives y = 1, x
  // = 5.
  const Bitu offset = vga.derived.start_address * (u.start_pixels / 2) + panning / u.panning_factor;
  const Bitu line_pixels = u.start_pixels * vga.derived.row_offset;
  if (!line_pixels) {
    y = 0;
    x = uint16_t(offset);
    return 0x00;
  }
  const Bitu line = offset / line_pixels;
  y = uint16_t(line);
  x = uint16_t(offset - line * line_pixels);
  return 0x00;
}

uint8_t VESA_SetPalette(PhysAddr data, Bitu index, Bitu count, bool wait) {
  // The block may end at entry 255 but not wrap: index 250 takes 6 entries and refuses 7. The
  // check precedes the wait, so a refused call returns at once.
  if (index > 255 || index + count > 256) return 0x01;
  if (wait) wait_for_retrace();
  IO_WriteB(0x3c8, uint8_t(index));
  for (; count > 0; count--, data += 4) {
    // Colours go to the DAC as given; the grey-scale summing of INT10_SetDACBlock is not applied
    // here.
    const uint8_t blue = mem_readb(data), green = mem_readb(data + 1), red = mem_readb(data + 2);
    IO_WriteB(0x3c9, red);
    IO_WriteB(0x3c9, green);
    IO_WriteB(0x3c9, blue);
  }
  return 0x00;
}

uint8_t VESA_GetPalette(PhysAddr data, Bitu index, Bitu count) {
  if (index > 255 || index + count > 256) return 0x01;
  IO_WriteB(0x3c7, uint8_t(index));
  for (; count > 0; count--, data += 4) {
    // The DAC delivers red first, so all three are read before being stored in blue, green, red
    // order. The fourth byte of each entry is left untouched.
    const uint8_t red = IO_ReadB(0x3c9), green = IO_ReadB(0x3c9), blue = IO_ReadB(0x3c9);
    mem_writeb(data, blue);
    mem_writeb(data + 1, green);
    mem_writeb(data + 2, red);
  }
  return 0x00;
}
