// The Sound Blaster module and its DSP: configuration, ports, the reset
// handshake, the command interpreter with its output queue, interrupts,
// the speaker switch, direct DAC output and the BLASTER line. DMA playback
// is in sblaster_dma.cpp, the mixer chip in sblaster_mixer.cpp.
//
// Departures, each for a fault the plain design has:
// - A command that needs the 8-bit DMA channel while none exists (the guest
//   cleared the DMA select register, or the setting names no channel) does
//   nothing: the transfer does not start, E2h and 24h answer no DMA.
// - A rate set by 41h/42h below 5000 Hz, the lowest the SB16 takes, is
//   5000 Hz: a rate of 0-2 gave the mixer a step of 0, which never ends.
// - Taking the card down also takes its callbacks off the DMA channels and
//   its events off the queue, so nothing reaches a card that is gone.
// - The write status is busy only for a few microseconds after each command
//   or parameter byte, as on a card: a status busy in runs of eight reads,
//   whatever the DSP did, kept programs that wait for a steady "ready"
//   waiting for ever.
// - A reset ends after 10 us, not 20: drivers look for the AAh after 17 us.
#include "sound/sblaster.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "machine/dma.h"
#include "machine/inout.h"
#include "machine/pic.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "shell/autoexec.h"
#include "sound/adlib.h"
#include "sound/gameblaster.h"
#include "sound/midi.h"
#include "sound/mixer.h"
#include "sound/sblaster_card.h"

// Collects the bytes a program writes to the DSP into commands, runs them, and queues the answers
// for it to read back. All state sits in the one global sb, which the DMA and mixer code share.
// write_sb passes bytes to DSP_DoWrite, which calls DSP_DoCommand once the last parameter is in;
// playback commands set a size and rate and then call DSP_DoDMATransfer. Interrupts pass through
// SB_RaiseIRQ and stay pending until the program reads the acknowledge port. The SBLASTER object
// fills sb and installs ports and channel, so it must exist before the DSP functions are used.
SB_INFO sb;
// Set here by adlib_gusforward when the OPL mode is none or cms, as OPL_Init is not called then.
uint8_t adlib_commandreg = 0;

