// 386 paging: the translation cache over all 1M linear pages, the two link
// handlers that resolve a page on its first touch, and page faults raised
// in the middle of an access and run to completion in a nested run of the
// machine.
//
// With paging off a page links to itself, except linear pages 0-10Fh, which
// go through the first-MB table (A20 wrap, EMS page frame). With paging on
// the link handlers walk the guest's page directory and table and pick a
// link class:
//   0 full link: later accesses bypass every check;
//   1 re-check: the link is dropped after the access (privilege checks stay
//     exact on the slow CPU types);
//   2 read-only link: writes reach InitPageUserROHandler;
//   3 protection fault for this access.
// A walk sets the accessed bits for every access and the table entry's
// dirty bit for a write; a page linked by a read while clean sends its
// first write back through a walk to set that bit.
//
// Departures from the 386: directory and table entries outside installed RAM
// read as not present and are never written; CR0.WP and page-size extensions
// are not modelled; after the guest's fault handler returns the tables are
// walked again instead of trusting the entries read before the fault.
#include "machine/mem.h"
#include "machine/paging.h"

#include <algorithm>
#include <cassert>

#include "cpu/cpu.h"
#include "cpu/lazyflags.h"
#include "runtime/vorlen.h"

PagingBlock paging;

namespace {

class InitPageHandler final : public PageHandler {
public:
  InitPageHandler() { flags = PFLAG_INIT | PFLAG_NOCODE; }
  Bitu readb(LinearAddr addr) override;
  Bitu readw(LinearAddr addr) override;
  Bitu readd(LinearAddr addr) override;
  void writeb(LinearAddr addr, Bitu val) override;
  void writew(LinearAddr addr, Bitu val) override;
  void writed(LinearAddr addr, Bitu val) override;
  bool readb_checked(LinearAddr addr, uint8_t* val) override;
  bool readw_checked(LinearAddr addr, uint16_t* val) override;
  bool readd_checked(LinearAddr addr, uint32_t* val) override;
  bool writeb_checked(LinearAddr addr, Bitu val) override;
  bool writew_checked(LinearAddr addr, Bitu val) override;
  bool writed_checked(LinearAddr addr, Bitu val) override;
};

// Write handler of read-only links; reads keep the physical page's handler.
class InitPageUserROHandler final : public PageHandler {
public:
  InitPageUserROHandler() { flags = PFLAG_INIT | PFLAG_NOCODE; }
  void writeb(LinearAddr addr, Bitu val) override;
  void writew(LinearAddr addr, Bitu val) override;
  void writed(LinearAddr addr, Bitu val) override;
  bool writeb_checked(LinearAddr addr, Bitu val) override;
  bool writew_checked(LinearAddr addr, Bitu val) override;
  bool writed_checked(LinearAddr addr, Bitu val) override;
};

InitPageHandler init_page_handler;
InitPageUserROHandler init_page_user_ro_handler;

// The pointer and physical-page arrays start as zero pages the host never
// has to map; only the handler slots need filling. After this every entry
// that is not unlinked is named in the link list, so a clear of the list
// resets the whole cache.
struct UnlinkedCache {
  UnlinkedCache() {
    std::fill_n(paging.tlb.readhandler, TLB_SIZE, &init_page_handler);
    std::fill_n(paging.tlb.writehandler, TLB_SIZE, &init_page_handler);
  }
} unlinked_cache;

struct PageFaultEntry {
  uint16_t cs;
  uint32_t eip;
  uint16_t ss;
  uint32_t esp;
  PhysAddr watched;  // the entry whose present bit ends the fault
  Bitu access_privilege;
  Bitu result = 0;     // what ended the nested run
  bool left = false;   // the handler returned elsewhere
};

struct {
  Bitu used = 0;
  PageFaultEntry entries[PF_QUEUE_SIZE];
} pf_queue;

void unlink(Bitu lin_page) {
  paging.tlb.read[lin_page] = nullptr;
  paging.tlb.write[lin_page] = nullptr;
  paging.tlb.readhandler[lin_page] = &init_page_handler;
  paging.tlb.writehandler[lin_page] = &init_page_handler;
}

HostPt biased(HostPt host, Bitu lin_page) {
  if (!host) return nullptr;
  return reinterpret_cast<HostPt>(reinterpret_cast<uintptr_t>(host) - (lin_page << 12));
}

// Where a link sends writes: to the physical page; to the read-only
// handler; or back to the init handler, for a page linked by a read while
// its dirty bit is clear, whose first write walks the tables again to set
// the bit.
enum class WriteLink { Physical, ReadOnly, Walk };

void link_entry(Bitu lin_page, Bitu phys_page, WriteLink writes) {
  if (lin_page >= TLB_SIZE || phys_page >= TLB_SIZE) E_Exit("Illegal page");
  if (paging.links.used >= PAGING_LINKS) PAGING_ClearTLB();
  PageHandler* const handler = MEM_GetPageHandler(phys_page);
  const bool readable = handler->flags & PFLAG_READABLE;
  const bool writeable = writes == WriteLink::Physical && (handler->flags & PFLAG_WRITEABLE);
  paging.tlb.phys_page[lin_page] = uint32_t(phys_page);
  paging.tlb.read[lin_page] = readable ? biased(handler->GetHostReadPt(phys_page), lin_page) : nullptr;
  paging.tlb.write[lin_page] = writeable ? biased(handler->GetHostWritePt(phys_page), lin_page) : nullptr;
  paging.tlb.readhandler[lin_page] = handler;
  paging.tlb.writehandler[lin_page] = writes == WriteLink::ReadOnly ? static_cast<PageHandler*>(&init_page_user_ro_handler)
                                      : writes == WriteLink::Walk   ? static_cast<PageHandler*>(&init_page_handler)
                                                                    : handler;
  paging.links.entries[paging.links.used++] = uint32_t(lin_page);
}

// A full link after a walk: writes go straight to the page once it is
// dirty.
void link_walked(Bitu lin_page, const X86PageEntry& table) {
  link_entry(lin_page, table.block.base, table.block.d ? WriteLink::Physical : WriteLink::Walk);
}

void link_unpaged(Bitu lin_page) {
  PAGING_LinkPage(lin_page, lin_page < FIRSTMB_PAGES ? paging.firstmb[lin_page] : lin_page);
}

// ---------------------------------------------------------- table walks
bool user_mode() { return (cpu.cpl & cpu.access_privilege) == 3; }

// Error code of a not-present fault.
Bitu not_present_code(bool writing) { return (writing ? 2 : 0) | (user_mode() ? 4 : 0); }

// The slow settings link pages that could fail a check later so that the
// check is repeated.
bool slow_type() {
  switch (CPU_ArchitectureType) {
    case CPU_ARCHTYPE_386SLOW: case CPU_ARCHTYPE_486OLDSLOW: case CPU_ARCHTYPE_486NEWSLOW:
    case CPU_ARCHTYPE_PENTIUMSLOW: return true;
    default: return false;
  }
}

// Entries outside installed RAM are not present and drop writes: the walk
// never reaches host memory a guest address did not earn.
bool entry_in_ram(PhysAddr addr) { return Bitu(addr) < MEM_TotalPages() * MEM_PAGESIZE; }

X86PageEntry read_entry(PhysAddr addr) {
  X86PageEntry entry;
  entry.load = entry_in_ram(addr) ? phys_readd(addr) : 0;
  return entry;
}

void write_entry(PhysAddr addr, X86PageEntry entry) {
  if (entry_in_ram(addr)) phys_writed(addr, entry.load);
}

struct TableWalk {
  PhysAddr dir_addr = 0;
  PhysAddr table_addr = 0;
  X86PageEntry dir{0};
  X86PageEntry table{0};
};

PhysAddr dir_entry_addr(LinearAddr lin) { return paging.base.addr + ((lin >> 22) << 2); }
PhysAddr table_entry_addr(X86PageEntry dir, LinearAddr lin) { return (dir.load & 0xfffff000) + ((lin >> 10) & 0xffc); }

// Reads both entries without faulting; false when either is not present.
bool read_tables(LinearAddr lin, TableWalk& walk) {
  walk.dir_addr = dir_entry_addr(lin);
  walk.dir = read_entry(walk.dir_addr);
  if (!walk.dir.block.p) return false;
  walk.table_addr = table_entry_addr(walk.dir, lin);
  walk.table = read_entry(walk.table_addr);
  return walk.table.block.p;
}

// Reads both entries, raising a nested fault for one that is not present.
// After a fault the walk starts again from the directory, since the guest's
// handler may have changed either entry (or CR3); an entry still missing
// faults again, as the restarted instruction does on the chip.
TableWalk walk_tables(LinearAddr lin, bool writing) {
  for (;;) {
    TableWalk walk;
    if (read_tables(lin, walk)) return walk;
    PAGING_PageFault(lin, walk.dir.block.p ? walk.table_addr : walk.dir_addr, not_present_code(writing));
  }
}

// User access needs both entries to be user entries, on every processor
// type (the 386 combines them the same way).
bool user_denied(const TableWalk& walk) { return !walk.dir.block.us || !walk.table.block.us; }

bool writable(const TableWalk& walk) { return walk.dir.block.wr && walk.table.block.wr; }

// The same mapping and rights, whatever happened to the accessed and dirty
// bits.
bool same_mapping(const TableWalk& a, const TableWalk& b) {
  constexpr uint32_t ignored = 0x60;
  return a.dir_addr == b.dir_addr && a.table_addr == b.table_addr &&
         ((a.dir.load ^ b.dir.load) & ~ignored) == 0 && ((a.table.load ^ b.table.load) & ~ignored) == 0;
}

void mark_accessed(TableWalk& walk, bool dirty) {
  if (!walk.dir.block.a) {
    walk.dir.block.a = 1;
    write_entry(walk.dir_addr, walk.dir);
  }
  if (!walk.table.block.a || (dirty && !walk.table.block.d)) {
    walk.table.block.a = 1;
    if (dirty) walk.table.block.d = 1;
    write_entry(walk.table_addr, walk.table);
  }
}

enum class LinkClass { Full = 0, Recheck = 1, ReadOnly = 2, Fault = 3 };

LinkClass classify(const TableWalk& walk, bool writing) {
  const bool user = user_mode();
  LinkClass link = LinkClass::Full;
  if (user_denied(walk)) link = user ? LinkClass::Fault : slow_type() ? LinkClass::Recheck : LinkClass::Full;
  if (!writable(walk)) {
    if (link == LinkClass::Full && slow_type()) link = LinkClass::ReadOnly;
    if (writing && user) link = LinkClass::Fault;
  }
  return link;
}

void prepare_fault(LinearAddr addr, Bitu error) {
  paging.cr2 = addr;
  CPU_PrepareException(EXCEPTION_PF, error);
}

// Links the page of addr for an access; the result says what to do with the
// link afterwards (relink_after): 0 keep it, 1 drop it, above 1 link the
// page read-only to that physical page.
Bitu init_page(LinearAddr addr, bool writing) {
  const Bitu lin_page = addr >> 12;
  if (!paging.enabled) {
    link_unpaged(lin_page);
    return 0;
  }
  TableWalk walk = walk_tables(addr, writing);
  LinkClass link = classify(walk, writing);
  while (link == LinkClass::Fault) {
    PAGING_PageFault(addr, walk.table_addr, writing ? 7 : 5);
    // Tables the handler left alone let the access go on; changed tables
    // (a new frame, the W bit) are judged afresh.
    const TableWalk again = walk_tables(addr, writing);
    link = same_mapping(walk, again) ? LinkClass::Full : classify(again, writing);
    walk = again;
  }
  mark_accessed(walk, writing);
  const Bitu phys_page = walk.table.block.base;
  switch (link) {
    case LinkClass::Recheck: PAGING_LinkPage(lin_page, phys_page); return 1;
    case LinkClass::ReadOnly: {
      if (!writing) {
        PAGING_LinkPage_ReadOnly(lin_page, phys_page);
        return 0;
      }
      // A supervisor write: let it through, then fall back to a read-only
      // link when the page is plain host memory.
      PAGING_LinkPage(lin_page, phys_page);
      const PageHandler* handler = paging.tlb.readhandler[lin_page];
      const Bitu host_rw = PFLAG_READABLE | PFLAG_WRITEABLE;
      if ((handler->flags & host_rw) != host_rw || paging.tlb.read[lin_page] != paging.tlb.write[lin_page]) return 1;
      return phys_page > 1 ? phys_page : 1;
    }
    default: link_walked(lin_page, walk.table); return 0;
  }
}

void relink_after(LinearAddr addr, Bitu relink) {
  if (!relink) return;
  const Bitu lin_page = addr >> 12;
  if (paging.links.used && paging.links.entries[paging.links.used - 1] == lin_page) {
    paging.links.used--;
    unlink(lin_page);
  }
  if (relink > 1) PAGING_LinkPage_ReadOnly(lin_page, relink);
}

// With paging on: whether the tables refuse an access, which then has its
// fault prepared. Nothing is linked or marked.
bool tables_refuse(LinearAddr addr, bool writing) {
  TableWalk walk;
  if (!read_tables(addr, walk)) {
    prepare_fault(addr, not_present_code(writing));
    return true;
  }
  if (user_mode() && (user_denied(walk) || (writing && !writable(walk)))) {
    prepare_fault(addr, writing ? 7 : 5);
    return true;
  }
  return false;
}

// Whether an access may go ahead; a refused one has its fault prepared.
bool init_check_only(LinearAddr addr, bool writing) {
  if (!paging.enabled) {
    link_unpaged(addr >> 12);
    return true;
  }
  return !tables_refuse(addr, writing);
}

// ------------------------------------------------------ access by width
template <typename T>
void handler_write(PageHandler* handler, LinearAddr addr, T val) {
  if constexpr (sizeof(T) == 1) handler->writeb(addr, val);
  else if constexpr (sizeof(T) == 2) handler->writew(addr, val);
  else handler->writed(addr, val);
}

// A write that leaves a read-only link in place goes to the physical page:
// into its host memory when it has writeable memory, else to its handler
// (ROM drops it, video and code pages see it).
template <typename T>
void write_physical(LinearAddr addr, T val) {
  const Bitu phys_page = paging.tlb.phys_page[addr >> 12];
  PageHandler* const handler = MEM_GetPageHandler(phys_page);
  const HostPt host = (handler->flags & PFLAG_WRITEABLE) ? handler->GetHostWritePt(phys_page) : nullptr;
  if (host) std::memcpy(host + (addr & 0xfff), &val, sizeof(T));
  else handler_write(handler, addr, val);
}

template <typename T>
T init_read(LinearAddr addr) {
  const Bitu relink = init_page(addr, false);
  const T val = mem_read<T>(addr);
  relink_after(addr, relink);
  return val;
}

template <typename T>
void init_write(LinearAddr addr, T val) {
  const Bitu relink = init_page(addr, true);
  mem_write<T>(addr, val);
  relink_after(addr, relink);
}

template <typename T>
bool init_read_checked(LinearAddr addr, T* val) {
  if (!init_check_only(addr, false)) return true;
  *val = mem_read<T>(addr);
  return false;
}

template <typename T>
bool init_write_checked(LinearAddr addr, T val) {
  if (!init_check_only(addr, true)) return true;
  mem_write<T>(addr, val);
  return false;
}

// The writes through a read-only link that need no table walk:
// with paging off the page is linked afresh, a supervisor write goes to the
// physical page. True when the write is done.
template <typename T>
bool ro_write_without_walk(LinearAddr addr, T val) {
  if (!paging.enabled) {
    link_unpaged(addr >> 12);
    mem_write<T>(addr, val);
    return true;
  }
  if (!user_mode()) {
    // No CR0.WP: the supervisor may write, and the page becomes dirty.
    TableWalk walk;
    if (read_tables(addr, walk)) mark_accessed(walk, true);
    write_physical<T>(addr, val);
    return true;
  }
  return false;
}

template <typename T>
void user_ro_write(LinearAddr addr, T val) {
  if (ro_write_without_walk(addr, val)) return;
  const Bitu lin_page = addr >> 12;
  const TableWalk walk = walk_tables(addr, true);
  PAGING_PageFault(addr, walk.table_addr, 7);
  TableWalk again = walk_tables(addr, true);
  if (!same_mapping(walk, again)) {
    // The handler changed the tables: the init handler judges the write.
    PAGING_UnlinkPages(lin_page, 1);
    mem_write<T>(addr, val);
    return;
  }
  mark_accessed(again, true);
  PAGING_LinkPage(lin_page, again.table.block.base);
  mem_write<T>(addr, val);
}

template <typename T>
bool user_ro_write_checked(LinearAddr addr, T val) {
  if (ro_write_without_walk(addr, val)) return false;
  TableWalk walk;
  if (!read_tables(addr, walk)) {
    prepare_fault(addr, 6);
    return true;
  }
  if (user_denied(walk) || !writable(walk)) {
    prepare_fault(addr, 7);
    return true;
  }
  PAGING_LinkPage(addr >> 12, walk.table.block.base);
  mem_write<T>(addr, val);
  return false;
}

// The guest is at the faulting instruction.
bool back_at_fault(const PageFaultEntry& entry) { return entry.cs == SegValue(cs) && entry.eip == reg_eip; }
// The guest's handler has returned to the faulting code and stack, but past
// the instruction (a host that cures a fault by stepping over it).
bool returned_elsewhere(const PageFaultEntry& entry) {
  return entry.cs == SegValue(cs) && entry.ss == SegValue(ss) && entry.esp == reg_esp && entry.eip != reg_eip;
}

// The decoder of a nested page fault: one instruction of the full decoder
// per call, ending the nested run once the watched entry is present and
// the guest is back at the faulting instruction, or once the guest has
// returned elsewhere.
Bits PageFaultCore() {
  CPU_CycleLeft += CPU_Cycles;
  CPU_Cycles = 1;
  const Bits ret = CPU_Core_Full_Run();
  CPU_CycleLeft += CPU_Cycles;
  CPU_Cycles = 0;
  if (ret < 0) E_Exit("Got a vorlen close machine in pagefault core?");
  if (ret) return ret;
  assert(pf_queue.used > 0);
  PageFaultEntry& entry = pf_queue.entries[pf_queue.used - 1];
  if (back_at_fault(entry)) return read_entry(entry.watched).block.p ? -1 : 0;
  entry.left = returned_elsewhere(entry);
  return entry.left ? -1 : 0;
}

void run_guest_fault_handler(Bitu error_code) {
  CPU_Exception(EXCEPTION_PF, error_code);
  pf_queue.entries[pf_queue.used - 1].result = VORLEN_RunMachine();
}

}  // namespace

