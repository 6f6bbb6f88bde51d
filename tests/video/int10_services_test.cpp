// INT 10h services through the CPU on the loop machine: a table of
// registers in and registers out, then the cursor, scrolling, teletype,
// character, pixel, palette, font, information and register-interface
// services with what they leave in memory and in the adapter.
#include <cstring>
#include <vector>

#include "machine/inout.h"
#include "machine/pic.h"
#include "video/font_8x16.h"
#include "video/font_8x8.h"
#include "video/int10.h"
#include "video/int10_fixture.h"
#include "video/vga.h"

namespace {

using Machine = VideoBiosMachine;
using Opts = VideoBiosMachine::Options;

// ---------------------------------------------------------------- the table

struct RegisterCase {
  const char* name;
  Opts machine;
  uint16_t mode;   // set first (AX=00xxh, or AX=4F02h from 100h)
  Int10Regs in;
  Int10Regs out;   // compared where `check` has the bit: ax bx cx dx si di bp es
  uint8_t check;
};
// The bits follow the register order given at `check`. SI (16) and BP (64) have no name here and
// the test body does not compare them, so a case cannot check them.
enum : uint8_t { AX = 1, BX = 2, CX = 4, DX = 8, DI = 32, ES = 128 };

const Opts kS3{};
const Opts kVga{.card = SVGA_None};
const Opts kEga{.machine = MCH_EGA, .card = SVGA_None};
const Opts kEt4000{.card = SVGA_TsengET4K};
const Opts kOldVbe{.vesa_oldvbe = true};

// Registers a row does not name are 0, on entry and as expected value; the mask decides whether
// that matters. Worked rows: scanline_641 asks for 641 pixels and gets 648, the next multiple of
// 8; scanline_bytes rounds 1025 to 1032 and expects 2 MB / 1032 = 2032 lines; palette_past_end
// fails since 255 + 2 is above 256 entries, while palette_last_entry ends exactly at 256;
// mode_0f_after_83 gives AH = 0x50 (80 columns), AL with bit 7 kept, and BH = 0 for the page with
// BL left alone.
const RegisterCase kRegisterCases[] = {
    {"mode_0f_after_83", kS3, 0x83, {.ax = 0x0f00, .bx = 0xffff}, {.ax = 0x5083, .bx = 0x00ff}, AX | BX},
    {"dcc_on_ega_unchanged", kEga, 0x03, {.ax = 0x1a00, .bx = 0x1234}, {.ax = 0x1a00, .bx = 0x1234}, AX | BX},
    {"dcc_on_vga", kVga, 0x03, {.ax = 0x1a00}, {.ax = 0x001a, .bx = 0x0008}, AX | BX},
    {"dcc_other_al", kVga, 0x03, {.ax = 0x1a02, .bx = 0x5555}, {.ax = 0x1a02, .bx = 0x5555}, AX | BX},
    {"font_info_bh8_s3", kS3, 0x03, {.ax = 0x1130, .bx = 0x0800, .cx = 0x1111, .dx = 0x2222, .bp = 0x3333},
     {.ax = 0x1130, .bx = 0x0800, .cx = 0x1111, .dx = 0x2222, .bp = 0x3333}, AX | BX | CX | DX},
    {"font_info_bh8_et4000", kEt4000, 0x03, {.ax = 0x1130, .bx = 0x0800, .cx = 0x1111, .dx = 0x2200},
     {.ax = 0x1130, .cx = 16, .dx = 0x2218}, AX | CX | DX},
    {"font_info_8x16_ega", kEga, 0x03, {.ax = 0x1130, .bx = 0x0600, .cx = 0, .dx = 0},
     {.ax = 0x1130, .cx = 14, .dx = 24}, AX | CX | DX},
    {"screen_off_bad_al_s3", kS3, 0x03, {.ax = 0x1202, .bx = 0x0036}, {.ax = 0x1200}, AX},
    {"screen_off", kS3, 0x03, {.ax = 0x1201, .bx = 0x0036}, {.ax = 0x1212}, AX},
    {"ega_info", kVga, 0x03, {.ax = 0x1200, .bx = 0x0010}, {.ax = 0x1200, .bx = 0x0003, .cx = 0x0009}, AX | BX | CX},
    {"alternate_unknown_vga", kVga, 0x03, {.ax = 0x1255, .bx = 0x0040}, {.ax = 0x1200}, AX},
    {"alternate_unknown_ega", kEga, 0x03, {.ax = 0x1255, .bx = 0x0040}, {.ax = 0x1255}, AX},
    {"pm_interface_bl4", kS3, 0x03, {.ax = 0x4f0a, .bx = 0x0004}, {.ax = 0x014f}, AX},
    {"pm_interface_oldvbe", kOldVbe, 0x03, {.ax = 0x4f0a, .bx = 0x0000}, {.ax = 0x014f}, AX},
    {"vesa_dac_width_absent", kS3, 0x03, {.ax = 0x4f08}, {.ax = 0x4f00}, AX},
    {"vesa_above_0a", kS3, 0x03, {.ax = 0x4f0b}, {.ax = 0x4f00}, AX},
    {"vesa_on_plain_vga", kVga, 0x03, {.ax = 0x4f00, .di = 0x100, .es = 0x2000}, {.ax = 0x4f00}, AX},
    {"vesa_mode_after_bios_set", kS3, 0x12, {.ax = 0x4f03}, {.ax = 0x004f, .bx = 0x0012}, AX | BX},
    {"vesa_mode_after_4101", kS3, 0x4101, {.ax = 0x4f03}, {.ax = 0x004f, .bx = 0x4101}, AX | BX},
    {"scanline_641", kS3, 0x101, {.ax = 0x4f06, .bx = 0x0000, .cx = 641}, {.ax = 0x004f, .bx = 648, .cx = 648}, AX | BX | CX},
    {"scanline_bytes", kS3, 0x101, {.ax = 0x4f06, .bx = 0x0002, .cx = 1025},
     {.ax = 0x004f, .bx = 1032, .cx = 1032, .dx = 2 * 1024 * 1024 / 1032}, AX | BX | CX | DX},
    {"scanline_too_long", kS3, 0x101, {.ax = 0x4f06, .bx = 0x0000, .cx = 0x2001}, {.ax = 0x024f}, AX},
    {"scanline_bad_bl", kS3, 0x101, {.ax = 0x4f06, .bx = 0x0004}, {.ax = 0xff4f}, AX},
    {"scanline_in_vga_mode", kS3, 0x13, {.ax = 0x4f06, .bx = 0x0001}, {.ax = 0x034f}, AX},
    {"palette_last_entry", kS3, 0x101, {.ax = 0x4f09, .bx = 0x0000, .cx = 1, .dx = 255, .di = 0, .es = 0x2000},
     {.ax = 0x004f}, AX},
    {"palette_past_end", kS3, 0x101, {.ax = 0x4f09, .bx = 0x0000, .cx = 2, .dx = 255, .es = 0x2000}, {.ax = 0x014f}, AX},
    {"palette_first_256", kS3, 0x101, {.ax = 0x4f09, .bx = 0x0001, .cx = 0, .dx = 256, .es = 0x2000}, {.ax = 0x014f}, AX},
    {"palette_bad_bl", kS3, 0x101, {.ax = 0x4f09, .bx = 0x0002}, {.ax = 0x0109}, AX},
    {"window_set", kS3, 0x101, {.ax = 0x4f05, .bx = 0x0000, .dx = 0x0003}, {.ax = 0x004f}, AX},
    {"window_b", kS3, 0x101, {.ax = 0x4f05, .bx = 0x0001, .dx = 0x0003}, {.ax = 0x014f}, AX},
    {"window_past_memory", kS3, 0x101, {.ax = 0x4f05, .bx = 0x0000, .dx = 0x0020}, {.ax = 0x014f}, AX},
    {"window_bad_bh", kS3, 0x101, {.ax = 0x4f05, .bx = 0x0200}, {.ax = 0x0105}, AX},
    {"state_size_07", kVga, 0x03, {.ax = 0x1c00, .cx = 0x07}, {.ax = 0x1c1c, .bx = 15}, AX | BX},
    {"state_size_04", kVga, 0x03, {.ax = 0x1c00, .cx = 0x04}, {.ax = 0x1c1c, .bx = 13}, AX | BX},
    {"state_size_0f_s3", kS3, 0x03, {.ax = 0x1c00, .cx = 0x0f}, {.ax = 0x1c1c, .bx = 16}, AX | BX},
    {"state_size_0f_vga", kVga, 0x03, {.ax = 0x1c00, .cx = 0x0f}, {.ax = 0x1c1c, .bx = 15}, AX | BX},
    {"state_size_08", kS3, 0x03, {.ax = 0x1c00, .bx = 0x1111, .cx = 0x08}, {.ax = 0x1c00, .bx = 0x1111}, AX | BX},
    {"state_vesa_size", kS3, 0x03, {.ax = 0x4f04, .cx = 0x0f, .dx = 0x00}, {.ax = 0x004f, .bx = 16}, AX | BX},
    {"state_vesa_bad_dl", kS3, 0x03, {.ax = 0x4f04, .cx = 0x0f, .dx = 0x03}, {.ax = 0x014f}, AX},
    {"state_al3_et4000", kEt4000, 0x03, {.ax = 0x1c03}, {.ax = 0x0000}, AX},
    {"state_al3", kS3, 0x03, {.ax = 0x1c03}, {.ax = 0x1c00}, AX},
    {"func_state_bx_nonzero", kVga, 0x03, {.ax = 0x1b00, .bx = 1}, {.ax = 0x1b00}, AX},
    {"ril_version", kEga, 0x03, {.ax = 0xfa00}, {.bx = 0x0030, .es = 0xc000}, BX | ES},
    {"ril_unknown_group", kVga, 0x03, {.ax = 0xf000, .bx = 0x0055, .dx = 0x04}, {.bx = 0x0055}, BX},
    {"ril_read_crtc", kVga, 0x03, {.ax = 0xf000, .bx = 0x0013, .dx = 0x00}, {.bx = 0x0028}, BX},
    {"ril_write_gfx", kVga, 0x03, {.ax = 0xf100, .bx = 0x0f07, .dx = 0x10}, {.bx = 0x0f0f}, BX},
    {"ril_read_graphics_1", kVga, 0x03, {.ax = 0xf000, .bx = 0x0000, .dx = 0x30}, {.bx = 0x0067}, BX},
    {"light_pen", kVga, 0x03, {.ax = 0x0400, .bx = 0x1234}, {.ax = 0x0000, .bx = 0x1234}, AX | BX},
    {"get_cursor", kVga, 0x03, {.ax = 0x0300}, {.cx = 0x0607, .dx = 0x0000}, CX | DX},
    {"unknown_function", kVga, 0x03, {.ax = 0x3412, .bx = 0x5678, .cx = 0x9abc},
     {.ax = 0x3412, .bx = 0x5678, .cx = 0x9abc}, AX | BX | CX},
    {"pel_mask", kVga, 0x03, {.ax = 0x1019, .bx = 0x1234}, {.ax = 0x1019, .bx = 0x00ff}, AX | BX},
    {"palette_on_cga_nothing", {.machine = MCH_CGA, .card = SVGA_None}, 0x03, {.ax = 0x1003, .bx = 0x1234},
     {.ax = 0x1003, .bx = 0x1234}, AX | BX},
};

class Int10Registers : public ::testing::TestWithParam<RegisterCase> {};

// Each case gets its own machine. The mode goes in first, since a mode set changes the data area
// and registers that the service under test reads; the outputs are then compared one by one as the
// mask asks, printed in hex on a mismatch.
TEST_P(Int10Registers, In) {
  const RegisterCase& c = GetParam();
  Machine m(c.machine);
  SetMode(m, c.mode);
  const Int10Regs out = CallInt10(m, c.in);
  if (c.check & AX) { EXPECT_EQ(out.ax, c.out.ax) << std::hex << "AX " << out.ax; }
  if (c.check & BX) { EXPECT_EQ(out.bx, c.out.bx) << std::hex << "BX " << out.bx; }
  if (c.check & CX) { EXPECT_EQ(out.cx, c.out.cx) << std::hex << "CX " << out.cx; }
  if (c.check & DX) { EXPECT_EQ(out.dx, c.out.dx) << std::hex << "DX " << out.dx; }
  if (c.check & DI) { EXPECT_EQ(out.di, c.out.di) << std::hex << "DI " << out.di; }
  if (c.check & ES) { EXPECT_EQ(out.es, c.out.es) << std::hex << "ES " << out.es; }
}

INSTANTIATE_TEST_SUITE_P(Cases, Int10Registers, ::testing::ValuesIn(kRegisterCases),
                         [](auto const& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ cursor, text

TEST(Int10Text, CursorShapeEmulation) {
  Machine m({.card = SVGA_None});
  CallInt10(m, {.ax = 0x0100, .cx = 0x0607});
  EXPECT_EQ(BdaW(0x60), 0x0607);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0a), 0x0d);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0b), 0x0e);
  CallInt10(m, {.ax = 0x0100, .cx = 0x2000});  // hidden
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0a), 0x1e);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0b), 0x00);
  CallInt10(m, {.ax = 0x0100, .cx = 0x0007});  // start below 3 keeps start
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0a), 0x00);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0b), 0x0f);
  CallInt10(m, {.ax = 0x0100, .cx = 0x0107});  // start 3 or more: the middle
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0a), 0x01);
  CallInt10(m, {.ax = 0x0100, .cx = 0x0407});
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0a), 0x08);
  CallInt10(m, {.ax = 0x1201, .bx = 0x0034});  // emulation off
  CallInt10(m, {.ax = 0x0100, .cx = 0x0607});
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0a), 0x06);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0b), 0x07);
}

