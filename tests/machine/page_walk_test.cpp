// The page walk with hand-built page tables: link classes by architecture
// type and privilege, error codes, accessed and dirty bits, checked slots,
// read-only links, and nested faults played by a fake guest handler.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/lazyflags.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "machine/recording_handler.h"
#include "runtime/vorlen.h"
#include "support/guest_memory.h"

namespace {

// Builds a page directory and page tables by hand in guest RAM, turns paging on, and makes guest
// reads and writes to see what the page walk does with them. The fixture puts fake_guest in place
// of the fault runner, so a delivered fault is recorded in faults and then passed to
// guest_handler, where a test repairs the tables, nests another fault or stops. Afterwards the
// tests compare the recorded faults, the bits in the table entries, the data in physical memory
// and the cached link. The CPU, paging and cache state is global, so table-driven tests empty the
// cache and set the privilege for each case.
constexpr uint32_t P = 1, W = 2, U = 4, A = 0x20, D = 0x40;
constexpr PhysAddr kDir = 0x10000;
constexpr PhysAddr kTables = 0x11000;  // table i at kTables + i * 4 KB
constexpr LinearAddr kLin = 0x5000;    // the page under test
constexpr Bitu kFrame = 0x200;         // its physical page
constexpr LinearAddr kCode = 0x1000;   // where CS:EIP points: JMP $

struct Fault {
  LinearAddr cr2;
  Bitu error;
};

// The guest's page-fault handler, played by the test.
std::vector<Fault> faults;
std::function<void()> guest_handler;

// The fault is recorded before the handler runs, so a handler can count itself through
// faults.size(). With no handler set, the fault returns with the tables unchanged.
void fake_guest(Bitu error) {
  faults.push_back({LinearAddr(paging.cr2), error});
  if (guest_handler) guest_handler();
}

// One four-byte entry covers 4 MB: 0x5000 uses the entry at 0x10000, and 0x400000 the one at
// 0x10004.
PhysAddr PdeAddr(LinearAddr lin) { return kDir + (lin >> 22) * 4; }
// The tables lie one after another, so the directory index picks the 4 KB table and the next ten
// bits pick the entry. For 0x5000 that is table 0, entry 5, at 0x11014.
PhysAddr PteAddr(LinearAddr lin) { return kTables + (lin >> 22) * 0x1000 + ((lin >> 12) & 0x3ff) * 4; }

// Clean: linked by a read while the dirty bit is clear; the first write
// walks again.
enum class Link { None, Full, Clean, ReadOnly };
// The tests compare the returned pointers, not the text. That works because both sides come from
// this function, so equal links give the same literal, and a failure prints a readable word.
const char* Name(Link l) {
  switch (l) {
    case Link::None: return "none";
    case Link::Full: return "full";
    case Link::Clean: return "clean";
    case Link::ReadOnly: return "read-only";
  }
  return "?";
}

// The saved members are initialized before the constructor body changes the globals they copy, and
// the destructor puts those values back. Memory is declared first, so it is set up before the
// cache is sampled.
class PageWalkTest : public ::testing::Test {
protected:
  GuestMemory memory{16};
  PAGING_FaultRunner saved_runner = paging_fault_runner;
  CPU_Decoder* saved_decoder = cpudecoder;
  Bitu saved_arch = CPU_ArchitectureType;
  // No test touches this page, so its read handler stands for "not linked" when LinkOf compares
  // handlers.
  PageHandler* unlinked = paging.tlb.readhandler[0x77777];

  // The code page and its tables are written through physical addresses before paging goes on, so
  // the first translated access already finds a valid directory.
  PageWalkTest() {
    faults.clear();
    guest_handler = nullptr;
    paging_fault_runner = &fake_guest;
    Map(kCode, kCode >> 12, P | W | U);
    // Stored low byte first, this is EB FE, a jump to itself, so a decoder run that executes it is
    // still at the same CS:EIP afterwards.
    phys_writew(kCode, 0xfeeb);
    SegSet16(cs, 0);
    reg_eip = kCode;
    PAGING_SetDirBase(kDir);
    PAGING_Enable(true);
  }
  // Handlers often capture a test's local variables by reference, and those are gone by now, so
  // guest_handler must be emptied as well as the globals restored.
  ~PageWalkTest() override {
    paging_fault_runner = saved_runner;
    cpudecoder = saved_decoder;
    CPU_ArchitectureType = saved_arch;
    cpu.cpl = 0;
    cpu.access_privilege = 3;
    guest_handler = nullptr;
  }

