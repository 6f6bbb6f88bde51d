// The EGA/VGA display adapter with its SVGA chipsets: the adapter record
// `vga`, the mode types, the chipset hook table `svga`, the pixel-expansion
// tables and the services of every adapter unit.
//
// Units and the files that define them:
//   vga.cpp          start-up, mode type, re-timing requests, clock table
//   vga_tables.cpp   pixel-expansion tables
//   vga_misc.cpp     3C2h/3CCh/3CAh, input status 0 and 1, CRTC placement
//   vga_seq.cpp      sequencer 3C4h/3C5h
//   vga_gfx.cpp      graphics controller 3CEh/3CFh
//   vga_crtc.cpp     CRT controller 3D4h/3D5h (3B4h/3B5h)
//   vga_attr.cpp     attribute controller 3C0h/3C1h
//   vga_dac.cpp      DAC 3C6h-3C9h and the 16-bit colour table
//   vga_timing.cpp   frame timing set-up (VGA_SetupDrawing)
//   vga_draw.cpp     line drawers, blink and cursors
//   vga_frame.cpp    frame events and line scheduling
//   vga_memory.cpp   video memory, page handlers, write modes, LFB
//   vga_s3.cpp       S3 Trio64 extension registers
//   vga_other.cpp    the Hercules, CGA, Tandy and PCjr adapter ports
//   vga_composite.cpp  the CGA composite colour model
//   vga_xga.cpp      S3 accelerator registers (vga_xga.h)
//   vga_xga_draw.cpp S3 accelerator drawing operations
//   vga_tseng.cpp    Tseng ET4000 and ET3000 extension registers
//   vga_paradise.cpp Paradise PVGA1A extension registers
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "machine/inout.h"
#include "runtime/types.h"
#include "video/render.h"

class PageHandler;
class Section;
struct VGA_ModeExtraData;  // the BIOS mode set's chipset extras

// The picture the adapter is showing; picks drawer, page handlers and
// timing rules.
enum VGAModes : uint32_t {
  M_CGA2 = 0,      // CGA-compatible 2-colour graphics of the EGA/VGA
  M_CGA4 = 1,      // CGA-compatible 4-colour graphics of the EGA/VGA
  M_EGA = 2,       // 16-colour planar graphics
  M_VGA = 3,       // 256-colour graphics, chain-4 or unchained
  M_LIN4 = 4,      // 16-colour planar graphics beyond 256 KB
  M_LIN8 = 5,      // 256-colour packed SVGA graphics
  M_LIN15 = 6,     // 15-bit direct colour
  M_LIN16 = 7,     // 16-bit direct colour
  M_LIN32 = 8,     // 32-bit direct colour
  M_TEXT = 9,      // EGA/VGA text
  M_HERC_GFX = 10,
  M_HERC_TEXT = 11,
  M_CGA16 = 12,    // CGA graphics through the composite colour decoder
  M_TANDY2 = 13,
  M_TANDY4 = 14,
  M_TANDY16 = 15,
  M_TANDY_TEXT = 16,
  M_ERROR = 17,    // no mode yet
};

// How the frame events feed lines to the render front.
enum VGA_DrawScheme : uint32_t {
  DRAW_PARTS = 0,       // four parts per frame
  DRAW_LINE = 1,        // one event per line
  DRAW_EGA_LINE = 2,    // one event per line, panning applied per line
};

// Frame timing, drawing position, output format, font, blink and cursor.
struct VGA_Frame {
  bool resize_pending;
  Bitu width, height;      // output size last given to the render front
  Bitu char_blocks;        // units the drawer fetches per line
  Bitu address;            // memory address of the next line
  Bitu pel_pan;            // pixel panning latched for the frame
  Bitu byte_skip;          // byte panning latched for the frame
  uint8_t* src_base;       // memory the drawer reads
  Bitu src_mask;
  Bitu row_advance;        // address step from one character row to the next
  Bitu line_bytes;         // bytes per output line
  Bitu lines_per_row, row_line;
  Bitu lines_total, lines_done;  // lines_done all ones: no frame in progress
  Bitu vblank_skip;
  Bitu lines_scaled;       // 2 with double height
  Bitu split_line;
  Bitu parts_total, parts_lines, parts_left;
  Bitu pan_shift;
  // Times in ms: the frame start in emulated time, then offsets in a frame.
  double frame_start, vr_start, vr_end, hr_start, hr_end, hb_start, hb_end;
  double vd_end, v_total, hd_end, h_total, part_time;
  Bitu bpp;                // 8 (palette index), 15, 16 or 32
  double aspect;
  bool double_scan, double_width, double_height;
  uint8_t font[64 * 1024];  // character generator memory (plane 2)
  uint8_t* font_table[2];   // the two selected character sets
  uint32_t font_writes;     // guest writes into the font store, counted
  bool blinking, blink_phase, char9;
  struct {
    Bitu address;
    uint8_t sline, eline;
    uint8_t count;          // frames, blinks with bit 4
    uint8_t enabled;
  } cursor;
  VGA_DrawScheme draw_scheme;
  bool vretrace_irq_pending;
  bool override;            // the adapter does not feed the render front
};

