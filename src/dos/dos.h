// The DOS kernel: the DOS API, its structures in guest memory and the file
// and device tables.
#pragma once

#include <cstdint>

#include "runtime/types.h"

class Section;

// Far pointers to the kernel's tables in its private segment; 0 until the
// kernel has made them.
struct DOS_Tables {
  RealSegOff mediaid = 0;  // one media byte per drive, 9 bytes apart
  RealSegOff tempdta = 0;  // the kernel's scratch search record
};

// The kernel state record.
struct DOS_State {
  struct {
    uint16_t year = 1980;
    uint8_t month = 1;
    uint8_t day = 1;
  } date;
  uint16_t firstMCB = 0x16f;
  uint16_t errorcode = 0;
  bool internal_output = false;  // the front end is printing its own message
  DOS_Tables tables;
};
extern DOS_State dos;

// DOS error codes used so far.
enum : uint16_t {
  DOSERR_MCB_DESTROYED = 7,
  DOSERR_INSUFFICIENT_MEMORY = 8,
  DOSERR_MB_ADDRESS_INVALID = 9,
};

inline void DOS_SetError(uint16_t code) { dos.errorcode = code; }

// The current PSP segment, kept in the swappable data area (0B30h).
uint16_t DOS_GetCurrentPSP();
void DOS_SetCurrentPSP(uint16_t psp);
// The current DTA, kept in the swappable data area (0B2Ch).
RealSegOff DOS_GetCurrentDTA();
void DOS_SetCurrentDTA(RealSegOff dta);

// Builds the kernel's structures in guest memory. For now: the list of
// lists, the swappable data area, the memory chain and the multiplex
// interrupt.
void DOS_Init(Section* section);
// Writes *amount bytes through DOS handle entry; *amount becomes the count written.
bool DOS_WriteFile(uint16_t entry, const uint8_t* data, uint16_t* amount, bool fcb = false);
