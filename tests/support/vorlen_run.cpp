// RunVorlen: spawns vorlen-run with its output in files and waits for it.
#include "support/vorlen_run.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace testsupport {

namespace {

// A file that cannot be opened reads as "".
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> emulator_prefix() {
  std::vector<std::string> words;
#ifdef VORLEN_RUN_EMULATOR
  std::istringstream in(VORLEN_RUN_EMULATOR);
  // Splits at whitespace only; quotes do not hold a word together.
  for (std::string word; in >> word;) words.push_back(word);
#endif
  return words;
}

// VORLEN_TEST_CPU_CORE names the CPU core of every run that does not set
// one itself (a second pass of the end-to-end tests on the recompiler);
// the prefetch CPU types keep the normal core they need.
void add_cpu_core(std::vector<std::string>& argv, const std::vector<std::string>& args) {
  const char* core = std::getenv("VORLEN_TEST_CPU_CORE");
  if (!core || !*core) return;
  for (const std::string& a : args) {
    // rfind with position 0 tests for a prefix. The setting is expected as an argument of its own,
    // as in the pair pushed below.
    if (a.rfind("vorlen_zuv_cpu_core=", 0) == 0) return;
    if (a.rfind("vorlen_zuv_cpu_type=", 0) == 0 && a.find("prefetch") != std::string::npos) return;
  }
  argv.push_back("--set");
  argv.push_back(std::string("vorlen_zuv_cpu_core=") + core);
}

}  // namespace

// Blocks until the child ends, with no time limit. When the spawn fails, exit_code keeps the
// initial value VorlenRun gives it. The output files in work_dir are replaced by each run that
// starts.
VorlenRun RunVorlen(const std::string& work_dir, const std::vector<std::string>& args, bool report) {
  std::vector<std::string> argv = emulator_prefix();
  argv.push_back(VORLEN_RUN_PATH);
  argv.push_back("--core");
  argv.push_back(VORLEN_CORE_PATH);
  add_cpu_core(argv, args);
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string report_path = work_dir + "/report.txt";
  if (report) {
    argv.push_back("--report");
    argv.push_back(report_path);
  }
  std::vector<char*> cargs;
  // The pointers lead into argv's strings, so argv must not change from here until the spawn.
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  const std::string out_path = work_dir + "/stdout.txt", err_path = work_dir + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added: both output files are opened before the directory
  // changes, so their paths resolve from the parent's directory. Relative paths the child opens
  // itself resolve from work_dir.
  posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
  VorlenRun run;
  pid_t pid;
  if (posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal follows the shell's convention: signal 9 gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid, when the child has finished writing.
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  if (report) {
    std::istringstream lines(slurp(report_path));
    for (std::string line; std::getline(lines, line);) {
      auto eq = line.find('=');
      // Splits at the first '=': "a=b=c" gives key "a" and value "b=c". A repeated key keeps its
      // last value, and lines without '=' are skipped.
      if (eq != std::string::npos) run.report[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return run;
}

}  // namespace testsupport
