// 386 paging and the translation cache over all 1M linear pages.
//
// The decoders and the recompiler read the cache directly. For linear page p
// a non-null read pointer is biased so that host address = pointer + linear
// address (tlb_host); a null pointer means the read handler serves the
// access. Writes likewise. Pointers and handlers must be re-read on every
// access: any handler call, port or callback may unlink entries.
//
// An unlinked entry has null pointers and the init handler in both handler
// slots; the handler resolves the page on first touch and links it.
//
// Not modelled: CR0.WP (supervisor writes to read-only pages succeed) and
// CR4 page-size extensions.
//
// The guest memory functions and PageHandler are in machine/mem.h, which
// includes this header; this one does not include that one.
#pragma once

#include "runtime/types.h"

class PageHandler;
class Section;

constexpr Bitu TLB_SIZE = 1024 * 1024;
constexpr Bitu PAGING_LINKS = 32 * 1024;
constexpr Bitu FIRSTMB_PAGES = 0x110;  // first MB plus 64 KB
constexpr Bitu PF_QUEUE_SIZE = 16;     // nested page faults in progress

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
extern CORE_DATA PagingBlock paging;

// Host address of linear address a through a biased cache pointer. The sum
// is taken on integers: the biased pointer itself points nowhere.
inline HostPt tlb_host(HostPt biased, LinearAddr a) {
  return reinterpret_cast<HostPt>(reinterpret_cast<uintptr_t>(biased) + a);
}

// The page the switch decoders read code from (cpu/decode_state.h): a
// decoder holds one linear page with a host read pointer and reads its
// code straight from host memory below `end`. Every link, unlink or flush
// of that page's cache entry lets go of it (end = 0), so the decoder looks
// the page up again before its next code byte and never reads through a
// pointer the cache no longer has.
struct PagingCodePage {
  uintptr_t end = 0;         // host address one past the page; 0 when none is held
  Bitu lin_page = ~Bitu(0);  // the page held, or last looked up
};
extern CORE_DATA PagingCodePage paging_code_page;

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
// Whether a write at lin_addr would raise a page fault, told without
// writing, linking or marking anything: true with the fault prepared (CR2,
// #PF and its error code) for the decoder to raise.
bool PAGING_WriteFaults(LinearAddr lin_addr);

// Delivers a page fault in the middle of an access: the guest's handler runs
// to completion in a nested run of the machine (one instruction per decoder
// call) until the watched entry is present and CS:EIP is back. A guest
// that returns past the instruction to the same stack, or a run that a
// callback ends first, throws CPU_AbandonedFault (cpu/cpu.h). More than
// PF_QUEUE_SIZE nested faults end the emulation.
void PAGING_PageFault(LinearAddr lin_addr, Bitu page_addr, Bitu faultcode);

// The step of a nested page fault that hands the fault to the guest:
// CPU_Exception(14, error) and a nested VORLEN_RunMachine. Tests replace it
// to play the guest's handler.
using PAGING_FaultRunner = void (*)(Bitu error_code);
extern PAGING_FaultRunner paging_fault_runner;
