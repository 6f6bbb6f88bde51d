// The prefetch queue on the bare machine's memory: fills, the shift-refill
// rule, hits and misses per fetch width for both window sizes, and read-
// ahead that stops at pages without a host pointer, so it neither touches
// a device nor raises a page fault for bytes that are never executed.
#include <gtest/gtest.h>

#include "bare_machine/bare_machine.h"
#include "cpu/prefetch_queue.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "machine/recording_handler.h"

namespace {

using Decoder = BareMachine::Decoder;

constexpr uint32_t S = 0x20000;  // where the window is first filled

// Memory holds Old(a) when the queue is filled and New(a) afterwards, so
// each queued byte tells when it was read.
uint8_t Old(uint32_t a) { return uint8_t(a - S); }
uint8_t New(uint32_t a) { return uint8_t(0x80 | (a - S)); }

void FillAtSThenChangeMemory(BareMachine& m) {
  for (uint32_t a = S; a < S + 64; a++) m.WriteB(a, Old(a));
  PQ_Fill(S, 1);
  for (uint32_t a = S; a < S + 64; a++) m.WriteB(a, New(a));
}

struct RefillCase {
  Decoder dec;
  unsigned width;
  uint32_t offset;  // fetch at S + offset
  bool hit;
  uint32_t start;  // pq_start - S afterwards
};

TEST(PrefetchQueue, HitsMissesAndShiftRefill) {
  const RefillCase cases[] = {
      {Decoder::Prefetch386, 1, 10, true, 0},    // next byte at end - 5: nothing else
      {Decoder::Prefetch386, 1, 11, true, 12},   // next byte at end - 4: refill there
      {Decoder::Prefetch386, 1, 15, true, 0},    // the last byte is a hit, next is past the end
      {Decoder::Prefetch386, 1, 16, false, 16},  // past the end: fill afresh
      {Decoder::Prefetch386, 2, 13, true, 15},
      {Decoder::Prefetch386, 2, 14, false, 14},  // a word on the last two bytes misses
      {Decoder::Prefetch386, 4, 10, true, 14},
      {Decoder::Prefetch386, 4, 12, false, 12},
      {Decoder::Prefetch386, 4, 9, true, 13},
      {Decoder::Prefetch486, 1, 26, true, 0},
      {Decoder::Prefetch486, 1, 27, true, 28},
      {Decoder::Prefetch486, 1, 31, true, 0},
      {Decoder::Prefetch486, 2, 30, false, 30},
      {Decoder::Prefetch486, 4, 27, true, 31},
      {Decoder::Prefetch486, 4, 28, false, 28},
  };
  for (const auto& c : cases) {
    BareMachine m(c.dec);
    const uint32_t size = uint32_t(PQ_Size());
    FillAtSThenChangeMemory(m);

    uint32_t addr = S + c.offset;
    uint32_t value = 0;
    if (c.width == 1) value = PQ_Fetch<uint8_t>(addr);
    if (c.width == 2) value = PQ_Fetch<uint16_t>(addr);
    if (c.width == 4) value = PQ_Fetch<uint32_t>(addr);
    const std::string what = std::to_string(size) + "-byte queue, width " + std::to_string(c.width) + " at S+" +
                             std::to_string(c.offset);

    uint32_t want = 0;
    for (unsigned i = 0; i < c.width; i++) {
      const uint32_t a = S + c.offset + i;
      want |= uint32_t(c.hit ? Old(a) : New(a)) << (8 * i);
    }
    EXPECT_EQ(value, want) << what;
    EXPECT_EQ(addr, S + c.offset + c.width) << what;
    ASSERT_EQ(prefetch_queue.pq_start, S + c.start) << what;
    ASSERT_EQ(prefetch_queue.pq_fill, size) << what;
    // Bytes inside the first window keep what they held then; the rest
    // were read after the memory changed.
    for (uint32_t i = 0; i < size; i++) {
      const uint32_t a = S + c.start + i;
      const uint8_t queued = c.hit && a < S + size ? Old(a) : New(a);
      EXPECT_EQ(prefetch_queue.pq_bytes[i], queued) << what << ", position " << i;
    }
  }
}

// A queue-size change applies at the next fetch. Growing does not make
// positions that were never read count as queued; shrinking moves the
// window's end at once.
TEST(PrefetchQueue, SizeChangeAppliesAtTheNextFetch) {
  const struct {
    Decoder filled_with;
    Bitu new_size;
    uint32_t offset;
    bool hit;
    uint32_t start;
  } cases[] = {
      {Decoder::Prefetch386, 32, 20, false, 20},
      {Decoder::Prefetch386, 32, 10, true, 0},
      {Decoder::Prefetch486, 16, 20, false, 20},
      {Decoder::Prefetch486, 16, 11, true, 12},
  };
  for (const auto& c : cases) {
    BareMachine m(c.filled_with);
    FillAtSThenChangeMemory(m);
    CPU_PrefetchQueueSize = c.new_size;
    uint32_t addr = S + c.offset;
    EXPECT_EQ(PQ_Fetch<uint8_t>(addr), c.hit ? Old(S + c.offset) : New(S + c.offset)) << c.new_size << " " << c.offset;
    EXPECT_EQ(prefetch_queue.pq_start, S + c.start) << c.new_size << " " << c.offset;
  }
}

// A window that runs into a device page reads nothing from the device; the
// device's bytes are read one by one as they are fetched, each once.
TEST(PrefetchQueue, ReadAheadStopsAtADevicePage) {
  BareMachine m(Decoder::Prefetch486);
  std::vector<HandlerCall> log;
  RecordingHandler device(log);
  MEM_SetPageHandler(0x31, 1, &device);
  PAGING_ClearTLB();
  constexpr uint32_t kEnd = 0x31000;
  for (uint32_t a = kEnd - 4; a < kEnd; a++) m.WriteB(a, uint8_t(a));

  uint32_t addr = kEnd - 4;
  EXPECT_EQ(PQ_Fetch<uint16_t>(addr), 0xfdfc);  // fills the page's last four bytes only
  EXPECT_EQ(prefetch_queue.pq_fill, 4u);
  EXPECT_EQ(PQ_Fetch<uint8_t>(addr), 0xfe);
  EXPECT_EQ(PQ_Fetch<uint8_t>(addr), 0xff);
  EXPECT_TRUE(log.empty()) << log.size() << " device reads ahead of execution";
  EXPECT_EQ(PQ_Fetch<uint8_t>(addr), RecordingHandler::pattern(kEnd));
  EXPECT_EQ(PQ_Fetch<uint32_t>(addr), 0x04030201u);
  const std::vector<HandlerCall> want = {
      {"readb", kEnd, 0x00}, {"readb", kEnd + 1, 0x01}, {"readb", kEnd + 2, 0x02},
      {"readb", kEnd + 3, 0x03}, {"readb", kEnd + 4, 0x04}};
  EXPECT_EQ(log, want);

  MEM_ResetPageHandler(0x31, 1);
  PAGING_ClearTLB();
}

// With paging on, a window running into a page that is not present raises
// no fault; the fault comes when execution reaches that page.
std::vector<LinearAddr> faults;
PhysAddr fault_pte = 0;
void FakeGuestHandler(Bitu) {
  faults.push_back(LinearAddr(paging.cr2));
  phys_writed(fault_pte, phys_readd(fault_pte) | 1);  // the guest maps the page
}

TEST(PrefetchQueue, ReadAheadRaisesNoPageFault) {
  constexpr PhysAddr kDir = 0x80000, kTable = 0x81000;
  constexpr uint32_t kMissing = 0x41000;  // not present until the handler runs
  BareMachine m(Decoder::Prefetch386);
  m.WriteD(kDir, kTable | 7);
  for (uint32_t page = 0; page < 1024; page++) m.WriteD(kTable + page * 4, page << 12 | 7);
  fault_pte = kTable + (kMissing >> 12) * 4;
  m.WriteD(fault_pte, kMissing | 6);
  m.WriteB(kMissing - 2, 0x90);
  m.WriteB(kMissing - 1, 0x90);
  m.WriteB(kMissing, 0x40);
  const PAGING_FaultRunner saved = paging_fault_runner;
  paging_fault_runner = &FakeGuestHandler;
  faults.clear();
  PAGING_SetDirBase(kDir);
  PAGING_Enable(true);

  m.SetRealMode(uint16_t((kMissing - 0x1000) >> 4), 0xffe);  // NOP; NOP; INC AX
  m.RunSlice(2);
  EXPECT_TRUE(faults.empty()) << "a fault for bytes not executed yet";
  m.RunSlice(1);
  EXPECT_EQ(faults, std::vector<LinearAddr>{kMissing});
  EXPECT_EQ(reg_ax, 1);

  PAGING_Enable(false);
  paging_fault_runner = saved;
}

}  // namespace
