// A floppy or hard-disk image holding a FAT file system, served as a DOS
// drive and read and written in place sector by sector through an
// imageDisk. drive_fat.cpp holds the volume: the partition table, the boot
// sector (built for old floppies from the media byte), FAT12/16 and
// "FAT32" by cluster count, sector addressing and cluster chains;
// drive_fat_files.cpp the directories, searches and files.
//
// Departures, each for a fault the plain design has:
// - Cluster numbers from the image are used only within 2..count+1, and a
//   chain walk ends after as many steps as the volume has clusters: a bad
//   or looping FAT ends a read or write as if the chain ended there, never
//   in a loop or outside the volume.
// - A boot sector whose totals are smaller than its reserved areas, or
//   whose volume reaches past the end of the image file, does not mount:
//   every cluster number in use then lies in the file, so no walk of the
//   FAT reads past it.
// - On volumes handled as FAT32 both halves of first clusters are read
//   and written; a directory cluster from a program's DTA is checked.
// - MakeDir frees its cluster when the parent directory is full; a newly
//   taken first cluster is marked as the end of its chain.
// - Open files follow their directory entry: a truncation, a deletion or a
//   rename through one handle updates the others (so no handle writes into
//   clusters given back), and files of an unmounted drive fail cleanly.
// - A path whose directory part names a file finds nothing; Close reports
//   success.
// - A label created where one exists replaces it (one label entry in the
//   root, the boot sector's label field following), and DeleteLabel
//   removes it; long-name entries are never taken for labels or files.
// - New entries carry the DOS clock's time and date, and a close after a
//   write (or after a program set a stamp) writes the stamp into the
//   entry, as DOS does; open files report the modification time, not the
//   creation time.
// - Hard-disk volumes are addressed linearly even when their boot sector
//   names another geometry than the image (as mkfs.fat writes by default);
//   only floppies are read track by track at the boot sector's geometry.
// - Internal path lookups search on a host-side record instead of a
//   private DTA in guest memory.
// - The old floppies' one sector per cluster replaces a boot sector's own
//   figure only where the FATs have room for that layout and the media
//   byte is not F8h: mkfs.fat and other formatters write larger clusters
//   on such media too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bios/bios_disk.h"
#include "drives/drives.h"

class fatDrive;

// A directory entry, 32 bytes as on the disk.
struct direntry {
  uint8_t entryname[11];
  uint8_t attrib;
  uint8_t NTRes;
  uint8_t milliSecondStamp;
  uint16_t crtTime;
  uint16_t crtDate;
  uint16_t accessDate;
  uint16_t hiFirstClust;
  uint16_t modTime;
  uint16_t modDate;
  uint16_t loFirstClust;
  uint32_t entrysize;
};
static_assert(sizeof(direntry) == 32);

constexpr size_t FAT_SECTOR = 512;
constexpr uint32_t FAT_ENTRIES_PER_SECTOR = FAT_SECTOR / sizeof(direntry);

// Where a walk along a chain stands: cluster number `cluster` is the
// `index`-th of the chain (0 = none yet).
struct FatChainCursor {
  uint32_t first = 0;
  uint32_t index = 0;
  uint32_t cluster = 0;
};

class fatFile final : public DOS_File {
public:
  fatFile(const char* name, uint32_t startCluster, uint32_t fileLen, fatDrive* useDrive);
  ~fatFile() override;
  bool Read(uint8_t* data, uint16_t* size) override;
  bool Write(uint8_t* data, uint16_t* size) override;
  bool Seek(uint32_t* pos, uint32_t type) override;
  bool Close() override;
  uint16_t GetInformation() override { return 0; }
  bool UpdateDateTimeFromHost() override { return true; }
  // Kept for the close, which writes it into the entry.
  bool SetDateTime(uint16_t new_time, uint16_t new_date) override;

  uint32_t start_cluster;
  uint32_t byte_pos = 0;
  uint32_t length_bytes;
  uint32_t buffered_sector = 0;  // 0: none
  uint32_t buffer_offset = 0;
  uint8_t data_buffer[FAT_SECTOR] = {};
  uint32_t entry_dir = 0;
  uint32_t entry_index = 0;
  bool buffer_valid = false;
  bool entry_valid = true;    // false once the file's entry was deleted
  bool modified = false;      // written since the last close: stamped with the clock
  bool stamp_set = false;     // a program set time and date: the close writes them
  fatDrive* drive;            // null once the drive is gone
  FatChainCursor cursor;

private:
  // The logical sector of a byte position, 0 past the chain.
  uint32_t SectorOf(uint32_t position);
  bool LoadSector(uint32_t sector);
  void Finish();
};

