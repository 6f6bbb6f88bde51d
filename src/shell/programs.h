// The built-in program mechanism: programs as stub files on drive Z:.
#pragma once

class Section;

void PROGRAMS_Init(Section* section);
// Registers the built-in programs' files on Z: (called once by the DOS
// module, after its memory chain).
void DOS_SetupPrograms();