TEST(Int10Text, CursorPositionPagesAndTheDataArea) {
  Machine m;
  CallInt10(m, {.ax = 0x0200, .bx = 0x0000, .dx = 0x0a05});  // row 10, column 5
  EXPECT_EQ(BdaW(0x50), 0x0a05);
  // 805 = 0x0325, split into high byte 0x03 and low byte 0x25. The CRTC counts character cells,
  // not bytes.
  const uint16_t address = 10 * 80 + 5;
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0e), address >> 8);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0f), address & 0xff);
  CallInt10(m, {.ax = 0x0200, .bx = 0x0300, .dx = 0x0102});  // page 3 moves no hardware cursor
  EXPECT_EQ(BdaW(0x56), 0x0102);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0f), address & 0xff);
  CallInt10(m, {.ax = 0x0503});  // page 3: start 3000h words 1800h
  EXPECT_EQ(Bda(0x62), 3);
  EXPECT_EQ(BdaW(0x4e), 0x3000);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0c), 0x18);
  // The page change moves the hardware cursor to page 3's stored row 1, column 2: 0x1800 + 82 =
  // 0x1852, low byte 0x52.
  const uint16_t page3 = 0x3000 / 2 + 80 + 2;
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0f), page3 & 0xff);
  // Pages past the mode's count and past the data area's eight are ignored.
  const uint16_t shape = BdaW(0x60);
  // Unchecked, page 8 would be written at 0x50 + 16 = 0x60, over the cursor shape, and page 9 at
  // 0x62, over the active page number. Hence the two values compared below.
  CallInt10(m, {.ax = 0x0200, .bx = 0x0800, .dx = 0x1111});
  CallInt10(m, {.ax = 0x0200, .bx = 0x0900, .dx = 0x1111});
  EXPECT_EQ(BdaW(0x60), shape);
  EXPECT_EQ(Bda(0x62), 3);
  SetMode(m, 0x13);  // one page; the mode set homes all eight cursors
  EXPECT_EQ(BdaW(0x56), 0x0000);
  // Mode 13h has one page, so page 1 is refused although the data area has a slot for it at 0x52.
  CallInt10(m, {.ax = 0x0200, .bx = 0x0100, .dx = 0x0303});
  EXPECT_EQ(BdaW(0x52), 0x0000);
}

