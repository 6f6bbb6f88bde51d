// Guest memory: the RAM block, the page handlers of RAM, ROM and pages
// without memory, the guest memory functions, the frame-buffer and MMIO
// windows above RAM, the A20 gate and the page allocator that the extended
// and expanded memory managers draw from.
//
// Port 92h (byte): bit 1 is the A20 gate; bit 0 (CPU reset) is not
// supported and ends the emulation.
//
// The page allocator keeps one signed 32-bit entry per page: 0 free, -1 last
// page of a chain, else the next page of the chain. Its pool is the pages
// from 110h up, never the first megabyte or the 64 KB above it.
#include "machine/mem.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cpu/cpu.h"
#include "machine/inout.h"
#include "runtime/host.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"

HostPt MemBase = nullptr;

namespace {

constexpr Bitu POOL_FIRST_PAGE = 0x110;
constexpr Bitu MMIO_OFFSET = 0x1000;  // MMIO window: 16 MB above the LFB start
constexpr Bitu MMIO_PAGES = 16;
constexpr Bitu ILLEGAL_MESSAGES = 1000;
// A guest string without a terminator, in a space where every byte can be
// non-zero, would keep mem_strcpy going for ever.
constexpr Bitu MEM_STRCPY_MAX = 0x10000;

struct MemoryBlock {
  Bitu pages = 0;
  std::vector<PageHandler*> phandlers;
  std::vector<int32_t> mhandles;
  struct {
    Bitu start_page = 0;
    Bitu end_page = 0;
    PageHandler* handler = nullptr;
    PageHandler* mmiohandler = nullptr;
  } lfb;
  struct {
    bool enabled = false;
    uint8_t controlport = 0;
  } a20;
};
MemoryBlock memory;

// Pages without memory of their own: reads give all ones, writes vanish.
class IllegalPageHandler final : public PageHandler {
public:
  IllegalPageHandler() { flags = PFLAG_INIT | PFLAG_NOCODE; }
  Bitu readb(LinearAddr addr) override {
    if (reads < ILLEGAL_MESSAGES) {
      reads++;
      GFX_ShowMsg("Illegal read from %x, CS:IP %8x:%8x", addr, SegValue(cs), reg_eip);
    }
    return 0xff;
  }
  void writeb(LinearAddr addr, Bitu /*val*/) override {
    if (writes < ILLEGAL_MESSAGES) {
      writes++;
      GFX_ShowMsg("Illegal write to %x, CS:IP %8x:%8x", addr, SegValue(cs), reg_eip);
    }
  }

private:
  Bitu reads = 0;
  Bitu writes = 0;
};

class RAMPageHandler : public PageHandler {
public:
  RAMPageHandler() { flags = PFLAG_READABLE | PFLAG_WRITEABLE; }
  HostPt GetHostReadPt(Bitu phys_page) override { return MemBase + phys_page * MEM_PAGESIZE; }
  HostPt GetHostWritePt(Bitu phys_page) override { return MemBase + phys_page * MEM_PAGESIZE; }
};

class ROMPageHandler final : public RAMPageHandler {
public:
  ROMPageHandler() { flags = PFLAG_READABLE | PFLAG_HASROM; }
  void writeb(LinearAddr, Bitu) override {}
  void writew(LinearAddr, Bitu) override {}
  void writed(LinearAddr, Bitu) override {}
};

IllegalPageHandler illegal_page_handler;
RAMPageHandler ram_page_handler;
ROMPageHandler rom_page_handler;

PageHandler* or_illegal(PageHandler* handler) { return handler ? handler : &illegal_page_handler; }

Bitu page_rest(LinearAddr address) { return MEM_PAGESIZE - (address & 0xfff); }

// Byte-wise access for values that cross a page, low byte first.
template <int Bytes>
uint32_t read_bytes(LinearAddr address) {
  uint32_t value = 0;
  for (int i = 0; i < Bytes; i++) value |= uint32_t(mem_readb(address + i)) << (8 * i);
  return value;
}

template <int Bytes>
void write_bytes(LinearAddr address, uint32_t value) {
  for (int i = 0; i < Bytes; i++) mem_writeb(address + i, uint8_t(value >> (8 * i)));
}

bool readb_checked(LinearAddr address, uint8_t& value) {
  const HostPt p = paging.tlb.read[address >> 12];
  if (p) {
    value = *tlb_host(p, address);
    return false;
  }
  return paging.tlb.readhandler[address >> 12]->readb_checked(address, &value);
}

bool writeb_checked(LinearAddr address, uint8_t value) {
  const HostPt p = paging.tlb.write[address >> 12];
  if (p) {
    *tlb_host(p, address) = value;
    return false;
  }
  return paging.tlb.writehandler[address >> 12]->writeb_checked(address, value);
}

template <int Bytes>
bool read_bytes_checked(LinearAddr address, uint32_t& value) {
  uint32_t assembled = 0;
  for (int i = 0; i < Bytes; i++) {
    uint8_t byte;
    if (readb_checked(address + i, byte)) return true;
    assembled |= uint32_t(byte) << (8 * i);
  }
  value = assembled;
  return false;
}

template <int Bytes>
bool write_bytes_checked(LinearAddr address, uint32_t value) {
  for (int i = 0; i < Bytes; i++)
    if (writeb_checked(address + i, uint8_t(value >> (8 * i)))) return true;
  return false;
}

// Host copy with the result of an ascending byte copy: where the target
// starts inside the source, the first (target - source) bytes repeat.
void copy_ascending(uint8_t* dest, const uint8_t* src, Bitu size) {
  const uintptr_t d = reinterpret_cast<uintptr_t>(dest);
  const uintptr_t s = reinterpret_cast<uintptr_t>(src);
  if (d <= s || d >= s + size) {
    std::memmove(dest, src, size);
    return;
  }
  const Bitu period = d - s;
  std::memcpy(dest, src, period);
  for (Bitu filled = period; filled < size;) {
    const Bitu chunk = std::min(filled, size - filled);
    std::memcpy(dest + filled, dest, chunk);
    filled += chunk;
  }
}

// Best fit for a run of `pages` free pages in the pool: an exact fit at
// once, else the shortest longer run (the earlier on ties), with the run
// still open at the end of RAM taken only when it is shorter still.
Bitu best_match(Bitu pages) {
  Bitu first = 0;
  Bitu best = 0xfffffff;
  Bitu best_first = 0;
  for (Bitu page = POOL_FIRST_PAGE; page < memory.pages; page++) {
    if (!first) {
      if (!memory.mhandles[page]) first = page;
    } else if (memory.mhandles[page]) {
      const Bitu run = page - first;
      if (run == pages) return first;
      if (run > pages && run < best) {
        best = run;
        best_first = first;
      }
      first = 0;
    }
  }
  if (first) {
    const Bitu run = memory.pages - first;
    if (run >= pages && run < best) return first;
  }
  return best_first;
}

Bitu free_pages_after(Bitu page) {
  Bitu count = 0;
  for (Bitu p = page + 1; p < memory.pages && !memory.mhandles[p]; p++) count++;
  return count;
}

Bitu read_p92(Bitu /*port*/, Bitu /*iolen*/) {
  return memory.a20.controlport | (memory.a20.enabled ? 0x02 : 0);
}

void write_p92(Bitu /*port*/, Bitu val, Bitu /*iolen*/) {
  if (val & 1) E_Exit("XMS: CPU reset via port 0x92 not supported.");
  memory.a20.controlport = uint8_t(val & ~Bitu(2));
  MEM_A20_Enable((val & 2) != 0);
}

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

class MEMORY final : public Module_base {
public:
  explicit MEMORY(Section* configuration);
  ~MEMORY() override;

private:
  std::unique_ptr<uint8_t, FreeDeleter> ram;
  IO_ReadHandleObject read_port92;
  IO_WriteHandleObject write_port92;
};

MEMORY::MEMORY(Section* configuration) : Module_base(configuration) {
  int memsize = 16;
  if (configuration) memsize = static_cast<Section_prop*>(configuration)->Get_int("memsize");
  if (memsize < 1) memsize = 1;
  if (memsize > 63) {
    GFX_ShowMsg("Maximum memory size is %d MB", 63);
    memsize = 63;
  }
  if (memsize >= 32) {
    GFX_ShowMsg("Memory sizes above %d MB are NOT recommended.", 31);
    GFX_ShowMsg("Stick with the default values unless you are absolutely certain.");
  }
  // calloc hands out zeroed pages the host maps only when touched.
  ram.reset(static_cast<uint8_t*>(std::calloc(Bitu(memsize), 1024 * 1024)));
  if (!ram) E_Exit("Can't allocate main memory of %d MB", memsize);
  MemBase = ram.get();

  memory = MemoryBlock{};
  memory.pages = Bitu(memsize) * 256;
  memory.phandlers.assign(memory.pages, &ram_page_handler);
  memory.mhandles.assign(memory.pages, 0);
  for (Bitu page = 0xc0; page <= 0xc7; page++) memory.phandlers[page] = &rom_page_handler;  // video BIOS
  for (Bitu page = 0xf0; page <= 0xff; page++) memory.phandlers[page] = &rom_page_handler;  // system BIOS
  if (machine == MCH_PCJR)
    for (Bitu page = 0xe0; page <= 0xef; page++) memory.phandlers[page] = &rom_page_handler;
  // Drop links made before this block existed.
  PAGING_ClearTLB();

  write_port92.Install(0x92, &write_p92, IO_MB);
  read_port92.Install(0x92, &read_p92, IO_MB);
  MEM_A20_Enable(false);
}

MEMORY::~MEMORY() {
  // No cache entry may keep pointing into the block freed below.
  PAGING_ClearTLB();
  MemBase = nullptr;
  memory = MemoryBlock{};
}

std::unique_ptr<MEMORY> memory_module;

}  // namespace

