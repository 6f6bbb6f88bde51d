// The decoders the cross-decoder tests run side by side: the reference
// first, then one line per further decoder, with the differences from the
// reference that it lists on purpose.
#pragma once

#include "cpu/cpu.h"

enum class Listed { None, Full };

struct DecoderColumn {
  const char* name;
  CPU_Decoder* run;
  Listed listed;
};

inline const DecoderColumn kDecoderColumns[] = {
    {"normal", &CPU_Core_Normal_Run, Listed::None},
    {"full", &CPU_Core_Full_Run, Listed::Full},
};
