// The instruction prefetch queue of the prefetch-queue decoder: a window of
// 16 (386) or 32 (486) code bytes read ahead of the instruction pointer.
// Queued bytes execute as they were read, even after guest code has
// written other bytes to their addresses, until the window moves past them
// or the decoder drops the queue.
//
// Departure from a plain read-ahead: the queue reads ahead only from pages
// that have a host read pointer in the translation cache. It stops at any
// other page (not yet linked, not present, a device), and the bytes there
// are read through the page handler only when the instruction fetches
// them, so read-ahead never raises a page fault or touches a device.
#pragma once

#include <algorithm>
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/force_inline.h"
#include "machine/mem.h"
#include "machine/paging.h"

constexpr Bitu kPrefetchQueueMax = 32;

// Where queued bytes are kept: each at the position of its address's
// offset in the page of the window's start, so that a window moving inside
// a page leaves its bytes and the decoder's code addresses where they are.
// A window reaches at most kPrefetchQueueMax bytes past its page's end,
// and a refill copies whole blocks of that size beyond what it needs.
constexpr Bitu kPrefetchShadowSize = MEM_PAGESIZE + 4 * kPrefetchQueueMax;
extern CORE_DATA uint8_t pq_shadow[kPrefetchShadowSize];

struct PrefetchQueue {
  bool pq_valid = false;
  Bitu pq_start = 0;  // linear address (32-bit) of position 0
  Bitu pq_fill = 0;   // positions 0 .. pq_fill-1 have been read
  // The window size of the last fill or PQ_Resize; the positions a fetch
  // may take, min(pq_fill, pq_size) while valid and else 0; and the
  // address of position pq_avail - 4 (null below 5): a fetch that ends
  // below it is a hit that moves nothing.
  Bitu pq_size = 16;
  Bitu pq_avail = 0;
  const uint8_t* pq_plain_end = nullptr;
  // Position 0, at pq_shadow + the page offset of pq_start. Positions past
  // the window's end are scratch: a refill copies whole blocks, and what
  // lands there is never taken as queued.
  uint8_t* pq_bytes = pq_shadow;
};
extern CORE_DATA PrefetchQueue prefetch_queue;

// The window size, read afresh at every fetch: 32 for a 486, else 16.
inline Bitu PQ_Size() { return CPU_PrefetchQueueSize >= kPrefetchQueueMax ? kPrefetchQueueMax : 16; }

// pq_avail and pq_plain_end for pq_fill and pq_size.
inline void PQ_Bound() {
  PrefetchQueue& q = prefetch_queue;
  q.pq_avail = q.pq_valid ? std::min(q.pq_fill, q.pq_size) : 0;
  q.pq_plain_end = q.pq_avail > 4 ? q.pq_bytes + (q.pq_avail - 4) : nullptr;
}
// Makes start position 0, the `kept` bytes at positions from start on
// (at most kPrefetchQueueMax) moved along when start is in another page.
inline void PQ_MoveStart(uint32_t start, Bitu kept) {
  PrefetchQueue& q = prefetch_queue;
  uint8_t* const to = pq_shadow + (start & (MEM_PAGESIZE - 1));
  if (kept) {
    const uint8_t* const from = q.pq_bytes + uint32_t(start - uint32_t(q.pq_start));
    if (from != to) [[unlikely]] std::memmove(to, from, kPrefetchQueueMax);
  }
  q.pq_start = start;
  q.pq_bytes = to;
}
// Drops the queue: the next fetch fills it afresh.
inline void PQ_Drop() {
  prefetch_queue.pq_valid = false;
  PQ_Bound();
}
// Takes the window size as it is now (PQ_Size) for the fetches that follow.
inline void PQ_Resize() {
  prefetch_queue.pq_size = PQ_Size();
  PQ_Bound();
}