// Text cell (column, row) of page 0 as character and attribute.
uint16_t cell(Bitu col, Bitu row) { return mem_readw(PhysAddr(0xb8000 + (row * 80 + col) * 2)); }

// Gives every row its own letter, 'A' for row 0 to 'Y' for row 24, with attribute 07h, so a cell
// shows which row its content came from. The layout is fixed to 80 columns at B8000h, page 0; call
// it in an 80x25 text mode.
void fill_screen() {
  for (Bitu row = 0; row < 25; row++)
    for (Bitu col = 0; col < 80; col++) mem_writew(PhysAddr(0xb8000 + (row * 80 + col) * 2), uint16_t(0x0700 | ('A' + row)));
}

TEST(Int10Text, ScrollUpDownAndClear) {
  Machine m;
  fill_screen();
  // Rows 5-9, columns 10-19 up by 2 with attribute 1Eh.
  CallInt10(m, {.ax = 0x0602, .bx = 0x1e00, .cx = 0x050a, .dx = 0x0913});
  // Row 5 now holds what was in row 7; the window's last source row, 9, ends up in row 7, which
  // leaves rows 8 and 9 to be blanked.
  EXPECT_EQ(cell(10, 5), 0x0700 | ('A' + 7));
  EXPECT_EQ(cell(19, 7), 0x0700 | ('A' + 9));
  EXPECT_EQ(cell(10, 8), 0x1e20);
  EXPECT_EQ(cell(19, 9), 0x1e20);
  EXPECT_EQ(cell(9, 5), 0x0700 | ('A' + 5)) << "outside the window";
  EXPECT_EQ(cell(20, 9), 0x0700 | ('A' + 9));
  EXPECT_EQ(cell(10, 10), 0x0700 | ('A' + 10));
  fill_screen();
  CallInt10(m, {.ax = 0x0701, .bx = 0x2000, .cx = 0x0000, .dx = 0x184f});  // the whole screen down
  EXPECT_EQ(cell(0, 0), 0x2020);
  EXPECT_EQ(cell(79, 24), 0x0700 | ('A' + 23));
  // A count equal to the height, or larger, only clears the window.
  fill_screen();
  CallInt10(m, {.ax = 0x0605, .bx = 0x3000, .cx = 0x050a, .dx = 0x0913});
  for (Bitu row = 5; row <= 9; row++) { EXPECT_EQ(cell(10, row), 0x3020) << row; }
  EXPECT_EQ(cell(10, 4), 0x0700 | ('A' + 4));
  EXPECT_EQ(cell(10, 10), 0x0700 | ('A' + 10));
  fill_screen();
  // AL = C8h asks for 200 lines. Row 10 just below the window shows that the count did not run
  // past it.
  CallInt10(m, {.ax = 0x07c8, .bx = 0x3000, .cx = 0x050a, .dx = 0x0913});
  EXPECT_EQ(cell(10, 10), 0x0700 | ('A' + 10));
  EXPECT_EQ(cell(10, 5), 0x3020);
  // A window clipped to the screen; an inverted one does nothing.
  fill_screen();
  // The corner FFh, FFh is cut back to row 24, column 79; the window starts at row 23, so row 22
  // keeps its letter.
  CallInt10(m, {.ax = 0x0600, .bx = 0x4000, .cx = 0x1700, .dx = 0xffff});
  EXPECT_EQ(cell(79, 24), 0x4020);
  EXPECT_EQ(cell(0, 22), 0x0700 | ('A' + 22));
  CallInt10(m, {.ax = 0x0600, .bx = 0x5000, .cx = 0x0a00, .dx = 0x0500});
  EXPECT_EQ(cell(0, 5), 0x0700 | ('A' + 5));
}

// Graphics rows move by whole character rows: 8 pixel lines here.
TEST(Int10Text, ScrollInPackedGraphicsModes) {
  Machine m;
  struct Case {
    // `fill` goes to BH; `fill_colour` is the pixel value it must produce, which differs when the
    // mode has fewer bits per pixel.
    uint8_t mode, colour, fill, fill_colour;
  };
  // Mode 06h has one bit per pixel, so a fill of 3 reads back as 1. Mode 04h keeps both bits and
  // mode 13h the whole byte.
  for (const Case c : {Case{0x04, 2, 3, 3}, Case{0x06, 1, 3, 1}, Case{0x13, 0x42, 0x17, 0x17}}) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
    SetMode(m, c.mode);
    INT10_PutPixel(5, 8 + 3, 0, c.colour);   // row 1, line 3
    INT10_PutPixel(6, 24 * 8, 0, c.colour);  // the last row's top line
    CallInt10(m, {.ax = 0x0601, .bx = uint16_t(c.fill << 8), .cx = 0x0000, .dx = 0x184f});
    uint8_t got = 0;
    INT10_GetPixel(5, 3, 0, &got);
    EXPECT_EQ(got, c.colour);
    INT10_GetPixel(6, 23 * 8, 0, &got);
    EXPECT_EQ(got, c.colour);
    INT10_GetPixel(6, 24 * 8, 0, &got);
    EXPECT_EQ(got, c.fill_colour) << "the new row is filled";
    // Row 1 received row 2, which was empty, so the old place reads 0: the pixel was moved, not
    // copied.
    INT10_GetPixel(5, 8 + 3, 0, &got);
    EXPECT_EQ(got, 0);
    // The way down starts from the scrolled picture: y = 3 returns to 11, and BH = 0 fills the top
    // row with colour 0.
    CallInt10(m, {.ax = 0x0701, .bx = 0x0000, .cx = 0x0000, .dx = 0x184f});  // and back down
    INT10_GetPixel(5, 8 + 3, 0, &got);
    EXPECT_EQ(got, c.colour);
    INT10_GetPixel(5, 3, 0, &got);
    EXPECT_EQ(got, 0);
  }
}

