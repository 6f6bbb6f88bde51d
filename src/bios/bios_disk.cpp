// Disk images and the disk BIOS (INT 13h).
//
// A guest never reaches past the host tables or buffers: drives 82h/83h
// have no image slot; a sector transfer moves through a 512-byte buffer,
// so images with larger sectors are refused; a read the file cannot fill
// hands zeros, never stale bytes; a CHS address outside the geometry (or
// a run past the last sector) fails with status 04h, and no write grows
// the image file.
//
// A floppy image whose size the geometry list lacks is not left inactive:
// it gets the smallest listed geometry it fits into, so that a boot image
// of a few sectors boots and its boot code can reset and read the drive.
#include "bios/bios_disk.h"

#include <cstring>

#include "bios/bios.h"
#include "cpu/regs.h"
#include "drives/drive_manager.h"
#include "drives/drives.h"
#include "runtime/host.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"

// The sector service joins three layers. INT13_DiskHandler decodes the registers, drive_index and
// image_of turn DL into a slot of imageDiskList, and read_sectors or write_sectors move one sector
// at a time between guest memory and the image through sectbuf. The imageDisk methods turn a CHS
// address into a file position and keep the host file position in step. last_status carries an
// outcome over to a later AH=01h call. The swap list replaces slots 0 and 1 while the machine
// runs. BIOS_SetupDisks has to run before images are attached, since it empties both tables and
// allocates the blocks updateDPT fills.
const diskGeo DiskGeometryList[] = {
    {160, 8, 1, 40, 0},   {180, 9, 1, 40, 0},   {200, 10, 1, 40, 0},  {320, 8, 2, 40, 1},
    {360, 9, 2, 40, 1},   {400, 10, 2, 40, 1},  {720, 9, 2, 80, 3},   {1200, 15, 2, 80, 2},
    {1440, 18, 2, 80, 4}, {1520, 19, 2, 80, 2}, {1680, 21, 2, 80, 4}, {1720, 21, 2, 82, 4},
    {1840, 23, 2, 80, 4}, {2880, 36, 2, 80, 6}, {0, 0, 0, 0, 0},
};

imageDisk* imageDiskList[MAX_DISK_IMAGES] = {};
imageDisk* diskSwap[MAX_SWAPPABLE_DISKS] = {};
int32_t swapPosition = 0;

namespace {

constexpr Bitu SECTOR_BUFFER_SIZE = 512;

Bitu call_int13 = 0;
// Callback numbers whose stub memory serves as data: 16 bytes each for the tables that INT 41h and
// INT 46h point to.
Bitu diskparm0 = 0, diskparm1 = 0;
uint8_t last_status = 0;
// One-shot flag: AH=17h sets it, and the next sector read fails with 04h and clears it.
bool killRead = false;
bool swapping_requested = false;

BiosDosDrive no_dos_drives(Bitu) { return BiosDosDrive::None; }
BiosDosDriveQuery dos_drive_query = no_dos_drives;

}  // namespace

// Bit 0 of the equipment word says that a floppy exists, and bits 6-7 hold the number of drives
// less one. From 5026h the first call gives 5027h and the second 5067h; a third changes nothing,
// so the count stops at two.
void incrementFDD() {
  uint16_t equipment = mem_readw(BIOS_CONFIGURATION);
  if (equipment & 1) equipment = uint16_t((equipment & ~0xc0) | 0x40);  // two drives
  else equipment |= 1;
  BIOS_SetEquipment(equipment);
}

