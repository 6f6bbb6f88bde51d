// The video BIOS: INT 10h, the VESA BIOS extension, ROM fonts and mode
// tables. One header for its files:
//
//   int10.cpp              start-up, the int10 record, the INT 10h dispatcher
//   int10_modes.cpp        the mode tables and CurMode
//   int10_modeset.cpp      the mode set (EGA/VGA registers and the 6845 path)
//   int10_memory.cpp       the video ROM and the font loader
//   int10_tables.cpp       video parameter and 6845 tables, alternate glyphs
//   int10_char.cpp         cursor, page, scroll, characters, teletype, strings
//   int10_pal.cpp          palette services and the default palettes
//   int10_put_pixel.cpp    pixel services
//   int10_vesa.cpp         the VESA BIOS extension
//   int10_misc.cpp         display combination, functionality, EGA registers
//   int10_video_state.cpp  video state save and restore
#pragma once

#include <array>
#include <cstdint>

#include "runtime/types.h"
#include "video/vga.h"

class Section;

// The BIOS data area's video fields (segment 0040h).
constexpr uint16_t BIOSMEM_SEG = 0x40;
enum : uint16_t {
  BIOSMEM_INITIAL_MODE = 0x10,   // equipment word, bits 4-5 the initial video mode
  BIOSMEM_CURRENT_MODE = 0x49,
  BIOSMEM_NB_COLS = 0x4a,
  BIOSMEM_PAGE_SIZE = 0x4c,
  BIOSMEM_CURRENT_START = 0x4e,
  BIOSMEM_CURSOR_POS = 0x50,     // 8 words: column, row of pages 0-7
  BIOSMEM_CURSOR_TYPE = 0x60,
  BIOSMEM_CURRENT_PAGE = 0x62,
  BIOSMEM_CRTC_ADDRESS = 0x63,
  BIOSMEM_CURRENT_MSR = 0x65,
  BIOSMEM_CURRENT_PAL = 0x66,
  BIOSMEM_NB_ROWS = 0x84,        // rows - 1
  BIOSMEM_CHAR_HEIGHT = 0x85,
  BIOSMEM_VIDEO_CTL = 0x87,
  BIOSMEM_SWITCHES = 0x88,
  BIOSMEM_MODESET_CTL = 0x89,
  BIOSMEM_DCC_INDEX = 0x8a,      // VGA; the page register on Tandy and PCjr
  BIOSMEM_CRTCPU_PAGE = 0x8a,
  BIOSMEM_VS_POINTER = 0xa8,
};

// Where the video BIOS put its ROM contents, and its VESA state.
struct Int10Data {
  struct {
    RealSegOff font_8_first = 0;       // 8x8, characters 00h-7Fh
    RealSegOff font_8_second = 0;      // 8x8, characters 80h-FFh
    RealSegOff font_14 = 0;
    RealSegOff font_16 = 0;
    RealSegOff font_14_alternate = 0;  // 9-dot replacement glyphs
    RealSegOff font_16_alternate = 0;
    RealSegOff static_state = 0;       // the functionality table of AH=1Bh
    RealSegOff video_save_pointers = 0;
    RealSegOff video_parameter_table = 0;
    RealSegOff video_save_pointer_table = 0;  // the secondary one, VGA only
    RealSegOff video_dcc_table = 0;
    RealSegOff oemstring = 0;
    RealSegOff vesa_modes = 0;
    RealSegOff wait_retrace = 0;
    RealSegOff set_window = 0;
    RealSegOff pmode_interface = 0;
    uint16_t pmode_interface_size = 0;
    uint16_t pmode_interface_start = 0;    // offset of the set-display-start code
    uint16_t pmode_interface_window = 0;   // offset of the set-window code
    uint16_t pmode_interface_palette = 0;  // offset of the set-palette code
    uint16_t used = 0;                     // next free offset in segment C000h
  } rom;
  uint16_t vesa_setmode = 0xffff;  // FFFFh: the mode was not set through VESA
  bool vesa_nolfb = false;         // offer no linear frame buffer
  bool vesa_oldvbe = false;        // report VBE 1.2: no modes from 120h, no AX=4F0Ah
};
extern Int10Data int10;

// One row of the video mode tables.
struct VideoModeBlock {
  uint16_t modeNumber;  // FFFFh ends a table
  VGAModes type;
  Bitu screenWidth, screenHeight;
  Bitu textCols, textRows;
  Bitu cellWidth, cellHeight;
  Bitu pageCount;
  Bitu memStart;
  Bitu pageLength;
  Bitu hTotal, vTotal;  // 6845 rows: character clocks and character rows
  Bitu hDispEnd, vDispEnd;
  Bitu flags;
};
enum : Bitu {
  VIDEO_FLAG_HALF_CLOCK = 0x1,   // half-rate dot clock
  VIDEO_FLAG_DOUBLE_SCAN = 0x2,  // each line shown twice
  VIDEO_FLAG_HALF_WIDTH = 0x4,   // the CRTC address counter counts by two
};
// The row of the active mode; null before the first mode set.
extern const VideoModeBlock* CurMode;