namespace {

constexpr Bitu SB16_MIN_RATE = 5000;
// After a reset ends the DSP answers AAh within this time (ms); drivers
// look for it after as little as 17 us.
constexpr float DSP_RESET_DELAY_MS = 0.010f;
// A command or parameter byte keeps the write status busy this long (ms).
constexpr double DSP_WRITE_BUSY_MS = 0.003;

const char copyright_string[] = "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.";

// Parameter bytes per command: every type, then the SB16's own.
struct CommandLengths {
  // Indexed by the command byte; a length of 0 makes the command run as soon as it arrives.
  uint8_t other[256];
  uint8_t sb16[256];
};

// Commands not listed keep length 0 from the initializer. A new command with parameters needs an
// entry here, or it would run at once and its parameters would be taken as commands.
constexpr CommandLengths make_command_lengths() {
  CommandLengths t{};
  auto both = [&t](unsigned from, unsigned to, uint8_t len) {
    for (unsigned c = from; c <= to; c++) t.other[c] = t.sb16[c] = len;
  };
  both(0x10, 0x10, 1);
  both(0x14, 0x17, 2);
  both(0x24, 0x24, 2);
  both(0x38, 0x38, 1);
  both(0x40, 0x40, 1);
  both(0x41, 0x42, 2);
  both(0x48, 0x48, 2);
  both(0x74, 0x77, 2);
  both(0x80, 0x80, 2);
  both(0xe0, 0xe0, 1);
  both(0xe2, 0xe2, 1);
  both(0xe4, 0xe4, 1);
  auto sb16 = [&t](unsigned from, unsigned to, uint8_t len) {
    for (unsigned c = from; c <= to; c++) t.sb16[c] = len;
  };
  sb16(0x04, 0x04, 1);
  sb16(0x05, 0x05, 2);
  sb16(0x08, 0x08, 1);
  sb16(0x0e, 0x0e, 2);
  sb16(0x0f, 0x0f, 1);
  // A mode byte, then the length, low byte first.
  sb16(0xb0, 0xcf, 3);
  sb16(0xf9, 0xf9, 1);
  return t;
}
constexpr CommandLengths command_lengths = make_command_lengths();

// E2h identification: the value grows by one row per call.
constexpr int E2_incr_table[4][9] = {
    {0x01, -0x02, -0x04, 0x08, -0x10, 0x20, 0x40, -0x80, -106},
    {-0x01, 0x02, -0x04, 0x08, 0x10, -0x20, 0x40, -0x80, 165},
    {-0x01, 0x02, 0x04, -0x08, 0x10, -0x20, -0x40, 0x80, -151},
    {0x01, -0x02, 0x04, -0x08, -0x10, 0x20, -0x40, 0x80, 90},
};

bool is_sb16() { return sb.type == SBT_16; }
bool is_sbpro() { return sb.type == SBT_PRO1 || sb.type == SBT_PRO2; }
// Compares enum values, so it depends on the order of SB_TYPES.
bool is_sb2_or_above() { return sb.type > SBT_1; }

// Low byte first: FFh, 07h gives 2047, which the callers turn into a length of 2048.
Bitu parameter_word() { return Bitu(sb.dsp.in_data[0]) | Bitu(sb.dsp.in_data[1]) << 8; }

// Looks the channel up at each call, so a changed sb.hw.dma8 counts from the next command on. The
// result can be null and callers have to check it.
DmaChannel* channel_8bit() { return GetDMAChannel(sb.hw.dma8); }

// Delivers the E2h answer, one byte, as soon as the channel is unmasked. It clears its own
// callback, which also tells DSP_RegisterDmaCallback not to raise a request afterwards.
void DSP_E2_DMA_CallBack(DmaChannel* chan, DMAEvent event) {
  if (event != DMA_UNMASKED) return;
  uint8_t val = sb.e2.valadd;
  chan->callback = nullptr;
  chan->request = false;
  chan->Write(1, &val);
}

// Serves a recording command by writing silence, 80h in unsigned 8-bit samples, in pieces of up to
// 256 bytes: 600 bytes go as 256, 256 and 88. The whole block is written at once when the channel
// is unmasked, not at the sample rate.
void DSP_ADC_CallBack(DmaChannel* chan, DMAEvent event) {
  if (event != DMA_UNMASKED) return;
  uint8_t silence[256];
  std::memset(silence, 0x80, sizeof(silence));
  chan->callback = nullptr;
  chan->request = false;
  while (sb.dma.left) {
    const Bitu n = sb.dma.left < sizeof(silence) ? sb.dma.left : sizeof(silence);
    sb.dma.left -= n;
    if (chan->Write(n, silence) < n) break;  // the channel ran out
  }
  sb.dma.left = 0;
  // Raised even if the channel took fewer bytes than asked, so a program waiting for the end of
  // its recording goes on.
  SB_RaiseIRQ(SB_IRQ_8);
}

// Starts an 8-bit DMA command on the 8-bit channel, if there is one.
void start_8bit(DMA_MODES mode, bool autoinit, bool stereo) {
  sb.dma.chan = channel_8bit();
  if (!sb.dma.chan) return;
  // In mixer stereo sb.freq counts the bytes of both sides, so the rate per side is half: 43478
  // becomes 21739.
  DSP_DoDMATransfer(mode, sb.freq / (sb.mixer.stereo ? 2 : 1), autoinit, stereo);
}

// Common start of the one-block commands. The parameters hold the length minus one, so 0 means 1
// byte and FFFFh means 65536, which needs more than 16 bits.
void single_cycle(DMA_MODES mode) {
  sb.dma.sign = false;
  sb.dma.singlesize = uint32_t(1 + parameter_word());
  start_8bit(mode, false, sb.mixer.stereo);
}

// Sets the rate, also in the middle of a transfer. With no transfer active, or the same rate
// again, only sb.freq is stored, and the next transfer picks it up.
void DSP_ChangeRate(Bitu freq) {
  if (sb.freq != freq && sb.dma.mode != DSP_DMA_NONE) {
    // Filled up before the switch, so that sound due until now is still made at the old rate.
    sb.chan->FillUp();
    sb.chan->SetFreq(freq / (sb.mixer.stereo ? 2 : 1));
    // Has to be stored before DSP_UpdateTransferRate, which gets no rate passed to it.
    sb.freq = freq;
    DSP_UpdateTransferRate();
  }
  sb.freq = freq;
}

// Switches the source of the samples. The channel is filled up first, while the old mode still
// holds.
void DSP_ChangeMode(DSP_MODES mode) {
  if (sb.mode == mode) return;
  sb.chan->FillUp();
  sb.mode = mode;
}

// Decodes the SB16 commands B0h-CFh: bit 4 selects 16-bit samples and bit 2 auto-init. B6h is thus
// 16-bit auto-init, C0h 8-bit single-cycle.
void generic_dma(uint8_t cmd) {
  const bool sixteen = cmd & 0x10;
  const bool autoinit = cmd & 0x04;
  const uint8_t mode_byte = sb.dsp.in_data[0];
  sb.dma.sign = mode_byte & 0x10;
  const bool stereo = mode_byte & 0x20;
  uint32_t length = uint32_t(1 + (Bitu(sb.dsp.in_data[1]) | Bitu(sb.dsp.in_data[2]) << 8));
  DMA_MODES mode = DSP_DMA_8;
  if (!sixteen) {
    sb.dma.chan = channel_8bit();
  } else if (sb.hw.dma16 == SB_NO_DMA || !GetDMAChannel(sb.hw.dma16)) {
    // Without a 16-bit channel the samples travel over the 8-bit one. The length was counted in
    // 16-bit samples and now has to be in bytes, so 1024 becomes 2048.
    sb.dma.chan = channel_8bit();
    mode = DSP_DMA_16_ALIASED;
    length *= 2;
  } else {
    sb.dma.chan = GetDMAChannel(sb.hw.dma16);
    mode = DSP_DMA_16;
  }
  // Stored even when there is no channel to start on.
  if (autoinit)
    sb.dma.autosize = length;
  else
    sb.dma.singlesize = length;
  if (!sb.dma.chan) return;
  // Unlike in start_8bit, the rate is not halved for stereo here.
  DSP_DoDMATransfer(mode, sb.freq, autoinit, stereo);
}

// Runs the command in sb.dsp.cmd with its parameters in in_data. Each case must end in break and
// not return: the lines after the switch clear the command, and without them the next byte would
// be taken as a parameter.
void DSP_DoCommand() {
  const uint8_t* in = sb.dsp.in_data;
  switch (sb.dsp.cmd) {
  case 0x04:
    if (is_sb16()) {
      // Needs the upper four bits and bit 0 set: F1h and F9h start it, FAh does not.
      sb.asp_init_in_progress = (in[0] & 0xf1) == 0xf1;
    } else {  // a DSP status some drivers look at
      DSP_FlushData();
      DSP_AddData(sb.type == SBT_2 ? 0x88 : is_sbpro() ? 0x7b : 0xff);
    }
    break;
  case 0x08:
    if (is_sb16() && in[0] == 0x03) DSP_AddData(0x18);
    break;
  case 0x0e:
    if (is_sb16()) sb.asp_regs[in[0]] = in[1];
    break;
  case 0x0f:
    if (is_sb16()) {
      // While the initialization runs, each read of register 83h returns the inverse of the one
      // before: 00h, FFh, 00h.
      if (sb.asp_init_in_progress && in[0] == 0x83) sb.asp_regs[0x83] = uint8_t(~sb.asp_regs[0x83]);
      DSP_AddData(sb.asp_regs[in[0]]);
    }
    break;
  case 0x10:  // direct DAC
    DSP_ChangeMode(MODE_DAC);
    // One sample fills two slots, left and right, so there must be room for both; when the buffer
    // is full the sample is dropped.
    if (sb.dac.used < DSP_DACSIZE - 1) {
      // Unsigned to signed: 80h becomes 0, FFh becomes 32512 and 00h becomes -32768.
      const int16_t sample = int16_t(int8_t(in[0] ^ 0x80) * 256);
      sb.dac.data[sb.dac.used++] = sample;
      sb.dac.data[sb.dac.used++] = sample;
    }
    break;
  case 0x14:
  case 0x15:
  // 91h has no parameter bytes of its own, so its length is what an earlier command such as 48h
  // left in in_data.
  case 0x91:
    single_cycle(DSP_DMA_8);
    break;
  case 0x16:
  case 0x17:
    // Marks that the ADPCM data opens with a reference byte. It is set before the transfer starts
    // so that the decoder finds it.
    if (sb.dsp.cmd == 0x17) sb.adpcm.haveref = true;
    single_cycle(DSP_DMA_2);
    break;
  case 0x1c:
  case 0x90:
    if (!is_sb2_or_above()) break;
    // Auto-init commands carry no length; the block size is the one stored by 48h.
    sb.dma.sign = false;
    start_8bit(DSP_DMA_8, true, sb.mixer.stereo);
    break;
  case 0x20:  // direct ADC
    DSP_AddData(0x7f);
    break;
  case 0x24: {  // single-cycle 8-bit ADC
    DmaChannel* chan = channel_8bit();
    if (!chan) break;
    // Set before registering, because the callback can run within that call and counts this down.
    sb.dma.left = 1 + parameter_word();
    sb.dma.sign = false;
    DSP_RegisterDmaCallback(chan, DSP_ADC_CallBack);
    break;
  }
  case 0x38:
    if (sb.midi) MIDI_RawOutByte(in[0]);
    break;
  case 0x40:
    // The parameter is a time constant: 165 gives 1000000 / 91 = 10989 Hz. The divisor runs from 1
    // to 256, so it is never zero.
    DSP_ChangeRate(1000000 / (256 - Bitu(in[0])));
    break;
  case 0x41:
  case 0x42: {
    if (!is_sb16()) break;
    // High byte first, the reverse of the lengths: ACh, 44h is 44100.
    const Bitu rate = Bitu(in[0]) << 8 | in[1];
    DSP_ChangeRate(rate < SB16_MIN_RATE ? SB16_MIN_RATE : rate);
    break;
  }
  case 0x48:
    if (is_sb2_or_above()) sb.dma.autosize = uint32_t(1 + parameter_word());
    break;
  case 0x74:
  case 0x75:
    if (sb.dsp.cmd == 0x75) sb.adpcm.haveref = true;
    single_cycle(DSP_DMA_4);
    break;
  case 0x76:
  case 0x77:
    if (sb.dsp.cmd == 0x77) sb.adpcm.haveref = true;
    single_cycle(DSP_DMA_3);
    break;
  case 0x7d:
    if (!is_sb2_or_above()) break;
    sb.adpcm.haveref = true;
    sb.dma.sign = false;
    start_8bit(DSP_DMA_4, true, false);
    break;
  case 0x80:  // silence of the given length, then the interrupt
    // 2205 samples at 22050 Hz give 100 ms. sb.freq is not zero here, as a reset and both rate
    // commands set it well above that.
    PIC_AddEvent(DSP_RaiseIRQEvent, float(1 + parameter_word()) * 1000.0f / float(sb.freq), 0, "SB silence");
    break;
  case 0xd0:
  case 0xd5:
    if (sb.dsp.cmd == 0xd5 && !is_sb16()) break;
    // Pauses the transfer and keeps its sizes and position. The pending block end is dropped, or
    // its interrupt would come during the pause.
    sb.mode = MODE_DMA_PAUSE;
    PIC_RemoveEvents(END_DMA_Event);
    break;
  case 0xd1:
    DSP_SetSpeaker(true);
    break;
  case 0xd3:
    DSP_SetSpeaker(false);
    break;
  case 0xd4:
  case 0xd6:
    if (sb.dsp.cmd == 0xd6 && !is_sb16()) break;
    // Only a paused transfer can be continued. Registering the callback again reports the
    // channel's present mask state, so an unmasked channel goes on at once.
    if (sb.mode == MODE_DMA_PAUSE) {
      sb.mode = MODE_DMA_MASKED;
      if (sb.dma.chan) DSP_RegisterDmaCallback(sb.dma.chan, DSP_DMA_CallBack);
    }
    break;
  case 0xd8:
    if (!is_sb2_or_above()) break;
    // Flushed first, so the program reads this answer and not bytes left from an earlier command.
    DSP_FlushData();
    DSP_AddData(sb.speaker ? 0xff : 0x00);
    break;
  case 0xd9:
    // Only clears the flag; the transfer itself is not stopped here.
    if (is_sb16()) sb.dma.autoinit = false;
    break;
  case 0xda:
    if (is_sb2_or_above()) sb.dma.autoinit = false;
    break;
  case 0xe0:
    DSP_FlushData();
    // Programs use this to detect a DSP: AAh comes back as 55h.
    DSP_AddData(uint8_t(~in[0]));
    break;
  case 0xe1: {
    DSP_FlushData();
    static constexpr uint8_t versions[8][2] = {{0, 0}, {1, 5}, {3, 0}, {2, 1}, {3, 2}, {0, 0}, {4, 5}, {0, 0}};
    // Major version, then minor, indexed by the numeric value of the type, so the rows must stay
    // in step with SB_TYPES.
    DSP_AddData(versions[sb.type][0]);
    DSP_AddData(versions[sb.type][1]);
    break;
  }
  case 0xe2: {
    DmaChannel* chan = channel_8bit();
    // Adds the entry of each set parameter bit plus the constant in column 8, with the rows taking
    // turns over four calls. After a reset valadd is AAh (170), so parameter 01h gives 170 + 1 -
    // 106 = 65, or 41h. The cast wraps negative sums into a byte.
    const int* row = E2_incr_table[sb.e2.count % 4];
    int value = sb.e2.valadd;
    for (int bit = 0; bit < 8; bit++)
      if ((in[0] >> bit) & 1) value += row[bit];
    value += row[8];
    sb.e2.valadd = uint8_t(value);
    sb.e2.count++;
    // Value and count advance even without a channel; only the delivery is left out.
    if (chan) DSP_RegisterDmaCallback(chan, DSP_E2_DMA_CallBack);
    break;
  }
  case 0xe3:
    DSP_FlushData();
    for (const char* c = copyright_string; *c; c++) DSP_AddData(uint8_t(*c));
    DSP_AddData(0);
    break;
  case 0xe4:
    // DSP_Reset does not touch this, so the value written survives a reset.
    sb.dsp.test_register = in[0];
    break;
  case 0xe8:
    DSP_FlushData();
    DSP_AddData(sb.dsp.test_register);
    break;
  case 0xf2:
    // The short delay lets the writing instruction finish before the interrupt arrives.
    PIC_AddEvent(DSP_RaiseIRQEvent, 0.01f, 0, "SB interrupt request");
    break;
  case 0xf3:
    if (is_sb16()) SB_RaiseIRQ(SB_IRQ_16);
    break;
  case 0xf8:
    DSP_FlushData();
    DSP_AddData(0);
    break;
  case 0xf9:
    if (!is_sb16()) break;
    switch (in[0]) {
    case 0x0e: DSP_AddData(0xff); break;
    case 0x0f: DSP_AddData(0x07); break;
    case 0x37: DSP_AddData(0x38); break;
    default: DSP_AddData(0x00); break;
    }
    break;
  default:
    if (sb.dsp.cmd >= 0xb0 && sb.dsp.cmd <= 0xcf && is_sb16()) generic_dma(sb.dsp.cmd);
    break;
  }
  sb.dsp.cmd = 0;
  sb.dsp.cmd_len = 0;
  sb.dsp.cmd_in_pos = 0;
}

// Takes one byte from the program. A cmd of 0 means that none is waiting, so the byte is a
// command; otherwise it is the next parameter. For 14h, FFh, 07h the command runs on the third
// byte and plays 2048 bytes.
void DSP_DoWrite(uint8_t val) {
  sb.dsp.write_busy_until = PIC_FullIndex() + DSP_WRITE_BUSY_MS;
  if (sb.dsp.cmd == 0) {
    sb.dsp.cmd = val;
    sb.dsp.cmd_len = is_sb16() ? command_lengths.sb16[val] : command_lengths.other[val];
    sb.dsp.cmd_in_pos = 0;
    if (!sb.dsp.cmd_len) DSP_DoCommand();
    return;
  }
  sb.dsp.in_data[sb.dsp.cmd_in_pos++] = val;
  if (sb.dsp.cmd_in_pos >= sb.dsp.cmd_len) DSP_DoCommand();
}

// A reset takes two writes: bit 0 set, then clear. The first resets the DSP and the second
// schedules DSP_FinishReset. The state check makes repeated writes of the same value harmless and
// ignores a 0 that follows no 1.
void DSP_DoReset(uint8_t val) {
  if ((val & 1) && sb.dsp.state != DSP_S_RESET) {
    DSP_Reset();
    sb.dsp.state = DSP_S_RESET;
  } else if (!(val & 1) && sb.dsp.state == DSP_S_RESET) {
    sb.dsp.state = DSP_S_RESET_WAIT;
    // Leaves at most one event queued, so the DSP answers a reset with a single AAh.
    PIC_RemoveEvents(DSP_FinishReset);
    PIC_AddEvent(DSP_FinishReset, DSP_RESET_DELAY_MS, 0, "SB DSP reset");
  }
}

// Takes the oldest byte from the output ring. When it is empty, the last byte read is returned
// again.
uint8_t DSP_ReadData() {
  if (sb.dsp.out.used) {
    sb.dsp.out.lastval = sb.dsp.out.data[sb.dsp.out.pos];
    sb.dsp.out.pos = (sb.dsp.out.pos + 1) % DSP_BUFSIZE;
    sb.dsp.out.used--;
  }
  return sb.dsp.out.lastval;
}

Bitu read_sb(Bitu port, Bitu /*iolen*/) {
  switch (port - sb.hw.base) {
  case 0x04:
    return sb.mixer.index;
  case 0x05:
    return CTMIXER_Read();
  case 0x0a:
    return DSP_ReadData();
  case 0x0c:  // write status: busy while resetting or taking a byte
    // Bit 7 set means busy: FFh tells the program to wait, 7Fh that it may write.
    if (sb.dsp.state != DSP_S_NORMAL) return 0xff;
    return PIC_FullIndex() < sb.dsp.write_busy_until ? 0xff : 0x7f;
  case 0x0e:
    // Reading the status also acknowledges the 8-bit interrupt. Until then SB_RaiseIRQ drops
    // further ones of this kind.
    if (sb.irq.pending_8bit) {
      sb.irq.pending_8bit = false;
      PIC_DeActivateIRQ(sb.hw.irq);
    }
    // Bit 7 set means a byte is waiting at base+0Ah.
    return sb.dsp.out.used ? 0xff : 0x7f;
  case 0x0f:
    // Acknowledges the 16-bit interrupt, so that SB_RaiseIRQ can raise the next one.
    sb.irq.pending_16bit = false;
    return 0xff;
  default:
    return 0xff;
  }
}

void write_sb(Bitu port, Bitu val, Bitu /*iolen*/) {
  const uint8_t v = uint8_t(val);
  switch (port - sb.hw.base) {
  case 0x04:
    sb.mixer.index = v;
    break;
  case 0x05:
    CTMIXER_Write(v);
    break;
  case 0x06:
    DSP_DoReset(v);
    break;
  case 0x0c:
    DSP_DoWrite(v);
    break;
  default:
    break;
  }
}

void adlib_gusforward(Bitu /*port*/, Bitu val, Bitu /*iolen*/) { adlib_commandreg = uint8_t(val); }

// The DSP's ports from the card's base (base+8 and base+9 are the FM
// part's); the mixer chip's index and data ports on the types that have it.
constexpr IO_PortRange dsp_ports[] = {
    {0x6, 2, IO_MB, read_sb, write_sb, "SB DSP reset"},
    {0xa, 6, IO_MB, read_sb, write_sb, "SB DSP data and status"},
};
constexpr IO_PortRange dsp_and_mixer_ports[] = {
    {0x4, 2, IO_MB, read_sb, write_sb, "SB mixer chip"},
    {0x6, 2, IO_MB, read_sb, write_sb, "SB DSP reset"},
    {0xa, 6, IO_MB, read_sb, write_sb, "SB DSP data and status"},
};
// An absolute port, so it is installed without the card's base.
constexpr IO_PortRange gus_forward_ports[] = {
    {0x388, 1, IO_MB, nullptr, adlib_gusforward, "AdLib command register"},
};

// Reads the card type and the FM type from the settings. An sbtype that matches no name counts as
// an SB16.
void Find_Type_And_Opl(Section_prop* config, SB_TYPES& type, OPL_Mode& opl_mode) {
  const char* sbtype = config->Get_string("sbtype");
  if (!strcasecmp(sbtype, "sb1")) type = SBT_1;
  else if (!strcasecmp(sbtype, "sb2")) type = SBT_2;
  else if (!strcasecmp(sbtype, "sbpro1")) type = SBT_PRO1;
  else if (!strcasecmp(sbtype, "sbpro2")) type = SBT_PRO2;
  else if (!strcasecmp(sbtype, "gb")) type = SBT_GB;
  else if (!strcasecmp(sbtype, "none")) type = SBT_NONE;
  else type = SBT_16;
  // An SB16 needs the second DMA controller, and an EGA or VGA machine; otherwise it becomes a
  // Sound Blaster Pro 2.
  if (type == SBT_16 && (!IS_EGAVGA_ARCH() || !SecondDMAControllerAvailable())) type = SBT_PRO2;

  const char* omode = config->Get_string("oplmode");
  if (!strcasecmp(omode, "none")) opl_mode = OPL_none;
  else if (!strcasecmp(omode, "cms")) opl_mode = OPL_cms;
  else if (!strcasecmp(omode, "opl2")) opl_mode = OPL_opl2;
  else if (!strcasecmp(omode, "dualopl2")) opl_mode = OPL_dualopl2;
  else if (!strcasecmp(omode, "opl3")) opl_mode = OPL_opl3;
  else if (!strcasecmp(omode, "opl3gold")) opl_mode = OPL_opl3gold;
  else {
    // Reached for "auto" and for names not listed above; the card type then decides the FM part.
    switch (type) {
    case SBT_GB: opl_mode = OPL_cms; break;
    case SBT_1:
    case SBT_2: opl_mode = OPL_opl2; break;
    case SBT_PRO1: opl_mode = OPL_dualopl2; break;
    case SBT_PRO2:
    case SBT_16: opl_mode = OPL_opl3; break;
    default: opl_mode = OPL_none; break;
    }
  }
}

// Ties the life of the card to one object: the constructor fills sb and connects the card to the
// machine, the destructor disconnects it again. Both work on the global sb, so two of these must
// not overlap.
class SBLASTER final : public Module_base {
public:
  explicit SBLASTER(Section* configuration) : Module_base(configuration) {
    auto* section = static_cast<Section_prop*>(configuration);
    // Drops everything a previous card left behind.
    sb = SB_INFO{};
    sb.hw.base = Bitu(section->Get_hex("sbbase"));
    sb.hw.irq = Bitu(section->Get_int("irq"));
    const int dma8 = section->Get_int("dma");
    const int dma16 = section->Get_int("hdma");
    // Out-of-range settings become 255, since a plain cast would wrap: 256 would turn into channel
    // 0.
    sb.hw.dma8 = uint8_t(dma8 < 0 || dma8 > 255 ? 255 : dma8);
    sb.hw.dma16 = uint8_t(dma16 < 0 || dma16 > 255 ? 255 : dma16);
    sb.mixer.enabled = section->Get_bool("sbmixer");
    sb.mixer.stereo = false;
    Find_Type_And_Opl(section, sb.type, oplmode_);

    switch (oplmode_) {
    case OPL_none:
      gus_forward_.Install(gus_forward_ports);
      break;
    case OPL_cms:
      gus_forward_.Install(gus_forward_ports);
      CMS_Init(section);
      break;
    case OPL_opl2:
      CMS_Init(section);
      OPL_Init(section, oplmode_);
      break;
    case OPL_dualopl2:
    case OPL_opl3:
    case OPL_opl3gold:
      OPL_Init(section, oplmode_);
      break;
    }
    // These types have no DSP, so sb.chan stays null and no DSP ports are installed.
    if (sb.type == SBT_NONE || sb.type == SBT_GB) return;

    sb.chan = channel_.Install(&SBLASTER_CallBack, 22050, "SB");
    sb.dsp.state = DSP_S_NORMAL;
    sb.dsp.out.lastval = 0xaa;
    sb.dma.chan = nullptr;

    // The first two card types have no mixer chip, so its ports are left out.
    if (sb.type == SBT_1 || sb.type == SBT_2)
      ports_.Install(dsp_ports, sb.hw.base);
    else
      ports_.Install(dsp_and_mixer_ports, sb.hw.base);
    std::memset(sb.asp_regs, 0, sizeof(sb.asp_regs));
    sb.asp_regs[5] = 0x01;
    sb.asp_regs[9] = 0xf8;

    // Comes after the channel is installed, because the reset also sets the channel's rate.
    DSP_Reset();
    CTMIXER_Reset();
    DSP_SetSpeaker(false);
    // The speaker commands do not switch the channel of an SB16, so it is enabled here once.
    if (sb.type == SBT_16) sb.chan->Enable(true);

    char line[64];
    // With the default settings this gives SET BLASTER=A220 I7 D1; an SB16 then adds H5, and the
    // type number follows as T.
    std::snprintf(line, sizeof(line), "SET BLASTER=A%3X I%d D%d", unsigned(sb.hw.base), int(sb.hw.irq),
                  int(sb.hw.dma8));
    std::string text = line;
    if (sb.type == SBT_16) text += " H" + std::to_string(int(sb.hw.dma16));
    text += " T" + std::to_string(int(sb.type));
    autoexec_line_.Install(text);

    sb.midi = MIDI_Available();
  }

