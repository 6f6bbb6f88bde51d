// The block translator: the decode loop with its block header, budget and
// room checks, the exits of a block and the closing of a block with its
// recorded early exits.
//
// Departures from the plain design, with the fault each avoids:
// - Guest code is fetched with checked reads, so a page fault while
//   translating runs no guest code (which could clear the half-built
//   block); the block ends before the instruction that could not be
//   fetched, or, for the first one, is dropped and the instruction left
//   to the interpreter, which raises the fault.
// - Room is checked before every instruction: a block ends early rather
//   than write past its piece of the code area.
#include "dynrec/decoder.h"

#include "dynrec/dynrec.h"

#include <algorithm>

#include "cpu/cycles.h"
#include "cpu/regs.h"
#include "dynrec/a64_encoding.h"
#include "dynrec/code_cache.h"
#include "dynrec/code_memory.h"
#include "dynrec/code_page.h"
#include "dynrec/dynrec.h"
#include "dynrec/emitter.h"
#include "dynrec/guard.h"
#include "dynrec/support.h"
#include "runtime/host.h"

DynrecDecode decode;
DynrecExit save_info_dynrec[kDynMaxExits];
Bitu used_save_info_dynrec = 0;

namespace {

// The most one instruction's translation writes, and one exit tail.
constexpr Bitu kInstructionRoom = 2048;
constexpr Bitu kExitTailRoom = 80;
// Exits one instruction may record.
constexpr Bitu kExitsPerInstruction = 8;

bool room_for_instruction() {
  if (used_save_info_dynrec + kExitsPerInstruction > kDynMaxExits) return false;
  const Bitu left = Bitu(dyn_code.limit - dyn_code.pos);
  return left >= kInstructionRoom + (used_save_info_dynrec + kExitsPerInstruction) * kExitTailRoom;
}

// Where an instruction's translation started, to take it back.
struct Mark {
  uint8_t* pos;
  Bitu exits;
  unsigned flag_calls;
  Bitu cycles;
};

}  // namespace

// ------------------------------------------------------------------ exits

void dyn_record_exit(DynrecExitKind kind, uint32_t eip_change) {
  save_info_dynrec[used_save_info_dynrec++] = {kind, dyn_code.pos, eip_change, std::max<Bitu>(decode.cycles, 1)};
  cache_addd(a64::b(0));
}

void dyn_check_exception() {
  cache_addd(a64::uxtb(HOST_w10, HOST_w0));
  cache_addd(a64::cbz(HOST_w10, 8));
  dyn_record_exit(kExitException, decode.op_start - decode.code_start);
}

void dyn_reduce_cycles() {
  if (!decode.cycles) decode.cycles = 1;
  gen_mov_word_to_reg(HOST_w12, &CPU_Cycles, true);
  gen_add_imm(HOST_w12, uint32_t(0 - decode.cycles));
  gen_mov_word_from_reg(HOST_w12, &CPU_Cycles, true);
}

void dyn_eip_add(uint32_t delta) { gen_add_direct_word(&reg_eip, delta, true); }

void dyn_eip_jump(uint32_t delta, bool op32) {
  if (op32) {
    dyn_eip_add(delta);
    return;
  }
  gen_mov_word_to_reg(HOST_w12, &reg_eip, true);
  gen_add_imm(HOST_w12, delta);
  cache_addd(a64::uxth(HOST_w12, HOST_w12));
  gen_mov_word_from_reg(HOST_w12, &reg_eip, true);
}

void dyn_exit_link(unsigned n) {
  // A direct branch, to the link-return stub until the link is made.
  uint8_t* const site = dyn_code.pos - dyn_code_memory.write_offset;
  decode.block->link_site[n] = site;
  cache_addd(a64::b(int32_t(link_blocks[n].code_start - site)));
}

void dyn_return(BlockReturn code) { gen_return(code); }

