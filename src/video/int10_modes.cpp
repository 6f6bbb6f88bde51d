// The video mode tables and the current mode: one row per mode the BIOS
// sets, the table of each machine and chipset, and CurMode following the
// mode byte of the BIOS data area.
#include <algorithm>
#include <array>

#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

// Columns: mode, type, width, height, text columns, rows, cell width,
// height, pages, memory start, page length, htotal, vtotal, hdispend,
// vdispend, flags.

namespace {

// Modes 00h-13h, the start of every VGA table.
constexpr VideoModeBlock kStandardModes[] = {
    {0x00, M_TEXT, 360, 400, 40, 25, 9, 16, 8, 0xb8000, 0x800, 50, 449, 40, 400, 1},
    {0x01, M_TEXT, 360, 400, 40, 25, 9, 16, 8, 0xb8000, 0x800, 50, 449, 40, 400, 1},
    {0x02, M_TEXT, 720, 400, 80, 25, 9, 16, 8, 0xb8000, 0x1000, 100, 449, 80, 400, 0},
    {0x03, M_TEXT, 720, 400, 80, 25, 9, 16, 8, 0xb8000, 0x1000, 100, 449, 80, 400, 0},
    {0x04, M_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xb8000, 0x4000, 50, 449, 40, 400, 3},
    {0x05, M_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xb8000, 0x4000, 50, 449, 40, 400, 3},
    {0x06, M_CGA2, 640, 200, 80, 25, 8, 8, 1, 0xb8000, 0x4000, 100, 449, 80, 400, 2},
    {0x07, M_TEXT, 720, 400, 80, 25, 9, 16, 8, 0xb0000, 0x1000, 100, 449, 80, 400, 0},
    {0x0d, M_EGA, 320, 200, 40, 25, 8, 8, 8, 0xa0000, 0x2000, 50, 449, 40, 400, 3},
    {0x0e, M_EGA, 640, 200, 80, 25, 8, 8, 4, 0xa0000, 0x4000, 100, 449, 80, 400, 2},
    {0x0f, M_EGA, 640, 350, 80, 25, 8, 14, 2, 0xa0000, 0x8000, 100, 449, 80, 350, 0},
    {0x10, M_EGA, 640, 350, 80, 25, 8, 14, 2, 0xa0000, 0x8000, 100, 449, 80, 350, 0},
    {0x11, M_EGA, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0xa000, 100, 525, 80, 480, 0},
    {0x12, M_EGA, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0xa000, 100, 525, 80, 480, 0},
    {0x13, M_VGA, 320, 200, 40, 25, 8, 8, 1, 0xa0000, 0x2000, 100, 449, 80, 400, 0},
};

// Rows that follow the standard modes in the default VGA table. The horizontal columns count
// character clocks, not pixels, and the 15 and 16-bit rows carry twice the clocks of the 32-bit
// row of the same size: at 640x480 hdispend is 160 for 111h but 80 for 112h. Code that needs
// pixels has to take the width column. Rows from 120h up are found only while int10.vesa_oldvbe is
// clear, so a new mode placed there vanishes under that setting.
constexpr VideoModeBlock kVgaModes[] = {
    {0x54, M_TEXT, 1056, 344, 132, 43, 8, 8, 1, 0xb8000, 0x4000, 160, 449, 132, 344, 0},
    {0x55, M_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xb8000, 0x2000, 160, 449, 132, 400, 0},
    {0x69, M_LIN8, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0x10000, 100, 525, 80, 480, 0},
    {0x6a, M_LIN4, 800, 600, 100, 37, 8, 16, 1, 0xa0000, 0x10000, 128, 663, 100, 600, 0},
    {0x100, M_LIN8, 640, 400, 80, 25, 8, 16, 1, 0xa0000, 0x10000, 100, 449, 80, 400, 0},
    {0x101, M_LIN8, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0x10000, 100, 525, 80, 480, 0},
    {0x102, M_LIN4, 800, 600, 100, 37, 8, 16, 1, 0xa0000, 0x10000, 132, 628, 100, 600, 0},
    {0x103, M_LIN8, 800, 600, 100, 37, 8, 16, 1, 0xa0000, 0x10000, 132, 628, 100, 600, 0},
    {0x104, M_LIN4, 1024, 768, 128, 48, 8, 16, 1, 0xa0000, 0x10000, 168, 806, 128, 768, 0},
    {0x105, M_LIN8, 1024, 768, 128, 48, 8, 16, 1, 0xa0000, 0x10000, 168, 806, 128, 768, 0},
    {0x106, M_LIN4, 1280, 1024, 160, 64, 8, 16, 1, 0xa0000, 0x10000, 212, 1066, 160, 1024, 0},
    {0x107, M_LIN8, 1280, 1024, 160, 64, 8, 16, 1, 0xa0000, 0x10000, 212, 1066, 160, 1024, 0},
    {0x108, M_TEXT, 640, 480, 80, 60, 8, 8, 2, 0xb8000, 0x4000, 100, 525, 80, 480, 0},
    {0x109, M_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xb8000, 0x2000, 160, 449, 132, 400, 0},
    {0x10a, M_TEXT, 1056, 344, 132, 43, 8, 8, 1, 0xb8000, 0x4000, 160, 449, 132, 344, 0},  // 43 rows of 8 lines
    {0x10b, M_TEXT, 1056, 400, 132, 50, 8, 8, 1, 0xb8000, 0x4000, 160, 449, 132, 400, 0},
    {0x10c, M_TEXT, 1056, 480, 132, 60, 8, 8, 2, 0xb8000, 0x4000, 160, 531, 132, 480, 0},
    {0x10d, M_LIN15, 320, 200, 40, 25, 8, 8, 1, 0xa0000, 0x10000, 100, 449, 80, 400, 6},
    {0x10e, M_LIN16, 320, 200, 40, 25, 8, 8, 1, 0xa0000, 0x10000, 100, 449, 80, 400, 6},
    {0x10f, M_LIN32, 320, 200, 40, 25, 8, 8, 1, 0xa0000, 0x10000, 50, 449, 40, 400, 6},
    {0x110, M_LIN15, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0x10000, 200, 525, 160, 480, 0},
    {0x111, M_LIN16, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0x10000, 200, 525, 160, 480, 0},
    {0x112, M_LIN32, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0x10000, 100, 525, 80, 480, 0},
    {0x113, M_LIN15, 800, 600, 100, 37, 8, 16, 1, 0xa0000, 0x10000, 264, 628, 200, 600, 0},
    {0x114, M_LIN16, 800, 600, 100, 37, 8, 16, 1, 0xa0000, 0x10000, 264, 628, 200, 600, 0},
    {0x115, M_LIN32, 800, 600, 100, 37, 8, 16, 1, 0xa0000, 0x10000, 132, 628, 100, 600, 0},
    {0x116, M_LIN15, 1024, 768, 128, 48, 8, 16, 1, 0xa0000, 0x10000, 336, 806, 256, 768, 0},
    {0x117, M_LIN16, 1024, 768, 128, 48, 8, 16, 1, 0xa0000, 0x10000, 336, 806, 256, 768, 0},
    {0x118, M_LIN32, 1024, 768, 128, 48, 8, 16, 1, 0xa0000, 0x10000, 168, 806, 128, 768, 0},
    {0x150, M_LIN8, 320, 200, 40, 25, 8, 8, 1, 0xa0000, 0x10000, 100, 449, 80, 400, 6},
    {0x151, M_LIN8, 320, 240, 40, 30, 8, 8, 1, 0xa0000, 0x10000, 100, 525, 80, 480, 6},
    {0x152, M_LIN8, 320, 400, 40, 50, 8, 8, 1, 0xa0000, 0x10000, 100, 449, 80, 400, 4},
    {0x153, M_LIN8, 320, 480, 40, 60, 8, 8, 1, 0xa0000, 0x10000, 100, 525, 80, 480, 4},
    {0x160, M_LIN15, 320, 240, 40, 30, 8, 8, 1, 0xa0000, 0x10000, 100, 525, 80, 480, 6},
    {0x161, M_LIN15, 320, 400, 40, 50, 8, 8, 1, 0xa0000, 0x10000, 100, 449, 80, 400, 4},
    {0x162, M_LIN15, 320, 480, 40, 60, 8, 8, 1, 0xa0000, 0x10000, 100, 525, 80, 480, 4},
    {0x165, M_LIN15, 640, 400, 80, 25, 8, 16, 1, 0xa0000, 0x10000, 200, 449, 160, 400, 0},
    {0x170, M_LIN16, 320, 240, 40, 30, 8, 8, 1, 0xa0000, 0x10000, 100, 525, 80, 480, 6},
    {0x171, M_LIN16, 320, 400, 40, 50, 8, 8, 1, 0xa0000, 0x10000, 100, 449, 80, 400, 4},
    {0x172, M_LIN16, 320, 480, 40, 60, 8, 8, 1, 0xa0000, 0x10000, 100, 525, 80, 480, 4},
    {0x175, M_LIN16, 640, 400, 80, 25, 8, 16, 1, 0xa0000, 0x10000, 200, 449, 160, 400, 0},
    {0x190, M_LIN32, 320, 240, 40, 30, 8, 8, 1, 0xa0000, 0x10000, 50, 525, 40, 480, 6},
    {0x191, M_LIN32, 320, 400, 40, 50, 8, 8, 1, 0xa0000, 0x10000, 50, 449, 40, 400, 4},
    {0x192, M_LIN32, 320, 480, 40, 60, 8, 8, 1, 0xa0000, 0x10000, 50, 525, 40, 480, 4},
    {0x207, M_LIN8, 1152, 864, 160, 64, 8, 16, 1, 0xa0000, 0x10000, 182, 948, 144, 864, 0},
    {0x209, M_LIN15, 1152, 864, 160, 64, 8, 16, 1, 0xa0000, 0x10000, 364, 948, 288, 864, 0},
    {0x20a, M_LIN16, 1152, 864, 160, 64, 8, 16, 1, 0xa0000, 0x10000, 364, 948, 288, 864, 0},
    {0x213, M_LIN32, 640, 400, 80, 25, 8, 16, 1, 0xa0000, 0x10000, 100, 449, 80, 400, 0},
    {0x222, M_LIN8, 848, 480, 80, 30, 8, 16, 1, 0xa0000, 0x10000, 132, 525, 106, 480, 0},
    {0x223, M_LIN15, 848, 480, 80, 30, 8, 16, 1, 0xa0000, 0x10000, 264, 525, 212, 480, 0},
    {0x224, M_LIN16, 848, 480, 80, 30, 8, 16, 1, 0xa0000, 0x10000, 264, 525, 212, 480, 0},
    {0x225, M_LIN32, 848, 480, 80, 30, 8, 16, 1, 0xa0000, 0x10000, 132, 525, 106, 480, 0},
};

// The 132-column text modes of both chips live at B8000h, where the mode
// set opens the window for every text mode but 07h.
constexpr VideoModeBlock kTsengModes[] = {
    {0x18, M_TEXT, 1056, 352, 132, 44, 8, 8, 1, 0xb8000, 0x4000, 192, 800, 132, 352, 0},  // 44 rows of 8 lines
    {0x19, M_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xb8000, 0x2000, 192, 449, 132, 400, 0},
    {0x1a, M_TEXT, 1056, 448, 132, 28, 8, 16, 1, 0xb8000, 0x2000, 192, 449, 132, 448, 0},  // 28 rows of 16 lines
    {0x22, M_TEXT, 1056, 352, 132, 44, 8, 8, 1, 0xb8000, 0x4000, 192, 800, 132, 352, 0},
    {0x23, M_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xb8000, 0x2000, 192, 449, 132, 400, 0},
    {0x24, M_TEXT, 1056, 448, 132, 28, 8, 16, 1, 0xb8000, 0x2000, 192, 449, 132, 448, 0},
    {0x25, M_LIN4, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0xa000, 100, 525, 80, 480, 0},
    {0x29, M_LIN4, 800, 600, 100, 37, 8, 16, 1, 0xa0000, 0xa000, 128, 663, 100, 600, 0},
    {0x2d, M_LIN8, 640, 350, 80, 21, 8, 16, 1, 0xa0000, 0x10000, 100, 449, 80, 350, 0},
    {0x2e, M_LIN8, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0x10000, 100, 525, 80, 480, 0},
    {0x2f, M_LIN8, 640, 400, 80, 25, 8, 16, 1, 0xa0000, 0x10000, 100, 449, 80, 400, 0},
    {0x30, M_LIN8, 800, 600, 100, 37, 8, 16, 1, 0xa0000, 0x10000, 128, 663, 100, 600, 0},
    {0x36, M_LIN4, 960, 720, 120, 45, 8, 16, 1, 0xa0000, 0xa000, 120, 800, 120, 720, 0},
    {0x37, M_LIN4, 1024, 768, 128, 48, 8, 16, 1, 0xa0000, 0xa000, 128, 800, 128, 768, 0},
    {0x38, M_LIN8, 1024, 768, 128, 48, 8, 16, 1, 0xa0000, 0x10000, 128, 800, 128, 768, 0},
    {0x3d, M_LIN4, 1280, 1024, 160, 64, 8, 16, 1, 0xa0000, 0xa000, 160, 1152, 160, 1024, 0},
    {0x3e, M_LIN4, 1280, 960, 160, 60, 8, 16, 1, 0xa0000, 0xa000, 160, 1024, 160, 960, 0},
    {0x6a, M_LIN4, 800, 600, 100, 37, 8, 16, 1, 0xa0000, 0xa000, 128, 663, 100, 600, 0},
};

// Rows that follow the standard modes for the Paradise card. Numbers 54h and 55h also exist in
// kVgaModes with other totals (54h has 192 by 720 here, 160 by 449 there), so an edit to one table
// doesn't carry over to the other.
constexpr VideoModeBlock kParadiseModes[] = {
    {0x54, M_TEXT, 1056, 344, 132, 43, 8, 8, 1, 0xb8000, 0x4000, 192, 720, 132, 344, 0},  // 43 rows of 8 lines
    {0x55, M_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xb8000, 0x2000, 192, 449, 132, 400, 0},
    {0x56, M_TEXT, 1056, 344, 132, 43, 8, 8, 1, 0xb8000, 0x4000, 192, 720, 132, 344, 0},
    {0x57, M_TEXT, 1056, 400, 132, 25, 8, 16, 1, 0xb8000, 0x2000, 192, 449, 132, 400, 0},
    {0x58, M_LIN4, 800, 600, 100, 37, 8, 16, 1, 0xa0000, 0xa000, 128, 663, 100, 600, 0},
    {0x5d, M_LIN4, 1024, 768, 128, 48, 8, 16, 1, 0xa0000, 0x10000, 128, 800, 128, 768, 0},
    {0x5e, M_LIN8, 640, 400, 80, 25, 8, 16, 1, 0xa0000, 0x10000, 100, 449, 80, 400, 0},
    {0x5f, M_LIN8, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0x10000, 100, 525, 80, 480, 0},
};

// The EGA table doesn't start with kStandardModes because its timings differ: colour text is 350
// lines high (25 rows of 14), and the 200-line modes scan 200 of 262 lines where the VGA rows scan
// 400 of 449. Modes 11h to 13h are absent, so a lookup for them fails on this machine.
constexpr VideoModeBlock kEgaModes[] = {
    {0x00, M_TEXT, 320, 350, 40, 25, 8, 14, 8, 0xb8000, 0x800, 50, 366, 40, 350, 1},
    {0x01, M_TEXT, 320, 350, 40, 25, 8, 14, 8, 0xb8000, 0x800, 50, 366, 40, 350, 1},
    {0x02, M_TEXT, 640, 350, 80, 25, 8, 14, 8, 0xb8000, 0x1000, 96, 366, 80, 350, 0},
    {0x03, M_TEXT, 640, 350, 80, 25, 8, 14, 8, 0xb8000, 0x1000, 96, 366, 80, 350, 0},
    {0x04, M_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xb8000, 0x4000, 60, 262, 40, 200, 3},
    {0x05, M_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xb8000, 0x4000, 60, 262, 40, 200, 3},
    {0x06, M_CGA2, 640, 200, 80, 25, 8, 8, 1, 0xb8000, 0x4000, 117, 262, 80, 200, 2},
    {0x07, M_TEXT, 720, 350, 80, 25, 9, 14, 8, 0xb0000, 0x1000, 101, 370, 80, 350, 0},
    {0x0d, M_EGA, 320, 200, 40, 25, 8, 8, 8, 0xa0000, 0x2000, 60, 262, 40, 200, 3},
    {0x0e, M_EGA, 640, 200, 80, 25, 8, 8, 4, 0xa0000, 0x4000, 117, 262, 80, 200, 2},
    {0x0f, M_EGA, 640, 350, 80, 25, 8, 14, 2, 0xa0000, 0x8000, 101, 370, 80, 350, 0},
    {0x10, M_EGA, 640, 350, 80, 25, 8, 14, 2, 0xa0000, 0x8000, 96, 366, 80, 350, 0},
};

// CGA, Tandy, PCjr and the colour modes of the Hercules machine; the totals
// and display ends are 6845 values (character clocks and character rows).
constexpr VideoModeBlock kOtherModes[] = {
    {0x00, M_TEXT, 320, 400, 40, 25, 8, 8, 8, 0xb8000, 0x800, 56, 31, 40, 25, 0},
    {0x01, M_TEXT, 320, 400, 40, 25, 8, 8, 8, 0xb8000, 0x800, 56, 31, 40, 25, 0},
    {0x02, M_TEXT, 640, 400, 80, 25, 8, 8, 4, 0xb8000, 0x1000, 113, 31, 80, 25, 0},
    {0x03, M_TEXT, 640, 400, 80, 25, 8, 8, 4, 0xb8000, 0x1000, 113, 31, 80, 25, 0},
    {0x04, M_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xb8000, 0x4000, 56, 127, 40, 100, 0},
    {0x05, M_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xb8000, 0x4000, 56, 127, 40, 100, 0},
    {0x06, M_CGA2, 640, 200, 80, 25, 8, 8, 1, 0xb8000, 0x4000, 56, 127, 40, 100, 0},
    {0x08, M_TANDY16, 160, 200, 20, 25, 8, 8, 8, 0xb8000, 0x2000, 56, 127, 40, 100, 0},
    {0x09, M_TANDY16, 320, 200, 40, 25, 8, 8, 8, 0xb8000, 0x2000, 113, 63, 80, 50, 0},
    {0x0a, M_CGA4, 640, 200, 80, 25, 8, 8, 8, 0xb8000, 0x2000, 113, 63, 80, 50, 0},
};

// The sentinel that ends a table walk, which makes FFFFh unusable as a mode number. A search for
// FFFFh itself comes back empty, since the loop stops before it compares that row.
constexpr VideoModeBlock kEndRow = {0xffff, M_ERROR, 0, 0, 0, 0, 0, 0, 0, 0x00000, 0x0000, 0, 0, 0, 0, 0};

// The rows of the parts in order, then the end row.
template <size_t... Sizes>
constexpr auto mode_table(const VideoModeBlock (&... parts)[Sizes]) {
  // The sizes are deduced from the array references, so a row added to a part enlarges the table
  // by itself. The extra element is the slot of the end row.
  std::array<VideoModeBlock, (Sizes + ...) + 1> table{};
  // The next free index. The comma fold below runs left to right and copies each part before
  // adding its size: in the Paradise table the standard rows take 0 to 14, the card's rows 15 to
  // 22, and the index ends at 23.
  size_t at = 0;
  ((std::copy(parts, parts + Sizes, table.begin() + at), at += Sizes), ...);
  // The index now equals the sum of the sizes, the last slot. Without this row the walks in
  // INT10_FindMode and VideoModeMemSize would run past the array.
  table[at] = kEndRow;
  return table;
}

// The standard rows go first and a search returns the first match, so a card row that reused a
// standard number would never be reached.
constexpr auto kVgaTable = mode_table(kStandardModes, kVgaModes);
constexpr auto kTsengTable = mode_table(kStandardModes, kTsengModes);
constexpr auto kParadiseTable = mode_table(kStandardModes, kParadiseModes);
constexpr auto kEgaTable = mode_table(kEgaModes);
constexpr auto kOtherTable = mode_table(kOtherModes);
// Row counts checked at compile time, with the end row as the + 1: 15 standard rows and 52 more
// make 67, with 18 they make 33, with 8 they make 23. Adding or removing a row means changing the
// number here too.
static_assert(kVgaTable.size() == 67 + 1 && kTsengTable.size() == 33 + 1 && kParadiseTable.size() == 23 + 1 &&
              kEgaTable.size() == 12 + 1 && kOtherTable.size() == 10 + 1);

}  // namespace

