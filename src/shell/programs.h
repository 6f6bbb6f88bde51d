// The built-in program mechanism: the utilities and COMMAND.COM are native
// code, but guest software sees them as 20-byte .COM stubs on drive Z:.
// A stub shrinks its memory block, runs the shared "internal program"
// callback and terminates; the callback reads the stub's last byte (the
// factory's index), makes the program object, runs it and deletes it.
//
// Departures, each for a fault the plain design has:
// - A stub whose index byte a guest changed to one with no factory writes
//   the illegal-command text and ends the program, instead of ending the
//   emulation.
// - Registering a name again replaces its factory and keeps its index and
//   stub (init functions run again when a machine is rebuilt).
#pragma once

#include <string>

#include "runtime/types.h"

class CommandLine;
class DOS_PSP;
class Section;

class Program {
public:
  // Takes the command line from the current PSP (its environment's program
  // path and its command tail); without a current PSP the command line is
  // empty.
  Program();
  virtual ~Program();
  Program(Program const&) = delete;
  Program& operator=(Program const&) = delete;
  virtual void Run() = 0;

  // printf-style output through DOS handle 1 (at most 2046 characters),
  // LF written as CR LF unless a CR came just before.
  void WriteOut(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void WriteOut_NoParsing(const char* text);
  // Takes the whole argument line from full_arguments when the tail was cut;
  // full_arguments is emptied either way.
  void ChangeToLongCmd();

  // The environment block of this program's PSP.
  bool GetEnvStr(const char* entry, std::string& result) const;
  bool GetEnvNum(Bitu num, std::string& result) const;
  Bitu GetEnvCount() const;
  // False when the block has no room (it is then left as it was); an empty
  // value removes the variable.
  bool SetEnv(const char* entry, const char* new_string);

  std::string temp_line;
  CommandLine* cmd;  // owned
  DOS_PSP* psp;      // owned
};

using PROGRAMS_Main = void (*)(Program** make);

constexpr Bitu PROGRAMS_MAX = 256;
constexpr Bitu PROGRAMS_STUB_SIZE = 20;

// Registers a program under an 8.3 name such as "MOUNT.COM": builds its
// stub, appends the factory and puts the stub on Z:. More than 256
// programs end the emulation.
void PROGRAMS_MakeFile(char const* name, PROGRAMS_Main main);
// The factory registered under the name (case-insensitive), or null.
PROGRAMS_Main PROGRAMS_Find(char const* name);
// The stub bytes registered under the name, or null.
const uint8_t* PROGRAMS_Stub(char const* name);

// The "internal program" callback handler.
Bitu PROGRAMS_Handler();
// Init function in the "vorlen" section: the shared callback, and CONFIG.
void PROGRAMS_Init(Section* section);
// The DOS kernel calls it once while it starts: MOUNT, MEM, LOADFIX,
// RESCAN, INTRO, BOOT, LOADROM, IMGMOUNT and KEYB with their messages.
void DOS_SetupPrograms();
