// The Gravis UltraSound (see gus.h).
//
// Registers (select at +103h, data at +104h/+105h; D the data word, H its
// high byte; 00h-0Dh act on the voice selected at +102h):
//   00h wave control    01h frequency (wave add)  02h/03h wave start
//   04h/05h wave end    06h ramp rate             07h/08h ramp start/end
//   09h current volume  0Ah/0Bh wave address      0Ch pan
//   0Dh ramp control    0Eh active voices         41h DMA control
//   42h DMA address     43h/44h memory address    45h timer control
//   46h/47h timer 1/2 count                       49h sampling control
//   4Ch reset
// Reads 80h-8Fh give the voice registers back, 8Fh the voice interrupt.
//
// Wave and ramp control bits: 0 stopped, 1 stop, 2 16-bit samples (wave)
// or roll-over (ramp), 3 loop, 4 bidirectional, 5 interrupt, 6 decreasing,
// 7 interrupt pending. Wave positions have 9 fraction bits, volumes 10.
#include "sound/gus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "machine/dma.h"
#include "machine/inout.h"
#include "machine/pic.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "shell/autoexec.h"
#include "sound/mixer.h"
#include "sound/sblaster.h"

namespace {

// Emulates the card as a register file behind I/O ports, with up to 32 voices playing from 1 MB of
// sample memory. A program picks a voice and a register, then writes data, and ExecuteGlobRegister
// applies it to the voice or to the card state in myGUS. The mixer pulls through GUS_CallBack,
// where the active voices add their samples into shared sums. Voices, timers and DMA record their
// interrupts in myGUS, and these reach the PIC on irq1. The card must be started through register
// 4Ch before a write to 0Eh can switch the channel on.
constexpr uint32_t GUS_MEMSIZE = 1024 * 1024;
constexpr uint32_t GUS_MEMMASK = GUS_MEMSIZE - 1;
constexpr uint8_t GUS_VOICES = 32;
constexpr uint8_t GUS_MIN_VOICES = 14;
constexpr Bitu GUS_BUFFER = 16384;  // frames one pull renders
constexpr int VOLUME_LEVELS = 4096;
constexpr int32_t VOLUME_TOP = (VOLUME_LEVELS - 1) << 10;  // the highest level, 10 fraction bits
constexpr uint32_t WAVE_MASK = 0x1fffffff;  // 20 address bits, 9 fraction bits
constexpr double RATE_FACTOR = 1.619695497;  // us per frame per active voice
constexpr float TIMER_TICKS[2] = {0.080f, 0.320f};  // ms per count of timers 1 and 2
constexpr const char* TIMER_NAMES[2] = {"GUS timer 1", "GUS timer 2"};

// Wave and ramp control bits.
enum : uint8_t {
  // Either of the two low bits holds a wave or ramp still. WaveWrap and RampWrap set bit 0
  // themselves when an end is reached without looping.
  CTRL_STOPPED = 0x01,
  CTRL_STOP = 0x02,
  CTRL_16BIT = 0x04,     // wave control
  CTRL_ROLLOVER = 0x04,  // ramp control
  CTRL_LOOP = 0x08,
  CTRL_BIDIRECTIONAL = 0x10,
  CTRL_IRQ = 0x20,
  CTRL_DECREASING = 0x40,
  CTRL_IRQ_PENDING = 0x80,
};

// IRQ status bits.
enum : uint8_t {
  IRQ_TIMER1 = 0x04,
  IRQ_TIMER2 = 0x08,
  IRQ_WAVE = 0x20,
  IRQ_RAMP = 0x40,
  IRQ_DMA_TC = 0x80,
};

// DMA control bits (register 41h; bit 8 is the card's own).
enum : uint16_t {
  DMA_ENABLE = 0x01,
  DMA_TO_CHANNEL = 0x02,  // card memory to system memory
  DMA_WIDE_CHANNEL = 0x04,
  DMA_IRQ_ENABLE = 0x20,
  DMA_WIDE_DATA = 0x40,
  DMA_INVERT_SIGN = 0x80,
  DMA_TC_REACHED = 0x100,
};

// Attenuations of the 16 pan positions, in volume units.
constexpr uint32_t PAN_TABLE[16] = {4193280, 512084, 381012, 304340, 249940, 207744, 173268, 144118,
                                    118868,  96596,  76672,  58649,  42196,  27060,  13046,  0};

// A timer reports in two ways: reached is the flag polled at +008h, raiseirq lets it interrupt.
// masked holds back reached alone, not the interrupt.
struct GusTimer {
  uint8_t value;
  bool reached;
  bool raiseirq;
  bool masked;
  bool running;
  float delay;  // ms
};

// The card state.
struct GusCard {
  uint8_t reg_select;
  uint16_t reg_data;
  uint32_t dram_addr;
  uint16_t voice_select;
  uint16_t dma_control;
  uint16_t dma_addr;
  uint8_t timer_control;
  uint8_t sampling_control;
  uint8_t mix_control;
  uint8_t active_voices;
  uint32_t base_rate;
  GusTimer timers[2];
  Bitu base;  // the configured base port
  uint8_t dma1, dma2, irq1, irq2;
  bool running;
  bool dac_enabled;
  bool irq_enabled;
  // Set by a write to +000h and used up by the next write to +00Bh, so each change of IRQ or DMA
  // needs both writes, in that order.
  bool latch_armed;
  uint8_t irq_status;
  uint32_t active_mask;
  // The voice that register 8Fh reports next. CheckVoiceIrq moves it on from where it stands, so
  // voices with pending interrupts take turns.
  uint8_t irq_voice;
  // One pending bit per voice, bit n for voice n, here and in wave_irq. These bits are the source;
  // the wave and ramp bits of irq_status are rebuilt from them.
  uint32_t ramp_irq;
  uint32_t wave_irq;
};
GusCard myGUS;

// Host side of the card: memory, tables, the mixer channel, work buffers.
std::unique_ptr<uint8_t[]> gus_memory;
// Maps a 12-bit logarithmic level to a linear factor, 8192 at the top. Some 256 levels halve the
// factor, and the lowest entries truncate to 0, which is true silence.
int32_t vol_table[VOLUME_LEVELS];
MixerChannel* gus_chan = nullptr;
// 64 bits wide, because a single voice already reaches 8192 x 32768 = 2^28 and 32 of them 2^33.
int64_t mix_sums[GUS_BUFFER * 2];
int32_t mix_out[GUS_BUFFER * 2];
uint8_t dma_buffer[65536 * 2];  // the largest transfer: 64 K words

void CheckVoiceIrq();

// One voice.
class GUSChannels {
public:
  GUSChannels() = default;
  explicit GUSChannels(uint8_t num) : voice_number(num), irq_mask(1u << num) {}