// imgSizeK picks the geometry row, while the size measured from the file limits writes. A floppy
// that finds a row becomes active at once.
imageDisk::imageDisk(FILE* imgFile, const char* imgName, uint32_t imgSizeK, bool isHardDisk)
    : hardDrive(isHardDisk), diskimg(imgFile) {
  if (diskimg) {
    std::fseek(diskimg, 0, SEEK_END);
    const long size = std::ftell(diskimg);
    // ftell returns -1 on failure, which becomes size 0, and then every write is refused. The size
    // is taken only here, so a file that grows elsewhere keeps its old limit.
    file_size = size > 0 ? uint64_t(size) : 0;
    std::fseek(diskimg, 0, SEEK_SET);
  }
  // One byte less than the array is copied into zeroed storage, so a longer name is cut but still
  // ends in a null.
  std::strncpy(diskname, imgName ? imgName : "", sizeof diskname - 1);
  if (hardDrive) return;
  int match = -1;
  for (uint8_t i = 0; DiskGeometryList[i].ksize != 0; i++) {
    const diskGeo& row = DiskGeometryList[i];
    // The extra 1 KB is tolerated: both 1440 and 1441 select the 18-sector, 80-cylinder row, the
    // latter with a message.
    if (imgSizeK != row.ksize && imgSizeK != row.ksize + 1) continue;
    if (imgSizeK == row.ksize + 1) GFX_ShowMsg("ImageLoader: image file with additional data, might not load!");
    match = i;
    break;
  }
  // A size the list lacks (a boot image of a few sectors) gets the smallest
  // geometry it fits into: the sectors past its end read as zeros, and
  // writes there are refused.
  const uint64_t bytes = diskimg ? file_size : uint64_t(imgSizeK) * 1024;
  // The rows ascend in size, so the first that is large enough is the smallest that fits. A
  // 2560-byte image gets the 160 KB row: 8 sectors, 1 head, 40 cylinders. A new row must keep the
  // order and stay before the zero row that ends the loop.
  for (uint8_t i = 0; match < 0 && bytes && DiskGeometryList[i].ksize != 0; i++)
    if (uint64_t(DiskGeometryList[i].ksize) * 1024 >= bytes) match = i;
  // An empty image, or one above 2880 KB, leaves here inactive and uncounted in the equipment
  // word.
  if (match < 0) return;
  const diskGeo& row = DiskGeometryList[match];
  floppytype = uint8_t(match);
  heads = row.headscyl;
  cylinders = row.cylcount;
  sectors = row.secttrack;
  active = true;
  incrementFDD();
}

// Makes the disk active without checking the numbers; transfer_fits later rejects sector sizes of
// 0 or above 512.
void imageDisk::Set_Geometry(uint32_t setHeads, uint32_t setCyl, uint32_t setSect, uint32_t setSectSize) {
  heads = setHeads;
  cylinders = setCyl;
  sectors = setSect;
  sector_size = setSectSize;
  active = true;
}

void imageDisk::Get_Geometry(uint32_t* getHeads, uint32_t* getCyl, uint32_t* getSect, uint32_t* getSectSize) const {
  *getHeads = heads;
  *getCyl = cylinders;
  *getSect = sectors;
  *getSectSize = sector_size;
}

uint8_t imageDisk::GetBiosType() const {
  if (hardDrive) return 0;
  return uint8_t(DiskGeometryList[floppytype].biosval);
}

// Seeks only when the position or the direction changes. C streams open for update need a seek
// between a read and a write, so a change of action forces one even at the same position.
// Positions above 32 bits are refused because current_fpos could not hold them.
bool imageDisk::seek_to(uint64_t position, uint32_t action) {
  if (!diskimg || position > UINT32_MAX) return false;
  if (last_action != action || position != current_fpos) {
    if (std::fseek(diskimg, long(position), SEEK_SET) != 0) return false;
  }
  current_fpos = uint32_t(position);
  last_action = action;
  return true;
}

uint8_t imageDisk::Read_AbsoluteSector(uint32_t sectnum, void* data) {
  // Clearing first means that a failed seek or a short read leaves zeros behind. The caller's
  // buffer must hold sector_size bytes.
  std::memset(data, 0, sector_size);
  const uint64_t position = uint64_t(sectnum) * sector_size;
  if (!seek_to(position, 1)) return 0;
  const size_t got = std::fread(data, 1, sector_size, diskimg);
  // The bytes really read are added, so after a short read the next sector's position differs and
  // a new seek follows.
  current_fpos = uint32_t(position + got);
  return 0;
}

