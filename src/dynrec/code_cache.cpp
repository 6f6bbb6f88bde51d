// The recompiler's code cache: see code_cache.h.
#include "dynrec/code_cache.h"

#include <algorithm>
#include <memory>

#include "cpu/cpu.h"
#include "cpu/fpu.h"
#include "cpu/lazyflags.h"
#include "cpu/regs.h"
#include "dynrec/a64_encoding.h"
#include "dynrec/code_memory.h"
#include "dynrec/code_page.h"
#include "dynrec/emitter.h"
#include "machine/paging.h"
#include "runtime/host.h"

// Hands out one fixed code area piece by piece, as a chain of records in address order joined by
// next. After dyn_cache_open, each translation runs through cache_openblock, emission at the
// dyn_code cursor, cache_closeblock and cache_make_executable. Opening merges small neighbours and
// closing splits off the unused tail, with records moving to and from the free list. When closing
// returns to the first block it sets flush_pending, and dyn_cache_flush must then run before the
// next opening.
CacheBlockDynRec link_blocks[2];
DynrecCache dyn_cache;
DynrecTargetEntry dyn_targets[kDynTargetEntries];

namespace {

// Incremented before use, so the first translation gets 1 and 0 stays reserved for cleared
// records.
uint64_t last_serial = 0;

// The raw mapping: the link page, the code area and room to align.
constexpr Bitu kRawSize = kDynCacheSize + 4 * 4096 - 1;

// Records and handlers point at one another inside these arrays, so neither array may be
// reallocated while in use.
std::unique_ptr<CacheBlockDynRec[]> pool;
std::unique_ptr<CodePageHandlerDynRec[]> pages;

// Bytes go through the write address, but the addresses recorded for later jumps are those of
// page, where the code runs.
void write_link_page() {
  uint8_t* const page = dyn_cache.link_page;
  code_memory_open(page, page + 4096);
  uint8_t* const write = code_memory_write_address(page);
  auto at = [&](unsigned offset) { dyn_code = {write + offset, write + 4096, false}; };
  // Link-return stubs: return 2 or 3 for an exit through an unlinked link.
  for (unsigned n = 0; n < 2; n++) {
    at(0x20 * n);
    gen_return(2 + n);
  }
  // Entry thunk: a frame for generated code, the base registers, a jump
  // into the block whose code x0 holds.
  at(0x40);
  // A 0x30-byte frame: x29 and x30 at 0, then the callee-saved x19 to x22, which generated code
  // may change.
  cache_addd(a64::stp_x_pre(29, 30, a64::kSp, -0x30));
  cache_addd(a64::mov_from_sp(29));
  cache_addd(a64::stp_x(19, 20, a64::kSp, 0x10));
  cache_addd(a64::stp_x(21, 22, a64::kSp, 0x20));
  // Offsets count from each load itself. Four words from 0x40 put this one at 0x50, so its literal
  // at 0x60 is 0x10 ahead; an instruction added above would shift all three.
  cache_addd(a64::ldr_literal_x(FC_SEGS_ADDR, 0x60 - 0x50));
  cache_addd(a64::ldr_literal_x(FC_REGS_ADDR, 0x68 - 0x54));
  cache_addd(a64::ldr_literal_x(FC_SCRATCH, 0x70 - 0x58));
  cache_addd(a64::br(0));
  auto literal = [&](unsigned offset, const void* value) {
    const uint64_t v = reinterpret_cast<uintptr_t>(value);
    at(offset);
    // Low word first, as the 64-bit little-endian load expects.
    cache_addd(uint32_t(v));
    cache_addd(uint32_t(v >> 32));
  };
  literal(0x60, &Segs);
  literal(0x68, &cpu_regs);
  literal(0x70, &dyn_scratch.read_value);
  // The common epilogue (every exit carries its own copy).
  at(0x80);
  gen_return_epilogue();
  dyn_cache.entry_thunk = page + 0x40;
  link_blocks[0].code_start = page + 0x00;
  link_blocks[1].code_start = page + 0x20;
  code_memory_close(page, page + 4096);
  // Position equals limit, leaving the cursor no room until a block is opened.
  dyn_code = {write + 0x90, write + 0x90, false};
}

}  // namespace

