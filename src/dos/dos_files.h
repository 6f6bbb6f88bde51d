// Open DOS files: the class every open file and device derives from, the
// system open-file table, and the file services over handles and paths
// (path names, open, create, close, read, write, seek, duplicate).
//
// The drives implement DOS_File for their files (drives/drives.h); a PSP
// handle or an FCB holds a system file number, the index into Files.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/types.h"

// An open file or device as DOS programs see it.
class DOS_File {
public:
  DOS_File() = default;
  DOS_File(DOS_File const& orig) = default;
  DOS_File& operator=(DOS_File const& orig) = default;
  virtual ~DOS_File() = default;

  // Counts move in and out: the bytes asked for, then the bytes moved.
  virtual bool Read(uint8_t* data, uint16_t* size) = 0;
  virtual bool Write(uint8_t* data, uint16_t* size) = 0;
  // type: 0 from the start, 1 from the current position, 2 from the end;
  // *pos comes back as the new position from the start.
  virtual bool Seek(uint32_t* pos, uint32_t type) = 0;
  virtual bool Close() = 0;
  // The DOS device information word; bit 15 set for devices.
  virtual uint16_t GetInformation() = 0;

  virtual void SetName(const char* text) { name = text ? text : ""; }
  // Null when no name is set.
  virtual const char* GetName() { return name.empty() ? nullptr : name.c_str(); }
  virtual bool IsOpen() { return open; }
  // Equal ignoring letter case; false without a name.
  virtual bool IsName(const char* other);
  virtual void AddRef() { refCtr++; }
  // The count after taking one off.
  virtual int64_t RemoveRef() { return --refCtr; }
  // Drives refresh time and date from the host file.
  virtual bool UpdateDateTimeFromHost() { return true; }
  // A program's stamp for the file (INT 21h AX=5701h); drives keep it from
  // the close on (FAT images) or at once (host files). False with the DOS
  // error on media that cannot take one.
  virtual bool SetDateTime(uint16_t new_time, uint16_t new_date) {
    time = new_time;
    date = new_date;
    return true;
  }

  uint32_t flags = 0;  // the open mode; bits 0-1 (0-3) the access code
  uint16_t time = 0;   // hours << 11 | minutes << 5 | seconds / 2
  uint16_t date = 0;   // (year - 1980) << 9 | month << 5 | day
  uint16_t attr = 0;
  int64_t refCtr = 0;  // PSP handles and FCBs that refer to the object
  bool open = false;
  std::string name;  // canonical path of a disk file, a device's name; empty = none
  uint8_t hdrive = 0xff;  // drive the file was opened on (0 = A:); FFh none
};

constexpr Bitu DOS_FILES = 127;
// The system open-file table: entry n is system file number n (owned, null
// when free).
extern DOS_File* Files[DOS_FILES];

// Open modes and the information-word bits the file services test.
enum : uint8_t { OPEN_READ = 0, OPEN_WRITE = 1, OPEN_READWRITE = 2, OPEN_NOINHERIT = 0x80 };
enum : uint16_t { DOS_INFO_DEVICE = 0x8000, DOS_INFO_EOF = 0x40 };
// Seek origins.
enum : uint32_t { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

constexpr Bitu DOS_PATHLENGTH = 80;  // canonical paths hold at most 79 characters
constexpr Bitu DOS_NAMELENGTH_ASCII = 13;

// Turns a DOS path into a drive (0 = A:) and the canonical path on it:
// upper case, backslashes, relative to the drive root without a leading
// backslash, 8.3 components. fullname holds DOS_PATHLENGTH bytes. On
// failure error 2 or 3.
bool DOS_MakeName(const char* name, char* fullname, uint8_t* drive);
// The fully qualified name: "C:\" and the canonical path (DOS_PATHLENGTH + 3).
bool DOS_Canonicalize(const char* name, char* big);

// Handles of the current PSP, or with fcb the system file number itself.
bool DOS_OpenFile(const char* name, uint8_t flags, uint16_t* entry, bool fcb = false);
bool DOS_OpenFileExtended(const char* name, uint16_t flags, uint16_t createAttr, uint16_t action, uint16_t* entry,
                          uint16_t* status);
bool DOS_CreateFile(const char* name, uint16_t attributes, uint16_t* entry, bool fcb = false);
// name holds at least DOS_PATHLENGTH + 16 bytes; the generated name is
// appended.
bool DOS_CreateTempFile(char* name, uint16_t* entry);
// refcnt: 1 when the last reference went, else the references left + 1.
bool DOS_CloseFile(uint16_t entry, bool fcb = false, uint8_t* refcnt = nullptr);
bool DOS_ReadFile(uint16_t entry, uint8_t* data, uint16_t* amount, bool fcb = false);
bool DOS_WriteFile(uint16_t entry, const uint8_t* data, uint16_t* amount, bool fcb = false);
bool DOS_SeekFile(uint16_t entry, uint32_t* pos, uint32_t type, bool fcb = false);
bool DOS_FlushFile(uint16_t entry);
bool DOS_DuplicateEntry(uint16_t entry, uint16_t* newentry);
bool DOS_ForceDuplicateEntry(uint16_t entry, uint16_t newentry);
bool DOS_GetFileDate(uint16_t entry, uint16_t* otime, uint16_t* odate);
bool DOS_SetFileDate(uint16_t entry, uint16_t ntime, uint16_t ndate);

// The system file number behind a handle of the current PSP (FFh none).
uint8_t RealHandle(uint16_t handle);
// The open file behind a handle (or, with fcb, a system file number) that
// passes the checks of the handle services; null with error 6.
DOS_File* DOS_HandleFile(uint16_t entry, bool fcb = false, bool must_be_open = true);

// Empties Files and Drives and puts the built-in drive at Z:.
void DOS_SetupFiles();
// Closes and deletes every open file and every drive (the module ends).
void DOS_ShutDownFiles();