// The tables are handed out as bare pointers to their first row, without a length, so a reader
// must stop at the end row. The arrays are static, which keeps a row address stored in CurMode
// valid for the whole run.
const VideoModeBlock* const ModeList_VGA = kVgaTable.data();
const VideoModeBlock* const ModeList_VGA_Tseng = kTsengTable.data();
const VideoModeBlock* const ModeList_VGA_Paradise = kParadiseTable.data();
const VideoModeBlock* const ModeList_EGA = kEgaTable.data();
const VideoModeBlock* const ModeList_OTHER = kOtherTable.data();

// SetTextLines uses the mode number as the index, so row n must stay mode n. The cells are 8 lines
// high, 25 x 8 = 200, while vdispend is 400 because each line is scanned twice. There is no end
// row, so this array must not be given to INT10_FindMode.
const VideoModeBlock ModeList_VGA_Text_200lines[4] = {
    {0x00, M_TEXT, 320, 200, 40, 25, 8, 8, 8, 0xb8000, 0x800, 50, 449, 40, 400, 3},
    {0x01, M_TEXT, 320, 200, 40, 25, 8, 8, 8, 0xb8000, 0x800, 50, 449, 40, 400, 3},
    {0x02, M_TEXT, 640, 200, 80, 25, 8, 8, 8, 0xb8000, 0x1000, 100, 449, 80, 400, 2},
    {0x03, M_TEXT, 640, 200, 80, 25, 8, 8, 8, 0xb8000, 0x1000, 100, 449, 80, 400, 2},
};