TEST(Int10Text, TeletypeAtTheLastCellScrollsWithTheCellsAttribute) {
  Machine m;
  fill_screen();
  mem_writew(0xb8000 + (24 * 80 + 79) * 2, 0x4f20);  // the cell under the cursor
  CallInt10(m, {.ax = 0x0200, .dx = 0x184f});
  // BL = 07h is passed but must have no effect in text: the character takes attribute 4Fh from the
  // cell. The order is write, advance past column 79, then scroll, which is why 'X' is found in
  // row 23.
  CallInt10(m, {.ax = 0x0e58, .bx = 0x0007});
  EXPECT_EQ(BdaW(0x50), 0x1800) << "column 0 of the last row";
  EXPECT_EQ(cell(79, 23), 0x4f58) << "the character moved up with its line";
  EXPECT_EQ(cell(0, 24), 0x4f20) << "the new line takes the old cell's attribute";
  EXPECT_EQ(cell(0, 0), 0x0700 | 'B');
  // CR then LF at the bottom scrolls once.
  CallInt10(m, {.ax = 0x0e0d});
  CallInt10(m, {.ax = 0x0e0a});
  EXPECT_EQ(BdaW(0x50), 0x1800);
  EXPECT_EQ(cell(0, 0), 0x0700 | 'C');
  // Backspace stops at column 0; a bell moves nothing.
  CallInt10(m, {.ax = 0x0e08});
  EXPECT_EQ(BdaW(0x50), 0x1800);
  // The bell service takes emulated time: the clock has to move by at least 333 before the call
  // returns.
  const double before = PIC_FullIndex();
  CallInt10(m, {.ax = 0x0e07});
  EXPECT_GE(PIC_FullIndex() - before, 333.0);
  EXPECT_EQ(BdaW(0x50), 0x1800);
}

TEST(Int10Text, WriteAndReadCharactersAndStrings) {
  Machine m;
  CallInt10(m, {.ax = 0x0200, .dx = 0x0203});
  CallInt10(m, {.ax = 0x0941, .bx = 0x001e, .cx = 3});
  EXPECT_EQ(cell(3, 2), 0x1e41);
  EXPECT_EQ(cell(5, 2), 0x1e41);
  EXPECT_EQ(cell(6, 2), 0x0720);
  EXPECT_EQ(BdaW(0x50), 0x0203) << "the cursor does not move";
  CallInt10(m, {.ax = 0x0a42, .bx = 0x0070, .cx = 1});  // keeps the attribute
  EXPECT_EQ(cell(3, 2), 0x1e42);
  EXPECT_EQ(CallInt10(m, {.ax = 0x0800}).ax, 0x1e42);
  // AL=01h: one attribute, the cursor stays after the string.
  std::memcpy(MemBase + 0x20000, "HI", 2);
  // ES:BP = 2000:0000 is 20000h, where the text was put. Two characters from column 0 leave the
  // cursor in column 2.
  CallInt10(m, {.ax = 0x1301, .bx = 0x002f, .cx = 2, .dx = 0x0500, .bp = 0x0000, .es = 0x2000});
  EXPECT_EQ(cell(0, 5), 0x2f48);
  EXPECT_EQ(cell(1, 5), 0x2f49);
  EXPECT_EQ(BdaW(0x50), 0x0502);
  // AL=02h: character and attribute pairs, the cursor is put back.
  const uint8_t pairs[] = {'O', 0x1a, 'K', 0x1b};
  std::memcpy(MemBase + 0x20010, pairs, 4);
  // CX counts characters, not bytes: 2 stands for the four bytes of two pairs. BL is not given, as
  // the attributes come from the string.
  CallInt10(m, {.ax = 0x1302, .cx = 2, .dx = 0x0600, .bp = 0x0010, .es = 0x2000});
  EXPECT_EQ(cell(0, 6), 0x1a4f);
  EXPECT_EQ(cell(1, 6), 0x1b4b);
  EXPECT_EQ(BdaW(0x50), 0x0502);
}

// ------------------------------------------------------- graphics text, pixels

TEST(Int10Graphics, CharactersInMode12XorAndReadBack) {
  Machine m({.card = SVGA_None});
  SetMode(m, 0x12);
  // BL = 8Fh: bit 7 asks for XOR and the low four bits are the colour. On a cleared screen 0 ^
  // 0x0f leaves the plain colour.
  CallInt10(m, {.ax = 0x0941, .bx = 0x008f, .cx = 1});  // 'A' XORed with 0Fh
  const uint8_t* glyph = int10_font_16 + 'A' * 16;
  uint8_t colour = 0;
  for (uint16_t line = 0; line < 16; line++)
    for (uint16_t x = 0; x < 8; x++) {
      INT10_GetPixel(x, line, 0, &colour);
      EXPECT_EQ(colour, (glyph[line] & (0x80 >> x)) ? 0x0f : 0x00) << x << "," << line;
    }
  INT10_PutPixel(1, 0, 0, 0x03);  // a background pixel set beforehand stays under XOR
  // Drawing the same glyph again cancels it, 0x0f ^ 0x0f = 0, while a pixel outside the glyph is
  // not XORed and keeps its 3.
  CallInt10(m, {.ax = 0x0941, .bx = 0x008f, .cx = 1});
  INT10_GetPixel(1, 0, 0, &colour);
  EXPECT_EQ(colour, 0x03);
  INT10_GetPixel(2, 3, 0, &colour);  // a glyph pixel XORed twice
  EXPECT_EQ(colour, 0x00);
}

TEST(Int10Graphics, Mode13BackgroundAndReadCharAttr) {
  Machine m;
  SetMode(m, 0x13);
  CallInt10(m, {.ax = 0x0200, .dx = 0x0101});
  CallInt10(m, {.ax = 0x0948, .bx = 0x0404, .cx = 1});  // BH = 4: the background colour
  EXPECT_EQ(mem_readb(0xa0000 + 8 * 320 + 8), 0x04) << "a background pixel";
  CallInt10(m, {.ax = 0x0200, .dx = 0x0102});
  CallInt10(m, {.ax = 0x0949, .bx = 0x000c, .cx = 1});  // background 0
  // Graphics memory holds no character codes, so the service has to recognise the glyph from its
  // pixels. AH is 0, as there is no attribute to report.
  EXPECT_EQ(CallInt10(m, {.ax = 0x0800}).ax, 0x0049);
  // Teletype in graphics draws with BL.
  CallInt10(m, {.ax = 0x0200, .dx = 0x0000});
  CallInt10(m, {.ax = 0x0e5a, .bx = 0x0009});
  EXPECT_EQ(BdaW(0x50), 0x0001);
  EXPECT_EQ(CallInt10(m, {.ax = 0x0200, .dx = 0x0000}).ax, 0x0200);
  EXPECT_EQ(CallInt10(m, {.ax = 0x0800}).ax, 0x005a);
}