// Values derived from register writes, read by memory access and drawing.
struct VGA_Derived {
  Bitu start_address;
  Bitu latched_start;
  Bitu row_offset;
  Bitu cursor_address;
  Bitu line_compare;
  bool chain4;
  bool chain4_compatible;
  uint8_t pixel_pan;
  uint8_t row_scan_skip;    // preset row scan
  uint8_t byte_pan;
  uint8_t read_mode, write_mode, read_plane;
  uint8_t compare_mask, compare_colour;
  uint8_t rotate_count, alu_function;
  uint32_t bit_mask32;
  uint32_t plane_mask32, plane_mask32_not;
  uint32_t set_reset32;
  uint32_t enable_set_reset32_not, enable_set_reset32;
  uint32_t set_reset_enabled32;
};

struct VGA_Seq {
  uint8_t index;
  uint8_t reset;                // 00h
  uint8_t clocking_mode;        // 01h
  uint8_t map_mask;             // 02h
  uint8_t character_map_select; // 03h
  uint8_t memory_mode;          // 04h
};

struct VGA_Crtc {
  uint8_t horizontal_total;          // 00h
  uint8_t horizontal_display_end;    // 01h
  uint8_t start_horizontal_blanking; // 02h
  uint8_t end_horizontal_blanking;   // 03h
  uint8_t start_horizontal_retrace;  // 04h
  uint8_t end_horizontal_retrace;    // 05h
  uint8_t vertical_total;            // 06h
  uint8_t overflow;                  // 07h
  uint8_t preset_row_scan;           // 08h
  uint8_t maximum_scan_line;         // 09h
  uint8_t cursor_start;              // 0Ah
  uint8_t cursor_end;                // 0Bh
  uint8_t start_address_high;        // 0Ch
  uint8_t start_address_low;         // 0Dh
  uint8_t cursor_location_high;      // 0Eh
  uint8_t cursor_location_low;       // 0Fh
  uint8_t vertical_retrace_start;    // 10h
  uint8_t vertical_retrace_end;      // 11h
  uint8_t vertical_display_end;      // 12h
  uint8_t offset;                    // 13h
  uint8_t underline_location;        // 14h
  uint8_t start_vertical_blanking;   // 15h
  uint8_t end_vertical_blanking;     // 16h
  uint8_t mode_control;              // 17h
  uint8_t line_compare;              // 18h
  uint8_t index;
  bool protect;                      // 00h-07h write-protected
};

struct VGA_Gfx {
  uint8_t index;
  uint8_t set_reset;          // 00h
  uint8_t enable_set_reset;   // 01h
  uint8_t color_compare;      // 02h
  uint8_t data_rotate;        // 03h
  uint8_t read_map_select;    // 04h
  uint8_t mode;               // 05h
  uint8_t miscellaneous;      // 06h
  uint8_t color_dont_care;    // 07h
  uint8_t bit_mask;           // 08h
};

struct VGA_Attr {
  uint8_t palette[16];
  uint8_t mode_control;       // 10h
  uint8_t horizontal_pel_panning;  // 13h AND 0Fh
  uint8_t overscan_color;     // 11h
  uint8_t color_plane_enable; // 12h
  uint8_t color_select;       // 14h
  uint8_t index;
  uint8_t disabled;           // bit 0 CPU owns the palette, bit 1 screen off
};

struct VGA_Dac {
  uint8_t bits;
  uint8_t pel_mask;
  uint8_t phase;              // 0 red, 1 green, 2 blue
  uint8_t state;              // 0 after a read-index write, 1 after a write-index write
  uint8_t write_index;
  uint8_t read_index;
  uint8_t combine[16];        // the DAC index each attribute slot shows
  struct {
    uint8_t red, green, blue;  // 6 bits each
  } rgb[256];
  uint16_t xlat16[256];       // RGB565
};