  // Writes both entries whole, which also clears accessed and dirty bits left by an earlier case.
  // Map(0x5000, 0x200, P | W | U) stores 0x11007 at 0x10000 and 0x200007 at 0x11014. The directory
  // entry is shared by the whole 4 MB region, including the code page, and the cache is not
  // touched: an existing link stays until it is cleared.
  void Map(LinearAddr lin, Bitu frame, uint32_t pte, uint32_t pde = P | W | U) {
    phys_writed(PdeAddr(lin), (kTables + (lin >> 22) * 0x1000) | pde);
    phys_writed(PteAddr(lin), uint32_t(frame << 12) | pte);
  }
  uint32_t Pte(LinearAddr lin) const { return phys_readd(PteAddr(lin)); }
  uint32_t Pde(LinearAddr lin) const { return phys_readd(PdeAddr(lin)); }

  // The order of the checks matters. A page without a read link is None; a host write pointer
  // means Full; without one, the write handler tells whether the first write still has to walk
  // (Clean) or goes to a handler of its own (ReadOnly). A page with no host write pointer but its
  // own write handler therefore also reads as ReadOnly.
  Link LinkOf(LinearAddr lin) const {
    const Bitu page = lin >> 12;
    if (paging.tlb.readhandler[page] == unlinked) return Link::None;
    if (paging.tlb.write[page]) return Link::Full;
    return paging.tlb.writehandler[page] == unlinked ? Link::Clean : Link::ReadOnly;
  }

  // The cases expect an access to count as user only when both values are 3; CPL 3 with access
  // privilege 0 is a supervisor access.
  void Privilege(Bitu cpl, Bitu access_privilege = 3) {
    cpu.cpl = cpl;
    cpu.access_privilege = access_privilege;
  }

