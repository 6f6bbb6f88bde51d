// The least first shell until the shell is built: it runs the machine loop
// and exits when the loop ends.
#include "shell/shell.h"

#include "runtime/vorlen.h"

void SHELL_Init() { VORLEN_RunMachine(); }
