// Capture of OPL register logs and MIDI streams.
//
// The least form until capture is built: nothing is ever captured.
#pragma once

#include <cstdio>

#include "runtime/types.h"

class Section;

// Capture switches: bit 0 wave, bit 2 MIDI (bits 3 and 4, image and video,
// are never set).
enum : Bitu { CAPTURE_WAVE = 0x01, CAPTURE_MIDI = 0x04, CAPTURE_IMAGE = 0x08, CAPTURE_VIDEO = 0x10 };
extern Bitu CaptureState;

void HARDWARE_Init(Section* section);
// The next numbered capture file of that kind; none in the least form.
FILE* OpenCaptureFile(const char* type, const char* ext);