  // Shuts down the FM parts that were started, then takes the DSP off the machine.
  ~SBLASTER() override {
    switch (oplmode_) {
    case OPL_none:
      break;
    case OPL_cms:
      CMS_ShutDown(m_configuration);
      break;
    case OPL_opl2:
      CMS_ShutDown(m_configuration);
      OPL_ShutDown(m_configuration);
      break;
    case OPL_dualopl2:
    case OPL_opl3:
    case OPL_opl3gold:
      OPL_ShutDown(m_configuration);
      break;
    }
    if (sb.type != SBT_NONE && sb.type != SBT_GB) DSP_Reset();
    // DSP_Reset removes the block end and reset events but not these two.
    PIC_RemoveEvents(DSP_RaiseIRQEvent);
    PIC_RemoveEvents(DMA_Silent_Event);
    // The callback is compared first, since another device may have taken over the channel.
    if (sb.dma.chan && sb.dma.chan->callback == DSP_DMA_CallBack) {
      sb.dma.chan->callback = nullptr;
      sb.dma.chan->request = false;
    }
    // The E2h and ADC callbacks are set without recording the channel in sb.dma.chan, and
    // sb.hw.dma8 may have changed since, so all eight channels are searched.
    for (uint8_t c = 0; c < 8; c++) {
      DmaChannel* chan = GetDMAChannel(c);
      if (chan && (chan->callback == DSP_E2_DMA_CallBack || chan->callback == DSP_ADC_CallBack)) {
        chan->callback = nullptr;
        chan->request = false;
      }
    }
    // Cleared because channel_ is destroyed right after this body. With type SBT_NONE,
    // SB_Get_Address reports no card.
    sb.chan = nullptr;
    sb.type = SBT_NONE;
  }

private:
  IO_PortSet ports_;
  IO_PortSet gus_forward_;
  AutoexecObject autoexec_line_;
  MixerObject channel_;
  // Kept so that the destructor shuts down the same parts the constructor started.
  OPL_Mode oplmode_ = OPL_none;
};

std::unique_ptr<SBLASTER> sblaster_module;

}  // namespace