  static std::string Describe(std::vector<Fault> const& list) {
    std::string out;
    for (auto const& f : list) out += "#PF(" + std::to_string(f.error) + ") ";
    return out;
  }
};

// One row is one byte access to kLin + 0x123. The link and dirty columns describe the state after
// the access has completed, which includes completing after a fault.
struct ClassCase {
  const char* name;
  uint32_t pde, pte;  // U and W bits; P is added
  Bitu cpl, access_privilege, arch;
  bool write;
  int error;  // -1: no fault
  Link link;  // the cache entry after the access
  bool dirty;
};

// No guest handler is set, so a fault changes nothing in the tables and the access then goes
// ahead. That is why rows with an error still expect the data to arrive and a link to exist: a
// user read through a supervisor entry records error 5, returns 0x5c and leaves a clean link.
TEST_F(PageWalkTest, LinkClassesByTypePrivilegeAndRights) {
  const ClassCase cases[] = {
      {"user page, user read", U | W, U | W, 3, 3, 0x45, false, -1, Link::Clean, false},
      {"user page, user write", U | W, U | W, 3, 3, 0x45, true, -1, Link::Full, true},
      {"486 rules: supervisor table entry", U | W, W, 3, 3, 0x45, false, 5, Link::Clean, false},
      {"386 rules: supervisor table entry", U | W, W, 3, 3, 0x35, false, 5, Link::Clean, false},
      {"386 rules: supervisor directory entry", W, U | W, 3, 3, 0x35, false, 5, Link::Clean, false},
      {"386 rules: both supervisor", W, W, 3, 3, 0x35, false, 5, Link::Clean, false},
      {"386 slow rules: supervisor table entry", U | W, W, 3, 3, 0x30, false, 5, Link::Clean, false},
      {"mixed type: supervisor directory entry", W, U | W, 3, 3, 0xff, false, 5, Link::Clean, false},
      {"supervisor on a slow type re-checks", U | W, W, 0, 3, 0x45, false, -1, Link::None, false},
      {"supervisor on the mixed type links", W, W, 0, 3, 0xff, false, -1, Link::Clean, false},
      {"supervisor write on the mixed type", W, W, 0, 3, 0xff, true, -1, Link::Full, true},
      {"user read of a read-only page, slow", U | W, U, 3, 3, 0x45, false, -1, Link::ReadOnly, false},
      {"user write of a read-only page, slow", U | W, U, 3, 3, 0x45, true, 7, Link::Full, true},
      {"user write of a read-only page, 386", U | W, U, 3, 3, 0x35, true, 7, Link::Full, true},
      {"user read of a read-only page, 386", U | W, U, 3, 3, 0x35, false, -1, Link::Clean, false},
      {"supervisor write of a read-only page, slow", U | W, U, 0, 3, 0x45, true, -1, Link::ReadOnly, true},
      {"supervisor write of a read-only page, 386", U | W, U, 0, 3, 0x35, true, -1, Link::Full, true},
      {"read-only directory entry", U, U | W, 3, 3, 0x45, true, 7, Link::Full, true},
      {"CPL 1 is supervisor", U | W, W, 1, 3, 0x45, false, -1, Link::None, false},
      {"descriptor access at CPL 3 is supervisor", U | W, W, 3, 0, 0x45, false, -1, Link::None, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Map changes only the tables. Without this, the link from the previous row could serve the
    // access and no walk would take place.
    PAGING_ClearTLB();
    faults.clear();
    Map(kLin, kFrame, P | c.pte, P | c.pde);
    phys_writeb(PhysAddr(kFrame << 12) + 0x123, 0x5c);
    CPU_ArchitectureType = c.arch;
    Privilege(c.cpl, c.access_privilege);
    if (c.write) {
      mem_writeb(kLin + 0x123, 0xab);
      EXPECT_EQ(phys_readb(PhysAddr(kFrame << 12) + 0x123), 0xab);
    } else {
      EXPECT_EQ(mem_readb(kLin + 0x123), 0x5c);
    }
    if (c.error < 0) {
      EXPECT_TRUE(faults.empty()) << Describe(faults);
    } else {
      // An ASSERT leaves the test here, so faults[0] is not read from an empty list.
      ASSERT_EQ(faults.size(), 1u) << Describe(faults);
      // The code adds 1 for a present page, 2 for a write and 4 for user mode: a user write to a
      // read-only page gives 7, a user read of a supervisor page 5.
      EXPECT_EQ(faults[0].error, Bitu(c.error));
      EXPECT_EQ(faults[0].cr2, kLin + 0x123);
    }
    EXPECT_EQ(Name(LinkOf(kLin)), Name(c.link));
    // This holds for the rows that expect no link too: a walk that caches nothing still marks both
    // entries as accessed.
    EXPECT_TRUE(Pde(kLin) & A);
    EXPECT_TRUE(Pte(kLin) & A);
    EXPECT_EQ((Pte(kLin) & D) != 0, c.dirty);
    Privilege(0);
  }
}

TEST_F(PageWalkTest, AWriteAfterAReadWalksAgainToSetTheDirtyBit) {
  struct {
    const char* name;
    uint32_t pte;
    Bitu cpl, arch;
    Link after_read, after_write;
    int write_error;  // -1: none
  } const cases[] = {
      {"user page", P | W | U, 3, 0xff, Link::Clean, Link::Full, -1},
      {"supervisor page", P | W, 0, 0x35, Link::Clean, Link::Full, -1},
      {"read-only page, supervisor, slow type", P | U, 0, 0x45, Link::ReadOnly, Link::ReadOnly, -1},
      {"read-only page, user, 386", P | U, 3, 0x35, Link::Clean, Link::Full, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PAGING_ClearTLB();
    faults.clear();
    Map(kLin, kFrame, c.pte);
    // Clears the value that the previous case wrote, which the first read would otherwise return.
    phys_writed(PhysAddr(kFrame << 12) + 0x20, 0);
    CPU_ArchitectureType = c.arch;
    // Only the read-only page written by a user on the 386 type reaches this handler. It ORs the
    // bit in, so the accessed bit set by the earlier read survives.
    Privilege(c.cpl);
    // The handler of the protection fault makes the page writable.
    guest_handler = [] { phys_writed(PteAddr(kLin), phys_readd(PteAddr(kLin)) | W); };
    EXPECT_EQ(mem_readd(kLin + 0x20), 0u);
    // A read may set the accessed bit but must leave the dirty bit clear, or the later write would
    // have nothing to record.
    EXPECT_EQ(Pte(kLin) & (A | D), A);
    EXPECT_EQ(Name(LinkOf(kLin)), Name(c.after_read));
    mem_writed(kLin + 0x20, 0x600d600d);
    EXPECT_EQ(phys_readd(PhysAddr(kFrame << 12) + 0x20), 0x600d600du);
    EXPECT_EQ(Pte(kLin) & (A | D), A | D);
    EXPECT_EQ(Name(LinkOf(kLin)), Name(c.after_write));
    if (c.write_error < 0) {
      EXPECT_TRUE(faults.empty()) << Describe(faults);
    } else {
      ASSERT_EQ(faults.size(), 1u) << Describe(faults);
      EXPECT_EQ(faults[0].error, Bitu(c.write_error));
    }
    // A dirty page links fully on its first read.
    PAGING_ClearTLB();
    EXPECT_EQ(mem_readd(kLin + 0x20), 0x600d600du);
    // The read-only case is left out because its page stays read-only however dirty it is.
    if (c.after_read == Link::Clean) {
      EXPECT_EQ(Name(LinkOf(kLin)), Name(Link::Full));
    }
    Privilege(0);
  }
}

TEST_F(PageWalkTest, NotPresentFaultsCarryUserBitOnlyAtCpl3) {
  struct {
    bool dir_missing;
    Bitu cpl;
    bool write;
    Bitu error;
  } const cases[] = {
      {true, 0, false, 0}, {true, 0, true, 2}, {true, 3, false, 4}, {true, 3, true, 6},
      {false, 0, false, 0}, {false, 3, true, 6}, {false, 1, false, 0}, {false, 2, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.dir_missing ? "directory" : "table") << " cpl " << c.cpl
                                    << (c.write ? " write" : " read"));
    PAGING_ClearTLB();
    faults.clear();
    // The other rights are granted, so the missing present bit is the only cause of the fault, and
    // bit 0 of the error code stays clear.
    Map(kLin, kFrame, W | U);  // table entry without P
    // This must follow Map, which writes a present directory entry.
    if (c.dir_missing) phys_writed(PdeAddr(kLin), 0);
    // Both levels are repaired, so the same handler serves a missing directory entry and a missing
    // table entry.
    guest_handler = [&] {
      phys_writed(PdeAddr(kLin), kTables | P | W | U);
      phys_writed(PteAddr(kLin), uint32_t(kFrame << 12) | P | W | U);
    };
    Privilege(c.cpl);
    phys_writed(PhysAddr(kFrame << 12) + 8, 0x11223344);
    if (c.write) {
      mem_writed(kLin + 8, 0xcafebabe);
      EXPECT_EQ(phys_readd(PhysAddr(kFrame << 12) + 8), 0xcafebabeu);
    } else {
      EXPECT_EQ(mem_readd(kLin + 8), 0x11223344u);
    }
    ASSERT_EQ(faults.size(), 1u) << Describe(faults);
    EXPECT_EQ(faults[0].error, c.error);
    EXPECT_EQ(faults[0].cr2, kLin + 8);
    Privilege(0);
  }
}

// The checked calls return true when the access faults and leave the fault in cpu.pending_fault
// and CR2 for the caller. They do not go through the fault runner, so the faults list has to stay
// empty.
TEST_F(PageWalkTest, CheckedSlotsPrepareTheFaultInstead) {
  struct {
    const char* name;
    uint32_t pte;
    Bitu cpl;
    bool write;
    bool faults;
    Bitu error;
  } const cases[] = {
      {"present user page", P | W | U, 3, false, false, 0},
      {"not present, user write", W | U, 3, true, true, 6},
      {"not present, CPL 1 read", W | U, 1, false, true, 0},
      {"supervisor page, user read", P | W, 3, false, true, 5},
      {"read-only page, user write", P | U, 3, true, true, 7},
      {"read-only page, supervisor write", P | U, 0, true, false, 0},
  };
  CPU_ArchitectureType = 0x45;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PAGING_ClearTLB();
    Map(kLin, kFrame, c.pte);
    Privilege(c.cpl);
    // Emptied so that a fault prepared for an earlier row cannot satisfy the checks of this one.
    cpu.pending_fault = {};
    paging.cr2 = 0;
    // The cache has just been cleared, so the page has the unlinked handler, which serves writes
    // as well as reads; the read lookup is enough for both.
    PageHandler* handler = get_tlb_readhandler(kLin + 0x10);
    uint16_t value = 0;
    const bool faulted = c.write ? handler->writew_checked(kLin + 0x10, 0x4242)
                                 : handler->readw_checked(kLin + 0x10, &value);
    EXPECT_EQ(faulted, c.faults);
    if (c.faults) {
      EXPECT_EQ(cpu.pending_fault.which, Bitu(EXCEPTION_PF));
      EXPECT_EQ(cpu.pending_fault.error, c.error);
      EXPECT_EQ(paging.cr2, kLin + 0x10);
      // A prepared fault must not leave a link behind, or the restarted access would skip the
      // walk.
      EXPECT_EQ(LinkOf(kLin), Link::None);
    } else if (c.write) {
      EXPECT_EQ(phys_readw(PhysAddr(kFrame << 12) + 0x10), 0x4242);
    }
    EXPECT_TRUE(faults.empty());
    Privilege(0);
  }
}

// A copy-on-write handler: a new frame with the old contents, writable.
void CopyOnWrite(LinearAddr lin, Bitu new_frame) {
  // Copies through host memory, so neither frame needs a mapping and no guest access takes place
  // inside the handler.
  std::memcpy(MemBase + (new_frame << 12), MemBase + (Bitu(kFrame) << 12), MEM_PAGESIZE);
  // The new entry has neither accessed nor dirty bit, and the cache is not flushed here. The
  // interrupted write lands in the new frame only if the walk reads the entry again after the
  // handler returns.
  phys_writed(PteAddr(lin), uint32_t(new_frame << 12) | P | W | U);
}

// The same user write is made once on an unlinked page and once through a read-only link left by a
// supervisor read. Both have to notice that the handler moved the page from frame 0x200 to 0x300.
TEST_F(PageWalkTest, WriteAfterCopyOnWriteLandsInTheNewFrame) {
  CPU_ArchitectureType = 0x45;
  for (bool linked_read_only_first : {false, true}) {
    SCOPED_TRACE(linked_read_only_first ? "through a read-only link" : "on first touch");
    PAGING_ClearTLB();
    faults.clear();
    Map(kLin, kFrame, P | U);
    std::memset(MemBase + (kFrame << 12), 0x11, MEM_PAGESIZE);
    if (linked_read_only_first) {
      Privilege(0);
      EXPECT_EQ(mem_readb(kLin), 0x11);  // supervisor read: read-only link
      ASSERT_EQ(LinkOf(kLin), Link::ReadOnly);
    }
    guest_handler = [] { CopyOnWrite(kLin, 0x300); };
    Privilege(3);
    mem_writew(kLin + 0x40, 0x7777);
    ASSERT_EQ(faults.size(), 1u) << Describe(faults);
    EXPECT_EQ(faults[0].error, 7u);
    EXPECT_EQ(phys_readw(0x300040), 0x7777);
    EXPECT_EQ(phys_readw(PhysAddr(kFrame << 12) + 0x40), 0x1111);  // the old frame is untouched
    // The walk adds its two bits to the handler's entry, giving 0x300067; writing back the entry
    // it read before the fault would bring the old frame back.
    EXPECT_EQ(Pte(kLin), 0x300000u | P | W | U | A | D);           // the handler's entry stays
    EXPECT_EQ(paging.tlb.phys_page[kLin >> 12], 0x300u);
    Privilege(0);
  }
}

TEST_F(PageWalkTest, ReadOnlyLinksTreatSupervisorAndUserWrites) {
  CPU_ArchitectureType = 0x45;
  Map(kLin, kFrame, P | U);
  EXPECT_EQ(mem_readb(kLin), 0);
  ASSERT_EQ(LinkOf(kLin), Link::ReadOnly);
  mem_writed(kLin + 4, 0x01020304);  // supervisor: stored, still read-only
  EXPECT_EQ(phys_readd(PhysAddr(kFrame << 12) + 4), 0x01020304u);
  EXPECT_EQ(LinkOf(kLin), Link::ReadOnly);
  EXPECT_TRUE(faults.empty());

  Privilege(3);
  // This handler is fetched once and called three times while the table entry changes beneath it.
  // The results differ because each checked write looks at the current entry, not at the rights
  // seen when the link was made.
  PageHandler* handler = get_tlb_writehandler(kLin);
  cpu.pending_fault = {};
  EXPECT_TRUE(handler->writeb_checked(kLin, 1));
  EXPECT_EQ(cpu.pending_fault.error, 7u);
  // With the present bit gone, the same user write reports 2 + 4 = 6 instead of 7.
  phys_writed(PteAddr(kLin), uint32_t(kFrame << 12) | U);
  EXPECT_TRUE(handler->writeb_checked(kLin, 1));
  EXPECT_EQ(cpu.pending_fault.error, 6u);
  // Now the write is allowed: it is stored at once and the read-only link is replaced by a full
  // one.
  phys_writed(PteAddr(kLin), uint32_t(kFrame << 12) | P | U | W);
  EXPECT_FALSE(handler->writeb_checked(kLin + 9, 0x99));
  EXPECT_EQ(phys_readb(PhysAddr(kFrame << 12) + 9), 0x99);
  EXPECT_EQ(LinkOf(kLin), Link::Full);
  EXPECT_TRUE(faults.empty());

  // A user write that the guest's handler does not fix goes ahead.
  PAGING_ClearTLB();
  // Makes the page read-only again with accessed and dirty clear, so the final check shows that
  // both were set anew.
  phys_writed(PteAddr(kLin), uint32_t(kFrame << 12) | P | U);
  Privilege(0);
  // A supervisor read sets up the read-only link that the user write then meets.
  mem_readb(kLin);
  Privilege(3);
  mem_writeb(kLin + 2, 0x22);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].error, 7u);
  EXPECT_EQ(phys_readb(PhysAddr(kFrame << 12) + 2), 0x22);
  // The write went through, so the page is dirty, yet the entry stays read-only because nobody
  // granted the write bit.
  EXPECT_EQ(Pte(kLin), uint32_t(kFrame << 12) | P | U | A | D);
}