// A failed mapping is remembered, so later calls return false without retrying or logging again.
// Pool, mapping and handlers are each tested separately and reused if they already exist.
bool dyn_cache_open(bool single_mapping) {
  if (dyn_cache.initialised) return true;
  if (dyn_cache.unavailable) return false;
  if (!dyn_cache.raw && !code_memory_map(kRawSize, single_mapping)) {
    dyn_cache.unavailable = true;
    HOST_LogWarning("the host gives no executable memory for the dynamic core; the normal interpreter runs instead");
    return false;
  }
  dyn_cache.initialised = true;
  dyn_scratch.tlb_read = paging.tlb.read;
  dyn_scratch.tlb_write = paging.tlb.write;
  dyn_scratch.lazy_flags = &lflags;
  dyn_scratch.lazy_masks = lazy_result_mask.data();
  // Generated code gets one pointer for both masks, so the second must lie 8 bytes after the
  // first.
  static_assert(offsetof(CPUBlock, stack_upper_mask) == offsetof(CPUBlock, stack_mask) + 8);
  dyn_scratch.stack_masks = &cpu.stack_mask;
  dyn_scratch.carry_rules = dyn_carry_rules();
  dyn_scratch.fpu_state = &fpu;
  dyn_scratch.targets = dyn_targets;
  dyn_scratch.tlb_readhandlers = paging.tlb.readhandler;
  if (!pool) {
    pool.reset(new (std::nothrow) CacheBlockDynRec[kDynCacheBlocks]());
    if (!pool) E_Exit("Allocating cache_blocks has failed");
    for (Bitu i = 0; i < kDynCacheBlocks; i++) {
      CacheBlockDynRec& b = pool[i];
      b.next = i + 1 < kDynCacheBlocks ? &pool[i + 1] : nullptr;
      b.link[0].to = &link_blocks[0];
      b.link[1].to = &link_blocks[1];
    }
    dyn_cache.block_pool = pool.get();
    dyn_cache.free_blocks = &pool[0];
  }
  if (!dyn_cache.raw) {
    dyn_cache.raw = dyn_code_memory.exec;
    dyn_cache.raw_size = dyn_code_memory.size;
    // Rounds up to a page: 0x10000010 becomes 0x10001000, and an aligned address stays. The extra
    // bytes in kRawSize cover the loss.
    dyn_cache.link_page =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(dyn_cache.raw) + 4095) & ~uintptr_t(4095));
    dyn_cache.code_area = dyn_cache.link_page + 4096;
    // One record first covers the whole area; later closings split it. The free list must already
    // be built here.
    CacheBlockDynRec* block = cache_getblock();
    block->code_start = dyn_cache.code_area;
    block->code_size = kDynCacheSize;
    block->next = nullptr;
    dyn_cache.first = dyn_cache.active = block;
  }
  write_link_page();
  dyn_cache.free_pages = dyn_cache.oldest_page = dyn_cache.newest_page = nullptr;
  if (!pages) pages.reset(new CodePageHandlerDynRec[kDynCodePages]);
  for (Bitu i = 0; i < kDynCodePages; i++) {
    pages[i].next = dyn_cache.free_pages;
    dyn_cache.free_pages = &pages[i];
  }
  return true;
}

// Only next is reset; the caller must set the address and size.
CacheBlockDynRec* cache_getblock() {
  CacheBlockDynRec* block = dyn_cache.free_blocks;
  if (!block) E_Exit("Ran out of CacheBlocks");
  dyn_cache.free_blocks = block->next;
  block->next = nullptr;
  return block;
}

// Nothing is patched before the exit exists. The distance is taken between run addresses: a site
// at 0x2000 and a target at 0x3000 give 0x1000.
void dyn_patch_link_site(CacheBlockDynRec* block, unsigned n) {
  uint8_t* const site = block->link_site[n];
  if (!site || dyn_cache.dropping_all) return;
  code_memory_patch_word(site, a64::b(int32_t(block->link[n].to->code_start - site)));
}

// Pushes this block at the head of list n. Link n must not be on another list, since its next is
// overwritten.
void CacheBlockDynRec::LinkTo(unsigned n, CacheBlockDynRec* to) {
  link[n].to = to;
  link[n].next = to->link[n].from;
  to->link[n].from = this;
  dyn_patch_link_site(this, n);
}