  void WriteWaveCtrl(uint8_t val);
  void WriteRampCtrl(uint8_t val);
  void WritePan(uint8_t val);
  void UpdateVolumes();
  // Adds len frames of this voice into stereo 64-bit sums.
  void generateSamples(int64_t* stream, Bitu len);

  uint32_t wave_start = 0, wave_end = 0, wave_addr = 0, wave_add = 0;
  uint8_t wave_ctrl = 3;
  int32_t start_vol = 0, end_vol = 0, current_vol = 0, incr_vol = 0;
  uint8_t ramp_ctrl = 3;
  uint8_t pan_pos = 7;
  uint8_t voice_number = 0;
  uint32_t irq_mask = 0;
  uint32_t pan_left = 0, pan_right = 0;
  int32_t vol_left = 0, vol_right = 0;

private:
  // Interrupts met while generating, handed to the card after the pass
  // (the loop then touches nothing but the voice and its output).
  bool wave_hit = false, ramp_hit = false;

  template <bool WIDE, bool INTERPOLATE>
  void generate(int64_t* stream, Bitu len);
  // One step of the wave address and of the volume ramp; the wraps at
  // their ends, which are rare, out of line.
  void WaveUpdate();
  void WaveWrap(uint32_t next, int32_t over);
  void RampUpdate();
  void RampWrap(int32_t over);
};

GUSChannels guschan[GUS_VOICES];
GUSChannels* curchan = nullptr;  // none until a voice is selected

inline int32_t volume_at(int32_t level) {
  // Subtracting the pan attenuation can push the level below 0, so the clamp is what keeps the
  // table index within 0 to 4095.
  const int32_t index = std::clamp(level, 0, VOLUME_TOP) >> 10;
  return vol_table[index];
}

inline void GUSChannels::UpdateVolumes() {
  vol_left = volume_at(current_vol - int32_t(pan_left));
  vol_right = volume_at(current_vol - int32_t(pan_right));
}

void GUSChannels::WritePan(uint8_t val) {
  pan_pos = val & 0x0f;
  // The table is read from opposite ends for the two sides. Pan 0 gives left 0 and right 4193280,
  // which equals VOLUME_TOP and so silences the right side at every volume.
  pan_left = PAN_TABLE[15 - pan_pos];
  pan_right = PAN_TABLE[pan_pos];
  UpdateVolumes();
}

void GUSChannels::WriteWaveCtrl(uint8_t val) {
  const uint32_t before = myGUS.wave_irq;
  // Bit 7 is not kept in wave_ctrl. The pending state lives in myGUS.wave_irq, and reading
  // register 80h puts it back into the value.
  wave_ctrl = val & 0x7f;
  // Writing bits 5 and 7 together raises the voice's interrupt by hand; any other value withdraws
  // a pending one. WriteRampCtrl follows the same rule.
  if ((val & 0xa0) == 0xa0) myGUS.wave_irq |= irq_mask;
  else myGUS.wave_irq &= ~irq_mask;
  // The status is rebuilt only when the pending bit really changed, so rewriting the same control
  // value does not signal the PIC again.
  if (before != myGUS.wave_irq) CheckVoiceIrq();
}

void GUSChannels::WriteRampCtrl(uint8_t val) {
  const uint32_t before = myGUS.ramp_irq;
  ramp_ctrl = val & 0x7f;
  if ((val & 0xa0) == 0xa0) myGUS.ramp_irq |= irq_mask;
  else myGUS.ramp_irq &= ~irq_mask;
  if (before != myGUS.ramp_irq) CheckVoiceIrq();
}

void GUSChannels::WaveWrap(uint32_t next, int32_t over) {
  if (wave_ctrl & CTRL_IRQ) wave_hit = true;
  // Roll-over, taken from the ramp control, lets the voice run on past its end. The interrupt is
  // still noted, so a program can refill memory while the sound continues.
  if (ramp_ctrl & CTRL_ROLLOVER) {
    wave_addr = next & WAVE_MASK;
  } else if (wave_ctrl & CTRL_LOOP) {
    if (wave_ctrl & CTRL_BIDIRECTIONAL) wave_ctrl ^= CTRL_DECREASING;
    // The overshoot carries into the next lap to keep the pitch exact. With start 1000, end 2000
    // and a next position of 2010, over is 10: a plain loop resumes at 1010, a bidirectional one
    // turns round and resumes at 1990. The direction bit must flip before this test.
    const uint32_t wrapped = (wave_ctrl & CTRL_DECREASING) ? wave_end - uint32_t(over) : wave_start + uint32_t(over);
    wave_addr = wrapped & WAVE_MASK;
  } else {
    wave_ctrl |= CTRL_STOPPED;
    wave_addr = (wave_ctrl & CTRL_DECREASING) ? wave_start : wave_end;
  }
}

inline void GUSChannels::WaveUpdate() {
  // The distance past the boundary the voice runs to (0 when it lands on
  // it); the positions are below 2^29, so the difference fits.
  uint32_t next;
  int32_t over;
  if (wave_ctrl & CTRL_DECREASING) {
    next = wave_addr - wave_add;
    over = int32_t(wave_start - next);
  } else {
    // Both directions reduce to one signed distance, negative while the boundary lies ahead. At
    // 1990 with a step of 10 and an end of 2000, over is 0 and the wrap already happens.
    next = wave_addr + wave_add;
    over = int32_t(next - wave_end);
  }
  if (over < 0) wave_addr = next & WAVE_MASK;
  else WaveWrap(next, over);
}

void GUSChannels::RampWrap(int32_t over) {
  if (ramp_ctrl & CTRL_IRQ) ramp_hit = true;
  if (ramp_ctrl & CTRL_LOOP) {
    if (ramp_ctrl & CTRL_BIDIRECTIONAL) ramp_ctrl ^= CTRL_DECREASING;
    // Same carry as for the wave: a rise from 1000 to 2000 that arrives at 2030 resumes at 1030,
    // or at 1970 when bidirectional. The clamp matters when the step is larger than the whole
    // ramp.
    const int32_t wrapped = (ramp_ctrl & CTRL_DECREASING) ? end_vol - over : start_vol + over;
    current_vol = std::clamp(wrapped, 0, VOLUME_TOP);
  } else {
    ramp_ctrl |= CTRL_STOPPED;
    current_vol = (ramp_ctrl & CTRL_DECREASING) ? start_vol : end_vol;
  }
}

inline void GUSChannels::RampUpdate() {
  int32_t over;
  if (ramp_ctrl & CTRL_DECREASING) {
    current_vol -= incr_vol;
    over = start_vol - current_vol;
  } else {
    current_vol += incr_vol;
    over = current_vol - end_vol;
  }
  if (over >= 0) RampWrap(over);
  // The left and right factors are derived from current_vol, so they have to be refreshed after
  // each ramp step, wrapped or not.
  UpdateVolumes();
}

// A sample at memory position p (20 bits): 8-bit samples as 16-bit values;
// 16-bit samples lie in the 256 KB bank of p at twice its offset.
template <bool WIDE>
inline int32_t read_sample(const uint8_t* mem, uint32_t p) {
  if constexpr (WIDE) {
    // Bits 18 and 19 pick the bank and stay put while the lower 17 bits are doubled: 40010h
    // becomes 40020h. The result is even, so mem[at + 1] stays inside the 1 MB.
    const uint32_t at = ((p & 0x1ffff) << 1) | (p & 0xc0000);
    return int16_t(uint16_t(mem[at] | (mem[at + 1] << 8)));
  } else {
    // Scaling by 256 puts 8-bit samples on the 16-bit range, 80h becoming -32768, so the mixing
    // code needs no second case.
    return int8_t(mem[p]) * 256;
  }
}

template <bool WIDE>
inline int32_t read_next_sample(const uint8_t* mem, uint32_t p) {
  if constexpr (WIDE) {
    // The mask wraps the following sample from the end of memory to its start, so interpolation at
    // the last position reads nothing beyond the buffer.
    const uint32_t at = ((((p & 0x1ffff) << 1) | (p & 0xc0000)) + 2) & 0xffffe;
    return int16_t(uint16_t(mem[at] | (mem[at + 1] << 8)));
  } else {
    return int8_t(mem[(p + 1) & GUS_MEMMASK]) * 256;
  }
}

template <bool WIDE, bool INTERPOLATE>
void GUSChannels::generate(int64_t* stream, Bitu len) {
  const uint8_t* mem = gus_memory.get();
  const bool dac = myGUS.dac_enabled;
  for (Bitu i = 0; i < len; i++) {
    // Ends the pass early once wave and ramp have a stop bit in common. A stopped wave whose ramp
    // still runs is not skipped: it keeps adding its held sample while the volume moves.
    if (ramp_ctrl & wave_ctrl & 3) return;
    // A silent voice or a DAC that is off skips only the memory reads and the sum. Position and
    // ramp still advance below, so their interrupts arrive on time.
    if (dac && (vol_left || vol_right)) {
      const uint32_t p = wave_addr >> 9;
      int32_t sample = read_sample<WIDE>(mem, p);
      if constexpr (INTERPOLATE) {
        const int32_t next = read_next_sample<WIDE>(mem, p);
        // Linear interpolation over the 9 fraction bits: with sample 100, next 300 and fraction
        // 128, the result is 100 + (200 x 128 >> 9) = 150.
        sample += ((next - sample) * int32_t(wave_addr & 511)) >> 9;
      }
      stream[i * 2] += int64_t(vol_left) * sample;
      stream[i * 2 + 1] += int64_t(vol_right) * sample;
    }
    if (!(wave_ctrl & 3)) WaveUpdate();
    if (!(ramp_ctrl & 3)) RampUpdate();
  }
}

void GUSChannels::generateSamples(int64_t* stream, Bitu len) {
  // A step of 512 is one whole sample per frame. Below that the voice is stretched and
  // neighbouring frames would repeat samples, so only then is interpolation worth its second read.
  const bool interpolate = wave_add < 512;
  if (wave_ctrl & CTRL_16BIT) {
    if (interpolate) generate<true, true>(stream, len);
    else generate<true, false>(stream, len);
  } else {
    if (interpolate) generate<false, true>(stream, len);
    else generate<false, false>(stream, len);
  }
  // Only the pending bits are set here; the PIC is not signalled until GUS_CallBack calls
  // CheckVoiceIrq after the last voice.
  if (wave_hit) myGUS.wave_irq |= irq_mask;
  if (ramp_hit) myGUS.ramp_irq |= irq_mask;
  wave_hit = ramp_hit = false;
}

// ----------------------------------------------------------- interrupts

void CheckIrq() {
  // 9Fh leaves out the wave and ramp bits (60h), so the interrupt enable of register 4Ch governs
  // voices alone, while timer and DMA interrupts pass without it. Bit 3 of the mix control gates
  // them all.
  if ((myGUS.irq_status & (myGUS.irq_enabled ? 0xff : 0x9f)) && (myGUS.mix_control & 0x08))
    PIC_ActivateIRQ(myGUS.irq1);
}

void CheckVoiceIrq() {
  // Clears both voice bits first and sets them anew from the pending masks, so that acknowledging
  // the last voice also drops the status.
  myGUS.irq_status &= uint8_t(~(IRQ_WAVE | IRQ_RAMP));
  const uint32_t total = (myGUS.ramp_irq | myGUS.wave_irq) & myGUS.active_mask;
  if (!total) return;
  if (myGUS.ramp_irq) myGUS.irq_status |= IRQ_RAMP;
  if (myGUS.wave_irq) myGUS.irq_status |= IRQ_WAVE;
  CheckIrq();
  // The voice 8Fh reports: the next one with a pending bit.
  while (!(total & (1u << myGUS.irq_voice))) {
    // The search ends because total has at least one bit set among the active voices, and the
    // index returns to 0 on reaching active_voices.
    myGUS.irq_voice++;
    if (myGUS.irq_voice >= myGUS.active_voices) myGUS.irq_voice = 0;
  }
}

void GUS_TimerEvent(Bitu val) {
  GusTimer& timer = myGUS.timers[val];
  if (!timer.masked) timer.reached = true;
  if (timer.raiseirq) {
    myGUS.irq_status |= uint8_t(IRQ_TIMER1 << val);
    CheckIrq();
  }
  // The event rearms itself with the current delay, so a count written to register 46h or 47h
  // while the timer runs takes effect from the next period.
  if (timer.running) PIC_AddEvent(GUS_TimerEvent, timer.delay, val, TIMER_NAMES[val]);
}

// ----------------------------------------------------------------- DMA

void GUS_DMA_Callback(DmaChannel* chan, DMAEvent event);

void register_dma(bool on) {
  DmaChannel* chan = GetDMAChannel(myGUS.dma1);
  // The configured number may have no channel behind it; the card then simply works without DMA.
  if (!chan) return;
  if (on) chan->RegisterDeviceCallback(GUS_DMA_Callback);
  else chan->UnregisterDeviceCallback(GUS_DMA_Callback);
}

void GUS_DMA_Callback(DmaChannel* chan, DMAEvent event) {
  if (event != DMA_UNMASKED) return;
  uint32_t addr = myGUS.dma_addr;
  // For a 16-bit channel the address counts words within a bank: the low 13 bits double and the
  // top two stay. 4010h becomes 4020h, and after the shift by 4 below, byte address 40200h.
  if (myGUS.dma_control & DMA_WIDE_CHANNEL) addr = ((addr & 0x1fff) << 1) | (addr & 0xc000);
  addr <<= 4;
  uint8_t* mem = gus_memory.get();
  // The channel's count is one less than the units to move, so 0 means one unit and FFFFh the full
  // 65536 that dma_buffer is sized for.
  const Bitu units = Bitu(chan->currcnt) + 1;
  if (myGUS.dma_control & DMA_TO_CHANNEL) {
    const Bitu bytes = units << chan->DMA16;
    for (Bitu i = 0; i < bytes; i++) dma_buffer[i] = mem[(addr + i) & GUS_MEMMASK];
    chan->Write(units, dma_buffer);
  } else {
    const Bitu bytes = chan->Read(units, dma_buffer) << chan->DMA16;
    if (myGUS.dma_control & DMA_INVERT_SIGN) {
      // Flipping the top bit turns unsigned samples into signed ones. In 16-bit data that bit is
      // in the second byte of each pair, so the loop then starts at 1 and steps by 2.
      const Bitu step = (myGUS.dma_control & DMA_WIDE_DATA) ? 2 : 1;
      for (Bitu i = step - 1; i < bytes; i += step) dma_buffer[i] ^= 0x80;
    }
    for (Bitu i = 0; i < bytes; i++) mem[(addr + i) & GUS_MEMMASK] = dma_buffer[i];
  }
  // Kept above the 8 bits a program can write. Reading register 41h shows it as bit 6 and clears
  // it.
  myGUS.dma_control |= DMA_TC_REACHED;
  if (myGUS.dma_control & DMA_IRQ_ENABLE) {
    myGUS.irq_status |= IRQ_DMA_TC;
    if (myGUS.mix_control & 0x08) PIC_ActivateIRQ(myGUS.irq1);
  }
  // The whole block has moved in one go, so the hook is removed; another transfer needs a new
  // write to register 41h or 49h.
  chan->UnregisterDeviceCallback(GUS_DMA_Callback);
}

// ----------------------------------------------------------- registers

void set_active_voices(uint8_t h) {
  // The register holds the count less one: 0Dh gives 14 voices and 1Fh gives 32. Values outside
  // that range are pulled to its ends.
  myGUS.active_voices = std::clamp<uint8_t>(uint8_t((h & 0x3f) + 1), GUS_MIN_VOICES, GUS_VOICES);
  // 32 voices need their own case, since shifting a 32-bit value by 32 is undefined in C++.
  myGUS.active_mask = myGUS.active_voices == 32 ? 0xffffffffu : (1u << myGUS.active_voices) - 1;
  // Time per frame grows with the number of voices, so the rate falls: 14 voices give 44100 Hz and
  // 32 give 19294 Hz.
  myGUS.base_rate = uint32_t(1000000.0 / (myGUS.active_voices * RATE_FACTOR) + 0.5);
  if (!myGUS.base_rate || !myGUS.running) {
    gus_chan->Enable(false);
  } else {
    gus_chan->SetFreq(myGUS.base_rate);
    gus_chan->Enable(true);
  }
}

void GUSReset() {
  const uint8_t h = uint8_t(myGUS.reg_data >> 8);
  // Bit 0 set means run, clear means full reset. The first run write on a stopped card only starts
  // it, and bits 1 and 2 count from the second one on.
  if (h & 1) {
    if (myGUS.running) {
      myGUS.dac_enabled = (h & 2) != 0;
      myGUS.irq_enabled = (h & 4) != 0;
    } else {
      // Started with the DAC and interrupts off; a second write sets them.
      myGUS.reg_data = 0x100;
      myGUS.running = true;
      myGUS.dac_enabled = false;
      myGUS.irq_enabled = false;
    }
    return;
  }
  adlib_commandreg = 0x55;
  myGUS.dma_control = 0;
  // A transfer still waiting for its channel would otherwise write into sample memory after the
  // reset.
  register_dma(false);
  for (int t = 0; t < 2; t++) {
    GusTimer& timer = myGUS.timers[t];
    timer.running = timer.reached = timer.raiseirq = false;
    timer.value = 0xff;
    timer.delay = TIMER_TICKS[t];
  }
  myGUS.mix_control = 0x0b;
  myGUS.latch_armed = false;
  myGUS.irq_status = 0;
  for (GUSChannels& voice : guschan) {
    // The volume goes to 0 before WritePan, which recomputes the left and right factors from it
    // and so leaves the voice silent.
    voice.current_vol = 0;
    voice.WriteWaveCtrl(0x1);
    voice.WriteRampCtrl(0x1);
    voice.WritePan(0x7);
  }
  myGUS.irq_voice = 0;
  PIC_RemoveEvents(GUS_TimerEvent);
  gus_chan->Enable(false);
  myGUS.reg_data = 0;
  myGUS.running = myGUS.dac_enabled = myGUS.irq_enabled = false;
}

void ExecuteGlobRegister() {
  const uint16_t d = myGUS.reg_data;
  const uint8_t h = uint8_t(d >> 8);
  GUSChannels* voice = curchan;
  switch (myGUS.reg_select) {
  case 0x00:
    if (voice) voice->WriteWaveCtrl(h);
    break;
  case 0x01:
    // Dropping the lowest bit leaves 9 fraction bits, the format of the wave position: 0400h
    // becomes 512, one sample per frame.
    if (voice) voice->wave_add = uint32_t(d >> 1);
    break;
  case 0x02:
    if (voice) voice->wave_start = (voice->wave_start & 0xffff) | (uint32_t(d & 0x1fff) << 16);
    break;
  case 0x03:
    if (voice) voice->wave_start = (voice->wave_start & 0xffff0000u) | d;
    break;
  case 0x04:
    if (voice) voice->wave_end = (voice->wave_end & 0xffff) | (uint32_t(d & 0x1fff) << 16);
    break;
  case 0x05:
    if (voice) voice->wave_end = (voice->wave_end & 0xffff0000u) | d;
    break;
  case 0x06:
    // The top two bits divide the step by 1, 8, 64 or 512. 01h gives 1024, a full level per frame;
    // 41h gives 128, and C1h gives 2.
    if (voice) voice->incr_vol = ((h & 0x3f) << 10) >> (3 * (h >> 6));
    break;
  case 0x07:
    // The byte is the upper 8 bits of the 12-bit level, so 80h stands for level 800h, the same as
    // 8000h written to register 09h.
    if (voice) voice->start_vol = int32_t(h) << 14;
    break;
  case 0x08:
    if (voice) voice->end_vol = int32_t(h) << 14;
    break;
  case 0x09:
    if (voice) {
      voice->current_vol = int32_t(d >> 4) << 10;
      voice->UpdateVolumes();
    }
    break;
  case 0x0a:
    if (voice) voice->wave_addr = (voice->wave_addr & 0xffff) | (uint32_t(d & 0x1fff) << 16);
    break;
  case 0x0b:
    if (voice) voice->wave_addr = (voice->wave_addr & 0xffff0000u) | d;
    break;
  case 0x0c:
    if (voice) voice->WritePan(h);
    break;
  case 0x0d:
    if (voice) voice->WriteRampCtrl(h);
    break;
  case 0x0e:
    // The select follows the value written; programs select again before
    // their next access.
    myGUS.reg_select = h;
    set_active_voices(h);
    break;
  case 0x41:
    myGUS.dma_control = h;
    // Enabling only hooks the channel; the copy itself happens in GUS_DMA_Callback when the
    // channel reports that it is unmasked.
    register_dma((h & DMA_ENABLE) != 0);
    break;
  case 0x42:
    myGUS.dma_addr = d;
    break;
  case 0x43:
    myGUS.dram_addr = (myGUS.dram_addr & 0xf0000) | d;
    break;
  case 0x44:
    myGUS.dram_addr = (myGUS.dram_addr & 0xffff) | (uint32_t(h & 0x0f) << 16);
    break;
  case 0x45:
    myGUS.timer_control = h;
    myGUS.timers[0].raiseirq = (h & 0x04) != 0;
    if (!myGUS.timers[0].raiseirq) myGUS.irq_status &= uint8_t(~IRQ_TIMER1);
    myGUS.timers[1].raiseirq = (h & 0x08) != 0;
    if (!myGUS.timers[1].raiseirq) myGUS.irq_status &= uint8_t(~IRQ_TIMER2);
    break;
  case 0x46:
  case 0x47: {
    GusTimer& timer = myGUS.timers[myGUS.reg_select - 0x46];
    timer.value = h;
    // The timer counts up from the written value to 256: FFh lasts one count, 0.08 ms on timer 1,
    // and 00h lasts 256 counts, 20.48 ms.
    timer.delay = float(256 - h) * TIMER_TICKS[myGUS.reg_select - 0x46];
    break;
  }
  case 0x49:
    myGUS.sampling_control = h;
    register_dma((h & 0x01) != 0);
    break;
  case 0x4c:
    GUSReset();
    break;
  default:
    break;
  }
}

uint16_t ExecuteReadRegister() {
  const GUSChannels* voice = curchan;
  switch (myGUS.reg_select) {
  case 0x41: {
    // Bit 6 reads as terminal count reached rather than as the data width that was written. The
    // read also acknowledges: it clears that flag and the DMA interrupt status.
    const auto value = uint8_t((myGUS.dma_control & 0xbf) | ((myGUS.dma_control & DMA_TC_REACHED) >> 2));
    myGUS.dma_control &= 0xff;
    myGUS.irq_status &= uint8_t(~IRQ_DMA_TC);
    return uint16_t(value << 8);
  }
  case 0x42:
    return myGUS.dma_addr;
  case 0x45:
    return uint16_t(myGUS.timer_control << 8);
  case 0x49:
    return uint16_t(((myGUS.dma_control & 0xbf) | ((myGUS.irq_status & IRQ_DMA_TC) >> 1)) << 8);
  case 0x4c:
    return uint16_t((Bitu(myGUS.running) | Bitu(myGUS.dac_enabled) << 1 | Bitu(myGUS.irq_enabled) << 2) << 8);
  case 0x80:
    if (!voice) return 0x0300;
    return uint16_t((voice->wave_ctrl | ((myGUS.wave_irq & voice->irq_mask) ? CTRL_IRQ_PENDING : 0)) << 8);
  case 0x8d:
    if (!voice) return 0x0300;
    return uint16_t((voice->ramp_ctrl | ((myGUS.ramp_irq & voice->irq_mask) ? CTRL_IRQ_PENDING : 0)) << 8);
  case 0x8f: {
    const uint32_t mask = 1u << myGUS.irq_voice;
    // Bits 6 and 7 are active low: a cleared bit means the ramp or wave interrupt is pending.
    // Voice 3 with only a wave interrupt reads as 63h.
    uint8_t value = uint8_t(myGUS.irq_voice | 0x20);
    if (!(myGUS.ramp_irq & mask)) value |= 0x40;
    if (!(myGUS.wave_irq & mask)) value |= 0x80;
    myGUS.ramp_irq &= ~mask;
    myGUS.wave_irq &= ~mask;
    // The reported voice is now acknowledged, so this picks the next pending one. A handler can
    // read 8Fh repeatedly until bits 6 and 7 are both set.
    CheckVoiceIrq();
    return uint16_t(value << 8);
  }
  default:
    break;
  }
  if (voice) {
    switch (myGUS.reg_select) {
    case 0x82: return uint16_t(voice->wave_start >> 16);
    case 0x83: return uint16_t(voice->wave_start);
    // Undoes the scaling of the write to register 09h, bringing the 12-bit level back to the top
    // of the word with the low four bits zero.
    case 0x89: return uint16_t((voice->current_vol >> 6) & 0xfff0);
    case 0x8a: return uint16_t(voice->wave_addr >> 16);
    case 0x8b: return uint16_t(voice->wave_addr);
    default: break;
    }
  }
  return myGUS.reg_data;
}

// ---------------------------------------------------------------- ports

void write_timer_control(uint8_t val) {
  // With bit 7 set the write only clears the reached flags; its other bits are ignored, so running
  // timers carry on.
  if (val & 0x80) {
    myGUS.timers[0].reached = myGUS.timers[1].reached = false;
    return;
  }
  myGUS.timers[0].masked = (val & 0x40) != 0;
  myGUS.timers[1].masked = (val & 0x20) != 0;
  for (Bitu t = 0; t < 2; t++) {
    GusTimer& timer = myGUS.timers[t];
    if (val & (1u << t)) {
      // A timer that already runs is left alone. Queueing a second event would start another
      // self-renewing chain and make it fire twice per period.
      if (!timer.running) {
        PIC_AddEvent(GUS_TimerEvent, timer.delay, t, TIMER_NAMES[t]);
        timer.running = true;
      }
    } else if (timer.running) {
      PIC_RemoveSpecificEvents(GUS_TimerEvent, t);
      timer.running = false;
    }
  }
}

void write_latch(uint8_t val) {
  if (!myGUS.latch_armed) return;
  myGUS.latch_armed = false;
  if (myGUS.mix_control & 0x40) {
    constexpr uint8_t irqs[8] = {0, 2, 5, 3, 7, 11, 12, 15};
    // Table entries of 0 mean no change, so such a selection leaves the present IRQ in place. The
    // DMA branch treats its zeros the same way.
    if (irqs[val & 7]) myGUS.irq1 = irqs[val & 7];
  } else {
    constexpr uint8_t dmas[8] = {0, 1, 3, 5, 6, 7, 0, 0};
    if (dmas[val & 7] && dmas[val & 7] != myGUS.dma1) {
      // A transfer waiting on the old channel moves with the setting.
      const DmaChannel* before = GetDMAChannel(myGUS.dma1);
      // Must be asked before the channel is released and dma1 changed, as both steps lose the
      // answer.
      const bool waiting = before && before->callback == GUS_DMA_Callback;
      register_dma(false);
      myGUS.dma1 = dmas[val & 7];
      if (waiting) register_dma(true);
    }
  }
}

Bitu read_gus(Bitu port, Bitu iolen) {
  switch (port - myGUS.base) {
  case 0x6:
    return myGUS.irq_status;
  case 0x8: {
    uint8_t value = 0;
    if (myGUS.timers[0].reached) value |= 0x40;
    if (myGUS.timers[1].reached) value |= 0x20;
    // Bit 7 sums up the two flags: it is set when either timer has been reached.
    if (value & 0x60) value |= 0x80;
    if (myGUS.irq_status & IRQ_TIMER1) value |= 0x04;
    if (myGUS.irq_status & IRQ_TIMER2) value |= 0x02;
    return value;
  }
  case 0xa:
    return adlib_commandreg;
  case 0x102:
    return uint8_t(myGUS.voice_select);
  case 0x103:
    return myGUS.reg_select;
  case 0x104:
    // A byte read here still runs the whole register read, so the acknowledging registers 41h and
    // 8Fh take effect from this port as well as from +105h.
    return iolen == 2 ? ExecuteReadRegister() : ExecuteReadRegister() & 0xff;
  case 0x105:
    return ExecuteReadRegister() >> 8;
  case 0x107:
    return myGUS.dram_addr < GUS_MEMSIZE ? gus_memory[myGUS.dram_addr] : 0;
  default:
    return 0xff;
  }
}

void write_gus(Bitu port, Bitu val, Bitu iolen) {
  switch (port - myGUS.base) {
  case 0x0:
    myGUS.mix_control = uint8_t(val);
    myGUS.latch_armed = true;
    break;
  case 0x8:
    adlib_commandreg = uint8_t(val);
    break;
  case 0x9:
    write_timer_control(uint8_t(val));
    break;
  case 0xb:
    write_latch(uint8_t(val));
    break;
  case 0x102:
    // The mask keeps the index within the 32 entries of guschan.
    myGUS.voice_select = uint16_t(val & 0x1f);
    curchan = &guschan[myGUS.voice_select];
    break;
  case 0x103:
    myGUS.reg_select = uint8_t(val);
    myGUS.reg_data = 0;
    break;
  case 0x104:
    myGUS.reg_data = uint16_t(iolen == 2 ? val : val & 0xff);
    // A byte written here is only held as the low half; the write of the high half at +105h then
    // carries out the register. A word write does both at once.
    if (iolen == 2) ExecuteGlobRegister();
    break;
  case 0x105:
    myGUS.reg_data = uint16_t((myGUS.reg_data & 0x00ff) | ((val & 0xff) << 8));
    ExecuteGlobRegister();
    break;
  case 0x107:
    if (myGUS.dram_addr < GUS_MEMSIZE) gus_memory[myGUS.dram_addr] = uint8_t(val);
    break;
  default:
    break;
  }
}

constexpr IO_PortRange GUS_PORTS[] = {
    {0x000, 1, IO_MB, nullptr, write_gus, "GUS mix control"},
    {0x006, 1, IO_MB, read_gus, nullptr, "GUS IRQ status"},
    {0x008, 1, IO_MB, read_gus, write_gus, "GUS timer status / AdLib command"},
    {0x009, 1, IO_MB, nullptr, write_gus, "GUS timer control"},
    {0x00a, 1, IO_MB, read_gus, nullptr, "GUS AdLib command read"},
    {0x00b, 1, IO_MB, nullptr, write_gus, "GUS IRQ/DMA latch"},
    {0x102, 2, IO_MB, read_gus, write_gus, "GUS voice and register select"},
    {0x104, 1, IO_MB | IO_MW, read_gus, write_gus, "GUS register data"},
    {0x105, 1, IO_MB, read_gus, write_gus, "GUS register data high"},
    {0x107, 1, IO_MB, read_gus, write_gus, "GUS DRAM"},
};

class GUS final : public Module_base {
public:
  explicit GUS(Section* configuration) : Module_base(configuration) {
    // On either early return installed_ stays false, and the destructor then leaves the shared
    // state untouched.
    if (!IS_EGAVGA_ARCH()) return;
    auto* section = static_cast<Section_prop*>(configuration);
    if (!section->Get_bool("gus")) return;
    installed_ = true;
    myGUS = GusCard{};
    gus_memory = std::make_unique<uint8_t[]>(GUS_MEMSIZE);
    myGUS.base = Bitu(int(section->Get_hex("gusbase")));
    int dma = section->Get_int("gusdma");
    if (dma < 0 || dma >= 256) dma = 3;
    int irq = section->Get_int("gusirq");
    if (irq < 0 || irq >= 256) irq = 5;
    myGUS.dma1 = myGUS.dma2 = uint8_t(dma);
    myGUS.irq1 = myGUS.irq2 = uint8_t(irq);
    ports_.Install(GUS_PORTS, myGUS.base);

    // Volume: entry 4095 - i = 8192 / 1.002709201^i (0.0235 dB a step).
    for (int i = 0; i < VOLUME_LEVELS; i++) vol_table[VOLUME_LEVELS - 1 - i] = int32_t(8192.0 / std::pow(1.002709201, i));
    // Builds the voices with their number and interrupt bit. This has to precede GUSReset, whose
    // control writes use irq_mask.
    for (uint8_t v = 0; v < GUS_VOICES; v++) guschan[v] = GUSChannels(v);
    curchan = nullptr;
    // Installed with rate 0; set_active_voices gives the real rate once a program chooses its
    // voice count.
    gus_chan = channel_.Install(&GUS_CallBack, 0, "GUS");
    myGUS.reg_data = 0;
    // With reg_data at 0 this takes the full reset path, which already needs gus_chan to switch
    // the channel off.
    GUSReset();

    char line[64];
    // With the default settings this gives SET ULTRASND=240,3,3,5,5, where programs look for the
    // port, DMA and IRQ numbers.
    std::snprintf(line, sizeof(line), "SET ULTRASND=%03X,%u,%u,%u,%u", unsigned(myGUS.base), myGUS.dma1, myGUS.dma2,
                  myGUS.irq1, myGUS.irq2);
    autoexec_[0].Install(line);
    autoexec_[1].Install(std::string("SET ULTRADIR=") + section->Get_string("ultradir"));
  }

