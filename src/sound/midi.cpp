// MIDI output (see midi.h).
#include "sound/midi.h"

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <strings.h>
#include <thread>

#include "runtime/host.h"
#include "runtime/setup.h"
#include "sound/hardware.h"

namespace {

// Message lengths by status byte.
constexpr std::array<uint8_t, 256> MIDI_EVT_LEN = [] {
  // Zero marks a byte that starts no collected message: data bytes, undefined statuses and 0xF0
  // itself, whose block is gathered separately until the next status byte.
  std::array<uint8_t, 256> len{};
  for (int s = 0x80; s <= 0xbf; s++) len[s] = 3;  // note off/on, key pressure, control change
  for (int s = 0xc0; s <= 0xdf; s++) len[s] = 2;  // program change, channel pressure
  for (int s = 0xe0; s <= 0xef; s++) len[s] = 3;  // pitch bend
  len[0xf1] = 2;
  len[0xf2] = 3;
  len[0xf3] = 2;
  for (int s : {0xf6, 0xf8, 0xfa, 0xfb, 0xfc, 0xfe}) len[s] = 1;
  return len;
}();

// Counts the leading 0xF0 and the closing 0xF7, so a block carries at most 8190 bytes between
// them.
constexpr Bitu SYSEX_SIZE = 8192;

struct MidiState {
  Bitu status_byte = 0;  // running status; 0xF0 while a SysEx block is open
  Bitu cmd_len = 0;      // length of a message with that status (0: none)
  Bitu cmd_pos = 0;
  uint8_t cmd_buf[8] = {};
  // Kept apart from cmd_buf because a real-time byte may arrive halfway through a message and must
  // not overwrite its collected bytes.
  uint8_t rt_buf[8] = {};
  struct {
    uint8_t buf[SYSEX_SIZE] = {};
    Bitu used = 0;
    Bitu delay = 0;      // ms to wait after the last block
    uint32_t start = 0;  // host ms when the last block was sent
    bool delays = false; // "delaysysex" configured
  } sysex;
  bool available = false;
  MidiHandler* handler = nullptr;
};
MidiState midi;

// Host time of the last byte written to the host interface, in ms, and
// the interface it went to: the first byte to an interface, and the first
// after the module is built, have delta 0.
uint64_t midi_write_time = 0;
const retro_midi_interface* midi_written_to = nullptr;

MidiHandler* handler_list = nullptr;
// Its Open is the base one, which succeeds, so a search for a default handler that reaches it ends
// there.
MidiHandler midi_none;

// The steady clock cannot be set back, so differences between two readings stay valid when the
// host's time is changed.
uint64_t host_ms() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void write_to_host(uint8_t data) {
  retro_midi_interface* host = HOST_MidiInterface();
  if (!host || !host->output_enabled || !host->write || !host->output_enabled()) return;
  // The difference is passed on in microseconds. A gap of 4,294,968 ms or more no longer fits 32
  // bits and is sent as 0.
  const uint64_t now = host_ms();
  uint64_t delta = midi_written_to == host ? (now - midi_write_time) * 1000 : 0;
  if (delta > UINT32_MAX) delta = 0;
  midi_write_time = now;
  midi_written_to = host;
  host->write(data, uint32_t(delta));
}

// The rest of the pause after the last SysEx block.
void wait_for_sysex_delay() {
  if (!midi.sysex.delays || !midi.sysex.delay) return;
  // Unsigned 32-bit subtraction gives the right span even when the millisecond count has wrapped
  // since the block was sent.
  const uint32_t passed = uint32_t(host_ms()) - midi.sysex.start;
  if (midi.sysex.delay > passed)
    std::this_thread::sleep_for(std::chrono::milliseconds(midi.sysex.delay - passed));
  // Cleared so that one block causes one pause; the bytes after it go out at once.
  midi.sysex.delay = 0;
}

// The block in sysex.buf is complete: to the handler, with the pause it
// asks for, and to the capture.
void end_sysex() {
  // Runs when a status byte below 0xF8 arrives during a block, whether or not that byte is 0xF7.
  // The collector stops one byte short of the buffer's end, so the end byte fits.
  auto& s = midi.sysex;
  if (s.used < SYSEX_SIZE) s.buf[s.used++] = 0xf7;
  // The length check matters because buf still holds bytes of earlier, longer blocks beyond used.
  auto byte_is = [&s](Bitu index, uint8_t value) { return index < s.used && s.buf[index] == value; };
  const bool mt32_short = s.used >= 4 && s.used <= 9 && byte_is(1, 0x41) && byte_is(3, 0x16);
  // With delays on, these short blocks are withheld from the handler and set no pause, but they
  // are still captured below.
  if (!(s.delays && mt32_short)) {
    if (midi.handler) midi.handler->PlaySysex(s.buf, s.used);
    // Blocks without a fixed pause wait in proportion to their length: 100 bytes give 100 * 1.25 *
    // 1000 / 3125 = 40, plus 2, so 42 ms.
    if (s.delays) {
      if (byte_is(5, 0x7f)) s.delay = 290;  // all parameters reset
      else if (byte_is(5, 0x10) && byte_is(6, 0x00) && byte_is(7, 0x04)) s.delay = 145;
      else if (byte_is(5, 0x10) && byte_is(6, 0x00) && byte_is(7, 0x01)) s.delay = 30;
      else s.delay = Bitu(float(s.used) * 1.25f * 1000.0f / 3125.0f) + 2;
      s.start = uint32_t(host_ms());
    }
  }
  // The 0xF0 is skipped because CAPTURE_AddMidi writes its own; the length still includes the
  // closing 0xF7.
  if (CaptureState & CAPTURE_MIDI) CAPTURE_AddMidi(true, s.used - 1, &s.buf[1]);
}

class MIDI final : public Module_base {
public:
  explicit MIDI(Section* configuration) : Module_base(configuration) {
    auto* section = static_cast<Section_prop*>(configuration);
    const std::string dev = section->Get_string("mididevice");
    std::string conf = section->Get_string("midiconfig");
    midi.sysex.delay = 0;
    midi.sysex.start = 0;
    midi.sysex.delays = false;
    if (const size_t p = conf.find("delaysysex"); p != std::string::npos) {
      midi.sysex.delays = true;
      midi.sysex.start = uint32_t(host_ms());
      // Erases from the option to the end of the string, then the blanks around the rest are
      // trimmed: "2 delaysysex" reaches the handler as "2".
      conf.erase(p);
      GFX_ShowMsg("MIDI: Using delayed SysEx processing");
    }
    const size_t first = conf.find_first_not_of(' ');
    conf = first == std::string::npos ? std::string() : conf.substr(first, conf.find_last_not_of(' ') - first + 1);
    midi.status_byte = midi.cmd_len = midi.cmd_pos = 0;
    midi_written_to = nullptr;

    // A named device that is missing or fails to open falls through to the search below, which
    // tries the whole list.
    if (strcasecmp(dev.c_str(), "default") != 0) {
      MidiHandler* handler = handler_list;
      while (handler && strcasecmp(dev.c_str(), handler->GetName()) != 0) handler = handler->next;
      if (handler && take(handler, conf)) return;
      if (handler) GFX_ShowMsg("MIDI: Can't open device:%s with config:%s.", dev.c_str(), conf.c_str());
      else GFX_ShowMsg("MIDI: Can't find device:%s, finding default handler.", dev.c_str());
    }
    // The list is walked from its head, so the handler constructed last is tried first.
    for (MidiHandler* handler = handler_list; handler; handler = handler->next)
      if (take(handler, conf)) return;
  }

