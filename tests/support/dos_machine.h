// A machine with the DOS kernel on the BIOS machine: a memory drive at C:
// (current), and a first program the way the shell sets itself up (its
// own parent, an environment, CON on handles 0-2), whose memory holds the
// code that starts programs through INT 21h AX=4B00h.
//
// Guest DOS programs are the nasm sources of tests/guest assembled as .COM
// or .EXE images; tests put them on C: and run them as DOS runs a child.
#pragma once

#include <string>
#include <vector>

#include "support/bios_machine.h"
#include "support/memory_drive.h"

class DosMachine {
public:
  explicit DosMachine(BiosMachineOptions options = {});
  ~DosMachine();
  DosMachine(const DosMachine&) = delete;
  DosMachine& operator=(const DosMachine&) = delete;

  // tests/guest/<name>.bin on C: under a canonical path ("PROG.COM").
  void AddGuestProgram(const std::string& name, const std::string& path);
  // Runs a program with INT 21h AX=4B00h from the first program's code
  // and returns when the first program resumes (BareMachine::kPass), or
  // the result of whatever else ended the run.
  Bitu Exec(const std::string& path, const std::string& tail = "", float budget_ms = 2000.0f);
  // The child's return code and mode (INT 21h AH=4Dh).
  uint8_t ReturnCode() const;
  uint8_t ReturnMode() const;
  // Case and value a failing guest program left at 0000:04F0h.
  std::string Describe() const;

  // Handler fixtures: INT 21h (or 2Fh) with the current registers, called
  // as from an INT on a scratch stack; the FLAGS its IRET would take.
  uint16_t Int21(uint16_t flags = 0x0202);
  uint16_t Int2F(uint16_t flags = 0x0202);
  // DS and ES at a scratch segment with room for buffers (0x5000).
  static constexpr uint16_t kScratch = 0x5000;
  void UseScratchSegments();

  BiosMachine bios;
  MemoryDrive* c;  // owned by Drives
  uint16_t shell_psp = 0;
  uint16_t shell_env = 0;
};

// Carry of a FLAGS word.
inline bool Carry(uint16_t flags) { return flags & 1; }
