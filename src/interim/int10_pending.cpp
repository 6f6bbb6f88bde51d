// The least form of the video BIOS mode tables until they are built: no
// mode needs any memory, so the chipsets accept every mode.
#include "video/int10.h"

Bitu VideoModeMemSize(Bitu) { return 0; }