// Both kinds share one IRQ line but have their own pending flags. A second interrupt of the same
// kind before the acknowledge is dropped.
void SB_RaiseIRQ(SB_IRQS type) {
  bool& pending = type == SB_IRQ_8 ? sb.irq.pending_8bit : sb.irq.pending_16bit;
  if (pending) return;
  pending = true;
  PIC_ActivateIRQ(sb.hw.irq);
}

void DSP_RaiseIRQEvent(Bitu) { SB_RaiseIRQ(SB_IRQ_8); }

// Empties the ring but keeps lastval, so a read after a flush still returns the last byte read.
void DSP_FlushData() {
  sb.dsp.out.used = 0;
  sb.dsp.out.pos = 0;
}

// Appends behind the newest byte, wrapping at the end of the ring. When it is full the new byte is
// dropped and the queued ones stay.
void DSP_AddData(uint8_t val) {
  if (sb.dsp.out.used >= DSP_BUFSIZE) return;
  sb.dsp.out.data[(sb.dsp.out.pos + sb.dsp.out.used) % DSP_BUFSIZE] = val;
  sb.dsp.out.used++;
}

// Second half of a reset, run as a timed event: the answer is queued and the DSP reports ready
// again.
void DSP_FinishReset(Bitu) {
  DSP_FlushData();
  DSP_AddData(0xaa);
  sb.dsp.state = DSP_S_NORMAL;
}

