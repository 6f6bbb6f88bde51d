// Scenarios of the recompiler that random streams do not reach, on guest
// code written for them: linked loops, self-modifying code (a write into
// the running block, a spot rewritten again and again, an instruction
// across a page end), a link whose target is cleared, a divide error
// through the exception exit, cycles used up at a block header, the code
// cache filled until it wraps, and calls from generated code that end the
// emulation. Generated code runs on arm64 only; elsewhere they are skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/cpu.h"
#include "dynrec/code_cache.h"
#include "dynrec/code_page.h"
#include "dynrec/decoder.h"
#include "dynrec/dynrec.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/host.h"
#include "support/pm_fixture.h"

namespace {

#if defined(__aarch64__)

constexpr PhysAddr kCode = 0x10000;  // 1000h:0000h
const std::vector<uint8_t> kStop = {0xfe, 0x38, 0x01, 0x00};

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DynrecScenario : public testing::Test {
protected:
  DynrecScenario() : m_(BareMachine::Decoder::Dynamic) {}
  void SetUp() override {
    if (!BareMachine::HasInterruptDelivery()) GTEST_SKIP() << "needs the CPU's interrupt routines";
  }
  void TearDown() override { DYNREC_SetBlockBudget(32); }

  // Loads code at 1000h:0000h and runs it to the stop callback.
  BareMachine::Result Run(const std::vector<uint8_t>& code, uint64_t budget = 10000000) {
    m_.Load(kCode, code);
    m_.SetRealMode(kCode >> 4, 0);
    return Resume(budget);
  }
  BareMachine::Result Resume(uint64_t budget = 10000000) {
    const auto r = m_.Run(budget, 10000);
    EXPECT_EQ(r.stop, BareMachine::Stop::Callback) << BareMachine::DescribeState();
    return r;
  }
  // The code-page handler of the page at a (paging is off), or null.
  static CodePageHandlerDynRec* CodePage(LinearAddr a) {
    PageHandler* h = MEM_GetPageHandler(a >> 12);
    return (h->flags & PFLAG_HASCODE) ? static_cast<CodePageHandlerDynRec*>(h) : nullptr;
  }

  BareMachine m_;
};

// A loop whose jump links its block to itself: the result of every pass.
TEST_F(DynrecScenario, LinkedLoopRunsEveryPass) {
  // add eax,ecx; xor edx,eax; mov [bx],eax; add esi,[bx]; shl edx,1; dec ecx; jnz
  const std::vector<uint8_t> loop = {0x66, 0x01, 0xc8, 0x66, 0x31, 0xc2, 0x66, 0x89, 0x07, 0x66, 0x03,
                                     0x37, 0x66, 0xd1, 0xe2, 0x66, 0x49, 0x75, 0xed};
  reg_ecx = 5000;
  reg_ebx = 0x2000;
  Run(Join(loop, kStop));
  uint32_t eax = 0, ecx = 5000, edx = 0, esi = 0;
  for (; ecx; ecx--) {
    eax += ecx;
    edx ^= eax;
    esi += eax;
    edx <<= 1;
  }
  EXPECT_EQ(reg_eax, eax);
  EXPECT_EQ(reg_edx, edx);
  EXPECT_EQ(reg_esi, esi);
  CacheBlockDynRec* const block = CodePage(kCode)->FindCacheBlock(0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->link[1].to, block) << "the taken branch links the block to itself";
}

// INC and DEC keep CF from whatever set the flags before them: the kinds
// folded inline (add, sub, cmp, logic, dword shl, inc/dec, EFLAGS itself)
// and one folded by the call (byte shl), each read back through ADC.
TEST_F(DynrecScenario, IncDecKeepTheCarry) {
  const struct {
    const char* what;
    std::vector<uint8_t> setup;
    uint8_t carry;
  } kCases[] = {
      {"add al: carry", {0xb0, 0xff, 0x04, 0x01}, 1},
      {"add al: none", {0xb0, 0x01, 0x04, 0x01}, 0},
      {"add ax, byte operands wider than the kind", {0xb8, 0xff, 0x00, 0x04, 0x01}, 1},
      {"sub ax: borrow", {0x31, 0xc0, 0x2d, 0x01, 0x00}, 1},
      {"cmp eax: borrow", {0x66, 0xb8, 0x05, 0, 0, 0, 0x66, 0x3d, 0x06, 0, 0, 0}, 1},
      {"cmp eax: none", {0x66, 0xb8, 0x07, 0, 0, 0, 0x66, 0x3d, 0x06, 0, 0, 0}, 0},
      {"stc; or al", {0xf9, 0x08, 0xc0}, 0},
      {"stc", {0xf9}, 1},
      {"stc; inc bx", {0xf9, 0x43}, 1},
      {"shl al: carry (folded by the call)", {0xb0, 0x80, 0xd0, 0xe0}, 1},
      {"shl eax,1: carry", {0x66, 0xb8, 0, 0, 0, 0x80, 0x66, 0xd1, 0xe0}, 1},
      {"shl eax,4: carry", {0x66, 0xb8, 0, 0, 0, 0x10, 0x66, 0xc1, 0xe0, 0x04}, 1},
      {"shl eax,4: none", {0x66, 0xb8, 0, 0, 0, 0x08, 0x66, 0xc1, 0xe0, 0x04}, 0},
  };
  for (const auto& c : kCases) {
    for (uint8_t op : {uint8_t(0x41), uint8_t(0x49)}) {  // inc cx, dec cx
      SCOPED_TRACE(std::string(c.what) + (op == 0x41 ? ", inc" : ", dec"));
      std::vector<uint8_t> code = c.setup;
      code.push_back(op);
      code.insert(code.end(), {0xb2, 0x00, 0x80, 0xd2, 0x00});  // mov dl,0; adc dl,0
      reg_ecx = 0x10;
      DYNREC_ReleaseCodePages();  // the code is loaded past the page handlers
      Run(Join(code, kStop));
      EXPECT_EQ(reg_dl, c.carry);
      EXPECT_EQ(reg_cx, op == 0x41 ? 0x11 : 0x0f);
    }
  }
}

// A store into the instruction after it, in the same block: the store is
// refused, the block leaves with code 7 and the interpreter runs the
// store; the new instruction then runs.
TEST_F(DynrecScenario, WriteIntoTheRunningBlock) {
  const std::vector<uint8_t> code = {
      0xc6, 0x06, 0x06, 0x00, 0x05,  // mov byte [0006h], 5   (the immediate below)
      0xb0, 0x01,                    // mov al, 1
      0xb3, 0x07,                    // mov bl, 7
  };
  Run(Join(code, kStop));
  EXPECT_EQ(reg_al, 5) << "the rewritten instruction ran";
  EXPECT_EQ(reg_bl, 7);
  EXPECT_EQ(m_.ReadB(kCode + 6), 5);
  EXPECT_EQ(cpu.pending_fault.which, 0u) << "the mark of a cleared running block is taken back";
}

// An immediate rewritten on every pass of a loop: after its first change
// the translation reads it from guest memory at run time, and later writes
// to it clear nothing.
TEST_F(DynrecScenario, ImmediateRewrittenOnEveryPass) {
  const std::vector<uint8_t> code = {
      0xb9, 0x08, 0x00,              // mov cx, 8
      0x88, 0x0e, 0x09, 0x00,        // l: mov [0009h], cl    (the immediate of the add)
      0x80, 0xc3, 0x00,              // add bl, 0
      0xe2, 0xf7,                    // loop l
  };
  reg_ebx = 0;
  Run(Join(code, kStop));
  EXPECT_EQ(reg_bl, 8 + 7 + 6 + 5 + 4 + 3 + 2 + 1);
  CodePageHandlerDynRec* const page = CodePage(kCode);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->invalidation_map, nullptr);
  EXPECT_EQ(page->invalidation_map[9], 1) << "one change cleared a block; the rest went past the write map";
  const CacheBlockDynRec* const add = page->FindCacheBlock(3);
  ASSERT_NE(add, nullptr);
  ASSERT_NE(add->write_mask, nullptr);
  EXPECT_EQ(add->write_mask[9 - add->mask_start], 1);
  EXPECT_EQ(page->write_map[9], 0);
}

