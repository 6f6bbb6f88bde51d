// The adapter core: start-up, the mode type, single-pending re-timing and
// the programmable clock table.
//
// One adapter exists per machine; its kind follows `machine` and, on the
// VGA, `svgaCard`. Every change of the mode type reinstalls the page
// handlers at once and re-times the frame after a delay; any number of
// re-timing requests made while one is queued give a single
// VGA_SetupDrawing call.
#include "video/vga.h"

#include <array>
#include <memory>

#include "machine/inout.h"
#include "machine/pic.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "video/render.h"

VGA_Type vga;
SVGA_Driver svga;
VGA_RenderFront vga_render = {RENDER_SetSize, RENDER_StartUpdate, RENDER_EndUpdate, RENDER_SetPal, RENDER_LineUse};

namespace {

// Owns the adapter's ports; the record, the events and the page handlers
// are given back by VGA_ShutDown.
class VgaModule final : public Module_base {
public:
  explicit VgaModule(Section* section) : Module_base(section) {}
  std::array<IO_PortSet, VGA_PORT_GROUPS> ports;
};

std::unique_ptr<VgaModule> vga_module;

constexpr const char* VGA_EVENT_SETUP = "VGA timing set-up";
constexpr float MODE_CHANGE_DELAY = 50.0f;
constexpr float FIRST_MODE_DELAY = 5.0f;

// Queues one VGA_SetupDrawing unless one is queued already.
void request_setup(float delay) {
  if (vga.frame.resize_pending) return;
  vga.frame.resize_pending = true;
  PIC_AddEvent(VGA_SetupDrawing, vga.mode == M_ERROR ? FIRST_MODE_DELAY : delay, 0, VGA_EVENT_SETUP);
}

void VGA_ShutDown(Section*) {
  for (PIC_EventHandler handler : {VGA_SetupDrawing, VGA_VerticalTimer, VGA_DisplayStartLatch, VGA_PanningLatch,
                                   VGA_VertInterrupt, VGA_Other_VertInterrupt, VGA_DrawPart, VGA_DrawSingleLine,
                                   VGA_DrawEGASingleLine})
    PIC_RemoveEvents(handler);
  VGA_ReleaseHandlers();
  vga_module.reset();
  svga = SVGA_Driver{};
  vga = VGA_Type{};
  VGA_Xlat16Changes++;
  VGA_ResetTables();
}

}  // namespace

void VGA_InstallPorts(VGA_PortGroup group, std::span<const IO_PortRange> table, Bitu base) {
  IO_PortSet& set = vga_module->ports[group];
  set.Uninstall();
  set.Install(table, base);
}

void VGA_SetMode(VGAModes mode) {
  if (vga.mode == mode) return;
  vga.mode = mode;
  VGA_SetupHandlers();
  request_setup(MODE_CHANGE_DELAY);
}

void VGA_SetModeNow(VGAModes mode) {
  if (vga.mode == mode) return;
  vga.mode = mode;
  VGA_SetupHandlers();
  if (vga.frame.resize_pending) return;
  if (mode == M_ERROR) {
    request_setup(FIRST_MODE_DELAY);
    return;
  }
  vga.frame.resize_pending = true;
  VGA_SetupDrawing(0);
}

void VGA_StartResize(Bitu delay) {
  if (vga.frame.resize_pending) return;
  vga.frame.resize_pending = true;
  if (vga.mode == M_ERROR) delay = 5;
  if (delay == 0) VGA_SetupDrawing(0);
  else PIC_AddEvent(VGA_SetupDrawing, float(delay), 0, VGA_EVENT_SETUP);
}

void VGA_DetermineMode() {
  if (svga.mode_detect) {
    svga.mode_detect();
    return;
  }
  const bool enhanced = vga.s3.reg_31 & 0x08;
  switch (vga.s3.misc_control_2 >> 4) {
    case 0:
      if (!(vga.attribute.mode_control & 0x01)) VGA_SetMode(M_TEXT);
      else if (IS_VGA_ARCH() && (vga.graphics.mode & 0x40)) VGA_SetMode(enhanced ? M_LIN8 : M_VGA);
      else if (vga.graphics.mode & 0x20) VGA_SetMode(M_CGA4);
      else if ((vga.graphics.miscellaneous & 0x0c) == 0x0c) VGA_SetMode(M_CGA2);
      else VGA_SetMode(enhanced ? M_LIN4 : M_EGA);
      break;
    case 1: VGA_SetMode(M_LIN8); break;
    case 3: VGA_SetMode(M_LIN15); break;
    case 5: VGA_SetMode(M_LIN16); break;
    case 13: VGA_SetMode(M_LIN32); break;
    default: break;  // pixel formats the adapter does not show
  }
}

