// The least forms of the adapter parts not built yet: the CGA, Tandy,
// PCjr and Hercules ports, the S3 accelerator, the Tseng and Paradise
// chipsets. Each belongs to the work that builds the real one.
#include "runtime/vorlen.h"
#include "video/vga.h"

// The CGA-type ports: only the set-up every machine's drawers rely on
// (display base, line interleave).
void VGA_SetupOther() {
  vga.attribute.disabled = 0;
  vga.derived.byte_pan = 0;
  vga.tandy = VGA_Tandy{};
  vga.tandy.draw_base = vga.tandy.mem_base = vga.memory.linear;
  vga.tandy.addr_mask = 0x1fff;
  vga.tandy.line_mask = 3;
  vga.tandy.line_shift = 13;
}

// The accelerator: no ports yet; MMIO reads 0 and writes are dropped.
void VGA_SetupXGA() {}
void XGA_Write(Bitu, Bitu, Bitu) {}
Bitu XGA_Read(Bitu, Bitu) { return 0; }

// The Tseng and Paradise chipsets: only their video memory sizes.
namespace {
constexpr uint32_t KB = 1024;
}  // namespace

void SVGA_Setup_TsengET4K() {
  const uint32_t preset = vga.vmem_size;
  vga.vmem_size = preset == 0 ? 1024 * KB : preset < 512 * KB ? 256 * KB : preset < 1024 * KB ? 512 * KB : 1024 * KB;
}

void SVGA_Setup_TsengET3K() { vga.vmem_size = 512 * KB; }

void SVGA_Setup_ParadisePVGA1A() {
  const uint32_t preset = vga.vmem_size;
  vga.vmem_size = preset == 0 ? 512 * KB : preset < 512 * KB ? 256 * KB : preset == 512 * KB ? 512 * KB : 1024 * KB;
}
