// MIXER.COM (see mixer_program.h).
#include "sound/mixer_program.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/cmdline.h"
#include "sound/midi.h"
#include "sound/mixer.h"

// Turns command-line text into volume factors and prints them back. Run sets the master pair
// first, then walks the channel list, storing the pairs given by name, and prints the table unless
// told not to. 50:25 becomes 0.5 and 0.25, and D-6 about 0.5.
void MIXER::MakeVolume(const char* text, float& left, float& right) {
  bool right_side = false;
  bool decibel = false;
  const char* scan = text;
  if (std::toupper(static_cast<unsigned char>(*scan)) == 'D') {
    decibel = true;
    scan++;
  }
  while (*scan) {
    if (*scan == ':') {
      scan++;
      right_side = true;
      continue;
    }
    char* after = nullptr;
    const double number = std::strtod(scan, &after);
    if (after == scan) {
      // Characters that start no number are skipped, so the scan always advances.
      scan++;
      continue;
    }
    scan = after;
    float value = decibel ? std::pow(10.0f, float(number) / 20.0f) : float(number) / 100.0f;
    // A negative percentage becomes full volume; decibel results are never negative.
    if (value < 0.0f) value = 1.0f;
    (right_side ? right : left) = value;
  }
  // Without a colon one number sets both sides.
  if (!right_side) right = left;
}

namespace {

void append_line(std::string& out, const char* name, const float vol[2]) {
  char line[128];
  // Dividing the natural logarithm by 2.3025851, ln 10, gives the decimal one: 0.5 prints as -6.02
  // dB.
  std::snprintf(line, sizeof(line), "%-8s %3.0f:%-3.0f  %+3.2f:%-+3.2f \n", name, double(vol[0] * 100.0f),
                double(vol[1] * 100.0f), double(20.0f * std::log(vol[0]) / 2.3025851f),
                double(20.0f * std::log(vol[1]) / 2.3025851f));
  out += line;
}

}  // namespace

std::string MIXER_VolumeTable() {
  std::string out = "Channel  Main    Main(dB)\n";
  append_line(out, "MASTER", mixer.mastervol);
  for (MixerChannel* chan = mixer.channels; chan; chan = chan->next) append_line(out, chan->name, chan->volmain);
  return out;
}

void MIXER::Run() {
  if (cmd->FindExist("/LISTMIDI")) {
    MIDI_ListAll(this);
    return;
  }
  if (cmd->FindString("MASTER", temp_line, false)) MakeVolume(temp_line.c_str(), mixer.mastervol[0], mixer.mastervol[1]);
  for (MixerChannel* chan = mixer.channels; chan; chan = chan->next) {
    if (cmd->FindString(chan->name, temp_line, false)) MakeVolume(temp_line.c_str(), chan->volmain[0], chan->volmain[1]);
    // Runs for unnamed channels too, since the master volume is part of every multiplier.
    chan->UpdateVolume();
  }
  if (cmd->FindExist("/NOSHOW")) return;
  WriteOut_NoParsing(MIXER_VolumeTable().c_str());
}

void MIXER_ProgramStart(Program** make) { *make = new MIXER; }
