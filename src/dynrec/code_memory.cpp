// Memory for generated code: see code_memory.h.
#include "dynrec/code_memory.h"

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "dynrec/a64_encoding.h"
#include "runtime/host.h"

DynrecCodeMemory dyn_code_memory;

namespace {

bool refuse_for_test = false;

Bitu host_page_size() {
  static const Bitu size = Bitu(sysconf(_SC_PAGESIZE));
  return size;
}

// [start, end) widened to whole host pages.
void page_range(const uint8_t* start, const uint8_t* end, uintptr_t& s, uintptr_t& e) {
  const Bitu page = host_page_size();
  s = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
  e = (reinterpret_cast<uintptr_t>(end) + page - 1) & ~(page - 1);
}

void protect(const uint8_t* start, const uint8_t* end, int prot) {
  uintptr_t s, e;
  page_range(start, end, s, e);
  if (mprotect(reinterpret_cast<void*>(s), e - s, prot)) E_Exit("DYNREC: cannot change the protection of the code cache");
}

// The exec view of [start, end) mapped again from the memory object.
void remap(const uint8_t* start, const uint8_t* end) {
  uintptr_t s, e;
  page_range(start, end, s, e);
  const uintptr_t base = reinterpret_cast<uintptr_t>(dyn_code_memory.exec);
  void* const at = mmap(reinterpret_cast<void*>(s), e - s, PROT_READ | PROT_EXEC, MAP_SHARED | MAP_FIXED,
                        dyn_code_memory.fd, off_t(s - base));
  if (at == MAP_FAILED) E_Exit("DYNREC: cannot map the code cache");
}

// Where the executable view is asked for: just below this program's code,
// so that generated code reaches its support functions with BL (+-128 MB).
void* near_the_code(Bitu size) {
  const uintptr_t code = reinterpret_cast<uintptr_t>(&host_page_size);
  const uintptr_t below = size + (uintptr_t(32) << 20);
  if (code < below) return nullptr;
  return reinterpret_cast<void*>((code - below) & ~uintptr_t(0x1fffff));
}

bool map_aliased(Bitu size) {
#if defined(__linux__)
  if (refuse_for_test) return false;
  const int fd = memfd_create("vorlen-dynrec", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, off_t(size))) {
    close(fd);
    return false;
  }
  void* const exec = mmap(near_the_code(size), size, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
  void* const write = exec == MAP_FAILED ? MAP_FAILED : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (write == MAP_FAILED) {
    if (exec != MAP_FAILED) munmap(exec, size);
    close(fd);
    return false;
  }
  dyn_code_memory.exec = static_cast<uint8_t*>(exec);
  dyn_code_memory.write_offset = static_cast<uint8_t*>(write) - static_cast<uint8_t*>(exec);
  dyn_code_memory.fd = fd;
  dyn_code_memory.aliased = true;
  return true;
#else
  (void)size;
  return false;
#endif
}

#if defined(__aarch64__)
// The smallest line sizes the cache type register ever reported.
Bitu dcache_line = 0xffff, icache_line = 0xffff;
#endif

}  // namespace

bool code_memory_map(Bitu size, bool single_mapping) {
  const Bitu page = host_page_size();
  size = (size + page - 1) & ~(page - 1);
  if (!single_mapping && map_aliased(size)) {
    dyn_code_memory.size = size;
    return true;
  }
  if (refuse_for_test) return false;
  void* const exec = mmap(near_the_code(size), size, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (exec == MAP_FAILED) return false;
  // Hosts that allow no page to be writable and executable in turn (they
  // ask for MAP_JIT) refuse the switch: found here rather than at the
  // first translation.
  if (mprotect(exec, page, PROT_READ | PROT_WRITE) || mprotect(exec, page, PROT_READ | PROT_EXEC)) {
    munmap(exec, size);
    return false;
  }
  dyn_code_memory.exec = static_cast<uint8_t*>(exec);
  dyn_code_memory.size = size;
  dyn_code_memory.write_offset = 0;
  dyn_code_memory.aliased = false;
  return true;
}

void code_memory_refuse_for_test(bool refuse) { refuse_for_test = refuse; }

void code_memory_open(uint8_t* start, uint8_t* end) {
  if (!dyn_code_memory.aliased) protect(start, end, PROT_READ | PROT_WRITE);
  dyn_code_memory.open_start = start;
  dyn_code_memory.open_end = end;
}

void code_memory_close(const uint8_t* start, const uint8_t* end) {
  if (!dyn_code_memory.open_start) return;
  if (!dyn_code_memory.aliased) protect(dyn_code_memory.open_start, dyn_code_memory.open_end, PROT_READ | PROT_EXEC);
  cache_flush_range(start, end);
  dyn_code_memory.open_start = dyn_code_memory.open_end = nullptr;
}

void code_memory_refresh() {
  if (dyn_code_memory.aliased) remap(dyn_code_memory.exec, dyn_code_memory.exec + dyn_code_memory.size);
}

void code_memory_patch_word(uint8_t* exec, uint32_t word) {
  uint8_t* const saved_start = dyn_code_memory.open_start;
  uint8_t* const saved_end = dyn_code_memory.open_end;
  if (!dyn_code_memory.aliased) protect(exec, exec + 4, PROT_READ | PROT_WRITE);
  std::memcpy(code_memory_write_address(exec), &word, 4);
  if (!dyn_code_memory.aliased) {
    protect(exec, exec + 4, PROT_READ | PROT_EXEC);
    // The range a translation has open stays writable.
    if (saved_start) protect(saved_start, saved_end, PROT_READ | PROT_WRITE);
  } else {
    remap(exec, exec + 4);
  }
  cache_flush_range(exec, exec + 4);
}

void cache_flush_range(const uint8_t* start, const uint8_t* end) {
#if defined(__aarch64__)
  // The words are a64_encoding.h's, with the operand fixed in x0.
  uint64_t ctr;
  {
    register uint64_t x0 asm("x0");
    asm volatile(".inst %c1" : "=r"(x0) : "i"(a64::mrs_ctr_el0(0)));
    ctr = x0;
  }
  const Bitu dline = Bitu(4) << ((ctr >> 16) & 15), iline = Bitu(4) << (ctr & 15);
  if (dline < dcache_line) dcache_line = dline;
  if (iline < icache_line) icache_line = iline;
  // The data cache by the addresses written, the instruction cache by the
  // addresses code runs from.
  const uintptr_t s = reinterpret_cast<uintptr_t>(start), e = reinterpret_cast<uintptr_t>(end);
  const uintptr_t offset = uintptr_t(dyn_code_memory.write_offset);
  for (uintptr_t a = s & ~(dcache_line - 1); a < e; a += dcache_line) {
    register uintptr_t x0 asm("x0") = a + offset;
    asm volatile(".inst %c1" : : "r"(x0), "i"(a64::dc_civac(0)) : "memory");
  }
  asm volatile(".inst %c0" : : "i"(a64::kDsbIsh) : "memory");
  for (uintptr_t a = s & ~(icache_line - 1); a < e; a += icache_line) {
    register uintptr_t x0 asm("x0") = a;
    asm volatile(".inst %c1" : : "r"(x0), "i"(a64::ic_ivau(0)) : "memory");
  }
  asm volatile(".inst %c0\n\t.inst %c1" : : "i"(a64::kDsbIsh), "i"(a64::kIsb) : "memory");
#else
  (void)start;
  (void)end;
#endif
}
