// 386 paging and the translation cache over all 1M linear pages.
//
// The decoders read the cache directly: for linear page p a non-null read
// pointer gives host address = pointer + linear address; otherwise the read
// handler serves the access. Pointers must be re-read on every access.
#pragma once

#include "machine/mem.h"
#include "runtime/types.h"

class Section;

constexpr Bitu TLB_SIZE = 1024 * 1024;
constexpr Bitu PAGING_LINKS = 32 * 1024;
constexpr Bitu FIRSTMB_PAGES = 0x110;  // first MB plus 64 KB

// The translation cache arrays, laid out for direct reads by the
// recompiler's generated code.
struct PagingTLB {
  HostPt read[TLB_SIZE];
  HostPt write[TLB_SIZE];
  PageHandler* readhandler[TLB_SIZE];
  PageHandler* writehandler[TLB_SIZE];
  uint32_t phys_page[TLB_SIZE];
};

struct PagingBlock {
  Bitu cr3 = 0;
  Bitu cr2 = 0;
  struct {
    Bitu page = 0;
    uint32_t addr = 0;
  } base;
  PagingTLB tlb;  // 36 MB, a plain global so accesses need no indirection
  struct {
    Bitu used = 0;
    uint32_t entries[PAGING_LINKS];
  } links;
  uint32_t firstmb[FIRSTMB_PAGES];
  bool enabled = false;
};
extern PagingBlock paging;

inline HostPt get_tlb_read(LinearAddr address) { return paging.tlb.read[address >> 12]; }
inline HostPt get_tlb_write(LinearAddr address) { return paging.tlb.write[address >> 12]; }
inline PageHandler* get_tlb_readhandler(LinearAddr address) { return paging.tlb.readhandler[address >> 12]; }
inline PageHandler* get_tlb_writehandler(LinearAddr address) { return paging.tlb.writehandler[address >> 12]; }

// A 32-bit page directory or page table entry.
union X86PageEntry {
  uint32_t load;
  struct {
    uint32_t p : 1;
    uint32_t wr : 1;
    uint32_t us : 1;
    uint32_t pwt : 1;
    uint32_t pcd : 1;
    uint32_t a : 1;
    uint32_t d : 1;
    uint32_t pat : 1;
    uint32_t g : 1;
    uint32_t avl : 3;
    uint32_t base : 20;
  } block;
};

void PAGING_Init(Section* section);
void PAGING_InitTLB();
void PAGING_ClearTLB();
void PAGING_LinkPage(Bitu lin_page, Bitu phys_page);
void PAGING_LinkPage_ReadOnly(Bitu lin_page, Bitu phys_page);
void PAGING_UnlinkPages(Bitu lin_page, Bitu pages);
void PAGING_MapPage(Bitu lin_page, Bitu phys_page);
void PAGING_SetDirBase(Bitu cr3);
Bitu PAGING_GetDirBase();
void PAGING_Enable(bool enabled);
bool PAGING_Enabled();
bool PAGING_ForcePageInit(LinearAddr lin_addr);
bool PAGING_MakePhysPage(Bitu& page);
void PAGING_PageFault(LinearAddr lin_addr, Bitu page_addr, Bitu faultcode);