struct VGA_S3 {
  uint8_t reg_lock1;          // CR38
  uint8_t reg_lock2;          // CR39
  uint8_t reg_31;
  uint8_t reg_35;
  uint8_t reg_36;             // memory size code
  uint8_t reg_3a;
  uint8_t reg_40;
  uint8_t reg_41;
  uint8_t reg_43;
  uint8_t reg_50;
  uint8_t reg_51;
  uint8_t reg_52;
  uint8_t reg_55;
  uint8_t reg_58;
  uint8_t reg_6b;
  uint8_t ex_hor_overflow;    // CR5D
  uint8_t ex_ver_overflow;    // CR5E
  uint16_t la_window;         // CR59:CR5A, LFB address bits 16-31
  uint8_t misc_control_2;     // CR67
  uint8_t ext_mem_ctrl;       // CR53
  Bitu xga_screen_width;
  VGAModes xga_color_mode;
  struct Clock {
    uint8_t r, n, m;          // post-divider shift, n - 2, m - 2
  } clk[4], mclk;
  uint8_t pll_lock;           // SR08
  uint8_t pll_control;        // SR15
  struct {
    uint8_t curmode;          // bit 0 cursor on
    uint16_t originx, originy;
    uint8_t fstackpos, bstackpos;
    uint8_t forestack[4];
    uint8_t backstack[4];
    uint16_t startaddr;       // in KB
    uint8_t posx, posy;       // 0-63
  } hgc;
};

struct VGA_Banks {
  uint8_t bank_read;
  uint8_t bank_write;
  Bitu bank_size;
  Bitu bank_read_full;
  Bitu bank_write_full;
};

struct VGA_Herc {
  uint8_t mode_control;       // 3B8h
  uint8_t enable_bits;        // 3BFh
};

struct VGA_Tandy {
  bool pcjr_flipflop;
  uint8_t mode_control;
  uint8_t color_select;
  uint8_t disp_bank;
  uint8_t reg_index;
  uint8_t gfx_control;
  uint8_t palette_mask;
  uint8_t extended_ram;
  uint8_t border_color;
  uint8_t line_mask, line_shift;
  uint8_t draw_bank, mem_bank;
  uint8_t* draw_base;
  uint8_t* mem_base;
  Bitu addr_mask;
};

struct VGA_6845 {
  uint8_t index;
  uint8_t horizontal_total;         // R0
  uint8_t horizontal_displayed;     // R1
  uint8_t horizontal_sync_position; // R2
  uint8_t horizontal_sync_width;    // R3
  uint8_t vertical_total;           // R4
  uint8_t vertical_displayed;       // R6
  uint8_t vertical_total_adjust;    // R5
  uint8_t vertical_sync_position;   // R7
  uint8_t vertical_sync_width;
  uint8_t maximum_scan_line;        // R9
  uint16_t lightpen;
  bool lightpen_triggered;
  uint8_t cursor_start;
  uint8_t cursor_end;
};

struct VGA_Memory {
  uint8_t* linear;          // video memory, 16-byte aligned
  uint8_t* linear_orgptr;   // its allocation
};

struct VGA_Lfb {
  uint32_t page;
  uint32_t addr;
  Bitu mask;
  PageHandler* handler;
};

struct VGA_Type {
  VGAModes mode;
  uint8_t misc_output;
  VGA_Frame frame;
  VGA_Derived derived;
  bool attr_flipflop;       // the next 3C0h write is data
  VGA_Seq sequencer;
  VGA_Attr attribute;
  VGA_Crtc crtc;
  VGA_Gfx graphics;
  VGA_Dac dac;
  uint32_t latch;           // the four plane latches, plane 0 lowest
  VGA_S3 s3;
  VGA_Banks banks;
  VGA_Herc hercules;
  VGA_Tandy tandy;
  VGA_6845 mc6845;
  VGA_Memory memory;
  uint32_t vmem_wrap;       // power of two; addresses wrap here
  uint8_t* fast_copy;       // expanded pixel copy of video memory
  uint8_t* fastmem_orgptr;  // its allocation
  uint32_t vmem_size;
  VGA_Lfb lfb;
};
extern CORE_DATA VGA_Type vga;

