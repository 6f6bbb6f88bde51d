// The code-page handler on every host: what a guest write does to the
// translations of its page (a write of the same value nothing, a change of
// a covered byte clears the blocks over it and is counted, the countdown
// of an empty page), the checked writes of generated code refusing to
// clear the running block, pages of the other code size, the handler pool
// running out, ROM, and the memory access functions generated code calls.
#include <gtest/gtest.h>

#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/cpu.h"
#include "cpu/regs.h"
#include "dynrec/code_cache.h"
#include "dynrec/code_page.h"
#include "dynrec/decoder.h"
#include "dynrec/dynrec.h"
#include "dynrec/emitter.h"
#include "machine/mem.h"
#include "machine/paging.h"

namespace {

constexpr PhysAddr kCode = 0x10000;
// mov al,1; mov bl,2; jmp short +0 | mov cl,3; jmp short +0
const std::vector<uint8_t> kTwoBlocks = {0xb0, 0x01, 0xb3, 0x02, 0xeb, 0x00, 0xb1, 0x03, 0xeb, 0x00};

class CodePage : public testing::Test {
protected:
  CodePage() {
    DYNREC_OpenCache();
    machine_.Load(kCode, kTwoBlocks);
    machine_.SetRealMode(kCode >> 4, 0);
  }
  ~CodePage() override {
    dyn_scratch.running = nullptr;
    cpu.pending_fault.which = 0;
    DYNREC_ReleaseCodePages();
  }

  static CodePageHandlerDynRec* Page(LinearAddr a) {
    CodePageHandlerDynRec* h = nullptr;
    EXPECT_FALSE(MakeCodePage(a, h));
    return h;
  }
  static CacheBlockDynRec* Translate(LinearAddr a) {
    CodePageHandlerDynRec* h = Page(a);
    return h ? CreateCacheBlock(h, a, 32) : nullptr;
  }
  static PageHandler* Installed(LinearAddr a) { return MEM_GetPageHandler(a >> 12); }

