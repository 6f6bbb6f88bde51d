// The FAT image drive's mount and sector access (see drive_fat.h).
#include "drives/drive_fat.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "runtime/cross.h"
#include "runtime/host.h"

namespace {
uint16_t word_at(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t dword_at(const uint8_t* p) { return uint32_t(word_at(p)) | uint32_t(word_at(p + 2)) << 16; }
}  // namespace

fatDrive::fatDrive(const char* sysFilename, uint32_t bytesector, uint32_t cylsector, uint32_t headscyl,
                   uint32_t cylinders, uint32_t) {
  image_file = fopen_wrap(sysFilename, "rb+");
  if (!image_file) return;
  std::fseek(image_file, 0, SEEK_END);
  const long size = std::ftell(image_file);
  std::fseek(image_file, 0, SEEK_SET);
  const uint32_t size_k = size > 0 ? uint32_t(size / 1024) : 0;
  const bool hard_disk = size_k > 2880;
  disk_image = std::make_unique<imageDisk>(image_file, sysFilename, size_k, hard_disk);
  if (hard_disk) {
    disk_image->Set_Geometry(headscyl, cylinders, cylsector, bytesector);
    uint8_t mbr[512];
    disk_image->Read_AbsoluteSector(0, mbr);
    if (mbr[510] != 0x55 || mbr[511] != 0xaa) GFX_ShowMsg("Possibly invalid partition table in disk image.");
    partition_offset = 63;
    for (int i = 0; i < 4; i++) {
      const uint8_t* entry = mbr + 446 + 16 * i;
      if (dword_at(entry + 12) == 0) continue;
      partition_offset = dword_at(entry + 8);
      break;
    }
  }
  if (disk_image->getSectSize() != 512) return;
  disk_image->Read_AbsoluteSector(partition_offset, boot_sector);
  const uint8_t* b = boot_sector;
  if (word_at(b + 11) != 512 || b[13] == 0 || word_at(b + 22) == 0 || b[16] == 0 || word_at(b + 17) == 0) return;
  mounted_ok = true;
  SetInfo((std::string("fatDrive ") + sysFilename).c_str());
}

fatDrive::~fatDrive() {
  disk_image.reset();
  if (image_file) std::fclose(image_file);
}

uint8_t fatDrive::readSector(uint32_t sectnum, void* data) { return disk_image->Read_AbsoluteSector(sectnum, data); }

uint8_t fatDrive::writeSector(uint32_t sectnum, const void* data) {
  return disk_image->Write_AbsoluteSector(sectnum, data);
}

uint32_t fatDrive::getSectorCount() const {
  const uint16_t small = word_at(boot_sector + 19);
  return small ? small : dword_at(boot_sector + 32);
}

// No files yet.
bool fatDrive::FileOpen(DOS_File**, const char*, uint32_t) { return false; }
bool fatDrive::FileCreate(DOS_File**, const char*, uint16_t) { return false; }
bool fatDrive::FileUnlink(const char*) {
  DOS_SetError(DOSERR_FILE_NOT_FOUND);
  return false;
}
bool fatDrive::RemoveDir(const char*) { return false; }
bool fatDrive::MakeDir(const char*) { return false; }
bool fatDrive::TestDir(const char* dir) { return dir[0] == 0; }
bool fatDrive::FindFirst(const char*, DOS_DTA& dta, bool) { return FindNext(dta); }
bool fatDrive::FindNext(DOS_DTA&) {
  DOS_SetError(DOSERR_NO_MORE_FILES);
  return false;
}
bool fatDrive::GetFileAttr(const char*, uint16_t*) { return false; }
bool fatDrive::Rename(const char*, const char*) { return false; }

bool fatDrive::AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                              uint16_t* free_clusters) {
  *bytes_sector = 512;
  *sectors_cluster = boot_sector[13];
  *total_clusters = 0;
  *free_clusters = 0;
  return true;
}

bool fatDrive::FileExists(const char*) { return false; }
bool fatDrive::FileStat(const char*, FileStat_Block*) { return false; }
uint8_t fatDrive::GetMediaByte() { return disk_image ? disk_image->GetBiosType() : 0; }

Bits fatDrive::UnMount() {
  delete this;
  return 0;
}
