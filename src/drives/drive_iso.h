// The ISO 9660 (or High Sierra) file system of a CD image as a read-only
// DOS drive. The image is read through the image CD-ROM interface that the
// drive registers with the CD-ROM extension for its letter, so CD-ROM
// requests and CD audio work on the same letter. Only the records reached
// from the volume descriptor at sector 16 are read (no Joliet or Rock
// Ridge names).
//
// Departures, each for a fault the plain design has:
// - An iterator number read from a program's DTA is checked before it
//   indexes the iterator ring.
// - Byte positions in the image are 64-bit; a file's seek position is kept
//   relative to the file in 32 bits, as programs count it.
// - The drive finds its interface through its letter at each read, so a
//   sub-unit that moved when another CD-ROM drive went is still found; open
//   files of an unmounted drive fail cleanly. A disc refused for having
//   data but no file system takes its new letter out of the extension again.
#pragma once

#include <cstdint>
#include <vector>

#include "drives/drives.h"

class CDROM_Interface_Image;
class isoDrive;

constexpr uint32_t ISO_SECTOR = 2048;
constexpr uint32_t ISO_MAX_ITERATORS = 2048;
constexpr uint32_t ISO_SECTOR_CACHE = 100;
constexpr uint32_t ISO_MAXPATHNAME = 256;

// The drive's copy of one directory record.
struct isoDirEntry {
  uint8_t length;
  uint8_t extAttrLength;
  uint32_t extentLocation;
  uint32_t dataLength;
  uint8_t dateYear, dateMonth, dateDay, timeHour, timeMin, timeSec;
  uint8_t fileFlags;
  uint8_t fileUnitSize;
  uint8_t interleaveGapSize;
  uint8_t fileIdentLength;
  char ident[222];
};

class isoFile final : public DOS_File {
public:
  isoFile(isoDrive* drive, const char* name, const FileStat_Block& stat, uint64_t offset, uint32_t length);
  ~isoFile() override;
  bool Read(uint8_t* data, uint16_t* size) override;
  bool Write(uint8_t* data, uint16_t* size) override;
  bool Seek(uint32_t* pos, uint32_t type) override;
  bool Close() override;
  uint16_t GetInformation() override { return 0x40; }
  // A read-only medium keeps its stamps: access denied.
  bool SetDateTime(uint16_t new_time, uint16_t new_date) override;

  isoDrive* drive;  // null once the drive is gone

private:
  uint8_t data_buffer[ISO_SECTOR];
  int64_t buffered_sector = -1;
  uint64_t data_start;
  uint32_t data_length;
  uint32_t data_pos = 0;  // from the start of the file
};

class isoDrive final : public DOS_Drive {
public:
  // error: 0, the extension's error codes, 3 when an existing letter's
  // image cannot be replaced, 6 for data without a file system.
  isoDrive(char driveLetter, const char* device_name, uint8_t mediaid, int& error);
  ~isoDrive() override;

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
  uint8_t GetMediaByte() override { return media_byte; }
  void EmptyCache() override {}
  bool isRemote() override { return true; }
  bool isRemovable() override { return true; }
  Bits UnMount() override;
  const char* GetLabel() override { return volume_label; }
  void Activate() override;

  // One cooked sector of the image into buffer (ISO_SECTOR bytes).
  bool ReadImageSector(uint8_t* buffer, uint32_t sector);
  std::vector<isoFile*> open_files;

private:
  struct Iterator {
    bool valid;
    bool root;
    uint32_t currentSector;
    uint32_t endSector;
    uint32_t pos;
  };
  struct SectorCacheEntry {
    bool valid;
    uint32_t sector;
    uint8_t data[ISO_SECTOR];
  };

  int UpdateMscdex(char driveLetter, const char* path, uint8_t& subUnit);
  bool loadImage();
  int readDirEntry(isoDirEntry* de, const uint8_t* data);
  bool lookup(isoDirEntry* de, const char* path);
  int GetDirIterator(const isoDirEntry* de);
  bool GetNextDirEntry(int dirIteratorHandle, isoDirEntry* de);
  void FreeDirIterator(int dirIteratorHandle);
  const uint8_t* GetSectorData(uint32_t sector);
  bool IsDir(const isoDirEntry& de) const { return de.fileFlags & 2; }
  bool IsHidden(const isoDirEntry& de) const { return de.fileFlags & 1; }
  bool IsAssocFile(const isoDirEntry& de) const { return de.fileFlags & 4; }
  static void EntryTime(const isoDirEntry& de, uint16_t& time, uint16_t& date);
  CDROM_Interface_Image* Image() const;

  std::vector<Iterator> iterators;
  int nextFreeDirIterator = 0;
  std::vector<SectorCacheEntry> sectorHashEntries;
  isoDirEntry rootEntry{};
  bool iso = true;
  bool dataCD = false;
  uint8_t media_byte = 0;
  char fileName[512] = {};
  uint8_t subUnit = 0;
  char driveLetter = 0;
  char volume_label[32] = {};
};
