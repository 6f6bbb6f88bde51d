// The warnings the front end would log, kept while the object lives: it
// puts its own log callback in and the callbacks it found back when it goes.
#pragma once

#include <string>
#include <vector>

#include "support/host_callbacks.h"

namespace testsupport {

class WarningLog {
public:
  WarningLog();
  ~WarningLog();
  WarningLog(WarningLog const&) = delete;
  WarningLog& operator=(WarningLog const&) = delete;

  // Every warning line as the front end formatted it ("[vorlen] ...\n").
  const std::vector<std::string>& lines() const;
  void clear();

private:
  HostCallbacks saved_;
};

}  // namespace testsupport