// An opcode byte rewritten on every pass: from its fourth change on, the
// run loop leaves it to the interpreter, one instruction at a time.
TEST_F(DynrecScenario, OpcodeRewrittenAgainAndAgain) {
  const std::vector<uint8_t> code = {
      0xb9, 0x08, 0x00,  // mov cx, 8
      0x88, 0xc8,        // l: mov al, cl
      0x24, 0x01,        // and al, 1
      0x88, 0xc4,        // mov ah, al
      0xd0, 0xe0,        // shl al, 1
      0x00, 0xe0,        // add al, ah          al = 3 * (cl & 1)
      0xf6, 0xd8,        // neg al
      0x04, 0x46,        // add al, 46h         inc si (46h) or inc bx (43h)
      0xa2, 0x14, 0x00,  // mov [0014h], al
      0x90,              // 0014h: the instruction rewritten
      0xe2, 0xec,        // loop l
  };
  reg_ebx = reg_esi = 0;
  Run(Join(code, kStop));
  EXPECT_EQ(reg_bx, 4);
  EXPECT_EQ(reg_si, 4);
  CodePageHandlerDynRec* const page = CodePage(kCode);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->invalidation_map, nullptr);
  EXPECT_GE(page->invalidation_map[0x14], kDynInterpretAfterChanges);
  EXPECT_EQ(page->FindCacheBlock(0x14), nullptr) << "the spot is interpreted, not translated";
}

