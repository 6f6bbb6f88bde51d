// Guest RAM writes recorded per page: see write_tracker.h.
#include "support/write_tracker.h"

#include "machine/mem.h"
#include "machine/paging.h"

namespace {

std::bitset<kTrackedPages> dirty;

class TrackingHandler final : public PageHandler {
public:
  void writeb(LinearAddr a, Bitu v) override {
    // An address from 16 MB up (4096 pages of 4 KB) is neither recorded nor stored.
    if ((a >> 12) >= kTrackedPages) return;
    dirty.set(a >> 12);
    MemBase[a] = uint8_t(v);
  }
  void writew(LinearAddr a, Bitu v) override {
    // Going byte by byte marks both pages when a value straddles a boundary: a word written at
    // 0x1fff sets pages 1 and 2.
    writeb(a, v & 0xff);
    writeb(a + 1, (v >> 8) & 0xff);
  }
  void writed(LinearAddr a, Bitu v) override {
    writew(a, v & 0xffff);
    writew(a + 2, (v >> 16) & 0xffff);
  }
};
TrackingHandler tracker;

}  // namespace

void WriteTracker_Start() {
  dirty.reset();
  for (Bitu p = 0; p < kTrackedPages; p++) {
    paging.tlb.read[p] = MemBase;
    // Without a direct pointer, writes go to the handler, while reads still come straight from
    // memory.
    paging.tlb.write[p] = nullptr;
    paging.tlb.writehandler[p] = &tracker;
  }
}

const std::bitset<kTrackedPages>& WriteTracker_Pages() { return dirty; }

bool WriteTracker_Intact() {
  // One changed entry is enough to fail, as writes to that page may have gone unrecorded.
  for (Bitu p = 0; p < kTrackedPages; p++)
    if (paging.tlb.writehandler[p] != &tracker || paging.tlb.write[p]) return false;
  return true;
}

void WriteTracker_Stop() { PAGING_UnlinkPages(0, kTrackedPages); }
