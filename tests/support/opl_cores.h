// Every FM emulator core behind one small driver, so a test or benchmark
// can feed the same register program to each and render its output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "support/opl_programs.h"

enum class OplCore { FAST_OPL2, FAST_OPL3, COMPAT_OPL2, COMPAT_OPL3, YM3812, YMF262 };

const char* OplCoreName(OplCore core);
// The rate the core's chip model runs at (Hz).
double OplCoreChipRate(OplCore core);
bool OplCoreIsOpl3(OplCore core);
constexpr OplCore ALL_OPL_CORES[] = {OplCore::FAST_OPL2,   OplCore::FAST_OPL3, OplCore::COMPAT_OPL2,
                                    OplCore::COMPAT_OPL3, OplCore::YM3812,   OplCore::YMF262};

class OplCoreDriver {
public:
  OplCoreDriver(OplCore core, uint32_t rate);
  ~OplCoreDriver();
  OplCoreDriver(const OplCoreDriver&) = delete;
  OplCoreDriver& operator=(const OplCoreDriver&) = delete;

  void Write(uint16_t reg, uint8_t val);
  void Run(const OplProgram& program);
  // n frames of stereo (left, right) as doubles; mono cores give left = right.
  std::vector<double> Render(uint32_t frames);
  // The same without keeping the samples (benchmarks).
  void RenderDiscard(uint32_t frames);

  OplCore core() const { return core_; }

private:
  struct Impl;
  OplCore core_;
  std::unique_ptr<Impl> impl_;
};
