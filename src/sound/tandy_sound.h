// Tandy sound: the three-voice chip of the Tandy 1000 and the PCjr (an NCR
// 8496 on the Tandy, an SN76496 on the PCjr) at 3579545 Hz in the mixer
// channel "TANDY", and the Tandy DAC, which plays 8-bit samples by DMA in
// the channel "TANDYDAC". Built on Tandy and PCjr machines with "tandy"
// auto or on, on other machines only with "tandy" on.
//
// Ports (byte wide):
//   C0h-C1h  write  the chip (also 1E0h-1E1h off the Tandy machines)
//   C4h      r/w    DAC mode: bits 0-1 = 3 plays, bits 2-3 = 3 by DMA
//   C5h      write  DAC control (while mode bits 0-1 = 1)
//   C6h      r/w    DAC rate divisor bits 0-7
//   C7h      r/w    bits 0-3 rate divisor bits 8-11, bits 5-7 amplitude
//   (C4h-C7h also as 1E4h-1E7h, write only, off the Tandy machines)
// The DAC plays at 3579545 / divisor Hz and raises IRQ 7 at the end of a
// DMA transfer on channel 1. Without a Sound Blaster only: the BIOS drives
// either one for its DAC services.
//
// Departures, each for a fault the plain design has:
// - A DAC pull reads at most the 1024 bytes its DMA buffer holds; at rates
//   up to 3.58 MHz a millisecond asks for more, and gets it in parts.
// - The DAC reads its channel only while the channel is unmasked, as the
//   DMA controller serves it; a masked channel holds the last level.
// - Chip requests above the 2048-frame work buffer are rendered in parts
//   instead of adding nothing.
#pragma once

#include "runtime/types.h"

class Section;
class Section_prop;

// The "tandy" and "tandyrate" settings of the "speaker" section.
void TANDYSOUND_RegisterSettings(Section_prop* secprop);
void TANDYSOUND_Init(Section* section);
void TANDYSOUND_ShutDown(Section* section);
// The DAC's base port, IRQ and DMA channel and true when the DAC exists;
// all 0 and false otherwise.
bool TS_Get_Address(Bitu& tsaddr, Bitu& tsirq, Bitu& tsdma);
