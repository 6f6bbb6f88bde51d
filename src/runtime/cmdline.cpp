// CommandLine: command-tail splitting and the option finders.
#include "runtime/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool same_option(std::string const& arg, char const* name) { return strcasecmp(arg.c_str(), name) == 0; }

// An argument that holds a blank goes back into double quotes.
std::string requote(std::string const& arg) {
  return arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
}

}  // namespace

CommandLine::CommandLine(int argc, char const* const argv[]) {
  if (argc > 0) program_name = argv[0];
  for (int i = 1; i < argc; i++) arguments.emplace_back(argv[i]);
}

// One pass over the text: a quote opens a group only between arguments, and a closing quote ends
// its argument at once. So a "b c" d"e gives a, then b c, then d"e, while "a"b gives two
// arguments, a and b. An empty pair of quotes still yields an empty argument.
CommandLine::CommandLine(char const* name, char const* cmdline) {
  if (name) program_name = name;
  if (!cmdline) return;
  bool in_word = false;
  bool in_quote = false;
  std::string arg;
  for (char const* c = cmdline; *c; ++c) {
    if (in_quote || in_word) {
      // A quoted argument ends at the closing quote, a word at a blank.
      if (*c == (in_quote ? '"' : ' ')) {
        arguments.push_back(arg);
        arg.clear();
        in_quote = in_word = false;
      } else {
        arg += *c;
      }
    } else if (*c == '"') {
      in_quote = true;
    } else if (*c != ' ') {
      arg += *c;
      in_word = true;
    }
  }
  // The end of the text ends the last word, and also a quote that was never closed.
  if (in_word || in_quote) arguments.push_back(arg);
}

// Leaves the iterator on the first match, or at the end of the list when there is none. With
// neednext, a match that is the last argument counts as not found, so callers may step past it.
bool CommandLine::FindEntry(char const* name, cmd_it& it, bool neednext) {
  for (it = arguments.begin(); it != arguments.end(); ++it) {
    if (!same_option(*it, name)) continue;
    if (neednext && std::next(it) == arguments.end()) return false;
    return true;
  }
  return false;
}

bool CommandLine::FindExist(char const* name, bool remove) {
  cmd_it it;
  if (!FindEntry(name, it)) return false;
  if (remove) arguments.erase(it);
  return true;
}

bool CommandLine::FindHex(char const* name, int& value, bool remove) {
  std::string text;
  if (!FindString(name, text, remove)) return false;
  unsigned int parsed;
  if (sscanf(text.c_str(), "%X", &parsed) == 1) value = int(parsed);
  // True means only that an argument followed the name. With remove set, both are gone even if no
  // number could be read.
  return true;
}

bool CommandLine::FindInt(char const* name, int& value, bool remove) {
  std::string text;
  if (!FindString(name, text, remove)) return false;
  value = int(strtol(text.c_str(), nullptr, 10));
  return true;
}

bool CommandLine::FindString(char const* name, std::string& value, bool remove) {
  cmd_it it;
  if (!FindEntry(name, it, true)) return false;
  cmd_it next = std::next(it);
  // Copied before the erase, which destroys the string. The erased range is half-open, so it takes
  // the name and its value.
  value = *next;
  if (remove) arguments.erase(it, std::next(next));
  return true;
}

bool CommandLine::FindCommand(unsigned int which, std::string& value) {
  // Ruling out 0 first keeps which - 1 from wrapping around.
  if (which < 1 || which > arguments.size()) return false;
  value = *std::next(arguments.begin(), which - 1);
  return true;
}

bool CommandLine::FindStringBegin(char const* begin, std::string& value, bool remove) {
  size_t len = strlen(begin);
  for (cmd_it it = arguments.begin(); it != arguments.end(); ++it) {
    if (strncmp(begin, it->c_str(), len) != 0) continue;
    value = it->substr(len);
    if (remove) arguments.erase(it);
    return true;
  }
  return false;
}

bool CommandLine::FindStringRemain(char const* name, std::string& value) {
  value.clear();
  cmd_it it;
  if (!FindEntry(name, it)) return false;
  for (++it; it != arguments.end(); ++it) value += " " + *it;
  return true;
}

bool CommandLine::FindStringRemainBegin(char const* name, std::string& value) {
  value.clear();
  cmd_it it;
  // An exact match anywhere wins over an earlier prefix match.
  if (!FindEntry(name, it)) {
    size_t len = strlen(name);
    for (it = arguments.begin(); it != arguments.end(); ++it) {
      if (strncasecmp(name, it->c_str(), len) == 0) break;
    }
    if (it == arguments.end()) return false;
    // With name /c, the arguments /cdir x give "dir x", but /c dir x gives " dir x" with a leading
    // blank.
    value = requote(it->substr(len));
  }
  for (++it; it != arguments.end(); ++it) value += " " + requote(*it);
  return true;
}

bool CommandLine::GetStringRemain(std::string& value) {
  if (arguments.empty()) return false;
  value.clear();
  for (cmd_it it = arguments.begin(); it != arguments.end(); ++it) {
    if (it != arguments.begin()) value += ' ';
    value += *it;
  }
  return true;
}

// Meant to be called repeatedly. With params a, b and arguments x b y a z, the first call returns
// 0 and outputs x, the second returns 3 with y, the third 2 with z.
int CommandLine::GetParameterFromList(const char* const params[], std::vector<std::string>& output) {
  enum { START, FIRST_MATCHED, FIRST_UNMATCHED } state = START;
  output.clear();
  int result = 1;
  while (!arguments.empty()) {
    std::string const& arg = arguments.front();
    bool matched = false;
    for (int i = 0; *params[i]; i++) {
      if (!same_option(arg, params[i])) continue;
      // Returns before the pop, so this option stays at the front and starts the next call.
      if (state != START) return result;
      result = i + 2;
      state = FIRST_MATCHED;
      matched = true;
      break;
    }
    if (!matched) {
      if (state == START) {
        result = 0;
        state = FIRST_UNMATCHED;
      }
      output.push_back(arg);
    }
    arguments.pop_front();
  }
  return result;
}

void CommandLine::FillVector(std::vector<std::string>& vector) {
  // Appends; what the vector already holds is kept.
  vector.insert(vector.end(), arguments.begin(), arguments.end());
}

unsigned int CommandLine::GetCount() { return unsigned(arguments.size()); }

void CommandLine::Shift(unsigned int amount) {
  while (amount--) {
    // Shifting past the end leaves an empty program name.
    program_name = arguments.empty() ? std::string() : arguments.front();
    if (!arguments.empty()) arguments.pop_front();
  }
}

uint16_t CommandLine::Get_arglength() {
  size_t length = 0;
  // Arguments a and bc count 2 + 3 = 5; an empty list gives 0.
  for (auto const& arg : arguments) length += arg.size() + 1;
  return uint16_t(length);
}
