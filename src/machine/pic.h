// The two cascaded 8259 interrupt controllers, the event queue that
// schedules all timed work, and the 1 ms tick handlers.
//
// Event contract: a handler is called once when its due time is reached,
// with the value it was added with; it may add and remove events (its own
// included). Events added while handlers run are timed from the serviced
// event's due time, so periodic devices re-arm without drift. The pool
// holds 512 pending events; adding to a full pool ends the emulation.
#pragma once

#include "cpu/cycles.h"
#include "runtime/types.h"

class Section;

// ------------------------------------------------------------ pic_queue.cpp
extern Bitu PIC_Ticks;  // emulated milliseconds since start

using PIC_EventHandler = void (*)(Bitu val);
using TIMER_TickHandler = void (*)();

// Time inside the current millisecond, in milliseconds.
inline float PIC_TickIndex() {
  return float(CPU_CycleMax - CPU_CycleLeft - CPU_Cycles) / float(CPU_CycleMax);
}
inline Bits PIC_TickIndexND() { return CPU_CycleMax - CPU_CycleLeft - CPU_Cycles; }
inline Bits PIC_MakeCycles(double amount) { return Bits(CPU_CycleMax * amount); }
// Emulated time since start, in milliseconds.
inline double PIC_FullIndex() { return double(PIC_Ticks) + double(PIC_TickIndex()); }

// The name says what the event is, for traces and messages (a string
// literal: it is kept, not copied).
void PIC_AddEvent(PIC_EventHandler handler, float delay, Bitu val = 0, const char* name = nullptr);
void PIC_RemoveEvents(PIC_EventHandler handler);
void PIC_RemoveSpecificEvents(PIC_EventHandler handler, Bitu val);
bool PIC_RunQueue();
// Empties the queue and sets PIC_Ticks to 0 (the PIC module's constructor).
void PIC_ResetEventQueue();

void TIMER_AddTickHandler(TIMER_TickHandler handler);
void TIMER_DelTickHandler(TIMER_TickHandler handler);
void TIMER_AddTick();

// ------------------------------------------------------------------ pic.cpp
extern Bitu PIC_IRQCheck;  // a controller signals a deliverable request

// Lines 0-15 (8-15 on the slave) as devices name them: line 2 reaches the
// slave's line 9 on the EGA and VGA machines; other numbers have no effect.
void PIC_ActivateIRQ(Bitu irq);
void PIC_DeActivateIRQ(Bitu irq);
void PIC_SetIRQMask(Bitu irq, bool masked);
// The lines in service, the master's in bits 0-7 and the slave's in 8-15;
// PIC_EndService ends the service of such lines, as EOIs would.
uint16_t PIC_InService();
void PIC_EndService(uint16_t lines);
// Starts the highest-priority deliverable interrupt on the CPU (from
// PIC_RunQueue, between slices).
void PIC_runIRQs();

void PIC_Init(Section* section);
void PIC_Destroy(Section* section);
