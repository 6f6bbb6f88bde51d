// Coroutines on a hand-written context switch for x86-64 and aarch64.
//
// vorlen_co_swap(&from->sp, to->sp) pushes the callee-saved registers (and on
// x86-64 the SSE and x87 control words) on the running stack, stores the
// stack pointer, loads the other one and pops the same set. A new stack is
// laid out as if it had been suspended there, with co_trampoline as the
// return address. Stacks come from mmap with a guard page below them, so an
// overflow faults instead of writing over the heap.
#include "frontend/coroutine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLEN_CO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORLEN_CO_ASAN 1
#endif

#ifdef VORLEN_CO_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__APPLE__)
#define CO_SYM(name) "_" #name
#define CO_ELF_ONLY(text)
#else
#define CO_SYM(name) #name
#define CO_ELF_ONLY(text) text
#endif

extern "C" void vorlen_co_swap(void** save_sp, void* load_sp);

#if defined(__x86_64__)
asm(".text\n"
    ".globl " CO_SYM(vorlen_co_swap) "\n"
    CO_ELF_ONLY(".hidden vorlen_co_swap\n.type vorlen_co_swap, @function\n")
    ".p2align 4\n"
    CO_SYM(vorlen_co_swap) ":\n"
    "  pushq %rbp\n"
    "  pushq %rbx\n"
    "  pushq %r12\n"
    "  pushq %r13\n"
    "  pushq %r14\n"
    "  pushq %r15\n"
    "  subq $8, %rsp\n"
    "  stmxcsr (%rsp)\n"
    "  fnstcw 4(%rsp)\n"
    "  movq %rsp, (%rdi)\n"
    "  movq %rsi, %rsp\n"
    "  ldmxcsr (%rsp)\n"
    "  fldcw 4(%rsp)\n"
    "  addq $8, %rsp\n"
    "  popq %r15\n"
    "  popq %r14\n"
    "  popq %r13\n"
    "  popq %r12\n"
    "  popq %rbx\n"
    "  popq %rbp\n"
    "  ret\n"
    CO_ELF_ONLY(".size vorlen_co_swap, .-vorlen_co_swap\n"));
// Saved frame, lowest address first: control words, r15..r12, rbx, rbp, return.
// One zero word above it stands for the trampoline's own return address and
// leaves the stack as a call would (rsp + 8 aligned to 16).
constexpr size_t CO_FRAME_WORDS = 8;
constexpr size_t CO_RETURN_SLOT = 7;
constexpr size_t CO_FRAME_SLACK = 1;
#elif defined(__aarch64__)
asm(".text\n"
    ".globl " CO_SYM(vorlen_co_swap) "\n"
    CO_ELF_ONLY(".hidden vorlen_co_swap\n.type vorlen_co_swap, %function\n")
    ".p2align 4\n"
    CO_SYM(vorlen_co_swap) ":\n"
    "  sub sp, sp, #176\n"
    "  stp x19, x20, [sp, #0]\n"
    "  stp x21, x22, [sp, #16]\n"
    "  stp x23, x24, [sp, #32]\n"
    "  stp x25, x26, [sp, #48]\n"
    "  stp x27, x28, [sp, #64]\n"
    "  stp x29, x30, [sp, #80]\n"
    "  stp d8, d9, [sp, #96]\n"
    "  stp d10, d11, [sp, #112]\n"
    "  stp d12, d13, [sp, #128]\n"
    "  stp d14, d15, [sp, #144]\n"
    "  mov x9, sp\n"
    "  str x9, [x0]\n"
    "  mov sp, x1\n"
    "  ldp x19, x20, [sp, #0]\n"
    "  ldp x21, x22, [sp, #16]\n"
    "  ldp x23, x24, [sp, #32]\n"
    "  ldp x25, x26, [sp, #48]\n"
    "  ldp x27, x28, [sp, #64]\n"
    "  ldp x29, x30, [sp, #80]\n"
    "  ldp d8, d9, [sp, #96]\n"
    "  ldp d10, d11, [sp, #112]\n"
    "  ldp d12, d13, [sp, #128]\n"
    "  ldp d14, d15, [sp, #144]\n"
    "  add sp, sp, #176\n"
    "  ret\n"
    CO_ELF_ONLY(".size vorlen_co_swap, .-vorlen_co_swap\n"));