uint8_t imageDisk::Read_Sector(uint32_t head, uint32_t cylinder, uint32_t sector, void* data) {
  // Heads vary faster than cylinders, and sectors count from 1. With 2 heads and 18 sectors,
  // cylinder 1, head 0, sector 1 is (1 * 2 + 0) * 18 + 1 - 1 = 36. Sector 0 of the very first
  // track wraps to a huge 64-bit number, which the range check below catches.
  const uint64_t sectnum = (uint64_t(cylinder) * heads + head) * sectors + sector - 1;
  if (sectnum > UINT32_MAX) {
    std::memset(data, 0, sector_size);
    return 0;
  }
  return Read_AbsoluteSector(uint32_t(sectnum), data);
}

uint8_t imageDisk::Write_AbsoluteSector(uint32_t sectnum, const void* data) {
  const uint64_t position = uint64_t(sectnum) * sector_size;
  // The whole sector must lie inside the measured size. In a 2560-byte file sector 4 ends exactly
  // at 2560 and is accepted; sector 5 is refused with 05h.
  if (position + sector_size > file_size || !seek_to(position, 2)) return 0x05;
  const size_t put = std::fwrite(data, 1, sector_size, diskimg);
  current_fpos = uint32_t(position + put);
  return put == sector_size ? 0x00 : 0x05;
}

uint8_t imageDisk::Write_Sector(uint32_t head, uint32_t cylinder, uint32_t sector, const void* data) {
  const uint64_t sectnum = (uint64_t(cylinder) * heads + head) * sectors + sector - 1;
  // Unlike a read, which hands out zeros, a write to an impossible address has to report that it
  // failed.
  if (sectnum > UINT32_MAX) return 0x05;
  return Write_AbsoluteSector(uint32_t(sectnum), data);
}

// Needs the blocks BIOS_SetupDisks allocated, and has to be called again after drive 80h or 81h
// gets another image or geometry. An empty slot leaves its table as it was.
void updateDPT() {
  uint32_t tmpheads, tmpcyl, tmpsect, tmpsize;
  if (imageDiskList[2]) {
    const PhysAddr dp0physaddr = CALLBACK_PhysPointer(diskparm0);
    imageDiskList[2]->Get_Geometry(&tmpheads, &tmpcyl, &tmpsect, &tmpsize);
    phys_writew(dp0physaddr, uint16_t(tmpcyl));
    phys_writeb(dp0physaddr + 0x2, uint8_t(tmpheads));
    phys_writew(dp0physaddr + 0x3, 0);
    // FFFFh as the write precompensation cylinder means none.
    phys_writew(dp0physaddr + 0x5, 0xffff);
    phys_writeb(dp0physaddr + 0x7, 0);
    // Bit 3 of the control byte marks a drive with more than eight heads: 8 heads give C0h, 9 give
    // C8h.
    phys_writeb(dp0physaddr + 0x8, tmpheads < 9 ? 0xc0 : 0xc8);
    phys_writeb(dp0physaddr + 0x9, 0);
    phys_writeb(dp0physaddr + 0xa, 0);
    phys_writeb(dp0physaddr + 0xb, 0);
    phys_writew(dp0physaddr + 0xc, uint16_t(tmpcyl));
    phys_writeb(dp0physaddr + 0xe, uint8_t(tmpsect));
  }
  if (imageDiskList[3]) {
    const PhysAddr dp1physaddr = CALLBACK_PhysPointer(diskparm1);
    imageDiskList[3]->Get_Geometry(&tmpheads, &tmpcyl, &tmpsect, &tmpsize);
    phys_writew(dp1physaddr, uint16_t(tmpcyl));
    phys_writeb(dp1physaddr + 0x2, uint8_t(tmpheads));
    phys_writeb(dp1physaddr + 0xe, uint8_t(tmpsect));
  }
}

