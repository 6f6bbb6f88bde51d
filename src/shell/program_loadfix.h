// LOADFIX.COM: reserves the lowest free conventional memory (64 KB unless
// told otherwise) so that a program started after it, or by it, loads
// above it; "-d" or "-f" frees every block it reserved.
//
// Departure, for a fault the plain design has: a size of 1024 KB or more
// (or below 0), whose paragraph count would wrap in 16 bits, is refused
// with the allocation error instead of reserving and reporting a wrong
// size.
#pragma once

#include "shell/programs.h"

class LOADFIX final : public Program {
public:
  void Run() override;
};

void LOADFIX_ProgramStart(Program** make);
void LOADFIX_AddMessages();
