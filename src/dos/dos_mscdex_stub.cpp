// Least form until the CD-ROM extension is built: there is no CD-ROM
// interface to choose.
#include "dos/dos_mscdex.h"

void MSCDEX_SetCDInterface(int, int) {}