// Reads positions from `from` up to the window's end, pq_start and
// pq_size set: runs on pages with a host read pointer in one copy each,
// bytes of other pages through the handler only below `need`.
void PQ_ReadAheadPages(Bitu from, Bitu need);
inline void PQ_ReadAhead(Bitu from, Bitu need) {
  PrefetchQueue& q = prefetch_queue;
  const uint32_t at = uint32_t(q.pq_start + from);
  const HostPt p = paging.tlb.read[at >> 12];
  if (p && (at & 0xfff) <= MEM_PAGESIZE - kPrefetchQueueMax && from < q.pq_size) [[likely]] {
    // The rest of the window in one block from one page; what lands past
    // its end is scratch.
    std::memcpy(q.pq_bytes + from, tlb_host(p, at), kPrefetchQueueMax);
    q.pq_fill = q.pq_size;
    PQ_Bound();
  } else {
    PQ_ReadAheadPages(from, need);
  }
}

// Fills the queue from addr; the first `need` bytes are read whatever
// their page.
inline void PQ_Fill(uint32_t addr, Bitu need) {
  PrefetchQueue& q = prefetch_queue;
  q.pq_size = PQ_Size();
  PQ_MoveStart(addr, 0);
  q.pq_valid = true;
  PQ_ReadAhead(0, need);
}
// Fills the window at linear when its whole block comes from one page with
// a host pointer, and returns position 0; else null, the queue as it was.
// PQ_FillFromPage is its out-of-line copy, for the decoder's transfers.
DEC_INLINE uint8_t* PQ_FillWindowFromPage(uint32_t linear) {
  PrefetchQueue& q = prefetch_queue;
  const HostPt hp = paging.tlb.read[linear >> 12];
  if (!hp || (linear & 0xfff) > MEM_PAGESIZE - kPrefetchQueueMax) [[unlikely]] return nullptr;
  uint8_t* const to = pq_shadow + (linear & (MEM_PAGESIZE - 1));
  std::memcpy(to, tlb_host(hp, linear), kPrefetchQueueMax);
  q.pq_start = linear;
  q.pq_bytes = to;
  q.pq_valid = true;
  q.pq_fill = q.pq_avail = q.pq_size;
  q.pq_plain_end = to + (q.pq_size - 4);
  return to;
}
uint8_t* PQ_FillFromPage(uint32_t linear);
// Moves the window to start at next (inside it), keeping the bytes
// already queued from there on and reading the rest.
inline void PQ_ShiftRefill(uint32_t next) {
  PrefetchQueue& q = prefetch_queue;
  q.pq_size = PQ_Size();
  const Bitu avail = std::min(q.pq_fill, q.pq_size);
  const Bitu skip = uint32_t(next - uint32_t(q.pq_start));
  const Bitu remaining = avail - skip;
  PQ_MoveStart(next, remaining);
  q.pq_valid = true;
  PQ_ReadAhead(remaining, 0);
}

// The byte at code_addr as a fetch would give it, the queue unchanged: the
// queued byte, else the byte in memory.
uint8_t PQ_Peek(uint32_t code_addr);

