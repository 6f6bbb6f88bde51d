// An argument list with option finders, used by the emulator's own start-up
// and by every built-in program.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "runtime/types.h"

class CommandLine {
public:
  CommandLine(int argc, char const* const argv[]);
  CommandLine(char const* name, char const* cmdline);
  const char* GetFileName() const { return file_name.c_str(); }

  bool FindExist(char const* name, bool remove = false);
  bool FindHex(char const* name, int& value, bool remove = false);
  bool FindInt(char const* name, int& value, bool remove = false);
  bool FindString(char const* name, std::string& value, bool remove = false);
  bool FindCommand(unsigned int which, std::string& value);
  bool FindStringBegin(char const* begin, std::string& value, bool remove = false);
  bool FindStringRemain(char const* name, std::string& value);
  bool FindStringRemainBegin(char const* name, std::string& value);
  bool GetStringRemain(std::string& value);
  int GetParameterFromList(const char* const params[], std::vector<std::string>& output);
  void FillVector(std::vector<std::string>& vector);
  unsigned int GetCount();
  void Shift(unsigned int amount = 1);
  uint16_t Get_arglength();

private:
  using cmd_it = std::list<std::string>::iterator;
  std::list<std::string> cmds;
  std::string file_name;
  bool FindEntry(char const* name, cmd_it& it, bool neednext = false);
};