// Returns the DSP to its power-on values, for a guest reset as well as for setup and removal of
// the card. It leaves sb.dsp.state to the caller and does not change the speaker switch or the
// mixer chip. sb.chan and sb.dma.chan may be null here.
void DSP_Reset() {
  PIC_DeActivateIRQ(sb.hw.irq);
  if (sb.mode != MODE_NONE) {
    if (sb.chan) sb.chan->FillUp();
    sb.mode = MODE_NONE;
  }
  DSP_FlushData();
  sb.dsp.cmd = 0;
  sb.dsp.cmd_len = 0;
  sb.dsp.cmd_in_pos = 0;
  sb.dsp.write_busy_until = 0.0;
  PIC_RemoveEvents(DSP_FinishReset);

  sb.dma.left = 0;
  sb.dma.singlesize = 0;
  sb.dma.autosize = 0;
  sb.dma.stereo = false;
  sb.dma.sign = false;
  sb.dma.autoinit = false;
  sb.dma.mode = DSP_DMA_NONE;
  sb.dma.remain_size = 0;
  // Withdraws only the request; the callback stays on the channel.
  if (sb.dma.chan) sb.dma.chan->request = false;

  sb.freq = 22050;
  sb.dac.used = 0;
  sb.dac.last = 0;
  sb.e2.valadd = 0xaa;
  sb.e2.count = 0;
  sb.irq.pending_8bit = false;
  sb.irq.pending_16bit = false;
  if (sb.chan) sb.chan->SetFreq(22050);
  PIC_RemoveEvents(END_DMA_Event);
}

