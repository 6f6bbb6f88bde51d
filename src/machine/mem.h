// Guest memory: page handlers, the guest memory functions, physical access,
// the A20 gate and the extended-memory page allocator.
#pragma once

#include <cstring>

#include "runtime/types.h"

class Section;

constexpr Bitu MEM_PAGESIZE = 4096;

// PageHandler flags.
enum : Bitu {
  PFLAG_READABLE = 0x01,
  PFLAG_WRITEABLE = 0x02,
  PFLAG_HASROM = 0x04,
  PFLAG_HASCODE32 = 0x08,
  PFLAG_NOCODE = 0x10,
  PFLAG_INIT = 0x20,  // stands for no memory of its own
  PFLAG_HASCODE16 = 0x40,
  PFLAG_HASCODE = PFLAG_HASCODE32 | PFLAG_HASCODE16,
};

// The access interface of one 4 KB page of guest memory.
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
  // true = the access faults (prepared in cpu.pending_fault)
  virtual bool readb_checked(LinearAddr addr, uint8_t* val);
  virtual bool readw_checked(LinearAddr addr, uint16_t* val);
  virtual bool readd_checked(LinearAddr addr, uint32_t* val);
  virtual bool writeb_checked(LinearAddr addr, Bitu val);
  virtual bool writew_checked(LinearAddr addr, Bitu val);
  virtual bool writed_checked(LinearAddr addr, Bitu val);
  Bitu flags = 0;
};

// Host block holding all guest RAM: physical address p at MemBase + p.
extern HostPt MemBase;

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

// Guest memory functions: linear addresses, through the translation cache.
uint8_t mem_readb(LinearAddr address);
uint16_t mem_readw(LinearAddr address);
uint32_t mem_readd(LinearAddr address);
void mem_writeb(LinearAddr address, uint8_t val);
void mem_writew(LinearAddr address, uint16_t val);
void mem_writed(LinearAddr address, uint32_t val);

uint16_t mem_unalignedreadw(LinearAddr address);
uint32_t mem_unalignedreadd(LinearAddr address);
void mem_unalignedwritew(LinearAddr address, uint16_t val);
void mem_unalignedwrited(LinearAddr address, uint32_t val);
bool mem_unalignedreadw_checked(LinearAddr address, uint16_t* val);
bool mem_unalignedreadd_checked(LinearAddr address, uint32_t* val);
bool mem_unalignedwritew_checked(LinearAddr address, uint16_t val);
bool mem_unalignedwrited_checked(LinearAddr address, uint32_t val);

void MEM_BlockRead(LinearAddr address, void* data, Bitu size);
void MEM_BlockWrite(LinearAddr address, void const* data, Bitu size);
void MEM_BlockCopy(LinearAddr dest, LinearAddr src, Bitu size);
// Copies at most size bytes including the terminating zero into data.
void MEM_StrCopy(LinearAddr address, char* data, Bitu size);
Bitu mem_strlen(LinearAddr address);
void mem_strcpy(LinearAddr dest, LinearAddr src);
void mem_memcpy(LinearAddr dest, LinearAddr src, Bitu size);

// Real-mode helpers on top of the guest memory functions.
inline uint8_t real_readb(uint16_t seg, uint16_t off) { return mem_readb(PhysMake(seg, off)); }
inline uint16_t real_readw(uint16_t seg, uint16_t off) { return mem_readw(PhysMake(seg, off)); }
inline uint32_t real_readd(uint16_t seg, uint16_t off) { return mem_readd(PhysMake(seg, off)); }
inline void real_writeb(uint16_t seg, uint16_t off, uint8_t val) { mem_writeb(PhysMake(seg, off), val); }
inline void real_writew(uint16_t seg, uint16_t off, uint16_t val) { mem_writew(PhysMake(seg, off), val); }
inline void real_writed(uint16_t seg, uint16_t off, uint32_t val) { mem_writed(PhysMake(seg, off), val); }
inline RealSegOff RealGetVec(uint8_t vec) { return mem_readd(LinearAddr(vec) << 2); }
inline void RealSetVec(uint8_t vec, RealSegOff pt) { mem_writed(LinearAddr(vec) << 2, pt); }

// Page handler table and windows.
PageHandler* MEM_GetPageHandler(Bitu phys_page);
void MEM_SetPageHandler(Bitu phys_page, Bitu pages, PageHandler* handler);
void MEM_ResetPageHandler(Bitu phys_page, Bitu pages);
void MEM_SetLFB(Bitu page, Bitu pages, PageHandler* handler, PageHandler* mmiohandler);
void RemoveEMSPageFrame();
void PreparePCJRCartRom();
Bitu MEM_TotalPages();
HostPt GetMemBase();

// Page allocator: handles are signed page numbers, 0 = none.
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

void MEM_Init(Section* section);
