// CONFIG.COM: shows and changes the running configuration from the DOS
// prompt (help on sections and properties, -get and -set, the autoexec
// lines), writes the configuration or the message texts to a host file,
// and switches to secure mode. The shell runs it for a property name typed
// with a value.
//
// Departures, each for a fault the plain design has:
// - A file name given to -wc, -writeconf, -wcp, -writelang or -wl that is
//   absolute or has a ".." component is refused with the can't-open
//   message: the file must stay in the directory the option writes to.
// - -rmconf does nothing.
#pragma once

#include <string>

#include "shell/programs.h"

class CONFIG final : public Program {
public:
  void Run() override;

private:
  void writeconf(std::string name, bool configdir);
};

void CONFIG_ProgramStart(Program** make);
void CONFIG_AddMessages();
// Whether a guest-given file name stays inside the directory it is
// written to (relative, no ".." component).
bool CONFIG_NameStaysInside(const std::string& name);
