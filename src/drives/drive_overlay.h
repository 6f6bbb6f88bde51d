// A host base directory shown as a writable drive while the base stays
// untouched: every file a program creates or changes goes into a second
// host directory, the overlay, under its DOS name; deletions of base files
// and directories are recorded as marker files in the overlay
// ("VLOVERLAY_DEL_" or "VLOVERLAY_RMD_" and the entry's name, holding
// "empty"). Reads fall through to the base where the overlay has nothing.
//
// Departures, each for a fault the plain design has:
// - Renaming a directory or a name that does not exist, and a marker that
//   cannot be written, give DOS error 5 (2 for the missing name) instead of
//   ending the emulation; a marker that cannot be removed is left.
// - A rename records its deletion marker only once the rename worked.
// - The copy made on a file's first write creates the overlay directories
//   that lead to it, as file creation does.
// - Every overlay path must lie inside the overlay directory with links
//   resolved; the walk of the overlay tree does not follow links.
// - What the overlay keeps carries DOS's dates: a file created or written
//   gets the DOS clock's time when it is closed, a copy of a base file
//   (on its first write or a rename) keeps the base file's time, and a
//   program's stamp sets the copy's time.
#pragma once

#include <string>
#include <vector>

#include "drives/drive_local.h"

class OverlayFile : public localFile {
public:
  OverlayFile(const char* name, FILE* handle);
  bool Write(uint8_t* data, uint16_t* size) override;
  // A stamp goes on the overlay's copy (made first for a base file).
  bool SetDateTime(uint16_t new_time, uint16_t new_date) override;
  // A file created or written carries the DOS clock from its last close.
  bool Close() override;
  // Copies the base file into the overlay and goes on with the copy.
  bool create_copy();

  bool copied_to_overlay = false;
};

class Overlay_Drive final : public localDrive {
public:
  // error: 0 done, 1 one path absolute and the other relative, 2 the same
  // directory for both; the caller discards the drive on an error.
  Overlay_Drive(const char* startdir, const char* overlay, uint16_t bytes_sector, uint8_t sectors_cluster,
                uint16_t total_clusters, uint16_t free_clusters, uint8_t mediaid, uint8_t& error);

  bool FileOpen(DOS_File** file, const char* name, uint32_t flags) override;
  bool FileCreate(DOS_File** file, const char* name, uint16_t attributes) override;
  bool FileUnlink(const char* name) override;
  bool RemoveDir(const char* dir) override;
  bool MakeDir(const char* dir) override;
  bool TestDir(const char* dir) override;
  bool FindFirst(const char* dir, DOS_DTA& dta, bool fcb_findfirst = false) override;
  bool GetFileAttr(const char* name, uint16_t* attr) override;
  bool Rename(const char* oldname, const char* newname) override;
  bool FileExists(const char* name) override;
  bool FileStat(const char* name, FileStat_Block* stat_block) override;
  void EmptyCache() override;
  Bits UnMount() override;

  // Opens (mode "wb+" and the like) a file in the overlay under its DOS
  // name, making the overlay directories that mirror base ones when the
  // plain open fails.
  FILE* create_file_in_overlay(const char* dos_filename, const char* mode);

  std::string overlay_path;  // with its trailing '/'
  std::vector<std::string> hidden_names;
  std::vector<std::string> hidden_trees;
  std::string hidden_overlay_dir;
  std::vector<std::string> overlay_file_cache;
  std::vector<std::string> overlay_only_dir_cache;
  const std::string marker_prefix = "VLOVERLAY";

protected:
  bool SearchEntryStat(uint16_t id, const DriveSearchEntry& entry, struct stat& info) override;

private:
  // overlay_path + name with '/', inside the overlay; false when refused.
  bool OverlayPath(const char* name, std::string& out);
  bool OverlayStat(const char* name, struct stat& info);
  void update_cache(bool read_directory_contents);
  std::string convert_overlay_to_DOSname_in_base();
  bool Sync_leading_dirs(const char* dos_filename);

  bool is_deleted_file(const std::string& name) const;
  bool is_deleted_path(const std::string& name) const;
  bool check_if_leading_is_deleted(const std::string& name) const;
  bool add_deleted_file(const std::string& name, bool create_on_disk);
  bool add_deleted_path(const std::string& name, bool create_on_disk);
  void remove_deleted_file(const std::string& name, bool create_on_disk);
  bool remove_deleted_path(const std::string& name, bool create_on_disk);
  void add_DOSname_to_cache(const std::string& name);
  void remove_DOSname_from_cache(const std::string& name);
  void add_DOSdir_to_cache(const std::string& name);
  void remove_DOSdir_from_cache(const std::string& name);
  bool is_dir_only_in_overlay(const std::string& name) const;
  std::string create_filename_of_special_operation(const std::string& name, const char* operation) const;
  bool add_special_file_to_disk(const std::string& name, const char* operation);
  bool remove_special_file_from_disk(const std::string& name, const char* operation);

  std::string overlay_real;
};
