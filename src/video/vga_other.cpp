// The least form of the CGA, Tandy, PCjr and Hercules adapter ports until
// they are built: only the set-up every machine's drawers rely on (the
// display base and the CGA line interleave).
#include "video/vga.h"

void VGA_SetupOther() {
  vga.attribute.disabled = 0;
  vga.derived.byte_pan = 0;
  vga.tandy = VGA_Tandy{};
  vga.tandy.draw_base = vga.tandy.mem_base = vga.memory.linear;
  vga.tandy.addr_mask = 0x1fff;
  vga.tandy.line_mask = 3;
  vga.tandy.line_shift = 13;
}