  ~MIDI() override {
    // Bytes arriving after this are still parsed and written to the host interface, but no handler
    // plays them.
    if (midi.available && midi.handler) midi.handler->Close();
    midi.available = false;
    midi.handler = nullptr;
  }

private:
  // The shared state changes only when Open succeeds, so a failed attempt leaves nothing to undo.
  static bool take(MidiHandler* handler, const std::string& conf) {
    if (!handler->Open(conf.c_str())) return false;
    midi.available = true;
    midi.handler = handler;
    GFX_ShowMsg("MIDI: Opened device:%s", handler->GetName());
    return true;
  }
};

std::unique_ptr<MIDI> midi_module;

void MIDI_Destroy(Section*) { midi_module.reset(); }

}  // namespace

// Each handler links itself in at the head. handler_list is constant-initialized, so it is ready
// even for handlers constructed by other source files during start-up.
MidiHandler::MidiHandler() : next(handler_list) { handler_list = this; }

MidiHandler::~MidiHandler() {
  if (midi.handler == this) {
    midi.handler = nullptr;
    midi.available = false;
  }
  // Walking the links rather than the nodes lets the first entry be removed like any other.
  for (MidiHandler** where = &handler_list; *where; where = &(*where)->next) {
    if (*where != this) continue;
    *where = next;
    break;
  }
}

