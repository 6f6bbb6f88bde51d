// The arm64 code emitter: the register convention of generated code, the
// write cursor into the code area, and the instruction sequences the
// translators build on (constants, host-memory operands through the base
// registers, calls of support functions, jumps through block links), with
// the pending flag-call list that turns calls whose flags nobody reads into
// inline code once the block shows it.
//
// Register convention (every translated block, set up by the entry thunk):
//   x20  cpu_regs (EAX..EDI at 0-1Ch, EIP at 20h, EFLAGS at 28h)
//   x21  Segs (selectors, then the six bases)
//   x22  the scratch record's read-value word (dyn_scratch.read_value)
//   x19  effective address of the current memory operand (callee-saved)
//   w0-w3  arguments and result of support calls; w0, w1 the ALU operands
//   x9, x11, x12  scratch; x10 call target and out-of-reach addresses
// Departure from the plain design: a word that would pass the cursor's
// limit is not written and marks the block overrun; the translator keeps
// room so that this never happens (the limit only guards host memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/types.h"

struct CacheBlockDynRec;
struct DynrecTargetEntry;
struct FPU_rec;
class PageHandler;

// Host registers by role.
enum : unsigned {
  HOST_w0 = 0, HOST_w1 = 1, HOST_w2 = 2, HOST_w3 = 3,
  HOST_w9 = 9, HOST_w10 = 10, HOST_w11 = 11, HOST_w12 = 12,
  FC_ADDR = 19,       // effective address
  FC_REGS_ADDR = 20,  // cpu_regs
  FC_SEGS_ADDR = 21,  // Segs
  FC_SCRATCH = 22,    // the scratch record
};

// The scratch record generated code reaches through x22, which points at
// read_value; the callback word sits 8 bytes below it and the running
// block 40h above.
struct DynrecScratch {
  uint64_t callback;     // x22 - 8: number of the last callback instruction
  uint64_t read_value;   // x22 + 0: value of the last checked memory read
  uint32_t temp8;        // x22 + 8
  uint32_t temp12;       // x22 + 0Ch
  HostPt* tlb_read;      // x22 + 10h: the TLB's read pointers
  HostPt* tlb_write;     // x22 + 18h: its write pointers
  void* lazy_flags;      // x22 + 20h: the lazy flags record (lflags)
  const uint32_t* lazy_masks;  // x22 + 28h: the result masks by lazy kind
  const Bitu* stack_masks;     // x22 + 30h: cpu.stack_mask, then stack_upper_mask
  FPU_rec* fpu_state;          // x22 + 38h: the x87 state (fpu)
  CacheBlockDynRec* running;  // x22 + 40h: the block whose code ran last
  const uint8_t* carry_rules;  // x22 + 48h: how INC and DEC find CF, by lazy kind
  uint64_t saved;              // x22 + 50h: w0 across the carry fold
  DynrecTargetEntry* targets;  // x22 + 58h: the target cache (code_cache.h)
  PageHandler** tlb_readhandlers;  // x22 + 60h: the TLB's read handlers
};
static_assert(offsetof(DynrecScratch, callback) + 8 == offsetof(DynrecScratch, read_value));
static_assert(offsetof(DynrecScratch, temp8) - offsetof(DynrecScratch, read_value) == 8);
static_assert(offsetof(DynrecScratch, temp12) - offsetof(DynrecScratch, read_value) == 0xc);
static_assert(offsetof(DynrecScratch, tlb_write) - offsetof(DynrecScratch, read_value) == 0x18);
static_assert(offsetof(DynrecScratch, fpu_state) - offsetof(DynrecScratch, read_value) == 0x38);
static_assert(offsetof(DynrecScratch, running) - offsetof(DynrecScratch, read_value) == 0x40);
static_assert(offsetof(DynrecScratch, saved) - offsetof(DynrecScratch, read_value) == 0x50);
static_assert(offsetof(DynrecScratch, targets) - offsetof(DynrecScratch, read_value) == 0x58);
static_assert(offsetof(DynrecScratch, tlb_readhandlers) - offsetof(DynrecScratch, read_value) == 0x60);
extern DynrecScratch dyn_scratch;

// Where emission goes: the cursor moves by 4 per word.
struct DynrecCodeCursor {
  uint8_t* pos = nullptr;
  uint8_t* limit = nullptr;  // first byte that may not be written
  bool overrun = false;      // a word was refused at the limit
};
extern DynrecCodeCursor dyn_code;

// Appends one instruction word at the cursor.
inline void cache_addd(uint32_t word) {
  if (dyn_code.pos + 4 > dyn_code.limit) [[unlikely]] {
    dyn_code.overrun = true;
    return;
  }
  std::memcpy(dyn_code.pos, &word, 4);
  dyn_code.pos += 4;
}
// Reads and rewrites a word already emitted.
uint32_t cache_word_at(const uint8_t* pos);
void cache_patch(uint8_t* pos, uint32_t word);
// Points the forward branch at pos (B, B.cond, CBZ or CBNZ) at the cursor.
void gen_branch_here(uint8_t* pos);

