// The nine pattern scaler blocks the render front chooses from. Each pairs
// the change cache's line functions (ScalerCache, pattern_cache.h) with row
// drivers (pattern_driver.h) that run one family's pixel kernel.
#pragma once

#include "video/render_scalers.h"

extern const ComplexScalerBlock ScaleAdvMame2x;
extern const ComplexScalerBlock ScaleAdvMame3x;
extern const ComplexScalerBlock ScaleAdvInterp2x;
extern const ComplexScalerBlock ScaleAdvInterp3x;
extern const ComplexScalerBlock ScaleHQ2x;
extern const ComplexScalerBlock ScaleHQ3x;
extern const ComplexScalerBlock Scale2xSaI;
extern const ComplexScalerBlock ScaleSuper2xSaI;
extern const ComplexScalerBlock ScaleSuperEagle;