// ------------------------------------------------------------- int10.cpp
void INT10_Init(Section* section);

// ------------------------------------------------------- int10_modes.cpp
extern const VideoModeBlock* const ModeList_VGA;
extern const VideoModeBlock ModeList_VGA_Text_200lines[4];
extern const VideoModeBlock ModeList_VGA_Text_350lines[5];
extern const VideoModeBlock* const ModeList_VGA_Tseng;
extern const VideoModeBlock* const ModeList_VGA_Paradise;
extern const VideoModeBlock* const ModeList_EGA;
extern const VideoModeBlock* const ModeList_OTHER;
extern const VideoModeBlock Hercules_Mode;
// The first row of the table with this number (false: none, or 120h and
// up with the old-VBE flag); sets CurMode when found.
bool SetCurMode(const VideoModeBlock* modeblock, uint16_t mode);
// The table of the machine and chipset for EGA/VGA mode sets.
const VideoModeBlock* INT10_ModeTable();
// The row of a mode number in a table, or null (same rules as SetCurMode).
const VideoModeBlock* INT10_FindMode(const VideoModeBlock* modeblock, uint16_t mode);
// CurMode follows the mode byte at 0040:0049.
void INT10_SetCurMode();
// A text row's 200- or 350-line variant by 0040:0089 (VGA).
void SetTextLines();

// ----------------------------------------------------- int10_modeset.cpp
bool INT10_SetVideoMode(uint16_t mode);
bool INT10_SetVideoMode_OTHER(uint16_t mode, bool clearmem);
void FinishSetMode(bool clearmem);
// Bytes of video memory a BIOS or VESA mode needs (0 for an unknown mode).
Bitu VideoModeMemSize(Bitu mode);

// The SVGA chipsets' extras for their mode-set hook.
struct VGA_ModeExtraData {
  uint8_t ver_overflow;  // as S3 CRTC 5Eh
  uint8_t hor_overflow;  // as S3 CRTC 5Dh
  Bitu offset;           // the full row offset
  Bitu modeNo;
  Bitu htotal;
  Bitu vtotal;
};

// ------------------------------------------------------ int10_memory.cpp
void INT10_SetupRomMemory();
void INT10_SetupRomMemoryChecksum();
Bitu INT10_SetupVideoParameterTable(PhysAddr basepos);
void INT10_SetupBasicVideoParameterTable();
void INT10_ReloadRomFonts();
void INT10_LoadFont(PhysAddr font, bool reload, Bitu count, Bitu offset, Bitu map, Bitu height);
void INT10_ReloadFont();

// ------------------------------------------------------ int10_tables.cpp
// 20 records of (code, 14 glyph bytes) and 19 of (code, 16 bytes), each
// table ended by 00h.
constexpr Bitu INT10_FONT_14_ALTERNATE_SIZE = 20 * 15 + 1;
constexpr Bitu INT10_FONT_16_ALTERNATE_SIZE = 19 * 17 + 1;
extern const uint8_t* const int10_font_14_alternate;
extern const uint8_t* const int10_font_16_alternate;
extern const uint8_t video_parameter_table_vga[29 * 64];
extern const uint8_t video_parameter_table_ega[23 * 64];
extern const uint8_t vparams[88];
extern const uint8_t vparams_tandy[88];
extern const uint8_t vparams_pcjr[88];

// -------------------------------------------------------- int10_char.cpp
void INT10_SetCursorShape(uint8_t first, uint8_t last);
void INT10_SetCursorPos(uint8_t row, uint8_t col, uint8_t page);
void INT10_SetActivePage(uint8_t page);
void INT10_ScrollWindow(uint8_t rul, uint8_t cul, uint8_t rlr, uint8_t clr, int8_t nlines, uint8_t attr,
                        uint8_t page);
void ReadCharAttr(uint16_t col, uint16_t row, uint8_t page, uint16_t* result);
void INT10_ReadCharAttr(uint16_t* result, uint8_t page);
void WriteChar(uint16_t col, uint16_t row, uint8_t page, uint8_t chr, uint8_t attr, bool useattr);
void INT10_WriteChar(uint8_t chr, uint8_t attr, uint8_t page, uint16_t count, bool showattr);
void INT10_TeletypeOutputAttr(uint8_t chr, uint8_t attr, bool useattr, uint8_t page);
void INT10_TeletypeOutputAttr(uint8_t chr, uint8_t attr, bool useattr);
void INT10_TeletypeOutput(uint8_t chr, uint8_t attr);
void INT10_WriteString(uint8_t row, uint8_t col, uint8_t flag, uint8_t attr, PhysAddr string, uint16_t count,
                       uint8_t page);
// The cursor of a page as 0040:0050 holds it.
uint8_t CURSOR_POS_COL(uint8_t page);
uint8_t CURSOR_POS_ROW(uint8_t page);