// AH=09h with CX up to FFFFh, and pixels at any row, stay inside video
// memory: the characters end with the page's last row, offsets wrap in
// segment A000h as the BIOS's 16-bit arithmetic does (also when a program
// wrote nonsense into the data area's column count and page size), and
// nothing below A0000h or above 1 MB changes.
TEST(Int10Graphics, CharacterRunsStayInsideVideoMemory) {
  // One long character run or one set of pixel calls. `bx` has the page in BH and the colour in
  // BL; the page also goes to the cursor call.
  struct RunCase {
    const char* label;
    uint16_t mode;
    uint16_t cursor;    // DX of AH=02h: row, column
    uint16_t columns;   // 0040:004A written before the run; 0 keeps it
    uint16_t bx;
    bool pixels;        // AH=0Ch at the bottom right corner and far below
  };
  const RunCase cases[] = {
      {"mode 12h from the top", 0x12, 0x0000, 0, 0x000f, false},
      {"mode 12h from the last cell", 0x12, 0x1d4f, 0, 0x000e, false},
      {"mode 10h, page 1", 0x10, 0x0000, 0, 0x010c, false},
      {"mode 0Dh, page 7", 0x0d, 0x0000, 0, 0x070a, false},
      {"mode 13h", 0x13, 0x0000, 0, 0x000f, false},
      {"mode 04h", 0x04, 0x0000, 0, 0x0003, false},
      {"mode 12h, data area columns FFFFh", 0x12, 0x0000, 0xffff, 0x000f, false},
      {"mode 12h pixels", 0x12, 0x0000, 0, 0x000f, true},
      {"mode 12h pixels, data area columns FFFFh", 0x12, 0x0000, 0xffff, 0x000f, true},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.label);
    Machine m({.card = SVGA_None});
    SetMode(m, c.mode);
    CallInt10(m, {.ax = 0x0200, .bx = uint16_t(c.bx & 0xff00), .dx = c.cursor});
    // The nonsense goes in after the mode set and the cursor call, since a mode set writes these
    // fields anew.
    if (c.columns) {
      real_writew(0x40, 0x4a, c.columns);
      real_writew(0x40, 0x4c, 0xffff);
    }
    // Marks the 128 KB above 1 MB. 13 is odd, so 256 neighbouring bytes take 256 different values
    // and a run of one stray value cannot match the pattern.
    for (PhysAddr a = 0x100000; a < 0x120000; a++) phys_writeb(a, uint8_t(a * 13));
    // Snapshots of the vectors and data area and of the marked block, taken after the setup so
    // that only the calls under test can make a difference.
    std::vector<uint8_t> low(0x500), high(0x20000);
    for (PhysAddr a = 0; a < 0x500; a++) low[a] = phys_readb(a);
    for (PhysAddr a = 0; a < 0x20000; a++) high[a] = phys_readb(0x100000 + a);
    if (c.pixels) {
      // With x and y both FFFFh, the offset at 80 bytes a line is 0xffff * 80 + 0x1fff = 0x501faf;
      // its low 16 bits, 0x1faf, stay inside segment A000h.
      for (const uint16_t y : {uint16_t(479), uint16_t(4813), uint16_t(0xffff)})
        CallInt10(m, {.ax = 0x0c0f, .cx = 0xffff, .dx = y});
    } else {
      CallInt10(m, {.ax = 0x0941, .bx = c.bx, .cx = 0xffff});
    }
    for (PhysAddr a = 0; a < 0x500; a++) ASSERT_EQ(phys_readb(a), low[a]) << std::hex << a;
    for (PhysAddr a = 0; a < 0x20000; a++) ASSERT_EQ(phys_readb(0x100000 + a), high[a]) << std::hex << 0x100000 + a;
    // Left to the two plain mode 12h runs: with altered columns the cells are not where the
    // formula below expects them, and the pixel cases draw no glyph.
    if (c.mode == 0x12 && !c.columns && !c.pixels) {
      // The last cell holds the glyph's first lit pixel (row 29, column 79).
      const uint8_t* glyph = int10_font_16 + 'A' * 16;
      int line = 0;
      while (!glyph[line]) line++;
      int bit = 0;
      while (!(glyph[line] & (0x80 >> bit))) bit++;
      uint8_t colour = 0;
      INT10_GetPixel(uint16_t(79 * 8 + bit), uint16_t(29 * 16 + line), 0, &colour);
      EXPECT_EQ(colour, c.bx & 0x0f);
    }
  }
}

TEST(Int10Graphics, PixelLayouts) {
  Machine m;
  SetMode(m, 0x04);
  // 0x30 is 00 11 00 00 in two-bit pixels: pixel 1 has colour 3. XOR with 3 clears it and leaves
  // the other three.
  mem_writeb(0xb8000, 0x30);
  CallInt10(m, {.ax = 0x0c83, .cx = 1, .dx = 0});  // XOR bits 5-4 with 11b
  EXPECT_EQ(mem_readb(0xb8000), 0x00);
  CallInt10(m, {.ax = 0x0c02, .cx = 0, .dx = 1});
  EXPECT_EQ(mem_readb(0xba000) >> 6, 0x02);
  EXPECT_EQ(CallInt10(m, {.ax = 0x0d00, .cx = 0, .dx = 1}).ax & 0xff, 0x02);

  SetMode(m, 0x06);
  CallInt10(m, {.ax = 0x0c01, .cx = 9, .dx = 3});
  EXPECT_EQ(mem_readb(0xb8000 + 0x2000 + 80 + 1), 0x40);

  SetMode(m, 0x12);
  CallInt10(m, {.ax = 0x0c0f, .cx = 9, .dx = 1});
  for (uint8_t plane = 0; plane < 4; plane++)
    EXPECT_EQ(vga.memory.linear[(80 + 1) * 4 + plane], 0x40) << "plane " << int(plane);
  EXPECT_EQ(CallInt10(m, {.ax = 0x0d00, .cx = 9, .dx = 1}).ax & 0xff, 0x0f);
  // Bit 7 of AL is the XOR flag: 0x0f ^ 0x05 = 0x0a. The function register of the graphics
  // controller must be put back afterwards, or later writes by a program would be XORed as well.
  CallInt10(m, {.ax = 0x0c85, .cx = 9, .dx = 1});  // XOR 5
  EXPECT_EQ(CallInt10(m, {.ax = 0x0d00, .cx = 9, .dx = 1}).ax & 0xff, 0x0a);
  EXPECT_EQ(VgaPortAccess::ReadGfx(0x03), 0x00) << "the ALU is back to replace";

  SetMode(m, 0x13);
  // 204 * 320 + 319 = 65599 = 0x1003f, which in 16 bits is 0x003f.
  CallInt10(m, {.ax = 0x0c21, .cx = 319, .dx = 204});  // wraps in the 64 KB window
  EXPECT_EQ(mem_readb(0xa003f), 0x21);

  SetMode(m, 0x101);
  CallInt10(m, {.ax = 0x0c77, .cx = 10, .dx = 100});
  EXPECT_EQ(vga.memory.linear[100 * 640 + 10], 0x77);
  EXPECT_EQ(CallInt10(m, {.ax = 0x0d00, .cx = 10, .dx = 100}).ax & 0xff, 0x77);

  SetMode(m, 0x110);  // direct colour: nothing read
  EXPECT_EQ(CallInt10(m, {.ax = 0x0d5a, .cx = 10, .dx = 10}).ax, 0x0d5a);
}

// The PCjr's 16-colour modes from 09h on live in its processor page, here
// page 6 at 18000h (0040:008A bits 3-5 after the mode set).
TEST(Int10Graphics, PcjrMode09InTheProcessorPage) {
  Machine m({.machine = MCH_PCJR, .card = SVGA_None});
  std::memset(MemBase + 0x18000, 0xee, 0x8000);
  SetMode(m, 0x09);
  // 0xf6 has 110b in bits 3-5, page 6; pages are 16 KB, so 6 * 0x4000 = 0x18000.
  EXPECT_EQ(Bda(0x8a), 0xf6);
  EXPECT_EQ(phys_readw(0x18000), 0x0000) << "32 KB cleared at 1800:0000";
  EXPECT_EQ(phys_readw(0x18000 + 0x7ffe), 0x0000);
  CallInt10(m, {.ax = 0x0c0a, .cx = 3, .dx = 5});  // odd x: the low nibble
  const PhysAddr at = 0x18000 + ((5 * 0x2000) & 0x6000) + 3 / 2 + (5 / 4) * 160;
  EXPECT_EQ(phys_readb(at), 0x0a);
  CallInt10(m, {.ax = 0x0c07, .cx = 2, .dx = 5});  // even x: the high nibble
  EXPECT_EQ(phys_readb(at), 0x7a);
  EXPECT_EQ(CallInt10(m, {.ax = 0x0d00, .cx = 3, .dx = 5}).ax & 0xff, 0x0a);
  CallInt10(m, {.ax = 0x0c8f, .cx = 3, .dx = 5});  // XOR
  EXPECT_EQ(phys_readb(at), 0x75);
}

