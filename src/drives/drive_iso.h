// An ISO 9660 or CUE image as a CD-ROM drive. The least form until the
// drives are built.
#pragma once

#include "drives/drives.h"

class isoDrive : public DOS_Drive {
public:
  // error: 0 built, else the CD-ROM extension's code; the caller discards
  // the drive on an error.
  isoDrive(char driveLetter, const char* fileName, uint8_t mediaid, int& error);
  bool FileOpen(DOS_File** file, const char* name, uint32_t flags) override;
  bool FileCreate(DOS_File** file, const char* name, uint16_t attributes) override;
  bool FileUnlink(const char* name) override;
  bool RemoveDir(const char* dir) override;
  bool MakeDir(const char* dir) override;
  bool TestDir(const char* dir) override;
  bool FindFirst(const char* dir, DOS_DTA& dta, bool fcb_findfirst) override;
  bool FindNext(DOS_DTA& dta) override;
  bool GetFileAttr(const char* name, uint16_t* attr) override;
  bool Rename(const char* oldname, const char* newname) override;
  bool AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                      uint16_t* free_clusters) override;
  bool FileExists(const char* name) override;
  bool FileStat(const char* name, FileStat_Block* stat_block) override;
  uint8_t GetMediaByte() override;
  bool isRemote() override;
  bool isRemovable() override;
  Bits UnMount() override;

private:
  uint8_t media_id;
};
