// The code-page handler and the memory access of generated code: see
// code_page.h.
#include "dynrec/code_page.h"

#include <algorithm>
#include <cstring>

#include "cpu/cpu.h"
#include "dynrec/code_cache.h"
#include "dynrec/emitter.h"
#include "machine/paging.h"
#include "runtime/host.h"

// Keeps translations in step with the guest bytes they were made from. MakeCodePage puts a handler
// in front of a page's original one, and blocks are hung on it by start offset. A changing write
// is then checked against the coverage counts and ends in InvalidateRange or in a countdown that
// hands the page back. Handlers move between a used list and a free list, both rooted in
// dyn_cache. Generated code enters through the functions at the bottom, which try the TLB's host
// pointer before the page's handler.
CodePageHandlerDynRec* dyn_translating_page = nullptr;

namespace {

// The running block, or its other half, among the blocks a write clears.
bool is_running(const CacheBlockDynRec* block) {
  const CacheBlockDynRec* running = dyn_scratch.running;
  // The null test matters: with nothing running, a block without a partner would otherwise match,
  // null against null.
  return running && (block == running || block->partner == running);
}

// h must be on the used list: a handler without neighbours is taken for the sole entry, and both
// list ends become null.
void take_off_used_list(CodePageHandlerDynRec* h) {
  if (h->prev) h->prev->next = h->next;
  else dyn_cache.oldest_page = h->next;
  if (h->next) h->next->prev = h->prev;
  else dyn_cache.newest_page = h->prev;
  h->next = h->prev = nullptr;
}

void put_on_used_list(CodePageHandlerDynRec* h) {
  h->prev = dyn_cache.newest_page;
  h->next = nullptr;
  if (dyn_cache.newest_page) dyn_cache.newest_page->next = h;
  else dyn_cache.oldest_page = h;
  dyn_cache.newest_page = h;
}

}  // namespace

// ------------------------------------------------------------ the handler

void CodePageHandlerDynRec::SetupAt(Bitu page, PageHandler* old) {
  phys_page = page;
  old_pagehandler = old;
  // Without PFLAG_WRITEABLE, writes reach this handler instead of host memory. MakeCodePage later
  // compares the code-size flag to decide whether the blocks can stay.
  flags = (old->flags & ~PFLAG_WRITEABLE) | (cpu.code32 ? PFLAG_HASCODE32 : PFLAG_HASCODE16);
  active_blocks = 0;
  active_count = kDynReleaseCountdown;
  // A handler from the free list still carries its former page's maps; stale coverage would make
  // plain writes look like changes of code.
  std::fill(std::begin(hash_map), std::end(hash_map), nullptr);
  std::fill(std::begin(write_map), std::end(write_map), 0);
  delete[] invalidation_map;
  invalidation_map = nullptr;
  hostmem = old->GetHostReadPt(page);
}

HostPt CodePageHandlerDynRec::GetHostReadPt(Bitu page) {
  hostmem = old_pagehandler->GetHostReadPt(page);
  return hostmem;
}

HostPt CodePageHandlerDynRec::GetHostWritePt(Bitu page) { return GetHostReadPt(page); }

// Blocks are hashed by the 16 bytes they start in, one slot up because slot 0 is reserved: offset
// 123h goes to slot 1 + 12h = 19, offset fffh to the last, 256. Coverage is not counted here; the
// decoder is given write_map for that.
void CodePageHandlerDynRec::AddCacheBlock(CacheBlockDynRec* block) {
  const Bitu slot = 1 + (block->page_start >> 4);
  block->hash_slot = slot;
  block->hash_next = hash_map[slot];
  hash_map[slot] = block;
  block->code_page = this;
  active_blocks++;
}

void CodePageHandlerDynRec::AddCrossBlock(CacheBlockDynRec* block) {
  block->hash_slot = 0;
  block->hash_next = hash_map[0];
  hash_map[0] = block;
  block->code_page = this;
  active_blocks++;
}

