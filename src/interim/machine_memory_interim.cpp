// Stand-ins for guest memory, paging and callbacks: flat RAM, identity
// translation cache, no handlers beyond RAM and FFh holes.
#include <cstdlib>

#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/callback.h"

HostPt MemBase = nullptr;
PagingBlock paging;
static Bitu interim_pages = 0;

Bitu PageHandler::readb(LinearAddr) { return 0xff; }
Bitu PageHandler::readw(LinearAddr a) { return readb(a) | (readb(a + 1) << 8); }
Bitu PageHandler::readd(LinearAddr a) { return readw(a) | (readw(a + 2) << 16); }
void PageHandler::writeb(LinearAddr, Bitu) {}
void PageHandler::writew(LinearAddr a, Bitu v) { writeb(a, v & 0xff); writeb(a + 1, (v >> 8) & 0xff); }
void PageHandler::writed(LinearAddr a, Bitu v) { writew(a, v & 0xffff); writew(a + 2, (v >> 16) & 0xffff); }
HostPt PageHandler::GetHostReadPt(Bitu) { return nullptr; }
HostPt PageHandler::GetHostWritePt(Bitu) { return nullptr; }
bool PageHandler::readb_checked(LinearAddr a, uint8_t* v) { *v = uint8_t(readb(a)); return false; }
bool PageHandler::readw_checked(LinearAddr a, uint16_t* v) { *v = uint16_t(readw(a)); return false; }
bool PageHandler::readd_checked(LinearAddr a, uint32_t* v) { *v = uint32_t(readd(a)); return false; }
bool PageHandler::writeb_checked(LinearAddr a, Bitu v) { writeb(a, v); return false; }
bool PageHandler::writew_checked(LinearAddr a, Bitu v) { writew(a, v); return false; }
bool PageHandler::writed_checked(LinearAddr a, Bitu v) { writed(a, v); return false; }

static PageHandler hole_handler;

static bool in_ram(LinearAddr a) { return MemBase && (a >> 12) < interim_pages; }
uint8_t mem_readb(LinearAddr a) { return in_ram(a) ? MemBase[a] : 0xff; }
uint16_t mem_readw(LinearAddr a) { return uint16_t(mem_readb(a) | (mem_readb(a + 1) << 8)); }
uint32_t mem_readd(LinearAddr a) { return uint32_t(mem_readw(a) | (uint32_t(mem_readw(a + 2)) << 16)); }
void mem_writeb(LinearAddr a, uint8_t v) { if (in_ram(a)) MemBase[a] = v; }
void mem_writew(LinearAddr a, uint16_t v) { mem_writeb(a, uint8_t(v)); mem_writeb(a + 1, uint8_t(v >> 8)); }
void mem_writed(LinearAddr a, uint32_t v) { mem_writew(a, uint16_t(v)); mem_writew(a + 2, uint16_t(v >> 16)); }
uint16_t mem_unalignedreadw(LinearAddr a) { return mem_readw(a); }
uint32_t mem_unalignedreadd(LinearAddr a) { return mem_readd(a); }
void mem_unalignedwritew(LinearAddr a, uint16_t v) { mem_writew(a, v); }
void mem_unalignedwrited(LinearAddr a, uint32_t v) { mem_writed(a, v); }
bool mem_unalignedreadw_checked(LinearAddr a, uint16_t* v) { *v = mem_readw(a); return false; }
bool mem_unalignedreadd_checked(LinearAddr a, uint32_t* v) { *v = mem_readd(a); return false; }
bool mem_unalignedwritew_checked(LinearAddr a, uint16_t v) { mem_writew(a, v); return false; }
bool mem_unalignedwrited_checked(LinearAddr a, uint32_t v) { mem_writed(a, v); return false; }
void MEM_BlockRead(LinearAddr a, void* d, Bitu n) { auto* p = static_cast<uint8_t*>(d); for (Bitu i = 0; i < n; i++) p[i] = mem_readb(LinearAddr(a + i)); }
void MEM_BlockWrite(LinearAddr a, void const* d, Bitu n) { auto* p = static_cast<const uint8_t*>(d); for (Bitu i = 0; i < n; i++) mem_writeb(LinearAddr(a + i), p[i]); }
void MEM_BlockCopy(LinearAddr d, LinearAddr s, Bitu n) { for (Bitu i = 0; i < n; i++) mem_writeb(LinearAddr(d + i), mem_readb(LinearAddr(s + i))); }
void MEM_StrCopy(LinearAddr a, char* d, Bitu size) { if (!size) return; Bitu i = 0; for (; i + 1 < size; i++) { d[i] = char(mem_readb(LinearAddr(a + i))); if (!d[i]) return; } d[i] = 0; }
Bitu mem_strlen(LinearAddr a) { for (Bitu i = 0; i < 1024; i++) if (!mem_readb(LinearAddr(a + i))) return i; return 0; }
void mem_strcpy(LinearAddr d, LinearAddr s) { uint8_t c; do { c = mem_readb(s++); mem_writeb(d++, c); } while (c); }
void mem_memcpy(LinearAddr d, LinearAddr s, Bitu n) { MEM_BlockCopy(d, s, n); }

