// The MCB chain and the upper memory blocks.
//
// Every walk steps to ever higher segments: a successor at or below its MCB
// (a size that wraps at 16 bits) or one that is neither "M" nor "Z" is a
// corrupt chain, so no walk can loop. A corrupt chain fails the call that
// met it as DOS fails it (error 7) and is logged; it does not end the
// emulation.
//
// A rebuild of the upper memory chain (XMS rebuilt at run time) finds the
// link MCB an earlier build left after the conventional chain and keeps the
// chain behind it, with the blocks programs hold there, and its link state.
#include "dos/dos_memory.h"

#include <cstring>

#include "dos/dos.h"
#include "dos/dos_structures.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"

namespace {

uint16_t memAllocStrategy = 0;

constexpr uint8_t MCB_NORMAL = 0x4d;  // 'M'
constexpr uint8_t MCB_LAST = 0x5a;    // 'Z'
constexpr uint16_t MCB_FREE = 0;
constexpr uint16_t MCB_DOS = 8;
constexpr uint16_t UMB_LINK_END = 0xcfff;
constexpr char LINK_MCB_NAME[8] = {'S', 'C', ' ', ' ', ' ', ' ', ' ', ' '};

// A memory control block at a segment.
struct MCB {
  uint16_t seg;
  LinearAddr at() const { return LinearAddr(seg) << 4; }
  uint8_t type() const { return mem_readb(at()); }
  uint16_t owner() const { return mem_readw(at() + 1); }
  uint16_t size() const { return mem_readw(at() + 3); }
  void set_type(uint8_t t) const { mem_writeb(at(), t); }
  void set_owner(uint16_t o) const { mem_writew(at() + 1, o); }
  void set_size(uint16_t s) const { mem_writew(at() + 3, s); }
  void get_name(char name[8]) const { MEM_BlockRead(at() + 8, name, 8); }
  void set_name(const char name[8]) const { MEM_BlockWrite(at() + 8, name, 8); }
  bool valid() const { return type() == MCB_NORMAL || type() == MCB_LAST; }
  // The successor; false when the chain is corrupt there.
  bool next(MCB* successor) const {
    const uint32_t n = uint32_t(seg) + size() + 1;
    if (n > 0xffff) return false;
    successor->seg = uint16_t(n);
    return successor->valid();
  }
};

bool corrupt_chain(const char* where) {
  DOS_LogRefusal("DOS: corrupt MCB chain (%s)", where);
  DOS_SetError(DOSERR_MCB_DESTROYED);
  return false;
}

void make_mcb(uint16_t seg, uint8_t type, uint16_t owner, uint16_t size) {
  const MCB m{seg};
  m.set_type(type);
  m.set_owner(owner);
  m.set_size(size);
}

// Owner and name of a block handed to the current PSP.
void give_to_psp(const MCB& m, const char name[8]) {
  m.set_owner(DOS_GetCurrentPSP());
  m.set_name(name);
}

// Splits request paragraphs off the start of a free block for the current
// PSP; the rest stays free behind it.
void take_from_start(const MCB& m, uint16_t size, uint16_t request, const char name[8]) {
  make_mcb(uint16_t(m.seg + request + 1), m.type(), MCB_FREE, uint16_t(size - request - 1));
  m.set_size(request);
  m.set_type(MCB_NORMAL);
  give_to_psp(m, name);
}

}  // namespace

void DOS_SetupMemory() {
  // INT 1, 2, 3, 4 and 0Fh point at one IRET.
  mem_writeb(PhysMake(0x70, 0xf4), 0xcf);
  for (uint8_t vec : {0x01, 0x02, 0x03, 0x04, 0x0f}) RealSetVec(vec, RealMake(0x70, 0xf4));

  make_mcb(0x16f, MCB_NORMAL, MCB_DOS, 1);
  make_mcb(0x171, MCB_NORMAL, MCB_FREE, 4);
  make_mcb(0x176, MCB_NORMAL, 0x40, 0x10);
  if (machine == MCH_PCJR) {
    make_mcb(0x187, MCB_NORMAL, MCB_FREE, 0x1677);
    make_mcb(0x17ff, MCB_NORMAL, MCB_DOS, 0x800);  // the video area up to 1FFFh
    make_mcb(0x2000, MCB_LAST, MCB_FREE, 0x7fff);
  } else {
    make_mcb(0x187, MCB_LAST, MCB_FREE, machine == MCH_TANDY ? 0x9a78 : 0x9e77);
  }
  dos.firstMCB = 0x16f;
  dos_infoblock.SetFirstMCB(0x16f);
  memAllocStrategy = 0;
}

bool DOS_CompressMemory() {
  MCB m{dos.firstMCB};
  if (!m.valid()) return corrupt_chain("first MCB");
  while (m.type() != MCB_LAST) {
    MCB n{0};
    if (!m.next(&n)) return corrupt_chain("merging free blocks");
    if (m.owner() == MCB_FREE && n.owner() == MCB_FREE) {
      m.set_size(uint16_t(m.size() + n.size() + 1));
      m.set_type(n.type());
    } else {
      m = n;
    }
  }
  return true;
}

