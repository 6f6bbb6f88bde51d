// The event queue: every timed piece of work in the machine, kept in one
// pending list sorted by due time, plus the handlers called once per
// emulated millisecond.
//
// Due times (indices) are milliseconds relative to the start of the current
// millisecond; TIMER_AddTick shifts them all by -1.0. Entries come from a
// fixed pool, so the event path never allocates. Departure from the plain
// design: a full pool ends the emulation with a message instead of dropping
// the event, since a lost periodic event stops its device for good and the
// pool only fills when some device leaks events.
#include "machine/pic.h"

#include <cstdio>
#include <string>

#include "runtime/vorlen.h"

constexpr Bitu PIC_QUEUESIZE = 512;

struct PICEntry {
  float index;  // due time in ms from the start of the current millisecond
  Bitu value;
  PIC_EventHandler pic_event;
  const char* name;  // null when the caller gave none
  PICEntry* next;
};

static struct {
  PICEntry entries[PIC_QUEUESIZE];
  PICEntry* free_entry;
  PICEntry* next_entry;  // head of the pending list
} pic_queue;

// Set while PIC_RunQueue calls handlers: events added then are timed from
// the serviced event's due time, so a late event does not push its
// successors later.
static bool InEventService = false;
static float srv_lag = 0.0f;

struct TickerBlock {
  TIMER_TickHandler handler;
  TickerBlock* next;
};
static TickerBlock* firstticker = nullptr;

Bitu PIC_Ticks = 0;

void PIC_ResetEventQueue() {
  for (Bitu i = 0; i < PIC_QUEUESIZE - 1; i++) pic_queue.entries[i].next = &pic_queue.entries[i + 1];
  pic_queue.entries[PIC_QUEUESIZE - 1].next = nullptr;
  pic_queue.free_entry = &pic_queue.entries[0];
  pic_queue.next_entry = nullptr;
  InEventService = false;
  srv_lag = 0.0f;
  PIC_Ticks = 0;
}

// The pool is usable before the PIC module first resets it.
[[maybe_unused]] static const bool queue_ready = (PIC_ResetEventQueue(), true);

// An event's name for messages, or its handler's address.
static std::string describe(PIC_EventHandler handler, const char* name) {
  if (name) return std::string("\"") + name + "\"";
  char text[40];
  std::snprintf(text, sizeof(text), "handler %p", reinterpret_cast<void*>(handler));
  return text;
}

[[noreturn]] static void queue_full(PIC_EventHandler handler, const char* name) {
  // The handler holding most entries is the likely leak.
  const PICEntry* worst = nullptr;
  Bitu worst_count = 0;
  for (PICEntry* a = pic_queue.next_entry; a; a = a->next) {
    Bitu count = 0;
    for (PICEntry* b = pic_queue.next_entry; b; b = b->next)
      if (b->pic_event == a->pic_event) count++;
    if (count > worst_count) {
      worst_count = count;
      worst = a;
    }
  }
  const std::string adding = describe(handler, name);
  const std::string holder = worst ? describe(worst->pic_event, worst->name) : adding;
  E_Exit("PIC: event queue full (%u events pending) adding %s; %s holds %u of them", unsigned(PIC_QUEUESIZE),
         adding.c_str(), holder.c_str(), unsigned(worst_count));
}

void PIC_AddEvent(PIC_EventHandler handler, float delay, Bitu val, const char* name) {
  PICEntry* entry = pic_queue.free_entry;
  if (!entry) queue_full(handler, name);
  pic_queue.free_entry = entry->next;
  entry->index = delay + (InEventService ? srv_lag : PIC_TickIndex());
  entry->value = val;
  entry->pic_event = handler;
  entry->name = name;

  // Sorted insert; an equal index goes after the entries already there.
  PICEntry** link = &pic_queue.next_entry;
  while (*link && (*link)->index <= entry->index) link = &(*link)->next;
  entry->next = *link;
  *link = entry;

  // End the running slice when the head is due before it would end.
  const Bits cycles = Bits(float(CPU_CycleMax) * (pic_queue.next_entry->index - PIC_TickIndex()));
  if (cycles < CPU_Cycles) {
    CPU_CycleLeft += CPU_Cycles;
    CPU_Cycles = 0;
  }
}

template <typename Match>
static void remove_events(Match match) {
  PICEntry** link = &pic_queue.next_entry;
  while (PICEntry* entry = *link) {
    if (match(entry)) {
      *link = entry->next;
      entry->next = pic_queue.free_entry;
      pic_queue.free_entry = entry;
    } else {
      link = &entry->next;
    }
  }
}

void PIC_RemoveEvents(PIC_EventHandler handler) {
  remove_events([handler](const PICEntry* e) { return e->pic_event == handler; });
}

void PIC_RemoveSpecificEvents(PIC_EventHandler handler, Bitu val) {
  remove_events([handler, val](const PICEntry* e) { return e->pic_event == handler && e->value == val; });
}

bool PIC_RunQueue() {
  CPU_CycleLeft += CPU_Cycles;
  CPU_Cycles = 0;
  if (CPU_CycleLeft <= 0) return false;

  const Bits index_nd = PIC_TickIndexND();
  InEventService = true;
  while (pic_queue.next_entry && pic_queue.next_entry->index * float(CPU_CycleMax) <= float(index_nd)) {
    PICEntry* entry = pic_queue.next_entry;
    pic_queue.next_entry = entry->next;
    const PIC_EventHandler handler = entry->pic_event;
    const Bitu value = entry->value;
    srv_lag = entry->index;
    // Freed before the call, so a handler can re-arm itself even when every
    // other entry is in use.
    entry->next = pic_queue.free_entry;
    pic_queue.free_entry = entry;
    handler(value);
  }
  InEventService = false;

  if (pic_queue.next_entry) {
    Bits cycles = Bits(pic_queue.next_entry->index * float(CPU_CycleMax) - float(index_nd));
    if (cycles < 1) cycles = 1;
    CPU_Cycles = int32_t(cycles < CPU_CycleLeft ? cycles : CPU_CycleLeft);
    CPU_CycleLeft -= CPU_Cycles;
  } else {
    CPU_Cycles = CPU_CycleLeft;
    CPU_CycleLeft = 0;
  }
  if (PIC_IRQCheck) PIC_runIRQs();
  return true;
}

void TIMER_AddTickHandler(TIMER_TickHandler handler) {
  firstticker = new TickerBlock{handler, firstticker};
}

void TIMER_DelTickHandler(TIMER_TickHandler handler) {
  for (TickerBlock** link = &firstticker; *link; link = &(*link)->next) {
    if ((*link)->handler == handler) {
      TickerBlock* node = *link;
      *link = node->next;
      delete node;
      return;
    }
  }
}

void TIMER_AddTick() {
  CPU_CycleLeft = CPU_CycleMax;
  CPU_Cycles = 0;
  PIC_Ticks++;
  for (PICEntry* entry = pic_queue.next_entry; entry; entry = entry->next) entry->index -= 1.0f;
  // The next node is taken before each call: a handler may remove itself.
  for (TickerBlock* ticker = firstticker; ticker;) {
    TickerBlock* next = ticker->next;
    ticker->handler();
    ticker = next;
  }
}
