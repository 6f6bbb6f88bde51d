// Capture files: the mixed sound as a WAV file, the MIDI stream as a
// standard MIDI file, and the naming service the raw OPL capture shares.
//
// Files go into the capture directory (the "captures" setting; a relative
// one lies in the host's save directory and must stay there, links
// resolved) and are named after the running
// DOS program with a number: game_000.wav, game_001.wav, ... The hot keys
// "recwave" and "caprawmidi" arm a capture, which opens its file with the
// first data, and stop it.
//
// Departures, each for a fault the plain design has:
// - A file's sizes are written with its data, not only when the capture
//   stops: a session that ends any other way (the host killed, the
//   emulation ended) leaves a valid file holding what was captured. The
//   MIDI track always ends with its end-of-track event.
// - Numbers follow the stem directly (game_000.mid): the stray "u" after
//   the number is gone; numbers of files named the old way still count.
// - The directory listing is closed after the scan.
// - A relative capture directory with a ".." component, or one that leads
//   out of the save directory through a link, is not used (a warning is
//   logged or the capture fails); a capture file is created without
//   following a link and never on a FIFO or device.
#pragma once

#include <cstdio>

#include "runtime/types.h"

class Section;
class Section_prop;

// CaptureState bits: wave and MIDI capture armed or recording. Image and
// video capture (bits 3 and 4) do not exist and are never set.
enum : Bitu { CAPTURE_WAVE = 0x01, CAPTURE_MIDI = 0x04, CAPTURE_IMAGE = 0x08, CAPTURE_VIDEO = 0x10 };
extern Bitu CaptureState;

// The "vorlen" section's capture module.
void HARDWARE_Init(Section* section);

// Creates the next numbered file of that kind in the capture directory
// ("wb"); null when there is no directory or the file does not open.
FILE* OpenCaptureFile(const char* type, const char* ext);
// The capture directory in use (empty when none is set).
const char* CAPTURE_Directory();

// One MIDI message (a status byte and its data) or a SysEx block without
// its leading 0xF0 (ending with 0xF7).
void CAPTURE_AddMidi(bool sysex, Bitu len, const uint8_t* data);
// Interleaved signed 16-bit stereo frames as the mixer hands them out.
void CAPTURE_AddWave(uint32_t freq, Bitu len, const int16_t* data);

// The hot keys; they act on presses.
void CAPTURE_WaveEvent(bool pressed);
void CAPTURE_MidiEvent(bool pressed);

// Video and image capture are not built: these only say so, or do nothing.
void CAPTURE_VideoStart();
void CAPTURE_VideoStop();
void CAPTURE_AddImage(Bitu width, Bitu height, Bitu bpp, Bitu pitch, Bitu flags, float fps, const uint8_t* data,
                      const uint8_t* pal);