void swapInDisks() {
  bool allNull = true;
  for (imageDisk* disk : diskSwap) allNull &= disk == nullptr;
  // The loop below ends only after it has found two images, so an empty list would keep it running
  // forever.
  if (allNull) return;
  // The search starts at the current position and wraps at the end of the list. A list with a
  // single image comes round to it again and puts it in both drives.
  int32_t swapPos = swapPosition;
  for (Bitu diskcount = 0; diskcount < 2;) {
    if (diskSwap[swapPos] != nullptr) {
      GFX_ShowMsg("Loaded disk %d from swaplist position %d - \"%s\"", int(diskcount), int(swapPos),
                  diskSwap[swapPos]->diskname);
      imageDiskList[diskcount] = diskSwap[swapPos];
      diskcount++;
    }
    swapPos++;
    if (swapPos >= int32_t(MAX_SWAPPABLE_DISKS)) swapPos = 0;
  }
}

// Reading the request also clears it, so one swap is reported to one caller only.
bool getSwapRequest() {
  const bool sreq = swapping_requested;
  swapping_requested = false;
  return sreq;
}

void swapInNextDisk(bool pressed) {
  if (!pressed) return;
  // Every letter with several disks takes its next one (FAT images follow
  // into the BIOS slots), and DOS forgets what it cached of every drive.
  DriveManager::CycleAllDisks();
  GFX_ShowMsg("Diskcaching reset for normal mounted drives.");
  // Cached directory data would otherwise still describe the disk that was taken out.
  for (DOS_Drive* drive : Drives)
    if (drive) drive->EmptyCache();
  swapPosition++;
  // An empty position ends the list as far as the hot key goes. With images at 0, 1 and 2, the
  // step from 2 reaches the empty 3 and returns to 0.
  if (swapPosition >= int32_t(MAX_SWAPPABLE_DISKS) || diskSwap[swapPosition] == nullptr) swapPosition = 0;
  swapInDisks();
  swapping_requested = true;
}

void BIOS_SetDosDriveQuery(BiosDosDriveQuery query) { dos_drive_query = query ? query : no_dos_drives; }

