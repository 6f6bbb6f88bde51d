// Video information services and the EGA register interface: AH=1Ah
// display combination code, AH=1Bh functionality and state, and AH=F0h-F5h
// and FAh, which read and write the adapter's register groups by index.
// Every register access goes to the adapter's ports (no shadow copies).
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

uint16_t crtc_port() { return real_readw(BIOSMEM_SEG, BIOSMEM_CRTC_ADDRESS); }
// 3D4h gives 3DAh and 3B4h gives 3BAh. Both ports are looked up on each call, so they follow a
// change of mode.
uint16_t status_port() { return uint16_t(crtc_port() + 6); }

// The display combination code table: save pointer table + 10h, then the
// secondary table + 02h. 0 when there is none.
PhysAddr dcc_table() {
  // The chain is read from emulated memory on every call, so tables a program has installed in
  // place of the ROM's are used.
  const RealSegOff save_table = real_readd(BIOSMEM_SEG, BIOSMEM_VS_POINTER);
  if (!save_table) return 0;
  const RealSegOff secondary = mem_readd(Real2Phys(save_table) + 0x10);
  if (!secondary) return 0;
  return Real2Phys(mem_readd(Real2Phys(secondary) + 0x02));
}

// The indexed groups: index and data ports and their register counts.
struct RegisterGroup {
  uint16_t port;  // index port (the attribute controller: 3C0h)
  // Checked only by the range functions; single accesses pass the register number through
  // unchecked.
  uint8_t count;
};

// Returns false for the single registers as well as for unknown groups, so callers must tell those
// two apart themselves.
bool indexed_group(uint16_t dx, RegisterGroup& group) {
  switch (dx) {
    case 0x00: group = {crtc_port(), 25}; return true;
    case 0x08: group = {0x3c4, 5}; return true;
    case 0x10: group = {0x3ce, 9}; return true;
    case 0x18: group = {0x3c0, 20}; return true;
    default: return false;
  }
}

uint8_t attr_read(uint8_t reg) {
  // Port 3C0h takes index and data in turn, and reading the status port makes the next write an
  // index. The second read below leaves it in that state for whoever comes next.
  IO_ReadB(status_port());
  IO_WriteB(0x3c0, reg);
  const uint8_t val = IO_ReadB(0x3c1);
  IO_ReadB(status_port());
  return val;
}

void attr_write(uint8_t reg, uint8_t val) {
  IO_ReadB(status_port());
  IO_WriteB(0x3c0, reg);
  // Second write in a row, so it is taken as data and the port expects an index again.
  IO_WriteB(0x3c0, val);
}

// One register of a group; false for a group that does not exist.
bool read_register(uint16_t dx, uint8_t reg, uint8_t& val) {
  RegisterGroup g{};
  // When the result is false, val is left untouched; callers rely on this for their default.
  if (indexed_group(dx, g)) {
    if (g.port == 0x3c0) {
      val = attr_read(reg);
    } else {
      IO_WriteB(g.port, reg);
      val = IO_ReadB(g.port + 1u);
    }
    return true;
  }
  switch (dx) {
    // On VGA this port reads input status 0 but writes the miscellaneous output register, so a
    // value written through group 20h is not what reads back here.
    case 0x20: val = IO_ReadB(0x3c2); return true;
    case 0x28:
      if (status_port() != 0) val = IO_ReadB(status_port());
      return true;
    case 0x30: val = IO_ReadB(0x3cc); return true;
    case 0x38: val = IO_ReadB(0x3ca); return true;
    default: return false;
  }
}

bool write_register(uint16_t dx, uint8_t reg, uint8_t val) {
  RegisterGroup g{};
  if (indexed_group(dx, g)) {
    if (g.port == 0x3c0) {
      attr_write(reg, val);
    } else {
      IO_WriteB(g.port, reg);
      IO_WriteB(g.port + 1u, val);
    }
    return true;
  }
  switch (dx) {
    case 0x20: IO_WriteB(0x3c2, val); return true;
    case 0x28:
      if (status_port() != 0) IO_WriteB(status_port(), val);
      return true;
    case 0x30: IO_WriteB(0x3cc, val); return true;
    case 0x38: IO_WriteB(0x3ca, val); return true;
    default: return false;
  }
}

