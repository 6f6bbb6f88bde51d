// The least form until this service is built: its init function is
// registered in the power-on chain and does nothing yet.
#include "sound/hardware.h"

void HARDWARE_Init(Section*) {}
