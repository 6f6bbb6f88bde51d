// The built-in program mechanism: programs as stub files on drive Z:.
//
// The least form until the shell is built: a program class derives from
// Program and overrides Run; PROGRAMS_MakeFile records its file name and
// factory (the shell turns the records into stub files on Z: and starts
// them through the shared callback). A program made here starts with an
// empty command line, and WriteOut writes through DOS handle 1.
#pragma once

#include <string>
#include <vector>

#include "runtime/types.h"

class CommandLine;
class Section;

class Program {
public:
  Program();
  virtual ~Program();
  Program(Program const&) = delete;
  Program& operator=(Program const&) = delete;
  virtual void Run() = 0;

  // printf-style console output (at most 2046 characters), LF as CR LF.
  void WriteOut(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void WriteOut_NoParsing(const char* text);

  std::string temp_line;
  CommandLine* cmd;  // owned
};

using PROGRAMS_Main = void (*)(Program** make);

// A built-in program registered under an 8.3 file name such as "MIXER.COM";
// registering a name again replaces its factory.
void PROGRAMS_MakeFile(char const* name, PROGRAMS_Main main);
// The factory registered under the name (case-insensitive), or null.
PROGRAMS_Main PROGRAMS_Find(char const* name);

void PROGRAMS_Init(Section* section);
// Registers the built-in programs' files on Z: (called once by the DOS
// module, after its memory chain).
void DOS_SetupPrograms();