TEST_F(PageWalkTest, ReadOnlyLinkWithoutHostMemoryWritesThroughTheHandler) {
  std::vector<HandlerCall> log;
  RecordingHandler recorder(log);
  // Physical frame 0x200 now belongs to the recorder, so the page has no host memory and its link
  // must pass accesses on to this handler.
  MEM_SetPageHandler(kFrame, 1, &recorder);
  CPU_ArchitectureType = 0x45;
  Map(kLin, kFrame, P | U);
  Map(kLin + 0x1000, 0xf0, P | U);  // system BIOS ROM
  const uint32_t rom = phys_readd(0xf0010);
  EXPECT_EQ(mem_readb(kLin + 0x10), 0x10);
  EXPECT_EQ(mem_readb(kLin + 0x1010), rom & 0xff);
  ASSERT_EQ(paging.tlb.read[kLin >> 12], nullptr);
  ASSERT_EQ(LinkOf(kLin + 0x1000), Link::ReadOnly);
  // Drops the calls made by the reads above, so that the log holds the writes alone.
  log.clear();

  mem_writeb(kLin + 0x20, 0x01);
  mem_writew(kLin + 0x22, 0x0203);
  mem_writed(kLin + 0x24, 0x04050607);
  EXPECT_FALSE(get_tlb_writehandler(kLin)->writew_checked(kLin + 0x28, 0x0809));
  // Each write arrives once, in its own width and with its linear address; neither a split into
  // bytes nor a translated address would match.
  EXPECT_EQ(log, (std::vector<HandlerCall>{{"writeb", kLin + 0x20, 0x01},
                                           {"writew", kLin + 0x22, 0x0203},
                                           {"writed", kLin + 0x24, 0x04050607},
                                           {"writew", kLin + 0x28, 0x0809}}));
  mem_writed(kLin + 0x1010, 0);
  EXPECT_EQ(phys_readd(0xf0010), rom);  // ROM stays ROM
  // The recorder is a local object, so the frame must stop pointing at it before the test returns.
  MEM_ResetPageHandler(kFrame, 1);
}

