#include "bios/bios_disk.h"

imageDisk* imageDiskList[MAX_DISK_IMAGES] = {};

uint8_t imageDisk::GetBiosType() const {
  if (hardDrive) return 0;
  switch (diskSizeK) {
  case 160: case 180: case 200: return 0;
  case 320: case 360: case 400: return 1;
  case 720: return 3;
  case 1200: case 1520: return 2;
  case 1440: case 1680: case 1720: case 1840: return 4;
  case 2880: return 6;
  default: return 0;
  }
}
