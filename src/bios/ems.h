// The expanded-memory manager: LIM EMS 4.0 on INT 67h with the device
// "EMMXXXX0", 16 KB pages backed by the page pool above 1 MB and mapped
// into the page frame at E000h or other windows of the first megabyte.
#pragma once

#include "machine/mem.h"
#include "runtime/types.h"

class Section;

constexpr Bitu EMM_MAX_HANDLES = 200;
constexpr Bitu EMM_MAX_PHYS = 4;  // physical pages of the frame
constexpr uint16_t EMM_PAGEFRAME = 0xe000;
constexpr uint16_t NULL_HANDLE = 0xffff;
constexpr uint16_t NULL_PAGE = 0xffff;
constexpr Bitu EMM_SYSTEM_HANDLE_PAGES = 24;

// Status codes returned in AH.
enum : uint8_t {
  EMM_NO_ERROR = 0x00,
  EMM_INVALID_HANDLE = 0x83,
  EMM_FUNC_NOSUP = 0x84,
  EMM_OUT_OF_HANDLES = 0x85,
  EMM_OUT_OF_LOG = 0x88,
  EMM_ZERO_PAGES = 0x89,
  EMM_LOG_OUT_RANGE = 0x8a,
  EMM_ILL_PHYS = 0x8b,
  EMM_PAGE_MAP_SAVED = 0x8d,
  EMM_NO_SAVED_PAGE_MAP = 0x8e,
  EMM_INVALID_SUB = 0x8f,
  EMM_FEAT_NOSUP = 0x91,
  EMM_MOVE_OVLAP = 0x92,
  EMM_MOVE_TOO_LONG = 0x96,
  EMM_NOT_FOUND = 0xa0,
};

enum class EMSFlavour { Off = 0, True = 1, Board = 2, Emm386 = 3 };

struct EMM_Mapping {
  uint16_t handle;
  uint16_t page;
};

struct EMM_Handle {
  uint16_t pages;  // NULL_HANDLE = free
  MemHandle mem;   // first backing page
  char name[8];
  bool saved_page_map;
  EMM_Mapping page_map[EMM_MAX_PHYS];
};

extern EMM_Handle emm_handles[EMM_MAX_HANDLES];
extern EMM_Mapping emm_mappings[EMM_MAX_PHYS];
extern EMSFlavour ems_type;

void EMS_Init(Section* section);
void EMS_ShutDown(Section* section);

uint8_t EMM_MapPage(Bitu phys_page, uint16_t handle, uint16_t log_page);
uint8_t EMM_MapSegment(Bitu segment, uint16_t handle, uint16_t log_page);
void EMM_RestoreMappingTable();
Bitu INT67_Handler();
Bitu INT4B_Handler();