PageHandler* MEM_GetPageHandler(Bitu) { return &hole_handler; }
void MEM_SetPageHandler(Bitu, Bitu, PageHandler*) {}
void MEM_ResetPageHandler(Bitu, Bitu) {}
void MEM_SetLFB(Bitu, Bitu, PageHandler*, PageHandler*) {}
void RemoveEMSPageFrame() {}
void PreparePCJRCartRom() {}
Bitu MEM_TotalPages() { return interim_pages; }
HostPt GetMemBase() { return MemBase; }
Bitu MEM_FreeTotal() { return 0; }
Bitu MEM_FreeLargest() { return 0; }
Bitu MEM_AllocatedPages(MemHandle) { return 0; }
MemHandle MEM_AllocatePages(Bitu, bool) { return 0; }
MemHandle MEM_GetNextFreePage() { return 0; }
void MEM_ReleasePages(MemHandle) {}
bool MEM_ReAllocatePages(MemHandle&, Bitu, bool) { return false; }
MemHandle MEM_NextHandle(MemHandle) { return -1; }
MemHandle MEM_NextHandleAt(MemHandle h, Bitu) { return h; }
void MEM_A20_Enable(bool) {}
bool MEM_A20_Enabled() { return true; }

// 16 MB of flat RAM with every page linked to host memory.
void MEM_Init(Section*) {
  interim_pages = 16 * 256;
  if (!MemBase) MemBase = static_cast<HostPt>(calloc(interim_pages, MEM_PAGESIZE));
  for (Bitu p = 0; p < TLB_SIZE; p++) {
    bool ram = p < interim_pages;
    paging.tlb.read[p] = ram ? MemBase : nullptr;
    paging.tlb.write[p] = ram ? MemBase : nullptr;
    paging.tlb.readhandler[p] = &hole_handler;
    paging.tlb.writehandler[p] = &hole_handler;
    paging.tlb.phys_page[p] = uint32_t(p);
  }
}

void PAGING_Init(Section*) {}
void PAGING_InitTLB() {}
void PAGING_ClearTLB() {}
void PAGING_LinkPage(Bitu, Bitu) {}
void PAGING_LinkPage_ReadOnly(Bitu, Bitu) {}
void PAGING_UnlinkPages(Bitu, Bitu) {}
void PAGING_MapPage(Bitu, Bitu) {}
void PAGING_SetDirBase(Bitu cr3) { paging.cr3 = cr3; }
Bitu PAGING_GetDirBase() { return paging.cr3; }
void PAGING_Enable(bool e) { paging.enabled = e; }
bool PAGING_Enabled() { return paging.enabled; }
bool PAGING_ForcePageInit(LinearAddr) { return false; }
bool PAGING_MakePhysPage(Bitu&) { return true; }
void PAGING_PageFault(LinearAddr, Bitu, Bitu) {}

// Callbacks
CallBack_Handler CallBack_Handlers[CB_MAX] = {};
Bitu call_stop = 0, call_idle = 0, call_default = 0, call_priv_io = 0;
Bitu CALLBACK_Allocate() { return 0; }
void CALLBACK_DeAllocate(Bitu) {}
void CALLBACK_SetDescription(Bitu, const char*) {}
const char* CALLBACK_GetDescription(Bitu) { return nullptr; }
Bitu CALLBACK_SetupExtra(Bitu, CallbackKind, PhysAddr, bool) { return 0; }
bool CALLBACK_Setup(Bitu, CallBack_Handler, CallbackKind, const char*) { return false; }
Bitu CALLBACK_Setup(Bitu, CallBack_Handler, CallbackKind, PhysAddr, const char*) { return 0; }
void CALLBACK_RemoveSetup(Bitu) {}
void CALLBACK_RunRealInt(uint8_t) {}
void CALLBACK_RunRealFar(uint16_t, uint16_t) {}
void CALLBACK_Idle() {}
void CALLBACK_SZF(bool) {}
void CALLBACK_SCF(bool) {}
void CALLBACK_SIF(bool) {}
void CALLBACK_Init(Section*) {}
CALLBACK_HandlerObject::~CALLBACK_HandlerObject() {}
void CALLBACK_HandlerObject::Install(CallBack_Handler, CallbackKind, const char*) {}
void CALLBACK_HandlerObject::Install(CallBack_Handler, CallbackKind, PhysAddr, const char*) {}
void CALLBACK_HandlerObject::Allocate(CallBack_Handler, const char*) {}
void CALLBACK_HandlerObject::Uninstall() {}
void CALLBACK_HandlerObject::Set_RealVec(uint8_t) {}
