// The code cache on every host: its one-time opening and the link page,
// the opening and closing of blocks (followers absorbed, the tail split off
// at 16-byte granularity), clearing with links and page-crossing partners,
// and the record pool running out. Blocks are made by the translator,
// which runs everywhere; only the execution of their code is arm64's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/regs.h"
#include "dynrec/a64_encoding.h"
#include "dynrec/code_cache.h"
#include "dynrec/code_memory.h"
#include "dynrec/code_page.h"
#include "dynrec/decoder.h"
#include "dynrec/dynrec.h"
#include "dynrec/emitter.h"
#include "runtime/host.h"

namespace {

constexpr PhysAddr kCode = 0x10000;

class CodeCache : public testing::Test {
protected:
  CodeCache() {
    DYNREC_OpenCache();
    // mov al,1; mov bl,2; jmp short +0: one block, then the next
    machine_.Load(kCode, {0xb0, 0x01, 0xb3, 0x02, 0xeb, 0x00, 0xb1, 0x03, 0xeb, 0x00});
    machine_.SetRealMode(kCode >> 4, 0);
  }
  ~CodeCache() override { DYNREC_ReleaseCodePages(); }

  static CodePageHandlerDynRec* Page(LinearAddr a) {
    CodePageHandlerDynRec* h = nullptr;
    EXPECT_FALSE(MakeCodePage(a, h));
    return h;
  }
  static CacheBlockDynRec* Translate(LinearAddr a, Bitu budget = 32) {
    CodePageHandlerDynRec* h = Page(a);
    return h ? CreateCacheBlock(h, a, budget) : nullptr;
  }
  static uint32_t WordAt(const uint8_t* p) { return cache_word_at(p); }

  BareMachine machine_;
};

TEST_F(CodeCache, OpensOnce) {
  const CacheBlockDynRec* const pool = dyn_cache.block_pool;
  const uint8_t* const raw = dyn_cache.raw;
  DYNREC_OpenCache();
  EXPECT_EQ(dyn_cache.block_pool, pool);
  EXPECT_EQ(dyn_cache.raw, raw);
  EXPECT_EQ(dyn_cache.code_area, dyn_cache.link_page + 4096);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(dyn_cache.link_page) % 4096, 0u);
}

// The fixed code: two link-return stubs, the entry thunk with its three
// literals, the common epilogue.
TEST_F(CodeCache, LinkPage) {
  const uint8_t* const page = dyn_cache.link_page;
  const uint32_t epilogue[4] = {a64::ldp_x(19, 20, a64::kSp, 0x10), a64::ldp_x(21, 22, a64::kSp, 0x20),
                                a64::ldp_x_post(29, 30, a64::kSp, 0x30), a64::ret()};
  for (unsigned n = 0; n < 2; n++) {
    EXPECT_EQ(WordAt(page + 0x20 * n), a64::movz(false, 0, 2 + n)) << "stub " << n;
    for (unsigned i = 0; i < 4; i++) EXPECT_EQ(WordAt(page + 0x20 * n + 4 + 4 * i), epilogue[i]);
    EXPECT_EQ(link_blocks[n].code_start, page + 0x20 * n);
  }
  const uint32_t thunk[8] = {0xa9bd7bfd, 0x910003fd, 0xa90153f3, 0xa9025bf5,
                             0x58000095, 0x580000b4, 0x580000d6, 0xd61f0000};
  for (unsigned i = 0; i < 8; i++) EXPECT_EQ(WordAt(page + 0x40 + 4 * i), thunk[i]) << "thunk word " << i;
  EXPECT_EQ(dyn_cache.entry_thunk, page + 0x40);
  auto literal = [&](unsigned offset) { return uint64_t(WordAt(page + offset)) | uint64_t(WordAt(page + offset + 4)) << 32; };
  EXPECT_EQ(literal(0x60), reinterpret_cast<uintptr_t>(&Segs));
  EXPECT_EQ(literal(0x68), reinterpret_cast<uintptr_t>(&cpu_regs));
  EXPECT_EQ(literal(0x70), reinterpret_cast<uintptr_t>(&dyn_scratch.read_value));
  for (unsigned i = 0; i < 4; i++) EXPECT_EQ(WordAt(page + 0x80 + 4 * i), epilogue[i]);
}