void dyn_continue_at_eip() {
  // The target cache's entry for CS:EIP (w1 linear) and this code size.
  constexpr uint32_t kScratch = offsetof(DynrecScratch, read_value);
  gen_mov_word_to_reg(HOST_w1, &reg_eip, true);
  gen_mov_word_to_reg(HOST_w2, &Segs.base[cs], true);
  cache_addd(a64::add_reg(HOST_w1, HOST_w1, HOST_w2));
  cache_addd(a64::ldr_uoff(3, HOST_w9, FC_SCRATCH, (offsetof(DynrecScratch, targets) - kScratch) / 8));
  static_assert(sizeof(DynrecTargetEntry) == 32 && kDynTargetEntries == 256);
  cache_addd(a64::ubfm(true, HOST_w10, HOST_w1, 59, 7));  // (linear & FFh) * 32
  cache_addd(a64::add_reg_x(HOST_w9, HOST_w9, HOST_w10));
  cache_addd(a64::ldr_uoff(3, HOST_w10, HOST_w9, offsetof(DynrecTargetEntry, key) / 8));
  static_assert(dyn_target_key(0, true) == 0x300000000ull && dyn_target_key(0, false) == 0x200000000ull);
  if (cpu.code32) cache_addd(a64::orr_imm(true, HOST_w11, HOST_w1, 2, 32));  // bits 32 and 33
  else cache_addd(a64::orr_imm(true, HOST_w11, HOST_w1, 1, 31));             // bit 33
  cache_addd(a64::cmp_reg_x(HOST_w10, HOST_w11));
  uint8_t* miss[3];
  miss[0] = dyn_code.pos;
  cache_addd(a64::b_cond(a64::NE, 0));
  // The block still holds that translation, and the page its handler.
  static_assert(offsetof(DynrecTargetEntry, serial) == offsetof(DynrecTargetEntry, block) + 8);
  cache_addd(a64::ldp_x(HOST_w10, HOST_w11, HOST_w9, offsetof(DynrecTargetEntry, block)));
  cache_addd(a64::ldr_uoff(3, HOST_w12, HOST_w10, offsetof(CacheBlockDynRec, serial) / 8));
  cache_addd(a64::cmp_reg_x(HOST_w12, HOST_w11));
  miss[1] = dyn_code.pos;
  cache_addd(a64::b_cond(a64::NE, 0));
  cache_addd(a64::ldr_uoff(3, HOST_w12, HOST_w10, offsetof(CacheBlockDynRec, code_page) / 8));
  cache_addd(a64::ldr_uoff(3, HOST_w11, FC_SCRATCH, (offsetof(DynrecScratch, tlb_readhandlers) - kScratch) / 8));
  cache_addd(a64::ubfm(false, HOST_w9, HOST_w1, 12, 31));
  cache_addd(a64::ldr_x_reg_lsl3(HOST_w11, HOST_w11, HOST_w9));
  cache_addd(a64::cmp_reg_x(HOST_w12, HOST_w11));
  miss[2] = dyn_code.pos;
  cache_addd(a64::b_cond(a64::NE, 0));
  cache_addd(a64::ldr_uoff(3, HOST_w10, HOST_w10, offsetof(CacheBlockDynRec, code_start) / 8));
  cache_addd(a64::br(HOST_w10));
  // Else the lookup, which also fills the entry.
  for (uint8_t* at : miss) gen_branch_here(at);
  gen_call_function_raw(dyn_fn<&dynrec_block_code_at_ip>());
  cache_addd(a64::cbz_x(HOST_w0, 8));
  cache_addd(a64::br(HOST_w0));
  gen_return(BlockContinue);
}

void dyn_end_after_instruction(BlockReturn code) {
  dyn_eip_add(decode.code - decode.code_start);
  dyn_reduce_cycles();
  dyn_return(code);
  dyn_closeblock();
}

void dyn_exit_interpreter() {
  dyn_eip_add(decode.op_start - decode.code_start);
  dyn_reduce_cycles();
  dyn_return(BlockInterpret);
  dyn_closeblock();
}

