// The drive interface behind DOS: every drive letter is one DOS_Drive in
// the table Drives, reached by the kernel only through the virtual
// operations below. Paths handed to a drive are canonical DOS paths
// relative to its root (upper case, backslashes, no drive letter, no
// leading backslash; "" is the root), as DOS_MakeName makes them. A
// failing operation may record a DOS error code through DOS_SetError.
//
// Also the support every drive shares: the 8.3 wildcard match, the volume
// label form, and the check that keeps a path handed to a drive inside it.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drive_cache.h"
#include "runtime/types.h"

class Section;

// One file's size, time, date and attributes.
struct FileStat_Block {
  uint32_t size = 0;
  uint16_t time = 0;  // DOS packed time
  uint16_t date = 0;  // DOS packed date
  uint16_t attr = 0;
};

// DOS attribute bits.
enum : uint16_t {
  DOS_ATTR_READ_ONLY = 0x01,
  DOS_ATTR_HIDDEN = 0x02,
  DOS_ATTR_SYSTEM = 0x04,
  DOS_ATTR_VOLUME = 0x08,
  DOS_ATTR_DIRECTORY = 0x10,
  DOS_ATTR_ARCHIVE = 0x20,
  DOS_ATTR_DEVICE = 0x40,
};

class DOS_Drive {
public:
  DOS_Drive();
  // Leaves the drive manager's lists (a current disk takes its list with it).
  virtual ~DOS_Drive();
  DOS_Drive(DOS_Drive const&) = delete;
  DOS_Drive& operator=(DOS_Drive const&) = delete;

  // A new file object (reference count 0, drive FFh, open) for an existing
  // file; the kernel sets the drive and the first reference.
  virtual bool FileOpen(DOS_File** file, const char* name, uint32_t flags) = 0;
  // Creates or truncates.
  virtual bool FileCreate(DOS_File** file, const char* name, uint16_t attributes) = 0;
  virtual bool FileUnlink(const char* name) = 0;
  virtual bool RemoveDir(const char* dir) = 0;
  virtual bool MakeDir(const char* dir) = 0;
  // True when the directory exists (and for the root).
  virtual bool TestDir(const char* dir) = 0;
  // The search record in the DTA is set up already; the first match goes
  // into its result fields, else the drive's own error (18 no more files).
  virtual bool FindFirst(const char* dir, DOS_DTA& dta, bool fcb_findfirst = false) = 0;
  virtual bool FindNext(DOS_DTA& dta) = 0;
  virtual bool GetFileAttr(const char* name, uint16_t* attr) = 0;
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
  // 0: done, the drive deleted itself; other values refuse.
  virtual Bits UnMount() = 0;
  virtual const char* GetLabel();
  // Removes the volume label entries (an FCB delete with the volume
  // attribute); the base keeps none: error 2.
  virtual bool DeleteLabel();
  virtual void Activate() {}

  // Words at the start name the kind: "fatDrive ", "CDRom ", "isoDrive ".
  const char* GetInfo() const { return info_text; }
  // Stores the description, cut to fit.
  void SetInfo(const char* text);

  char working_dir[DOS_PATHLENGTH];  // the current directory, canonical form
  char info_text[256];
  DOS_Drive_Cache name_cache;
};

constexpr Bitu DOS_DRIVES = 26;
// A: to Z:; entries are owned, null when the letter is free.
extern DOS_Drive* Drives[DOS_DRIVES];

// 8.3 comparison ignoring letter case: both split at the last "." into a
// name of 8 and an extension of 3 (blank-padded); "?" matches any
// character, "*" the rest of its part.
bool WildFileCmp(const char* file, const char* wild);
// The label form of a volume name (at most 8 characters, a dot and 3);
// output holds at least 13 bytes.
void Set_Label(const char* input, char* output, bool cdrom);

// True when a path handed to a drive stays inside it: no leading '\' or
// '/', no '/' or ':' anywhere, no "." or ".." component and no empty
// component but a single trailing one. Drives that reach host files refuse
// everything else, whatever the caller made of the name.
bool DRIVES_IsSafePath(const char* path);
// True when a resolved host path is the resolved directory root or lies
// below it (an empty root holds nothing).
bool DRIVES_WithinHostDir(const std::string& real, const std::string& root);

// Init function of the drive service in the "dos" section: resets the
// drive manager.
void DRIVES_Init(Section* section);
