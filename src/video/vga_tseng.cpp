// The least form of the Tseng ET4000 and ET3000 chipsets until they are
// built: only their video memory sizes.
#include "video/vga.h"

namespace {
constexpr uint32_t KB = 1024;
}  // namespace

void SVGA_Setup_TsengET4K() {
  const uint32_t preset = vga.vmem_size;
  vga.vmem_size = preset == 0 ? 1024 * KB : preset < 512 * KB ? 256 * KB : preset < 1024 * KB ? 512 * KB : 1024 * KB;
}

void SVGA_Setup_TsengET3K() { vga.vmem_size = 512 * KB; }