TEST(Int10Graphics, TandyMode0APixelsAsTwoBitPlanes) {
  Machine m({.machine = MCH_TANDY, .card = SVGA_None});
  SetMode(m, 0x0a);
  CallInt10(m, {.ax = 0x0c03, .cx = 9, .dx = 6});
  // Pixels 8 to 15 share one word, low plane first: 2 + 160 + 2 * 0x2000 puts (9, 6) at BC0A2h.
  // Colour 3 sets the bit in both planes.
  const PhysAddr at = 0xb8000 + (9 / 8) * 2 + (6 / 4) * 160 + (6 & 3) * 0x2000;
  EXPECT_EQ(mem_readw(at), 0x4040);  // bit 6 of both bytes
  CallInt10(m, {.ax = 0x0c82, .cx = 9, .dx = 6});  // XOR the high plane
  EXPECT_EQ(mem_readw(at), 0x0040);
}

// Tseng and Paradise have no linear frame buffer: 256-colour pixels reach
// video memory at the offset a bank window would show.
TEST(Int10Graphics, Lin8PixelsWithoutAFrameBuffer) {
  for (SVGACards card : {SVGA_TsengET4K, SVGA_ParadisePVGA1A}) {
    Machine m({.card = card});
    const uint16_t mode = card == SVGA_TsengET4K ? 0x2e : 0x5f;  // 640x480x256
    SetMode(m, mode);
    ASSERT_EQ(CurMode->modeNumber, mode);
    CallInt10(m, {.ax = 0x0c42, .cx = 5, .dx = 200});  // offset 128005: bank 1
    // 128005 = 0x1f405 is past the first 64 KB: bank 1, offset 0xf405. The check reads video
    // memory directly, so it does not depend on a window.
    EXPECT_EQ(vga.memory.linear[200 * 640 + 5], 0x42) << card;
    EXPECT_EQ(CallInt10(m, {.ax = 0x0d00, .cx = 5, .dx = 200}).ax & 0xff, 0x42) << card;
  }
}

// ------------------------------------------------------------------ palette

TEST(Int10Palette, AttributeRegistersAndBorder) {
  Machine m({.card = SVGA_None});
  // BL is the register and BH the value; the read service returns the value in BH with BL kept.
  CallInt10(m, {.ax = 0x1000, .bx = 0x2a05});
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x05), 0x2a);
  EXPECT_EQ(CallInt10(m, {.ax = 0x1007, .bx = 0x0005}).bx, 0x2a05);
  // Register numbers past the last one must not fold onto real registers, so mode control and
  // colour select are noted first and compared after.
  const uint8_t before[2] = {VgaPortAccess::ReadAttr(0x10), VgaPortAccess::ReadAttr(0x14)};
  CallInt10(m, {.ax = 0x1000, .bx = 0x3315});  // register 15h: only 20h is written
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x10), before[0]);
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x14), before[1]);
  // While the CPU has access to the palette the screen is blanked, so a service has to give it
  // back when it ends.
  EXPECT_EQ(vga.attribute.disabled & 1, 0) << "the display owns the palette";
  CallInt10(m, {.ax = 0x1001, .bx = 0x0900});
  EXPECT_EQ(CallInt10(m, {.ax = 0x1008}).bx >> 8, 0x09);
  // All sixteen and the border through memory, and back.
  uint8_t table[17];
  // The values fall from 0x3f to 0x2f, all different, so a shifted or swapped entry shows in the
  // compare.
  for (uint8_t i = 0; i < 17; i++) table[i] = uint8_t(0x3f - i);
  std::memcpy(MemBase + 0x20000, table, 17);
  CallInt10(m, {.ax = 0x1002, .dx = 0x0000, .es = 0x2000});
  CallInt10(m, {.ax = 0x1009, .dx = 0x0100, .es = 0x2000});
  EXPECT_EQ(0, std::memcmp(MemBase + 0x20100, table, 17));
  EXPECT_EQ(vga.attribute.disabled & 1, 0);
  // AH=0Bh, BH=0 in text: only the border.
  CallInt10(m, {.ax = 0x0b00, .bx = 0x0001});
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x11), 0x01);
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x00), table[0]);
}

TEST(Int10Palette, CgaColourSetInMode04) {
  Machine m({.card = SVGA_None});
  SetMode(m, 0x04);
  CallInt10(m, {.ax = 0x0b00, .bx = 0x0101});  // plus 10h: mode 04h sets 0040:0066 bit 4
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x01), 0x13);
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x02), 0x15);
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x03), 0x17);
  real_writeb(0x40, 0x66, 0x20);
  CallInt10(m, {.ax = 0x0b00, .bx = 0x0101});
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x01), 0x03);
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x03), 0x07);
  real_writeb(0x40, 0x66, 0x30);
  // BH = 0 with BL = 14h: the low bits give background 4 and bit 4 the intensity, which raises the
  // palette registers again.
  CallInt10(m, {.ax = 0x0b00, .bx = 0x0014});  // background 4 with intensity
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x00), 0x04);
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x01), 0x13);
  CallInt10(m, {.ax = 0x0b00, .bx = 0x0100});
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x01), 0x12);
}

TEST(Int10Palette, BlinkingBit) {
  Machine m({.card = SVGA_None});
  // Blinking is kept twice, in bit 3 of mode control and in bit 5 of 0040:0065; both have to
  // follow the call.
  CallInt10(m, {.ax = 0x1003, .bx = 0x0000});
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x10) & 0x08, 0);
  EXPECT_EQ(Bda(0x65) & 0x20, 0);
  CallInt10(m, {.ax = 0x1003, .bx = 0x0001});
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x10) & 0x08, 0x08);
  EXPECT_EQ(Bda(0x65) & 0x20, 0x20);
}

TEST(Int10Palette, EgaBlinkingInTextOnly) {
  Machine m({.machine = MCH_EGA, .card = SVGA_None});
  CallInt10(m, {.ax = 0x1003, .bx = 0x0000});
  EXPECT_EQ(vga.attribute.mode_control, 0x00);
  SetMode(m, 0x10);
  CallInt10(m, {.ax = 0x1003, .bx = 0x0001});
  // Honouring BL = 1 here would set bit 3 and give 0x09; 0x01 shows that the request was dropped.
  EXPECT_EQ(vga.attribute.mode_control, 0x01) << "graphics keeps its mode control";
}