// A closed block keeps its code rounded up to 16 bytes; the rest of its
// piece becomes the next active block.
TEST_F(CodeCache, ClosingSplitsTheTail) {
  CacheBlockDynRec* const block = cache_openblock();
  const uint64_t size = block->code_size;
  ASSERT_GE(size, kDynCacheMinBlock);
  for (unsigned i = 0; i < 25; i++) cache_addd(a64::kNop);  // 100 bytes
  cache_closeblock();
  cache_make_executable();
  EXPECT_EQ(block->code_size, 112u);
  ASSERT_NE(block->next, nullptr);
  EXPECT_EQ(block->next->code_start, block->code_start + 112);
  EXPECT_EQ(block->next->code_size, size - 112);
  EXPECT_EQ(dyn_cache.active, block->next);
}

// A block with 16 bytes or fewer to spare is not split; a small block with
// no follower, at the end of the chain, hands over to the first block.
TEST_F(CodeCache, ClosingKeepsASmallTail) {
  const DynrecCache saved = dyn_cache;
  CacheBlockDynRec* const last = cache_getblock();
  last->code_start = dyn_cache.active->code_start;
  last->code_size = 0x200;
  last->next = nullptr;
  dyn_cache.active = last;
  CacheBlockDynRec* const block = cache_openblock();
  ASSERT_EQ(block, last);
  EXPECT_EQ(block->code_size, 0x200u) << "nothing to absorb";
  for (unsigned i = 0; i < (0x200 - 16) / 4; i++) cache_addd(a64::kNop);
  cache_closeblock();
  cache_make_executable();
  EXPECT_EQ(block->code_size, 0x200u);
  EXPECT_EQ(dyn_cache.active, dyn_cache.first);
  EXPECT_TRUE(dyn_cache.flush_pending) << "the allocation wrapped";
  last->next = dyn_cache.free_blocks;
  CacheBlockDynRec* const free_blocks = last;
  dyn_cache = saved;
  dyn_cache.free_blocks = free_blocks;
}

// Opening a block smaller than the minimum takes its followers until it
// reaches it, clearing their translations and freeing their records.
TEST_F(CodeCache, OpeningAbsorbsFollowers) {
  const DynrecCache saved = dyn_cache;
  uint8_t* const start = dyn_cache.active->code_start;
  CacheBlockDynRec* pieces[4];
  for (unsigned i = 0; i < 4; i++) {
    pieces[i] = cache_getblock();
    pieces[i]->code_start = start + 3000 * i;
    pieces[i]->code_size = 3000;
    pieces[i]->next = nullptr;
    if (i) pieces[i - 1]->next = pieces[i];
  }
  dyn_cache.active = pieces[0];
  CacheBlockDynRec* const block = cache_openblock();
  EXPECT_EQ(block, pieces[0]);
  EXPECT_EQ(block->code_size, 9000u) << "two followers absorbed, then the minimum reached";
  EXPECT_EQ(block->next, pieces[3]);
  EXPECT_EQ(dyn_cache.free_blocks, pieces[2]) << "the absorbed records freed";
  EXPECT_EQ(pieces[2]->next, pieces[1]);
  cache_make_executable();
  // A chain shorter than the minimum is taken whole.
  pieces[0]->code_size = 3000;
  pieces[0]->next = pieces[3];
  pieces[3]->next = nullptr;
  dyn_cache.active = pieces[0];
  EXPECT_EQ(cache_openblock(), pieces[0]);
  EXPECT_EQ(pieces[0]->code_size, 6000u);
  EXPECT_EQ(pieces[0]->next, nullptr);
  EXPECT_EQ(dyn_cache.free_blocks, pieces[3]);
  cache_make_executable();
  pieces[0]->next = dyn_cache.free_blocks;
  CacheBlockDynRec* const free_blocks = pieces[0];
  dyn_cache = saved;
  dyn_cache.free_blocks = free_blocks;
}

