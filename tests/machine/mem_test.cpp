// Guest memory: access splitting, RAM/ROM/holes, A20, block and string
// functions, the frame-buffer windows, port 92h and the page allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/vorlen.h"
#include "support/guest_memory.h"
#include "machine/recording_handler.h"

namespace {

// Checks guest memory by making linear accesses and comparing the outcome with the physical bytes
// underneath, read through the phys_ functions or MemBase, or with the calls a RecordingHandler
// logged. A page keeps the handler it was linked to, so tests that change the handler of a page
// already in use clear the TLB before touching it again. The allocator tests work on a 2 MB
// memory, where a handle is the number of an allocation's first page and the following pages are
// found by walking the chain. Fixtures build a new GuestMemory for each test, so contents and
// allocations do not carry over.
constexpr Bitu kPageA = 0x200;  // two recording pages, physical = linear
// 200h << 12 is 200000h: inside the fixture's 16 MB and above 10FFFFh, so the A20 wrap does not
// touch these pages.
constexpr LinearAddr kBase = LinearAddr(kPageA) << 12;

// The order of the members matters: log is built before the handler that writes into it, and
// memory, declared first, is destroyed last.
class MemTest : public ::testing::Test {
protected:
  GuestMemory memory{16};
  std::vector<HandlerCall> log;
  RecordingHandler handler{log};

