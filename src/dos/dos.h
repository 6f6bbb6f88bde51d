// The DOS kernel: its state record, the error codes, the module with the
// INT 20h-29h stubs and the INT 21h service.
#pragma once

#include <cstdint>

#include "runtime/types.h"

class Section;

struct DOS_Date {
  uint16_t year = 1980;
  uint8_t month = 1;
  uint8_t day = 1;
};

struct DOS_Version {
  uint8_t major = 5;
  uint8_t minor = 0;
  uint8_t revision = 0;
};

// Far pointers to the tables in the DOS private segment.
struct DOS_Tables {
  RealSegOff mediaid = 0;
  RealSegOff tempdta = 0;
  RealSegOff tempdta_fcbdelete = 0;
  RealSegOff dbcs = 0;
  RealSegOff filenamechar = 0;
  RealSegOff collatingseq = 0;
  RealSegOff upcase = 0;
  uint8_t* country = nullptr;  // the country information record (host memory)
  uint16_t dpb = 0;            // segment of the drive parameter blocks
};

// The kernel state record. The current PSP, DTA and drive that programs
// see live in the swappable data area (DOS_SDA); current_drive mirrors the
// drive.
struct DOS_State {
  DOS_Date date;
  DOS_Version version;
  uint16_t firstMCB = 0x16f;
  uint16_t errorcode = 0;
  uint8_t return_code = 0;
  uint8_t return_mode = 0;  // 0 normal, 3 stayed resident
  uint8_t current_drive = 0;
  bool verify = false;
  bool breakcheck = false;
  bool echo = false;             // console input is echoed
  bool direct_output = false;    // CON writes TAB as a character
  bool internal_output = false;  // the system itself writes to the console
  DOS_Tables tables;
  uint16_t loaded_codepage = 437;
};
extern DOS_State dos;

// DOS error codes.
enum : uint16_t {
  DOSERR_NONE = 0,
  DOSERR_FUNCTION_NUMBER_INVALID = 1,
  DOSERR_FILE_NOT_FOUND = 2,
  DOSERR_PATH_NOT_FOUND = 3,
  DOSERR_TOO_MANY_OPEN_FILES = 4,
  DOSERR_ACCESS_DENIED = 5,
  DOSERR_INVALID_HANDLE = 6,
  DOSERR_MCB_DESTROYED = 7,
  DOSERR_INSUFFICIENT_MEMORY = 8,
  DOSERR_MB_ADDRESS_INVALID = 9,
  DOSERR_ENVIRONMENT_INVALID = 10,
  DOSERR_FORMAT_INVALID = 11,
  DOSERR_ACCESS_CODE_INVALID = 12,
  DOSERR_DATA_INVALID = 13,
  DOSERR_DRIVE_INVALID = 15,
  DOSERR_REMOVE_CURRENT_DIRECTORY = 16,
  DOSERR_NOT_SAME_DEVICE = 17,
  DOSERR_NO_MORE_FILES = 18,
  DOSERR_NOT_READY = 21,  // a device that does not answer
  DOSERR_FILE_ALREADY_EXISTS = 80,
};

inline void DOS_SetError(uint16_t code) { dos.errorcode = code; }

// The 64 KB host buffer that INT 21h AH=3Fh/40h, the FCB records and
// AH=65h move data through.
constexpr Bitu DOS_COPYBUFSIZE = 0x10000;
extern uint8_t dos_copybuf[DOS_COPYBUFSIZE];

// The current PSP and DTA, kept in the swappable data area.
uint16_t DOS_GetCurrentPSP();
void DOS_SetCurrentPSP(uint16_t psp);
RealSegOff DOS_GetCurrentDTA();
void DOS_SetCurrentDTA(RealSegOff dta);

// Builds the one DOS module (stubs, files and Z:, devices, tables, memory,
// programs, multiplex) and registers DOS_ShutDown.
void DOS_Init(Section* section);
void DOS_ShutDown(Section* section);

// The INT 21h service (the stub continues after it).
Bitu DOS_21Handler();
// Advances the date by days (one month step at most).
void DOS_AddDays(uint8_t days);
// The DOS clock as a directory entry records it: the packed time
// (hours << 11 | minutes << 5 | seconds / 2) and date ((year - 1980) << 9
// | month << 5 | day), as AH=2Ah and AH=2Ch report them.
void DOS_PackedDateTime(uint16_t& time, uint16_t& date);

// Lines for the host's log about guest calls the kernel refuses or cannot
// serve (corrupt chains, unserved functions); they go to GFX_ShowMsg.
void DOS_LogRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));