// Row 4 is mode 07h.
const VideoModeBlock ModeList_VGA_Text_350lines[5] = {
    {0x00, M_TEXT, 320, 350, 40, 25, 8, 14, 8, 0xb8000, 0x800, 50, 449, 40, 350, 1},
    {0x01, M_TEXT, 320, 350, 40, 25, 8, 14, 8, 0xb8000, 0x800, 50, 449, 40, 350, 1},
    {0x02, M_TEXT, 640, 350, 80, 25, 8, 14, 8, 0xb8000, 0x1000, 100, 449, 80, 350, 0},
    {0x03, M_TEXT, 640, 350, 80, 25, 8, 14, 8, 0xb8000, 0x1000, 100, 449, 80, 350, 0},
    {0x07, M_TEXT, 720, 350, 80, 25, 9, 14, 8, 0xb0000, 0x1000, 100, 449, 80, 350, 0},
};

// Selected by its address, since ModeList_OTHER has no row 07h. The vertical total and display end
// count character rows, as in kOtherModes: 25 rows of 14 lines give the 350 lines of the height
// column.
const VideoModeBlock Hercules_Mode = {0x07, M_TEXT, 640, 350, 80, 25, 8, 14, 1, 0xb0000, 0x1000, 97, 25, 80, 25, 0};

