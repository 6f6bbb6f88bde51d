// The block translator's shared state and operations, for the files that
// make up the translator: decoder.cpp (the decode loop, the exits, block
// closing), operands.cpp (fetching, effective addresses), translators.cpp
// (the out-of-line translators), opcodes.cpp (the opcode map) and
// fpu_escapes.cpp (the x87 escapes).
//
// EIP model of generated code: while a block runs, EIP holds the value it
// had when the block was entered; every exit adds a constant to it. Such
// sequential updates add 32 bits wide, as the interpreter's fetch runs on;
// a near jump with a 16-bit operand size wraps its target to 16 bits.
#pragma once

#include <cstdint>

#include "runtime/types.h"

struct CacheBlockDynRec;
class CodePageHandlerDynRec;

// What a block returns to the run loop.
enum BlockReturn : uint32_t {
  BlockContinue = 0,
  BlockCyclesDone = 1,
  BlockLink0 = 2,
  BlockLink1 = 3,
  BlockInterpret = 4,
  BlockAfterIret = 5,
  BlockCallback = 6,
  BlockCodeChanged = 7,
};

// The decode state of the translation in progress.
struct DynrecDecode {
  uint32_t code;        // linear address of the next byte to fetch
  uint32_t code_start;  // where the translation started
  uint32_t op_start;    // first byte (prefixes included) of the current instruction
  bool big_op;
  bool big_addr;
  unsigned rep;  // 0 none, 1 REPNE, 2 REP
  Bitu cycles;   // instructions so far, the current one included
  bool seg_prefix_used;
  unsigned seg_prefix;
  CacheBlockDynRec* block;         // the first block
  CacheBlockDynRec* active_block;  // the first block or its continuation
  CodePageHandlerDynRec* page_handler;
  Bitu page_index;                 // offset of the next byte in the page
  uint16_t* write_map;
  uint8_t* invalidation_map;
  Bitu page_first;                 // linear page number
  unsigned mod, rm, reg;
  unsigned ea_seg;  // the segment of the last effective address dyn_fill_ea formed
  // Instructions still allowed in this block, after the current one.
  Bitu budget_left;
  // After STI: the block ends with return code 5 after the next instruction.
  bool irq_check_after_next;
};
extern DynrecDecode decode;

// A fetch that cannot be made (the page faults, or cannot hold code): the
// translator ends the block before the instruction that needed it.
struct DynrecFetchFault {};

// Early exits recorded while a block is translated, emitted behind it.
enum DynrecExitKind : uint32_t { kExitException = 0, kExitCycles = 1, kExitStringBreak = 2 };
constexpr Bitu kDynMaxExits = 512;
struct DynrecExit {
  uint32_t kind;
  uint8_t* branch;
  uint32_t eip_change;
  Bitu cycles;
};
extern DynrecExit save_info_dynrec[kDynMaxExits];
extern Bitu used_save_info_dynrec;

// Translates up to max_opcodes instructions from linear address start on
// the page of handler into a closed block; null when not even the first
// instruction could be fetched (the interpreter then runs it).
CacheBlockDynRec* CreateCacheBlock(CodePageHandlerDynRec* handler, uint32_t start, Bitu max_opcodes);

// ------------------------------------------------- decoder.cpp: exits
// uxtb w10, w0; cbz w10, +8; B to an exception exit of this instruction.
void dyn_check_exception();
// The placeholder B of an exit of the given kind, recorded.
void dyn_record_exit(DynrecExitKind kind, uint32_t eip_change);
// CPU_Cycles -= instructions of the block so far.
void dyn_reduce_cycles();
// EIP += delta (32 bits wide).
void dyn_eip_add(uint32_t delta);
// EIP += delta for a near transfer: 32 bits wide, or the sum wrapped to
// 16 bits for a 16-bit operand size.
void dyn_eip_jump(uint32_t delta, bool op32);
// The end of a block through link n: one B, to the link-return stub
// until the run loop makes the link and points it at the linked block's
// code (code_cache.h).
void dyn_exit_link(unsigned n);
// MOV W0, #code and return to the run loop.
void dyn_return(BlockReturn code);
// Leaves the block for the code at CS:EIP after a near transfer the
// translator cannot follow: straight into its translation where the
// target cache (code_cache.h) or else the lookup finds one, else back to
// the run loop with BlockContinue.
void dyn_continue_at_eip();
// Ends the block after the current instruction: EIP to the next one,
// cycles, return code, block closed.
void dyn_end_after_instruction(BlockReturn code);
// Ends the block before the current instruction with the interpreter exit.
void dyn_exit_interpreter();
// Emits the recorded exits and closes the block.
void dyn_closeblock();

// ---------------------------------------- operands.cpp: fetch, operands
uint8_t decode_fetchb();
uint16_t decode_fetchw();
uint32_t decode_fetchd();
// false: val holds the immediate; true: val is the host address to read
// it from at run time (bytes the guest has written before).
bool decode_fetchb_imm(Bitu& val);
bool decode_fetchw_imm(Bitu& val);
bool decode_fetchd_imm(Bitu& val);
void decode_advancepage();
void dyn_get_modrm();
// Code leaving the effective address of the ModRM operand in Wreg.
void dyn_fill_ea(unsigned reg, bool addseg = true);
// Reads of the memory operand at w19: a byte into w0 or Wreg; a word or
// dword into Wreg. Each with its exception check.
void dyn_read_byte(unsigned reg);
void dyn_read_byte_canuseword(unsigned reg);
void dyn_read_word(unsigned reg, bool dword);
// The TLB fast path of an access of 1 << size bytes at the address in
// Waddr: x9 = its TLB entry (the host address is x9 + the address), and
// the placeholder branch, returned, that goes to the slow path when the
// page has no host memory for it or the access crosses the page end.
uint8_t* dyn_tlb_fast_path(bool write, unsigned size, unsigned addr);
// Writes w0 to the memory operand at w19, with the exception check.
void dyn_write_byte();
void dyn_write_word(bool dword);
// PUSH of w0 and POP into w0 inline (x19 kept): ESP changes only once the
// access has succeeded.
void dyn_push_value(bool dword);
void dyn_pop_value(bool dword);
// ESP += bytes within the stack size (w0 kept).
void dyn_release_stack(uint32_t bytes);
// The 16- or 32-bit immediate (by operand size) into w1.
void dyn_prep_word_imm();
// The operand size's immediate into Wreg, possibly read at run time.
void dyn_load_imm(unsigned reg, bool dword);
// w19 += bytes for the second part of a far pointer at w19: with 16-bit
// addressing wrapping inside the operand's segment outside protected mode,
// as the interpreter does.
void dyn_far_pointer_part(unsigned bytes);

// Guest registers through x20: r in encoding order, byte registers 4-7
// are AH, CH, DH, BH.
void dyn_load_reg_byte(unsigned host, unsigned r);
void dyn_store_reg_byte(unsigned host, unsigned r);
void dyn_load_reg(unsigned host, unsigned r, bool dword);
void dyn_store_reg(unsigned host, unsigned r, bool dword);

// ----------------------------------------------------- opcodes.cpp
// Translates the instruction at decode.code (its prefixes first); true
// when it ended the block.
bool dyn_translate_instruction();

// ---------------------------------------------------- fpu_escapes.cpp
// The x87 escape D8h + group, ModRM not yet fetched; true when it ended
// the block (a form the coprocessor refuses goes to the interpreter).
bool dyn_fpu_esc(unsigned group);