// A zero serial invalidates target-cache entries that still name this record.
void CacheBlockDynRec::Clear() {
  serial = 0;
  if (hash_slot) {
    for (unsigned n = 0; n < 2; n++) {
      CacheBlockDynRec* from = link[n].from;
      link[n].from = nullptr;
      while (from) {
        // Saved first, because the link's next is nulled before the walk moves on.
        CacheBlockDynRec* const after = from->link[n].next;
        from->link[n].to = &link_blocks[n];
        from->link[n].next = nullptr;
        dyn_patch_link_site(from, n);
        from = after;
      }
    }
    for (unsigned n = 0; n < 2; n++) {
      CacheBlockDynRec* const to = link[n].to;
      // A block linked to itself was already reset by the loop above, so it is skipped here.
      if (to == &link_blocks[n]) continue;
      CacheBlockDynRec** where = &to->link[n].from;
      while (*where && *where != this) where = &(*where)->link[n].next;
      if (*where) *where = link[n].next;
    }
  } else {
    // A continuation record is freed at once; this reuses next, so it must not be in the code-area
    // chain.
    next = dyn_cache.free_blocks;
    dyn_cache.free_blocks = this;
  }
  if (partner) {
    CacheBlockDynRec* const other = partner;
    // Both pointers are cut before the nested Clear, which would otherwise come back here.
    other->partner = nullptr;
    partner = nullptr;
    other->Clear();
  }
  if (code_page) {
    code_page->DelCacheBlock(this);
    code_page = nullptr;
  }
  delete[] write_mask;
  write_mask = nullptr;
}

CacheBlockDynRec* cache_openblock() {
  CacheBlockDynRec* const block = dyn_cache.active;
  if (block->code_page) block->Clear();
  // Pieces of 3000 and 6000 bytes merge into 9000 and the loop stops. At the chain's end the block
  // may stay smaller.
  while (block->code_size < kDynCacheMinBlock && block->next) {
    CacheBlockDynRec* const follower = block->next;
    const uint64_t size = follower->code_size;
    CacheBlockDynRec* const after = follower->next;
    if (follower->code_page) follower->Clear();
    follower->next = dyn_cache.free_blocks;
    dyn_cache.free_blocks = follower;
    block->code_size += size;
    block->next = after;
  }
  for (unsigned n = 0; n < 2; n++) block->link[n] = {&link_blocks[n], nullptr, nullptr};
  block->link_site[0] = block->link_site[1] = nullptr;
  block->serial = ++last_serial;
  uint8_t* const end = block->code_start + std::min<uint64_t>(block->code_size, kDynBlockMaxBytes);
  code_memory_open(block->code_start, end);
  dyn_code = {code_memory_write_address(block->code_start), code_memory_write_address(end), false};
  dyn_flag_calls_clear();
  return block;
}

namespace {

// Measured from raw, not code_area; a block starting exactly at the limit still has at least 12288
// bytes to the area's end.
bool beyond_wrap(const CacheBlockDynRec* block) { return block->code_start > dyn_cache.raw + kDynCacheWrapOffset; }

}  // namespace

void cache_closeblock() {
  CacheBlockDynRec* const block = dyn_cache.active;
  dyn_cache.closed = block;
  // Links made before closing are lost here, so LinkTo has to come afterwards.
  for (unsigned n = 0; n < 2; n++) block->link[n] = {&link_blocks[n], nullptr, nullptr};
  const uint64_t written = uint64_t(dyn_code.pos - code_memory_write_address(block->code_start));
  // The translator leaves room for every word; the cursor refuses any
  // other, so this stops a fault of the recompiler, not of the guest.
  if (dyn_code.overrun || written > block->code_size)
    E_Exit("CacheBlock overrun 2 written %lldd size %lldd", (long long)written, (long long)block->code_size);
  // Rounds up to 16: 100 bytes written keep 112. Rounding adds at most 15, so a remainder above 16
  // never leaves an empty tail.
  if (block->code_size - written > 16) {
    const uint64_t new_size = ((written - 1) | 15) + 1;
    CacheBlockDynRec* const rest = cache_getblock();
    rest->code_start = block->code_start + new_size;
    rest->code_size = block->code_size - new_size;
    rest->next = block->next;
    block->code_size = new_size;
    block->next = rest;
    dyn_cache.active = beyond_wrap(rest) ? dyn_cache.first : rest;
  } else {
    dyn_cache.active = !block->next || beyond_wrap(block->next) ? dyn_cache.first : block->next;
  }
  if (dyn_cache.active == dyn_cache.first) dyn_cache.flush_pending = true;
}

void dyn_cache_flush() {
  dyn_cache.flush_pending = false;
  dyn_release_code_pages();
  code_memory_refresh();
}

void cache_make_executable() {
  // Uses closed, because active has already moved on to the next piece.
  const CacheBlockDynRec* const block = dyn_cache.closed;
  if (block) code_memory_close(block->code_start, block->code_start + block->code_size);
  else code_memory_close(nullptr, nullptr);
  dyn_cache.closed = nullptr;
}
