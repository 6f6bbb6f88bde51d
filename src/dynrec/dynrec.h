// The dynamic recompiler: guest code translated into arm64 blocks that run
// in place of the interpreter. Its entry points for the CPU module
// (CPU_Core_Dynrec_Run and the cache hooks) are declared with the CPU in
// cpu/cpu.h; on hosts other than arm64 the "dynamic" core runs the normal
// interpreter, and the cache is only opened by tests and tools.
//
// What the recompiler takes from the CPU: the register file, segments,
// control block, cycle counters and lazy flags it reads and writes
// directly (generated code through the base registers of emitter.h); the
// CPU routines its support functions call (support.h); the normal
// interpreter, to which it hands single instructions and pages it cannot
// translate (the one-instruction path of run_loop.cpp).
#pragma once

#include "cpu/cpu.h"
#include "dynrec/decoder.h"

// The linking step of the run loop for a block that left through the
// unlinked link of ret (BlockLink0 or BlockLink1): the block at the new
// CS:EIP, with the running block's link pointed at it; null when there is
// none of the current code size.
CacheBlockDynRec* LinkBlocks(BlockReturn ret);
// For generated code after a near RET or indirect jump: the code of the
// block at CS:EIP of the current code size, or null (the run loop then
// finds or makes it).
const uint8_t* dynrec_block_code_at_ip() noexcept;

// ---- For tests and tools

// Opens the code cache on any host: blocks are then translated
// (CreateCacheBlock), though only an arm64 host runs them. single_mapping
// asks for the code memory that switches its protection (code_memory.h)
// where the two-mapping form would be taken; the first opening decides.
// False when the host gives no executable memory (the dynamic core then
// runs the normal interpreter).
bool DYNREC_OpenCache(bool single_mapping = false);
// While set, the code memory cannot be had, as on hosts that refuse
// memory both written and run; clearing it lets the next opening try
// again.
void DYNREC_RefuseCodeMemory(bool refuse);
// Drops every translation and gives every code page its own handler back
// (memory written past the page handlers, as a new bare machine does,
// would otherwise keep stale blocks).
void DYNREC_ReleaseCodePages();
// The instructions a block holds at most (1-32; 32 is the default).
void DYNREC_SetBlockBudget(Bitu instructions);