TEST(Int10Palette, DacRegistersBlocksPagingAndGrey) {
  Machine m({.card = SVGA_None});
  // DH is red, CH green and CL blue: 0x3f, 0x2a and 0x15 go to entry 40h.
  CallInt10(m, {.ax = 0x1010, .bx = 0x0040, .cx = 0x2a15, .dx = 0x3f00});
  EXPECT_EQ(CallInt10(m, {.ax = 0x1015, .bx = 0x0040}).cx, 0x2a15);
  EXPECT_EQ(reg_dh, 0x3f);
  const uint8_t block[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::memcpy(MemBase + 0x20000, block, 9);
  CallInt10(m, {.ax = 0x1012, .bx = 0x00fe, .cx = 3, .dx = 0, .es = 0x2000});  // FEh, FFh, 00h
  CallInt10(m, {.ax = 0x1017, .bx = 0x00fe, .cx = 3, .dx = 0x100, .es = 0x2000});
  EXPECT_EQ(0, std::memcmp(MemBase + 0x20100, block, 9));
  // The third triple, 7, 8, 9, wrapped round to entry 0, so its red is 7.
  EXPECT_EQ(vga.dac.rgb[0].red, 7);
  // Summing on: red 63 alone gives grey 19.
  real_writeb(0x40, 0x89, uint8_t(Bda(0x89) | 0x02));
  // Red weighs about 30 percent: 63 * 0.3 = 18.9, rounded to 19, and the three components get the
  // same value.
  CallInt10(m, {.ax = 0x1010, .bx = 0x0041, .cx = 0x0000, .dx = 0x3f00});
  EXPECT_EQ(vga.dac.rgb[0x41].red, 19);
  EXPECT_EQ(vga.dac.rgb[0x41].blue, 19);
  real_writeb(0x40, 0x89, uint8_t(Bda(0x89) & ~0x02));
  // 101Bh wraps at 256: entries 250-255, then 0-3.
  for (uint8_t i : {uint8_t(3), uint8_t(4), uint8_t(250)}) VgaPortAccess::Dac(i, 63, 0, 0);
  CallInt10(m, {.ax = 0x101b, .bx = 250, .cx = 10});
  EXPECT_EQ(vga.dac.rgb[250].green, 19);
  EXPECT_EQ(vga.dac.rgb[3].green, 19);
  EXPECT_EQ(vga.dac.rgb[4].green, 0) << "entry 4 is past the count";
  // Paging: 4 pages of 64 (bit 7 clear), page 1 is colour select 04h.
  CallInt10(m, {.ax = 0x1013, .bx = 0x0101});
  // With pages of 64 the page number goes two bits up: 1 << 2 = 4.
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x14), 0x04);
  EXPECT_EQ(CallInt10(m, {.ax = 0x101a}).bx, 0x0100);
  CallInt10(m, {.ax = 0x1013, .bx = 0x0100});  // 16 pages of 16
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x10) & 0x80, 0x80);
  CallInt10(m, {.ax = 0x1013, .bx = 0x0701});
  EXPECT_EQ(CallInt10(m, {.ax = 0x101a}).bx, 0x0701);
  CallInt10(m, {.ax = 0x1018, .bx = 0x000f});
  EXPECT_EQ(vga.dac.pel_mask, 0x0f);
}

TEST(Int10Palette, VesaPaletteRoundTrip) {
  Machine m;
  SetMode(m, 0x101);
  const uint8_t entries[8] = {0x01, 0x02, 0x03, 0x00, 0x3f, 0x20, 0x10, 0x99};  // blue, green, red, pad
  std::memcpy(MemBase + 0x20000, entries, 8);
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f09, .bx = 0x0000, .cx = 2, .dx = 0x10, .di = 0, .es = 0x2000}).ax, 0x004f);
  EXPECT_EQ(vga.dac.rgb[0x10].red, 0x03);
  EXPECT_EQ(vga.dac.rgb[0x11].blue, 0x3f);
  std::memset(MemBase + 0x20100, 0xee, 8);
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f09, .bx = 0x0001, .cx = 2, .dx = 0x10, .di = 0x100, .es = 0x2000}).ax, 0x004f);
  EXPECT_EQ(0, std::memcmp(MemBase + 0x20100, entries, 3));
  EXPECT_EQ(phys_readb(0x20103), 0xee) << "the pad byte is left";
  EXPECT_EQ(0, std::memcmp(MemBase + 0x20104, entries + 4, 3));
  // With BL=80h the wait for retrace runs first (through the ROM routine).
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f09, .bx = 0x0080, .cx = 1, .dx = 0x20, .di = 0, .es = 0x2000}).ax, 0x004f);
  EXPECT_EQ(vga.dac.rgb[0x20].red, 0x03);
}

// -------------------------------------------------------------------- fonts

TEST(Int10Fonts, ReloadRomFontsInText) {
  Machine m({.card = SVGA_None});
  CallInt10(m, {.ax = 0x1111, .bx = 0x0000});  // the 8x14 font with reload
  // 400 lines / 14 gives 28 whole rows, stored as 27. The display then ends at 28 * 14 - 1 = 391 =
  // 0x187, whose low byte is the 0x87 in CRTC register 12h.
  EXPECT_EQ(Bda(0x84), 27);
  EXPECT_EQ(BdaW(0x85), 14);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x12), 0x87);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x09) & 0x1f, 13);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0a), 11);
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x0b), 12);
  EXPECT_EQ(BdaW(0x4c), (28 * 80 * 2 + 256) & 0xfffe);
  CallInt10(m, {.ax = 0x1112, .bx = 0x0000});  // 8x8: 50 rows
  EXPECT_EQ(Bda(0x84), 49);
  // A height of 0 loads nothing that divides: the geometry stays.
  CallInt10(m, {.ax = 0x1110, .bx = 0x0000, .cx = 1, .dx = 0, .bp = 0, .es = 0x2000});
  EXPECT_EQ(Bda(0x84), 49);
  EXPECT_EQ(BdaW(0x85), 8);
}

// The code-page loader's changes undone: the fonts and the alternates'
// first codes are back, the checksum holds.
TEST(Int10Fonts, ReloadRomFontsRestoresTheRom) {
  Machine m;
  // Four kinds of damage: a glyph row, the second 8x8 half, and the first codes of both
  // alternates. A zero code reads as the end of a list, so the alternates would look empty.
  phys_writeb(Real2Phys(int10.rom.font_16) + 0x41 * 16 + 3, 0x55);
  phys_writeb(Real2Phys(int10.rom.font_8_second), 0x55);
  phys_writeb(Real2Phys(int10.rom.font_14_alternate), 0x00);
  phys_writeb(Real2Phys(int10.rom.font_16_alternate), 0x00);
  INT10_ReloadRomFonts();
  EXPECT_EQ(0, std::memcmp(MemBase + Real2Phys(int10.rom.font_16), int10_font_16, 4096));
  EXPECT_EQ(phys_readb(Real2Phys(int10.rom.font_8_second)), int10_font_08[128 * 8]);
  EXPECT_EQ(phys_readb(Real2Phys(int10.rom.font_14_alternate)), 0x1d);
  EXPECT_EQ(phys_readb(Real2Phys(int10.rom.font_16_alternate)), 0x1d);
  uint8_t sum = 0;
  for (PhysAddr i = 0; i < 0x8000; i++) sum = uint8_t(sum + phys_readb(0xc0000 + i));
  EXPECT_EQ(sum, 0);
}

TEST(Int10Fonts, ReloadIn132ColumnsKeeps43Rows) {
  Machine m;
  SetMode(m, 0x10a);
  CallInt10(m, {.ax = 0x1112, .bx = 0x0000});
  EXPECT_EQ(Bda(0x84), 42);
  // 43 * 8 - 1 = 343 = 0x157; the cast keeps the low byte, 0x57, which is all that CRTC register
  // 12h holds.
  EXPECT_EQ(VgaPortAccess::ReadCrtc(0x12), uint8_t(43 * 8 - 1));
}

