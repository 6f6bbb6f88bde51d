// A host directory as a DOS drive: DOS names become host paths through the
// drive's directory cache, files are host stdio streams, and directory
// searches run on cache snapshots. The overlay drive and the directory
// CD-ROM derive from it.
//
// Departures, each for a fault the plain design has:
// - Every name is checked before it reaches the host (DRIVES_IsSafePath),
//   and every host path an operation touches must lie inside the base
//   directory once symbolic links are resolved: a link that leads out is
//   not followed, and searches do not list it.
// - FileUnlink closes only the open files of this drive.
// - A write of 0 bytes flushes the stream before it truncates.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "drives/drives.h"
#include "runtime/cross.h"

class localFile : public DOS_File {
public:
  localFile(const char* name, FILE* handle);
  ~localFile() override;
  bool Read(uint8_t* data, uint16_t* size) override;
  bool Write(uint8_t* data, uint16_t* size) override;
  bool Seek(uint32_t* pos, uint32_t type) override;
  bool Close() override;
  uint16_t GetInformation() override;
  bool UpdateDateTimeFromHost() override;
  // The host file's modification time, set again at the close so that
  // buffered writes do not move it.
  bool SetDateTime(uint16_t new_time, uint16_t new_date) override;

  void FlagReadOnlyMedium() { on_readonly_medium = true; }
  // After a write: the stream moves to its own position, so the next
  // operation starts clean.
  void Flush();

  enum class LastOp { None, Read, Write };
  FILE* host_file;
  bool written = false;  // the drive's cached stat of the file goes at the close
  bool on_readonly_medium = false;
  bool stamp_set = false;  // a program set time and date
  LastOp last_op = LastOp::None;
};

class localDrive : public DOS_Drive {
public:
  localDrive(const char* startdir, uint16_t bytes_sector, uint8_t sectors_cluster, uint16_t total_clusters,
             uint16_t free_clusters, uint8_t mediaid);
  ~localDrive() override;

  bool FileOpen(DOS_File** file, const char* name, uint32_t flags) override;
  bool FileCreate(DOS_File** file, const char* name, uint16_t attributes) override;
  bool FileUnlink(const char* name) override;
  bool RemoveDir(const char* dir) override;
  bool MakeDir(const char* dir) override;
  bool TestDir(const char* dir) override;
  bool FindFirst(const char* dir, DOS_DTA& dta, bool fcb_findfirst = false) override;
  bool FindNext(DOS_DTA& dta) override;
  bool GetFileAttr(const char* name, uint16_t* attr) override;
  bool Rename(const char* oldname, const char* newname) override;
  bool AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                      uint16_t* free_clusters) override;
  bool FileExists(const char* name) override;
  bool FileStat(const char* name, FileStat_Block* stat_block) override;
  uint8_t GetMediaByte() override { return alloc_figures.mediaid; }
  bool isRemote() override { return false; }
  bool isRemovable() override { return false; }
  Bits UnMount() override;

  // A file of the drive changed (size, time): searches stat it again.
  void ForgetHostStat(const char* name);

  // The host stream of a file of the drive (null when it cannot be opened
  // or the name is refused).
  virtual FILE* GetSystemFilePtr(const char* name, const char* type);
  // The host path of a file of the drive (CROSS_LEN bytes); false when the
  // name is refused.
  virtual bool GetSystemFilename(char* sysName, const char* dosName);

  char host_base[CROSS_LEN];  // ends with '/' as the mounter gives it

protected:
  // base + name with '/' separators, expanded through the cache; false when
  // the name is refused or does not fit.
  bool HostPath(const char* name, char* out);
  // base + name with '/' separators: the path the cache is told about.
  void CachePath(const char* name, char* out) const;
  // HostPath, and the host path must lie inside the base directory.
  bool HostPathInside(const char* name, char* out);
  // Whether a host path (existing, or to be made in an existing directory)
  // lies inside the directory whose resolved path is root.
  static bool InsideDir(const char* host_path, const std::string& root);
  // A host entry for a search result: stat of the entry when it stays
  // inside root (a link out is no entry).
  static bool StatInside(const char* host_path, const std::string& root, struct stat& info);
  // The host information of a search result; false skips it.
  virtual bool SearchEntryStat(uint16_t id, const DriveSearchEntry& entry, struct stat& info);
  // This drive's index in Drives, 26 when it is not there.
  uint8_t DriveIndex() const;
  // Closes this drive's open files of that name (reference by reference);
  // false when there were none.
  bool CloseOpenFiles(const char* name);
  // Flushes the open local files of this drive that have this name.
  void FlushOpenFiles(const char* name);
  bool FindFirstLabel(const char* dir, DOS_DTA& dta, bool fcb_findfirst, bool& handled);

  std::vector<std::string> search_dirs;      // by search id: the host directory searched, with '/'
  std::vector<std::string> search_dos_dirs;  // by search id: the same as a DOS path
  struct {
    uint16_t bytes_sector;
    uint8_t sectors_cluster;
    uint16_t total_clusters;
    uint16_t free_clusters;
    uint8_t mediaid;
  } alloc_figures;
  std::string base_real;  // the base directory with its links resolved
  // The directory of the latest search, held open for its entries' stats.
  host_dir_handle* search_handle = nullptr;
  std::string search_handle_dir;
};

// DOS packed time and date of a host time (local time), held to 1980-2107;
// false when the local time cannot be formed.
bool DRIVES_HostTime(time_t host_time, uint16_t& dos_time, uint16_t& dos_date);
// The host time (local time) of a DOS packed time and date.
time_t DRIVES_DosTimeToHost(uint16_t dos_time, uint16_t dos_date);
