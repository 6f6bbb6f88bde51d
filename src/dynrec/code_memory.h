// Memory for generated code, never writable and executable through one
// mapping. On Linux one memory object is mapped twice: read-execute at the
// addresses code runs from, read-write at a fixed distance where the
// emitter writes. Elsewhere, one mapping is switched to read-write for the
// pages being written and back to read-execute afterwards.
//
// An emulator of the host (qemu user mode) notices new code only where a
// mapping changes: with two mappings, code_memory_refresh maps the
// executable view afresh before any byte is written a second time (the
// cache empties itself first), which a real processor does not need but
// takes no harm from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/types.h"

struct DynrecCodeMemory {
  uint8_t* exec = nullptr;  // where code runs from
  Bitu size = 0;
  ptrdiff_t write_offset = 0;  // write address - exec address
  bool aliased = false;  // two mappings of one memory object
  int fd = -1;
  // The range opened for writing.
  uint8_t* open_start = nullptr;
  uint8_t* open_end = nullptr;
};
extern DynrecCodeMemory dyn_code_memory;

// Maps size bytes; false when the host gives no memory that can be
// written and then run. single_mapping picks the mprotect form where two
// mappings would work.
bool code_memory_map(Bitu size, bool single_mapping);
// A test hook: while set, code_memory_map fails as on such a host.
void code_memory_refuse_for_test(bool refuse);

// Where the emitter writes the byte that runs from exec.
inline uint8_t* code_memory_write_address(const uint8_t* exec) {
  return const_cast<uint8_t*>(exec) + dyn_code_memory.write_offset;
}

// Opens [start, end) (exec addresses) for writing.
void code_memory_open(uint8_t* start, uint8_t* end);
// Closes the open range; the code written into [start, end) becomes
// visible to instruction fetch.
void code_memory_close(const uint8_t* start, const uint8_t* end);
// After every translation was dropped: the executable view mapped
// afresh, so that no copy of old code outlives it.
void code_memory_refresh();
// Rewrites one instruction word of code that may have run (a link's
// branch): written, made visible to instruction fetch, and, with two
// mappings, its page of the executable view mapped again so that an
// emulator of the host sees it too.
void code_memory_patch_word(uint8_t* exec, uint32_t word);

// Cleans the data cache over the written bytes and invalidates the
// instruction cache over [start, end) (exec addresses); nothing to do on
// hosts other than arm64.
void cache_flush_range(const uint8_t* start, const uint8_t* end);