  ~GUS() override {
    if (!installed_) return;
    myGUS.reg_data = 0;
    // Runs while gus_chan and the voices are still in place, because the reset uses them; the
    // pointers are cleared only afterwards.
    GUSReset();
    register_dma(false);
    PIC_RemoveEvents(GUS_TimerEvent);
    for (GUSChannels& voice : guschan) voice = GUSChannels();
    curchan = nullptr;
    gus_chan = nullptr;
    myGUS = GusCard{};
    gus_memory.reset();
  }

private:
  IO_PortSet ports_;
  AutoexecObject autoexec_[2];
  MixerObject channel_;
  bool installed_ = false;
};

std::unique_ptr<GUS> gus_module;

}  // namespace

void GUS_CallBack(Bitu len) {
  // The work buffers hold 16384 frames, so a longer pull is cut to that length.
  if (len > GUS_BUFFER) len = GUS_BUFFER;
  std::fill_n(mix_sums, len * 2, 0);
  for (Bitu v = 0; v < myGUS.active_voices; v++) guschan[v].generateSamples(mix_sums, len);
  // 32 voices of 8192 x 32768 at most: 2^19 after the shift.
  const int shift = myGUS.dac_enabled ? 14 : 0;
  // One voice at full volume comes out near 16383, half of the 16-bit range. With the DAC off the
  // sums are all 0, so the missing shift changes nothing.
  for (Bitu i = 0; i < len * 2; i++) mix_out[i] = int32_t(mix_sums[i] >> shift);
  gus_chan->AddSamples_s32(len, mix_out);
  // Delivers the interrupts the voices collected during this pass, all together and after the last
  // one has finished.
  CheckVoiceIrq();
}