namespace {

// The drive index of DL: 0-1 floppies, 2-3 hard disks with an image slot,
// 4-5 hard disks without one; -1 for an unlisted drive.
int drive_index(uint8_t dl) {
  switch (dl) {
    case 0x00: return 0;
    case 0x01: return 1;
    case 0x80: return 2;
    case 0x81: return 3;
    case 0x82: return 4;
    case 0x83: return 5;
    default: return -1;
  }
}

// Indices -1, 4 and 5 give null like an empty slot, so callers need no range check of their own.
// DL=82h maps to index 4 and therefore has no image.
imageDisk* image_of(int index) { return index >= 0 && index < int(MAX_DISK_IMAGES) ? imageDiskList[index] : nullptr; }

// A hard disk image that still waits for Set_Geometry counts as inactive although its slot is
// filled.
bool drive_inactive(int index) {
  const imageDisk* disk = image_of(index);
  return !disk || !disk->active;
}

// Looks at the slots alone, so an inactive image counts here too.
bool any_images() {
  for (imageDisk* disk : imageDiskList)
    if (disk) return true;
  return false;
}

// Status and AH are separate because some calls return another AH than the status they keep: an
// inactive drive on a read leaves 01h for AH=01h but returns FFh.
void fail(uint8_t status, uint8_t ah) {
  last_status = status;
  reg_ah = ah;
  CALLBACK_SCF(true);
}

// Whether a transfer of count sectors from the caller's CHS address lies on
// the disk and fits the sector buffer; sets the failure otherwise.
bool transfer_fits(const imageDisk& disk, uint32_t cylinder, uint32_t head, uint32_t sector, uint32_t count) {
  if (disk.sector_size > SECTOR_BUFFER_SIZE || disk.sector_size == 0) {
    fail(0x01, 0x01);
    return false;
  }
  // The products are taken in 64 bits so that a large geometry cannot wrap and let a bad address
  // through. On a 1440 KB disk the last sector (79, 1, 18) is number 2879 of 2880: one sector from
  // there fits, two fail with 04h.
  const uint64_t total = uint64_t(disk.cylinders) * disk.heads * disk.sectors;
  const uint64_t first = (uint64_t(cylinder) * disk.heads + head) * disk.sectors + sector - 1;
  if (sector == 0 || sector > disk.sectors || head >= disk.heads || cylinder >= disk.cylinders ||
      first + count > total) {
    fail(0x04, 0x04);
    return false;
  }
  return true;
}

uint8_t sectbuf[SECTOR_BUFFER_SIZE];

void read_sectors(imageDisk& disk) {
  if (!disk.active) {
    fail(0x01, 0xff);
    return;
  }
  // CL bits 6-7 are cylinder bits 8-9. CH=05h with CL=C1h is cylinder 305h (773), sector 1.
  const uint32_t cylinder = uint32_t((reg_cl & 0xc0) << 2) | reg_ch;
  const uint32_t sector = reg_cl & 0x3f;
  if (!transfer_fits(disk, cylinder, reg_dh, sector, reg_al)) return;
  // A 16-bit offset wraps inside the ES segment and never runs into the next one.
  uint16_t bufptr = reg_bx;
  for (uint32_t i = 0; i < reg_al; i++) {
    std::memset(sectbuf, 0, sizeof sectbuf);
    // sector + i may pass the end of the track; the sum in Read_Sector then carries into the next
    // head or cylinder. With 18 sectors, sector 19 of head 0 is sector 1 of head 1.
    last_status = disk.Read_Sector(reg_dh, cylinder, sector + i, sectbuf);
    // Tested before the copy, so the failing sector does not reach the guest, while sectors before
    // it already have.
    if (killRead) {
      GFX_ShowMsg("Error in disk read");
      killRead = false;
      reg_ah = 0x04;
      CALLBACK_SCF(true);
      return;
    }
    for (Bitu t = 0; t < SECTOR_BUFFER_SIZE; t++) real_writeb(SegValue(es), bufptr++, sectbuf[t]);
  }
  reg_ah = 0x00;
  CALLBACK_SCF(false);
}

void write_sectors(int index) {
  if (drive_inactive(index)) {
    fail(0x01, 0xff);
    return;
  }
  imageDisk& disk = *image_of(index);
  const uint32_t cylinder = uint32_t((reg_cl & 0xc0) << 2) | reg_ch;
  const uint32_t sector = reg_cl & 0x3f;
  if (!transfer_fits(disk, cylinder, reg_dh, sector, reg_al)) return;
  uint16_t bufptr = reg_bx;
  for (uint32_t i = 0; i < reg_al; i++) {
    // transfer_fits has limited the sector size to 512, which keeps this loop inside sectbuf.
    for (Bitu t = 0; t < disk.getSectSize(); t++) sectbuf[t] = real_readb(SegValue(es), bufptr++);
    last_status = disk.Write_Sector(reg_dh, cylinder, sector + i, sectbuf);
    // The first failure ends the run. Sectors already written stay written, and last_status holds
    // the code for AH=01h.
    if (last_status != 0x00) {
      CALLBACK_SCF(true);
      return;
    }
  }
  reg_ah = 0x00;
  CALLBACK_SCF(false);
}

}  // namespace