PAGING_FaultRunner paging_fault_runner = &run_guest_fault_handler;

// ---------------------------------------------------------- link handlers
Bitu InitPageHandler::readb(LinearAddr addr) { return init_read<uint8_t>(addr); }
Bitu InitPageHandler::readw(LinearAddr addr) { return init_read<uint16_t>(addr); }
Bitu InitPageHandler::readd(LinearAddr addr) { return init_read<uint32_t>(addr); }
void InitPageHandler::writeb(LinearAddr addr, Bitu val) { init_write<uint8_t>(addr, uint8_t(val)); }
void InitPageHandler::writew(LinearAddr addr, Bitu val) { init_write<uint16_t>(addr, uint16_t(val)); }
void InitPageHandler::writed(LinearAddr addr, Bitu val) { init_write<uint32_t>(addr, uint32_t(val)); }
bool InitPageHandler::readb_checked(LinearAddr addr, uint8_t* val) { return init_read_checked(addr, val); }
bool InitPageHandler::readw_checked(LinearAddr addr, uint16_t* val) { return init_read_checked(addr, val); }
bool InitPageHandler::readd_checked(LinearAddr addr, uint32_t* val) { return init_read_checked(addr, val); }
bool InitPageHandler::writeb_checked(LinearAddr addr, Bitu val) { return init_write_checked(addr, uint8_t(val)); }
bool InitPageHandler::writew_checked(LinearAddr addr, Bitu val) { return init_write_checked(addr, uint16_t(val)); }
bool InitPageHandler::writed_checked(LinearAddr addr, Bitu val) { return init_write_checked(addr, uint32_t(val)); }

