// KEYB.COM: shows the loaded code page, loads a keyboard layout with a
// code page and code page file, or switches to a layout (US switches the
// translation off).
#pragma once

#include "shell/programs.h"

class KEYB final : public Program {
public:
  void Run() override;
};

void KEYB_ProgramStart(Program** make);
void KEYB_AddMessages();
