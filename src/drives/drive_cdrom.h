// A host directory presented as a read-only CD-ROM drive: a local
// directory drive whose letter is also registered with the CD-ROM
// extension, which serves the CD-ROM requests for it.
#pragma once

#include "drives/drive_local.h"

class cdromDrive final : public localDrive {
public:
  // error: the extension's result for the letter (0, or 5 for a directory
  // it serves through its fixed disc); the caller decides.
  cdromDrive(char driveLetter, const char* startdir, uint16_t bytes_sector, uint8_t sectors_cluster,
             uint16_t total_clusters, uint16_t free_clusters, uint8_t mediaid, int& error);

  bool FileOpen(DOS_File** file, const char* name, uint32_t flags) override;
  bool FileCreate(DOS_File** file, const char* name, uint16_t attributes) override;
  bool FileUnlink(const char* name) override;
  bool RemoveDir(const char* dir) override;
  bool MakeDir(const char* dir) override;
  bool Rename(const char* oldname, const char* newname) override;
  bool GetFileAttr(const char* name, uint16_t* attr) override;
  bool FindFirst(const char* dir, DOS_DTA& dta, bool fcb_findfirst = false) override;
  void SetDir(const char* path) override;
  bool isRemote() override { return true; }
  bool isRemovable() override { return true; }
  Bits UnMount() override;

private:
  // A medium change empties the cache and takes the volume name again.
  void MediaCheck();

  uint8_t subUnit = 0;
  char driveLetter;
};
