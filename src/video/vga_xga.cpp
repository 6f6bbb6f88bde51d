// The S3 Trio64 graphics engine registers (the 8514/A-style enhanced-mode
// accelerator): the xxE8h ports and their memory-mapped twins at
// 8100h-814Ah of the MMIO window (A0000h with CR53 bit 4, and the 64 KB
// from 16 MB above the linear frame buffer). Both reach XGA_Write /
// XGA_Read with the port number or the window offset.
//
//   82E8h 8100h  current y        86E8h 8102h  current x
//   8AE8h 8108h  destination y / axial step
//   8EE8h 810Ah  destination x / diagonal step
//   92E8h 8110h  error term       96E8h 814Ah  major axis count
//   9AE8h 8118h  command; read: graphics processor status
//   A2E8h 8120h  background colour   A6E8h 8124h  foreground colour
//   AAE8h 8128h  write mask          AEE8h 812Ch  read mask
//   B6E8h 8134h  background mix      BAE8h 8136h  foreground mix
//   BEE8h        multifunction: index in bits 12-15; MMIO 8138h-8148h
//   E2E8h 0000h-4000h  pixel data
//   83D4h 83D5h 83DAh  the CRTC and input status ports (MMIO only)
//
// The 8120h-812Ch twins take the whole value; the ports go through the
// dual-register rule, which in 32-bit colour fills one half per 16-bit
// access. The masks are stored and read back but drawing ignores them.
// Writes pass the engine's FIFO first (vga_xga_fifo.cpp), which holds the
// commands and pixel data sent while it draws; the status register tells
// the engine's busy bit and the FIFO slots taken.
//
// Departure: the engine takes time for its commands and reports busy
// meanwhile (bit 9), so that a guest's command never holds the host for
// longer than a few of its lines: a 4096x4096 pattern fill inside one OUT
// kept the host a tenth of a second.
//
// Departure: the CRTC alias at 83D4h/83D5h serves every access width, each
// byte lane at its port (83D6h/83D7h are no registers), and the first wide
// access says so once in the log.
#include "video/vga_xga.h"

#include <cstdio>

#include "cpu/cycles.h"
#include "machine/inout.h"
#include "runtime/host.h"
#include "runtime/vorlen.h"
#include "video/vga.h"

XGA_Type xga;