// An instruction whose immediate lies on the next page: the translation has
// a continuation block there, and a write to either page clears it.
TEST_F(DynrecScenario, InstructionAcrossAPageEnd) {
  // At 1000h:0FFEh: mov ax, 1234h (B8 34 12) ends on the next page.
  std::vector<uint8_t> code(0xffe, 0x90);
  const std::vector<uint8_t> tail = {0xb8, 0x34, 0x12};
  code.insert(code.end(), tail.begin(), tail.end());
  code = Join(code, kStop);
  m_.Load(kCode, code);
  m_.SetRealMode(kCode >> 4, 0xffe);
  Resume();
  EXPECT_EQ(reg_ax, 0x1234);
  CacheBlockDynRec* const block = CodePage(kCode)->FindCacheBlock(0xffe);
  ASSERT_NE(block, nullptr);
  ASSERT_NE(block->partner, nullptr);
  EXPECT_EQ(block->page_end, 4095);
  EXPECT_EQ(block->partner->code_page, CodePage(kCode + 0x1000));
  // The high byte of the immediate, on the second page.
  mem_writeb(kCode + 0x1000, 0x56);
  EXPECT_EQ(CodePage(kCode)->FindCacheBlock(0xffe), nullptr) << "the write cleared the translation";
  m_.SetRealMode(kCode >> 4, 0xffe);
  Resume();
  EXPECT_EQ(reg_ax, 0x5634);
}

// Two blocks linked; the target rewritten from outside: the link goes back
// to its link-return block, the next pass relinks to the new translation.
TEST_F(DynrecScenario, ClearedLinkTarget) {
  const std::vector<uint8_t> code = {
      0xeb, 0x02,        // jmp +2 (to 0004h)
      0x90, 0x90,
      0xb0, 0x01,        // 0004h: mov al, 1
      0xfe, 0x38, 0x01, 0x00,
  };
  Run(code);
  Run(code);  // the second pass links the jump to the block at 0004h
  CacheBlockDynRec* const jump = CodePage(kCode)->FindCacheBlock(0);
  CacheBlockDynRec* const target = CodePage(kCode)->FindCacheBlock(4);
  ASSERT_NE(jump, nullptr);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(jump->link[0].to, target);
  EXPECT_EQ(target->link[0].from, jump);
  mem_writeb(kCode + 5, 0x02);  // mov al, 2
  EXPECT_EQ(jump->link[0].to, &link_blocks[0]) << "the link of the cleared target";
  m_.SetRealMode(kCode >> 4, 0);
  Resume();
  EXPECT_EQ(reg_al, 2);
  m_.SetRealMode(kCode >> 4, 0);
  Resume();
  EXPECT_EQ(jump->link[0].to, CodePage(kCode)->FindCacheBlock(4)) << "linked to the new translation";
}

// DIV by zero in the middle of a block: the exception exit raises #DE with
// IP at the DIV and the instructions before it done.
TEST_F(DynrecScenario, DivideErrorThroughTheExceptionExit) {
  // Handler at 2000h:0000h: the stop with the pushed IP in DI.
  m_.WriteD(0, 0x20000000);
  const std::vector<uint8_t> handler = {0x89, 0xe5, 0x8b, 0x7e, 0x00, 0xfe, 0x38, 0x01, 0x00};  // mov bp,sp; mov di,[bp]
  m_.Load(0x20000, handler);
  const std::vector<uint8_t> code = {
      0xb0, 0x11,  // mov al, 11h
      0xb3, 0x00,  // mov bl, 0
      0xf6, 0xf3,  // div bl
      0xb0, 0x22,  // mov al, 22h (not reached)
  };
  Run(Join(code, kStop));
  EXPECT_EQ(Segs.selector[cs], 0x2000);
  EXPECT_EQ(reg_di, 4) << "IP of the DIV pushed";
  EXPECT_EQ(reg_al, 0x11);
}

