// MEM.COM: free conventional, upper, extended (XMS) and expanded (EMS)
// memory, asked of the DOS kernel and the memory managers as a DOS program
// asks them.
#pragma once

#include "shell/programs.h"

class MEM final : public Program {
public:
  void Run() override;
};

void MEM_ProgramStart(Program** make);
void MEM_AddMessages();