// The row of the mode in force, null until a mode is first set. It points into the static tables
// and owns nothing. Two rows can share a mode number, for example 03h with 350 or 400 lines, so
// the number alone doesn't identify the row.
const VideoModeBlock* CurMode = nullptr;

// Linear search up to the end row; returns null when the mode is absent. The table passed in must
// therefore close with a row numbered FFFFh.
const VideoModeBlock* INT10_FindMode(const VideoModeBlock* modeblock, uint16_t mode) {
  for (const VideoModeBlock* row = modeblock; row->modeNumber != 0xffff; row++) {
    if (row->modeNumber != mode) continue;
    // An old VBE setting hides the modes from 120h up even though their rows exist: 118h is still
    // returned, 150h is reported as not found.
    if (int10.vesa_oldvbe && mode >= 0x120) return nullptr;
    return row;
  }
  return nullptr;
}

// On failure CurMode keeps its old row, so callers can try a mode number and leave the state
// untouched if the table lacks it.
bool SetCurMode(const VideoModeBlock* modeblock, uint16_t mode) {
  const VideoModeBlock* row = INT10_FindMode(modeblock, mode);
  if (!row) return false;
  CurMode = row;
  return true;
}

// Only meaningful on EGA and VGA machines: any other machine would fall through to the card switch
// and get a VGA table. The callers here test the machine first. EGA is decided before the card is
// looked at, and a card without a case of its own uses the default VGA table.
const VideoModeBlock* INT10_ModeTable() {
  if (machine == MCH_EGA) return ModeList_EGA;
  switch (svgaCard) {
    case SVGA_TsengET4K:
    case SVGA_TsengET3K: return ModeList_VGA_Tseng;
    case SVGA_ParadisePVGA1A: return ModeList_VGA_Paradise;
    default: return ModeList_VGA;
  }
}