// The block's page_start and page_end must still be those it was counted with. The countdown
// restarts at 16, so a page gets its full grace after the last block goes.
void CodePageHandlerDynRec::DelCacheBlock(CacheBlockDynRec* block) {
  active_blocks--;
  active_count = kDynReleaseCountdown;
  CacheBlockDynRec** where = &hash_map[block->hash_slot];
  while (*where && *where != block) where = &(*where)->hash_next;
  if (*where) *where = block->hash_next;
  const uint8_t* mask = block->write_mask;
  for (Bitu i = block->page_start; i <= block->page_end; i++) {
    // Masked bytes are left out: with mask_start 102h, offset 103h looks at mask[1]. The zero test
    // keeps a count from wrapping to 65535, which would read as covered.
    const bool masked = mask && i >= block->mask_start && i - block->mask_start < block->mask_length &&
                        mask[i - block->mask_start];
    if (!masked && write_map[i]) write_map[i]--;
  }
  delete[] block->write_mask;
  block->write_mask = nullptr;
}

CacheBlockDynRec* CodePageHandlerDynRec::FindCacheBlock(Bitu start) const {
  for (CacheBlockDynRec* b = hash_map[1 + (start >> 4)]; b; b = b->hash_next)
    if (b->page_start == start) return b;
  return nullptr;
}

// Unlinking comes before next is reused for the free list. hostmem must stay intact: WriteChecked
// still stores through it after a CountDown that ended here.
void CodePageHandlerDynRec::Release() {
  MEM_SetPageHandler(phys_page, 1, old_pagehandler);
  PAGING_ClearTLB();
  take_off_used_list(this);
  next = dyn_cache.free_pages;
  dyn_cache.free_pages = this;
}

void CodePageHandlerDynRec::ClearRelease() {
  for (Bitu slot = 0; slot < kDynHashSlots; slot++) {
    while (CacheBlockDynRec* b = hash_map[slot]) {
      // The block is taken off the chain and the count here, and loses code_page before Clear runs
      // on it. The head is read again each turn, so no saved link can go stale.
      hash_map[slot] = b->hash_next;
      b->code_page = nullptr;
      active_blocks--;
      b->Clear();
    }
  }
  Release();
}

bool CodePageHandlerDynRec::Covered(Bitu start, Bitu bytes) const {
  for (Bitu i = 0; i < bytes; i++)
    if (write_map[start + i]) return true;
  return false;
}

// Every byte of the write is counted once one of them is covered: a dword write at 10h raises 10h
// to 13h.
void CodePageHandlerDynRec::CountChanges(Bitu start, Bitu bytes) {
  if (!invalidation_map) invalidation_map = new uint8_t[4096]();
  for (Bitu i = 0; i < bytes; i++)
    if (invalidation_map[start + i] < 0xff) invalidation_map[start + i]++;
}

// Goes down from the slot of the last written byte, since no block starting in a later slot can
// overlap: a write to 125h-126h searches slots 19 to 0. Lower slots matter because a long block
// can reach up into the range. The search stops once no written byte is covered.
bool CodePageHandlerDynRec::InvalidateRange(Bitu start, Bitu end) {
  bool running = false;
  for (Bits slot = Bits(1 + (end >> 4)); slot >= 0; slot--) {
    if (!Covered(start, end - start + 1)) break;
    CacheBlockDynRec* b = hash_map[slot];
    while (b) {
      CacheBlockDynRec* const after = b->hash_next;
      if (start <= b->page_end && end >= b->page_start) {
        running = running || is_running(b);
        b->Clear();
      }
      b = after;
    }
  }
  return running;
}

// Blocks still present suspend the countdown. Once the last is gone, the sixteenth changing write
// to uncovered bytes releases the handler.
void CodePageHandlerDynRec::CountDown() {
  if (active_blocks) return;
  if (--active_count == 0) Release();
}

template <class T> void CodePageHandlerDynRec::Write(LinearAddr addr, T val, char kind) {
  if (old_pagehandler->flags & PFLAG_HASROM) return;
  if (!(old_pagehandler->flags & PFLAG_READABLE)) E_Exit("w%c:non-readable code page found that is no ROM page", kind);
  const Bitu off = addr & 0xfff;
  T was;
  std::memcpy(&was, hostmem + off, sizeof(T));
  // Storing the same value again costs no translation and does not advance the countdown.
  if (was == val) return;
  std::memcpy(hostmem + off, &val, sizeof(T));
  if (Covered(off, sizeof(T))) {
    CountChanges(off, sizeof(T));
    InvalidateRange(off, off + sizeof(T) - 1);
  } else {
    CountDown();
  }
}

