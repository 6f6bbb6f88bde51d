// A host directory drive whose changes go to a second directory. The least
// form until the drives are built.
#pragma once

#include "drives/drive_local.h"

class Overlay_Drive : public localDrive {
public:
  // error: 0 built, 1 one path absolute and the other relative, 2 both the
  // same; the caller discards the drive on an error.
  Overlay_Drive(const char* startdir, const char* overlay_dir, uint16_t bytes_sector, uint8_t sectors_cluster,
                uint16_t total_clusters, uint16_t free_clusters, uint8_t mediaid, uint8_t& error);
};
