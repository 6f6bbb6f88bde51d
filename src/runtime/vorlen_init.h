// The section registry and the power-on chain.
#pragma once

#include <cstddef>

#include "runtime/setup.h"

// One init function of the power-on chain: Config::Init runs them in this
// order; a run-time change of a section re-runs those marked changeable.
struct VORLEN_PowerOnStep {
  const char* section;
  Section::SectionFunction init;
  bool changeable;
  const char* name;
};
constexpr size_t VORLEN_POWER_ON_STEPS = 37;
extern const VORLEN_PowerOnStep vorlen_power_on_chain[VORLEN_POWER_ON_STEPS];

// VORLEN_Init over another chain of the same sections (tests put recording
// functions in place of the modules).
void VORLEN_Init(const VORLEN_PowerOnStep* chain);
