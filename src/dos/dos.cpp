// The least DOS kernel until it is built: no handle is open, so writes fail.
#include "dos/dos.h"

DOS_Block dos;

void DOS_Init(Section*) {}

bool DOS_WriteFile(uint16_t, const uint8_t*, uint16_t* amount, bool) {
  *amount = 0;
  return false;
}