// Chipset hooks; null means plain VGA behaviour.
struct SVGA_Driver {
  void (*crtc_ext_write)(Bitu index, Bitu value, Bitu width);
  Bitu (*crtc_ext_read)(Bitu index, Bitu width);
  void (*seq_ext_write)(Bitu index, Bitu value, Bitu width);
  Bitu (*seq_ext_read)(Bitu index, Bitu width);
  void (*attr_ext_write)(Bitu index, Bitu value, Bitu width);
  Bitu (*attr_ext_read)(Bitu index, Bitu width);
  void (*gfx_ext_write)(Bitu index, Bitu value, Bitu width);
  Bitu (*gfx_ext_read)(Bitu index, Bitu width);
  void (*finish_mode_set)(Bitu crtc_base, VGA_ModeExtraData* modeData);
  void (*mode_detect)();
  void (*clock_program)(Bitu which, Bitu target);
  Bitu (*clock_query)();
  bool (*hw_cursor_active)();
  bool (*mode_supported)(Bitu mode);
};
extern CORE_DATA SVGA_Driver svga;

// The render front as the adapter reaches it. Points at the RENDER_
// functions; tests put a recorder in its place. Lines go through the
// render front's RENDER_DrawLine pointer. A front without LineUse gets
// every line drawn.
struct VGA_RenderFront {
  void (*SetSize)(Bitu width, Bitu height, Bitu bpp, float fps, double ratio, bool dblw, bool dblh);
  bool (*StartUpdate)();
  void (*EndUpdate)(bool abort);
  void (*SetPal)(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue);
  RenderLineUse (*LineUse)() = nullptr;
};
extern VGA_RenderFront vga_render;

// ------------------------------------------------------------ vga_tables.cpp
// Four pixel bytes per entry, first pixel in the lowest byte.
extern uint32_t CGA_2_Table[16];
extern uint32_t CGA_4_Table[256];
extern uint32_t CGA_4_HiRes_Table[256];
extern uint32_t TXT_BG_Table[16];
extern const std::array<uint32_t, 256> ExpandTable;
extern const std::array<uint32_t, 16> FillTable;
extern const std::array<uint32_t, 16> TXT_Font_Table;
extern const std::array<uint32_t, 16> TXT_FG_Table;
extern const std::array<std::array<uint32_t, 16>, 4> Expand16Table;
void VGA_ResetTables();  // the tables VGA_Init builds

// ------------------------------------------------------------------- vga.cpp
void VGA_Init(Section* section);
void VGA_SetMode(VGAModes mode);
void VGA_SetModeNow(VGAModes mode);
void VGA_StartResize(Bitu delay = 50);
void VGA_DetermineMode();
void VGA_SetClock(Bitu which, Bitu target);
void VGA_SetCGA2Table(uint8_t c0, uint8_t c1);
void VGA_SetCGA4Table(uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3);
void SVGA_Setup_Driver();
// The adapter module owns one port set per unit. Installing a unit's table
// gives back what the unit held before (the CRT controller moves with misc
// output bit 0).
enum VGA_PortGroup : unsigned {
  VGA_PORTS_MISC, VGA_PORTS_SEQ, VGA_PORTS_GFX, VGA_PORTS_ATTR, VGA_PORTS_DAC, VGA_PORTS_CRTC, VGA_PORTS_XGA,
  VGA_PORTS_OTHER,  // the MC6845 and adapter registers of the Hercules, CGA, Tandy and PCjr
  VGA_PORTS_BANK,   // the Tseng segment select register
  VGA_PORT_GROUPS
};
void VGA_InstallPorts(VGA_PortGroup group, std::span<const IO_PortRange> table, Bitu base = 0);

// -------------------------------------------------------------- vga_misc.cpp
void VGA_SetupMisc();
Bitu vga_read_p3da(Bitu port, Bitu iolen);
void vga_write_p3c2(Bitu port, Bitu val, Bitu iolen);

// --------------------------------------------------- vga_seq.cpp, vga_gfx.cpp
void VGA_SetupSEQ();
void VGA_SetupGFX();
void vga_write_p3c5(Bitu port, Bitu val, Bitu iolen);
Bitu vga_read_p3c5(Bitu port, Bitu iolen);

// -------------------------------------------------------------- vga_crtc.cpp
void vga_write_p3d4(Bitu port, Bitu val, Bitu iolen);
Bitu vga_read_p3d4(Bitu port, Bitu iolen);
void vga_write_p3d5(Bitu port, Bitu val, Bitu iolen);
Bitu vga_read_p3d5(Bitu port, Bitu iolen);
void VGA_CheckScanLength();

