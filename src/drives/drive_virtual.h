// The built-in drive Z:. The least form until built-in programs exist: a
// read-only root without files, with the label and allocation figures of
// the built-in drive.
#pragma once

#include "drives/drives.h"

class Virtual_Drive final : public DOS_Drive {
public:
  Virtual_Drive();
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
  uint8_t GetMediaByte() override { return 0xf8; }
  void EmptyCache() override {}
  bool isRemote() override { return false; }
  bool isRemovable() override { return false; }
  Bits UnMount() override { return 1; }  // Z: stays
  const char* GetLabel() override { return "VORLEN"; }
};