// ------------------------------------------------------------- constants
void gen_mov_qword_to_reg_imm(unsigned reg, uint64_t value);
void gen_mov_dword_to_reg_imm(unsigned reg, uint32_t value);
// Adds a 32-bit value (wrapping) to Wreg; uses w11 for the large ones.
void gen_add_imm(unsigned reg, uint32_t value);
// MOV Wd, Ws.
void gen_mov_regs(unsigned dest, unsigned src);

// ---------------------------------------------------- host-memory operands
// One base-relative load or store of size 1, 2, 4 or 8 bytes (the store has
// no byte form); false when the address is out of the base's reach.
bool gen_mov_memval_to_reg_helper(unsigned reg, uintptr_t data, unsigned size, unsigned base_reg,
                                  uintptr_t base_addr);
bool gen_mov_memval_from_reg_helper(unsigned reg, uintptr_t data, unsigned size, unsigned base_reg,
                                    uintptr_t base_addr);
// Load or store through x20, x22, x21 in turn, else through x10 loaded with
// the address. The store form takes sizes 1 to 8.
void gen_mov_memval_to_reg(unsigned reg, const void* data, unsigned size);
void gen_mov_memval_from_reg(unsigned reg, const void* data, unsigned size);
void gen_mov_word_to_reg(unsigned reg, const void* data, bool dword);
void gen_mov_word_from_reg(unsigned reg, const void* data, bool dword);
void gen_mov_byte_to_reg_low(unsigned reg, const void* data);
void gen_load_param_mem(const void* data, unsigned param);
// Wreg += the 32-bit value at data (through w12).
void gen_add(unsigned reg, const void* data);
// The 32-bit (or 16-bit) value at data += value, through w12.
void gen_add_direct_word(void* data, uint32_t value, bool dword);

// ----------------------------------------------------------- calls, jumps
// The five-word call site of a support function; returns its position.
uint8_t* gen_call_function_raw(const void* function);
// Rewrites the call site at pos for a call whose flags are dead: inline
// code for the kinds that have it, else a call of the given function.
void gen_fill_function_ptr(uint8_t* pos, const void* function, Bitu kind);

// The common epilogue: restores x19-x22, x29, x30 and returns to the run
// loop with w0 as the block's return code.
void gen_return_epilogue();
// MOV W0, #code and the epilogue.
void gen_return(uint32_t code);

// The lazy-flags record of a two-operand operation written inline (ADD,
// OR, AND, SUB, XOR, CMP, TEST by kind, operands in w0 and w1, the result
// in w0 as the support function returns it); returns its position. The
// first five words take a flagless form, the sixth then skips the rest.
// SHL, SHR and SAR (dword) have one too, for counts known to be 1-31.
constexpr unsigned kFlagRecordWords = 11;
bool gen_has_flag_record(Bitu kind);
bool gen_flag_record_is_shift(Bitu kind);
// INC or DEC of w0 (kind t_INCb..t_DECd) inline: the carry folded into
// EFLAGS (inline for the kinds whose carry is plain, else through fold,
// the support function) and the record written. Returns the site and its
// length in words; it takes the flagless form as gen_flag_record's does.
uint8_t* gen_inc_dec_record(Bitu kind, const void* fold, unsigned& words);
// The carry rules gen_inc_dec_record's code reads (dyn_scratch.carry_rules).
const uint8_t* dyn_carry_rules();
uint8_t* gen_flag_record(Bitu kind);
// w0 = ZF (sign false) or SF (sign true) of the lazy flags, negated on
// request: inline for the kinds the result decides, else through fallback
// (the support function of the same condition).
void gen_lazy_zf_sf(bool sign, bool negate, const void* fallback);

// -------------------------------------------------- pending flag calls
// Call sites of flag-computing functions whose flags may still be read.
constexpr unsigned kDynFlagCallsMax = 64;
struct DynrecFlagCall {
  uint8_t* pos;
  const void* flagless;
  Bitu kind;
  unsigned record_words;  // the length of an inline record site; 0 for a call
};
struct DynrecFlagCalls {
  unsigned count = 0;
  DynrecFlagCall entries[kDynFlagCallsMax];
};
extern DynrecFlagCalls dyn_flag_calls;

void dyn_flag_calls_clear();
// Every pending site rewritten to its flagless form; then the list is empty.
void dyn_flag_calls_rewrite();
void dyn_flag_calls_append(uint8_t* pos, const void* flagless, Bitu kind, unsigned record_words = 0);
