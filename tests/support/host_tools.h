// Runs the Debian tools that make and check test fixtures (mkfs.fat,
// mtools, xorriso, sox, flac, lame, oggenc) through the shell.
#pragma once

#include <string>

namespace testsupport {

// The text in single quotes for the shell.
std::string ShellQuote(const std::string& text);
// Runs a command line with its output discarded; true when it exits 0.
bool RunTool(const std::string& command);
// Runs a command line and returns what it wrote to standard output ("" on
// failure); ok, when given, says whether it exited 0.
std::string ToolOutput(const std::string& command, bool* ok = nullptr);

}  // namespace testsupport
