// vorlen-run: a small libretro host for the command line and for tests.
// What it was asked to do (options), what it saw of the core (record), and
// the pieces that load the core, answer it and write its output.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <libretro.h>

// The highest frame number and count, and port number, input may name.
constexpr long MAX_FRAMES = 1000000000;
constexpr long MAX_PORT = 15;
// The largest --options file read, as for the core's .conf files.
constexpr uint64_t OPTIONS_FILE_MAX_SIZE = uint64_t(1) << 20;
// The most sample data a WAV file holds: its 32-bit sizes count the data
// and the 36 header bytes before it; whole stereo frames only.
constexpr uint64_t WAV_MAX_DATA = (0xffffffffull - 36) / 4 * 4;

struct KeyEvent {
  long frame;
  bool down;
  unsigned keycode;
  uint32_t character;
  uint16_t modifiers;
};

struct ButtonPress {
  long frame;   // first frame held
  long count;   // frames held
  unsigned port;
  unsigned id;  // RETRO_DEVICE_ID_JOYPAD_*
};

struct AxisSetting {
  long frame;
  unsigned port;
  unsigned index;  // RETRO_DEVICE_INDEX_ANALOG_LEFT / _RIGHT
  unsigned id;     // RETRO_DEVICE_ID_ANALOG_X / _Y
  int16_t value;
};

// Host mouse input: relative motion reported for COUNT frames from frame
// on, and buttons held.
struct MouseMotion {
  long frame;
  long count;
  int16_t dx, dy;
};

struct MouseClick {
  long frame;
  long count;
  unsigned id;  // RETRO_DEVICE_ID_MOUSE_LEFT / _RIGHT / _MIDDLE
};

struct VariableChange {
  long frame;
  std::string key;
  std::string value;
};

// Guest RAM written to a file after a frame (through the core's memory
// interface).
struct MemoryDump {
  long frame;
  uint64_t start, length;
  std::string file;
};

// One step of the host's disk control before a frame, in command-line
// order: insert an image (open the tray, append it, select it, close the
// tray), open or close the tray, select an index.
struct DiskAction {
  enum Kind { Insert, Eject, Close, Index } kind;
  long frame;
  std::string path;    // Insert
  unsigned index = 0;  // Index
};

struct Options {
  std::string core;
  std::string content;  // empty: no content
  long frames = 60;     // 0: until the core asks to shut down
  std::string out_dir = "vorlen-run-out";
  std::set<long> png_frames;
  bool png_all = false;
  bool png_last = true;
  std::string wav;  // empty: out_dir/sound.wav; "none": no sound file
  uint64_t wav_limit = WAV_MAX_DATA;  // sample bytes written at most
  std::string log_file;
  std::string report_file;
  std::string system_dir, save_dir, content_dir;
  bool no_save_dir = false;
  bool fast_forward = false;
  bool midi = false;  // offer a MIDI interface
  bool quiet = false;
  unsigned options_version = 1;
  std::map<std::string, std::string> variables;
  std::vector<VariableChange> changes;
  std::vector<KeyEvent> keys;
  std::vector<ButtonPress> presses;
  std::vector<AxisSetting> axes;
  std::vector<MouseMotion> mouse_moves;
  std::vector<MouseClick> mouse_clicks;
  std::vector<MemoryDump> memory_dumps;
  std::vector<DiskAction> disk_actions;
};

// What the core did, for the summary, the report and the checks.
struct Record {
  retro_system_info info = {};
  retro_system_av_info av = {};
  unsigned max_width = 0, max_height = 0;
  retro_pixel_format pixel_format = RETRO_PIXEL_FORMAT_0RGB1555;
  bool pixel_format_set = false;
  bool support_no_game = false;
  bool shutdown = false;
  long shutdown_frame = 0;
  long frames_run = 0;
  long video_calls = 0, video_dupes = 0;
  long video_calls_this_run = 0, video_calls_min = -1, video_calls_max = 0;
  uint64_t audio_frames = 0;
  long audio_batches = 0;
  uint64_t audio_this_run = 0, audio_min = UINT64_MAX, audio_max = 0;
  long geometry_changes = 0, av_info_changes = 0;
  long keys_sent = 0, keys_dropped = 0;
  long mouse_motion_reads = 0;  // reads of the mouse axes that found motion
  long mouse_button_reads = 0;  // reads of a mouse button that found it down
  long mouse_dx = 0, mouse_dy = 0;  // the motion the core read, summed
  retro_keyboard_event_t keyboard_cb = nullptr;
  bool disk_control = false;
  retro_disk_control_callback disk = {};
  long disk_calls = 0, disk_failures = 0;  // disk control calls made, and those that answered false
  std::vector<std::string> messages;       // what the core showed through the message interface
  long midi_requests = 0, midi_flushes = 0;
  std::vector<uint8_t> midi_bytes;     // written through the MIDI interface
  std::vector<uint32_t> midi_deltas;   // the delta time given with each, in us
  std::vector<unsigned> refused;
  std::map<std::string, std::string> option_defaults;
  // The last picture, as sent (for repeats and PNG files), kept only while
  // a PNG may still be written from it.
  std::vector<uint8_t> frame;
  unsigned frame_width = 0, frame_height = 0;
  size_t frame_pitch = 0;
  std::vector<std::string> png_written;
  // The core options as the core offered them: "intl" (the table), "legacy"
  // (variables) or empty; each key's text (the label, or the legacy
  // variable's text) and the visibility it last set.
  std::string options_form;
  std::map<std::string, std::string> option_texts;
  std::map<std::string, bool> option_visible;
};

extern Options options;
extern Record record;
extern long current_frame;
extern bool options_changed;
extern std::map<unsigned, int16_t> joypad_state;  // (port << 8 | id) -> pressed
extern std::map<unsigned, int16_t> analog_state;  // (port << 16 | index << 8 | id) -> value
extern std::set<unsigned> keys_down;
extern std::map<unsigned, int16_t> mouse_state;  // RETRO_DEVICE_ID_MOUSE_* -> value this frame

// Prints "vorlen-run: <message>" and exits with status 1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// callbacks.cpp: what the core calls.
bool environment(unsigned cmd, void* data);
void video_refresh(const void* data, unsigned width, unsigned height, size_t pitch);
void audio_sample(int16_t left, int16_t right);
size_t audio_sample_batch(const int16_t* data, size_t frames);
void input_poll();
int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id);
void open_log();
void close_log();
// A line of vorlen-run's own in the log ("<what>: <text>").
void host_log(const char* what, const char* format, ...) __attribute__((format(printf, 2, 3)));

// output.cpp: files written at the end (PNGs as frames come, the sound as
// it comes).
void write_png(const std::string& path);
// The sound file: opened before the first frame, fed every batch, its header
// completed at the end.
void open_wav(const std::string& path);
void write_wav_samples(const int16_t* samples, size_t frames);
void close_wav();
void write_report(const std::string& path);

// keys.cpp: key and button names.
bool key_by_name(const std::string& name, unsigned& keycode);
bool key_for_char(char c, unsigned& keycode, bool& shift);
bool button_by_name(const std::string& name, unsigned& id);