// ------------------------------------------------------------ PageHandler
Bitu PageHandler::readb(LinearAddr addr) { E_Exit("No byte handler for read from %d", int(addr)); }
Bitu PageHandler::readw(LinearAddr addr) {
  const Bitu low = readb(addr);
  return low | (readb(addr + 1) << 8);
}
Bitu PageHandler::readd(LinearAddr addr) {
  Bitu value = 0;
  for (int i = 0; i < 4; i++) value |= readb(addr + i) << (8 * i);
  return value;
}
void PageHandler::writeb(LinearAddr addr, Bitu) { E_Exit("No byte handler for write to %d", int(addr)); }
void PageHandler::writew(LinearAddr addr, Bitu val) {
  writeb(addr, val & 0xff);
  writeb(addr + 1, (val >> 8) & 0xff);
}
void PageHandler::writed(LinearAddr addr, Bitu val) {
  for (int i = 0; i < 4; i++) writeb(addr + i, (val >> (8 * i)) & 0xff);
}
HostPt PageHandler::GetHostReadPt(Bitu) { return nullptr; }
HostPt PageHandler::GetHostWritePt(Bitu) { return nullptr; }
bool PageHandler::readb_checked(LinearAddr addr, uint8_t* val) {
  *val = uint8_t(readb(addr));
  return false;
}
bool PageHandler::readw_checked(LinearAddr addr, uint16_t* val) {
  *val = uint16_t(readw(addr));
  return false;
}
bool PageHandler::readd_checked(LinearAddr addr, uint32_t* val) {
  *val = uint32_t(readd(addr));
  return false;
}
bool PageHandler::writeb_checked(LinearAddr addr, Bitu val) {
  writeb(addr, val);
  return false;
}
bool PageHandler::writew_checked(LinearAddr addr, Bitu val) {
  writew(addr, val);
  return false;
}
bool PageHandler::writed_checked(LinearAddr addr, Bitu val) {
  writed(addr, val);
  return false;
}