void InitPageUserROHandler::writeb(LinearAddr addr, Bitu val) { user_ro_write(addr, uint8_t(val)); }
void InitPageUserROHandler::writew(LinearAddr addr, Bitu val) { user_ro_write(addr, uint16_t(val)); }
void InitPageUserROHandler::writed(LinearAddr addr, Bitu val) { user_ro_write(addr, uint32_t(val)); }
bool InitPageUserROHandler::writeb_checked(LinearAddr addr, Bitu val) { return user_ro_write_checked(addr, uint8_t(val)); }
bool InitPageUserROHandler::writew_checked(LinearAddr addr, Bitu val) { return user_ro_write_checked(addr, uint16_t(val)); }
bool InitPageUserROHandler::writed_checked(LinearAddr addr, Bitu val) { return user_ro_write_checked(addr, uint32_t(val)); }

// ------------------------------------------------------------- the cache
void PAGING_Init(Section*) {
  paging.enabled = false;
  paging.cr2 = 0;
  PAGING_SetDirBase(0);
  PAGING_InitTLB();
  for (Bitu i = 0; i < FIRSTMB_PAGES; i++) paging.firstmb[i] = uint32_t(i);
  pf_queue.used = 0;
}

// Every entry that is not unlinked is in the link list (see UnlinkedCache).
void PAGING_InitTLB() { PAGING_ClearTLB(); }