namespace {

constexpr uint16_t STATUS_WAITING_HIGH = 0x04;
constexpr uint16_t SUBSYSTEM_STATUS = 0x7000;  // 81ECh

constexpr uint16_t CONTROL1_HIGH_HALF = 0x0010;  // the next 16-bit colour access is the high half
constexpr uint16_t CONTROL1_WHOLE = 0x0200;      // colour accesses take 32 bits

constexpr Bitu PIXEL_DATA_PORT = 0xe2e8;
constexpr Bitu PIXEL_DATA_WINDOW_END = 0x4000;  // MMIO offsets up to here are pixel data

// Every port answers byte, word and dword accesses on its own number.
constexpr IO_PortRange XGA_PORTS[] = {
    {0x42e8, 1, IO_MA, XGA_Read, XGA_Write, "S3 subsystem status"},
    {0x46e8, 1, IO_MA, nullptr, XGA_Write, "S3 video subsystem enable"},
    {0x4ae8, 1, IO_MA, nullptr, XGA_Write, "S3 advanced function control"},
    {0x82e8, 1, IO_MA, XGA_Read, XGA_Write, "S3 current y"},
    {0x82e9, 1, IO_MA, XGA_Read, XGA_Write, "S3 current y high"},
    {0x86e8, 1, IO_MA, XGA_Read, XGA_Write, "S3 current x"},
    {0x86e9, 1, IO_MA, XGA_Read, XGA_Write, "S3 current x high"},
    {0x8ae8, 1, IO_MA, XGA_Read, XGA_Write, "S3 destination y"},
    {0x8ee8, 1, IO_MA, XGA_Read, XGA_Write, "S3 destination x"},
    {0x8ee9, 1, IO_MA, XGA_Read, XGA_Write, "S3 destination x high"},
    {0x92e8, 1, IO_MA, XGA_Read, XGA_Write, "S3 error term"},
    {0x92e9, 1, IO_MA, XGA_Read, XGA_Write, "S3 error term high"},
    {0x96e8, 1, IO_MA, XGA_Read, XGA_Write, "S3 major axis count"},
    {0x96e9, 1, IO_MA, XGA_Read, XGA_Write, "S3 major axis count high"},
    {0x9ae8, 1, IO_MA, XGA_Read, XGA_Write, "S3 command / status"},
    {0x9ae9, 1, IO_MA, XGA_Read, XGA_Write, "S3 command / status high"},
    {0x9ee8, 1, IO_MA, XGA_Read, XGA_Write, "S3 short stroke"},
    {0x9ee9, 1, IO_MA, XGA_Read, XGA_Write, "S3 short stroke high"},
    {0xa2e8, 1, IO_MA, XGA_Read, XGA_Write, "S3 background colour"},
    {0xa6e8, 1, IO_MA, XGA_Read, XGA_Write, "S3 foreground colour"},
    {0xa6e9, 1, IO_MA, XGA_Read, XGA_Write, "S3 foreground colour high"},
    {0xaae8, 1, IO_MA, XGA_Read, XGA_Write, "S3 write mask"},
    {0xaae9, 1, IO_MA, XGA_Read, XGA_Write, "S3 write mask high"},
    {0xaee8, 1, IO_MA, XGA_Read, XGA_Write, "S3 read mask"},
    {0xaee9, 1, IO_MA, XGA_Read, XGA_Write, "S3 read mask high"},
    {0xb2e8, 1, IO_MA, XGA_Read, XGA_Write, "S3 colour compare"},
    {0xb2e9, 1, IO_MA, XGA_Read, XGA_Write, "S3 colour compare high"},
    {0xb6e8, 1, IO_MA, XGA_Read, XGA_Write, "S3 background mix"},
    {0xbae8, 1, IO_MA, XGA_Read, XGA_Write, "S3 foreground mix"},
    {0xbae9, 1, IO_MA, XGA_Read, XGA_Write, "S3 foreground mix high"},
    {0xbee8, 1, IO_MA, XGA_Read, XGA_Write, "S3 multifunction"},
    {0xbee9, 1, IO_MA, XGA_Read, XGA_Write, "S3 multifunction high"},
    {0xe2e0, 1, IO_MA, XGA_Read, XGA_Write, "S3 pixel data (alternate)"},
    {0xe2e8, 1, IO_MA, XGA_Read, XGA_Write, "S3 pixel data"},
    {0xe2ea, 1, IO_MA, XGA_Read, XGA_Write, "S3 pixel data high"},
};

constexpr Bitu width_mask(Bitu len) { return len >= 4 ? 0xffffffff : len == 2 ? 0xffff : 0xff; }

bool crtc_alias_logged = false;

void log_crtc_alias(Bitu offset, Bitu len) {
  if (crtc_alias_logged) return;
  crtc_alias_logged = true;
  char text[128];
  std::snprintf(text, sizeof(text), "S3 MMIO: %u-byte access to the CRTC alias at %04Xh; bytes past 83D5h are ignored",
                unsigned(len), unsigned(offset));
  HOST_LogWarning(text);
}

// 83D4h and 83D5h: each byte of the access to its CRTC port.
void write_crtc_alias(Bitu offset, Bitu val, Bitu len) {
  if (len > 1 && !(offset == 0x83d4 && len == 2)) log_crtc_alias(offset, len);
  for (Bitu i = 0; i < len; i++) {
    const uint8_t byte = uint8_t(val >> (8 * i));
    if (offset + i == 0x83d4) vga_write_p3d4(0x3d4, byte, 1);
    else if (offset + i == 0x83d5) vga_write_p3d5(0x3d5, byte, 1);
  }
}

Bitu read_crtc_alias(Bitu offset, Bitu len) {
  if (len > 1) log_crtc_alias(offset, len);
  Bitu val = 0;
  for (Bitu i = 0; i < len; i++) {
    Bitu byte = 0xff;
    if (offset + i == 0x83d4) byte = vga_read_p3d4(0x3d4, 1) & 0xff;
    else if (offset + i == 0x83d5) byte = vga_read_p3d5(0x3d5, 1) & 0xff;
    val |= byte << (8 * i);
  }
  return val;
}

// Input status through MMIO; polling it costs the guest a little time.
Bitu read_status_alias() {
  const int32_t delay = CPU_CycleMax / 5000;
  if (CPU_Cycles >= 3 * delay) {
    CPU_Cycles -= delay;
    CPU_IODelayRemoved += delay;
  }
  return vga_read_p3da(0x3da, 1);
}

// Colour and mask registers through their ports, by the accelerator's
// colour mode.
void XGA_SetDualReg(uint32_t& reg, uint32_t val) {
  switch (vga.s3.xga_color_mode) {
    case M_LIN8: reg = val & 0xff; break;
    case M_LIN15:
    case M_LIN16: reg = val & 0xffff; break;
    case M_LIN32:
      if (xga.control1 & CONTROL1_WHOLE) {
        reg = val;
        break;
      }
      if (xga.control1 & CONTROL1_HIGH_HALF) reg = (reg & 0x0000ffff) | (val & 0xffff) << 16;
      else reg = (reg & 0xffff0000) | (val & 0xffff);
      xga.control1 ^= CONTROL1_HIGH_HALF;
      break;
    default: break;
  }
}

uint32_t XGA_GetDualReg(uint32_t reg) {
  switch (vga.s3.xga_color_mode) {
    case M_LIN8: return reg & 0xff;
    case M_LIN15:
    case M_LIN16: return reg & 0xffff;
    case M_LIN32: {
      if (xga.control1 & CONTROL1_WHOLE) return reg;
      const bool high = xga.control1 & CONTROL1_HIGH_HALF;
      xga.control1 ^= CONTROL1_HIGH_HALF;
      return high ? reg >> 16 : reg & 0xffff;
    }
    default: return 0;
  }
}

void XGA_Write_Multifunc(Bitu val) {
  const uint16_t data = uint16_t(val & 0x0fff);
  switch (val > 0xffff ? 0x10 : val >> 12) {
    case 0x0: xga.minor_count = data; break;
    case 0x1: xga.scissor_top = data; break;
    case 0x2: xga.scissor_left = data; break;
    case 0x3: xga.scissor_bottom = data; break;
    case 0x4: xga.scissor_right = data; break;
    case 0xa: xga.pix_cntl = data; break;
    case 0xd: xga.control2 = data; break;
    case 0xe: xga.control1 = data; break;
    case 0xf: xga.read_sel = data; break;
    default: GFX_ShowMsg("XGA: Unhandled multifunction command %x", unsigned(val)); break;
  }
}

Bitu XGA_Read_Multifunc() {
  switch (xga.read_sel++) {
    case 0: return xga.minor_count;
    case 1: return xga.scissor_top;
    case 2: return xga.scissor_left;
    case 3: return xga.scissor_bottom;
    case 4: return xga.scissor_right;
    case 5: return xga.pix_cntl;
    case 6: return xga.control1;
    case 10: return xga.control2;
    default: return 0;
  }
}

}  // namespace