template <class T> bool CodePageHandlerDynRec::WriteChecked(LinearAddr addr, T val, char kind) {
  if (old_pagehandler->flags & PFLAG_HASROM) return false;
  if (!(old_pagehandler->flags & PFLAG_READABLE)) E_Exit("c%c:non-readable code page found that is no ROM page", kind);
  const Bitu off = addr & 0xfff;
  T was;
  std::memcpy(&was, hostmem + off, sizeof(T));
  if (was == val) return false;
  if (Covered(off, sizeof(T))) {
    CountChanges(off, sizeof(T));
    // Blocks are cleared before the store, unlike in Write, so a write that hits the running block
    // can be refused with memory untouched.
    if (InvalidateRange(off, off + sizeof(T) - 1)) {
      cpu.pending_fault.which = 0xffff;
      return true;
    }
  } else {
    CountDown();
  }
  std::memcpy(hostmem + off, &val, sizeof(T));
  return false;
}

void CodePageHandlerDynRec::writeb(LinearAddr addr, Bitu val) { Write<uint8_t>(addr, uint8_t(val), 'b'); }
void CodePageHandlerDynRec::writew(LinearAddr addr, Bitu val) { Write<uint16_t>(addr, uint16_t(val), 'w'); }
void CodePageHandlerDynRec::writed(LinearAddr addr, Bitu val) { Write<uint32_t>(addr, uint32_t(val), 'd'); }
bool CodePageHandlerDynRec::writeb_checked(LinearAddr addr, Bitu val) {
  return WriteChecked<uint8_t>(addr, uint8_t(val), 'b');
}
bool CodePageHandlerDynRec::writew_checked(LinearAddr addr, Bitu val) {
  return WriteChecked<uint16_t>(addr, uint16_t(val), 'w');
}
bool CodePageHandlerDynRec::writed_checked(LinearAddr addr, Bitu val) {
  return WriteChecked<uint32_t>(addr, uint32_t(val), 'd');
}

// ------------------------------------------------------------ code pages

namespace {

// A used handler to give back for a new page: the oldest, unless that is
// the page being translated.
CodePageHandlerDynRec* page_to_release() {
  // Clearing the page under translation would destroy the block being built, so the next oldest
  // goes instead.
  CodePageHandlerDynRec* oldest = dyn_cache.oldest_page;
  if (oldest != dyn_translating_page) return oldest;
  if (oldest && oldest->next) return oldest->next;
  GFX_ShowMsg("DYNREC:Invalid cache links");
  return oldest;
}

}  // namespace

bool MakeCodePage(LinearAddr addr, CodePageHandlerDynRec*& handler) {
  const Bitu code_flag = cpu.code32 ? PFLAG_HASCODE32 : PFLAG_HASCODE16;
  // Without a host pointer, one byte is read for its effect alone: a guest fault shows up here.
  // The handler is looked up afterwards because the read may have changed the TLB entry.
  if (!get_tlb_read(addr)) {
    uint8_t byte;
    if (get_tlb_readhandler(addr)->readb_checked(addr, &byte)) return true;
  }
  PageHandler* h = get_tlb_readhandler(addr);
  // A page of the other code size loses its blocks and its handler; the
  // page is then linked afresh.
  for (unsigned step = 0; step < 4; step++) {
    if (h->flags & PFLAG_HASCODE) {
      handler = static_cast<CodePageHandlerDynRec*>(h);
      if (h->flags & code_flag) return false;
      handler->ClearRelease();
      handler = nullptr;
      // The old handler now sits on the free list, so h has to be fetched again.
      h = get_tlb_readhandler(addr);
      continue;
    }
    if ((h->flags & PFLAG_NOCODE) && PAGING_ForcePageInit(addr)) {
      h = get_tlb_readhandler(addr);
      continue;
    }
    break;
  }
  handler = nullptr;
  // A flag is still set when initialising the page did not help or the four rounds ran out.
  if (h->flags & (PFLAG_NOCODE | PFLAG_HASCODE)) {
    GFX_ShowMsg("DYNREC:Can't run code in this page");
    return false;
  }
  Bitu phys_page = addr >> 12;
  if (!PAGING_MakePhysPage(phys_page)) {
    GFX_ShowMsg("DYNREC:Can't find physpage");
    return false;
  }
  // The handler table covers installed RAM only.
  if (phys_page >= MEM_TotalPages()) return false;
  // ClearRelease leaves its handler at the head of the free list, so there is one to take.
  if (!dyn_cache.free_pages) page_to_release()->ClearRelease();
  CodePageHandlerDynRec* const taken = dyn_cache.free_pages;
  dyn_cache.free_pages = taken->next;
  put_on_used_list(taken);
  taken->SetupAt(phys_page, h);
  MEM_SetPageHandler(phys_page, 1, taken);
  PAGING_ClearTLB();
  handler = taken;
  return false;
}