void PAGING_ClearTLB() {
  for (Bitu i = 0; i < paging.links.used; i++) unlink(paging.links.entries[i]);
  paging.links.used = 0;
}

void PAGING_LinkPage(Bitu lin_page, Bitu phys_page) { link_entry(lin_page, phys_page, WriteLink::Physical); }
void PAGING_LinkPage_ReadOnly(Bitu lin_page, Bitu phys_page) { link_entry(lin_page, phys_page, WriteLink::ReadOnly); }

void PAGING_UnlinkPages(Bitu lin_page, Bitu pages) {
  for (Bitu i = 0; i < pages; i++) unlink(lin_page + i);
}

void PAGING_MapPage(Bitu lin_page, Bitu phys_page) {
  if (lin_page < FIRSTMB_PAGES) {
    paging.firstmb[lin_page] = uint32_t(phys_page);
    unlink(lin_page);
  } else {
    PAGING_LinkPage(lin_page, phys_page);
  }
}

void PAGING_SetDirBase(Bitu cr3) {
  paging.cr3 = cr3;
  paging.base.page = cr3 >> 12;
  paging.base.addr = uint32_t(cr3) & ~0xfffu;
  if (paging.enabled) PAGING_ClearTLB();
}

Bitu PAGING_GetDirBase() { return paging.cr3; }

