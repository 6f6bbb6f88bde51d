// The built-in drive Z: without files (see drive_virtual.h).
#include "drives/drive_virtual.h"

#include "dos/dos.h"

Virtual_Drive::Virtual_Drive() { SetInfo("Internal Virtual Drive"); }

bool Virtual_Drive::FileOpen(DOS_File**, const char*, uint32_t) { return false; }
bool Virtual_Drive::FileCreate(DOS_File**, const char*, uint16_t) { return false; }

bool Virtual_Drive::FileUnlink(const char*) {
  DOS_SetError(DOSERR_ACCESS_DENIED);
  return false;
}

bool Virtual_Drive::RemoveDir(const char*) { return false; }
bool Virtual_Drive::MakeDir(const char*) { return false; }
bool Virtual_Drive::TestDir(const char* dir) { return dir[0] == 0; }

bool Virtual_Drive::FindFirst(const char*, DOS_DTA& dta, bool fcb_findfirst) {
  uint8_t attr;
  char pattern[DOS_NAMELENGTH_ASCII];
  dta.GetSearchParams(attr, pattern);
  if (attr == DOS_ATTR_VOLUME || ((attr & DOS_ATTR_VOLUME) && !fcb_findfirst && WildFileCmp(GetLabel(), pattern))) {
    dta.SetResult(GetLabel(), 0, 0, 0, DOS_ATTR_VOLUME);
    return true;
  }
  return FindNext(dta);
}

bool Virtual_Drive::FindNext(DOS_DTA&) {
  DOS_SetError(DOSERR_NO_MORE_FILES);
  return false;
}

bool Virtual_Drive::GetFileAttr(const char*, uint16_t*) { return false; }
bool Virtual_Drive::Rename(const char*, const char*) { return false; }

bool Virtual_Drive::AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                                   uint16_t* free_clusters) {
  *bytes_sector = 512;
  *sectors_cluster = 32;
  *total_clusters = 32765;
  *free_clusters = 0;
  return true;
}

bool Virtual_Drive::FileExists(const char*) { return false; }
bool Virtual_Drive::FileStat(const char*, FileStat_Block*) { return false; }