void XGA_Write(Bitu port, Bitu val, Bitu len) {
  if (XGA_FifoTakes(port, val & width_mask(len), len)) return;
  XGA_WriteNow(port, val, len);
}

void XGA_WriteNow(Bitu port, Bitu val, Bitu len) {
  const uint32_t v = uint32_t(val & width_mask(len));
  const bool dword = len == 4;
  switch (port) {
    case 0x8100:
      xga.cur_y = v & 0x0fff;
      if (dword) xga.cur_x = (v >> 16) & 0x0fff;
      break;
    case 0x82e8: xga.cur_y = v & 0x0fff; break;
    case 0x8102:
    case 0x86e8: xga.cur_x = v & 0x0fff; break;
    case 0x8108:
      xga.dest_y = v & 0x3fff;
      if (dword) xga.dest_x = (v >> 16) & 0x3fff;
      break;
    case 0x8ae8: xga.dest_y = v & 0x3fff; break;
    case 0x810a:
    case 0x8ee8: xga.dest_x = v & 0x3fff; break;
    case 0x8110:
    case 0x92e8: xga.err_term = v & 0x3fff; break;
    case 0x814a:
    case 0x96e8: xga.major_count = v & 0x0fff; break;
    case 0x8148:
      xga.minor_count = v & 0x0fff;
      if (dword) xga.major_count = (v >> 16) & 0x0fff;
      break;
    case 0x8118:
    case 0x9ae8: XGA_DrawCmd(uint16_t(v)); break;
    case 0xa2e8: XGA_SetDualReg(xga.back_color, v); break;
    case 0xa6e8: XGA_SetDualReg(xga.fore_color, v); break;
    case 0xaae8: XGA_SetDualReg(xga.write_mask, v); break;
    case 0xaee8: XGA_SetDualReg(xga.read_mask, v); break;
    case 0x8120: xga.back_color = v; break;
    case 0x8124: xga.fore_color = v; break;
    case 0x8128: xga.write_mask = v; break;
    case 0x812c: xga.read_mask = v; break;
    case 0xb2e8: GFX_ShowMsg("COLOR_CMP not implemented"); break;
    case 0xb6e8: xga.back_mix = uint16_t(v); break;
    case 0x8136:
    case 0xbae8: xga.fore_mix = uint16_t(v); break;
    case 0x8134:
      xga.back_mix = uint16_t(v);
      if (dword) xga.fore_mix = uint16_t(v >> 16);
      break;
    case 0x8138:
      xga.scissor_top = v & 0x0fff;
      if (dword) xga.scissor_left = (v >> 16) & 0x0fff;
      break;
    case 0x813a: xga.scissor_left = v & 0x0fff; break;
    case 0x813c:
      xga.scissor_bottom = v & 0x0fff;
      if (dword) xga.scissor_right = (v >> 16) & 0x0fff;
      break;
    case 0x813e: xga.scissor_right = v & 0x0fff; break;
    case 0x8140:
      xga.pix_cntl = uint16_t(v);
      if (dword) xga.control2 = (v >> 16) & 0x0fff;
      break;
    case 0x8144:
      xga.control1 = uint16_t(v);
      if (dword) xga.read_sel = (v >> 16) & 0x7;
      break;
    case 0xbee8: XGA_Write_Multifunc(v); break;
    case 0x83d4:
    case 0x83d5: write_crtc_alias(port, v, len); break;
    default:
      if (port == PIXEL_DATA_PORT || port <= PIXEL_DATA_WINDOW_END) {
        xga.wait_cmd.new_line = false;
        XGA_DrawWait(v, len);
      } else {
        GFX_ShowMsg("XGA: Wrote to port %x with %x, len %x", unsigned(port), unsigned(v), unsigned(len));
      }
      break;
  }
}

