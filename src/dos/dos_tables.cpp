// The allocator of the DOS private segment.
#include "dos/dos_tables.h"

#include "runtime/vorlen.h"

uint16_t dos_memseg = DOS_PRIVATE_SEGMENT;

uint16_t DOS_GetMemory(uint16_t pages) {
  if (uint32_t(dos_memseg) + pages > 0xcfff) E_Exit("DOS:Not enough memory for internal tables");
  const uint16_t page = dos_memseg;
  dos_memseg = uint16_t(dos_memseg + pages);
  return page;
}
