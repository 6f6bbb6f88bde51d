// The decoders the cross-decoder tests run side by side: the reference
// first, then one line per further decoder, with the differences from the
// reference that it lists on purpose.
#pragma once

#include "bare_machine/bare_machine.h"

enum class Listed { None, Full };

struct DecoderColumn {
  const char* name;
  BareMachine::Decoder decoder;
  Listed listed;
};

inline const DecoderColumn kDecoderColumns[] = {
    {"normal", BareMachine::Decoder::Normal, Listed::None},
    {"simple", BareMachine::Decoder::Simple, Listed::None},
    {"prefetch 386", BareMachine::Decoder::Prefetch386, Listed::None},
    {"prefetch 486", BareMachine::Decoder::Prefetch486, Listed::None},
    {"full", BareMachine::Decoder::Full, Listed::Full},
};