void GUS_RegisterSettings(Section_prop* secprop) {
  using Changeable = Property::Changeable;
  secprop->Add_bool("gus", Changeable::Idle, false)->Set_help("Enable the Gravis Ultrasound emulation.");
  Prop_hex* base = secprop->Add_hex("gusbase", Changeable::Idle, 0x240);
  const char* const bases[] = {"240", "220", "260", "280", "2a0", "2c0", "2e0", "300", nullptr};
  base->Set_values(bases);
  base->Set_help("The IO base address of the Gravis Ultrasound.");
  Prop_int* irq = secprop->Add_int("gusirq", Changeable::Idle, 5);
  const char* const irqs[] = {"5", "3", "7", "9", "10", "11", "12", nullptr};
  irq->Set_values(irqs);
  irq->Set_help("The IRQ number of the Gravis Ultrasound.");
  Prop_int* dma = secprop->Add_int("gusdma", Changeable::Idle, 3);
  const char* const dmas[] = {"3", "0", "1", "5", "6", "7", nullptr};
  dma->Set_values(dmas);
  dma->Set_help("The DMA channel of the Gravis Ultrasound.");
  secprop->Add_string("ultradir", Changeable::Idle, "C:\\ULTRASND")
      ->Set_help(
          "Path to Ultrasound directory. In this directory\n"
          "there should be a MIDI directory that contains\n"
          "the patch files for GUS playback. Patch sets used\n"
          "with Timidity should work fine.");
}

void GUS_Init(Section* section) {
  // The old card is destroyed before the new one is built. Both use the same myGUS, memory and
  // voices, and a later destructor would clear the new card's state.
  gus_module.reset();
  gus_module = std::make_unique<GUS>(section);
  section->AddDestroyFunction(&GUS_ShutDown, true);
}

void GUS_ShutDown(Section*) { gus_module.reset(); }
