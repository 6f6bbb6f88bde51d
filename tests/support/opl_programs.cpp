/*
 * Builds lists of register writes for test notes without touching a chip. Voice settings come
 * first and the B0h write with the key-on bit last, so a channel is fully set up when it starts to
 * sound. Bank 1 uses the same registers with 100h added.
 */
#include "support/opl_programs.h"

#include <cmath>

// 1048576 is 2 to the 20th. F-number 580 in block 4 at 50000 Hz gives 580 x 50000 x 16 / 1048576,
// about 442.5 Hz.
double OplNoteFrequency(uint16_t fnum, uint8_t block, double chip_rate) {
  return fnum * chip_rate * std::ldexp(1.0, block) / 1048576.0;
}

// Operators lie in groups of six, three modulators and then their carriers, hence the callers' +
// 3: channel 4 has offsets 9 and 12.
unsigned OplModulatorOffset(unsigned channel) {
  static constexpr unsigned OFFSETS[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  return OFFSETS[channel % 9];
}

OplProgram OplInit() { return {{0x01, 0x20}, {0x08, 0x00}, {0xbd, 0x00}}; }

// The F-number is split over two registers: 580 is 244h, so A0h gets 44h and B0h, with block 4 and
// key-on, gets 32h.
OplProgram OplSineNote(unsigned channel, unsigned bank, uint16_t fnum, uint8_t block) {
  const uint16_t b = bank ? 0x100 : 0;
  const auto mod = uint16_t(OplModulatorOffset(channel));
  const auto car = uint16_t(mod + 3);
  const auto ch = uint16_t(channel);
  return {
      {uint16_t(b | (0x20 + mod)), 0x21}, {uint16_t(b | (0x20 + car)), 0x21},  // multiplier 1, both held
      {uint16_t(b | (0x40 + mod)), 0x3f}, {uint16_t(b | (0x40 + car)), 0x00},  // modulator silent
      {uint16_t(b | (0x60 + mod)), 0xf0}, {uint16_t(b | (0x60 + car)), 0xf0},  // attack 15, decay 0
      {uint16_t(b | (0x80 + mod)), 0x0f}, {uint16_t(b | (0x80 + car)), 0x0f},  // sustain 0, release 15
      {uint16_t(b | (0xe0 + mod)), 0x00}, {uint16_t(b | (0xe0 + car)), 0x00},  // sine
      {uint16_t(b | (0xc0 + ch)), 0x30},                                      // FM, outputs A and B
      {uint16_t(b | (0xa0 + ch)), uint8_t(fnum & 0xff)},
      {uint16_t(b | (0xb0 + ch)), uint8_t(0x20 | (block << 2) | ((fnum >> 8) & 3))},
  };
}

// Pitch bits are written again with only the key-on bit clear, so the release keeps the note's
// frequency.
OplProgram OplKeyOff(unsigned channel, unsigned bank, uint16_t fnum, uint8_t block) {
  const uint16_t b = bank ? 0x100 : 0;
  return {{uint16_t(b | (0xb0 + channel)), uint8_t((block << 2) | ((fnum >> 8) & 3))}};
}

OplProgram OplAllChannels(bool opl3) {
  OplProgram p = OplInit();
  if (opl3) p.push_back({0x105, 0x01});
  const unsigned banks = opl3 ? 2 : 1;
  for (unsigned bank = 0; bank < banks; bank++) {
    const uint16_t b = bank ? 0x100 : 0;
    for (unsigned c = 0; c < 9; c++) {
      const auto mod = uint16_t(OplModulatorOffset(c));
      const auto car = uint16_t(mod + 3);
      const unsigned n = bank * 9 + c;
      // The highest n, 17, gives 893, which still fits the ten F-number bits.
      const auto fnum = uint16_t(400 + n * 29);
      const auto block = uint8_t(2 + n % 4);
      const OplProgram ops = {
          {uint16_t(b | (0x20 + mod)), uint8_t(0x20 | (1 + n % 4))}, {uint16_t(b | (0x20 + car)), 0x21},
          {uint16_t(b | (0x40 + mod)), 0x18},                         {uint16_t(b | (0x40 + car)), 0x04},
          {uint16_t(b | (0x60 + mod)), 0xf2},                         {uint16_t(b | (0x60 + car)), 0xf1},
          {uint16_t(b | (0x80 + mod)), 0x24},                         {uint16_t(b | (0x80 + car)), 0x14},
          {uint16_t(b | (0xe0 + mod)), uint8_t(n % 4)},              {uint16_t(b | (0xe0 + car)), 0x00},
          {uint16_t(b | (0xc0 + c)), uint8_t(0x30 | 0x08)},
          {uint16_t(b | (0xa0 + c)), uint8_t(fnum & 0xff)},
          {uint16_t(b | (0xb0 + c)), uint8_t(0x20 | (block << 2) | ((fnum >> 8) & 3))},
      };
      p.insert(p.end(), ops.begin(), ops.end());
    }
  }
  return p;
}