bool DOS_AllocateMemory(uint16_t* segment, uint16_t* blocks) {
  if (!DOS_CompressMemory()) {
    *blocks = 0;
    return false;
  }
  const uint16_t request = *blocks;
  uint16_t strategy = memAllocStrategy;
  const uint16_t umb_start = dos_infoblock.GetStartOfUMBChain();
  char name[8];
  MCB{uint16_t(DOS_GetCurrentPSP() - 1)}.get_name(name);

  MCB m{dos.firstMCB};
  if (umb_start == UMB_START_SEG && (strategy & 0xc0)) m.seg = umb_start;
  if (!m.valid()) {
    *blocks = 0;
    return corrupt_chain("allocation");
  }
  uint16_t bigsize = 0;
  bool have_candidate = false;
  MCB candidate{0};
  uint16_t candidate_size = 0;
  for (;;) {
    if (m.owner() == MCB_FREE) {
      const uint16_t size = m.size();
      if (size < request) {
        if (size > bigsize) bigsize = size;
      } else if (size == request && (strategy & 0x3e) == 0) {
        m.set_owner(DOS_GetCurrentPSP());
        *segment = uint16_t(m.seg + 1);
        return true;
      } else if ((strategy & 0x3f) == 0) {  // first fit: split at once
        take_from_start(m, size, request, name);
        *segment = uint16_t(m.seg + 1);
        return true;
      } else if ((strategy & 0x3f) == 1) {  // best fit
        if (!have_candidate || size < candidate_size) {
          have_candidate = true;
          candidate = m;
          candidate_size = size;
        }
      } else {  // last fit
        have_candidate = true;
        candidate = m;
        candidate_size = size;
      }
    }
    if (m.type() == MCB_LAST) {
      if ((strategy & 0x80) && umb_start == UMB_START_SEG) {
        // Upper memory first, then once through the whole chain.
        strategy &= uint16_t(~0xc0);
        m.seg = dos.firstMCB;
        continue;
      }
      break;
    }
    if (!m.next(&m)) {
      *blocks = 0;
      return corrupt_chain("allocation");
    }
  }

  if (!have_candidate) {
    *blocks = bigsize;
    DOS_SetError(DOSERR_INSUFFICIENT_MEMORY);
    return false;
  }
  if ((strategy & 0x3f) == 1) {
    take_from_start(candidate, candidate_size, request, name);
    *segment = uint16_t(candidate.seg + 1);
    return true;
  }
  if (candidate_size == request) {
    give_to_psp(candidate, name);
    *segment = uint16_t(candidate.seg + 1);
    return true;
  }
  const MCB top{uint16_t(candidate.seg + candidate_size - request)};
  make_mcb(top.seg, candidate.type(), MCB_FREE, request);
  give_to_psp(top, name);
  candidate.set_type(MCB_NORMAL);
  candidate.set_size(uint16_t(candidate_size - request - 1));
  *segment = uint16_t(top.seg + 1);
  return true;
}

bool DOS_ResizeMemory(uint16_t segment, uint16_t* blocks) {
  const MCB m{uint16_t(segment - 1)};
  if (segment < 1 || !m.valid()) {
    DOS_SetError(DOSERR_MCB_DESTROYED);
    return false;
  }
  if (!DOS_CompressMemory()) return false;
  const uint16_t request = *blocks;
  const uint16_t total = m.size();
  if (request == total) {
    m.set_owner(DOS_GetCurrentPSP());
    return true;
  }
  if (request < total) {
    make_mcb(uint16_t(segment + request), m.type(), MCB_FREE, uint16_t(total - request - 1));
    m.set_size(request);
    if (m.type() == MCB_LAST) m.set_type(MCB_NORMAL);
    m.set_owner(DOS_GetCurrentPSP());
    return DOS_CompressMemory();
  }
  // Growing: into the free block behind, if there is one.
  MCB n{0};
  const bool last = m.type() == MCB_LAST;
  bool next_free = false;
  if (!last) {
    if (!m.next(&n)) return corrupt_chain("resize");
    next_free = n.owner() == MCB_FREE;
  }
  const uint32_t available = next_free ? uint32_t(total) + n.size() + 1 : total;
  if (request < available) {
    const uint8_t type = next_free ? n.type() : m.type();
    m.set_size(request);
    make_mcb(uint16_t(segment + request), type, MCB_FREE, uint16_t(available - request - 1));
    m.set_type(MCB_NORMAL);
    m.set_owner(DOS_GetCurrentPSP());
    return true;
  }
  // The block stays grown to what there is.
  if (next_free) m.set_type(n.type());
  m.set_size(uint16_t(available));
  m.set_owner(DOS_GetCurrentPSP());
  if (available == request) return true;
  *blocks = uint16_t(available);
  DOS_SetError(DOSERR_INSUFFICIENT_MEMORY);
  return false;
}

