// The least form until this service is built: its init function is
// registered in the power-on chain and does nothing yet.
#include "dos/dos_mscdex.h"

void MSCDEX_Init(Section*) {}