void PAGING_Enable(bool enabled) {
  if (paging.enabled == enabled) return;
  paging.enabled = enabled;
  if (enabled) {
    // The simple decoder fetches code straight from MemBase.
    if (cpudecoder == &CPU_Core_Simple_Run) {
      cpudecoder = &CPU_Core_Normal_Run;
      CPU_CycleLeft += CPU_Cycles;
      CPU_Cycles = 0;
    }
    paging.base.page = paging.cr3 >> 12;
    paging.base.addr = uint32_t(paging.cr3) & ~0xfffu;
  }
  PAGING_ClearTLB();
}

bool PAGING_Enabled() { return paging.enabled; }

// A read-only link keeps the physical handler for reads, so only unlinked
// pages are found here.
bool PAGING_ForcePageInit(LinearAddr lin_addr) {
  const Bitu lin_page = lin_addr >> 12;
  if (paging.tlb.readhandler[lin_page] != &init_page_handler) return false;
  if (!paging.enabled) {
    link_unpaged(lin_page);
    return true;
  }
  TableWalk walk = walk_tables(lin_addr, false);
  mark_accessed(walk, false);
  link_walked(lin_page, walk.table);
  return true;
}

bool PAGING_WriteFaults(LinearAddr lin_addr) { return paging.enabled && tables_refuse(lin_addr, true); }

