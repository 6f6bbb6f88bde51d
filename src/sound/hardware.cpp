// Capture files (see hardware.h).
//
// Wave file: a 44-byte RIFF header (PCM, stereo, 16-bit, the mixer's rate)
// and the frames. MIDI file: format 0, one track, 500 ticks per quarter
// note, so one tick is one emulated millisecond at the default tempo; each
// event is its delta in ms of PIC_Ticks and its bytes, a SysEx block F0,
// its length and its bytes.
//
// Each write of buffered data is followed by the header with the sizes up
// to that point (and, for MIDI, the end-of-track event after the last
// event, overwritten by the next write). Wave data is written with every
// frame the mixer hands out; buffered MIDI events at the latest 100 ms of
// emulated time after they arrived.
#include "sound/hardware.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#include "dos/dos_execute.h"
#include "machine/pic.h"
#include "runtime/cross.h"
#include "runtime/host.h"
#include "runtime/setup.h"

Bitu CaptureState = 0;

namespace {

constexpr Bitu WAVE_BUF = 16384;          // frames
constexpr Bitu MIDI_BUF = 4096;           // bytes
constexpr Bitu MIDI_COMMIT_MS = 100;      // longest wait of buffered MIDI events
constexpr uint32_t WAVE_HEADER = 44;
constexpr uint32_t MIDI_HEADER = 22;
// The most sample data one WAV file holds: its sizes are 32-bit and count
// the header's 36 bytes; whole frames.
constexpr uint64_t WAVE_MAX_DATA = (0xffffffffull - 36) / 4 * 4;
constexpr uint8_t MIDI_END_OF_TRACK[] = {0x00, 0xff, 0x2f, 0x00};
constexpr uint32_t VLQ_MAX = (1u << 28) - 1;

std::string capturedir;
std::string capture_root;  // the save directory a relative capture directory must stay in

void put_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void put_be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (24 - 8 * i));
}

// ------------------------------------------------------------------- wave

struct WaveCapture {
  FILE* handle = nullptr;
  uint8_t buf[WAVE_BUF * 4] = {};
  Bitu used = 0;        // frames in buf
  uint64_t length = 0;  // data bytes in the file
  uint32_t freq = 0;
};
WaveCapture capture_wave;

