// The CPU module: the object the "cpu" section builds. Its first
// construction resets the processor; every construction applies the
// section's core, cputype and cycles settings.
#pragma once

#include "runtime/setup.h"

class CPU : public Module_base {
public:
  explicit CPU(Section* configuration);
  bool Change_Config(Section* newconfig) override;

  static bool inited;  // the processor has had its power-on reset
};