  BareMachine machine_;
};

TEST_F(CodePage, WritesToTranslatedBytes) {
  CacheBlockDynRec* const first = Translate(kCode);
  CacheBlockDynRec* const second = Translate(kCode + 6);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  CodePageHandlerDynRec* const page = first->code_page;
  EXPECT_EQ(Installed(kCode), page);
  EXPECT_EQ(page->write_map[1], 1) << "mov al,1's immediate";
  EXPECT_EQ(page->write_map[10], 0);

  mem_writeb(kCode + 1, 0x01);  // the same value
  EXPECT_EQ(page->FindCacheBlock(0), first);
  EXPECT_EQ(page->invalidation_map, nullptr);

  mem_writeb(kCode + 10, 0x55);  // past both blocks
  EXPECT_EQ(page->FindCacheBlock(0), first);
  EXPECT_EQ(page->invalidation_map, nullptr);

  mem_writeb(kCode + 1, 0x09);
  EXPECT_EQ(mem_readb(kCode + 1), 0x09);
  EXPECT_EQ(page->FindCacheBlock(0), nullptr);
  EXPECT_EQ(page->FindCacheBlock(6), second);
  ASSERT_NE(page->invalidation_map, nullptr);
  EXPECT_EQ(page->invalidation_map[1], 1);
  EXPECT_EQ(page->write_map[1], 0) << "coverage of the cleared block taken back";
  EXPECT_EQ(page->write_map[6], 1);

  // A word across the two blocks clears the second and counts both bytes.
  mem_writew(kCode + 5, 0x4444);
  EXPECT_EQ(page->FindCacheBlock(6), nullptr);
  EXPECT_EQ(page->invalidation_map[5], 1);
  EXPECT_EQ(page->invalidation_map[6], 1);
  EXPECT_EQ(page->active_blocks, 0u);
}

// A page without blocks goes back to its own handler after 16 changing
// writes; a block cleared meanwhile starts the count again.
TEST_F(CodePage, EmptyPageCountsDown) {
  CacheBlockDynRec* const block = Translate(kCode);
  ASSERT_NE(block, nullptr);
  CodePageHandlerDynRec* const page = block->code_page;
  PageHandler* const own = page->old_pagehandler;
  for (unsigned i = 0; i < 20; i++) mem_writeb(kCode + 0x800, uint8_t(i + 1));
  EXPECT_EQ(Installed(kCode), page) << "a page with a block stays";
  mem_writeb(kCode + 1, 0x77);
  EXPECT_EQ(page->active_blocks, 0u);
  for (unsigned i = 0; i < 15; i++) mem_writeb(kCode + 0x800, uint8_t(0x40 + i));
  mem_writeb(kCode + 0x800, 0x4e);  // the same value: not counted
  EXPECT_EQ(Installed(kCode), page);
  mem_writeb(kCode + 0x800, 0x50);
  EXPECT_EQ(Installed(kCode), own);
  EXPECT_EQ(mem_readb(kCode + 0x800), 0x50);
  EXPECT_EQ(dyn_cache.free_pages, page);
}

// The checked writes of generated code: a write that would clear the
// running block (or its other half across a page end) is refused with
// the mark FFFFh and stores nothing; the plain write stores and clears.
TEST_F(CodePage, CheckedWriteRefusesToClearTheRunningBlock) {
  machine_.Load(kCode + 0xffe, {0xb8, 0x34, 0x12, 0xeb, 0x00});  // mov ax,1234h across the page end
  struct Case {
    const char* what;
    LinearAddr address;
    bool refused;
  };
  const Case cases[] = {
      {"another block of the page", kCode + 1, false},
      {"the running block", kCode + 0xfff, true},
      {"its half on the next page", kCode + 0x1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(Translate(kCode), nullptr);
    CacheBlockDynRec* const crossing = Translate(kCode + 0xffe);
    ASSERT_NE(crossing, nullptr);
    ASSERT_NE(crossing->partner, nullptr);
    dyn_scratch.running = crossing;
    cpu.pending_fault.which = 0;
    const uint8_t was = mem_readb(c.address);
    EXPECT_EQ(mem_writeb_checked_drc(c.address, uint8_t(was + 1)), c.refused);
    EXPECT_EQ(mem_readb(c.address), c.refused ? was : uint8_t(was + 1));
    EXPECT_EQ(cpu.pending_fault.which, c.refused ? 0xffffu : 0u);
    EXPECT_EQ(Page(kCode)->FindCacheBlock(0xffe) == nullptr, c.refused) << "cleared, though the write was refused";
    dyn_scratch.running = nullptr;
    DYNREC_ReleaseCodePages();
  }
  // Plain writes from the interpreter's side store and clear regardless.
  CacheBlockDynRec* const crossing = Translate(kCode + 0xffe);
  ASSERT_NE(crossing, nullptr);
  dyn_scratch.running = crossing;
  mem_writeb(kCode + 0x1000, 0x99);
  EXPECT_EQ(mem_readb(kCode + 0x1000), 0x99);
  EXPECT_EQ(Page(kCode)->FindCacheBlock(0xffe), nullptr);
}

// Coverage counts past 255 (a byte inside many translations) and change
// counts that stop at 255 instead of wrapping.
TEST_F(CodePage, CountsDoNotWrap) {
  CodePageHandlerDynRec* const page = Page(kCode);
  for (unsigned i = 0; i < 300; i++) ASSERT_NE(CreateCacheBlock(page, kCode, 32), nullptr);
  EXPECT_EQ(page->write_map[1], 300);
  mem_writeb(kCode + 1, 0x05);
  EXPECT_EQ(page->write_map[1], 0);
  EXPECT_EQ(page->active_blocks, 0u);
  for (unsigned i = 0; i < 300; i++) {
    page->write_map[0x900] = 1;  // stands for a covering block
    mem_writeb(kCode + 0x900, uint8_t(i + 1));
  }
  EXPECT_EQ(page->invalidation_map[0x900], 0xff);
  EXPECT_EQ(page->invalidation_map[0x901], 0);
  page->write_map[0x900] = 0;
}

// Code of the other size on a page: its blocks go and a new handler comes.
TEST_F(CodePage, OtherCodeSize) {
  CacheBlockDynRec* const block = Translate(kCode);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(Installed(kCode)->flags & PFLAG_HASCODE16);
  cpu.code32 = true;
  CodePageHandlerDynRec* const page = Page(kCode);
  cpu.code32 = false;
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->flags & PFLAG_HASCODE32);
  EXPECT_FALSE(page->flags & PFLAG_HASCODE16);
  EXPECT_EQ(block->code_page, nullptr);
  EXPECT_EQ(page->FindCacheBlock(0), nullptr);
  EXPECT_FALSE(page->old_pagehandler->flags & PFLAG_HASCODE) << "linked to the page's own handler";
}

// With every handler in use the oldest page is given back; the one being
// translated is kept.
TEST_F(CodePage, HandlersRunOut) {
  for (unsigned i = 0; i < kDynCodePages; i++) machine_.Load(0x100000 + 0x1000 * i, {0xeb, 0x00});
  const bool a20 = MEM_A20_Enabled();
  MEM_A20_Enable(true);
  std::vector<CodePageHandlerDynRec*> pages;
  for (unsigned i = 0; i < kDynCodePages; i++) pages.push_back(Page(0x100000 + 0x1000 * i));
  ASSERT_EQ(dyn_cache.free_pages, nullptr);
  EXPECT_EQ(dyn_cache.oldest_page, pages[0]);
  dyn_translating_page = pages[0];
  CodePageHandlerDynRec* const more = Page(kCode);
  dyn_translating_page = nullptr;
  EXPECT_EQ(more, pages[1]) << "the next oldest given back and reused";
  EXPECT_FALSE(Installed(0x101000)->flags & PFLAG_HASCODE);
  EXPECT_EQ(Installed(0x100000), pages[0]);
  EXPECT_EQ(dyn_cache.newest_page, more);
  EXPECT_EQ(Page(0x100000 + 0x1000 * 2), pages[2]) << "a page in use is found again";
  DYNREC_ReleaseCodePages();
  MEM_A20_Enable(a20);
}

// Code in ROM is translated; writes to it change nothing and clear nothing.
TEST_F(CodePage, RomPage) {
  constexpr PhysAddr kRom = 0xf0000;
  const uint8_t byte = mem_readb(kRom);
  machine_.SetRealMode(kRom >> 4, 0);
  CodePageHandlerDynRec* const page = Page(kRom);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->old_pagehandler->flags & PFLAG_HASROM);
  CacheBlockDynRec* const block = CreateCacheBlock(page, kRom, 1);
  ASSERT_NE(block, nullptr);
  mem_writeb(kRom, uint8_t(byte + 1));
  EXPECT_FALSE(mem_writeb_checked_drc(kRom, uint8_t(byte + 1)));
  EXPECT_EQ(mem_readb(kRom), byte);
  EXPECT_EQ(page->FindCacheBlock(0), block);
}

