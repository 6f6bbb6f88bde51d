// The least capture service (see hardware.h).
#include "sound/hardware.h"

Bitu CaptureState = 0;

void HARDWARE_Init(Section*) { CaptureState = 0; }
FILE* OpenCaptureFile(const char*, const char*) { return nullptr; }
