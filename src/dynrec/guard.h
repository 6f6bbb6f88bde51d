// Generated code has no unwind information, so no C++ exception may leave
// a function it calls (an emulation stop resumed, memory running out).
// Every call target of generated code is its function behind a guard that
// catches whatever is thrown and keeps it; the block then winds up (the
// guard returns zero, or true, the fault result, for a bool function, and
// the slice is ended), and the run loop throws it again once the block
// has returned. Functions declared noexcept are called as they are.
#pragma once

#include <type_traits>

// Keeps the exception being handled (the first one, when several come)
// and ends the slice.
void dyn_hold_exception() noexcept;
// Throws the kept exception, if there is one.
void dyn_rethrow_held();
// Whether an exception is kept.
bool dyn_exception_held() noexcept;

template <auto F, class Signature> struct DynGuard;
template <auto F, class R, class... A> struct DynGuard<F, R (*)(A...)> {
  static R call(A... a) noexcept {
    try {
      return F(a...);
    } catch (...) {
      dyn_hold_exception();
      if constexpr (std::is_same_v<R, bool>) return true;
      else if constexpr (!std::is_void_v<R>) return R();
    }
  }
};
template <auto F, class R, class... A> struct DynGuard<F, R (*)(A...) noexcept> {
  static constexpr R (*call)(A...) noexcept = F;
};

// The address generated code calls for F.
template <auto F> inline const void* dyn_fn() {
  return reinterpret_cast<const void*>(DynGuard<F, decltype(F)>::call);
}
