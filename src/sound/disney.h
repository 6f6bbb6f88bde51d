// The Disney Sound Source and its kin on the printer port 378h-37Ah: the
// Disney FIFO DAC (played at 7000 Hz, fed through the data port and
// strobed with control bit 3), the plain Covox DAC (data port writes at
// the program's own rate) and the stereo-on-1 adapter (two DACs latched by
// control bits 0 and 1). The module watches the writes to find which one
// the program drives and at what rate, then plays the bytes it collects
// through the mixer channel "DISNEY".
//
// Ports (byte wide):
//   378h  read/write  data latch (the DAC value)
//   379h  read        status: 07h, 43h while the Disney FIFO holds 16
//                     bytes or more; bit 7 set while data bit 7 is clear
//   37Ah  read/write  control latch; falling edges of bits 0, 1 and 3
//
// Departures, each for a fault the plain design has:
// - A held last byte of 0 with nothing before it leaves no byte to fill
//   the gap with: the middle level 128 fills it.
// - A request above the 128-byte DAC buffers is served 128 frames at a
//   time.
// - A channel whose gaps add up to no time at all has no rate (0), not a
//   division by zero.
#pragma once

class Section;
class Section_prop;

// The Disney Sound Source's settings in the "speaker" section.
void DISNEY_RegisterSettings(Section_prop* secprop);
// Both do nothing while the front end's Disney flag (HOST_DisneyInit) is
// clear.
void DISNEY_Init(Section* section);
void DISNEY_ShutDown(Section* section);
