// The S3 graphics engine (the enhanced-mode 2D accelerator), shared by its
// register file (vga_xga.cpp), its drawing engine (vga_xga_draw.cpp) and
// its command FIFO with the engine's time (vga_xga_fifo.cpp): the `xga`
// record and the services they call of each other.
#pragma once

#include <cstdint>

#include "runtime/types.h"
#include "video/vga.h"

// A rectangle fed with pixel data by the CPU (commands with bit 8).
struct XGA_PixelTransfer {
  bool new_line;       // the last pixel ended a line
  bool wait;           // a rectangle waits for data
  uint16_t command;    // the waiting command (2, rectangle)
  uint16_t x, y;       // where the next pixel goes
  uint16_t x1, y1;     // first column and line
  uint16_t x2, y2;     // last column (inclusive), the line after the last
  uint16_t size_x, size_y;
  uint32_t data;       // first half of a 32-bit pixel sent in two words
  uint32_t data_size;  // 2 while that half is held
  uint32_t bus_width;  // vga mode type OR (bus code x 20h)
};

// The accelerator registers by their port (multifunction index on BEE8h).
struct XGA_Type {
  uint16_t scissor_left, scissor_top, scissor_right, scissor_bottom;  // BEE8h 2, 1, 4, 3
  uint32_t read_mask;     // AEE8h
  uint32_t write_mask;    // AAE8h
  uint32_t fore_color;    // A6E8h
  uint32_t back_color;    // A2E8h
  uint32_t cur_command;   // 9AE8h, the last command word
  uint16_t fore_mix;      // BAE8h
  uint16_t back_mix;      // B6E8h
  uint16_t cur_x;         // 86E8h
  uint16_t cur_y;         // 82E8h
  uint16_t dest_x;        // 8EE8h, also the line diagonal step
  uint16_t dest_y;        // 8AE8h, also the line axial step
  uint16_t err_term;      // 92E8h
  uint16_t minor_count;   // BEE8h 0: rectangle height - 1
  uint16_t major_count;   // 96E8h: width - 1, line length
  uint16_t pix_cntl;      // BEE8h 0Ah, bits 6-7 the mix select
  uint16_t control1;      // BEE8h 0Eh (multifunction misc)
  uint16_t control2;      // BEE8h 0Dh (multifunction misc 2)
  uint16_t read_sel;      // BEE8h 0Fh
  XGA_PixelTransfer wait_cmd;
};
extern XGA_Type xga;

// Mix word fields (foreground and background mix).
constexpr uint16_t XGA_MIX_FUNCTION = 0x0f;
constexpr unsigned XGA_MIX_SOURCE_SHIFT = 5;  // 0 back colour, 1 fore colour, 2 CPU data, 3 screen
// The mix that copies screen data.
constexpr uint16_t XGA_MIX_COPY = 0x67;

// ------------------------------------------------------- vga_xga_draw.cpp
// Runs command word `command` (9AE8h) at once; stores it as the current
// command.
void XGA_DrawCmd(uint16_t command);
// One write of pixel data (E2E8h or the MMIO data window) of `len` bytes.
void XGA_DrawWait(uint32_t data, Bitu len);
// The primitives in the accelerator's colour mode and line width: a read
// outside video memory gives 0; a write lands only inside the scissors and
// video memory, and only when the current command enables writes.
uint32_t XGA_GetPoint(Bits x, Bits y);
void XGA_DrawPoint(Bits x, Bits y, uint32_t pixel);
uint32_t XGA_GetMixResult(uint16_t mix, uint32_t source, uint32_t destination);

// A rectangle command (fill, blit, pattern fill) being drawn: the registers
// and the accelerator's colour mode and line width as the command was
// written, and the lines drawn so far.
struct XGA_Operation {
  XGA_Type regs;
  VGAModes color_mode;
  Bitu screen_width;
  int64_t line;   // lines drawn
  int64_t lines;  // lines in all
};

// Draws the next lines of `op`, about `pixels` pixels of them but at
// least one line; returns the lines drawn.
int64_t XGA_DrawOperation(XGA_Operation& op, int64_t pixels);

// Bytes a pixel takes in the accelerator's colour mode `mode`.
unsigned XGA_PixelBytes(VGAModes mode);

// ------------------------------------------------------- vga_xga_fifo.cpp
// The register writes the CPU sends while the engine draws wait in its
// FIFO; each command takes the engine the time its pixels take.

// The registers' own handling of a write, once it leaves the FIFO
// (vga_xga.cpp).
void XGA_WriteNow(Bitu port, Bitu val, Bitu len);
// Whether a write must wait in the FIFO behind the engine's work; if so it
// is queued there (and a full FIFO holds the CPU until a slot frees).
bool XGA_FifoTakes(Bitu port, Bitu val, Bitu len);
// Graphics processor status (9AE8h): busy bit, FIFO slots taken, FIFO empty.
uint16_t XGA_Status();
// A command starts: `op` is drawn over the engine's time, its first lines
// now. The engine becomes busy.
void XGA_EngineStart(XGA_Operation const& op);
// A command drawn at once that takes the engine the time of `bytes` bytes.
void XGA_EngineCharge(uint64_t bytes, bool fill);
// Runs everything in progress and queued to its end now (for the host
// side, which wants what commands drew without letting time pass).
void XGA_EngineFinish();
// Empties the FIFO and forgets the work (set-up).
void XGA_EngineReset();
