// The least form of the Paradise PVGA1A chipset until it is built: only its
// video memory size.
#include "video/vga.h"

namespace {
constexpr uint32_t KB = 1024;
}  // namespace

void SVGA_Setup_ParadisePVGA1A() {
  const uint32_t preset = vga.vmem_size;
  vga.vmem_size = preset == 0 ? 512 * KB : preset < 512 * KB ? 256 * KB : preset == 512 * KB ? 512 * KB : 1024 * KB;
}