// -------------------------------------------------------------- vga_attr.cpp
void VGA_SetupAttr();
void VGA_ATTR_SetPalette(uint8_t index, uint8_t val);
enum EGAMonitorMode { EGA_MONITOR_CGA = 0, EGA_MONITOR_EGA = 1, EGA_MONITOR_MONO = 2 };
void VGA_ATTR_SetEGAMonitorPalette(EGAMonitorMode m);

// --------------------------------------------------------------- vga_dac.cpp
void VGA_SetupDAC();
void VGA_DAC_CombineColor(uint8_t attr, uint8_t pal);

void VGA_DAC_SetEntry(Bitu entry, uint8_t red, uint8_t green, uint8_t blue);
// Sets 16-bit colour `index` of vga.dac.xlat16. Every writer of the table
// goes through here, so that the redraw check sees a changed table by its
// count of changes instead of comparing it at every drawing event.
void VGA_SetXlat16(Bitu index, uint16_t colour);
extern uint32_t VGA_Xlat16Changes;  // counts changes of vga.dac.xlat16

// ------------------------------------------------------------ vga_timing.cpp
void VGA_SetupDrawing(Bitu val);
// The shortest frame period the adapter runs, in ms: tinier CRTC totals
// would fire frame events every few ns.
constexpr double VGA_MIN_FRAME_PERIOD = 4.0;

// -------------------------------------------------------------- vga_draw.cpp
using VGA_Line_Handler = uint8_t* (*)(Bitu vidstart, Bitu line);
extern VGA_Line_Handler VGA_LineDrawer;
// The widest line a drawer makes: 512 character clocks of 8 LIN32 pixels.
constexpr Bitu VGA_MAX_LINE_BYTES = 512 * 8 * 4;
// The render front reads lines in 8-byte words, up to 7 bytes past the end.
constexpr Bitu VGA_LINE_SLACK = 64;
extern uint8_t TempLine[VGA_MAX_LINE_BYTES + VGA_LINE_SLACK];
extern uint32_t FontMask[2];
void VGA_SetBlinking(Bitu enabled);
void VGA_ActivateHardwareCursor();
uint8_t* VGA_Draw_Linear_Line(Bitu vidstart, Bitu line);
uint8_t* VGA_Draw_Xlat16_Linear_Line(Bitu vidstart, Bitu line);
uint8_t* VGA_Draw_1BPP_Line(Bitu vidstart, Bitu line);
uint8_t* VGA_Draw_2BPP_Line(Bitu vidstart, Bitu line);
uint8_t* VGA_Draw_2BPPHiRes_Line(Bitu vidstart, Bitu line);
uint8_t* VGA_Draw_4BPP_Line(Bitu vidstart, Bitu line);
uint8_t* VGA_Draw_4BPP_Line_Double(Bitu vidstart, Bitu line);
uint8_t* VGA_Draw_CGA16_Line(Bitu vidstart, Bitu line);
uint8_t* VGA_TEXT_Draw_Line(Bitu vidstart, Bitu line);
uint8_t* VGA_TEXT_Xlat16_Draw_Line(Bitu vidstart, Bitu line);
uint8_t* VGA_TEXT_Herc_Draw_Line(Bitu vidstart, Bitu line);
uint8_t* VGA_Draw_VGA_Line_HWMouse(Bitu vidstart, Bitu line);
uint8_t* VGA_Draw_LIN16_Line_HWMouse(Bitu vidstart, Bitu line);
uint8_t* VGA_Draw_LIN32_Line_HWMouse(Bitu vidstart, Bitu line);
// `bytes` bytes of memory that wraps at mask + 1, from vidstart: in place,
// or assembled in scratch where they wrap.
uint8_t const* VGA_WrappedLineSource(uint8_t const* base, Bitu mask, Bitu vidstart, Bitu bytes, uint8_t* scratch);
inline uint8_t const* VGA_LineSource(uint8_t const* base, Bitu mask, Bitu vidstart, Bitu bytes, uint8_t* scratch) {
  const Bitu offset = vidstart & mask;
  if (offset + bytes <= mask + 1) return base + offset;
  return VGA_WrappedLineSource(base, mask, vidstart, bytes, scratch);
}
// The cell of the `chars` on a text line that shows the cursor on this
// line of the row; `chars` when none does.
inline Bitu VGA_TextCursorCell(Bitu vidstart, Bitu line, Bitu chars) {
  const auto& c = vga.frame.cursor;
  if (!c.enabled || !(c.count & 0x10) || line < c.sline || line > c.eline) return chars;
  const Bitu cell = (c.address - vidstart) / 2;
  return cell < chars ? cell : chars;
}

