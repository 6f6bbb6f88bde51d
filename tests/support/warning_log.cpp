/*
 * Catches warnings through a plain callback that gets no object to work on, so the lines sit in
 * one list that every WarningLog shares and that creating or destroying one empties.
 */
#include "support/warning_log.h"

#include <cstdarg>
#include <cstdio>

namespace testsupport {

namespace {

std::vector<std::string> warning_lines;

void keep_warning(enum retro_log_level level, const char* format, ...) {
  if (level != RETRO_LOG_WARN) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // A longer message is cut to 1023 characters and its terminator.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  warning_lines.emplace_back(text);
}

}  // namespace

WarningLog::WarningLog() {
  warning_lines.clear();
  host_cb.log = keep_warning;
}

WarningLog::~WarningLog() { warning_lines.clear(); }

const std::vector<std::string>& WarningLog::lines() const { return warning_lines; }

void WarningLog::clear() { warning_lines.clear(); }

}  // namespace testsupport