// An SB16 just records the switch, which D8h reads back; on the other types it also turns the
// mixer channel on or off.
void DSP_SetSpeaker(bool how) {
  if (sb.speaker == how) return;
  sb.speaker = how;
  if (sb.type == SBT_16) return;
  sb.chan->Enable(how);
  if (sb.speaker) {
    PIC_RemoveEvents(DMA_Silent_Event);
    // If less than the minimum chunk is left of the block, its end is scheduled here: 100 bytes at
    // a rate of 10000 end after 10 ms.
    if (sb.dma.left && sb.dma.left < sb.dma.min)
      PIC_AddEvent(END_DMA_Event, float(sb.dma.left) * 1000.0f / float(sb.dma.rate), sb.dma.left, "SB DMA block end");
  }
}

// Calls the callback at once with the present mask state, so a channel that is already unmasked is
// served without waiting for a change. A callback that finishes clears itself, and then no request
// is raised.
void DSP_RegisterDmaCallback(DmaChannel* chan, DMA_CallBack callback) {
  chan->callback = callback;
  callback(chan, chan->masked ? DMA_MASKED : DMA_UNMASKED);
  if (chan->callback) chan->request = true;
}

// Reports zeros and false when there is no card. The outputs are cleared first, so they are
// defined in either case.
bool SB_Get_Address(Bitu& sbaddr, Bitu& sbirq, Bitu& sbdma) {
  sbaddr = sbirq = sbdma = 0;
  if (sb.type == SBT_NONE) return false;
  sbaddr = sb.hw.base;
  sbirq = sb.hw.irq;
  sbdma = sb.hw.dma8;
  return true;
}

