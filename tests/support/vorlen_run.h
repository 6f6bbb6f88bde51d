// Runs the vorlen-run host on the built core, as the end-to-end tests do.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct VorlenRun {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  std::map<std::string, std::string> report;  // from --report, when asked for
};

// Runs vorlen-run (through the cross-compiling emulator when there is one)
// with the core under test and `args`, in `work_dir`; with `report` true it
// adds --report and reads it back.
VorlenRun RunVorlen(const std::string& work_dir, const std::vector<std::string>& args, bool report = true);

}  // namespace testsupport