// ------------------------------------------------------------- vga_frame.cpp
void VGA_VerticalTimer(Bitu val);
void VGA_DisplayStartLatch(Bitu val);
void VGA_PanningLatch(Bitu val);
void VGA_VertInterrupt(Bitu val);
void VGA_Other_VertInterrupt(Bitu val);
void VGA_DrawPart(Bitu lines);
void VGA_DrawSingleLine(Bitu val);
void VGA_DrawEGASingleLine(Bitu val);
void VGA_ProcessSplit();
void VGA_KillDrawing();
void VGA_SetOverride(bool vga_override);

// ------------------------------------------------------------ vga_redraw.cpp
// Draws line `index` of the frame (address, row line) and hands it to the
// render front, or hands it over as missing when the render front still
// keeps it unchanged. `new_event`: the first line of a drawing event (the
// guest may have run since the line before).
void VGA_DrawFrameLine(Bitu index, Bitu address, Bitu row_line, bool new_event);
// A line handed over without the drawer (a blank line).
void VGA_ForgetFrameLine(Bitu index);
// A drawn frame starts.
void VGA_RedrawStartFrame();

// ------------------------------------------------------------ vga_memory.cpp
void VGA_SetupMemory(Section* section);
void VGA_Memory_ShutDown(Section* section);
void VGA_SetupHandlers();
void VGA_ChangedBank();
void VGA_StartUpdateLFB();
uint32_t ModeOperation(uint8_t val);
// Zeroes video memory and its fast copy.
void VGA_ClearMemory();
// Gives A0000h-BFFFFh and the LFB window back to guest memory.
void VGA_ReleaseHandlers();

// ---------------------------------------------------------------- vga_s3.cpp
void SVGA_Setup_S3Trio();
void SVGA_S3_WriteCRTC(Bitu reg, Bitu val, Bitu iolen);
Bitu SVGA_S3_ReadCRTC(Bitu reg, Bitu iolen);
void SVGA_S3_WriteSEQ(Bitu reg, Bitu val, Bitu iolen);
Bitu SVGA_S3_ReadSEQ(Bitu reg, Bitu iolen);
Bitu SVGA_S3_GetClock();
bool SVGA_S3_HWCursorActive();
bool SVGA_S3_AcceptsMode(Bitu mode);

// ------------------------------------------------------------- vga_other.cpp
// The ports, fonts, hot keys and page bases of the Hercules, CGA, Tandy
// and PCjr machines; on EGA and VGA only the drawers' defaults.
void VGA_SetupOther();
// The Hercules colour choice: 0 white, 1 amber, 2 green.
extern uint8_t herc_pal;
// Sets DAC entries 7 and 15 for herc_pal; other values change nothing.
void Herc_Palette();
// CGA composite output: 0 auto, 1 on, 2 off.
void CGA_Composite_Mode(uint8_t mode);
// The late (true) or early CGA model's composite colours.
void CGA_Model(bool late);

// --------------------------------------------------------- vga_composite.cpp
// What the composite colours depend on.
struct CGA16_Inputs {
  bool late_model;        // the late CGA card (true) or the early one
  double hue_offset;      // degrees
  uint8_t colour_select;  // 3D9h as written while composite output was shown
  uint8_t mode_control;   // 3D8h
};
// Sets the 160 render palette entries of the composite drawer (30h-3Fh,
// 70h-7Fh, 80h-FFh) through vga_render.SetPal.
void update_cga16_color(CGA16_Inputs const& in);
// --------------------------------------------------------------- vga_xga.cpp
// The accelerator's ports, on the S3 only.
void VGA_SetupXGA();
// A port or MMIO window offset (the low 16 bits of the address), width 1, 2
// or 4.
void XGA_Write(Bitu port, Bitu val, Bitu len);
Bitu XGA_Read(Bitu port, Bitu len);
// -------------------------------------------------------------- vga_tseng.cpp
void SVGA_Setup_TsengET4K();
void SVGA_Setup_TsengET3K();
// The mode type from the registers, as the Tseng and Paradise chips decide
// it: modes from 14h up (`bios_mode`, the last BIOS mode set) are SVGA
// modes.
void SVGA_TsengDetermineMode(Bitu bios_mode);
// ----------------------------------------------------------- vga_paradise.cpp
void SVGA_Setup_ParadisePVGA1A();
