// Helpers of the recompiler tests: addresses out of every base register's
// reach, decoding of emitted constants, and (on arm64) running a sequence
// of emitted words as a function.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// A word in a page of its own, far from the globals the base registers
// point at.
void* DynrecTest_FarWord();

// The value a run of MOVZ/MOVK words leaves in X register reg.
uint64_t DynrecTest_MovzMovkValue(const std::vector<uint32_t>& words, unsigned reg);

#if defined(__aarch64__)
// Words emitted by emit, followed by RET, in a page of executable memory,
// callable as uint32_t (uint32_t w0, uint32_t w1).
class DynrecTest_Function {
public:
  explicit DynrecTest_Function(const std::function<void()>& emit);
  ~DynrecTest_Function();
  DynrecTest_Function(const DynrecTest_Function&) = delete;
  DynrecTest_Function& operator=(const DynrecTest_Function&) = delete;
  uint32_t Call(uint32_t w0, uint32_t w1) const;

private:
  uint8_t* page_;
};
#endif
