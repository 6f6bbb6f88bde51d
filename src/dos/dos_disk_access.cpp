// INT 25h and INT 26h. The stubs (STI, trap, RETF) leave the INT's FLAGS
// on the caller's stack; the result goes into the live carry and AX.
#include "dos/dos_disk_access.h"

#include <algorithm>
#include <cstring>

#include "cpu/regs.h"
#include "dos/dos.h"
#include "drives/drive_fat.h"
#include "drives/drives.h"
#include "machine/mem.h"

namespace {

void set_carry(bool on) {
  if (on) reg_flags |= FLAG_CF;
  else reg_flags &= ~Bitu(FLAG_CF);
}

// AL counts drives from 0 for A:, unlike the codes drive_from_code takes. Carry and AX are set on
// every path.
Bitu sector_handler(bool read) {
  const uint8_t drive = reg_al;
  if (drive >= DOS_DRIVES || !Drives[drive] || Drives[drive]->isRemovable()) {
    reg_ax = 0x8002;
    set_carry(true);
    return 0;
  }
  if (std::strncmp(Drives[drive]->GetInfo(), "fatDrive", 8) == 0) {
    reg_ax = DOS_SectorAccess(read);
    set_carry(reg_ax != 0);
    return 0;
  }
  // A directory drive: a hard disk's boot sector has 63 hidden sectors.
  if (read && reg_cx == 1 && reg_dx == 0 && drive >= 2) mem_writew(SegBase(ds) + uint16_t(reg_bx + 0x1c), 63);
  // Nothing else is transferred for such a drive: reads and writes simply report success.
  reg_ax = 0;
  set_carry(false);
  return 0;
}

}  // namespace

// Returns the value for AX, 0 on success. AL must already name a valid drive, which sector_handler
// checks.
uint16_t DOS_SectorAccess(bool read) {
  fatDrive* drive = dynamic_cast<fatDrive*>(Drives[reg_al]);
  if (!drive) return 0x0408;
  const uint32_t first = drive->partition_offset;
  const uint64_t end = uint64_t(first) + drive->getSectorCount();
  uint16_t bufseg;
  uint16_t bufoff;
  uint16_t count;
  uint64_t start;
  // CX of FFFFh selects the packet at DS:BX: a 32-bit sector, then the count, buffer offset and
  // buffer segment as words.
  if (reg_cx == 0xffff) {
    const LinearAddr packet = SegBase(ds) + reg_bx;
    start = uint64_t(first) + mem_readd(packet);
    count = mem_readw(packet + 4);
    bufoff = mem_readw(packet + 6);
    bufseg = mem_readw(packet + 8);
  } else {
    if (end > 0xffff) return 0x0207;
    start = uint64_t(first) + reg_dx;
    count = reg_cx;
    bufseg = SegValue(ds);
    bufoff = reg_bx;
  }
  if (count == 0) return 0;
  // A start past the end becomes its own limit, so the first pass fails. With end 1000, a start of
  // 998 and count 5, sectors 998 and 999 are transferred before the error at 1000.
  const uint64_t limit = std::max(end, start);
  uint8_t sector[512];
  for (uint64_t s = start; s < start + count; s++) {
    if (s == limit || s > 0xffffffffu) return 0x0408;
    const LinearAddr buffer = PhysMake(bufseg, bufoff);
    if (read) {
      if (drive->readSector(uint32_t(s), sector)) return 0x0408;
      MEM_BlockWrite(buffer, sector, sizeof(sector));
    } else {
      MEM_BlockRead(buffer, sector, sizeof(sector));
      if (drive->writeSector(uint32_t(s), sector)) return 0x0408;
    }
    // From offset FF00h the next sector goes to 0100h in the same segment.
    bufoff = uint16_t(bufoff + 512);  // wraps inside the segment
  }
  return 0;
}

Bitu DOS_25Handler() { return sector_handler(true); }
Bitu DOS_26Handler() { return sector_handler(false); }
