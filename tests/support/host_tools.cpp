// Fixture tools through the shell.
#include "support/host_tools.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace testsupport {

// Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

bool RunTool(const std::string& command) {
  // The parentheses make the redirection cover the whole command line, not just the last command
  // of a list.
  std::string line = "(" + command + ") >/dev/null 2>&1";
  int status = std::system(line.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Output written before a failure is still returned, so only ok tells whether the command
// succeeded.
std::string ToolOutput(const std::string& command, bool* ok) {
  std::string line = "(" + command + ") 2>/dev/null";
  std::string out;
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) {
    if (ok) *ok = false;
    return out;
  }
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, got);
  int status = pclose(pipe);
  if (ok) *ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

}  // namespace testsupport
