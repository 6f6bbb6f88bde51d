// A FAT disk image as a DOS drive. The least form until the drives are
// built.
#pragma once

#include "drives/drives.h"

class fatDrive : public DOS_Drive {
public:
  // Geometry values of 0 are taken from the image.
  fatDrive(const char* sysFilename, uint32_t bytesector, uint32_t cylsector, uint32_t headscyl, uint32_t cylinders,
           uint32_t startSector);
  uint8_t GetMediaByte() override;

  // False when the image holds no volume; the drive must then be discarded.
  bool mounted_ok = false;
};
