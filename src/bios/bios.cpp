// The least BIOS the machine bus needs until the BIOS services exist.
#include "bios/bios.h"

#include "machine/cmos.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"

void BIOS_Init(Section*) {}

void BIOS_SetComPorts(uint16_t baseaddr[]) {
  uint16_t portcount = 0;
  for (Bitu i = 0; i < 4; i++) {
    if (baseaddr[i] != 0) portcount++;
    phys_writew(PhysAddr(0x400 + i * 2), baseaddr[i]);
  }
  uint16_t equipmentword = phys_readw(0x410);
  equipmentword = uint16_t((equipmentword & ~0x0E00) | (portcount << 9));
  phys_writew(0x410, equipmentword);
  uint8_t low = uint8_t(equipmentword & 0xff);
  if (IS_EGAVGA_ARCH()) low &= ~0x30;
  CMOS_SetRegister(0x14, low);
}
