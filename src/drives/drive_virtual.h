// The built-in drive Z:: the files the system itself provides (the stubs
// of the built-in programs, AUTOEXEC.BAT), registered in memory and served
// as a flat, read-only root directory.
//
// Departure: a registered file that is removed while it is open is not
// read any more (its owner may free the bytes); the open file reads as
// empty from then on.
#pragma once

#include <cstdint>
#include <memory>

#include "drives/drives.h"

constexpr uint16_t VFILE_DATE = 0x2d41;  // 1 October 2002
constexpr uint16_t VFILE_TIME = 0x645c;  // 12:34:56

// One registered file; the name and the bytes belong to the caller.
struct VFILE_Block {
  const char* name;
  const uint8_t* data;
  uint32_t size;
  uint16_t date = VFILE_DATE;
  uint16_t time = VFILE_TIME;
  bool removed = false;
};

// Adds a file in front of the others; name and data must stay valid while
// it is registered.
void VFILE_Register(const char* name, const uint8_t* data, uint32_t size);
// Removes the first file of exactly that name (case counts), if any.
void VFILE_Remove(const char* name);

class Virtual_File final : public DOS_File {
public:
  explicit Virtual_File(std::shared_ptr<VFILE_Block> block);
  bool Read(uint8_t* data, uint16_t* size) override;
  bool Write(uint8_t* data, uint16_t* size) override;
  bool Seek(uint32_t* pos, uint32_t type) override;
  bool Close() override { return true; }
  uint16_t GetInformation() override { return 0x40; }
  // A read-only medium keeps its stamps: access denied.
  bool SetDateTime(uint16_t new_time, uint16_t new_date) override;

private:
  std::shared_ptr<VFILE_Block> block;
  uint32_t byte_count;
  uint32_t read_offset = 0;
};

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

private:
  // Where the drive's one search goes on (null: from the front).
  std::shared_ptr<VFILE_Block> search_node;
  bool search_started = false;
};