bool MidiHandler::Open(const char*) {
  GFX_ShowMsg("No working midi device found/selected! Please check your settings and/or compilation environment.");
  return true;
}

Bitu MIDI_MessageLength(uint8_t status) { return MIDI_EVT_LEN[status]; }

// Takes the stream one byte at a time. Each byte goes to the host interface as it comes, while the
// handler and the capture receive only whole messages or blocks.
void MIDI_RawOutByte(uint8_t data) {
  wait_for_sysex_delay();
  write_to_host(data);

  // Real-time bytes pass through whatever is being collected.
  if (data >= 0xf8) {
    midi.rt_buf[0] = data;
    if (midi.handler) midi.handler->PlayMsg(midi.rt_buf);
    return;
  }
  if (midi.status_byte == 0xf0) {
    if (!(data & 0x80)) {
      // Room is kept for the end byte; further data bytes are dropped.
      if (midi.sysex.used < SYSEX_SIZE - 1) midi.sysex.buf[midi.sysex.used++] = data;
      return;
    }
    // Must come before the new status is handled, since another 0xF0 restarts the same buffer.
    end_sysex();
  }
  if (data & 0x80) {
    midi.status_byte = data;
    midi.cmd_len = MIDI_EVT_LEN[data];
    midi.cmd_pos = 0;
    if (data == 0xf0) {
      midi.sysex.buf[0] = 0xf0;
      midi.sysex.used = 1;
    }
  }
  // Drops data bytes that follow no usable status, and ends the handling of 0xF0 and 0xF7.
  if (!midi.cmd_len) return;
  midi.cmd_buf[midi.cmd_pos++] = data;
  if (midi.cmd_pos < midi.cmd_len) return;
  if (CaptureState & CAPTURE_MIDI) CAPTURE_AddMidi(false, midi.cmd_len, midi.cmd_buf);
  if (midi.handler) midi.handler->PlayMsg(midi.cmd_buf);
  // The status stays in cmd_buf[0]: after 90 3C 40, the bytes 3E 40 alone complete 90 3E 40.
  // Captured messages therefore always include their status.
  midi.cmd_pos = 1;  // running status
}

bool MIDI_Available() { return midi.available; }

void MIDI_ListAll(Program* caller) {
  if (midi.handler) midi.handler->ListAll(caller);
}

void MIDI_RegisterSettings(Section_prop* secprop) {
  using Changeable = Property::Changeable;
  Prop_string* mpu = secprop->Add_string("mpu401", Changeable::Idle, "intelligent");
  const char* const mputypes[] = {"intelligent", "uart", "none", nullptr};
  mpu->Set_values(mputypes);
  mpu->Set_help("Type of MPU-401 to emulate.");
  Prop_string* device = secprop->Add_string("mididevice", Changeable::Idle, "default");
  const char* const devices[] = {"default", "win32", "alsa", "oss", "coreaudio", "coremidi", "none", nullptr};
  device->Set_values(devices);
  device->Set_help("Device that will receive the MIDI data from MPU-401.");
  secprop->Add_string("midiconfig", Changeable::Idle, "")
      ->Set_help(
          "Special configuration options for the device driver. This is usually the id or part of the name of the "
          "device you want to use\n"
          "(find the id/name with mixer/listmidi).\n"
          "Or in the case of coreaudio, you can specify a soundfont here.\n"
          "When using a Roland MT-32 rev. 0 as midi output device, some games may require a delay in order to "
          "prevent 'buffer overflow' issues.\n"
          "In that case, add 'delaysysex', for example: midiconfig=2 delaysysex\n"
          "See the README/Manual for more details.");
}

void MIDI_Init(Section* section) {
  // The old module must go first: built the other way round, its destructor would close and clear
  // the handler the new one had just opened.
  midi_module.reset();
  midi_module = std::make_unique<MIDI>(section);
  section->AddDestroyFunction(&MIDI_Destroy, true);
}
