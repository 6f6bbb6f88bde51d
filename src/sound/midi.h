// MIDI output: the byte stream the MPU-401 and the Sound Blaster send to a
// MIDI device, one byte at a time.
//
// Every byte goes at once to the host's libretro MIDI interface, with the
// host microseconds since the previous byte. The same stream is parsed
// into messages (running status kept) and SysEx blocks for the chosen
// output handler and for the MIDI capture. With "delaysysex" in
// `midiconfig` each SysEx block is followed by a pause sized for a Roland
// MT-32, so slow synthesisers keep up.
//
// Handlers: "none" (discards everything) is always there and always opens,
// so MIDI output is always available; a handler built later links itself
// ahead of it. No OSS sequencer is offered.
//
// Departures, each for a fault the plain design has:
// - The SysEx pause is taken before the next byte goes to the host, so the
//   host sees it as that byte's delta (taken after it, it would delay the
//   byte after).
// - The delay rules read only bytes the block holds: a short block never
//   matches on bytes left over from a longer one.
#pragma once

#include <cstdint>

#include "runtime/types.h"

class Program;
class Section;
class Section_prop;

// An output handler; the base class is the handler "none". Constructing a
// handler links it at the head of the handler list, destroying it unlinks it.
class MidiHandler {
public:
  MidiHandler();
  virtual ~MidiHandler();
  MidiHandler(MidiHandler const&) = delete;
  MidiHandler& operator=(MidiHandler const&) = delete;

  // "none" tells that no device is there and succeeds.
  virtual bool Open(const char* conf);
  virtual void Close() {}
  // msg points at a status byte; its length is MIDI_MessageLength(msg[0]).
  virtual void PlayMsg(const uint8_t* /*msg*/) {}
  // A whole block, 0xF0 to 0xF7.
  virtual void PlaySysex(const uint8_t* /*sysex*/, Bitu /*len*/) {}
  virtual const char* GetName() { return "none"; }
  // Lists the handler's devices through the program's output.
  virtual void ListAll(Program* /*caller*/) {}

  MidiHandler* next = nullptr;
};

// Bytes of a message with that status byte (0 for data bytes and for
// status bytes that start no message).
Bitu MIDI_MessageLength(uint8_t status);

// The "midi" section's settings: "mpu401" (read by the MPU-401),
// "mididevice" and "midiconfig".
void MIDI_RegisterSettings(Section_prop* secprop);
// The "midi" section's module: chooses and opens the handler.
void MIDI_Init(Section* section);
// Whether a handler was opened.
bool MIDI_Available();
// One byte of the MIDI stream.
void MIDI_RawOutByte(uint8_t data);
// The chosen handler lists its devices through the program's output.
void MIDI_ListAll(Program* caller);