TEST_F(PageWalkTest, TablesOutsideRamReadAsNotPresent) {
  // A handler that leaves the entry missing gets the fault again, as the
  // restarted instruction would; here the second one puts the tables back.
  struct {
    const char* name;
    std::function<void()> setup;
  } const cases[] = {
      {"directory beyond RAM", [] { PAGING_SetDirBase(0xfffff000); }},
      {"directory just past RAM", [] { PAGING_SetDirBase(0x1000000); }},
      {"table beyond RAM", [] { phys_writed(PdeAddr(kLin), 0xffc00000 | P | W | U); }},
  };
  for (const auto& c : cases) {
    for (bool write : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (write ? " write" : " read"));
      // The previous round may have moved the directory, so it is put back before Map and the new
      // setup.
      PAGING_SetDirBase(kDir);
      Map(kLin, kFrame, P | W | U);
      phys_writed(kFrame << 12, 0x12345678);
      c.setup();
      faults.clear();
      guest_handler = [] {
        // The first fault returns with nothing repaired, which makes the walk raise the same fault
        // again; the second call repairs the tables and ends the repetition.
        if (faults.size() < 2) return;  // fixes nothing reachable
        PAGING_SetDirBase(kDir);
        phys_writed(PdeAddr(kLin), kTables | P | W | U);
      };
      uint32_t value = 0;
      // This checked read and the lookup below meet the unreachable tables too, but neither calls
      // the fault runner, so the count of two below comes from the plain access alone.
      EXPECT_TRUE(get_tlb_readhandler(kLin)->readd_checked(kLin, &value));
      Bitu page = kLin >> 12;
      EXPECT_FALSE(PAGING_MakePhysPage(page));
      EXPECT_EQ(page, kLin >> 12);
      if (write) mem_writed(kLin, 0x9abcdef0);
      else value = mem_readd(kLin);
      ASSERT_EQ(faults.size(), 2u);
      for (const Fault& f : faults) {
        EXPECT_EQ(f.cr2, kLin);
        EXPECT_EQ(f.error, write ? 2u : 0u);
      }
      EXPECT_EQ(write ? phys_readd(kFrame << 12) : value, write ? 0x9abcdef0u : 0x12345678u);
      PAGING_ClearTLB();
    }
  }
}

