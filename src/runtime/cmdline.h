// An argument list with option finders, used by the emulator's own start-up,
// by every built-in program (made from its DOS command tail) and by modules
// that parse the words of a multi-value setting.
//
// Option names compare case-insensitively unless a finder says otherwise;
// "remove" takes the matched arguments out of the list.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "runtime/types.h"

class CommandLine {
public:
  // Program name = argv[0] when argc > 0; the rest are the arguments.
  CommandLine(int argc, char const* const argv[]);
  // Splits a command tail: a blank separates, double quotes group (a quote
  // inside a word is an ordinary character); a null name keeps it empty.
  CommandLine(char const* name, char const* cmdline);
  const char* GetFileName() const { return program_name.c_str(); }

  bool FindExist(char const* name, bool remove = false);
  // The argument after `name`, read as unsigned hexadecimal (value unchanged
  // when unreadable); false when `name` is missing or last.
  bool FindHex(char const* name, int& value, bool remove = false);
  // The argument after `name`, read as a decimal integer (0 without digits).
  bool FindInt(char const* name, int& value, bool remove = false);
  bool FindString(char const* name, std::string& value, bool remove = false);
  // The which-th argument, counting from 1.
  bool FindCommand(unsigned int which, std::string& value);
  // The rest of the first argument that starts with `begin` (case-sensitive).
  bool FindStringBegin(char const* begin, std::string& value, bool remove = false);
  // Every argument after `name`, each preceded by one blank.
  bool FindStringRemain(char const* name, std::string& value);
  // Like FindStringRemain, but also matches an argument that begins with
  // `name`; arguments holding a blank are put back in double quotes.
  bool FindStringRemainBegin(char const* name, std::string& value);
  // All arguments joined by single blanks.
  bool GetStringRemain(std::string& value);
  // Consumes arguments up to the second option of `params` (a list ended by
  // an empty string): 1 without arguments, index + 2 of the option met
  // first, 0 when the first argument was no option; `output` gets the
  // non-option arguments consumed.
  int GetParameterFromList(const char* const params[], std::vector<std::string>& output);
  void FillVector(std::vector<std::string>& vector);
  unsigned int GetCount();
  // The program name becomes the first argument, which leaves the list.
  void Shift(unsigned int amount = 1);
  // Length of the DOS command tail: one blank before every argument.
  uint16_t Get_arglength();

private:
  using cmd_it = std::list<std::string>::iterator;
  std::list<std::string> arguments;
  std::string program_name;
  bool FindEntry(char const* name, cmd_it& it, bool neednext = false);
};
