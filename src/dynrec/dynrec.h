// The dynamic recompiler's entry points (declared with the CPU in cpu/cpu.h).
#pragma once

#include "cpu/cpu.h"
