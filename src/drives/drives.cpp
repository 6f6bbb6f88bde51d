// The least form until this service is built: its init function is
// registered in the power-on chain and does nothing yet.
#include "drives/drives.h"

void DRIVES_Init(Section*) {}
