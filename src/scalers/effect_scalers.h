// The effect scalers: simple line scalers that enlarge 2 or 3 times in both
// directions and add a fixed look to the plain enlargement. TV darkens the
// lower output lines of every source line, Scan leaves its last output line
// black, RGB splits each pixel into red, green and blue sub-pixels. Each
// family runs the render front's line-scaler scheme (video/render_templates.h)
// for every source and target format in both sets; none has an 8-bit target.
#pragma once

#include "video/render_scalers.h"

extern const SimpleScalerBlock ScaleTV2x;
extern const SimpleScalerBlock ScaleTV3x;
extern const SimpleScalerBlock ScaleScan2x;
extern const SimpleScalerBlock ScaleScan3x;
extern const SimpleScalerBlock ScaleRGB2x;
extern const SimpleScalerBlock ScaleRGB3x;
