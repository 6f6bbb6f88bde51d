// Every decoder, for the tests that run the same thing on each.
#pragma once

#include <string>

#include "bare_machine/bare_machine.h"

inline constexpr BareMachine::Decoder kAllDecoders[] = {
    BareMachine::Decoder::Normal,      BareMachine::Decoder::Simple, BareMachine::Decoder::Prefetch386,
    BareMachine::Decoder::Prefetch486, BareMachine::Decoder::Full,
};

// The decoder's name as a test name: "prefetch 386" becomes prefetch_386.
inline std::string DecoderTestName(BareMachine::Decoder decoder) {
  std::string name = BareMachine::DecoderName(decoder);
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}