TEST(Int10Fonts, FontInformationAndGraphicsFonts) {
  Machine m;
  const Int10Regs r = CallInt10(m, {.ax = 0x1130, .bx = 0x0600});
  EXPECT_EQ(RealMake(r.es, r.bp), int10.rom.font_16);
  EXPECT_EQ(r.cx, 16);
  EXPECT_EQ(r.dx & 0xff, 24);
  auto pointer = [&m](uint16_t bx) {
    const Int10Regs out = CallInt10(m, {.ax = 0x1130, .bx = bx});
    return RealMake(out.es, out.bp);
  };
  EXPECT_EQ(pointer(0x0300), int10.rom.font_8_first);
  EXPECT_EQ(pointer(0x0400), int10.rom.font_8_second);
  EXPECT_EQ(pointer(0x0500), int10.rom.font_14_alternate);
  EXPECT_EQ(pointer(0x0700), int10.rom.font_16_alternate);
  EXPECT_EQ(CallInt10(m, {.ax = 0x1122, .bx = 0x0002, .cx = 0x4321}).cx, 0x4321);  // INT 43h = 8x14, 25 rows
  EXPECT_EQ(RealGetVec(0x43), int10.rom.font_14);
  EXPECT_EQ(BdaW(0x85), 14);
  EXPECT_EQ(Bda(0x84), 24);
  // BL = 0 takes the row count from DL: 0x20 rows are stored as 0x1f. The height comes from CX and
  // the vector from ES:BP.
  CallInt10(m, {.ax = 0x1121, .bx = 0x0000, .cx = 10, .dx = 0x0020, .bp = 0x1234, .es = 0x2000});
  EXPECT_EQ(RealGetVec(0x43), RealMake(0x2000, 0x1234));
  EXPECT_EQ(Bda(0x84), 0x1f);
  EXPECT_EQ(BdaW(0x85), 10);
  CallInt10(m, {.ax = 0x1120, .bp = 0x5678, .es = 0x3000});
  EXPECT_EQ(RealGetVec(0x1f), RealMake(0x3000, 0x5678));
  CallInt10(m, {.ax = 0x1103, .bx = 0x0005});
  EXPECT_EQ(VgaPortAccess::ReadSeq(0x03), 0x05);
}

// ------------------------------------------------------- information, RIL

TEST(Int10Info, DisplayCombinationParityAndWrite) {
  Machine m({.card = SVGA_None});
  // The index at 0040:008A selects a word from the combination table. Entry 12 is 0x0801, and its
  // two codes are swapped or not by the equipment word, whose bits 4-5 say which display is
  // active: colour gives 0x0108, monochrome (both bits set) 0x0801.
  real_writeb(0x40, 0x8a, 12);  // entry 0801h
  EXPECT_EQ(CallInt10(m, {.ax = 0x1a00}).bx, 0x0108) << "colour: the colour display is the active one";
  real_writew(0x40, 0x10, uint16_t(BdaW(0x10) | 0x30));
  EXPECT_EQ(CallInt10(m, {.ax = 0x1a00}).bx, 0x0801);
  real_writew(0x40, 0x10, uint16_t(BdaW(0x10) & ~0x30));
  CallInt10(m, {.ax = 0x1a01, .bx = 0x0108});  // matches 0801h byte-swapped
  EXPECT_EQ(Bda(0x8a), 12);
  // No entry holds this pair, so the index becomes 0xff, and reading then reports 0xffff for
  // unknown.
  CallInt10(m, {.ax = 0x1a01, .bx = 0x0909});
  EXPECT_EQ(Bda(0x8a), 0xff);
  EXPECT_EQ(CallInt10(m, {.ax = 0x1a00}).bx, 0xffff);
}

TEST(Int10Info, FunctionalityAndStateBlock) {
  Machine m;
  // Sets the mode and has the 64-byte state block written at 2000:0000. The 0xcc fill shows a
  // field the service skipped, since the checks expect other values.
  auto block = [&m](uint16_t mode) {
    SetMode(m, mode);
    std::memset(MemBase + 0x20000, 0xcc, 64);
    EXPECT_EQ(CallInt10(m, {.ax = 0x1b00, .bx = 0, .di = 0, .es = 0x2000}).ax & 0xff, 0x1b);
  };
  block(0x03);
  EXPECT_EQ(phys_readd(0x20000), int10.rom.static_state);
  EXPECT_EQ(phys_readb(0x20004), 0x03);
  EXPECT_EQ(phys_readw(0x20005), 80);
  EXPECT_EQ(phys_readb(0x20022), 25);
  EXPECT_EQ(phys_readw(0x20023), 16);
  EXPECT_EQ(phys_readw(0x20025), 0x0008);
  EXPECT_EQ(phys_readw(0x20027), 16);
  EXPECT_EQ(phys_readb(0x20029), 8);
  // A code, not a count: 2 stands for 400 scan lines and 0 for 200, as in mode 13h below.
  EXPECT_EQ(phys_readb(0x2002a), 2);
  // Bit 5 is blinking, on in text; it is clear in mode 13h, which leaves 0x01.
  EXPECT_EQ(phys_readb(0x2002d), 0x21);
  EXPECT_EQ(phys_readb(0x20031), 3);
  EXPECT_EQ(phys_readb(0x2003f), 0);
  block(0x13);
  EXPECT_EQ(phys_readw(0x20027), 256);
  EXPECT_EQ(phys_readb(0x2002a), 0);
  EXPECT_EQ(phys_readb(0x2002d), 0x01);
  block(0x07);
  EXPECT_EQ(phys_readw(0x20027), 1);
}

TEST(Int10Info, RegisterInterfaceRangesAndSets) {
  Machine m({.card = SVGA_None});
  std::memset(MemBase + 0x20000, 0xcc, 16);
  // CH = 14h is the first register and CL = 0Ah the count. The CRTC group ends at 18h, so ten are
  // asked for and five stored.
  CallInt10(m, {.ax = 0xf200, .bx = 0x0000, .cx = 0x140a, .dx = 0x00, .es = 0x2000});  // CRTC 20-24
  const uint8_t crtc_14_18[5] = {0x1f, 0x96, 0xb9, 0xa3, 0xff};
  EXPECT_EQ(0, std::memcmp(MemBase + 0x20000, crtc_14_18, 5));
  EXPECT_EQ(phys_readb(0x20005), 0xcc) << "nothing past the group";
  // Attribute range: write 3 palette registers, read them back.
  const uint8_t pal[3] = {0x11, 0x22, 0x33};
  std::memcpy(MemBase + 0x20010, pal, 3);
  CallInt10(m, {.ax = 0xf300, .bx = 0x0010, .cx = 0x0103, .dx = 0x18, .es = 0x2000});
  CallInt10(m, {.ax = 0xf200, .bx = 0x0020, .cx = 0x0103, .dx = 0x18, .es = 0x2000});
  EXPECT_EQ(0, std::memcmp(MemBase + 0x20020, pal, 3));
  // A set: a sequencer write, then reads of it, the misc output and an
  // unknown group.
  const uint8_t set[16] = {0x08, 0x00, 0x03, 0x05, 0x08, 0x00, 0x03, 0x00,
                           0x20, 0x00, 0x00, 0x00, 0x04, 0x00, 0x07, 0x00};
  std::memcpy(MemBase + 0x20030, set, 16);
  // Records are four bytes: a group word, the register and the value. CX = 1 takes the first:
  // group 8, register 3, value 5.
  CallInt10(m, {.ax = 0xf500, .bx = 0x0030, .cx = 1, .es = 0x2000});
  EXPECT_EQ(VgaPortAccess::ReadSeq(0x03), 0x05);
  CallInt10(m, {.ax = 0xf400, .bx = 0x0034, .cx = 3, .es = 0x2000});
  // A read puts the value into the fourth byte of its record: 0x34 + 3 = 0x37, then 0x3b and 0x3f.
  EXPECT_EQ(phys_readb(0x20037), 0x05);
  EXPECT_EQ(phys_readb(0x2003b), 0x70) << "3C2h reads as input status 0";
  EXPECT_EQ(phys_readb(0x2003f), 0x07) << "an unknown group gives its register";
}

}  // namespace
