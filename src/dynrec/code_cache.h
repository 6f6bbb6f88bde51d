// The recompiler's code cache: the cache block records (one per piece of
// the 8 MB code area, from a pool of 131072), the code area with its link
// page of fixed machine code, the opening and closing of a block, and the
// making of new code visible to instruction fetch.
//
// Departures from the plain design, with the fault each avoids:
// - The code area is mapped, not taken from the heap, and is never
//   writable and executable through one mapping (code_memory.h): plain
//   heap memory cannot execute, and a mapping that is both would let a
//   stray write plant host code. Emission writes through the write
//   address of each byte; blocks keep the addresses code runs from.
// - When the allocation wraps round, every translation is dropped at once
//   before the first block is written again, instead of one by one as the
//   active block reaches them, so no code is rewritten while a copy of it
//   may still run (see code_memory.h).
// - Every record's links start at the link-return blocks instead of a
//   placeholder, so a block cleared before it was ever closed unhooks
//   nothing that is not there.
// - A link's exit is a direct branch, rewritten when the link is made and
//   when its target is cleared, instead of a load of the link's record and
//   an indirect branch: block to block costs no lookup (an emulator of the
//   host pays one for every indirect branch).
// - Transfers to a target held in a register or on the stack (near RET,
//   indirect JMP and CALL) look in a small target cache before the hash
//   walk; every record carries a serial so an entry can tell a record
//   that holds another translation since.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/types.h"

class CodePageHandlerDynRec;

constexpr Bitu kDynCacheSize = 0x800000;       // the code area
constexpr Bitu kDynCacheBlocks = 131072;       // records in the pool
constexpr Bitu kDynCacheMinBlock = 8192;       // a block opened smaller absorbs its followers
constexpr Bitu kDynCacheWrapOffset = 0x7fe000;  // from the raw area: blocks starting beyond wrap round
constexpr Bitu kDynCodePages = 512;            // code-page handlers
constexpr Bitu kDynBlockMaxBytes = 32768;      // the most one translation may write

struct CacheBlockDynRec {
  struct Link {
    CacheBlockDynRec* to;    // target, or a link-return block while unlinked
    CacheBlockDynRec* next;  // next member of the from-list this block is on
    CacheBlockDynRec* from;  // head of the blocks whose link points here
  };

  ~CacheBlockDynRec() { delete[] write_mask; }

  // Removes the block's translation: unlinks everything that links here
  // and what it links to, clears its partner, takes it off its page.
  void Clear();
  // Makes link n point to block to and puts this block on to's from-list.
  void LinkTo(unsigned n, CacheBlockDynRec* to);

  uint16_t page_start;               // first guest byte, as a page offset
  uint16_t page_end;                 // last guest byte (4095: continued on the next page)
  CodePageHandlerDynRec* code_page;  // null while the record holds no translation
  uint8_t* code_start;               // (offset 10h: generated exits load it)
  uint64_t code_size;
  CacheBlockDynRec* next;            // the next piece of the code area, or the next free record
  uint8_t* write_mask;               // per byte from mask_start: read at run time, not covered
  uint16_t mask_start;
  uint16_t mask_length;
  uint64_t hash_slot;                // 1 + (page_start >> 4); 0 for a continuation block
  CacheBlockDynRec* hash_next;
  Link link[2];
  CacheBlockDynRec* partner;         // the other half of a page-crossing translation
  uint64_t serial;                   // new for every translation, 0 once cleared
  // The B word of each link's exit (where code runs from), or null: it
  // branches to the link target's code, or to the link-return stub.
  uint8_t* link_site[2];
};
static_assert(offsetof(CacheBlockDynRec, code_start) == 0x10, "generated exits read code_start at 10h");

// The link-return blocks: an unlinked link n points at block n, whose code
// is the stub that returns 2 + n to the run loop.
extern CacheBlockDynRec link_blocks[2];

// The target cache of the transfers whose target comes from a register or
// the stack (near RET, indirect JMP and CALL): the block last found for a
// linear address and code size, by the address's low bits. An entry holds
// while the block keeps its serial and the address's page its handler.
struct DynrecTargetEntry {
  uint64_t key;  // linear address, bit 32 set for 32-bit code, bit 33 set in a used entry
  CacheBlockDynRec* block;
  uint64_t serial;
  uint64_t unused;
};
constexpr unsigned kDynTargetEntries = 256;
extern DynrecTargetEntry dyn_targets[kDynTargetEntries];
constexpr uint64_t dyn_target_key(uint32_t linear, bool code32) {
  return linear | uint64_t(code32) << 32 | uint64_t(1) << 33;
}

struct DynrecCache {
  bool initialised = false;
  bool unavailable = false;  // no executable memory: never opened
  CacheBlockDynRec* block_pool = nullptr;
  uint8_t* raw = nullptr;          // the mapping
  Bitu raw_size = 0;
  uint8_t* link_page = nullptr;
  uint8_t* code_area = nullptr;    // link page + 4096
  uint8_t* entry_thunk = nullptr;  // link page + 40h
  CacheBlockDynRec* first = nullptr;
  CacheBlockDynRec* active = nullptr;  // where the next translation goes
  CacheBlockDynRec* free_blocks = nullptr;
  // Code-page handlers: free ones, and the used ones oldest to newest.
  CodePageHandlerDynRec* free_pages = nullptr;
  CodePageHandlerDynRec* oldest_page = nullptr;
  CodePageHandlerDynRec* newest_page = nullptr;
  // The block cache_closeblock closed last.
  CacheBlockDynRec* closed = nullptr;
  // The allocation wrapped round: every translation goes before the next.
  bool flush_pending = false;
  // Every translation is being dropped: links are reset without patching
  // the code that no longer runs.
  bool dropping_all = false;
};
extern DynrecCache dyn_cache;

// Allocates the pool, the code area, the link page and the code-page
// handlers, once; later calls do nothing. single_mapping: the code area
// switches its protection around writes even where two mappings would do.
// False, with one line in the host's log the first time, when the host
// gives no executable memory: the cache stays closed, and the dynamic
// core runs the normal interpreter.
bool dyn_cache_open(bool single_mapping = false);

// A record off the free list ("Ran out of CacheBlocks" when none is left).
CacheBlockDynRec* cache_getblock();
// The active block, made ready for a new translation: cleared, grown to at
// least kDynCacheMinBlock from its followers, its first kDynBlockMaxBytes
// writable, the write cursor at its start with the limit there.
CacheBlockDynRec* cache_openblock();
// Ends the translation in the active block: links reset, the unused tail
// split off as a block of its own, the next active block chosen.
void cache_closeblock();
// Makes the code of the block closed last visible to instruction fetch,
// and the range opened for writing executable again.
void cache_make_executable();
// Drops every translation and gives every code page back; the run loop
// does so when the allocation has wrapped round (flush_pending), before
// it writes over code that ran.
void dyn_cache_flush();
// Points the exit of link n of block at the code its link target holds
// (the link-return stub while unlinked).
void dyn_patch_link_site(CacheBlockDynRec* block, unsigned n);