Bitu INT13_DiskHandler() {
  const int drivenum = drive_index(reg_dl);
  CALLBACK_SIF(true);
  switch (reg_ah) {
    case 0x00: {  // reset
      // With no images at all every reset succeeds. Once one is attached, the drive itself must be
      // active, except on CGA and PCjr, where one active floppy is enough.
      bool ok = !any_images() || !drive_inactive(drivenum);
      if ((machine == MCH_CGA || machine == MCH_PCJR) && (!drive_inactive(0) || !drive_inactive(1))) ok = true;
      if (!ok) {
        last_status = 0x01;
        CALLBACK_SCF(true);
        break;
      }
      last_status = 0x00;
      CALLBACK_SCF(false);
      // Moves the guest's return point one byte into the stub, so this depends on the byte layout
      // of the DiskService stub.
      if (machine != MCH_PCJR && reg_dl < 0x80) reg_ip++;  // through INT 0Eh
      break;
    }
    case 0x01:
      if (last_status != 0x00) {
        reg_ah = last_status;
        CALLBACK_SCF(true);
      } else {
        reg_ah = 0x00;
        CALLBACK_SCF(false);
      }
      break;
    case 0x02: {  // read
      if (reg_al == 0) {
        reg_ah = 0x01;
        CALLBACK_SCF(true);
        break;
      }
      if (imageDisk* disk = image_of(drivenum)) {
        read_sectors(*disk);
        break;
      }
      // The index is checked first because -1 would turn into a huge unsigned drive number.
      const BiosDosDrive dos_drive = drivenum >= 0 ? dos_drive_query(Bitu(drivenum)) : BiosDosDrive::None;
      if (dos_drive != BiosDosDrive::Fixed) {
        reg_ah = 0x01;
        CALLBACK_SCF(true);
        break;
      }
      if (reg_dl >= 0x80 && reg_dh == 0 && (reg_cl & 0x3f) == 1) {
        // A boot sector with one active partition of type 06h.
        if (reg_ch == 0) {
          // 1BEh is the first partition entry and 1C2h, four bytes on, its type. The rest of the
          // caller's buffer keeps its content.
          real_writeb(SegValue(es), uint16_t(reg_bx + 0x1be), 0x80);
          real_writeb(SegValue(es), uint16_t(reg_bx + 0x1c2), 0x06);
        }
        reg_ah = 0x00;
        CALLBACK_SCF(false);
        break;
      }
      fail(0x01, 0xff);
      break;
    }
    case 0x03: write_sectors(drivenum); break;
    // Checks only that the drive is active; no sector is read or compared.
    case 0x04:  // verify
      if (reg_al == 0) {
        reg_ah = 0x01;
        CALLBACK_SCF(true);
        break;
      }
      if (drive_inactive(drivenum)) {
        fail(0x01, 0x01);
        break;
      }
      reg_ah = 0x00;
      CALLBACK_SCF(false);
      break;
    case 0x05:  // format track: nothing is written
      if (drive_inactive(drivenum)) {
        fail(0x01, 0xff);
        break;
      }
      reg_ah = 0x00;
      CALLBACK_SCF(false);
      break;
    case 0x08: {  // drive parameters
      if (drive_inactive(drivenum)) {
        fail(0x07, 0x07);
        break;
      }
      uint32_t tmpheads, tmpcyl, tmpsect, tmpsize;
      imageDisk& disk = *image_of(drivenum);
      disk.Get_Geometry(&tmpheads, &tmpcyl, &tmpsect, &tmpsize);
      reg_ax = 0x00;
      reg_bl = disk.GetBiosType();
      // The highest cylinder number is returned, not the count, and 0 cylinders must not wrap.
      // 1024 cylinders with 63 sectors give 3FFh, so CH=FFh and CL=C0h + 3Fh = FFh; a 1440 KB
      // floppy gives CH=4Fh, CL=12h.
      const uint32_t m = tmpcyl ? tmpcyl - 1 : 0;
      reg_ch = uint8_t(m & 0xff);
      reg_cl = uint8_t(((m >> 2) & 0xc0) | (tmpsect & 0x3f));
      reg_dh = uint8_t(tmpheads ? tmpheads - 1 : 0);
      last_status = 0x00;
      // DL still holds the drive here and is overwritten by the count on the next line, so the
      // group has to be chosen first.
      const int first = reg_dl & 0x80 ? 2 : 0;
      reg_dl = uint8_t((imageDiskList[first] ? 1 : 0) + (imageDiskList[first + 1] ? 1 : 0));
      CALLBACK_SCF(false);
      break;
    }
    case 0x11:  // recalibrate
      reg_ah = 0x00;
      CALLBACK_SCF(false);
      break;
    case 0x15:  // drive type
      if (!any_images()) {
        if (drivenum < 0) {
          reg_ah = 0xff;
          CALLBACK_SCF(true);
        } else if (reg_dl < 0x80) {
          reg_ah = 0x01;
          CALLBACK_SCF(false);
        } else if (dos_drive_query(Bitu(drivenum)) != BiosDosDrive::None) {
          // CX:DX is a sector count: 00034800h is 215040 sectors, or 105 MB.
          reg_cx = 0x0003;
          reg_dx = 0x4800;
          reg_ah = 0x03;
          CALLBACK_SCF(false);
        } else {
          reg_ah = 0xff;
          CALLBACK_SCF(true);
        }
        break;
      }
      if (drive_inactive(drivenum)) {
        fail(0x07, 0x07);
        break;
      }
      if (reg_dl < 0x80) {
        reg_ah = 0x01;
      } else {
        uint32_t tmpheads, tmpcyl, tmpsect, tmpsize;
        image_of(drivenum)->Get_Geometry(&tmpheads, &tmpcyl, &tmpsect, &tmpsize);
        const uint32_t total = tmpcyl * tmpheads * tmpsect * tmpsize;
        // Shifting the byte total by 9 gives 512-byte sectors, and by 25 the upper half of that
        // count. 1024 cylinders, 16 heads and 63 sectors make FC000h sectors: CX=000Fh, DX=C000h.
        reg_cx = uint16_t(total >> 25);
        reg_dx = uint16_t((total >> 9) & 0xffff);
        reg_ah = 0x03;
      }
      CALLBACK_SCF(false);
      break;
    case 0x17:  // set disk type
      killRead = true;
      reg_ah = 0x00;
      CALLBACK_SCF(false);
      break;
    default:
      reg_ah = 0xff;
      CALLBACK_SCF(true);
      break;
  }
  return 0;
}