bool DOS_FreeMemory(uint16_t segment) {
  const MCB m{uint16_t(segment - 1)};
  if (segment < 0x170 || !m.valid()) {
    DOS_SetError(DOSERR_MB_ADDRESS_INVALID);
    return false;
  }
  m.set_owner(MCB_FREE);
  return true;
}

void DOS_FreeProcessMemory(uint16_t pspseg) {
  MCB m{dos.firstMCB};
  if (!m.valid()) {
    corrupt_chain("freeing a program's memory");
    return;
  }
  for (;;) {
    if (m.owner() == pspseg) m.set_owner(MCB_FREE);
    if (m.type() == MCB_LAST) break;
    if (!m.next(&m)) {
      corrupt_chain("freeing a program's memory");
      return;
    }
  }
  const uint16_t umb_start = dos_infoblock.GetStartOfUMBChain();
  if (umb_start == UMB_START_SEG) {
    // The whole upper chain, its last block ("Z") included.
    MCB u{umb_start};
    while (u.valid()) {
      if (u.owner() == pspseg) u.set_owner(MCB_FREE);
      if (u.type() == MCB_LAST || !u.next(&u)) break;
    }
  }
  DOS_CompressMemory();
}

uint16_t DOS_GetMemAllocStrategy() { return memAllocStrategy; }

bool DOS_SetMemAllocStrategy(uint16_t strat) {
  if ((strat & 0x3f) > 2) return false;
  memAllocStrategy = strat;
  return true;
}

void DOS_BuildUMBChain(bool umb_active, bool ems_active) {
  auto no_umbs = [] {
    dos_infoblock.SetStartOfUMBChain(0xffff);
    dos_infoblock.SetUMBChainState(0);
  };
  if (!umb_active || IS_TANDY_ARCH()) {
    no_umbs();
    return;
  }
  // The end of the conventional chain: its last MCB, or the link MCB an
  // earlier build left, when the chain runs into it.
  auto is_link = [](const MCB& l) {
    char name[8];
    l.get_name(name);
    return l.type() == MCB_NORMAL && l.owner() == MCB_DOS && uint32_t(l.seg) + l.size() == UMB_LINK_END &&
           std::memcmp(name, LINK_MCB_NAME, 8) == 0;
  };
  MCB m{dos.firstMCB};
  bool intact = m.valid();
  while (intact && m.type() != MCB_LAST && !is_link(m)) intact = m.next(&m);
  if (!intact) {
    corrupt_chain("building the upper memory chain");
    no_umbs();
    return;
  }
  if (is_link(m)) {  // linked by an earlier build: keep it so
    dos_infoblock.SetStartOfUMBChain(m.seg);
    dos_infoblock.SetUMBChainState(1);
    return;
  }
  const uint32_t link_seg = uint32_t(m.seg) + m.size() + 1;
  if (link_seg >= UMB_LINK_END) {
    corrupt_chain("building the upper memory chain");
    no_umbs();
    return;
  }
  const MCB link{uint16_t(link_seg)};
  dos_infoblock.SetStartOfUMBChain(link.seg);
  dos_infoblock.SetUMBChainState(0);
  if (is_link(link)) return;  // built before, not linked: keep its blocks
  make_mcb(0xd000, MCB_LAST, MCB_FREE, ems_active ? 0x0fff : 0x1fff);
  make_mcb(link.seg, MCB_NORMAL, MCB_DOS, uint16_t(UMB_LINK_END - link.seg));
  link.set_name(LINK_MCB_NAME);
}

bool DOS_LinkUMBsToMemChain(uint16_t linkstate) {
  const uint16_t umb_start = dos_infoblock.GetStartOfUMBChain();
  if (umb_start != UMB_START_SEG) return false;
  if ((linkstate & 1) == (dos_infoblock.GetUMBChainState() & 1)) return true;
  MCB prev{0};
  MCB m{dos.firstMCB};
  if (!m.valid()) return corrupt_chain("linking upper memory");
  while (m.type() != MCB_LAST && m.seg != umb_start) {
    prev = m;
    if (!m.next(&m)) return corrupt_chain("linking upper memory");
  }
  switch (linkstate) {
    case 1:
      if (m.type() == MCB_LAST) {
        m.set_type(MCB_NORMAL);
        dos_infoblock.SetUMBChainState(1);
      }
      return true;
    case 0:
      if (m.seg == umb_start && prev.seg && prev.type() == MCB_NORMAL) prev.set_type(MCB_LAST);
      dos_infoblock.SetUMBChainState(0);
      return true;
    default:
      GFX_ShowMsg("Invalid link state %x when reconfiguring MCB chain", unsigned(linkstate));
      return false;
  }
}