// S3-style PLL with a 14318 kHz reference: clock = m x 14318 / (n << r).
void VGA_SetClock(Bitu which, Bitu target) {
  if (svga.clock_program) {
    svga.clock_program(which, target);
    return;
  }
  constexpr Bitu PLL_REFERENCE = 14318;
  constexpr Bitu PLL_MIN = 180000, PLL_MAX = 360000;
  Bitu r = 4;
  for (Bitu shift = 0; shift < 4; shift++) {
    const Bitu f = target << shift;
    if (f >= PLL_MIN && f < PLL_MAX) {
      r = shift;
      break;
    }
  }
  Bitu best_error = target, best_n = 3, best_m = 3;
  for (Bitu n = 3; n <= 33; n++) {
    const Bitu p = target * (n << r);
    if (p < 21477 || p > 1854180) continue;
    const uint32_t m = uint32_t((p + PLL_REFERENCE / 2) / PLL_REFERENCE);
    const Bitu achieved = Bitu(m) * PLL_REFERENCE / (n << r);
    const Bitu error = achieved > target ? achieved - target : target - achieved;
    if (error < best_error) {
      best_error = error;
      best_n = n;
      best_m = m;
    }
  }
  vga.s3.clk[which & 3] = {uint8_t(r), uint8_t(best_n - 2), uint8_t(best_m - 2)};
  request_setup(MODE_CHANGE_DELAY);
}

void VGA_SetCGA2Table(uint8_t c0, uint8_t c1) {
  const uint8_t colours[2] = {c0, c1};
  for (Bitu i = 0; i < 16; i++)
    CGA_2_Table[i] = uint32_t(colours[(i >> 3) & 1]) | uint32_t(colours[(i >> 2) & 1]) << 8 |
                     uint32_t(colours[(i >> 1) & 1]) << 16 | uint32_t(colours[i & 1]) << 24;
}

void VGA_SetCGA4Table(uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3) {
  const uint8_t colours[4] = {c0, c1, c2, c3};
  for (Bitu i = 0; i < 256; i++) {
    CGA_4_Table[i] = uint32_t(colours[(i >> 6) & 3]) | uint32_t(colours[(i >> 4) & 3]) << 8 |
                     uint32_t(colours[(i >> 2) & 3]) << 16 | uint32_t(colours[i & 3]) << 24;
    uint32_t hires = 0;
    for (Bitu k = 0; k < 4; k++) {
      const Bitu index = ((i >> (7 - k)) & 1) * 2 + ((i >> (3 - k)) & 1);
      hires |= uint32_t(colours[index]) << (8 * k);
    }
    CGA_4_HiRes_Table[i] = hires;
  }
}

void SVGA_Setup_Driver() {
  svga = SVGA_Driver{};
  switch (svgaCard) {
    case SVGA_S3Trio: SVGA_Setup_S3Trio(); break;
    case SVGA_TsengET4K: SVGA_Setup_TsengET4K(); break;
    case SVGA_TsengET3K: SVGA_Setup_TsengET3K(); break;
    case SVGA_ParadisePVGA1A: SVGA_Setup_ParadisePVGA1A(); break;
    default: vga.vmem_size = vga.vmem_wrap = 256 * 1024; break;
  }
}

void VGA_Init(Section* section) {
  // A size set before start-up is the chipset's preset; all else starts at 0.
  const uint32_t preset_size = vga.vmem_size;
  vga = VGA_Type{};
  VGA_Xlat16Changes++;
  vga.vmem_size = preset_size;
  vga.mode = M_ERROR;
  vga.frame.lines_scaled = 1;
  vga.frame.font_table[0] = vga.frame.font_table[1] = vga.frame.font;
  VGA_ResetTables();
  FontMask[0] = FontMask[1] = 0xffffffff;
  VGA_LineDrawer = VGA_Draw_Linear_Line;
  vga_module = std::make_unique<VgaModule>(section);
  SVGA_Setup_Driver();
  VGA_SetupMemory(section);
  VGA_SetupMisc();
  VGA_SetupDAC();
  VGA_SetupGFX();
  VGA_SetupSEQ();
  VGA_SetupAttr();
  VGA_SetupOther();
  VGA_SetupXGA();
  VGA_SetClock(0, 25175);
  VGA_SetClock(1, 28322);
  VGA_SetCGA2Table(0, 1);
  VGA_SetCGA4Table(0, 1, 2, 3);
  // Runs before the memory is given back (destroy functions run newest first).
  section->AddDestroyFunction(VGA_ShutDown);
}
