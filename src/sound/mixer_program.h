// MIXER.COM: shows and sets the master volume and the volume of every mixer
// channel; /LISTMIDI asks the MIDI handler to list its devices.
#pragma once

#include <string>

#include "shell/programs.h"

class MIXER final : public Program {
public:
  void Run() override;
  // One volume argument: a left volume, optionally ":" and a right one;
  // percent, or decibels after a leading "D". A side without a number is
  // left as it was.
  static void MakeVolume(const char* text, float& left, float& right);
};

// The factory PROGRAMS_MakeFile is given for "MIXER.COM".
void MIXER_ProgramStart(Program** make);
// The table MIXER.COM prints: a header, MASTER, then every channel in list
// order.
std::string MIXER_VolumeTable();
