// Floppy and hard-disk images attached to the BIOS drives.
#pragma once

#include "runtime/types.h"

constexpr Bitu MAX_DISK_IMAGES = 4;  // drives 0 (A:), 1 (B:), 80h and 81h

class imageDisk {
public:
  virtual ~imageDisk() = default;
  void Get_Geometry(uint32_t* getHeads, uint32_t* getCyl, uint32_t* getSect, uint32_t* getSectSize) const {
    *getHeads = heads;
    *getCyl = cylinders;
    *getSect = sectors;
    *getSectSize = sector_size;
  }
  // CMOS floppy type by image size; 0 for a hard disk.
  uint8_t GetBiosType() const;

  bool hardDrive = false;
  uint32_t diskSizeK = 0;
  uint32_t heads = 0, cylinders = 0, sectors = 0, sector_size = 512;
};

extern imageDisk* imageDiskList[MAX_DISK_IMAGES];
