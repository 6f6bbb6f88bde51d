// The host directory as a CD-ROM drive.
#include "drives/drive_cdrom.h"

#include <string>

#include "dos/dos.h"
#include "dos/dos_mscdex.h"

// The base drive is built on the same directory before the letter is registered, and a
// registration error only goes out through error: the object is complete either way. The label is
// set as updatable so that MediaCheck can replace it later.
cdromDrive::cdromDrive(char letter, const char* startdir, uint16_t bytes_sector, uint8_t sectors_cluster,
                       uint16_t total_clusters, uint16_t free_clusters, uint8_t mediaid, int& error)
    : localDrive(startdir, bytes_sector, sectors_cluster, total_clusters, free_clusters, mediaid), driveLetter(letter) {
  error = MSCDEX_AddDrive(letter, startdir, subUnit);
  SetInfo((std::string("CDRom ") + startdir).c_str());
  char name[32];
  if (MSCDEX_GetVolumeName(subUnit, name)) name_cache.SetLabel(name, true, true);
}

void cdromDrive::MediaCheck() {
  // The unit is looked up by letter at each check instead of relying on the stored one; 0xff means
  // there is no unit to ask.
  const uint8_t unit = MSCDEX_GetSubUnit(driveLetter);
  if (unit == 0xff) return;
  subUnit = unit;
  if (!MSCDEX_HasMediaChanged(subUnit)) return;
  name_cache.EmptyCache();
  char name[32];
  if (MSCDEX_GetVolumeName(subUnit, name)) name_cache.SetLabel(name, true, true);
}

bool cdromDrive::FileOpen(DOS_File** file, const char* name, uint32_t flags) {
  if ((flags & 0xf) == OPEN_WRITE) {
    DOS_SetError(DOSERR_ACCESS_DENIED);
    return false;
  }
  // Clearing bit 1 turns mode 2 into mode 0 and leaves the higher bits alone: 0x42 becomes 0x40.
  if ((flags & 0xf) == OPEN_READWRITE) flags &= ~uint32_t(2);  // opened read-only
  if (!localDrive::FileOpen(file, name, flags)) return false;
  static_cast<localFile*>(*file)->FlagReadOnlyMedium();
  return true;
}

bool cdromDrive::FileCreate(DOS_File**, const char*, uint16_t) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}
bool cdromDrive::FileUnlink(const char*) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}
bool cdromDrive::RemoveDir(const char*) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}
bool cdromDrive::MakeDir(const char*) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}
bool cdromDrive::Rename(const char*, const char*) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}

bool cdromDrive::GetFileAttr(const char* name, uint16_t* attr) {
  const bool found = localDrive::GetFileAttr(name, attr);
  // The bit is added only on success, when the base call has filled the attribute.
  if (found) *attr |= DOS_ATTR_READ_ONLY;
  return found;
}

bool cdromDrive::FindFirst(const char* dir, DOS_DTA& dta, bool /*fcb_findfirst*/) {
  // The check comes first, so that the search runs on the listing of the new medium.
  MediaCheck();
  return localDrive::FindFirst(dir, dta, false);
}

void cdromDrive::SetDir(const char* path) {
  MediaCheck();
  DOS_Drive::SetDir(path);
}

Bits cdromDrive::UnMount() {
  // A refused removal returns 2 and leaves the drive alive; after the delete no member may be
  // touched.
  if (!MSCDEX_RemoveDrive(driveLetter)) return 2;
  delete this;
  return 0;
}
