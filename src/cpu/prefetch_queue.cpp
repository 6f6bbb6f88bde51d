// The prefetch queue's fills: see prefetch_queue.h.
#include "cpu/prefetch_queue.h"

#include <algorithm>
#include <cstring>

#include "machine/mem.h"
#include "machine/paging.h"

// Holds the window's storage and the slow side of its fills: assembling a window that spans pages
// or meets one without a host pointer, and peeking at a byte without moving the queue.
alignas(64) uint8_t pq_shadow[kPrefetchShadowSize];
PrefetchQueue prefetch_queue;

// Page by page, reading cache entries again after every handler call,
// which may link the page.
void PQ_ReadAheadPages(Bitu from, Bitu need) {
  PrefetchQueue& q = prefetch_queue;
  const Bitu size = q.pq_size;
  Bitu i = from;
  while (i < size) {
    const uint32_t at = uint32_t(q.pq_start + i);
    const HostPt p = paging.tlb.read[at >> 12];
    if (p) {
      // The copy ends at the window's or the page's end, whichever is nearer: at page offset 0xff8
      // with 16 bytes wanted, 8 are copied and the next round looks up the next page.
      const Bitu n = std::min<Bitu>(size - i, MEM_PAGESIZE - (at & 0xfff));
      std::memcpy(q.pq_bytes + i, tlb_host(p, at), n);
      i += n;
    } else if (i < need) {
      q.pq_bytes[i++] = uint8_t(paging.tlb.readhandler[at >> 12]->readb(at));
    } else {
      break;
    }
  }
  q.pq_fill = i;
  PQ_Bound();
}

uint8_t* PQ_FillFromPage(uint32_t linear) { return PQ_FillWindowFromPage(linear); }

uint8_t PQ_Peek(uint32_t code_addr) {
  const PrefetchQueue& q = prefetch_queue;
  const uint64_t off = uint32_t(code_addr - uint32_t(q.pq_start));
  if (q.pq_valid && off < std::min<uint64_t>(q.pq_fill, PQ_Size())) return q.pq_bytes[off];
  return uint8_t(mem_readb(code_addr));
}
