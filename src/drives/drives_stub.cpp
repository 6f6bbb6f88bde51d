// Least forms until the drives are built: the drive table, and drive
// constructors that build nothing usable. An image never mounts (the ISO
// drive answers "not yet supported", the FAT drive holds no volume) and an
// overlay is refused, so no drive reaches the table through them.
#include <cstdio>
#include <cstring>

#include "drives/drive_cache.h"
#include "drives/drive_fat.h"
#include "drives/drive_iso.h"
#include "drives/drive_local.h"
#include "drives/drive_overlay.h"
#include "drives/drives.h"

DOS_Drive* Drives[DOS_DRIVES] = {};

void DOS_Drive_Cache::SetLabel(const char* name, bool, bool) { std::snprintf(label, sizeof(label), "%s", name); }

void DOS_Drive::EmptyCache() {}

localDrive::localDrive(const char* startdir, uint16_t, uint8_t, uint16_t, uint16_t, uint8_t mediaid)
    : media_id(mediaid) {
  std::snprintf(info_text, sizeof(info_text), "local directory %s", startdir);
}
uint8_t localDrive::GetMediaByte() { return media_id; }

cdromDrive::cdromDrive(char, const char* startdir, uint16_t bytes_sector, uint8_t sectors_cluster,
                       uint16_t total_clusters, uint16_t free_clusters, uint8_t mediaid, int& error)
    : localDrive(startdir, bytes_sector, sectors_cluster, total_clusters, free_clusters, mediaid) {
  error = 2;
}

Overlay_Drive::Overlay_Drive(const char* startdir, const char*, uint16_t bytes_sector, uint8_t sectors_cluster,
                             uint16_t total_clusters, uint16_t free_clusters, uint8_t mediaid, uint8_t& error)
    : localDrive(startdir, bytes_sector, sectors_cluster, total_clusters, free_clusters, mediaid) {
  error = 3;
}

isoDrive::isoDrive(char, const char*, uint8_t mediaid, int& error) : media_id(mediaid) { error = 2; }
uint8_t isoDrive::GetMediaByte() { return media_id; }

fatDrive::fatDrive(const char*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
uint8_t fatDrive::GetMediaByte() { return 0xf0; }
