// An ISO 9660 or CUE image as a CD-ROM drive. The least form until the
// drives are built.
#pragma once

#include "drives/drives.h"

class isoDrive : public DOS_Drive {
public:
  // error: 0 built, else the CD-ROM extension's code; the caller discards
  // the drive on an error.
  isoDrive(char driveLetter, const char* fileName, uint8_t mediaid, int& error);
  uint8_t GetMediaByte() override;

private:
  uint8_t media_id;
};