Bitu XGA_Read(Bitu port, Bitu len) {
  Bitu val;
  switch (port) {
    case 0x8118:
    case 0x9ae8: val = XGA_Status(); break;
    case 0x9ae9: val = (xga.wait_cmd.wait ? STATUS_WAITING_HIGH : 0) | (XGA_Status() >> 8 & 0x02); break;
    case 0x81ec: val = SUBSYSTEM_STATUS; break;
    case 0x83d4:
    case 0x83d5: val = read_crtc_alias(port, len); break;
    case 0x83da: val = read_status_alias(); break;
    case 0xa2e8: val = XGA_GetDualReg(xga.back_color); break;
    case 0xa6e8: val = XGA_GetDualReg(xga.fore_color); break;
    case 0xaae8: val = XGA_GetDualReg(xga.write_mask); break;
    case 0xaee8: val = XGA_GetDualReg(xga.read_mask); break;
    case 0xbee8: val = XGA_Read_Multifunc(); break;
    default: val = 0xffffffff; break;
  }
  return val & width_mask(len);
}

void VGA_SetupXGA() {
  XGA_EngineReset();
  xga = XGA_Type{};
  xga.scissor_right = xga.scissor_bottom = 0x0fff;
  crtc_alias_logged = false;
  // Only the S3 has the engine; on other cards the ports stay unclaimed.
  if (!IS_VGA_ARCH() || svgaCard != SVGA_S3Trio) return;
  VGA_InstallPorts(VGA_PORTS_XGA, XGA_PORTS);
}
