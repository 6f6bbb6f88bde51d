// Helpers of the recompiler tests: see dynrec_test_support.h.
#include "dynrec_test_support.h"

#include <sys/mman.h>

#include <cstdlib>

#include "dynrec/a64_encoding.h"
#include "dynrec/emitter.h"

// The page is mapped on the first call and kept for the rest of the process, so repeated calls
// return the same address.
void* DynrecTest_FarWord() {
  static void* const page = [] {
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    return p;
  }();
  return static_cast<uint8_t*>(page) + 0x100;
}

uint64_t DynrecTest_MovzMovkValue(const std::vector<uint32_t>& words, unsigned reg) {
  uint64_t v = 0;
  // MOVZ replaces the whole value while MOVK changes one halfword: MOVZ 0x1234, then MOVK 0xbeef
  // with hw 1, gives 0xbeef1234.
  for (uint32_t w : words) {
    if ((w & 31) != reg) continue;
    const unsigned hw = (w >> 21) & 3;
    const uint64_t imm = (w >> 5) & 0xffff;
    if ((w & 0xff800000u) == 0xd2800000u) v = imm << (16 * hw);                                       // MOVZ X
    else if ((w & 0xff800000u) == 0xf2800000u) v = (v & ~(0xffffull << (16 * hw))) | imm << (16 * hw);  // MOVK X
  }
  return v;
}

#if defined(__aarch64__)
DynrecTest_Function::DynrecTest_Function(const std::function<void()>& emit) {
  void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  page_ = static_cast<uint8_t*>(p);
  // The emitter writes through the global cursor, so the caller's position is put back once the
  // RET is in.
  const DynrecCodeCursor saved = dyn_code;
  dyn_code = {page_, page_ + 4096, false};
  emit();
  cache_addd(a64::ret());
  dyn_code = saved;
  // Writing must be finished here: from now on the page can be executed but not written.
  if (mprotect(page_, 4096, PROT_READ | PROT_EXEC)) std::abort();
  // Arm64 does not keep instruction fetches coherent with data writes, so without this Call could
  // run stale bytes.
  __builtin___clear_cache(reinterpret_cast<char*>(page_), reinterpret_cast<char*>(page_ + 4096));
}

DynrecTest_Function::~DynrecTest_Function() { munmap(page_, 4096); }

uint32_t DynrecTest_Function::Call(uint32_t w0, uint32_t w1) const {
  return reinterpret_cast<uint32_t (*)(uint32_t, uint32_t)>(page_)(w0, w1);
}
#endif
