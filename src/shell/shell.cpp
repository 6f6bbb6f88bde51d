// The least first shell until the shell is built: it runs the machine loop
// until the emulation ends (E_Exit, or the host unloading the core); a loop
// that stops on its own is started again.
#include "shell/shell.h"

#include "runtime/vorlen.h"

void SHELL_Init() {
  for (;;) VORLEN_RunMachine();
}
