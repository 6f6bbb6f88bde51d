// The recompiler's decoder: finds or makes the translation of the code at
// CS:EIP, runs it through the entry thunk and acts on the code the block
// returns (run the next block, link the block to its successor, hand one
// instruction to the interpreter, or go back to the main loop).
//
// Departures from the plain design, with the fault each avoids:
// - A spot rewritten so often that the interpreter runs it one
//   instruction at a time still ends the slice when the cycles are used
//   up (a loop of such spots never returned).
// - A block cleared while it ran is not linked (its links were already
//   unhooked; linking it again would leave a from-list pointing at it).
// - The one instruction the interpreter runs may install the
//   interpreter's own single-step wrapper (POPF or IRET with TF); the
//   recompiler's takes its place, so the recompiler stays the decoder.
// - A decoder call from inside generated code (native code running guest
//   code in a nested machine run) is served by the interpreter: a
//   translation then could overwrite the code that is running.
// - Every return to the main loop folds the lazy flags, as the
//   interpreter's do.
// - Where the host gives no executable memory the cache stays closed and
//   every slice runs in the interpreter.
#include "dynrec/dynrec.h"

#include <algorithm>
#include <csetjmp>

#include "cpu/lazyflags.h"
#include "dynrec/code_cache.h"
#include "dynrec/code_memory.h"
#include "dynrec/code_page.h"
#include "dynrec/decoder.h"
#include "dynrec/emitter.h"
#include "dynrec/guard.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "runtime/host.h"

namespace {

Bitu block_budget = 32;

Bitu code_flag() { return cpu.code32 ? PFLAG_HASCODE32 : PFLAG_HASCODE16; }

#if defined(__aarch64__)
bool in_generated_code = false;

uint32_t run_block(const CacheBlockDynRec* block) {
  using EntryThunk = uint32_t (*)(const uint8_t*);
  dyn_scratch.running = nullptr;
  in_generated_code = true;
  volatile uint32_t ret = BlockContinue;  // kept across the long jump
  if (setjmp(dyn_block_exit) == 0) {
    dyn_block_exit_armed = true;
    ret = reinterpret_cast<EntryThunk>(dyn_cache.entry_thunk)(block->code_start);
  }
  dyn_block_exit_armed = false;
  in_generated_code = false;
  dyn_rethrow_held();
  return ret;
}

// The interpreter's single-step wrapper, installed by the instruction it
// ran, gives way to the recompiler's.
void keep_recompiler() {
  if (cpudecoder == &CPU_Core_Normal_Trap_Run) cpudecoder = &CPU_Core_Dynrec_Trap_Run;
}

// The rest of the slice in the interpreter.
Bits interpret_slice() {
  const Bits ret = CPU_Core_Normal_Run();
  keep_recompiler();
  return ret;
}

// Returns to the main loop: the flags folded, as every decoder leaves them.
Bits back_to_main_loop(Bits ret) {
  FillFlags();
  return ret;
}
#endif

}  // namespace

Bits CPU_Core_Dynrec_Run() {
#if !defined(__aarch64__)
  return CPU_Core_Normal_Run();
#else
  if (in_generated_code || !dyn_cache.initialised) return interpret_slice();
  for (;;) {
    if (dyn_cache.flush_pending) dyn_cache_flush();
    const uint32_t ip = Segs.base[cs] + reg_eip;
    CodePageHandlerDynRec* handler = nullptr;
    if (MakeCodePage(ip, handler)) {
      CPU_Exception(cpu.pending_fault.which, cpu.pending_fault.error);
      continue;
    }
    if (!handler) return interpret_slice();
    CacheBlockDynRec* block = handler->FindCacheBlock(ip & 0xfff);
    if (!block) {
      const bool rewritten = handler->invalidation_map && handler->invalidation_map[ip & 0xfff] >= kDynInterpretAfterChanges;
      if (!rewritten) block = CreateCacheBlock(handler, ip, block_budget);
      if (!block) {
        // One instruction in the interpreter, the slice kept.
        const int32_t cycles = CPU_Cycles;
        CPU_Cycles = 1;
        const Bits ret = CPU_Core_Normal_Run();
        keep_recompiler();
        if (ret || cpudecoder != &CPU_Core_Dynrec_Run) {
          CPU_CycleLeft += std::max(cycles - 1, 0);
          CPU_Cycles = 0;
          return ret;
        }
        CPU_Cycles = cycles - 1;
        if (CPU_Cycles <= 0) return back_to_main_loop(0);
        continue;
      }
    }
    for (;;) {
      const uint32_t ret = run_block(block);
      switch (ret) {
        case BlockContinue: break;
        case BlockCyclesDone: return back_to_main_loop(0);
        case BlockLink0:
        case BlockLink1: {
          block = LinkBlocks(BlockReturn(ret));
          if (block) continue;
          break;
        }
        case BlockCodeChanged: cpu.pending_fault.which = 0; [[fallthrough]];
        case BlockInterpret:
          CPU_CycleLeft += CPU_Cycles;
          CPU_Cycles = 1;
          return interpret_slice();
        case BlockAfterIret:
          if (reg_flags & FLAG_TF) {
            cpudecoder = &CPU_Core_Dynrec_Trap_Run;
            return back_to_main_loop(0);
          }
          if ((reg_flags & FLAG_IF) && PIC_IRQCheck) return back_to_main_loop(0);
          break;
        case BlockCallback: return back_to_main_loop(Bits(uint32_t(dyn_scratch.callback)));
        default: E_Exit("Invalid return code %d", int(ret));
      }
      break;
    }
  }
#endif
}

