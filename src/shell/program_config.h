// CONFIG.COM: shows and changes the running configuration from the DOS
// prompt (help on sections and properties, -get and -set, the autoexec
// lines), writes the configuration or the message texts to a host file,
// and switches to secure mode. The shell runs it for a property name typed
// with a value.
//
// Departures, each for a fault the plain design has:
// - A file name given to -wc, -writeconf, -wcp, -writelang or -wl (and
//   -wcp's vorlen.conf) must stay in the directory the option writes to
//   (the configuration directory, the host's working directory): one that
//   is absolute or has a ".." component, whose folder leads out through a
//   link, or that is itself a link, FIFO or device, is refused with the
//   can't-open message. Without a save directory -wc with a name and -wcd
//   write nothing.
// - -set refuses a value of a path setting (language, captures) that is
//   absolute, starts with "~" or has a ".." component: a guest must not
//   pick the host folders later sessions read or write.
// - -rmconf does nothing.
#pragma once

#include <string>

#include "shell/programs.h"

class CONFIG final : public Program {
public:
  void Run() override;

private:
  // Writes the configuration to a file the user chose (the loaded file,
  // the default file), links followed.
  void writeconf(const std::string& path);
  // Writes it to a name from the command line, below dir.
  void writeconf_below(const std::string& dir, const std::string& name);
};

void CONFIG_ProgramStart(Program** make);
void CONFIG_AddMessages();
// The host path for a file written at a guest's word: `name` (relative, no
// "..", "/" separating) below the folder `dir`, the folders on the way
// resolved and inside dir. False when the name is refused; the last
// component is left for an open that follows no link.
bool CONFIG_FileInside(const std::string& dir, const std::string& name, std::string& path);