// Clearing a block sends everything that links to it back to the
// link-return blocks and takes it off the lists of what it links to.
TEST_F(CodeCache, ClearingUnlinks) {
  CacheBlockDynRec* const a = Translate(kCode);
  CacheBlockDynRec* const b = Translate(kCode + 6);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->LinkTo(0, b);
  b->LinkTo(1, a);
  EXPECT_EQ(b->link[0].from, a);
  EXPECT_EQ(a->link[1].from, b);
  b->Clear();
  EXPECT_EQ(a->link[0].to, &link_blocks[0]) << "the link to the cleared block";
  EXPECT_EQ(b->link[0].from, nullptr);
  EXPECT_EQ(a->link[1].from, nullptr) << "the cleared block's own link unhooked";
  EXPECT_EQ(b->code_page, nullptr);
  EXPECT_EQ(Page(kCode)->FindCacheBlock(6), nullptr);
  EXPECT_EQ(Page(kCode)->FindCacheBlock(0), a);
}

// A link's exit is one B: to the link-return stub, to the target's code
// once linked, back to the stub when the target is cleared.
TEST_F(CodeCache, LinkedExitsBranchStraightToTheirTarget) {
  CacheBlockDynRec* const a = Translate(kCode);
  CacheBlockDynRec* const b = Translate(kCode + 6);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  uint8_t* const site = a->link_site[0];
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(a->link_site[1], nullptr) << "a jump leaves through link 0 only";
  const auto branch_to = [&](const uint8_t* target) { return a64::b(int32_t(target - site)); };
  EXPECT_EQ(WordAt(site), branch_to(link_blocks[0].code_start));
  a->LinkTo(0, b);
  EXPECT_EQ(WordAt(site), branch_to(b->code_start));
  b->Clear();
  EXPECT_EQ(WordAt(site), branch_to(link_blocks[0].code_start));
}

// Clearing either half of a page-crossing translation clears both and
// frees the continuation record.
TEST_F(CodeCache, ClearingAPageCrossingPair) {
  std::vector<uint8_t> code = {0xb8, 0x34, 0x12, 0xeb, 0x00};  // mov ax,1234h at 0FFEh
  machine_.Load(kCode + 0xffe, code);
  for (bool continuation_first : {false, true}) {
    CacheBlockDynRec* const block = Translate(kCode + 0xffe);
    ASSERT_NE(block, nullptr);
    CacheBlockDynRec* const cont = block->partner;
    ASSERT_NE(cont, nullptr);
    EXPECT_EQ(cont->partner, block);
    EXPECT_EQ(cont->hash_slot, 0u);
    EXPECT_EQ(block->page_end, 4095);
    EXPECT_EQ(cont->page_start, 0);
    EXPECT_EQ(cont->page_end, 2) << "the last byte fetched on the second page";
    if (continuation_first) cont->Clear();
    else block->Clear();
    EXPECT_EQ(block->code_page, nullptr);
    EXPECT_EQ(cont->code_page, nullptr);
    EXPECT_EQ(block->partner, nullptr);
    EXPECT_EQ(dyn_cache.free_blocks, cont);
    EXPECT_EQ(Page(kCode)->FindCacheBlock(0xffe), nullptr);
    EXPECT_EQ(Page(kCode + 0x1000)->hash_map[0], nullptr);
  }
}

TEST_F(CodeCache, RunningOutOfRecords) {
  std::vector<CacheBlockDynRec*> taken;
  while (dyn_cache.free_blocks) taken.push_back(cache_getblock());
  try {
    cache_getblock();
    ADD_FAILURE() << "no end of the emulation";
  } catch (const EmulationEnded& e) {
    EXPECT_STREQ(e.what(), "Ran out of CacheBlocks");
  }
  for (CacheBlockDynRec* b : taken) {
    b->next = dyn_cache.free_blocks;
    dyn_cache.free_blocks = b;
  }
}

// The two forms of code memory: two mappings of one object (the bytes
// written show through the executable view), or one switched around writes.
TEST_F(CodeCache, CodeMemoryViews) {
  uint8_t* const exec = dyn_cache.active->code_start;
  uint8_t* const write = code_memory_write_address(exec);
  code_memory_open(exec, exec + 16);
  const uint32_t word = 0x12345678;
  std::memcpy(write, &word, 4);
  code_memory_close(exec, exec + 16);
  EXPECT_EQ(WordAt(exec), word);
  if (dyn_code_memory.aliased) EXPECT_NE(write, exec);
  else EXPECT_EQ(write, exec);
}

}  // namespace
