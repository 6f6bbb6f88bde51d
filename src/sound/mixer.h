// The mixer: sound channels summed into one stream at the output rate, drained
// by the front end once per host frame.
#pragma once

#include <cstdint>

class Section;

void MIXER_Init(Section* section);
// Fills stream with len / 4 stereo frames of signed 16-bit samples.
void MIXER_CallBack(void* userdata, uint8_t* stream, int len);
// The output rate in Hz (the "mixer" section's "rate").
uint32_t MIXER_RETRO_GetFrequency();
