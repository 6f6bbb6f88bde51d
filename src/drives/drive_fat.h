// A FAT disk image as a DOS drive. The least form until FAT volumes are
// built: the mount (partition and boot sector) and sector access for the
// kernel's INT 25h/26h; it serves no files or directories yet.
#pragma once

#include <cstdint>
#include <memory>

#include "bios/bios_disk.h"
#include "drives/drives.h"

class fatDrive final : public DOS_Drive {
public:
  // The geometry is used for hard-disk images; floppies take theirs from
  // the image size. mounted_ok tells whether the image holds a volume.
  fatDrive(const char* sysFilename, uint32_t bytesector, uint32_t cylsector, uint32_t headscyl, uint32_t cylinders,
           uint32_t startSector);
  ~fatDrive() override;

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
  void EmptyCache() override {}
  bool isRemote() override { return false; }
  bool isRemovable() override { return false; }
  Bits UnMount() override;

  // One 512-byte logical sector, numbered from the start of the image
  // (partition_offset included); 0 on success.
  uint8_t readSector(uint32_t sectnum, void* data);
  uint8_t writeSector(uint32_t sectnum, const void* data);
  // The boot sector's total.
  uint32_t getSectorCount() const;

  std::unique_ptr<imageDisk> disk_image;
  bool mounted_ok = false;
  uint32_t partition_offset = 0;
  uint8_t boot_sector[512] = {};

private:
  FILE* image_file = nullptr;
};