enum class FatKind { FAT12 = 0, FAT16 = 1, FAT32 = 2 };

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
  bool DeleteLabel() override;

  // One 512-byte logical sector, numbered from the start of the image
  // (partition_offset included); 0 on success, else the image's code.
  uint8_t readSector(uint32_t sectnum, void* data);
  uint8_t writeSector(uint32_t sectnum, const void* data);
  uint32_t getSectorCount() const;
  uint32_t getSectorSize() const;
  uint32_t getClusterSize() const;
  uint32_t getClustFirstSect(uint32_t clustNum) const;
  uint32_t getClusterValue(uint32_t clustNum);
  void setClusterValue(uint32_t clustNum, uint32_t clustValue);
  uint32_t getFirstFreeClust();
  bool allocateCluster(uint32_t useCluster, uint32_t prevCluster);
  // Adds a zeroed cluster at the end of the chain; false when the volume
  // is full or the chain is broken.
  bool appendCluster(uint32_t startCluster);
  void deleteClustChain(uint32_t startCluster, uint32_t bytePos);
  uint32_t getAbsoluteSectFromChain(uint32_t startClustNum, uint32_t logicalSector);
  uint32_t getAbsoluteSectFromBytePos(uint32_t startClustNum, uint32_t bytePos);
  // The same along a cursor, which moves forward from where it stands.
  uint32_t SectorFromChain(FatChainCursor& cursor, uint32_t first, uint32_t logicalSector);
  void zeroOutCluster(uint32_t clustNumber);
  // Whether a number names a data cluster of the volume.
  bool ValidCluster(uint32_t cluster) const { return cluster >= 2 && cluster <= cluster_count + 1; }
  // The end-of-chain test of the FAT kind.
  bool IsChainEnd(uint32_t value) const;

  // drive_fat_files.cpp
  bool directoryBrowse(uint32_t dirClustNumber, direntry* useEntry, int32_t entNum, int32_t start = 0);
  bool directoryChange(uint32_t dirClustNumber, const direntry* useEntry, int32_t entNum);
  uint32_t FirstCluster(const direntry& entry) const;
  void SetFirstCluster(direntry& entry, uint32_t cluster) const;
  // The other open files of an entry take its new chain and length (and,
  // when the chain was cut, forget their sectors).
  void SyncOpenFiles(const fatFile* changed);

  imageDisk* disk_image = nullptr;
  bool mounted_ok = false;
  uint32_t partition_offset = 0;
  uint8_t boot_sector[FAT_SECTOR] = {};
  bool contiguous = false;
  FatKind fat_kind = FatKind::FAT12;
  uint32_t cluster_count = 0;
  uint32_t data_start_sector = 0;
  uint32_t root_start_sector = 0;
  uint32_t last_dir_cluster = 0;
  uint8_t fat_cache[2 * FAT_SECTOR] = {};
  uint32_t fat_cache_sector = 0xffffffff;
  std::vector<fatFile*> open_files;

private:
  struct Search {
    uint8_t attr;
    char pattern[DOS_NAMELENGTH_ASCII];
    uint32_t index;
  };
  bool FindNextInternal(uint32_t dirClustNumber, Search& search, direntry* foundEntry);
  // Loads the FAT sector (two for FAT12) of a cluster's entry into the
  // cache; the entry's offset in it.
  uint32_t LoadFatEntry(uint32_t clustNum);
  // Where a logical sector lies in the image file, counted in sectors.
  uint64_t ImageSectorOf(uint64_t sectnum) const;
  fatFile* OpenEntry(const char* name, const direntry& entry, uint32_t dir, uint32_t index, uint32_t flags);
  bool getDirClustNum(const char* dir, uint32_t* clustNum, bool parDir);
  bool getFileDirEntry(const char* filename, direntry* useEntry, uint32_t* dirClust, uint32_t* subEntry);
  bool addDirectoryEntry(uint32_t dirClustNumber, const direntry& useEntry);
  // The entry of a directory (or file) in its parent: the parent's cluster
  // and the entry's index.
  bool FindEntryInParent(const char* name, uint32_t* parent, int32_t* index, direntry* entry);
  void DetachOpenFiles(uint32_t dir, uint32_t index);
  // A file created with the volume attribute: the root's one label entry
  // (replacing what labels it had), and the boot sector's label.
  bool CreateLabel(DOS_File** file, const char* name, uint16_t attributes);
  // Root indexes of the volume label entries.
  std::vector<uint32_t> LabelEntries();
  // The label field of the boot sector (when it has one) as on the disk.
  void WriteBootLabel(const uint8_t label[11]);
  uint16_t BootWord(size_t offset) const { return uint16_t(boot_sector[offset] | boot_sector[offset + 1] << 8); }
  uint32_t BootDword(size_t offset) const { return BootWord(offset) | uint32_t(BootWord(offset + 2)) << 16; }

  FILE* image_file = nullptr;
  uint32_t sectors_per_track = 0, heads = 0;  // of the boot sector
  uint32_t bytes_per_sector = 0, sectors_per_cluster = 0, reserved_sectors = 0, fat_count = 0;
  uint32_t root_entries = 0, sectors_per_fat = 0;
};

// The image file's imageDisk for the BIOS slots and swap lists: deleting
// one (with its file) waits until no slot, swap entry or FAT drive holds it
// any more. Callers that take an image out of a BIOS slot or the swap list
// hand it here instead of deleting it.
void FAT_ReleaseImage(imageDisk* image);