void write_wave_header() {
  uint8_t h[WAVE_HEADER];
  const auto data = uint32_t(capture_wave.length);
  std::memcpy(h, "RIFF", 4);
  put_le32(h + 4, data + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_le32(h + 16, 16);
  put_le16(h + 20, 1);  // PCM
  put_le16(h + 22, 2);  // channels
  put_le32(h + 24, capture_wave.freq);
  put_le32(h + 28, capture_wave.freq * 4);
  put_le16(h + 32, 4);   // block align
  put_le16(h + 34, 16);  // bits per sample
  std::memcpy(h + 36, "data", 4);
  put_le32(h + 40, data);
  std::fseek(capture_wave.handle, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof(h), capture_wave.handle);
  std::fseek(capture_wave.handle, 0, SEEK_END);
}

// Writes the buffered frames and the header that covers them.
void commit_wave() {
  auto& w = capture_wave;
  if (w.used) {
    std::fwrite(w.buf, 4, w.used, w.handle);
    w.length += uint64_t(w.used) * 4;
    w.used = 0;
  }
  write_wave_header();
  std::fflush(w.handle);
}

void close_wave() {
  commit_wave();
  std::fclose(capture_wave.handle);
  capture_wave.handle = nullptr;
}

void stop_wave() {
  GFX_ShowMsg("Stopped capturing wave output.");
  close_wave();
  CaptureState &= ~CAPTURE_WAVE;
}

// ------------------------------------------------------------------- MIDI

struct MidiCapture {
  FILE* handle = nullptr;
  uint8_t buffer[MIDI_BUF] = {};
  Bitu used = 0;       // bytes in buffer
  Bitu done = 0;       // track bytes in the file, without the end of track
  Bitu last = 0;       // PIC_Ticks of the last event
  Bitu committed = 0;  // PIC_Ticks of the last write
};
MidiCapture capture_midi;

// Writes the buffered events, the end of track after them and the track
// length that covers both; the next write goes over the end of track.
void commit_midi() {
  auto& m = capture_midi;
  if (m.used) std::fwrite(m.buffer, 1, m.used, m.handle);
  m.done += m.used;
  m.used = 0;
  std::fwrite(MIDI_END_OF_TRACK, 1, sizeof(MIDI_END_OF_TRACK), m.handle);
  uint8_t size[4];
  put_be32(size, uint32_t(m.done + sizeof(MIDI_END_OF_TRACK)));
  std::fseek(m.handle, 18, SEEK_SET);
  std::fwrite(size, 1, 4, m.handle);
  std::fseek(m.handle, long(MIDI_HEADER + m.done), SEEK_SET);
  std::fflush(m.handle);
  m.committed = PIC_Ticks;
}

void add_midi_byte(uint8_t data) {
  capture_midi.buffer[capture_midi.used++] = data;
  if (capture_midi.used >= MIDI_BUF) commit_midi();
}

// A MIDI variable-length number: 7 bits a byte, the highest first.
void add_midi_number(Bitu value) {
  const uint32_t v = uint32_t(std::min<Bitu>(value, VLQ_MAX));
  for (int shift = 21; shift > 0; shift -= 7)
    if (v >> shift) add_midi_byte(uint8_t(0x80 | ((v >> shift) & 0x7f)));
  add_midi_byte(uint8_t(v & 0x7f));
}

// Buffered events wait at most MIDI_COMMIT_MS.
void midi_capture_tick() {
  if (capture_midi.handle && capture_midi.used && PIC_Ticks - capture_midi.committed >= MIDI_COMMIT_MS) commit_midi();
}

void finish_midi() {
  commit_midi();
  std::fclose(capture_midi.handle);
  capture_midi.handle = nullptr;
  TIMER_DelTickHandler(midi_capture_tick);
  CaptureState &= ~CAPTURE_MIDI;
}

// --------------------------------------------------------------- naming

// The running program's name as a file name stem: lower case, and only
// characters that cannot leave the capture directory.
std::string capture_stem() {
  std::string stem = RunningProgram ? RunningProgram : "VORLEN";
  for (char& c : stem) {
    const auto b = uint8_t(c);
    if (std::isalnum(b)) c = char(std::tolower(b));
    else if (!std::strchr("!#$%&'()-@^_`{}~", b)) c = '_';
  }
  return stem + "_";
}

// The highest number of a capture file of that stem and extension, or -1.
long highest_number(dir_information* dir, const std::string& stem, const char* ext) {
  long highest = -1;
  char name[CROSS_LEN];
  bool is_directory = false;
  const size_t ext_len = std::strlen(ext);
  for (bool more = read_directory_first(dir, name, is_directory); more;
       more = read_directory_next(dir, name, is_directory)) {
    char* found = std::strstr(name, ext);
    if (!found || std::strlen(found) != ext_len) continue;
    *found = 0;
    if (strncasecmp(name, stem.c_str(), stem.size()) != 0) continue;
    const long number = std::atol(name + stem.size());
    if (number > highest) highest = number;
  }
  return highest;
}

// The capture directory of the setting. A relative one lies in the save
// directory (not in the configuration file's folder or wherever the host's
// working directory happens to be) and must stay there; an absolute one or
// one from "~" is taken as it stands: only a configuration file can name
// it, as CONFIG refuses such a value from a guest.
void set_capture_directory(const Prop_path& setting) {
  const std::string value = setting.GetValue().ToString();
  const std::string& save = HOST_Directories().save;
  capturedir.clear();
  capture_root.clear();
  if (value.empty()) return;
  if (value[0] == '~' || Cross::IsPathAbsolute(value)) {
    capturedir = setting.resolved_path;
  } else if (save.empty()) {
    HOST_LogWarning("no save directory: nothing is captured");
  } else if (!host_name_stays_inside(value)) {
    HOST_LogWarning(("the captures folder " + value + " is not used: it must stay in the save directory").c_str());
  } else {
    capturedir = save + "/" + value;
    capture_root = save;
  }
}

// Whether the capture directory (or, before it is made, the folder it is
// made in) lies inside the save directory once links are resolved; always
// for a directory the configuration named absolutely.
bool capture_directory_inside() {
  if (capture_root.empty()) return true;
  std::string probe = capturedir;
  struct stat info;
  if (host_lstat(probe.c_str(), &info) != 0) probe.resize(probe.find_last_of('/'));
  return host_resolves_within(probe.c_str(), capture_root.c_str());
}

class HARDWARE final : public Module_base {
public:
  explicit HARDWARE(Section* configuration) : Module_base(configuration) {
    auto* section = static_cast<Section_prop*>(configuration);
    set_capture_directory(*section->Get_path("captures"));
    CaptureState = 0;
    MAPPER_AddHandler(CAPTURE_WaveEvent, MK_f6, 1, "recwave", "Rec Wave");
    MAPPER_AddHandler(CAPTURE_MidiEvent, MK_f8, 3, "caprawmidi", "Cap MIDI");
  }
  ~HARDWARE() override {
    if (capture_wave.handle) stop_wave();
    if (capture_midi.handle) finish_midi();
    CaptureState = 0;
  }
};

std::unique_ptr<HARDWARE> hardware_module;

void HARDWARE_Destroy(Section*) { hardware_module.reset(); }

}  // namespace

const char* CAPTURE_Directory() { return capturedir.c_str(); }