bool PAGING_MakePhysPage(Bitu& page) {
  if (paging.enabled) {
    TableWalk walk;
    if (!read_tables(LinearAddr(page << 12), walk)) return false;
    page = walk.table.block.base;
    return true;
  }
  if (page < FIRSTMB_PAGES) page = paging.firstmb[page];
  return true;
}

void PAGING_PageFault(LinearAddr lin_addr, Bitu page_addr, Bitu faultcode) {
  if (pf_queue.used >= PF_QUEUE_SIZE)
    E_Exit("Page fault queue overflow: more than %d nested page faults", int(PF_QUEUE_SIZE));
  const LazyFlags old_lflags = lflags;
  const CPU_NestedFaultRun run(&PageFaultCore);
  paging.cr2 = lin_addr;
  PageFaultEntry& entry = pf_queue.entries[pf_queue.used];
  entry = {SegValue(cs), reg_eip, SegValue(ss), reg_esp, PhysAddr(page_addr), cpu.access_privilege};
  const CPU_NestedFaultEntry held(pf_queue.used);
  cpu.access_privilege = 3;
  paging_fault_runner(faultcode);
  cpu.access_privilege = entry.access_privilege;
  // A guest that went on elsewhere leaves the access behind, its flags its
  // own now: the run outside goes on there, or ends with the callback that
  // stopped this one.
  if (!back_at_fault(entry)) throw CPU_AbandonedFault{entry.left ? 0 : entry.result};
  lflags = old_lflags;
}