// ------------------------------------------------- guest memory functions
uint16_t mem_unalignedreadw(LinearAddr address) { return uint16_t(read_bytes<2>(address)); }
uint32_t mem_unalignedreadd(LinearAddr address) { return read_bytes<4>(address); }
void mem_unalignedwritew(LinearAddr address, uint16_t val) { write_bytes<2>(address, val); }
void mem_unalignedwrited(LinearAddr address, uint32_t val) { write_bytes<4>(address, val); }

bool mem_unalignedreadw_checked(LinearAddr address, uint16_t* val) {
  uint32_t value;
  if (read_bytes_checked<2>(address, value)) return true;
  *val = uint16_t(value);
  return false;
}
bool mem_unalignedreadd_checked(LinearAddr address, uint32_t* val) { return read_bytes_checked<4>(address, *val); }
bool mem_unalignedwritew_checked(LinearAddr address, uint16_t val) { return write_bytes_checked<2>(address, val); }
bool mem_unalignedwrited_checked(LinearAddr address, uint32_t val) { return write_bytes_checked<4>(address, val); }

// The block functions move a page at a time where the cache holds host
// pointers and fall back to one byte through the handler otherwise (which
// may link the page for the bytes after it).
void MEM_BlockRead(LinearAddr address, void* data, Bitu size) {
  auto* out = static_cast<uint8_t*>(data);
  while (size) {
    const HostPt p = paging.tlb.read[address >> 12];
    if (!p) {
      *out++ = mem_readb(address++);
      size--;
      continue;
    }
    const Bitu chunk = std::min(size, page_rest(address));
    std::memcpy(out, tlb_host(p, address), chunk);
    out += chunk;
    address += LinearAddr(chunk);
    size -= chunk;
  }
}