// Saved frame: x19..x28, x29, x30 (the return), d8..d15, 16 spare bytes.
constexpr size_t CO_FRAME_WORDS = 22;
constexpr size_t CO_RETURN_SLOT = 11;
constexpr size_t CO_FRAME_SLACK = 0;
#else
#error "coroutines: no context switch for this processor"
#endif

namespace {

struct Coroutine {
  void* sp = nullptr;             // saved stack pointer while suspended
  uint8_t* mapping = nullptr;     // guard page and stack; null for the host's thread
  size_t mapping_size = 0;
  void (*entry)() = nullptr;
  Coroutine* resumer = nullptr;   // who last switched in
  const void* stack_bottom = nullptr;  // usable stack, for AddressSanitizer
  size_t stack_size = 0;
#ifdef VORLEN_CO_ASAN
  void* fake_stack = nullptr;
#endif
};

Coroutine host_thread;
Coroutine* running = nullptr;
Coroutine* switched_from = nullptr;

Coroutine* current() {
  if (!running) running = &host_thread;
  return running;
}

size_t page_size() {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? size_t(size) : 4096;
}

// Called on the arriving side of every switch.
void finish_switch(Coroutine* self) {
#ifdef VORLEN_CO_ASAN
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(self->fake_stack, &bottom, &size);
  // The host thread's stack is learnt the first time it is left.
  if (switched_from && !switched_from->mapping) {
    switched_from->stack_bottom = bottom;
    switched_from->stack_size = size;
  }
#else
  (void)self;
#endif
}

[[noreturn]] void co_trampoline() {
  Coroutine* self = current();
  finish_switch(self);
  self->entry();
  for (;;) co_switch(self->resumer ? self->resumer : &host_thread);
}

}  // namespace

cothread_t co_active() { return current(); }

cothread_t co_create(size_t stack_size, void (*entry)()) {
  if (!entry) return nullptr;
  const size_t page = page_size();
  constexpr size_t min_stack = 16 * 1024;  // room for the first frames at least
  if (stack_size < min_stack) stack_size = min_stack;
  const size_t stack = (stack_size + page - 1) / page * page;
  const size_t total = stack + page;
  void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  auto* base = static_cast<uint8_t*>(mapping);
  mprotect(base, page, PROT_NONE);  // guard page

  auto* co = new (std::nothrow) Coroutine;
  if (!co) {
    munmap(mapping, total);
    return nullptr;
  }
  co->mapping = base;
  co->mapping_size = total;
  co->entry = entry;
  co->stack_bottom = base + page;
  co->stack_size = stack;

  // A suspended frame at the 16-byte aligned top, returning into the trampoline.
  auto top = reinterpret_cast<uintptr_t>(base + total) & ~uintptr_t(15);
  auto* frame = reinterpret_cast<uintptr_t*>(top) - (CO_FRAME_WORDS + CO_FRAME_SLACK);
  std::memset(frame, 0, (CO_FRAME_WORDS + CO_FRAME_SLACK) * sizeof(uintptr_t));
#if defined(__x86_64__)
  frame[0] = 0x1f80 | (uintptr_t(0x037f) << 32);  // MXCSR and x87 control word at power-on
#endif
  frame[CO_RETURN_SLOT] = reinterpret_cast<uintptr_t>(&co_trampoline);
  co->sp = frame;
  return co;
}

void co_delete(cothread_t thread) {
  auto* co = static_cast<Coroutine*>(thread);
  if (!co || co == &host_thread) return;
  if (co == running) {
    std::fprintf(stderr, "co_delete: a coroutine can't delete itself\n");
    std::abort();
  }
#ifdef VORLEN_CO_ASAN
  // Frames left on the abandoned stack keep their poisoned red zones.
  ASAN_UNPOISON_MEMORY_REGION(co->mapping + (co->mapping_size - co->stack_size), co->stack_size);
#endif
  munmap(co->mapping, co->mapping_size);
  delete co;
}

void co_switch(cothread_t thread) {
  Coroutine* from = current();
  auto* to = static_cast<Coroutine*>(thread);
  if (!to || to == from) return;
  to->resumer = from;
  switched_from = from;
  running = to;
#ifdef VORLEN_CO_ASAN
  __sanitizer_start_switch_fiber(&from->fake_stack, to->stack_bottom, to->stack_size);
#endif
  vorlen_co_swap(&from->sp, to->sp);
  finish_switch(from);
}
