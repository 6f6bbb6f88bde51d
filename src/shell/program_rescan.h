// RESCAN.COM: empties the host-directory cache of the current drive, of a
// drive named as "d:", or of every drive ("/a" or "-a"), so that files
// changed on the host become visible.
#pragma once

#include "shell/programs.h"

class RESCAN final : public Program {
public:
  void Run() override;
};

void RESCAN_ProgramStart(Program** make);
void RESCAN_AddMessages();