// --------------------------------------------------------- int10_pal.cpp
void INT10_SetSinglePaletteRegister(uint8_t reg, uint8_t val);
void INT10_SetOverscanBorderColor(uint8_t val);
void INT10_SetAllPaletteRegisters(PhysAddr data);
void INT10_ToggleBlinkingBit(uint8_t state);
void INT10_GetSinglePaletteRegister(uint8_t reg, uint8_t* val);
void INT10_GetOverscanBorderColor(uint8_t* val);
void INT10_GetAllPaletteRegisters(PhysAddr data);
void INT10_SetSingleDACRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void INT10_GetSingleDACRegister(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue);
void INT10_SetDACBlock(uint16_t index, uint16_t count, PhysAddr data);
void INT10_GetDACBlock(uint16_t index, uint16_t count, PhysAddr data);
void INT10_SelectDACPage(uint8_t function, uint8_t mode);
void INT10_GetDACPage(uint8_t* mode, uint8_t* page);
void INT10_SetPelMask(uint8_t mask);
void INT10_GetPelMask(uint8_t& mask);
void INT10_PerformGrayScaleSumming(uint16_t start_reg, uint16_t count);
void INT10_SetBackgroundBorder(uint8_t val);
void INT10_SetColorSelect(uint8_t val);
// Video-array register of the Tandy (3DAh/3DEh) and PCjr (3DAh).
void WriteTandyACTL(uint8_t creg, uint8_t val);
// The default DAC palettes the mode set loads: 6-bit red, green, blue.
struct DacColour {
  uint8_t red, green, blue;
};
using DacPalette64 = std::array<DacColour, 64>;
using DacPalette248 = std::array<DacColour, 248>;
extern const DacPalette64 text_palette;      // the EGA colours
extern const DacPalette64 mtext_palette;     // monochrome
extern const DacPalette64 mtext_s3_palette;  // monochrome, as the S3 sets it
extern const DacPalette64 cga_palette_2;     // the CGA colours
extern const DacPalette248 vga_palette;
// The 16 colours of the CGA-type machines.
extern const DacColour (&cga_palette)[16];

// --------------------------------------------------- int10_put_pixel.cpp
void INT10_PutPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t color);
// In the planar modes: the eight pixels from x & ~7 whose bits are set in
// mask (bit 7 leftmost) take the colour as INT10_PutPixel would give it to
// each; false (and nothing drawn) in every other mode.
bool INT10_PutPlanarPixels(uint16_t x, uint16_t y, uint8_t page, uint8_t mask, uint8_t color);
void INT10_GetPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t* color);

// -------------------------------------------------------- int10_vesa.cpp
void INT10_SetupVESA();
uint8_t VESA_GetSVGAInformation(uint16_t seg, uint16_t off);
uint8_t VESA_GetSVGAModeInformation(uint16_t mode, uint16_t seg, uint16_t off);
uint8_t VESA_SetSVGAMode(uint16_t mode);
uint8_t VESA_GetSVGAMode(uint16_t& mode);
uint8_t VESA_SetCPUWindow(uint8_t window, uint8_t address);
uint8_t VESA_GetCPUWindow(uint8_t window, uint16_t& address);
uint8_t VESA_ScanLineLength(uint8_t subcall, uint16_t val, uint16_t& bytes, uint16_t& pixels, uint16_t& lines);
uint8_t VESA_SetDisplayStart(uint16_t x, uint16_t y, bool wait);
uint8_t VESA_GetDisplayStart(uint16_t& x, uint16_t& y);
uint8_t VESA_SetPalette(PhysAddr data, Bitu index, Bitu count, bool wait);
uint8_t VESA_GetPalette(PhysAddr data, Bitu index, Bitu count);
// Gives the VESA callbacks back.
void INT10_ShutdownVESA();

// -------------------------------------------------------- int10_misc.cpp
void INT10_DisplayCombinationCode(uint16_t* dcc, bool set);
void INT10_GetFuncStateInformation(PhysAddr save);
void INT10_EGA_RIL_ReadRegister(uint8_t& bl, uint16_t dx);
void INT10_EGA_RIL_WriteRegister(uint8_t& bl, uint8_t bh, uint16_t dx);
void INT10_EGA_RIL_ReadRegisterRange(uint8_t ch, uint8_t cl, uint16_t dx, PhysAddr dst);
void INT10_EGA_RIL_WriteRegisterRange(uint8_t ch, uint8_t cl, uint16_t dx, PhysAddr dst);
void INT10_EGA_RIL_ReadRegisterSet(uint16_t cx, PhysAddr tbl);
void INT10_EGA_RIL_WriteRegisterSet(uint16_t cx, PhysAddr tbl);
RealSegOff INT10_EGA_RIL_GetVersionPt();

// ------------------------------------------------- int10_video_state.cpp
Bitu INT10_VideoState_GetSize(Bitu state);
bool INT10_VideoState_Save(Bitu state, RealSegOff buffer);
bool INT10_VideoState_Restore(Bitu state, RealSegOff buffer);