// Reads and writes of generated code: values across a page end, through a
// code page, and the guest's page fault prepared for the block to raise.
TEST_F(CodePage, GeneratedCodeMemoryAccess) {
  machine_.WriteD(0x20ffe, 0x44332211);
  EXPECT_FALSE(mem_readd_checked_drc(0x20ffe));
  EXPECT_EQ(dyn_scratch.read_value, 0x44332211u);
  EXPECT_FALSE(mem_readw_checked_drc(0x20fff));
  EXPECT_EQ(dyn_scratch.read_value, 0x3322u);
  EXPECT_FALSE(mem_readb_checked_drc(0x21000));
  EXPECT_EQ(dyn_scratch.read_value, 0x33u);
  EXPECT_FALSE(mem_writed_checked_drc(0x21ffd, 0xddccbbaa));
  EXPECT_EQ(machine_.ReadD(0x21ffd), 0xddccbbaau);
  EXPECT_FALSE(mem_writew_checked_drc(0x21fff, 0x6655));
  EXPECT_EQ(machine_.ReadD(0x21ffd), 0x6655bbaau);

  // Across the end of a code page: the translation over the second page's
  // first bytes is cleared.
  machine_.Load(kCode + 0x1000, {0xb0, 0x01, 0xeb, 0x00});
  ASSERT_NE(Translate(kCode + 0x1000), nullptr);
  EXPECT_FALSE(mem_writed_checked_drc(kCode + 0xffe, 0x02b00000));
  EXPECT_EQ(mem_readb(kCode + 0x1001), 0x02);
  EXPECT_EQ(Page(kCode + 0x1000)->FindCacheBlock(0), nullptr);

  // A page not present, with paging on.
  constexpr PhysAddr kDir = 0x200000, kTable = 0x201000;
  machine_.WriteD(kDir, kTable | 7);
  for (uint32_t i = 0; i < 1024; i++) machine_.WriteD(kTable + 4 * i, (i << 12) | 7);
  machine_.WriteD(kTable + 4 * 0x30, 0x30000 | 6);
  cpu.cr0 |= 0x80000001;
  PAGING_SetDirBase(kDir);
  PAGING_Enable(true);
  cpu.pending_fault.which = 0;
  EXPECT_TRUE(mem_readd_checked_drc(0x30010));
  EXPECT_EQ(cpu.pending_fault.which, unsigned(EXCEPTION_PF));
  cpu.pending_fault.which = 0;
  EXPECT_TRUE(mem_writew_checked_drc(0x2fffe + 1, 0x1234)) << "a word into the missing page";
  EXPECT_EQ(cpu.pending_fault.which, unsigned(EXCEPTION_PF));
  cpu.pending_fault.which = 0;
  PAGING_Enable(false);
  cpu.cr0 &= ~0x80000001u;
}

}  // namespace
