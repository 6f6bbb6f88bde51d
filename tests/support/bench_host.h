// An in-process libretro host for benchmarks of the whole core: warnings
// and errors to stderr, the temporary directory as save directory, video,
// sound and input taken and ignored, shutdown requests recorded.
#pragma once

#include <map>
#include <string>

namespace testsupport {

struct BenchHost {
  bool fast_forward = true;     // no sleeping against the host clock
  bool report_options = false;  // the host reports every option at its default
  std::map<std::string, std::string> options;  // values reported in place of the defaults
  bool shutdown_asked = false;
};
extern BenchHost bench_host;

// Sets the host callbacks and the environment; LIBRETRO_Init comes next.
void BenchHost_Install();

}  // namespace testsupport