// Swaps the row of a standard text mode for its 350 or 200-line variant, as the mode set control
// byte asks. CurMode must already point to the main table's row, because the 400-line case simply
// leaves it alone. Other text modes, such as 54h, return early. The variants carry the same mode
// number, so INT10_SetCurMode still sees the BIOS mode byte as matching.
void SetTextLines() {
  const uint16_t mode = CurMode->modeNumber;
  if (mode > 0x03 && mode != 0x07) return;
  // Modes 00h to 03h index their own rows; 07h sits at index 4 of the 350-line array, and the
  // 200-line array has no such index.
  const Bitu row = mode == 0x07 ? 4 : mode;
  // Only bits 7 and 4 count: both clear selects 350 lines, bit 7 alone 200 lines, and bit 4 set
  // keeps 400.
  switch (real_readb(BIOSMEM_SEG, BIOSMEM_MODESET_CTL) & 0x90) {
    case 0x00: CurMode = &ModeList_VGA_Text_350lines[row]; break;
    case 0x80:  // there is no 200-line mode 07h
      CurMode = mode == 0x07 ? &ModeList_VGA_Text_350lines[4] : &ModeList_VGA_Text_200lines[row];
      break;
    default: break;  // 400 lines: the main table's rows stay
  }
}

// Brings CurMode in line with the BIOS mode byte, which may have changed without a mode set. No
// registers are written. If the machine has no row for the byte, CurMode stays as it was, possibly
// null.
void INT10_SetCurMode() {
  const uint8_t bios_mode = real_readb(BIOSMEM_SEG, BIOSMEM_CURRENT_MODE);
  // Equal numbers end the work here, so a text row chosen earlier by SetTextLines isn't replaced,
  // and a later change of the line-count bits alone has no effect through this path.
  if (CurMode && CurMode->modeNumber == bios_mode) return;
  bool found = false;
  switch (machine) {
    case MCH_HERC:
      // The colour modes 00h to 06h use the shared table, 07h the separate Hercules row. Higher
      // numbers change nothing.
      if (bios_mode < 7) found = SetCurMode(ModeList_OTHER, bios_mode);
      else if (bios_mode == 7) {
        CurMode = &Hercules_Mode;
        found = true;
      }
      break;
    case MCH_CGA:
      if (bios_mode < 7) found = SetCurMode(ModeList_OTHER, bios_mode);
      break;
    case MCH_TANDY:
    case MCH_PCJR:
      // Modes 08h to 0Ah exist only on these two machines; 07h is left out because the shared
      // table has no row for it.
      if (bios_mode != 7 && bios_mode <= 0x0a) found = SetCurMode(ModeList_OTHER, bios_mode);
      break;
    case MCH_EGA: found = SetCurMode(ModeList_EGA, bios_mode); break;
    // The stored byte has lost the upper part of a VESA number: 101h + 68h = 169h is kept as 69h,
    // and 69h + 98h gives 101h again. Without the test below, the S3 would look up 69h, which is a
    // row of its own in kVgaModes, and CurMode would leave the VESA row.
    case MCH_VGA:
      // A VESA mode keeps its row: the mode byte holds its number + 68h.
      if (svgaCard == SVGA_S3Trio && bios_mode >= 0x68 && CurMode && CurMode->modeNumber == bios_mode + 0x98u)
        break;
      found = SetCurMode(INT10_ModeTable(), bios_mode);
      break;
  }
  // Runs only after a fresh lookup, when CurMode is known to be a main-table row and not null. EGA
  // is excluded because its text rows are already 350 lines high.
  if (found && machine == MCH_VGA && CurMode->type == M_TEXT) SetTextLines();
}
