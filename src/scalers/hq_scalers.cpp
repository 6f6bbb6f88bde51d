// The HQ2x and HQ3x blocks: the 16-bit drivers serve RGB555 targets too,
// whose pixels the kernels read as RGB565; there is no 8-bit target.
#include "runtime/host.h"
#include "scalers/hq_kernels.h"
#include "scalers/pattern_driver.h"
#include "scalers/pattern_scalers.h"

namespace {

using scaler::HqKernel;

constexpr Bitu HQ_FLAGS = GFX_CAN_15 | GFX_CAN_16 | GFX_CAN_32 | GFX_RGBONLY;

template <Bitu S>
constexpr ComplexScalerBlock HqBlock(const char* name) {
  return scaler::PatternBlock<void, HqKernel<uint16_t, S>, HqKernel<uint16_t, S>, HqKernel<uint32_t, S>>(name, HQ_FLAGS,
                                                                                                          S);
}

}  // namespace

constinit const ComplexScalerBlock ScaleHQ2x = HqBlock<2>("HQ2x");
constinit const ComplexScalerBlock ScaleHQ3x = HqBlock<3>("HQ3x");