// A block entered with no cycles left returns before it executes anything.
TEST_F(DynrecScenario, CyclesUsedUpAtTheBlockHeader) {
  const std::vector<uint8_t> code = {0xb0, 0x01, 0xb3, 0x02};
  m_.Load(kCode, Join(code, kStop));
  m_.SetRealMode(kCode >> 4, 0);
  reg_eax = 0;
  CPU_Cycles = 0;
  EXPECT_EQ(CPU_Core_Dynrec_Run(), 0);
  EXPECT_EQ(reg_eip, 0u);
  EXPECT_EQ(reg_al, 0);
  ASSERT_NE(CodePage(kCode)->FindCacheBlock(0), nullptr) << "translated, not run";
  CPU_Cycles = 10;
  EXPECT_EQ(CPU_Core_Dynrec_Run(), 1) << "the stop callback";
  EXPECT_EQ(reg_al, 1);
}

// A near RET finds its target through the target cache: the entry of a
// return site rewritten after the second return gives way to the new
// translation at the third.
TEST_F(DynrecScenario, ReturnToARewrittenSite) {
  const std::vector<uint8_t> code = {
      0xb9, 0x03, 0x00,                    // mov cx, 3
      0xe8, 0x11, 0x00,                    // l: call f
      0x40,                                // inc ax: made inc bx in the second pass
      0x83, 0xf9, 0x02,                    // cmp cx, 2
      0x75, 0x05,                          // jne +5
      0xc6, 0x06, 0x06, 0x00, 0x43,        // mov byte [0006h], 43h
      0xe2, 0xf0,                          // loop l
      0xfe, 0x38, 0x01, 0x00,
      0xc3,                                // f: ret
  };
  reg_eax = reg_ebx = 0;
  Run(code);
  EXPECT_EQ(reg_ax, 2);
  EXPECT_EQ(reg_bx, 1) << "the third return ran the rewritten site";
}

// The same linear return site mapped to other code between two runs (the
// page tables changed): the cached target no longer belongs to the page.
TEST_F(DynrecScenario, ReturnAfterThePageWasMappedElsewhere) {
  constexpr PhysAddr kDir = 0x200000, kTable = 0x201000, kOther = 0x31000;
  for (uint32_t i = 0; i < 1024; i++) m_.WriteD(kTable + 4 * i, (i << 12) | 7);
  m_.WriteD(kDir, kTable | 7);
  // CALL at the end of one page, its return site the next one.
  m_.Load(0x10ffb, {0xe8, 0x00, 0x10, 0x00, 0x00});  // call 12000h
  m_.Load(0x11000, Join({0xb8, 0x01, 0x00, 0x00, 0x00}, kStop));  // mov eax, 1
  m_.Load(kOther, Join({0xb8, 0x02, 0x00, 0x00, 0x00}, kStop));   // mov eax, 2
  m_.Load(0x12000, {0xc3});
  m_.SetProtectedFlat(true, true);
  for (SegNames seg : {es, cs, ss, ds, fs, gs}) m_.SetSegment(seg, 0x08, 0);
  reg_esp = 0x80000;
  cpu.cr0 |= 0x80000000;
  PAGING_SetDirBase(kDir);
  PAGING_Enable(true);
  for (int pass = 0; pass < 2; pass++) {
    reg_eip = 0x10ffb;
    Resume();
    EXPECT_EQ(reg_eax, 1u);
  }
  m_.WriteD(kTable + 4 * 0x11, kOther | 7);
  PAGING_ClearTLB();
  reg_eip = 0x10ffb;
  Resume();
  EXPECT_EQ(reg_eax, 2u) << "the return ran the code the page now maps";
  PAGING_Enable(false);
}

// A block that hands an instruction to the interpreter (LAHF) moves the
// rest of its slice back to the millisecond; the bare machine counts only
// what ran, with devices and without.
TEST(DynrecSliceCounting, BareMachineCountsOnlyWhatRan) {
  for (const bool devices : {false, true}) {
    SCOPED_TRACE(devices ? "with devices" : "without devices");
    BareMachine m(BareMachine::Decoder::Dynamic, devices);
    m.Load(kCode, {0xb9, 0x64, 0x00,  // mov cx,100
                   0x31, 0xdb,        // xor bx,bx
                   0x01, 0xcb,        // l: add bx,cx
                   0x9f,              // lahf
                   0xe2, 0xfb,        // loop l
                   0xfe, 0x38, 0x01, 0x00});
    m.SetRealMode(kCode >> 4, 0);
    const BareMachine::Result r = m.Run(100000, 50000);
    EXPECT_EQ(r.stop, BareMachine::Stop::Callback);
    EXPECT_EQ(reg_bx, 5050);
    EXPECT_EQ(r.instructions, 2u + 3 * 100 + 1);
  }
}

