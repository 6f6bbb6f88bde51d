// The least form until this service is built: its init function is
// registered in the power-on chain and does nothing yet, and no built-in
// program files are registered on Z:.
#include "shell/programs.h"

void PROGRAMS_Init(Section*) {}

void DOS_SetupPrograms() {}
