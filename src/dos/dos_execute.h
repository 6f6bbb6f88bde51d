// Program loading and termination: EXEC (load and run, load only,
// overlay) of COM and MZ files, the PSP builders, and the way back to the
// parent.
#pragma once

#include <cstdint>

#include "runtime/types.h"

// The running program's name (at most 8 characters, only characters of DOS
// file names), "VORLEN" before any program ran.
extern const char* RunningProgram;

// mode: 0 load and run, 1 load only, 3 overlay. True with the registers
// set for the program (mode 0), its start data in the block (mode 1), or
// AX = DX = 0 (mode 3); false with the error code set.
bool DOS_Execute(const char* name, LinearAddr block_pt, uint8_t flags);
// Ends the program of a PSP and resumes its parent after its EXEC call.
void DOS_Terminate(uint16_t pspseg, bool tsr, uint8_t exitcode);
// INT 21h AH=26h and AH=55h.
void DOS_NewPSP(uint16_t segment, uint16_t size);
void DOS_ChildPSP(uint16_t segment, uint16_t size);
// RunningProgram from the current PSP's MCB.
void DOS_UpdatePSPName();
// INT 27h: terminate and stay resident with DX bytes.
Bitu DOS_27Handler();