FILE* OpenCaptureFile(const char* type, const char* ext) {
  if (capturedir.empty()) {
    GFX_ShowMsg("Please specify a capture directory");
    return nullptr;
  }
  // Checked before the directory is made and again before it is listed.
  dir_information* dir = capture_directory_inside() ? open_directory(capturedir.c_str()) : nullptr;
  if (!dir && capture_directory_inside()) {
    Cross::CreateDir(capturedir);
    dir = open_directory(capturedir.c_str());
  }
  if (dir && !capture_directory_inside()) {
    close_directory(dir);
    dir = nullptr;
  }
  if (!dir) {
    GFX_ShowMsg("Can't open dir %s for capturing %s", capturedir.c_str(), type);
    return nullptr;
  }
  const std::string stem = capture_stem();
  const long number = highest_number(dir, stem, ext) + 1;
  close_directory(dir);
  char number_text[24];
  std::snprintf(number_text, sizeof(number_text), "%03ld", number);
  const std::string path = capturedir + "/" + stem + number_text + ext;
  // A fresh name; a link, FIFO or device of that name is not written through.
  FILE* handle = host_fopen_create(path.c_str(), false);
  if (handle) GFX_ShowMsg("Capturing %s to %s", type, path.c_str());
  else GFX_ShowMsg("Failed to open %s for capturing %s", type, path.c_str());
  return handle;
}

void CAPTURE_AddWave(uint32_t freq, Bitu len, const int16_t* data) {
  if (!(CaptureState & CAPTURE_WAVE)) return;
  auto& w = capture_wave;
  while (len) {
    if (!w.handle) {
      w.handle = OpenCaptureFile("Wave Output", ".wav");
      if (!w.handle) {
        CaptureState &= ~CAPTURE_WAVE;
        return;
      }
      w.used = 0;
      w.length = 0;
      w.freq = freq;
      write_wave_header();
    }
    // A full file is closed; the capture goes on in the next one.
    const uint64_t room = (WAVE_MAX_DATA - w.length) / 4 - w.used;
    Bitu take = std::min<Bitu>({len, WAVE_BUF - w.used, Bitu(room)});
    for (Bitu i = 0; i < take * 2; i++) put_le16(w.buf + w.used * 4 + i * 2, uint16_t(data[i]));
    w.used += take;
    data += take * 2;
    len -= take;
    if (w.used == WAVE_BUF) commit_wave();
    if (room == take) close_wave();
  }
  if (w.handle) commit_wave();
}

void CAPTURE_AddMidi(bool sysex, Bitu len, const uint8_t* data) {
  auto& m = capture_midi;
  Bitu delta = 0;
  if (!m.handle) {
    m.handle = OpenCaptureFile("Raw Midi", ".mid");
    if (!m.handle) return;
    static constexpr uint8_t header[MIDI_HEADER] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xf4,
                                                    'M', 'T', 'r', 'k', 0, 0, 0, 0};
    std::fwrite(header, 1, sizeof(header), m.handle);
    m.used = 0;
    m.done = 0;
    commit_midi();
    TIMER_AddTickHandler(midi_capture_tick);
  } else {
    delta = PIC_Ticks - m.last;
  }
  m.last = PIC_Ticks;
  add_midi_number(delta);
  if (sysex) {
    add_midi_byte(0xf0);
    add_midi_number(len);
  }
  for (Bitu i = 0; i < len; i++) add_midi_byte(data[i]);
}

void CAPTURE_MidiEvent(bool pressed) {
  if (!pressed) return;
  if (capture_midi.handle) {
    GFX_ShowMsg("Stopping raw midi saving and finalizing file.");
    finish_midi();
    return;
  }
  if (CaptureState & CAPTURE_MIDI) {
    GFX_ShowMsg("Stopped capturing raw midi before any data arrived.");
    CaptureState &= ~CAPTURE_MIDI;
    return;
  }
  GFX_ShowMsg("Preparing for raw midi capture, will start with first data.");
  capture_midi.used = 0;
  capture_midi.done = 0;
  CaptureState |= CAPTURE_MIDI;
}

void CAPTURE_WaveEvent(bool pressed) {
  if (!pressed) return;
  if (capture_wave.handle) stop_wave();
  else CaptureState ^= CAPTURE_WAVE;
}

void CAPTURE_VideoStart() { GFX_ShowMsg("Avi capturing has not been compiled in"); }
void CAPTURE_VideoStop() { GFX_ShowMsg("Avi capturing has not been compiled in"); }

void CAPTURE_AddImage(Bitu, Bitu, Bitu, Bitu, Bitu, float, const uint8_t*, const uint8_t*) {}

void HARDWARE_Init(Section* section) {
  hardware_module.reset();
  hardware_module = std::make_unique<HARDWARE>(section);
  section->AddDestroyFunction(&HARDWARE_Destroy, false);
}
