// The AdvMame and AdvInterp blocks. AdvMame only compares and copies, so it
// serves every target, 8-bit palette indices included, and its 16-bit
// driver serves RGB555 as well; AdvInterp blends channels and has a driver
// for each of the 15, 16 and 32-bit targets.
#include "runtime/host.h"
#include "scalers/advmame_kernels.h"
#include "scalers/pattern_driver.h"
#include "scalers/pattern_scalers.h"

namespace {

using scaler::AdvInterpKernel;
using scaler::AdvMameKernel;
using scaler::PatternBlock;

constexpr Bitu ADVMAME_FLAGS = GFX_CAN_8 | GFX_CAN_15 | GFX_CAN_16 | GFX_CAN_32;
constexpr Bitu ADVINTERP_FLAGS = GFX_CAN_15 | GFX_CAN_16 | GFX_CAN_32 | GFX_RGBONLY;

template <Bitu S>
constexpr ComplexScalerBlock AdvMameBlock(const char* name) {
  return PatternBlock<AdvMameKernel<uint8_t, S>, AdvMameKernel<uint16_t, S>, AdvMameKernel<uint16_t, S>,
                      AdvMameKernel<uint32_t, S>>(name, ADVMAME_FLAGS, S);
}

template <Bitu S>
constexpr ComplexScalerBlock AdvInterpBlock(const char* name) {
  return PatternBlock<void, AdvInterpKernel<15, S>, AdvInterpKernel<16, S>, AdvInterpKernel<32, S>>(
      name, ADVINTERP_FLAGS, S);
}

}  // namespace

constinit const ComplexScalerBlock ScaleAdvMame2x = AdvMameBlock<2>("AdvMame2x");
constinit const ComplexScalerBlock ScaleAdvMame3x = AdvMameBlock<3>("AdvMame3x");
constinit const ComplexScalerBlock ScaleAdvInterp2x = AdvInterpBlock<2>("AdvInterp2x");
constinit const ComplexScalerBlock ScaleAdvInterp3x = AdvInterpBlock<3>("AdvInterp3x");
