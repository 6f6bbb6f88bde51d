// INTRO.COM: the introductory help screens (mounting, CD-ROMs, special
// keys), shown only from the top-level shell.
#pragma once

#include "shell/programs.h"

class INTRO final : public Program {
public:
  void Run() override;

private:
  void WaitForByte();
};

void INTRO_ProgramStart(Program** make);
void INTRO_AddMessages();
