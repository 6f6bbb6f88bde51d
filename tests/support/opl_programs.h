// Register programs for the FM chips, as lists of (register, value) writes
// that tests and benchmarks feed to every emulator core or to the ports.
#pragma once

#include <cstdint>
#include <vector>

struct OplWrite {
  uint16_t reg;  // 000h-1FFh
  uint8_t val;
};
using OplProgram = std::vector<OplWrite>;

// A4 at the 49716 Hz chip rate: F-number 580, block 4 (439.98 Hz; a core
// clocked at 50000 Hz plays it 0.57 % sharp).
constexpr uint16_t OPL_A4_FNUM = 580;
constexpr uint8_t OPL_A4_BLOCK = 4;
// The pitch of an F-number and block at a chip rate.
double OplNoteFrequency(uint16_t fnum, uint8_t block, double chip_rate);

// Waveform select on, rhythm off.
OplProgram OplInit();
// A pure sine on one channel (0-8 of the bank; bank 1 adds 100h): silent
// modulator, carrier at full level, instant attack, held at sustain, both
// OPL3 outputs A and B on. Ends with the key-on.
OplProgram OplSineNote(unsigned channel, unsigned bank, uint16_t fnum, uint8_t block);
// Key off of that channel (the release is instant).
OplProgram OplKeyOff(unsigned channel, unsigned bank, uint16_t fnum, uint8_t block);
// Every channel sounding an FM note with feedback (9 channels; 18 with
// OPL3 mode switched on first when opl3 is set).
OplProgram OplAllChannels(bool opl3);

// The register offset of a channel's first operator.
unsigned OplModulatorOffset(unsigned channel);
