// The Gravis UltraSound (GF1): 1 MB of sample memory filled by DMA or byte
// by byte, 32 voices with looping wave addresses and logarithmic volume
// ramps, stereo pan, two AdLib-style timers, voice, timer and DMA
// interrupts, and the ULTRASND and ULTRADIR environment lines. Only on EGA
// and VGA machines, with the "gus" setting true; its sound is the stereo
// mixer channel "GUS", whose rate follows the number of active voices.
//
// Ports, from the configured base (240h by default):
//   +0     write  mix control; arms the IRQ/DMA latch
//   +6     read   IRQ status (2 timer 1, 3 timer 2, 5 wave, 6 ramp, 7 DMA)
//   +8     read   timer status; write: the AdLib command register
//   +9     write  timer control
//   +0Ah   read   the AdLib command register
//   +0Bh   write  IRQ/DMA latch (once per mix-control write)
//   +102h  voice select          +103h  register select
//   +104h  register data, low byte (or a whole word)
//   +105h  register data, high byte: executes the register
//   +107h  sample memory at the address of registers 43h/44h
//
// Departures, each for a fault the plain design has:
// - Wave addresses stored by a loop or bidirectional wrap are masked to
//   the 20-bit memory like every other step, so a sample read never
//   leaves the 1 MB.
// - A ramp wrap stores a level inside 0-4095 (and a volume index is
//   clamped there): a wrap can pass the top of the table, and a
//   bidirectional ramp whose ends meet overshoots further at every
//   bounce, without end.
// - A DMA transfer moves the whole count the channel was given, with the
//   card address wrapping at 1 MB: a transfer from near the end of the
//   memory goes on at its start instead of past it.
// - The voices are summed in 64 bits: 32 voices at full volume pass the
//   32-bit range before the shift that scales them.
// - Stopping a timer removes its pending event, so a stop and restart
//   within one period leaves one event chain, not two at twice the rate.
// - A mixer request above the 16384-frame work buffer is served in parts.
#pragma once

#include "runtime/types.h"

class Section;
class Section_prop;

// The "gus" section's settings.
void GUS_RegisterSettings(Section_prop* secprop);
void GUS_Init(Section* section);
void GUS_ShutDown(Section* section);
// The mixer channel's handler.
void GUS_CallBack(Bitu len);