TEST_F(PageWalkTest, NestingBeyondTheQueueEndsTheEmulation) {
  int depth = 0;
  // Each level touches the next page of an unmapped region: 0x401000 from the first handler call,
  // 0x402000 from the second, and so on. The sixteenth call reads 0x410000, and that fault finds
  // the queue full and throws before a seventeenth call.
  guest_handler = [&] {
    depth++;
    mem_readb(0x400000 + LinearAddr(depth) * 0x1000);  // another page that is not mapped
  };
  try {
    mem_readb(0x400000);
    ADD_FAILURE() << "no E_Exit";
  } catch (EmulationEnded const& e) {
    EXPECT_STREQ(e.what(), "Page fault queue overflow: more than 16 nested page faults");
  }
  EXPECT_EQ(depth, int(PF_QUEUE_SIZE));
}

// However a nested run ends, its queue entry is given back: after an
// overflow stop, or a stop from inside the guest's handler, a fault runs as
// usual and all sixteen levels are free again.
TEST_F(PageWalkTest, AStoppedNestedRunGivesBackItsQueueEntry) {
  int depth = 0;
  auto nest_again = [&] {
    depth++;
    mem_readb(0x400000 + LinearAddr(depth) * 0x1000);  // another page that is not mapped
  };
  auto stop_inside = [&] {
    depth++;
    E_Exit("stop in the handler");
  };
  // Calls one and two fault again on 0x401000 and 0x402000; the third stops, so the exception has
  // to unwind three nested runs.
  auto nest_then_stop = [&] {
    if (++depth < 3) mem_readb(0x400000 + LinearAddr(depth) * 0x1000);
    else E_Exit("stop in the handler");
  };
  const struct {
    const char* name;
    std::function<void()> handler;
    const char* message;
  } cases[] = {
      {"overflow", nest_again, "Page fault queue overflow: more than 16 nested page faults"},
      {"stop at the first level", stop_inside, "stop in the handler"},
      {"stop at the third level", nest_then_stop, "stop in the handler"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    depth = 0;
    guest_handler = c.handler;
    try {
      mem_readb(0x400000);
      ADD_FAILURE() << "no E_Exit";
    } catch (EmulationEnded const& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The exception passed through the nested runs, and each must have put back the decoder it
    // replaced.
    EXPECT_EQ(cpudecoder, saved_decoder);

    // A following fault: the handler maps the page and the run ends at the
    // faulting instruction.
    SegSet16(cs, 0);
    reg_eip = kCode;
    Map(kLin, kFrame, W | U);
    std::vector<Bits> core_results;
    // Inside the handler cpudecoder is the fault's own decoder. It returns 0 while the entry is
    // absent and -1 once the page is present and execution is back at the faulting CS:EIP.
    guest_handler = [&] {
      core_results.push_back(cpudecoder());
      phys_writed(PteAddr(kLin), uint32_t(kFrame << 12) | P | W | U);
      core_results.push_back(cpudecoder());
    };
    mem_readb(kLin);
    EXPECT_EQ(core_results, (std::vector<Bits>{0, -1}));
    PAGING_ClearTLB();

    depth = 0;
    guest_handler = nest_again;
    EXPECT_THROW(mem_readb(0x400000), EmulationEnded);
    // A lost queue entry would show here as a smaller depth: with one of the sixteen still taken,
    // the overflow would come after 15 handler calls.
    EXPECT_EQ(depth, int(PF_QUEUE_SIZE));
  }
}

// The nested run must not leak into the interrupted access: the handler changes the lazy flags and
// runs with another decoder and access privilege, and all three have to be back afterwards.
TEST_F(PageWalkTest, FaultRunsOnTheFaultDecoderAndRestoresState) {
  Map(kLin, kFrame, W | U);
  lflags.res = 0x1234;
  Privilege(0, 0);  // as while the CPU reads a descriptor
  std::vector<Bits> core_results;
  guest_handler = [&] {
    EXPECT_NE(cpudecoder, saved_decoder);
    EXPECT_EQ(cpu.access_privilege, 3u);
    lflags.res = 0;
    // This call has to come before the entry is repaired; it shows that being at the right CS:EIP
    // is not enough to end the run.
    core_results.push_back(cpudecoder());  // entry still absent
    phys_writed(PteAddr(kLin), uint32_t(kFrame << 12) | P | W | U);
    core_results.push_back(cpudecoder());  // present, back at CS:EIP
  };
  mem_readb(kLin);
  EXPECT_EQ(core_results, (std::vector<Bits>{0, -1}));
  EXPECT_EQ(lflags.res, 0x1234u);
  EXPECT_EQ(cpudecoder, saved_decoder);
  EXPECT_EQ(cpu.access_privilege, 0u);
}

TEST_F(PageWalkTest, DwordAcrossIntoAMissingPage) {
  Map(kLin, kFrame, P | W | U);
  Map(kLin + 0x1000, kFrame + 1, W | U);
  // The upper half of this dword spills into the next frame at 0x201000, and the following write
  // replaces it with 0x3333. The dword read at 0x5ffe thus takes 0x1111 from the first page and
  // 0x3333 from the second.
  phys_writed(PhysAddr(kFrame << 12) + 0xffe, 0x22221111);
  phys_writed(PhysAddr((kFrame + 1) << 12), 0x44443333);
  guest_handler = [] { phys_writed(PteAddr(kLin + 0x1000), uint32_t((kFrame + 1) << 12) | P | W | U); };
  EXPECT_EQ(mem_readd(kLin + 0xffe), 0x33331111u);
  ASSERT_EQ(faults.size(), 1u);
  // CR2 holds 0x6000, the first byte in the missing page, not 0x5ffe where the dword starts.
  EXPECT_EQ(faults[0].cr2, kLin + 0x1000);
}

TEST_F(PageWalkTest, RecompilerEntryPoints) {
  Map(kLin, kFrame, P | W | U);
  Bitu page = kLin >> 12;
  // The argument is both input and output: linear page 5 goes in and physical page 0x200 comes
  // out.
  EXPECT_TRUE(PAGING_MakePhysPage(page));
  EXPECT_EQ(page, kFrame);
  EXPECT_EQ(Pte(kLin) & (A | D), 0u);  // no accessed bits from a lookup

  // Unlike the lookup, this links the page as a read would and sets the accessed bits. It returns
  // true when it made a link, so the second call below, on a page already linked, returns false.
  EXPECT_TRUE(PAGING_ForcePageInit(kLin + 4));
  EXPECT_EQ(LinkOf(kLin), Link::Clean);
  EXPECT_EQ(Pte(kLin) & (A | D), A);
  EXPECT_TRUE(Pde(kLin) & A);
  EXPECT_FALSE(PAGING_ForcePageInit(kLin));

  // Page 0x600 lies in the second 4 MB, whose directory entry this test does not fill in; a failed
  // lookup must leave the argument as it was.
  Bitu absent = 0x600;
  EXPECT_FALSE(PAGING_MakePhysPage(absent));
  EXPECT_EQ(absent, 0x600u);

  PAGING_SetDirBase(kDir);  // a CR3 write with paging on empties the cache
  EXPECT_EQ(LinkOf(kLin), Link::None);
}

}  // namespace