void SBLASTER_RegisterSettings(Section_prop* secprop) {
  using Changeable = Property::Changeable;
  Prop_string* sbtype = secprop->Add_string("sbtype", Changeable::Idle, "sb16");
  const char* const sbtypes[] = {"sb1", "sb2", "sbpro1", "sbpro2", "sb16", "gb", "none", nullptr};
  sbtype->Set_values(sbtypes);
  sbtype->Set_help("Type of Soundblaster to emulate. gb is Gameblaster.");
  Prop_hex* sbbase = secprop->Add_hex("sbbase", Changeable::Idle, 0x220);
  const char* const io_bases[] = {"220", "240", "260", "280", "2a0", "2c0", "2e0", "300", nullptr};
  sbbase->Set_values(io_bases);
  sbbase->Set_help("The IO address of the soundblaster.");
  Prop_int* irq = secprop->Add_int("irq", Changeable::Idle, 7);
  const char* const irqs[] = {"7", "5", "3", "9", "10", "11", "12", "2", nullptr};
  irq->Set_values(irqs);
  irq->Set_help("The IRQ number of the soundblaster.");
  // One list serves both DMA settings, so either accepts low and high channels.
  const char* const dmas[] = {"1", "5", "0", "3", "6", "7", nullptr};
  Prop_int* dma = secprop->Add_int("dma", Changeable::Idle, 1);
  dma->Set_values(dmas);
  dma->Set_help("The DMA number of the soundblaster.");
  Prop_int* hdma = secprop->Add_int("hdma", Changeable::Idle, 5);
  hdma->Set_values(dmas);
  hdma->Set_help("The High DMA number of the soundblaster.");
  secprop->Add_bool("sbmixer", Changeable::Idle, true)
      ->Set_help("Allow the soundblaster mixer to modify the Vorlen mixer.");
  Prop_string* oplmode = secprop->Add_string("oplmode", Changeable::Idle, "auto");
  const char* const oplmodes[] = {"auto", "cms", "opl2", "dualopl2", "opl3", "opl3gold", "none", nullptr};
  oplmode->Set_values(oplmodes);
  oplmode->Set_help("Type of OPL emulation. On 'auto' the mode is determined by sblaster type.");
  Prop_string* oplemu = secprop->Add_string("oplemu", Changeable::Idle, "default");
  const char* const oplemus[] = {"default", "compat", "fast", "mame", nullptr};
  oplemu->Set_values(oplemus);
  oplemu->Set_help("Provider for the OPL emulation. compat might provide better quality.");
  Prop_int* oplrate = secprop->Add_int("oplrate", Changeable::Idle, 44100);
  const char* const oplrates[] = {"44100", "49716", "48000", "32000", "22050", "16000", "11025", "8000", nullptr};
  oplrate->Set_values(oplrates);
  oplrate->Set_help("Sample rate of OPL music emulation. Use 49716 for highest quality (set the mixer rate accordingly).");
}

void SBLASTER_ShutDown(Section*) { sblaster_module.reset(); }

void SBLASTER_Init(Section* section) {
  // The old card must go first. Assigning directly would build the new one before destroying the
  // old, whose destructor would then clear the new card's sb.chan and type.
  sblaster_module.reset();
  sblaster_module = std::make_unique<SBLASTER>(section);
  section->AddDestroyFunction(&SBLASTER_ShutDown, true);
}
