// The least video BIOS until the video subsystem is built: it holds the two
// VESA flags the start-up code sets, installs nothing yet, and knows no mode
// (so the chipsets accept every mode).
#include "video/int10.h"

Int10Data int10;

void INT10_Init(Section*) {}

Bitu VideoModeMemSize(Bitu) { return 0; }