  // Without clearing the TLB, a page that was already linked would go on using its earlier handler
  // and the log would stay empty.
  void InstallRecorder(Bitu page, Bitu pages = 2) {
    MEM_SetPageHandler(page, pages, &handler);
    PAGING_ClearTLB();
  }
};

// One access at kBase + offset with the handler calls it must cause, in order. For a read, the
// last field of a call is the value the handler returned.
struct SplitCase {
  LinearAddr offset;
  int width;
  std::vector<HandlerCall> reads;   // what mem_read* calls
  std::vector<HandlerCall> writes;  // what mem_write* of 0x11223344 calls
};

TEST_F(MemTest, AccessesSplitOnlyWherePageEndsCutThem) {
  InstallRecorder(kPageA);
  const LinearAddr a = kBase;
  // A word at FFEh ends with the page and stays one call. A dword at FFDh has three bytes on the
  // first page and one on the next, so it becomes four byte calls in ascending order, the lowest
  // byte first.
  const SplitCase cases[] = {
      {0xffe, 2, {{"readw", a + 0xffe, 0xfffe}}, {{"writew", a + 0xffe, 0x3344}}},
      {0xfff, 2,
       {{"readb", a + 0xfff, 0xff}, {"readb", a + 0x1000, 0x00}},
       {{"writeb", a + 0xfff, 0x44}, {"writeb", a + 0x1000, 0x33}}},
      {0xffc, 4, {{"readd", a + 0xffc, 0xfffefdfc}}, {{"writed", a + 0xffc, 0x11223344}}},
      {0xffd, 4,
       {{"readb", a + 0xffd, 0xfd}, {"readb", a + 0xffe, 0xfe}, {"readb", a + 0xfff, 0xff},
        {"readb", a + 0x1000, 0x00}},
       {{"writeb", a + 0xffd, 0x44}, {"writeb", a + 0xffe, 0x33}, {"writeb", a + 0xfff, 0x22},
        {"writeb", a + 0x1000, 0x11}}},
      {0x123, 1, {{"readb", a + 0x123, 0x23}}, {{"writeb", a + 0x123, 0x44}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << std::hex << c.offset << " width " << c.width);
    const LinearAddr addr = a + c.offset;
    log.clear();
    Bitu value = c.width == 1 ? mem_readb(addr) : c.width == 2 ? mem_readw(addr) : mem_readd(addr);
    EXPECT_EQ(log, c.reads);
    Bitu expected = 0;
    // Builds the little-endian value from the handler's byte pattern, so a split read must also
    // join its bytes in the right order: at FFDh, FDh, FEh, FFh and 00h give 00FFFEFDh.
    for (int i = 0; i < c.width; i++) expected |= RecordingHandler::pattern(addr + i) << (8 * i);
    EXPECT_EQ(value, expected);
    log.clear();
    if (c.width == 1) mem_writeb(addr, 0x44);
    else if (c.width == 2) mem_writew(addr, 0x3344);
    else mem_writed(addr, 0x11223344);
    EXPECT_EQ(log, c.writes);
  }
}

TEST_F(MemTest, CheckedUnalignedAccessStopsAtFirstFaultingByte) {
  // Page A is plain RAM, page A+1 records and faults once linked (the first
  // touch of an unlinked page links it and makes the plain access).
  InstallRecorder(kPageA + 1, 1);
  // Links the recording page while faults are still off; from here on, checked accesses to it
  // reach the handler.
  mem_readb(kBase + 0x1000);
  log.clear();
  handler.faults = true;
  const LinearAddr addr = kBase + 0xffe;
  uint32_t value = 0xdeadbeef;
  EXPECT_TRUE(mem_unalignedreadd_checked(addr, &value));
  // Two bytes had been read from page A before the third one faulted, yet the caller's value is
  // untouched: the result is stored only after the whole read succeeds.
  EXPECT_EQ(value, 0xdeadbeefu);
  EXPECT_EQ(log, (std::vector<HandlerCall>{{"readb_checked", kBase + 0x1000, 0}}));

  log.clear();
  EXPECT_TRUE(mem_unalignedwrited_checked(addr, 0x11223344));
  EXPECT_EQ(mem_readw(addr), 0x3344);  // bytes before the fault stay written
  // 22h is the third byte of 11223344h, the first one on the faulting page. The fourth is not
  // tried.
  EXPECT_EQ(log, (std::vector<HandlerCall>{{"writeb_checked", kBase + 0x1000, 0x22}}));

  handler.faults = false;
  log.clear();
  uint16_t word = 0;
  EXPECT_FALSE(mem_unalignedreadw_checked(kBase + 0xfff, &word));
  // The low byte comes from RAM, where the partial write above left 33h, and the high byte from
  // the recorder, whose pattern is 00h at this address. The word is therefore 0033h.
  EXPECT_EQ(word, 0x0000 | phys_readb(kBase + 0xfff));
  EXPECT_FALSE(mem_unalignedwritew_checked(kBase + 0xfff, 0xabcd));
  EXPECT_EQ(phys_readb(kBase + 0xfff), 0xcd);
}

TEST_F(MemTest, RomDropsWritesAndHolesReadAllOnes) {
  // The phys_ writes go to the memory below the ROM mapping, which is how the area gets contents
  // that the mem_ writes cannot change.
  phys_writed(0xf0000, 0x12345678);
  phys_writed(0xc0000, 0x9abcdef0);
  struct {
    LinearAddr addr;
    uint32_t expected;
  } const rom[] = {{0xf0000, 0x12345678}, {0xc0000, 0x9abcdef0}};
  for (const auto& c : rom) {
    mem_writed(c.addr, 0);
    mem_writew(c.addr, 0);
    mem_writeb(c.addr, 0);
    EXPECT_EQ(mem_readd(c.addr), c.expected) << std::hex << c.addr;
  }
  // Beyond 16 MB of RAM, including the MMIO window that has no handler yet.
  for (LinearAddr hole : {LinearAddr(0x1000000), LinearAddr(0x100f000), LinearAddr(0x2000000), LinearAddr(0xffffe000)}) {
    SCOPED_TRACE(testing::Message() << std::hex << hole);
    mem_writed(hole, 0);
    EXPECT_EQ(mem_readb(hole), 0xff);
    EXPECT_EQ(mem_readw(hole), 0xffff);
    EXPECT_EQ(mem_readd(hole), 0xffffffffu);
    // This dword starts two bytes before the page end, so the split path has to give all ones too.
    // The last hole begins at FFFFE000h, so even there the access does not wrap to linear 0.
    EXPECT_EQ(mem_readd(hole + 0xffe), 0xffffffffu);
  }
  mem_writed(0x100000, 0xcafef00d);  // ordinary RAM takes it
  EXPECT_EQ(phys_readd(0x100000) + 0, 0u);  // A20 is off: it wrapped to 0
  EXPECT_EQ(phys_readd(0), 0xcafef00du);
}

TEST_F(MemTest, A20GateWrapsOnlyTheHighMemoryArea) {
  struct {
    bool a20;
    LinearAddr linear;
    PhysAddr lands;
  } const cases[] = {
      {false, 0x100000, 0x000000}, {false, 0x10fff0, 0x00fff0}, {false, 0x110000, 0x110000},
      {true, 0x100000, 0x100000},  {true, 0x10fff0, 0x10fff0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a20 " << c.a20 << " at " << std::hex << c.linear);
    // The first and fourth rows use the same linear address with the gate off and then on. The
    // test clears no TLB in between, so switching the gate must itself take effect on a page
    // already linked.
    MEM_A20_Enable(c.a20);
    EXPECT_EQ(MEM_A20_Enabled(), c.a20);
    // Clears the target first, so a value already there cannot pass for the write.
    phys_writed(c.lands, 0);
    mem_writed(c.linear, 0x5a5aa5a5);
    EXPECT_EQ(phys_readd(c.lands), 0x5a5aa5a5u);
  }
}

TEST_F(MemTest, StrCopyWritesAtMostSizeBytesWithTerminator) {
  const char text[] = "0123456789";
  MEM_BlockWrite(0x5000, text, sizeof text);
  struct {
    Bitu size;
    const char* expected;
  } const cases[] = {{8, "0123456"}, {11, "0123456789"}, {30, "0123456789"}, {1, ""}};
  // The size includes the terminator: 8 leaves room for seven characters and the zero, and 11 is
  // just enough for the ten digits.
  for (const auto& c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    MEM_StrCopy(0x5000, buffer, c.size);
    EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
    // Counts the bytes that may change; the next one must still hold its '#'. For size 30 that is
    // min(30, 10 + 1) = 11, so the rest of the buffer is not padded.
    const Bitu written = std::min<Bitu>(c.size, std::strlen(c.expected) + 1);
    EXPECT_EQ(buffer[written], '#') << "size " << c.size;
  }
  char untouched = '#';
  MEM_StrCopy(0x5000, &untouched, 0);
  EXPECT_EQ(untouched, '#');
}

TEST_F(MemTest, StrlenLooksAtMost1024Bytes) {
  std::vector<uint8_t> filler(2000, 'x');
  MEM_BlockWrite(0x6000, filler.data(), filler.size());
  // With no zero among the first 1024 bytes the result is 0, the same as for an empty string.
  // Offset 1023, tried next, is the last one looked at.
  EXPECT_EQ(mem_strlen(0x6000), 0u);
  phys_writeb(0x6000 + 1023, 0);
  EXPECT_EQ(mem_strlen(0x6000), 1023u);
  phys_writeb(0x6003, 0);
  EXPECT_EQ(mem_strlen(0x6000), 3u);

  mem_strcpy(0x7000, 0x6000);
  // Three 'x' (78h) and the copied terminator, read as one little-endian dword.
  EXPECT_EQ(phys_readd(0x7000), 0x00787878u);
}

// A source whose bytes are never zero: the copy ends after 64 KB. Here
// the destination runs one byte ahead of the source, so every byte read is
// the one just written.
TEST_F(MemTest, StrcpyWithoutTerminatorEnds) {
  phys_writeb(0x20000, 'y');
  mem_strcpy(0x20001, 0x20000);
  // 64 KB starting at 20001h end at 30000h, which holds the last 'y'. The terminator follows at
  // 30001h.
  EXPECT_EQ(phys_readb(0x20000 + 0x10000), 'y');
  EXPECT_EQ(phys_readb(0x20001 + 0x10000), 0);
}

// Reference model of an ascending byte copy over physical RAM, with the
// first-MB wrap the cache applies while A20 is off.
void reference_copy(std::vector<uint8_t>& ram, LinearAddr dest, LinearAddr src, Bitu size) {
  auto phys = [](LinearAddr a) { return (a >= 0x100000 && a < 0x110000) ? a - 0x100000 : a; };
  // The ascending order is part of the contract. With dest one above src, each step reads the byte
  // the step before wrote, so the first byte fills the range; a copy that preserves the source,
  // like memmove, would give another result.
  for (Bitu i = 0; i < size; i++) ram[phys(dest + LinearAddr(i))] = ram[phys(src + LinearAddr(i))];
}

TEST_F(MemTest, BlockCopyMatchesAnAscendingByteCopy) {
  struct {
    LinearAddr dest, src;
    Bitu size;
  } const cases[] = {
      {0x20001, 0x20000, 9000},     // forward overlap by one: a fill
      {0x20ffd, 0x20ffa, 6000},     // period 3 across page ends
      {0x21000, 0x20000, 10000},    // period longer than a page
      {0x20000, 0x20123, 7000},     // backward overlap
      {0x40000, 0x20000, 8192},     // apart
      {0x00010, 0x100000, 0x3000},  // aliases through the A20 wrap
  };
  const Bitu ram_size = 0x200000;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dest << " <- " << c.src << " size " << c.size);
    std::vector<uint8_t> model(ram_size);
    // The i >> 8 term keeps the pattern from repeating every 256 bytes, so data taken from the
    // wrong page does not match by chance.
    for (Bitu i = 0; i < ram_size; i++) model[i] = uint8_t(i * 7 + (i >> 8));
    std::memcpy(MemBase, model.data(), ram_size);
    reference_copy(model, c.dest, c.src, c.size);
    MEM_BlockCopy(c.dest, c.src, c.size);
    // Compares the whole 2 MB, so a write outside the destination fails as well. In the last row
    // the source wraps to physical 0, which makes it overlap the destination at 10h although the
    // linear ranges lie far apart.
    EXPECT_EQ(std::memcmp(MemBase, model.data(), ram_size), 0);
  }
}

TEST_F(MemTest, BlockFunctionsGoThroughHandlersAndHoles) {
  InstallRecorder(kPageA, 1);
  std::vector<uint8_t> out(0x1010);
  MEM_BlockRead(kBase - 8, out.data(), out.size());
  // The read covers 8 bytes of RAM, the whole recording page and 8 bytes of RAM behind it. Only
  // the middle 1000h bytes reach the handler, one call per byte; out[8] is the first of them.
  EXPECT_EQ(log.size(), 0x1000u);
  EXPECT_EQ(out[8], RecordingHandler::pattern(kBase));
  EXPECT_EQ(out[0x1008 + 3], phys_readb(kBase + 0x1003));

  log.clear();
  MEM_BlockWrite(kBase + 0xffe, "abcd", 4);
  EXPECT_EQ(log, (std::vector<HandlerCall>{{"writeb", kBase + 0xffe, 'a'}, {"writeb", kBase + 0xfff, 'b'}}));
  EXPECT_EQ(phys_readw(kBase + 0x1000), 'c' | 'd' << 8);

  std::vector<uint8_t> hole(16);
  MEM_BlockRead(0x1fffff8, hole.data(), hole.size());  // RAM ends at 1000000h
  MEM_BlockRead(0xfffffff8, hole.data(), hole.size());  // wraps to linear 0
  EXPECT_EQ(hole[0], 0xff);
  EXPECT_EQ(hole[8], phys_readb(0));

  // Copy into ROM: dropped byte by byte.
  const uint32_t rom = phys_readd(0xf0000);
  MEM_BlockCopy(0xf0000, 0x20000, 4);
  EXPECT_EQ(phys_readd(0xf0000), rom);
}

TEST_F(MemTest, FrameBufferAndMmioWindowsAboveRam) {
  std::vector<HandlerCall> mmio_log;
  RecordingHandler mmio(mmio_log);
  mem_readb(0x1000000);  // links the page to the illegal handler
  // The window covers pages 4000h to 40FFh, and the MMIO handler gets the 16 pages from 5000h,
  // 1000h pages above the window's start.
  MEM_SetLFB(0x4000, 0x100, &handler, &mmio);
  EXPECT_EQ(MEM_GetPageHandler(0x4000), &handler);
  EXPECT_EQ(MEM_GetPageHandler(0x40ff), &handler);
  EXPECT_EQ(MEM_GetPageHandler(0x5000), &mmio);
  EXPECT_EQ(MEM_GetPageHandler(0x500f), &mmio);
  EXPECT_EQ(mem_readb(0x4000123), 0x23);
  EXPECT_EQ(log.size(), 1u);
  mem_writeb(0x5000010, 7);
  EXPECT_EQ(mmio_log, (std::vector<HandlerCall>{{"writeb", 0x5000010, 7}}));
  EXPECT_EQ(mem_readb(0x4100000), 0xff);  // just past the window
  EXPECT_EQ(mem_readb(0x5010000), 0xff);

  // Without an MMIO handler, page 5000h must go back to the handler that serves ordinary holes
  // such as page 9000h, not to a null pointer.
  MEM_SetLFB(0x4000, 0x100, &handler, nullptr);
  PageHandler* hole = MEM_GetPageHandler(0x5000);
  ASSERT_NE(hole, nullptr);
  EXPECT_EQ(hole, MEM_GetPageHandler(0x9000));
}

TEST_F(MemTest, RomAreasSetUpByBiosCalls) {
  struct {
    void (*call)();
    PhysAddr area;
  } const cases[] = {{&RemoveEMSPageFrame, 0xe0000}, {&PreparePCJRCartRom, 0xd0000}};
  for (const auto& c : cases) {
    // Written while the area is still RAM, so this 1 must survive the later write of 2. It also
    // links the page, which is why the TLB is cleared after the call.
    mem_writeb(c.area + 0xfff0, 1);
    c.call();
    PAGING_ClearTLB();
    mem_writeb(c.area, 2);
    mem_writeb(c.area + 0xfff0, 2);
    EXPECT_EQ(phys_readb(c.area), 0) << std::hex << c.area;
    EXPECT_EQ(phys_readb(c.area + 0xfff0), 1) << std::hex << c.area;
  }
  // Gives the 16 pages from D0000h back to RAM, and the write after the TLB is cleared arrives
  // again.
  MEM_ResetPageHandler(0xd0, 16);
  PAGING_ClearTLB();
  mem_writeb(0xd0000, 3);
  EXPECT_EQ(phys_readb(0xd0000), 3);
}

TEST(MemBaseHandler, MissingByteSlotsEndTheEmulation) {
  PageHandler bare;
  try {
    // The base handler makes wide accesses out of byte accesses, and its own byte functions end
    // the emulation. The message has the address in decimal: 1234h is 4660.
    bare.readw(0x1234);
    FAIL() << "no E_Exit";
  } catch (EmulationEnded const& e) {
    EXPECT_STREQ(e.what(), "No byte handler for read from 4660");
  }
  try {
    bare.writed(0x10, 0);
    FAIL() << "no E_Exit";
  } catch (EmulationEnded const& e) {
    EXPECT_STREQ(e.what(), "No byte handler for write to 16");
  }
}

TEST(MemSize, MemsizeIsClampedToOneThroughSixtyThree) {
  struct {
    int memsize;
    Bitu pages;
  } const cases[] = {{0, 256}, {1, 256}, {16, 4096}, {63, 16128}, {64, 16128}};
  // A megabyte is 256 pages, so 0 is raised to 1 MB (256 pages) and 64 lowered to 63 MB (63 * 256
  // = 16128).
  for (const auto& c : cases) {
    GuestMemory memory(c.memsize);
    EXPECT_EQ(MEM_TotalPages(), c.pages) << "memsize " << c.memsize;
    phys_writeb(PhysAddr(c.pages * MEM_PAGESIZE - 1), 1);  // the last byte is ours
  }
}

TEST(MemSize, PcjrMapsItsCartridgeAreaAsRom) {
  const MachineType saved = machine;
  // Set before the GuestMemory is built, since the mapping is chosen then. The inner block ends
  // that memory before the machine type is restored.
  machine = MCH_PCJR;
  {
    GuestMemory memory;
    mem_writeb(0xe0000, 9);
    EXPECT_EQ(phys_readb(0xe0000), 0);
  }
  machine = saved;
}

TEST_F(MemTest, Port92SetsTheGateAndRefusesReset) {
  if (IO_ReadB(0x92) == 0xff) GTEST_SKIP() << "port space not built yet";
  // Bit 1 is the A20 gate: 06h opens it and 04h closes it, while bit 2 reads back as written. The
  // gate can also change from outside, and the port then shows the new state. Writing bit 0 asks
  // for a reset, which ends the emulation.
  IO_WriteB(0x92, 0x06);
  EXPECT_EQ(IO_ReadB(0x92), 0x06);
  EXPECT_TRUE(MEM_A20_Enabled());
  IO_WriteB(0x92, 0x04);
  EXPECT_EQ(IO_ReadB(0x92), 0x04);
  EXPECT_FALSE(MEM_A20_Enabled());
  MEM_A20_Enable(true);
  EXPECT_EQ(IO_ReadB(0x92), 0x06);
  EXPECT_THROW(IO_WriteB(0x92, 0x01), EmulationEnded);
}

// ------------------------------------------------------------ allocator
class AllocatorTest : public ::testing::Test {
protected:
  GuestMemory memory{2};  // pool: pages 110h-1FFh
  static constexpr Bitu kPoolStart = 0x110;
  // 200h - 110h is F0h, or 240 pages. The pool starts above the first megabyte and the 64 KB
  // behind it.
  static constexpr Bitu kPoolPages = 0x200 - 0x110;

