// The prefetch queue's fills: see prefetch_queue.h.
#include "cpu/prefetch_queue.h"

#include <algorithm>

#include "machine/mem.h"
#include "machine/paging.h"

PrefetchQueue prefetch_queue;

namespace {

// Reads positions from `from` up to the window's end: runs on pages with a
// host read pointer in one copy each, bytes of other pages through the
// handler only below `need`. Cache entries are read again after every
// handler call, which may link the page.
void read_ahead(Bitu from, Bitu need) {
  PrefetchQueue& q = prefetch_queue;
  const Bitu size = PQ_Size();
  Bitu i = from;
  while (i < size) {
    const uint32_t at = uint32_t(q.pq_start + i);
    const HostPt p = paging.tlb.read[at >> 12];
    if (p) {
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
}

}  // namespace

void PQ_Fill(uint32_t addr, Bitu need) {
  prefetch_queue.pq_start = addr;
  prefetch_queue.pq_valid = true;
  read_ahead(0, need);
}

void PQ_ShiftRefill(uint32_t next) {
  PrefetchQueue& q = prefetch_queue;
  const Bitu avail = std::min(q.pq_fill, PQ_Size());
  const Bitu skip = uint32_t(next - uint32_t(q.pq_start));
  const Bitu remaining = avail - skip;
  std::memmove(q.pq_bytes, q.pq_bytes + skip, remaining);
  q.pq_start = next;
  q.pq_valid = true;
  read_ahead(remaining, 0);
}

uint8_t PQ_Peek(uint32_t code_addr) {
  const PrefetchQueue& q = prefetch_queue;
  const uint64_t off = uint32_t(code_addr - uint32_t(q.pq_start));
  if (q.pq_valid && off < std::min<uint64_t>(q.pq_fill, PQ_Size())) return q.pq_bytes[off];
  return uint8_t(mem_readb(code_addr));
}
