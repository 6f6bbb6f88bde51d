// The MCB chain and the upper memory blocks.
//
// Every walk steps to ever higher segments: a successor at or below its MCB
// (a size that wraps at 16 bits) is a corrupt chain, so no walk can loop.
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
  // The successor; a corrupt chain ends the emulation.
  MCB next() const {
    const uint32_t n = uint32_t(seg) + size() + 1;
    if (n > 0xffff) E_Exit("Corrupt MCB chain");
    MCB successor{uint16_t(n)};
    if (!successor.valid()) E_Exit("Corrupt MCB chain");
    return successor;
  }
};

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

void DOS_CompressMemory() {
  MCB m{dos.firstMCB};
  while (m.type() != MCB_LAST) {
    const MCB n = m.next();
    if (m.owner() == MCB_FREE && n.owner() == MCB_FREE) {
      m.set_size(uint16_t(m.size() + n.size() + 1));
      m.set_type(n.type());
    } else {
      m = n;
    }
  }
}

bool DOS_AllocateMemory(uint16_t* segment, uint16_t* blocks) {
  DOS_CompressMemory();
  const uint16_t request = *blocks;
  uint16_t strategy = memAllocStrategy;
  const uint16_t umb_start = dos_infoblock.GetStartOfUMBChain();
  char name[8];
  MCB{uint16_t(DOS_GetCurrentPSP() - 1)}.get_name(name);

  MCB m{dos.firstMCB};
  if (umb_start == UMB_START_SEG && (strategy & 0xc0)) m.seg = umb_start;
  if (!m.valid()) E_Exit("Corrupt MCB chain");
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
        make_mcb(uint16_t(m.seg + request + 1), m.type(), MCB_FREE, uint16_t(size - request - 1));
        m.set_size(request);
        m.set_type(MCB_NORMAL);
        give_to_psp(m, name);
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
    m = m.next();
  }

  if (!have_candidate) {
    *blocks = bigsize;
    DOS_SetError(DOSERR_INSUFFICIENT_MEMORY);
    return false;
  }
  if ((strategy & 0x3f) == 1) {
    make_mcb(uint16_t(candidate.seg + request + 1), candidate.type(), MCB_FREE,
             uint16_t(candidate_size - request - 1));
    candidate.set_size(request);
    candidate.set_type(MCB_NORMAL);
    give_to_psp(candidate, name);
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

bool DOS_FreeMemory(uint16_t segment) {
  const MCB m{uint16_t(segment - 1)};
  if (segment < 0x170 || !m.valid()) {
    DOS_SetError(DOSERR_MB_ADDRESS_INVALID);
    return false;
  }
  m.set_owner(MCB_FREE);
  return true;
}

uint16_t DOS_GetMemAllocStrategy() { return memAllocStrategy; }

bool DOS_SetMemAllocStrategy(uint16_t strat) {
  if ((strat & 0x3f) > 2) return false;
  memAllocStrategy = strat;
  return true;
}

void DOS_BuildUMBChain(bool umb_active, bool ems_active) {
  if (!umb_active || IS_TANDY_ARCH()) {
    dos_infoblock.SetStartOfUMBChain(0xffff);
    dos_infoblock.SetUMBChainState(0);
    return;
  }
  // The end of the conventional chain: its last MCB, or the link MCB an
  // earlier build left, when the chain runs into it.
  MCB m{dos.firstMCB};
  if (!m.valid()) E_Exit("Corrupt MCB chain");
  auto is_link = [](const MCB& l) {
    char name[8];
    l.get_name(name);
    return l.type() == MCB_NORMAL && l.owner() == MCB_DOS && uint32_t(l.seg) + l.size() == UMB_LINK_END &&
           std::memcmp(name, LINK_MCB_NAME, 8) == 0;
  };
  while (m.type() != MCB_LAST && !is_link(m)) m = m.next();
  if (is_link(m)) {  // linked by an earlier build: keep it so
    dos_infoblock.SetStartOfUMBChain(m.seg);
    dos_infoblock.SetUMBChainState(1);
    return;
  }
  const uint32_t link_seg = uint32_t(m.seg) + m.size() + 1;
  if (link_seg >= UMB_LINK_END) E_Exit("Corrupt MCB chain");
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
  if (!m.valid()) E_Exit("Corrupt MCB chain");
  while (m.type() != MCB_LAST && m.seg != umb_start) {
    prev = m;
    m = m.next();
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
    default: return false;
  }
}