void MEM_BlockWrite(LinearAddr address, void const* data, Bitu size) {
  const auto* in = static_cast<const uint8_t*>(data);
  while (size) {
    const HostPt p = paging.tlb.write[address >> 12];
    if (!p) {
      mem_writeb(address++, *in++);
      size--;
      continue;
    }
    const Bitu chunk = std::min(size, page_rest(address));
    std::memcpy(tlb_host(p, address), in, chunk);
    in += chunk;
    address += LinearAddr(chunk);
    size -= chunk;
  }
}

void MEM_BlockCopy(LinearAddr dest, LinearAddr src, Bitu size) {
  while (size) {
    const HostPt from = paging.tlb.read[src >> 12];
    const HostPt to = paging.tlb.write[dest >> 12];
    if (!from || !to) {
      mem_writeb(dest++, mem_readb(src++));
      size--;
      continue;
    }
    const Bitu chunk = std::min({size, page_rest(src), page_rest(dest)});
    copy_ascending(tlb_host(to, dest), tlb_host(from, src), chunk);
    src += LinearAddr(chunk);
    dest += LinearAddr(chunk);
    size -= chunk;
  }
}

void mem_memcpy(LinearAddr dest, LinearAddr src, Bitu size) { MEM_BlockCopy(dest, src, size); }

void MEM_StrCopy(LinearAddr address, char* data, Bitu size) {
  if (!size) return;
  Bitu i = 0;
  for (; i + 1 < size; i++) {
    const char c = char(mem_readb(address + LinearAddr(i)));
    if (!c) break;
    data[i] = c;
  }
  data[i] = 0;
}

Bitu mem_strlen(LinearAddr address) {
  for (Bitu i = 0; i < 1024; i++)
    if (!mem_readb(address + LinearAddr(i))) return i;
  return 0;
}

void mem_strcpy(LinearAddr dest, LinearAddr src) {
  for (Bitu i = 0; i < MEM_STRCPY_MAX; i++) {
    const uint8_t c = mem_readb(src++);
    mem_writeb(dest++, c);
    if (!c) return;
  }
}

// ------------------------------------------ page handler table and windows
PageHandler* MEM_GetPageHandler(Bitu phys_page) {
  if (phys_page < memory.pages) return memory.phandlers[phys_page];
  if (phys_page >= memory.lfb.start_page && phys_page < memory.lfb.end_page)
    return or_illegal(memory.lfb.handler);
  const Bitu mmio_page = memory.lfb.start_page + MMIO_OFFSET;
  if (phys_page >= mmio_page && phys_page < mmio_page + MMIO_PAGES) return or_illegal(memory.lfb.mmiohandler);
  return &illegal_page_handler;
}

void MEM_SetPageHandler(Bitu phys_page, Bitu pages, PageHandler* handler) {
  std::fill_n(memory.phandlers.begin() + Bits(phys_page), pages, handler);
}

void MEM_ResetPageHandler(Bitu phys_page, Bitu pages) { MEM_SetPageHandler(phys_page, pages, &ram_page_handler); }

void MEM_SetLFB(Bitu page, Bitu pages, PageHandler* handler, PageHandler* mmiohandler) {
  memory.lfb.start_page = page;
  memory.lfb.end_page = page + pages;
  memory.lfb.handler = handler;
  memory.lfb.mmiohandler = mmiohandler;
  PAGING_ClearTLB();
}

void RemoveEMSPageFrame() { MEM_SetPageHandler(0xe0, 16, &rom_page_handler); }
void PreparePCJRCartRom() { MEM_SetPageHandler(0xd0, 16, &rom_page_handler); }
Bitu MEM_TotalPages() { return memory.pages; }
HostPt GetMemBase() { return MemBase; }

// --------------------------------------------------------- page allocator
Bitu MEM_FreeTotal() {
  Bitu count = 0;
  for (Bitu page = POOL_FIRST_PAGE; page < memory.pages; page++)
    if (!memory.mhandles[page]) count++;
  return count;
}

Bitu MEM_FreeLargest() {
  Bitu largest = 0;
  Bitu run = 0;
  for (Bitu page = POOL_FIRST_PAGE; page < memory.pages; page++) {
    run = memory.mhandles[page] ? 0 : run + 1;
    largest = std::max(largest, run);
  }
  return largest;
}