// The code cache filled by translations until its allocation wraps: every
// translation is dropped before old code is written over, and guest code
// runs on.
TEST_F(DynrecScenario, CacheFillsAndWraps) {
  // 2 KB of "add word [bx+si+1234h], ax": host code of some size each.
  std::vector<uint8_t> code;
  for (unsigned i = 0; i < 512; i++) code.insert(code.end(), {0x01, 0x80, 0x34, 0x12});
  code = Join(code, kStop);
  m_.Load(kCode, code);
  m_.SetRealMode(kCode >> 4, 0);
  CodePageHandlerDynRec* page = nullptr;
  ASSERT_FALSE(MakeCodePage(kCode, page));
  ASSERT_NE(page, nullptr);
  const CacheBlockDynRec* const first = dyn_cache.first;
  bool wrapped = false;
  for (unsigned n = 0; n < 100000 && !wrapped; n++) {
    CacheBlockDynRec* block = CreateCacheBlock(page, kCode + 4 * (n % 480), 32);
    ASSERT_NE(block, nullptr);
    wrapped = dyn_cache.flush_pending;
  }
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(dyn_cache.active, first);
  // The run loop drops everything, then runs the whole piece correctly.
  reg_eax = 1;
  Resume();
  EXPECT_FALSE(dyn_cache.flush_pending);
  EXPECT_EQ(m_.ReadW(kCode + 0x1234), 512) << "every add ran once";
}

// A call from generated code that ends the emulation (a port write that
// asks for a processor reset) throws out of the decoder, not through the
// generated frames.
TEST_F(DynrecScenario, EmulationEndedInsideABlock) {
  const std::vector<uint8_t> code = {0xb0, 0x01, 0xe6, 0x92, 0xb0, 0x02};  // mov al,1; out 92h,al; mov al,2
  m_.Load(kCode, Join(code, kStop));
  m_.SetRealMode(kCode >> 4, 0);
  try {
    m_.Run(1000);
    ADD_FAILURE() << "the emulation went on";
  } catch (const EmulationEnded& e) {
    EXPECT_STREQ(e.what(), "XMS: CPU reset via port 0x92 not supported.");
  }
  EXPECT_EQ(reg_al, 1) << "nothing after the call ran";
}

// A page fault in the middle of a block, in 32-bit protected mode with
// paging: the guest's handler marks the page present and returns, and the
// block's work is done once, as on the interpreter. A checked access of
// generated code raises #PF at its instruction (the block leaves through
// its exception exit); a string instruction's access runs the handler in
// a nested run inside its support call, whose frame shows the EIP of the
// block's start (a known divergence: the handler sees it, the access
// completes as on the interpreter).
namespace fault {

constexpr PhysAddr kCode = 0x10000, kHandler = 0x11000, kRecord = 0x12000;
constexpr PhysAddr kDir = 0x200000, kTable = 0x201000, kHighTable = 0x202000;
constexpr PhysAddr kMissing = 0x300000;
constexpr PhysAddr kMissingEntry = kTable + 4 * (kMissing >> 12);

std::vector<uint8_t> D32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) { return Join(a, b); }

// push eax; mov eax,cr2; mov [rec],eax; mov eax,[esp+8]; mov [rec+8],eax;
// inc dword [rec+4]; or dword [pte],1; pop eax; add esp,4; iretd
std::vector<uint8_t> Handler() {
  return std::vector<uint8_t>{0x50, 0x0f, 0x20, 0xd0, 0xa3} + D32(kRecord) +
         std::vector<uint8_t>{0x8b, 0x44, 0x24, 0x08, 0xa3} + D32(kRecord + 8) +
         std::vector<uint8_t>{0xff, 0x05} + D32(kRecord + 4) +
         std::vector<uint8_t>{0x83, 0x0d} + D32(kMissingEntry) + std::vector<uint8_t>{0x01} +
         std::vector<uint8_t>{0x58, 0x83, 0xc4, 0x04, 0xcf};
}

