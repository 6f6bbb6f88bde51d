// Least forms until the drives are built: host-directory, overlay, CD-ROM
// directory and ISO drives that serve no files. An ISO drive answers "not
// yet supported" and an overlay is refused, so neither reaches the drive
// table; no host-directory drive is made by anything yet.
#include <cstdio>

#include "dos/dos.h"
#include "drives/drive_iso.h"
#include "drives/drive_local.h"
#include "drives/drive_overlay.h"

// Answers each DOS file request with a fixed refusal, so a drive object can exist without touching
// the host. cdromDrive and Overlay_Drive pass their arguments to the localDrive constructor, which
// keeps only the start directory, as info text, and the media byte; they then report a nonzero
// error through their last parameter. isoDrive gives the same answers in methods of its own.
// UnMount ends an object's life in both families.
localDrive::localDrive(const char* startdir, uint16_t, uint8_t, uint16_t, uint16_t, uint8_t mediaid)
    : media_id(mediaid) {
  // Sized like info_text, so snprintf cuts a long path to what SetInfo's target can hold.
  char text[sizeof(info_text)];
  std::snprintf(text, sizeof(text), "local directory %s", startdir);
  SetInfo(text);
}

bool localDrive::FileOpen(DOS_File**, const char*, uint32_t) { return false; }
bool localDrive::FileCreate(DOS_File**, const char*, uint16_t) { return false; }
bool localDrive::FileUnlink(const char*) { return false; }
bool localDrive::RemoveDir(const char*) { return false; }
bool localDrive::MakeDir(const char*) { return false; }
// The empty string, the root, is the one directory that exists: "" gives true, "GAMES" gives
// false. A null dir would be dereferenced.
bool localDrive::TestDir(const char* dir) { return !*dir; }
// The error code tells the caller that the search ended with no match; the DTA is left as it was.
bool localDrive::FindFirst(const char*, DOS_DTA&, bool) {
  DOS_SetError(DOSERR_NO_MORE_FILES);
  return false;
}
bool localDrive::FindNext(DOS_DTA&) {
  DOS_SetError(DOSERR_NO_MORE_FILES);
  return false;
}
bool localDrive::GetFileAttr(const char*, uint16_t*) { return false; }
bool localDrive::Rename(const char*, const char*) { return false; }
// Fixed geometry, whatever the constructor was given: 512 * 32 is 16384 bytes a cluster, times
// 32765 clusters about 512 MB, with none free. All four pointers must be valid.
bool localDrive::AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                         uint16_t* free_clusters) {
  *bytes_sector = 512;
  *sectors_cluster = 32;
  *total_clusters = 32765;
  *free_clusters = 0;
  return true;
}
bool localDrive::FileExists(const char*) { return false; }
bool localDrive::FileStat(const char*, FileStat_Block*) { return false; }
uint8_t localDrive::GetMediaByte() { return media_id; }
bool localDrive::isRemote() { return false; }
bool localDrive::isRemovable() { return false; }
// The object must come from new, and the caller must not use it after this returns.
Bits localDrive::UnMount() {
  delete this;
  return 0;
}

cdromDrive::cdromDrive(char, const char* startdir, uint16_t bytes_sector, uint8_t sectors_cluster,
                       uint16_t total_clusters, uint16_t free_clusters, uint8_t mediaid, int& error)
    : localDrive(startdir, bytes_sector, sectors_cluster, total_clusters, free_clusters, mediaid) {
  // Construction still completes, so the caller has to read error to learn of the refusal.
  error = 2;
}

Overlay_Drive::Overlay_Drive(const char* startdir, const char*, uint16_t bytes_sector, uint8_t sectors_cluster,
                             uint16_t total_clusters, uint16_t free_clusters, uint8_t mediaid, uint8_t& error)
    : localDrive(startdir, bytes_sector, sectors_cluster, total_clusters, free_clusters, mediaid) {
  error = 3;
}

isoDrive::isoDrive(char, const char*, uint8_t mediaid, int& error) : media_id(mediaid) { error = 2; }

bool isoDrive::FileOpen(DOS_File**, const char*, uint32_t) { return false; }
bool isoDrive::FileCreate(DOS_File**, const char*, uint16_t) { return false; }
bool isoDrive::FileUnlink(const char*) { return false; }
bool isoDrive::RemoveDir(const char*) { return false; }
bool isoDrive::MakeDir(const char*) { return false; }
// As in localDrive, only the empty root path passes.
bool isoDrive::TestDir(const char* dir) { return !*dir; }
bool isoDrive::FindFirst(const char*, DOS_DTA&, bool) {
  DOS_SetError(DOSERR_NO_MORE_FILES);
  return false;
}
bool isoDrive::FindNext(DOS_DTA&) {
  DOS_SetError(DOSERR_NO_MORE_FILES);
  return false;
}
bool isoDrive::GetFileAttr(const char*, uint16_t*) { return false; }
bool isoDrive::Rename(const char*, const char*) { return false; }
bool isoDrive::AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                         uint16_t* free_clusters) {
  *bytes_sector = 512;
  *sectors_cluster = 32;
  *total_clusters = 32765;
  *free_clusters = 0;
  return true;
}
bool isoDrive::FileExists(const char*) { return false; }
bool isoDrive::FileStat(const char*, FileStat_Block*) { return false; }
uint8_t isoDrive::GetMediaByte() { return media_id; }
bool isoDrive::isRemote() { return false; }
bool isoDrive::isRemovable() { return false; }
// Frees the object itself, so the caller's pointer dangles afterwards.
Bits isoDrive::UnMount() {
  delete this;
  return 0;
}