Bitu MEM_AllocatedPages(MemHandle handle) {
  Bitu pages = 0;
  for (; handle > 0; handle = memory.mhandles[Bitu(handle)]) pages++;
  return pages;
}

MemHandle MEM_AllocatePages(Bitu pages, bool sequence) {
  if (!pages) return 0;
  if (sequence) {
    const Bitu first = best_match(pages);
    if (!first) return 0;
    for (Bitu page = first; page < first + pages - 1; page++) memory.mhandles[page] = int32_t(page + 1);
    memory.mhandles[first + pages - 1] = -1;
    return MemHandle(first);
  }
  if (MEM_FreeTotal() < pages) return 0;
  MemHandle first = 0;
  Bitu last = 0;
  while (pages) {
    Bitu page = best_match(1);
    if (!page) E_Exit("MEM:corruption during allocate");
    // Take the page found and the free pages straight after it.
    for (; pages && page < memory.pages && !memory.mhandles[page]; page++, pages--) {
      if (first) memory.mhandles[last] = int32_t(page);
      else first = MemHandle(page);
      memory.mhandles[page] = -1;
      last = page;
    }
  }
  return first;
}

MemHandle MEM_GetNextFreePage() { return MemHandle(best_match(1)); }

void MEM_ReleasePages(MemHandle handle) {
  while (handle > 0) {
    const MemHandle next = memory.mhandles[Bitu(handle)];
    memory.mhandles[Bitu(handle)] = 0;
    handle = next;
  }
}

bool MEM_ReAllocatePages(MemHandle& handle, Bitu pages, bool sequence) {
  if (handle <= 0) {
    if (!pages) return true;
    handle = MEM_AllocatePages(pages, sequence);
    return handle > 0;
  }
  if (!pages) {
    MEM_ReleasePages(handle);
    handle = -1;
    return true;
  }
  Bitu old_pages = 1;
  MemHandle last = handle;
  while (memory.mhandles[Bitu(last)] > 0) {
    last = memory.mhandles[Bitu(last)];
    old_pages++;
  }
  if (old_pages == pages) return true;
  if (old_pages > pages) {
    const MemHandle new_last = MEM_NextHandleAt(handle, pages - 1);
    MEM_ReleasePages(memory.mhandles[Bitu(new_last)]);
    memory.mhandles[Bitu(new_last)] = -1;
    return true;
  }
  const Bitu needed = pages - old_pages;
  if (!sequence) {
    const MemHandle extra = MEM_AllocatePages(needed, false);
    if (!extra) return false;
    memory.mhandles[Bitu(last)] = extra;
    return true;
  }
  if (free_pages_after(Bitu(last)) >= needed) {
    for (Bitu page = Bitu(last); page < Bitu(last) + needed; page++) memory.mhandles[page] = int32_t(page + 1);
    memory.mhandles[Bitu(last) + needed] = -1;
    return true;
  }
  const MemHandle moved = MEM_AllocatePages(pages, true);
  if (!moved) return false;
  // The old chain need not be contiguous: copy it page by page, physically.
  Bitu target = Bitu(moved);
  for (MemHandle page = handle; page > 0; page = memory.mhandles[Bitu(page)], target++)
    std::memcpy(MemBase + target * MEM_PAGESIZE, MemBase + Bitu(page) * MEM_PAGESIZE, MEM_PAGESIZE);
  MEM_ReleasePages(handle);
  handle = moved;
  return true;
}

MemHandle MEM_NextHandle(MemHandle handle) { return memory.mhandles[Bitu(handle)]; }

MemHandle MEM_NextHandleAt(MemHandle handle, Bitu where) {
  for (; where && handle > 0; where--) handle = memory.mhandles[Bitu(handle)];
  return handle;
}

// ------------------------------------------------------------------- A20
// With the gate off, linear pages 100h-10Fh wrap onto the first 64 KB.
void MEM_A20_Enable(bool enabled) {
  const Bitu phys_base = enabled ? 0x100 : 0;
  for (Bitu i = 0; i < 16; i++) PAGING_MapPage(0x100 + i, phys_base + i);
  memory.a20.enabled = enabled;
}

bool MEM_A20_Enabled() { return memory.a20.enabled; }

// ---------------------------------------------------------------- module
void MEM_ShutDown(Section*) { memory_module.reset(); }

void MEM_Init(Section* section) {
  memory_module.reset();
  memory_module = std::make_unique<MEMORY>(section);
  if (section) section->AddDestroyFunction(&MEM_ShutDown);
}
