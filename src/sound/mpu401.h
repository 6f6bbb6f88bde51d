// The MPU-401 MIDI interface (Roland MPU-401 and compatibles) at 330h,
// interrupting on IRQ 9.
//
// Ports (byte wide):
//   330h  read: the next byte of the read queue (FEh when empty)
//         write: a data byte
//   331h  read: status; bit 7 set while the queue is empty, bit 6 set
//         while a command waits for the end of a reset, bits 0-5 set
//         write: a command
//
// In UART mode every data byte goes to MIDI output. In intelligent mode
// the card is a sequencer: it acknowledges commands with FEh in the queue,
// plays eight tracks and a conductor track that the guest feeds on its
// requests (F0h-F7h track n, F9h conductor, FCh all ended, FDh clock to
// host), counting MIDI clock ticks at the tempo and timebase set, one
// tick every 60000 / (timebase x tempo) ms.
//
// Departures, each for a fault the plain design has:
// - Event bytes stop at the event's length: once an event is complete the
//   card takes no more track or conductor data until the next request, so
//   a guest that keeps writing cannot run past the 8-byte event buffer.
//   A track event's bytes start at the front of the buffer with its delay.
#pragma once

class Section;

// The "midi" section's MPU-401 module (after MIDI_Init).
void MPU401_Init(Section* section);