// Each ClearRelease unlinks the head of the used list, which is what ends the loop.
void dyn_release_code_pages() {
  dyn_cache.dropping_all = true;
  while (dyn_cache.oldest_page) dyn_cache.oldest_page->ClearRelease();
  dyn_cache.dropping_all = false;
}

// ------------------------------------------------- generated code's memory

namespace {

template <class T> bool read_checked(uint32_t address) {
  const HostPt tlb = get_tlb_read(address);
  // A dword at offset ffch still fits, one at ffdh crosses; a byte cannot. A crossing access may
  // not use the host pointer, as the next linear page can lie elsewhere in host memory.
  const bool crosses = (address & 0xfff) > 0x1000 - sizeof(T);
  if (tlb && !crosses) {
    T v;
    std::memcpy(&v, tlb_host(tlb, address), sizeof(T));
    dyn_scratch.read_value = v;
    return false;
  }
  T v;
  bool fault;
  if constexpr (sizeof(T) == 1) fault = get_tlb_readhandler(address)->readb_checked(address, &v);
  else if constexpr (sizeof(T) == 2)
    fault = crosses ? mem_unalignedreadw_checked(address, &v) : get_tlb_readhandler(address)->readw_checked(address, &v);
  else
    fault = crosses ? mem_unalignedreadd_checked(address, &v) : get_tlb_readhandler(address)->readd_checked(address, &v);
  // After a fault read_value keeps its previous content.
  if (!fault) dyn_scratch.read_value = v;
  return fault;
}

// True means a guest fault or a code page's WriteChecked refusing the write; either way generated
// code must not carry on as if it were stored.
template <class T> bool write_checked(uint32_t address, T val) {
  const HostPt tlb = get_tlb_write(address);
  const bool crosses = (address & 0xfff) > 0x1000 - sizeof(T);
  if (tlb && !crosses) {
    std::memcpy(tlb_host(tlb, address), &val, sizeof(T));
    return false;
  }
  if constexpr (sizeof(T) == 1) return get_tlb_writehandler(address)->writeb_checked(address, val);
  else if constexpr (sizeof(T) == 2)
    return crosses ? mem_unalignedwritew_checked(address, val) : get_tlb_writehandler(address)->writew_checked(address, val);
  else
    return crosses ? mem_unalignedwrited_checked(address, val) : get_tlb_writehandler(address)->writed_checked(address, val);
}

}  // namespace

bool mem_readb_checked_drc(uint32_t address) { return read_checked<uint8_t>(address); }
bool mem_readw_checked_drc(uint32_t address) { return read_checked<uint16_t>(address); }
bool mem_readd_checked_drc(uint32_t address) { return read_checked<uint32_t>(address); }
bool mem_writeb_checked_drc(uint32_t address, uint32_t val) { return write_checked<uint8_t>(address, uint8_t(val)); }
bool mem_writew_checked_drc(uint32_t address, uint32_t val) { return write_checked<uint16_t>(address, uint16_t(val)); }
bool mem_writed_checked_drc(uint32_t address, uint32_t val) { return write_checked<uint32_t>(address, val); }
