// A DOS drive held in host memory, for the kernel's tests and benchmarks:
// files and directories by canonical path, searches with the DOS attribute
// rules, access codes as the host-directory drive checks them, a write of
// 0 bytes truncating, and an optional volume label. Open files keep their
// data when it is deleted, as host files do.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drives/drives.h"

class MemoryDrive : public DOS_Drive {
public:
  struct Entry {
    std::vector<uint8_t> data;
    uint16_t attr = DOS_ATTR_ARCHIVE;
    uint16_t time = 0x645c;
    uint16_t date = 0x2d41;
  };

  explicit MemoryDrive(std::string label = "", bool removable = false, bool remote = false);

  // Paths in canonical form ("DIR\\FILE.TXT"); parents must exist.
  void AddFile(const std::string& path, const std::string& contents, uint16_t attr = DOS_ATTR_ARCHIVE);
  void AddFile(const std::string& path, std::vector<uint8_t> contents, uint16_t attr = DOS_ATTR_ARCHIVE);
  void AddDir(const std::string& path);
  bool Has(const std::string& path) const { return entries.count(path) != 0; }
  // The contents of a file ("" when missing).
  std::string Contents(const std::string& path) const;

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
  bool isRemote() override { return remote; }
  bool isRemovable() override { return removable; }
  Bits UnMount() override;
  const char* GetLabel() override { return label.c_str(); }

  // FileOpen for writing and every change fail, without an error code of
  // the drive's own.
  bool read_only = false;
  std::map<std::string, std::shared_ptr<Entry>> entries;

private:
  static std::string Key(const char* name);
  static std::string Parent(const std::string& path);
  bool DirExists(const std::string& path) const;

  struct Search {
    std::vector<std::string> names;  // full paths, "." and ".." as themselves
    size_t next = 0;
    uint8_t attr = 0;
    std::string pattern;
    std::string dir;
  };
  bool NextMatch(DOS_DTA& dta, Search& search);

  std::string label;
  bool removable;
  bool remote;
  std::vector<Search> searches;
  size_t next_search = 0;
};
