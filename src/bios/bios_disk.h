// Floppy and hard-disk images attached to the BIOS drives, the swap list,
// INT 13h and the fixed-disk parameter tables.
#pragma once

#include <cstdio>

#include "runtime/types.h"

constexpr Bitu MAX_DISK_IMAGES = 4;  // drives 0 (A:), 1 (B:), 80h and 81h
constexpr Bitu MAX_SWAPPABLE_DISKS = 20;

// One row of the floppy geometry list.
struct diskGeo {
  uint32_t ksize;  // KB
  uint16_t secttrack;
  uint16_t headscyl;
  uint16_t cylcount;
  uint16_t biosval;  // CMOS floppy type
};
extern const diskGeo DiskGeometryList[];

// A host image file with a cylinder/head/sector geometry. The file belongs
// to the creator and is never closed here. A transfer that would reach
// past 4 GB, or a write past the end of the file, stores nothing.
class imageDisk {
public:
  // A floppy whose size (or size less 1 KB) is in the geometry list becomes
  // active with that geometry and counts in the equipment word; a floppy of
  // another size takes the smallest geometry it fits into (none above
  // 2880 KB). Hard disks wait for Set_Geometry.
  imageDisk(FILE* imgFile, const char* imgName, uint32_t imgSizeK, bool isHardDisk);

  void Set_Geometry(uint32_t setHeads, uint32_t setCyl, uint32_t setSect, uint32_t setSectSize);
  void Get_Geometry(uint32_t* getHeads, uint32_t* getCyl, uint32_t* getSect, uint32_t* getSectSize) const;
  // CMOS floppy type of the matched row; 0 for a hard disk.
  uint8_t GetBiosType() const;
  uint32_t getSectSize() const { return sector_size; }

  // One sector into or out of data (sector_size bytes). Reads return 0;
  // bytes the file does not hold read as 0. Writes return 5 when nothing
  // was stored.
  uint8_t Read_Sector(uint32_t head, uint32_t cylinder, uint32_t sector, void* data);
  uint8_t Read_AbsoluteSector(uint32_t sectnum, void* data);
  uint8_t Write_Sector(uint32_t head, uint32_t cylinder, uint32_t sector, const void* data);
  uint8_t Write_AbsoluteSector(uint32_t sectnum, const void* data);

  bool hardDrive = false;
  bool active = false;
  FILE* diskimg = nullptr;
  char diskname[512] = {};
  uint8_t floppytype = 0;
  uint32_t sector_size = 512;
  uint32_t heads = 0, cylinders = 0, sectors = 0;

private:
  bool seek_to(uint64_t position, uint32_t action);
  uint32_t current_fpos = 0;
  uint32_t last_action = 0;  // 0 none, 1 read, 2 write
  uint64_t file_size = 0;
};

// Adds one floppy to the equipment word (the mount program's second drive).
void incrementFDD();

extern imageDisk* imageDiskList[MAX_DISK_IMAGES];
extern imageDisk* diskSwap[MAX_SWAPPABLE_DISKS];
extern int32_t swapPosition;

// Rewrites the parameter tables behind INT 41h/46h from drives 80h/81h.
void updateDPT();
// Loads the next two swap-list images into drives 0 and 1.
void swapInDisks();
// The swap hot key (acts on press).
void swapInNextDisk(bool pressed);
// Whether a swap happened since the last call.
bool getSwapRequest();

// How INT 13h sees DOS drive A: + index until the drive table exists:
// tests and the drive manager install a query.
enum class BiosDosDrive { None, Removable, Fixed };
using BiosDosDriveQuery = BiosDosDrive (*)(Bitu index);
void BIOS_SetDosDriveQuery(BiosDosDriveQuery query);

Bitu INT13_DiskHandler();
void BIOS_SetupDisks();
