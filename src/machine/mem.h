// Guest memory: page handlers, the guest memory functions, physical access,
// the A20 gate and the extended-memory page allocator.
//
// Every guest memory function takes a 32-bit linear address and goes through
// the translation cache (machine/paging.h): RAM and ROM pages are one indexed
// load and a null test, other pages call their handler.
#pragma once

#include <cstring>

#include "machine/paging.h"
#include "runtime/types.h"

class Section;

constexpr Bitu MEM_PAGESIZE = 4096;

// PageHandler flags.
enum : Bitu {
  PFLAG_READABLE = 0x01,   // GetHostReadPt gives host memory
  PFLAG_WRITEABLE = 0x02,  // GetHostWritePt gives host memory
  PFLAG_HASROM = 0x04,
  PFLAG_HASCODE32 = 0x08,  // holds translated 32-bit code
  PFLAG_NOCODE = 0x10,     // no code may be translated from the page
  PFLAG_INIT = 0x20,       // stands for no memory of its own
  PFLAG_HASCODE16 = 0x40,  // holds translated 16-bit code
  PFLAG_HASCODE = PFLAG_HASCODE32 | PFLAG_HASCODE16,
};

// The access interface of one 4 KB page of guest memory. The wide slots of
// the base class are composed from byte slots, low byte first.
class PageHandler {
public:
  virtual ~PageHandler() = default;
  virtual Bitu readb(LinearAddr addr);
  virtual Bitu readw(LinearAddr addr);
  virtual Bitu readd(LinearAddr addr);
  virtual void writeb(LinearAddr addr, Bitu val);
  virtual void writew(LinearAddr addr, Bitu val);
  virtual void writed(LinearAddr addr, Bitu val);
  virtual HostPt GetHostReadPt(Bitu phys_page);
  virtual HostPt GetHostWritePt(Bitu phys_page);
  // true = the access faults (prepared in cpu.pending_fault for the caller)
  virtual bool readb_checked(LinearAddr addr, uint8_t* val);
  virtual bool readw_checked(LinearAddr addr, uint16_t* val);
  virtual bool readd_checked(LinearAddr addr, uint32_t* val);
  virtual bool writeb_checked(LinearAddr addr, Bitu val);
  virtual bool writew_checked(LinearAddr addr, Bitu val);
  virtual bool writed_checked(LinearAddr addr, Bitu val);
  Bitu flags = 0;
};

// Host block holding all guest RAM: physical address p at MemBase + p.
extern CORE_DATA HostPt MemBase;