  // Fills the pool, then frees runs of the given lengths separated by one
  // used page; with open_tail the pool's last `tail` pages are free too.
  void Layout(std::vector<Bitu> runs, Bitu tail = 0) {
    // One allocation per page lets the runs be released page by page. It needs an untouched pool,
    // because page i must come back as 110h + i.
    for (Bitu i = 0; i < kPoolPages; i++) ASSERT_EQ(MEM_AllocatePages(1, true), MemHandle(kPoolStart + i));
    Bitu page = kPoolStart;
    for (Bitu run : runs) {
      for (Bitu i = 0; i < run; i++) MEM_ReleasePages(MemHandle(page++));
      // Skips one page that stays allocated, so neighbouring runs do not merge. Runs of 5, 3 and 4
      // thus start at 110h, 116h and 11Ah.
      page++;
    }
    for (Bitu i = 0; i < tail; i++) MEM_ReleasePages(MemHandle(0x200 - tail + i));
  }

  std::vector<MemHandle> Chain(MemHandle handle) {
    std::vector<MemHandle> pages;
    // Stops at 0 as well as at a negative link, so an empty handle gives an empty list.
    for (; handle > 0; handle = MEM_NextHandle(handle)) pages.push_back(handle);
    return pages;
  }
};

TEST_F(AllocatorTest, SequenceAllocationTakesTheBestFit) {
  struct {
    std::vector<Bitu> runs;
    Bitu tail;
    Bitu request;
    MemHandle expected;
  } const cases[] = {
      {{5, 3, 4}, 0, 3, 0x116},  // exact fit
      {{5, 4}, 0, 3, 0x116},     // smallest longer run
      {{4, 4}, 0, 3, 0x110},     // equal runs: the earlier
      {{5}, 3, 3, 0x1fd},        // the open run at the end fits exactly
      {{4}, 10, 3, 0x110},       // the open run is longer than the best
      {{2, 2}, 1, 3, 0},         // nothing fits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "request " << c.request << " expected " << std::hex << c.expected);
    // Each row needs a pool with no pages taken, since Layout expects its first allocation at
    // 110h.
    GuestMemory fresh(2);
    Layout(c.runs, c.tail);
    const MemHandle handle = MEM_AllocatePages(c.request, true);
    EXPECT_EQ(handle, c.expected);
    if (handle) {
      std::vector<MemHandle> expected;
      for (Bitu i = 0; i < c.request; i++) expected.push_back(MemHandle(c.expected + i));
      EXPECT_EQ(Chain(handle), expected);
    }
  }
}

TEST_F(AllocatorTest, ScatteredAllocationFillsBestFitRuns) {
  // Frees 110h-111h and 113h-115h, with 112h still in use between them.
  Layout({2, 3}, 0);
  EXPECT_EQ(MEM_FreeTotal(), 5u);
  EXPECT_EQ(MEM_FreeLargest(), 3u);
  EXPECT_EQ(MEM_GetNextFreePage(), 0x110);
  EXPECT_EQ(MEM_AllocatePages(6, false), 0);
  const MemHandle handle = MEM_AllocatePages(4, false);
  // No single run holds four pages, so the chain steps over the used page 112h and leaves 115h
  // free.
  EXPECT_EQ(Chain(handle), (std::vector<MemHandle>{0x110, 0x111, 0x113, 0x114}));
  EXPECT_EQ(MEM_AllocatedPages(handle), 4u);
  EXPECT_EQ(MEM_NextHandleAt(handle, 2), 0x113);
  EXPECT_EQ(MEM_NextHandleAt(handle, 0), handle);
  EXPECT_EQ(MEM_FreeTotal(), 1u);
  MEM_ReleasePages(handle);
  EXPECT_EQ(MEM_FreeTotal(), 5u);
  EXPECT_EQ(MEM_AllocatedPages(0), 0u);
  EXPECT_EQ(MEM_AllocatePages(0, true), 0);
}

TEST(Allocator, OneMegabyteHasNoPool) {
  GuestMemory memory(1);
  // 1 MB ends at page FFh, below the pool's first page 110h, so queries and allocations answer 0.
  EXPECT_EQ(MEM_FreeTotal(), 0u);
  EXPECT_EQ(MEM_FreeLargest(), 0u);
  EXPECT_EQ(MEM_GetNextFreePage(), 0);
  EXPECT_EQ(MEM_AllocatePages(1, true), 0);
  EXPECT_EQ(MEM_AllocatePages(1, false), 0);
}

TEST_F(AllocatorTest, ReallocateShrinksAndGrowsInPlace) {
  MemHandle handle = MEM_AllocatePages(4, true);
  EXPECT_TRUE(MEM_ReAllocatePages(handle, 2, true));
  EXPECT_EQ(Chain(handle), (std::vector<MemHandle>{0x110, 0x111}));
  EXPECT_EQ(MEM_FreeTotal(), kPoolPages - 2);
  EXPECT_TRUE(MEM_ReAllocatePages(handle, 5, true));
  EXPECT_EQ(Chain(handle), (std::vector<MemHandle>{0x110, 0x111, 0x112, 0x113, 0x114}));
  EXPECT_TRUE(MEM_ReAllocatePages(handle, 5, true));
  EXPECT_EQ(MEM_AllocatedPages(handle), 5u);

  // Takes 115h, right behind the chain, so it can no longer grow in sequence. The growth that
  // follows allows scattered pages and continues at 116h.
  const MemHandle blocker = MEM_AllocatePages(1, true);
  EXPECT_EQ(blocker, 0x115);
  EXPECT_TRUE(MEM_ReAllocatePages(handle, 7, false));
  EXPECT_EQ(Chain(handle), (std::vector<MemHandle>{0x110, 0x111, 0x112, 0x113, 0x114, 0x116, 0x117}));

  EXPECT_TRUE(MEM_ReAllocatePages(handle, 0, true));
  // Shrinking to nothing frees the pages and leaves -1 in the handle, whereas a handle that was 0
  // from the start stays 0. Only the blocker's page is still taken.
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(MEM_FreeTotal(), kPoolPages - 1);
  MemHandle none = 0;
  EXPECT_TRUE(MEM_ReAllocatePages(none, 0, true));
  EXPECT_EQ(none, 0);
  EXPECT_TRUE(MEM_ReAllocatePages(none, 2, true));
  EXPECT_EQ(none, 0x110);
  EXPECT_FALSE(MEM_ReAllocatePages(none, kPoolPages + 1, true));
}

TEST_F(AllocatorTest, ReallocateMoveCopiesAScatteredChainPhysically) {
  // Leaves single free pages at 110h and 112h, a pair at 114h and a tail of 20 pages. Only the
  // tail can hold six in sequence, so the reallocation has to move to 200h - 20 = 1ECh.
  Layout({1, 1, 2}, 20);
  MemHandle handle = MEM_AllocatePages(3, false);
  const std::vector<MemHandle> old_chain = Chain(handle);
  ASSERT_EQ(old_chain, (std::vector<MemHandle>{0x110, 0x112, 0x114}));
  for (size_t i = 0; i < old_chain.size(); i++)
    std::memset(MemBase + Bitu(old_chain[i]) * MEM_PAGESIZE, int(0xa0 + i), MEM_PAGESIZE);

  // Paging on with an empty directory: a copy through linear addresses
  // would fault, a physical one does not.
  const PAGING_FaultRunner saved = paging_fault_runner;
  paging_fault_runner = [](Bitu) { FAIL() << "the copy went through the page tables"; };
  PAGING_SetDirBase(0x80000);
  PAGING_Enable(true);
  EXPECT_TRUE(MEM_ReAllocatePages(handle, 6, true));
  // Paging is switched off and the fault runner restored before the checks, so the replaced runner
  // does not outlast the call under test.
  PAGING_Enable(false);
  paging_fault_runner = saved;

  EXPECT_EQ(handle, 0x200 - 20);
  std::vector<MemHandle> expected;
  for (Bitu i = 0; i < 6; i++) expected.push_back(MemHandle(handle + MemHandle(i)));
  EXPECT_EQ(Chain(handle), expected);
  for (Bitu i = 0; i < 3; i++) {
    const HostPt page = MemBase + (Bitu(handle) + i) * MEM_PAGESIZE;
    // The first and last bytes of a page must carry the mark of the old page at the same place in
    // the chain, A0h to A2h, so both the order and the full page length were kept.
    EXPECT_EQ(page[0], 0xa0 + i);
    EXPECT_EQ(page[MEM_PAGESIZE - 1], 0xa0 + i);
  }
  // The old pages were released after the move: their links are back to 0.
  for (MemHandle page : old_chain) EXPECT_EQ(MEM_NextHandle(page), 0);
}

}  // namespace
