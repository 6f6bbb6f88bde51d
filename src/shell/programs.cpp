// The least built-in program mechanism (see programs.h).
#include "shell/programs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "runtime/cmdline.h"
#include "runtime/host.h"

namespace {

struct ProgramFile {
  std::string name;
  PROGRAMS_Main main;
};
std::vector<ProgramFile> internal_progs;
uint8_t last_written_character = 0;

constexpr size_t MAX_PROGRAMS = 256;

}  // namespace

Program::Program() : cmd(new CommandLine(nullptr, "")) {}

Program::~Program() { delete cmd; }

void Program::WriteOut(const char* format, ...) {
  char buf[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof(buf) - 1, format, args);
  va_end(args);
  buf[sizeof(buf) - 1] = 0;
  WriteOut_NoParsing(buf);
}

void Program::WriteOut_NoParsing(const char* text) {
  dos.internal_output = true;
  for (const char* p = text; *p; p++) {
    uint16_t n = 1;
    if (*p == '\n' && last_written_character != '\r') {
      const uint8_t cr = '\r';
      DOS_WriteFile(1, &cr, &n);
      n = 1;
    }
    const uint8_t byte = uint8_t(*p);
    DOS_WriteFile(1, &byte, &n);
    last_written_character = byte;
  }
  dos.internal_output = false;
}

void PROGRAMS_MakeFile(char const* name, PROGRAMS_Main main) {
  for (ProgramFile& file : internal_progs) {
    if (!strcasecmp(file.name.c_str(), name)) {
      file.main = main;
      return;
    }
  }
  if (internal_progs.size() >= MAX_PROGRAMS)
    E_Exit("PROGRAMS_MakeFile program size too large (%d)", int(internal_progs.size()));
  internal_progs.push_back({name, main});
}

PROGRAMS_Main PROGRAMS_Find(char const* name) {
  for (ProgramFile const& file : internal_progs)
    if (!strcasecmp(file.name.c_str(), name)) return file.main;
  return nullptr;
}

void PROGRAMS_Init(Section*) {}

// No stub files on Z: yet.
void DOS_SetupPrograms() {}