// A CRTC base of 3C0h in the data area reaches the attribute controller.
uint16_t effective_group(uint16_t dx) { return dx == 0x00 && crtc_port() == 0x3c0 ? 0x18 : dx; }

}  // namespace

void INT10_DisplayCombinationCode(uint16_t* dcc, bool set) {
  const PhysAddr table = dcc_table();
  if (!table) {
    // FFh stands for no known combination; the read path turns it into FFFFh.
    if (set) real_writeb(BIOSMEM_SEG, BIOSMEM_DCC_INDEX, 0xff);
    else *dcc = 0xffff;
    return;
  }
  const uint8_t entries = mem_readb(table);
  if (set) {
    uint8_t index = 0xff;
    // The pair matches in either order: 0008h is found as entry 0800h, index 11 in the ROM's
    // table. The first match wins.
    const uint16_t swapped = uint16_t((*dcc << 8) | (*dcc >> 8));
    for (uint8_t i = 0; i < entries; i++) {
      const uint16_t entry = mem_readw(table + 0x04 + i * 2u);
      if (entry == *dcc || entry == swapped) {
        index = i;
        break;
      }
    }
    real_writeb(BIOSMEM_SEG, BIOSMEM_DCC_INDEX, index);
    return;
  }
  const uint8_t index = real_readb(BIOSMEM_SEG, BIOSMEM_DCC_INDEX);
  // Also catches the stored FFh, since a byte count cannot exceed it.
  if (index >= entries) {
    *dcc = 0xffff;
    return;
  }
  uint16_t entry = mem_readw(table + 0x04 + index * 2u);
  if ((entry & 0xff) == 0) {
    entry >>= 8;  // the alternate alone, as the active display
  } else if (entry >> 8) {
    // The display whose code parity matches the monitor kind is the active one.
    const bool mono = (real_readw(BIOSMEM_SEG, BIOSMEM_INITIAL_MODE) & 0x30) == 0x30;
    // Odd codes count as monochrome. Entry 0801h stays as it is on a monochrome monitor and
    // becomes 0108h on a colour one, putting the active display in the low byte.
    if (bool(entry & 1) != mono) entry = uint16_t((entry << 8) | (entry >> 8));
  }
  *dcc = entry;
}

void INT10_GetFuncStateInformation(PhysAddr save) {
  mem_writed(save, int10.rom.static_state);
  // Copies the data area from 49h to 66h into save offsets 04h to 21h.
  for (uint16_t i = 0; i < 0x1e; i++) mem_writeb(save + 0x04 + i, real_readb(BIOSMEM_SEG, uint16_t(0x49 + i)));
  mem_writeb(save + 0x22, uint8_t(real_readb(BIOSMEM_SEG, BIOSMEM_NB_ROWS) + 1));
  mem_writew(save + 0x23, real_readw(BIOSMEM_SEG, BIOSMEM_CHAR_HEIGHT));
  // Clears the rest of the 64-byte block before the fields below are set, so any field not set
  // later reads as 0.
  for (PhysAddr i = 0x25; i < 0x40; i++) mem_writeb(save + i, 0);
  uint16_t dcc = 0;
  INT10_DisplayCombinationCode(&dcc, false);
  mem_writew(save + 0x25, dcc);

  uint16_t colours = 0;
  switch (CurMode->type) {
    case M_CGA2: colours = 2; break;
    case M_CGA4: colours = 4; break;
    case M_EGA: colours = CurMode->modeNumber == 0x0f || CurMode->modeNumber == 0x11 ? 2 : 16; break;
    case M_VGA: colours = 256; break;
    case M_TEXT: colours = CurMode->modeNumber == 0x07 ? 1 : 16; break;
    default: break;
  }
  mem_writew(save + 0x27, colours);
  mem_writeb(save + 0x29, uint8_t(CurMode->pageCount));
  // A height not listed keeps the 0 from the clearing above, the same code as 200 lines.
  switch (CurMode->screenHeight) {
    case 200: mem_writeb(save + 0x2a, 0); break;
    case 350: mem_writeb(save + 0x2a, 1); break;
    case 400: mem_writeb(save + 0x2a, 2); break;
    case 480: mem_writeb(save + 0x2a, 3); break;
    default: break;
  }
  mem_writeb(save + 0x2d, CurMode->type == M_TEXT ? 0x21 : 0x01);
  mem_writeb(save + 0x31, 3);  // video memory code
}