void dyn_closeblock() {
  for (Bitu i = 0; i < used_save_info_dynrec; i++) {
    const DynrecExit& e = save_info_dynrec[i];
    cache_patch(e.branch, a64::retarget_b(cache_word_at(e.branch), int32_t(dyn_code.pos - e.branch)));
    switch (e.kind) {
      case kExitException:
        gen_mov_qword_to_reg_imm(HOST_w1, e.cycles);
        gen_mov_qword_to_reg_imm(HOST_w0, e.eip_change);
        gen_call_function_raw(dyn_fn<&DynRunException>());
        gen_return_epilogue();
        break;
      case kExitCycles: gen_return(BlockCyclesDone); break;
      case kExitStringBreak:
        dyn_eip_add(e.eip_change);
        gen_return(BlockCyclesDone);
        break;
      default: break;
    }
  }
  used_save_info_dynrec = 0;
  cache_closeblock();
  cache_make_executable();
}

// ----------------------------------------------------------- translation

CacheBlockDynRec* CreateCacheBlock(CodePageHandlerDynRec* handler, uint32_t start, Bitu max_opcodes) {
  decode.code = decode.code_start = start;
  decode.page_handler = handler;
  decode.page_index = start & 0xfff;
  decode.write_map = handler->write_map;
  decode.invalidation_map = handler->invalidation_map;
  decode.page_first = start >> 12;
  dyn_translating_page = handler;
  used_save_info_dynrec = 0;

  CacheBlockDynRec* const block = cache_openblock();
  decode.block = decode.active_block = block;
  block->page_start = block->page_end = uint16_t(start & 0xfff);
  handler->AddCacheBlock(block);

  // The header: this block is the running one; no cycles left, no run.
  gen_mov_qword_to_reg_imm(HOST_w12, reinterpret_cast<uintptr_t>(block));
  gen_mov_memval_from_reg(HOST_w12, &dyn_scratch.running, 8);
  gen_mov_word_to_reg(HOST_w0, &CPU_Cycles, true);
  cache_addd(a64::cmp_imm(HOST_w0, 0));
  cache_addd(a64::b_cond(a64::GT, 8));
  decode.cycles = 0;
  dyn_record_exit(kExitCycles, 0);

  decode.budget_left = std::clamp<Bitu>(max_opcodes, 1, 32);
  decode.irq_check_after_next = false;
  Mark mark{};
  try {
    for (;;) {
      if (!decode.budget_left || !room_for_instruction()) {
        dyn_eip_add(decode.code - decode.code_start);
        dyn_reduce_cycles();
        dyn_exit_link(0);
        dyn_closeblock();
        break;
      }
      decode.budget_left--;
      mark = {dyn_code.pos, used_save_info_dynrec, dyn_flag_calls.count, decode.cycles};
      decode.cycles++;
      decode.op_start = decode.code;
      if (dyn_translate_instruction()) break;
    }
  } catch (const DynrecFetchFault&) {
    decode.active_block->page_end = uint16_t(decode.page_index - 1);
    if (mark.cycles == 0) {
      // Not even the first instruction: no block; the interpreter runs it.
      block->Clear();
      cache_make_executable();
      dyn_translating_page = nullptr;
      return nullptr;
    }
    dyn_code.pos = mark.pos;
    block->link_site[0] = block->link_site[1] = nullptr;  // the exits go with the code
    used_save_info_dynrec = mark.exits;
    dyn_flag_calls.count = mark.flag_calls;
    decode.cycles = mark.cycles;
    dyn_eip_add(decode.op_start - decode.code_start);
    dyn_reduce_cycles();
    dyn_exit_link(0);
    dyn_closeblock();
    dyn_translating_page = nullptr;
    return block;
  }
  decode.active_block->page_end = uint16_t(decode.page_index - 1);
  dyn_translating_page = nullptr;
  return block;
}