// Called from the BIOS constructor after the data area is cleared, so the disk count written here
// stays.
void BIOS_SetupDisks() {
  call_int13 = CALLBACK_Allocate();
  CALLBACK_Setup(call_int13, &INT13_DiskHandler, CallbackKind::DiskService, "Int 13 Bios disk");
  RealSetVec(0x13, CALLBACK_RealPointer(call_int13));
  // The pointers are dropped, not deleted: the images belong to whoever attached them.
  for (imageDisk*& disk : imageDiskList) disk = nullptr;
  for (imageDisk*& disk : diskSwap) disk = nullptr;
  // These two get no handler; only their memory is used, and it is zeroed below before updateDPT
  // fills in a drive.
  diskparm0 = CALLBACK_Allocate();
  diskparm1 = CALLBACK_Allocate();
  swapPosition = 0;
  RealSetVec(0x41, CALLBACK_RealPointer(diskparm0));
  RealSetVec(0x46, CALLBACK_RealPointer(diskparm1));
  for (PhysAddr i = 0; i < 16; i++) {
    phys_writeb(CALLBACK_PhysPointer(diskparm0) + i, 0);
    phys_writeb(CALLBACK_PhysPointer(diskparm1) + i, 0);
  }
  mem_writeb(BIOS_HARDDISK_COUNT, 2);
  MAPPER_AddHandler(&swapInNextDisk, MapKeys(3), 1, "swapimg", "Swap Image");
  killRead = false;
  swapping_requested = false;
}