void INT10_EGA_RIL_ReadRegister(uint8_t& bl, uint16_t dx) {
  // BL carries the register number in and the value out; for an unknown group it comes back
  // unchanged.
  uint8_t val = bl;
  if (read_register(effective_group(dx), bl, val)) bl = val;
}

void INT10_EGA_RIL_WriteRegister(uint8_t& bl, uint8_t bh, uint16_t dx) {
  const uint16_t group = effective_group(dx);
  RegisterGroup g{};
  if (indexed_group(group, g)) {
    write_register(group, bl, bh);
    // Indexed groups take the register from BL and the value from BH, and BL returns the value
    // written.
    bl = bh;
  } else {
    write_register(group, 0, bl);  // single registers take their value from BL
  }
}

void INT10_EGA_RIL_ReadRegisterRange(uint8_t ch, uint8_t cl, uint16_t dx, PhysAddr dst) {
  RegisterGroup g{};
  if (!indexed_group(dx, g) || ch >= g.count) return;
  // The range is cut at the end of the group: CRTC registers from 20 with a count of 10 give 25 -
  // 20 = 5. The sum is made in int, so it cannot wrap at 256.
  const uint8_t n = uint8_t(ch + cl > g.count ? g.count - ch : cl);
  for (uint8_t i = 0; i < n; i++) {
    uint8_t val = 0;
    if (g.port == 0x3c0) {
      // Needed for every register, because reading 3C1h does not switch the port back to expecting
      // an index.
      IO_ReadB(status_port());
      IO_WriteB(0x3c0, uint8_t(ch + i));
      val = IO_ReadB(0x3c1);
    } else {
      IO_WriteB(g.port, uint8_t(ch + i));
      val = IO_ReadB(g.port + 1u);
    }
    mem_writeb(dst + i, val);
  }
  if (g.port == 0x3c0) IO_ReadB(status_port());
}

void INT10_EGA_RIL_WriteRegisterRange(uint8_t ch, uint8_t cl, uint16_t dx, PhysAddr src) {
  RegisterGroup g{};
  if (!indexed_group(dx, g) || ch >= g.count) return;
  const uint8_t n = uint8_t(ch + cl > g.count ? g.count - ch : cl);
  // Once is enough here: each pass writes index and data, which brings the port back to expecting
  // an index.
  if (g.port == 0x3c0) IO_ReadB(status_port());
  for (uint8_t i = 0; i < n; i++) {
    if (g.port == 0x3c0) {
      IO_WriteB(0x3c0, uint8_t(ch + i));
      IO_WriteB(0x3c0, mem_readb(src + i));
    } else {
      IO_WriteB(g.port, uint8_t(ch + i));
      IO_WriteB(g.port + 1u, mem_readb(src + i));
    }
  }
}

// Table entries: group word, register, value.
void INT10_EGA_RIL_ReadRegisterSet(uint16_t cx, PhysAddr tbl) {
  for (; cx > 0; cx--, tbl += 4) {
    const uint16_t group = mem_readw(tbl);
    const uint8_t reg = mem_readb(tbl + 2);
    // For an unknown group the register number itself ends up in the value byte.
    uint8_t val = reg;
    read_register(effective_group(group), reg, val);
    mem_writeb(tbl + 3, val);
  }
}

void INT10_EGA_RIL_WriteRegisterSet(uint16_t cx, PhysAddr tbl) {
  for (; cx > 0; cx--, tbl += 4) {
    const uint16_t group = mem_readw(tbl);
    // The result is ignored, so an entry with an unknown group is skipped and the walk goes on.
    write_register(effective_group(group), mem_readb(tbl + 2), mem_readb(tbl + 3));
  }
}

// Lies in the first 100h bytes of the ROM, which INT10_SetupRomMemory() keeps free of fonts and
// tables on EGA and VGA.
RealSegOff INT10_EGA_RIL_GetVersionPt() { return RealMake(0xc000, 0x0030); }