namespace {

// The translation at CS:EIP of the current code size, if there is one.
CacheBlockDynRec* block_at_ip() {
  const uint32_t ip = Segs.base[cs] + reg_eip;
  PageHandler* const h = get_tlb_readhandler(ip);
  if (!(h->flags & code_flag())) return nullptr;
  return static_cast<CodePageHandlerDynRec*>(h)->FindCacheBlock(ip & 0xfff);
}

}  // namespace

const uint8_t* dynrec_block_code_at_ip() noexcept {
  if (dyn_cache.flush_pending) return nullptr;  // the run loop empties the cache first
  CacheBlockDynRec* const block = block_at_ip();
  if (!block) return nullptr;
  const uint32_t ip = Segs.base[cs] + reg_eip;
  dyn_targets[ip % kDynTargetEntries] = {dyn_target_key(ip, cpu.code32), block, block->serial, 0};
  return block->code_start;
}

CacheBlockDynRec* LinkBlocks(BlockReturn ret) {
  const unsigned n = ret == BlockLink1 ? 1 : 0;
  CacheBlockDynRec* const target = block_at_ip();
  if (!target) return nullptr;
  CacheBlockDynRec* const running = dyn_scratch.running;
  if (running && running->code_page) running->LinkTo(n, target);
  return target;
}

Bits CPU_Core_Dynrec_Trap_Run() {
  const int32_t cycles = CPU_Cycles;
  CPU_Cycles = 1;
  cpu.skip_trap = false;
  const Bits ret = CPU_Core_Normal_Run();
  if (!cpu.skip_trap) CPU_DebugException(0x4000, reg_eip);
  CPU_Cycles = cycles - 1;
  if (cpudecoder == &CPU_Core_Dynrec_Trap_Run || cpudecoder == &CPU_Core_Normal_Trap_Run) {
    cpudecoder = &CPU_Core_Dynrec_Run;
  } else if (cpudecoder == &HLT_Decode && cpu.halt.old_decoder == &CPU_Core_Dynrec_Trap_Run) {
    cpu.halt.old_decoder = &CPU_Core_Dynrec_Run;
  }
  return ret;
}

void CPU_Core_Dynrec_Init() {}

void CPU_Core_Dynrec_Cache_Init(bool enable) {
#if defined(__aarch64__)
  if (enable) dyn_cache_open();
#else
  (void)enable;
#endif
}

void CPU_Core_Dynrec_Cache_Close() {}

bool DYNREC_OpenCache(bool single_mapping) { return dyn_cache_open(single_mapping); }

void DYNREC_RefuseCodeMemory(bool refuse) {
  code_memory_refuse_for_test(refuse);
  if (!refuse) dyn_cache.unavailable = false;
}

void DYNREC_ReleaseCodePages() {
  if (dyn_cache.initialised) dyn_release_code_pages();
}

void DYNREC_SetBlockBudget(Bitu instructions) { block_budget = std::clamp<Bitu>(instructions, 1, 32); }
