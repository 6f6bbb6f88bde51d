// The extended-memory manager: XMS 3.0 without a high memory area, found
// through INT 2Fh AX=4300h/4310h, with A20 through port 92h and upper
// memory blocks from the DOS upper memory chain.
#pragma once

#include "runtime/types.h"

class Section;

constexpr Bitu XMS_HANDLES = 50;  // 1-49 usable

// XMS error codes (returned in BL with AX=0).
enum : uint8_t {
  XMS_FUNCTION_NOT_IMPLEMENTED = 0x80,
  HIGH_MEMORY_NOT_EXIST = 0x90,
  XMS_OUT_OF_SPACE = 0xa0,
  XMS_OUT_OF_HANDLES = 0xa1,
  XMS_INVALID_HANDLE = 0xa2,
  XMS_INVALID_SOURCE_HANDLE = 0xa3,
  XMS_INVALID_SOURCE_OFFSET = 0xa4,
  XMS_INVALID_DEST_HANDLE = 0xa5,
  XMS_INVALID_DEST_OFFSET = 0xa6,
  XMS_INVALID_LENGTH = 0xa7,
  XMS_BLOCK_NOT_LOCKED = 0xaa,
  XMS_BLOCK_LOCKED = 0xab,
  UMB_ONLY_SMALLER_BLOCK = 0xb0,
  UMB_NO_BLOCKS_AVAILABLE = 0xb1,
};

void XMS_Init(Section* section);
void XMS_ShutDown(Section* section);

// The block operations; each returns an XMS error code (0 = success).
Bitu XMS_QueryFreeMemory(uint32_t& largestFree, uint32_t& totalFree);
Bitu XMS_AllocateMemory(uint32_t size, uint16_t& handle);
Bitu XMS_FreeMemory(Bitu handle);
Bitu XMS_MoveMemory(PhysAddr bpt);
Bitu XMS_LockMemory(Bitu handle, uint32_t& address);
Bitu XMS_UnlockMemory(Bitu handle);
Bitu XMS_GetHandleInformation(Bitu handle, uint8_t& lockCount, uint8_t& numFree, uint32_t& size);
Bitu XMS_ResizeMemory(Bitu handle, uint32_t newSize);
void XMS_EnableA20(bool enable);
bool XMS_GetEnabledA20();

// The far entry point, for tests and the multiplex handler.
RealSegOff XMS_EntryPoint();
Bitu XMS_Handler();
