// The least form until this service is built: its init function is
// registered in the power-on chain and does nothing yet.
#include "sound/disney.h"

void DISNEY_Init(Section*) {}
