// Stand-ins for the OPL module until it is built: no FM part exists, so
// the OPL ports stay unclaimed.
#include "sound/adlib.h"

void OPL_Init(Section*, OPL_Mode) {}
void OPL_ShutDown(Section*) {}