// The nested run of the interpreter's page faults, on the bare machine.
void RunGuestHandler(Bitu error) {
  CPU_Exception(EXCEPTION_PF, error);
  for (int i = 0; i < 1000; i++)
    if ((*cpudecoder)() != 0) return;
  ADD_FAILURE() << "the handler never returned";
}

struct Outcome {
  uint32_t eax, ebx, ecx, esp, eip_pushed, cr2, count, written;
};

Outcome Run(BareMachine::Decoder decoder, const std::vector<uint8_t>& access) {
  BareMachine m(decoder);
  pm::WriteTables();
  m.Load(pm::Handler(EXCEPTION_PF), std::vector<uint8_t>{0xe9} + D32(kHandler - pm::Handler(EXCEPTION_PF) - 5));
  m.Load(kHandler, Handler());
  // mov ecx,5; <access>; add ecx,1; the stop
  m.Load(kCode, std::vector<uint8_t>{0xb9, 0x05, 0, 0, 0} + access + std::vector<uint8_t>{0x83, 0xc1, 0x01} + kStop);
  m.WriteD(kDir, kTable | 3);
  m.WriteD(kDir + 4 * 3, kHighTable | 3);
  for (uint32_t i = 0; i < 1024; i++) {
    m.WriteD(kTable + 4 * i, (i << 12) | 3);
    m.WriteD(kHighTable + 4 * i, (0xc00000 + (i << 12)) | 3);
  }
  m.WriteD(kMissingEntry, kMissing | 2);
  m.WriteD(kMissing + 4, 0x12345678);
  pm::Enter(false);
  reg_eip = kCode;
  reg_esp = 0x80000;
  reg_esi = kMissing + 4;
  reg_ebx = 0x0badf00d;
  cpu.cr0 |= 0x80000000;
  PAGING_SetDirBase(kDir);
  PAGING_Enable(true);
  const PAGING_FaultRunner saved = paging_fault_runner;
  paging_fault_runner = &RunGuestHandler;
  const auto r = m.Run(100000, 1000);
  paging_fault_runner = saved;
  EXPECT_EQ(r.stop, BareMachine::Stop::Callback) << BareMachine::DescribeState();
  const Outcome o{reg_eax, reg_ebx, reg_ecx, reg_esp, m.ReadD(kRecord + 8), m.ReadD(kRecord), m.ReadD(kRecord + 4),
                  m.ReadD(kMissing + 8)};
  PAGING_Enable(false);
  return o;
}

}  // namespace fault

TEST(DynrecPageFault, InTheMiddleOfABlock) {
  if (!BareMachine::HasInterruptDelivery()) GTEST_SKIP() << "needs the CPU's interrupt routines";
  using fault::D32;
  using fault::operator+;
  struct Access {
    const char* what;
    std::vector<uint8_t> code;
  };
  const Access accesses[] = {
      {"read", std::vector<uint8_t>{0xa1} + D32(fault::kMissing + 4)},         // mov eax,[missing+4]
      {"write", std::vector<uint8_t>{0x89, 0x1d} + D32(fault::kMissing + 8)},  // mov [missing+8],ebx
      {"string read", {0xad}},                                                 // lodsd
  };
  for (const Access& a : accesses) {
    SCOPED_TRACE(a.what);
    const fault::Outcome want = fault::Run(BareMachine::Decoder::Normal, a.code);
    const fault::Outcome got = fault::Run(BareMachine::Decoder::Dynamic, a.code);
    EXPECT_EQ(got.eax, want.eax);
    EXPECT_EQ(got.ebx, want.ebx);
    EXPECT_EQ(got.ecx, 6u) << "the instructions around the fault ran once";
    EXPECT_EQ(got.esp, want.esp);
    EXPECT_EQ(got.cr2, want.cr2);
    EXPECT_EQ(got.count, 1u);
    EXPECT_EQ(got.written, want.written);
    if (a.code[0] != 0xad) {
      EXPECT_EQ(got.eip_pushed, want.eip_pushed) << "EIP of the faulting instruction";
    } else {
      // A divergence kept: inside a support call EIP still holds the
      // block's start, and the nested run's frame shows it.
      EXPECT_EQ(got.eip_pushed, fault::kCode);
      EXPECT_EQ(want.eip_pushed, fault::kCode + 5);
    }
  }
}

#else
TEST(DynrecScenario, RunsOnArm64) { GTEST_SKIP() << "generated code runs on arm64 hosts only"; }
#endif

}  // namespace
