// Generated code has no unwind information, so no C++ exception may leave
// a function it calls (an emulation stop resumed, a nested fault run the
// guest abandoned, memory running out). Every call target of generated
// code is its function behind a guard that catches whatever is thrown,
// keeps it, and leaves the block at once: a long jump back to the run
// loop's entry of generated code, over the generated frames (which hold
// nothing to undo), where the kept exception is thrown again. The rest of
// the block does not run, as the interpreter drops the rest of the
// instruction. Functions declared noexcept are called as they are.
#pragma once

#include <csetjmp>
#include <type_traits>

// Where a block is left when a guarded call threw: set by the run loop
// before it enters generated code (armed while it runs).
extern std::jmp_buf dyn_block_exit;
extern bool dyn_block_exit_armed;

// Keeps the exception being handled.
void dyn_hold_exception() noexcept;
// Leaves the running block through dyn_block_exit; outside generated code
// throws the kept exception at once.
[[noreturn]] void dyn_leave_block();
// Throws the kept exception, if there is one.
void dyn_rethrow_held();

template <auto F, class Signature> struct DynGuard;
template <auto F, class R, class... A> struct DynGuard<F, R (*)(A...)> {
  static R call(A... a) {
    try {
      return F(a...);
    } catch (...) {
      dyn_hold_exception();
    }
    // Out of the handler first: the exception is kept, not in flight.
    dyn_leave_block();
  }
};
template <auto F, class R, class... A> struct DynGuard<F, R (*)(A...) noexcept> {
  static constexpr R (*call)(A...) noexcept = F;
};

// The address generated code calls for F.
template <auto F> inline const void* dyn_fn() {
  return reinterpret_cast<const void*>(DynGuard<F, decltype(F)>::call);
}
