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

constexpr Bitu kPrefetchQueueMax = 32;

struct PrefetchQueue {
  bool pq_valid = false;
  Bitu pq_start = 0;  // linear address (32-bit) of position 0
  Bitu pq_fill = 0;   // positions 0 .. pq_fill-1 have been read
  uint8_t pq_bytes[kPrefetchQueueMax] = {};
};
extern PrefetchQueue prefetch_queue;

// The window size, read afresh at every fetch: 32 for a 486, else 16.
inline Bitu PQ_Size() { return CPU_PrefetchQueueSize >= kPrefetchQueueMax ? kPrefetchQueueMax : 16; }

// Fills the queue from addr; the first `need` bytes are read whatever
// their page.
void PQ_Fill(uint32_t addr, Bitu need);
// Moves the window to start at next (inside it), keeping the bytes
// already queued from there on and reading the rest.
void PQ_ShiftRefill(uint32_t next);

// The byte at code_addr as a fetch would give it, the queue unchanged: the
// queued byte, else the byte in memory.
uint8_t PQ_Peek(uint32_t code_addr);

// Reads a byte, word or dword at code_addr out of the queue and advances
// code_addr. A hit needs the value inside the window, and a word or dword
// must end before the window's last byte; when the next byte falls in the
// last four of the window, the window moves up to it.
template <class T> inline T PQ_Fetch(uint32_t& code_addr) {
  PrefetchQueue& q = prefetch_queue;
  const uint64_t avail = std::min<uint64_t>(q.pq_fill, PQ_Size());
  const uint64_t off = uint32_t(code_addr - uint32_t(q.pq_start));
  constexpr uint64_t kSlack = sizeof(T) == 1 ? 0 : 1;
  T v;
  if (q.pq_valid && off + sizeof(T) + kSlack <= avail) {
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
