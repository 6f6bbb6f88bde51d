// The least video BIOS until the video subsystem is built: it holds the two
// VESA flags the start-up code sets and installs nothing yet.
#include "video/int10.h"

Int10Data int10;

void INT10_Init(Section*) {}

Bitu VideoModeMemSize(Bitu) { return 0; }
