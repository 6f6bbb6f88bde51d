// The drive interface behind DOS: every drive letter is served by one
// object derived from DOS_Drive, which the kernel reaches through its
// Drives table. Also the routines all drives share: the 8.3 wildcard
// match, the label formatter, and the check that keeps a path handed to a
// drive inside the drive.
#pragma once

#include <cstdint>

#include "drives/drive_cache.h"
#include "runtime/types.h"

class DOS_DTA;
class DOS_File;
class Section;

// One file's size, time, date and attribute.
struct FileStat_Block {
  uint32_t size = 0;
  uint16_t time = 0;  // DOS packed time
  uint16_t date = 0;  // DOS packed date
  uint16_t attr = 0;
};

constexpr Bitu DOS_DRIVE_DIR_LEN = 80;
constexpr Bitu DOS_DRIVE_INFO_LEN = 256;

// Names and dirs are the kernel's canonical DOS paths relative to the drive
// root: upper case, backslash separators, no drive letter, no leading
// backslash ("" is the root). Failures return false and may record a DOS
// error code through DOS_SetError.
class DOS_Drive {
public:
  DOS_Drive();
  virtual ~DOS_Drive() = default;
  DOS_Drive(DOS_Drive const&) = delete;
  DOS_Drive& operator=(DOS_Drive const&) = delete;

  virtual bool FileOpen(DOS_File** file, const char* name, uint32_t flags) = 0;
  virtual bool FileCreate(DOS_File** file, const char* name, uint16_t attributes) = 0;
  virtual bool FileUnlink(const char* name) = 0;
  virtual bool RemoveDir(const char* dir) = 0;
  virtual bool MakeDir(const char* dir) = 0;
  virtual bool TestDir(const char* dir) = 0;
  // The DTA's search record is already set up.
  virtual bool FindFirst(const char* dir, DOS_DTA& dta, bool from_fcb = false) = 0;
  virtual bool FindNext(DOS_DTA& dta) = 0;
  virtual bool GetFileAttr(const char* name, uint16_t* attributes) = 0;
  virtual bool Rename(const char* oldname, const char* newname) = 0;
  virtual bool AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                              uint16_t* free_clusters) = 0;
  // A file (not a directory) of that name exists.
  virtual bool FileExists(const char* name) = 0;
  virtual bool FileStat(const char* name, FileStat_Block* stat_block) = 0;
  virtual uint8_t GetMediaByte() = 0;
  // Copies the path into working_dir (cut to fit).
  virtual void SetDir(const char* path);
  virtual void EmptyCache();
  virtual bool isRemote() = 0;
  virtual bool isRemovable() = 0;
  // 0: done, the drive object has deleted itself; other values refuse.
  virtual int UnMount() = 0;
  virtual const char* GetLabel();
  virtual void Activate() {}

  const char* GetInfo() const { return info_text; }
  // Copies the text into info_text, cut to fit.
  void SetInfo(const char* text);

  char working_dir[DOS_DRIVE_DIR_LEN];  // current directory, no drive, no leading backslash
  char info_text[DOS_DRIVE_INFO_LEN];   // first words name the kind: "fatDrive ", "CDRom ", "isoDrive "
  DOS_Drive_Cache name_cache;
};

// True when a file name matches a DOS wildcard pattern, compared as
// space-padded 8+3 fields: a lone "*" matches only names without an
// extension, "????????.???" matches every name.
bool WildFileCmp(const char* file, const char* pattern);

// Writes the label form of a volume name into output (at least 13 bytes):
// upper case (kept on a CD-ROM), eight characters, a dot and three.
void Set_Label(const char* input, char* output, bool cdrom);

// True when a path handed to a drive stays inside it: no leading '\' or
// '/', no '/' or ':' anywhere, no "." or ".." component and no empty
// component but a single trailing one. Drives that reach host files refuse
// everything else, whatever the caller made of the name.
bool DRIVES_IsSafePath(const char* path);

// The init function of the drives service in the "dos" section: resets the
// drive manager.
void DRIVES_Init(Section* section);
