// The 2xSaI, Super2xSaI and SuperEagle blocks: scale 2, the 16-bit drivers
// serve RGB555 targets too, whose pixels the kernels blend as RGB565;
// there is no 8-bit target.
#include "runtime/host.h"
#include "scalers/pattern_driver.h"
#include "scalers/pattern_scalers.h"
#include "scalers/sai_kernels.h"

namespace {

constexpr Bitu SAI_FLAGS = GFX_CAN_15 | GFX_CAN_16 | GFX_CAN_32 | GFX_RGBONLY;

template <template <typename> class Kernel>
constexpr ComplexScalerBlock SaiBlock(const char* name) {
  return scaler::PatternBlock<void, Kernel<uint16_t>, Kernel<uint16_t>, Kernel<uint32_t>>(name, SAI_FLAGS, 2);
}

}  // namespace

constinit const ComplexScalerBlock Scale2xSaI = SaiBlock<scaler::TwoXSaIKernel>("2xSaI");
constinit const ComplexScalerBlock ScaleSuper2xSaI = SaiBlock<scaler::Super2xSaIKernel>("Super2xSaI");
constinit const ComplexScalerBlock ScaleSuperEagle = SaiBlock<scaler::SuperEagleKernel>("SuperEagle");
