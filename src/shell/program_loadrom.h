// LOADROM.COM: loads a ROM image from a host directory drive: an EGA or
// VGA video BIOS to C000:0000, which it then initialises, or the IBM
// Cassette BASIC ROM to F600:0000. It reads at most 32 KB and writes only
// inside those two areas.
#pragma once

#include "shell/programs.h"

class LOADROM final : public Program {
public:
  void Run() override;
};

void LOADROM_ProgramStart(Program** make);
void LOADROM_AddMessages();
