// The motherboard base that device tests build on: the port space, the two
// interrupt controllers and fake time, made as at power-on; and probes that
// read the controllers through their ports.
#pragma once

#include <cstdint>

#include "runtime/setup.h"
#include "runtime/types.h"
#include "support/fake_time.h"

class TestBoard {
public:
  // IO_Init and PIC_Init on a "vorlen" section; the section's destroy
  // functions run when the board goes. Leaves IF set so that
  // PIC_runIRQs starts interrupts.
  explicit TestBoard(int32_t cycles_per_ms = 3000);

  Section_prop section{"vorlen"};
  FakeTime time;
};

// Request and in-service registers of the master (false) or slave (true),
// read through ports 20h/A0h; the command port is left reading IRR.
uint8_t PicProbe_IRR(bool slave = false);
uint8_t PicProbe_ISR(bool slave = false);
// Whether line 0-15 is requested and not yet started.
bool PicProbe_Requested(Bitu irq);
// Whether line 0-15 is requested or in service: raised since its last EOI.
// (With IF set the queue starts a raised line at once.)
bool PicProbe_Raised(Bitu irq);
// Ends line 0-15: sets IF, starts the line when still only requested, then
// sends the EOIs it needs (slave and master for lines 8-15).
void PicProbe_Acknowledge(Bitu irq);
// Runs PIC_runIRQs and returns the line it started (0-15), or -1 for none.
// The line is read back from the request registers; IF is as before, as
// after the handler's IRET.
int PicProbe_RunIRQs();
