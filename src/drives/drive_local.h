// A host directory as a DOS drive, and as a CD-ROM drive. The least form
// until the drives are built.
#pragma once

#include "drives/drives.h"

class localDrive : public DOS_Drive {
public:
  localDrive(const char* startdir, uint16_t bytes_sector, uint8_t sectors_cluster, uint16_t total_clusters,
             uint16_t free_clusters, uint8_t mediaid);
  uint8_t GetMediaByte() override;

protected:
  uint8_t media_id;
};

class cdromDrive : public localDrive {
public:
  cdromDrive(char driveLetter, const char* startdir, uint16_t bytes_sector, uint8_t sectors_cluster,
             uint16_t total_clusters, uint16_t free_clusters, uint8_t mediaid, int& error);
};