// Reads a byte, word or dword at code_addr out of the queue and advances
// code_addr, for the window size of the last fill or PQ_Resize. A hit
// needs the value inside the window, and a word or dword must end before
// the window's last byte; when the next byte falls in the last four of the
// window, the window moves up to it.
template <class T> T PQ_FetchFull(uint32_t& code_addr) {
  PrefetchQueue& q = prefetch_queue;
  const uint64_t avail = q.pq_avail;
  const uint64_t off = uint32_t(code_addr - uint32_t(q.pq_start));
  constexpr uint64_t kSlack = sizeof(T) == 1 ? 0 : 1;
  T v;
  if (off + sizeof(T) + kSlack <= avail) {
    std::memcpy(&v, q.pq_bytes + off, sizeof(T));
    const uint64_t next = off + sizeof(T);
    if (next < avail && next + 4 >= avail) PQ_ShiftRefill(code_addr + sizeof(T));
  } else {
    PQ_Fill(code_addr, sizeof(T));
    std::memcpy(&v, q.pq_bytes, sizeof(T));
  }
  code_addr += sizeof(T);
  return v;
}
// The host address of position 0 less pq_start: plus a linear address
// inside the window, the host address of its byte.
inline uintptr_t PQ_Bias() {
  return reinterpret_cast<uintptr_t>(prefetch_queue.pq_bytes) - uint32_t(prefetch_queue.pq_start);
}
// A fetch that does not end in the window's plain part, at host address
// p (PQ_Bias() + linear address): the value, and how far PQ_Bias() moved,
// which it does when the window is taken to another page.
struct PQ_Fetched {
  uint32_t value;
  uintptr_t moved;
};
// PQ_FetchFull, for what the edge below leaves.
template <class T> [[gnu::noinline, gnu::cold]] PQ_Fetched PQ_FetchEdgeFull(uintptr_t p) {
  const uintptr_t bias = PQ_Bias();
  uint32_t linear = uint32_t(p - bias);
  const T v = PQ_FetchFull<T>(linear);
  return {v, PQ_Bias() - bias};
}
// The shift-refill or fill of a whole window from one page, done here
// where it moves no queued byte; anything else handed on.
template <class T> [[gnu::noinline]] PQ_Fetched PQ_FetchEdgeAt(uintptr_t p) {
  PrefetchQueue& q = prefetch_queue;
  uint8_t* const bytes = q.pq_bytes;
  const uint32_t old_start = uint32_t(q.pq_start);
  const uint64_t avail = q.pq_avail;
  const uint64_t off = uint32_t(p - reinterpret_cast<uintptr_t>(bytes));
  constexpr uint64_t kSlack = sizeof(T) == 1 ? 0 : 1;
  T v;
  const bool hit = off + sizeof(T) + kSlack <= avail;
  const uint64_t next = off + sizeof(T);
  if (hit) {
    std::memcpy(&v, bytes + off, sizeof(T));
    if (next >= avail || next + 4 < avail) return {v, 0};
    // A shift-refill inside the page leaves the kept bytes and the bias as
    // they are: the window's block is read from its old end on.
    const uint32_t start = old_start + uint32_t(next);
    const uint32_t at = old_start + uint32_t(avail);
    const HostPt hp = paging.tlb.read[at >> 12];
    if (((start ^ old_start) >> 12) == 0 && hp && (at & 0xfff) <= MEM_PAGESIZE - kPrefetchQueueMax) [[likely]] {
      std::memcpy(bytes + avail, tlb_host(hp, at), kPrefetchQueueMax);
      q.pq_start = start;
      q.pq_bytes = bytes + next;
      q.pq_fill = q.pq_avail = q.pq_size;
      q.pq_plain_end = bytes + next + (q.pq_size - 4);
      return {v, 0};
    }
    return PQ_FetchEdgeFull<T>(p);
  }
  // A miss fills afresh, inline so that this function calls nothing on
  // its way.
  const uint32_t start = old_start + uint32_t(off);
  uint8_t* const to = PQ_FillWindowFromPage(start);
  if (!to) [[unlikely]] return PQ_FetchEdgeFull<T>(p);
  std::memcpy(&v, to, sizeof(T));
  return {v, (reinterpret_cast<uintptr_t>(to) - start) - (reinterpret_cast<uintptr_t>(bytes) - old_start)};
}
template <class T> inline T PQ_FetchSized(uint32_t& code_addr) {
  const PrefetchQueue& q = prefetch_queue;
  const uint64_t off = uint32_t(code_addr - uint32_t(q.pq_start));
  if (reinterpret_cast<uintptr_t>(q.pq_bytes) + off + sizeof(T) < reinterpret_cast<uintptr_t>(q.pq_plain_end))
      [[likely]] {
    T v;
    std::memcpy(&v, q.pq_bytes + off, sizeof(T));
    code_addr += sizeof(T);
    return v;
  }
  const T v = T(PQ_FetchEdgeAt<T>(PQ_Bias() + code_addr).value);
  code_addr += sizeof(T);
  return v;
}
// The same for the window size as it is now.
template <class T> inline T PQ_Fetch(uint32_t& code_addr) {
  PQ_Resize();
  return PQ_FetchSized<T>(code_addr);
}