// Unaligned little-endian host access (x86-64 and arm64 are little-endian).
inline uint16_t host_readw(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline uint32_t host_readd(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline void host_writew(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void host_writed(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Physical access straight into guest RAM: no handler, no translation.
// Callers stay inside installed RAM.
inline uint8_t phys_readb(PhysAddr addr) { return MemBase[addr]; }
inline uint16_t phys_readw(PhysAddr addr) { return host_readw(MemBase + addr); }
inline uint32_t phys_readd(PhysAddr addr) { return host_readd(MemBase + addr); }
inline void phys_writeb(PhysAddr addr, uint8_t val) { MemBase[addr] = val; }
inline void phys_writew(PhysAddr addr, uint16_t val) { host_writew(MemBase + addr, val); }
inline void phys_writed(PhysAddr addr, uint32_t val) { host_writed(MemBase + addr, val); }

// Guest memory functions. Words at page offset FFFh and dwords above FFCh
// are split into byte accesses; everything else is one access through the
// host pointer or the page's handler.
inline uint8_t mem_readb(LinearAddr address) {
  const HostPt p = paging.tlb.read[address >> 12];
  if (p) return *tlb_host(p, address);
  return uint8_t(paging.tlb.readhandler[address >> 12]->readb(address));
}
uint16_t mem_unalignedreadw(LinearAddr address);
inline uint16_t mem_readw(LinearAddr address) {
  if ((address & 0xfff) < 0xfff) {
    const HostPt p = paging.tlb.read[address >> 12];
    if (p) return host_readw(tlb_host(p, address));
    return uint16_t(paging.tlb.readhandler[address >> 12]->readw(address));
  }
  return mem_unalignedreadw(address);
}
uint32_t mem_unalignedreadd(LinearAddr address);
inline uint32_t mem_readd(LinearAddr address) {
  if ((address & 0xfff) <= 0xffc) {
    const HostPt p = paging.tlb.read[address >> 12];
    if (p) return host_readd(tlb_host(p, address));
    return uint32_t(paging.tlb.readhandler[address >> 12]->readd(address));
  }
  return mem_unalignedreadd(address);
}
inline void mem_writeb(LinearAddr address, uint8_t val) {
  const HostPt p = paging.tlb.write[address >> 12];
  if (p) *tlb_host(p, address) = val;
  else paging.tlb.writehandler[address >> 12]->writeb(address, val);
}
void mem_unalignedwritew(LinearAddr address, uint16_t val);
inline void mem_writew(LinearAddr address, uint16_t val) {
  if ((address & 0xfff) < 0xfff) {
    const HostPt p = paging.tlb.write[address >> 12];
    if (p) host_writew(tlb_host(p, address), val);
    else paging.tlb.writehandler[address >> 12]->writew(address, val);
  } else {
    mem_unalignedwritew(address, val);
  }
}
void mem_unalignedwrited(LinearAddr address, uint32_t val);
inline void mem_writed(LinearAddr address, uint32_t val) {
  if ((address & 0xfff) <= 0xffc) {
    const HostPt p = paging.tlb.write[address >> 12];
    if (p) host_writed(tlb_host(p, address), val);
    else paging.tlb.writehandler[address >> 12]->writed(address, val);
  } else {
    mem_unalignedwrited(address, val);
  }
}

// The guest memory functions by value type, for code templated on it.
template <typename T>
T mem_read(LinearAddr address) {
  if constexpr (sizeof(T) == 1) return mem_readb(address);
  else if constexpr (sizeof(T) == 2) return mem_readw(address);
  else return mem_readd(address);
}
template <typename T>
void mem_write(LinearAddr address, T val) {
  if constexpr (sizeof(T) == 1) mem_writeb(address, val);
  else if constexpr (sizeof(T) == 2) mem_writew(address, val);
  else mem_writed(address, val);
}

// Byte by byte; the checked forms stop at the first byte whose handler
// reports a fault and return true (a read then leaves *val unchanged).
bool mem_unalignedreadw_checked(LinearAddr address, uint16_t* val);
bool mem_unalignedreadd_checked(LinearAddr address, uint32_t* val);
bool mem_unalignedwritew_checked(LinearAddr address, uint16_t val);
bool mem_unalignedwrited_checked(LinearAddr address, uint32_t val);

// Block copies in ascending byte order; an overlapping copy to a higher
// address repeats the source pattern.
void MEM_BlockRead(LinearAddr address, void* data, Bitu size);
void MEM_BlockWrite(LinearAddr address, void const* data, Bitu size);
void MEM_BlockCopy(LinearAddr dest, LinearAddr src, Bitu size);
void mem_memcpy(LinearAddr dest, LinearAddr src, Bitu size);
// Copies a guest string into data, writing at most size bytes including the
// terminating zero (always stored when size is above 0).
void MEM_StrCopy(LinearAddr address, char* data, Bitu size);
// Bytes before the first zero among the first 1024; 0 when none is zero.
Bitu mem_strlen(LinearAddr address);
// Copies a zero-terminated guest string with its terminator; stops after
// 64 KB when no zero byte came.
void mem_strcpy(LinearAddr dest, LinearAddr src);

// Real-mode helpers on top of the guest memory functions.
inline uint8_t real_readb(uint16_t seg, uint16_t off) { return mem_readb(PhysMake(seg, off)); }
inline uint16_t real_readw(uint16_t seg, uint16_t off) { return mem_readw(PhysMake(seg, off)); }
inline uint32_t real_readd(uint16_t seg, uint16_t off) { return mem_readd(PhysMake(seg, off)); }
inline void real_writeb(uint16_t seg, uint16_t off, uint8_t val) { mem_writeb(PhysMake(seg, off), val); }
inline void real_writew(uint16_t seg, uint16_t off, uint16_t val) { mem_writew(PhysMake(seg, off), val); }
inline void real_writed(uint16_t seg, uint16_t off, uint32_t val) { mem_writed(PhysMake(seg, off), val); }
inline RealSegOff RealGetVec(uint8_t vec) { return mem_readd(LinearAddr(vec) << 2); }
inline void RealSetVec(uint8_t vec, RealSegOff pt) { mem_writed(LinearAddr(vec) << 2, pt); }

// Page handler table and windows. MEM_GetPageHandler never returns null:
// pages without memory get the illegal-page handler (reads FFh, writes
// dropped).
PageHandler* MEM_GetPageHandler(Bitu phys_page);
void MEM_SetPageHandler(Bitu phys_page, Bitu pages, PageHandler* handler);
void MEM_ResetPageHandler(Bitu phys_page, Bitu pages);
void MEM_SetLFB(Bitu page, Bitu pages, PageHandler* handler, PageHandler* mmiohandler);
void RemoveEMSPageFrame();
void PreparePCJRCartRom();
Bitu MEM_TotalPages();
HostPt GetMemBase();

// Page allocator over the pages from 110h up: handles are signed page
// numbers, 0 = none; a chain links each page to the next, -1 ends it.
using MemHandle = int32_t;
Bitu MEM_FreeTotal();
Bitu MEM_FreeLargest();
Bitu MEM_AllocatedPages(MemHandle handle);
MemHandle MEM_AllocatePages(Bitu pages, bool sequence);
MemHandle MEM_GetNextFreePage();
void MEM_ReleasePages(MemHandle handle);
bool MEM_ReAllocatePages(MemHandle& handle, Bitu pages, bool sequence);
MemHandle MEM_NextHandle(MemHandle handle);
MemHandle MEM_NextHandleAt(MemHandle handle, Bitu where);

// A20 gate.
void MEM_A20_Enable(bool enabled);
bool MEM_A20_Enabled();

// Builds the MEMORY module from the section's "memsize" (16 MB without a
// section) and registers MEM_ShutDown as its destroy function.
void MEM_Init(Section* section);
void MEM_ShutDown(Section* section);
