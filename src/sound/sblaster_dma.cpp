// The Sound Blaster's DMA playback: transfers started by the DSP commands,
// data pulled in step with the mixer, 8- and 16-bit PCM (stereo frames
// split across pulls keep their odd sample), the three ADPCM formats, the
// block-end interrupt and auto-init reload, mask and unmask of the channel,
// and transfers that run silently while the speaker is off.
//
// Departures, each for a fault the plain design has:
// - The transfer rate and the 3 ms minimum are at least 1, so no event is
//   ever queued with a delay divided by 0 or a size of 0.
// - A silent transfer reads at most a sample buffer at a time: at the
//   highest rates (time constant 255, stereo) 3 ms of data outgrow it.
#include <cstring>

#include "machine/pic.h"
#include "runtime/host.h"
#include "sound/mixer.h"
#include "sound/sblaster_card.h"

namespace {

// DMA units per output sample for each mode, 1/16384.
constexpr Bitu mode_multiplier[7] = {0, 4096, 5461, 8192, 16384, 16384, 32768};

// ADPCM: the step for each index and the scale change it brings.
constexpr int8_t scaleMap2[24] = {0, 1, 0, -1, 1, 3, -1, -3, 2, 6, -2, -6, 4, 12, -4, -12, 8, 24, -8, -24, 16, 48, -16, -48};
// Odd codes go up one row of four steps and even codes go down one. The zeros in the first and
// last rows keep the scale inside the table.
constexpr int8_t adjustMap2[24] = {0, 4, 0, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 0, -4, 0};

constexpr int8_t scaleMap3[40] = {0, 1, 2,  3,  0, -1, -2,  -3,  1, 3,  5,  7,  -1, -3, -5,  -7,  2, 6,  10, 14,
                                  -2, -6, -10, -14, 4, 12, 20, 28, -4, -12, -20, -28, 5, 15, 25, 35, -5, -15, -25, -35};
// Rows are eight entries wide here, one half for each sign, so the scale moves by 8 and stays
// between 0 and 32.
constexpr int8_t adjustMap3[40] = {0, 0, 0, 8, 0, 0, 0, 8, -8, 0, 0, 8, -8, 0, 0, 8, -8, 0, 0, 8,
                                   -8, 0, 0, 8, -8, 0, 0, 8, -8, 0, 0, 8, -8, 0, 0, 0, -8, 0, 0, 0};

constexpr int8_t scaleMap4[64] = {0, 1, 2,  3,  4,  5,  6,  7,  0,  -1,  -2,  -3,  -4,  -5,  -6,  -7,
                                  1, 3, 5,  7,  9,  11, 13, 15, -1, -3,  -5,  -7,  -9,  -11, -13, -15,
                                  2, 6, 10, 14, 18, 22, 26, 30, -2, -6,  -10, -14, -18, -22, -26, -30,
                                  4, 12, 20, 28, 36, 44, 52, 60, -4, -12, -20, -28, -36, -44, -52, -60};
// With rows of 16, codes whose low three bits are 5 to 7 raise the scale, and 0 lowers it, between
// 0 and 48.
constexpr int8_t adjustMap4[64] = {0,   0, 0, 0, 0, 16, 16, 16, 0,   0, 0, 0, 0, 16, 16, 16, -16, 0, 0, 0, 0, 16,
                                   16,  16, -16, 0, 0, 0, 0, 16, 16, 16, -16, 0, 0, 0, 0, 16, 16, 16, -16, 0, 0, 0,
                                   0,   16, 16, 16, -16, 0, 0, 0, 0, 0,  0,  0,  -16, 0, 0, 0, 0, 0, 0, 0};

// The reference is the running sample and the scale is the offset of the current table row, so
// both must carry over from code to code. With 2-bit codes, reference 128 and scale 0, code 1 adds
// 1 and sets the scale to 4; a second code 1 reads entry 5, adds 3 and gives 132.
template <size_t N>
uint8_t decode_ADPCM(uint8_t sample, uint8_t& reference, Bitu& scale, const int8_t (&steps)[N],
                     const int8_t (&adjusts)[N]) {
  Bits index = Bits(sample) + Bits(scale);
  if (index < 0) index = 0;
  // The scale belongs to the caller, so the index is held inside the table whatever offset comes
  // in.
  if (index > Bits(N) - 1) index = Bits(N) - 1;
  Bits ref = Bits(reference) + steps[index];
  if (ref > 0xff) ref = 0xff;
  if (ref < 0) ref = 0;
  reference = uint8_t(ref);
  scale = Bitu(Bits(scale) + adjusts[index]) & 0xff;
  return reference;
}

// Emulated time in ms, the fraction of the millisecond in single precision.
double now_ms() { return double(PIC_Ticks) + double(PIC_TickIndex()); }

// The comparison relies on the order of DMA_MODES: both 16-bit modes come last, so aliased data
// raises the 16-bit interrupt even though it travels over an 8-bit channel.
void raise_block_irq() { SB_RaiseIRQ(sb.dma.mode >= DSP_DMA_16 ? SB_IRQ_16 : SB_IRQ_8); }

// The capacity of the sample buffer behind a kept sample, in DMA units.
Bitu buffer_units() {
  // A unit is a word on a 16-bit channel and a byte otherwise. With one sample kept, the room is
  // 1023 words for DSP_DMA_16, 2046 bytes for the aliased mode and 2047 bytes for 8-bit data.
  switch (sb.dma.mode) {
  case DSP_DMA_16:
    return DMA_BUFSIZE / 2 - sb.dma.remain_size;
  case DSP_DMA_16_ALIASED:
    return DMA_BUFSIZE - sb.dma.remain_size * 2;
  default:
    return DMA_BUFSIZE - sb.dma.remain_size;
  }
}

// A stereo pull ends on a whole frame; an odd sample waits at the start.
template <class T>
void keep_odd_sample(T* samples, Bitu total) {
  // Call this only after the samples have gone to the mixer, since it overwrites slot 0. Of 7
  // samples, 3 frames are played, sample 6 moves to slot 0 and the next read lands behind it.
  if (total & 1) {
    samples[0] = samples[total - 1];
    sb.dma.remain_size = 1;
  } else {
    sb.dma.remain_size = 0;
  }
}

}  // namespace

uint8_t decode_ADPCM_2_sample(uint8_t sample, uint8_t& reference, Bitu& scale) {
  return decode_ADPCM(sample, reference, scale, scaleMap2, adjustMap2);
}
uint8_t decode_ADPCM_3_sample(uint8_t sample, uint8_t& reference, Bitu& scale) {
  return decode_ADPCM(sample, reference, scale, scaleMap3, adjustMap3);
}
uint8_t decode_ADPCM_4_sample(uint8_t sample, uint8_t& reference, Bitu& scale) {
  return decode_ADPCM(sample, reference, scale, scaleMap4, adjustMap4);
}

// Call this after each change of sb.freq or the multiplier; event delays and block-end decisions
// use both results. 4-bit ADPCM at 11000 Hz has multiplier 8192, which gives 5500 bytes a second
// and a minimum of 16.
void DSP_UpdateTransferRate() {
  sb.dma.rate = (sb.freq * sb.dma.mul) >> SB_SH;
  if (!sb.dma.rate) sb.dma.rate = 1;
  sb.dma.min = (sb.dma.rate * 3) / 1000;
  if (!sb.dma.min) sb.dma.min = 1;
}

// Reads up to size units, turns them into samples for the channel, and then moves the block on.
// The mixer pull, the block-end event and the mask handler all come through here, so block
// accounting for audible data stays in one place.
void GenerateDMASound(Bitu size) {
  // The mask handler measures from this time how much has played since the last call.
  sb.dma.last_gen = now_ms();
  if (sb.dma.autoinit) {
    if (size > sb.dma.left) size = sb.dma.left;
  } else if (sb.dma.left <= sb.dma.min) {
    // A single-cycle block with no more than the minimum left is finished at once, even if less
    // was asked for: with 40 units left, a minimum of 66 and a request of 10, all 40 are taken.
    size = sb.dma.left;
  }
  const Bitu room = buffer_units();
  if (size > room) size = room;
  if (!sb.dma.chan) return;

  Bitu consumed = 0;
  switch (sb.dma.mode) {
  case DSP_DMA_2:
  case DSP_DMA_3:
  case DSP_DMA_4: {
    const Bitu read = sb.dma.chan->Read(size, sb.dma.buf.b8);
    Bitu i = 0;
    // The first byte after haveref is set is the starting sample itself, not codes. It yields no
    // output but still counts as consumed; if nothing was read, the flag waits for the next call.
    if (read && sb.adpcm.haveref) {
      sb.adpcm.haveref = false;
      sb.adpcm.reference = sb.dma.buf.b8[0];
      sb.adpcm.stepsize = 0;
      i = 1;
    }
    Bitu done = 0;
    uint8_t& ref = sb.adpcm.reference;
    Bitu& scale = sb.adpcm.stepsize;
    for (; i < read; i++) {
      const uint8_t b = sb.dma.buf.b8[i];
      if (sb.dma.mode == DSP_DMA_2) {
        // Codes are packed from the high bits down, and their order matters because each one
        // builds on the last: E4h decodes as 3, 2, 1, 0.
        MixTemp[done++] = decode_ADPCM_2_sample(b >> 6, ref, scale);
        MixTemp[done++] = decode_ADPCM_2_sample((b >> 4) & 3, ref, scale);
        MixTemp[done++] = decode_ADPCM_2_sample((b >> 2) & 3, ref, scale);
        MixTemp[done++] = decode_ADPCM_2_sample(b & 3, ref, scale);
      } else if (sb.dma.mode == DSP_DMA_3) {
        MixTemp[done++] = decode_ADPCM_3_sample(b >> 5, ref, scale);
        MixTemp[done++] = decode_ADPCM_3_sample((b >> 2) & 7, ref, scale);
        // Only two bits remain for the third code, so they become its upper bits with a 0 below:
        // B7h gives 5, 5 and 6.
        MixTemp[done++] = decode_ADPCM_3_sample(uint8_t((b & 3) << 1), ref, scale);
      } else {
        MixTemp[done++] = decode_ADPCM_4_sample(b >> 4, ref, scale);
        MixTemp[done++] = decode_ADPCM_4_sample(b & 0xf, ref, scale);
      }
    }
    sb.chan->AddSamples_m8(done, MixTemp);
    consumed = read;
    break;
  }
  case DSP_DMA_8: {
    if (sb.dma.stereo) {
      const Bitu read = sb.dma.chan->Read(size, sb.dma.buf.b8 + sb.dma.remain_size);
      const Bitu total = read + sb.dma.remain_size;
      if (sb.dma.sign)
        sb.chan->AddSamples_s8s(total / 2, reinterpret_cast<int8_t*>(sb.dma.buf.b8));
      else
        sb.chan->AddSamples_s8(total / 2, sb.dma.buf.b8);
      keep_odd_sample(sb.dma.buf.b8, total);
      consumed = read;
    } else {
      const Bitu read = sb.dma.chan->Read(size, sb.dma.buf.b8);
      if (sb.dma.sign)
        sb.chan->AddSamples_m8s(read, reinterpret_cast<int8_t*>(sb.dma.buf.b8));
      else
        sb.chan->AddSamples_m8(read, sb.dma.buf.b8);
      consumed = read;
    }
    break;
  }
  case DSP_DMA_16:
  case DSP_DMA_16_ALIASED: {
    const bool aliased = sb.dma.mode == DSP_DMA_16_ALIASED;
    int16_t* samples = sb.dma.buf.b16;
    if (sb.dma.stereo) {
      const Bitu read = sb.dma.chan->Read(size, reinterpret_cast<uint8_t*>(samples + sb.dma.remain_size));
      // The aliased channel counts bytes, so two units make one sample.
      const Bitu got = aliased ? read / 2 : read;
      const Bitu total = got + sb.dma.remain_size;
      if (sb.dma.sign)
        sb.chan->AddSamples_s16(total / 2, samples);
      else
        sb.chan->AddSamples_s16u(total / 2, reinterpret_cast<uint16_t*>(samples));
      keep_odd_sample(samples, total);
      consumed = aliased ? got * 2 : got;
    } else {
      const Bitu read = sb.dma.chan->Read(size, reinterpret_cast<uint8_t*>(samples));
      const Bitu got = aliased ? read / 2 : read;
      if (sb.dma.sign)
        sb.chan->AddSamples_m16(got, samples);
      else
        sb.chan->AddSamples_m16u(got, reinterpret_cast<uint16_t*>(samples));
      consumed = aliased ? got * 2 : got;
    }
    break;
  }
  default:
    sb.mode = MODE_NONE;
    return;
  }

  sb.dma.left = consumed < sb.dma.left ? sb.dma.left - consumed : 0;
  if (sb.dma.left) return;
  // An end event still queued for this block would otherwise fire inside the next one and pull
  // data early.
  PIC_RemoveEvents(END_DMA_Event);
  raise_block_irq();
  if (sb.dma.autoinit) {
    sb.dma.left = sb.dma.autosize;
    if (!sb.dma.left) sb.mode = MODE_NONE;
  } else if (sb.dma.singlesize) {
    // A length left waiting here was set for a single-cycle transfer requested during an auto-init
    // block. It starts now and is cleared so that it runs once.
    sb.dma.left = sb.dma.singlesize;
    sb.dma.singlesize = 0;
  } else {
    sb.mode = MODE_NONE;
    sb.dma.mode = DSP_DMA_NONE;
  }
}

void END_DMA_Event(Bitu val) { GenerateDMASound(val); }

// Reads the data and drops it, so the DMA position and the block interrupt advance as if it were
// played. While units remain, the event queues itself again.
void DMA_Silent_Event(Bitu val) {
  if (!sb.dma.chan) return;
  if (sb.dma.left < val) val = sb.dma.left;
  const Bitu units = sb.dma.chan->DMA16 ? DMA_BUFSIZE / 2 : DMA_BUFSIZE;
  if (val > units) val = units;
  const Bitu read = sb.dma.chan->Read(val, sb.dma.buf.b8);
  sb.dma.left = read < sb.dma.left ? sb.dma.left - read : 0;
  if (!sb.dma.left) {
    SB_RaiseIRQ(sb.dma.mode >= DSP_DMA_16 ? SB_IRQ_16 : SB_IRQ_8);
    if (sb.dma.autoinit) {
      sb.dma.left = sb.dma.autosize;
    } else {
      sb.mode = MODE_NONE;
      sb.dma.mode = DSP_DMA_NONE;
    }
  }
  if (sb.dma.left) {
    const Bitu bigger = sb.dma.left > sb.dma.min ? sb.dma.min : sb.dma.left;
    // The delay is the playing time of the next chunk: 66 units at 22050 a second take about 2.99
    // ms.
    PIC_AddEvent(DMA_Silent_Event, float(bigger) * 1000.0f / float(sb.dma.rate), bigger, "SB silent DMA");
  }
}

void DSP_ScheduleEnd() {
  if (!sb.dma.left) return;
  // The speaker switch silences only cards other than the SB16, which takes the audible path in
  // either state.
  if (sb.type != SBT_16 && !sb.speaker) {
    const Bitu n = sb.dma.left < sb.dma.min ? sb.dma.left : sb.dma.min;
    PIC_AddEvent(DMA_Silent_Event, float(n) * 1000.0f / float(sb.dma.rate), n, "SB silent DMA");
  } else if (sb.dma.left < sb.dma.min) {
    PIC_AddEvent(END_DMA_Event, float(sb.dma.left) * 1000.0f / float(sb.dma.rate), sb.dma.left, "SB DMA block end");
  }
}

void DSP_DMA_CallBack(DmaChannel* chan, DMAEvent event) {
  // Terminal count is ignored because block ends are found by counting sb.dma.left, not from the
  // DMA controller.
  if (chan != sb.dma.chan || event == DMA_REACHED_TC) return;
  if (event == DMA_MASKED) {
    if (sb.mode != MODE_DMA) return;
    // Catch up with what played since the last pull, but never to the end
    // of the block: masking raises no interrupt.
    Bitu step = sb.dma.mul >> SB_SH;
    if (!step) step = 1;
    // The reserve is two output samples' worth of units, at least 2; for 8-bit stereo, multiplier
    // 32768 makes it 4.
    step *= 2;
    if (sb.dma.left > step) {
      const double elapsed = now_ms() - sb.dma.last_gen;
      Bitu count = elapsed > 0 ? Bitu(elapsed * double(sb.dma.rate) / 1000.0) : 0;
      if (count > sb.dma.min) count = sb.dma.min;
      if (count > sb.dma.left - step) count = sb.dma.left - step;
      // Here GenerateDMASound would take the whole rest of the block and raise the interrupt, so
      // the catch-up is skipped.
      if (!sb.dma.autoinit && sb.dma.left <= sb.dma.min) count = 0;
      if (count) GenerateDMASound(count);
    }
    sb.mode = MODE_DMA_MASKED;
  } else if (event == DMA_UNMASKED) {
    // Only a masked transfer resumes; unmasking the channel leaves a paused one paused.
    if (sb.mode == MODE_DMA_MASKED && sb.dma.mode != DSP_DMA_NONE) {
      // This comes before the mode change, so a pull made during it still sees the masked mode and
      // gets silence.
      sb.chan->FillUp();
      sb.mode = MODE_DMA;
      DSP_ScheduleEnd();
    }
  } else {
    E_Exit("Unknown sblaster dma event");
  }
}

void DSP_DoDMATransfer(DMA_MODES mode, Bitu freq, bool autoinit, bool stereo) {
  sb.chan->FillUp();
  sb.irq.pending_8bit = false;
  sb.irq.pending_16bit = false;
  PIC_DeActivateIRQ(sb.hw.irq);
  if (mode < DSP_DMA_2 || mode > DSP_DMA_16_ALIASED) return;
  sb.dma.mul = mode_multiplier[mode];
  // A single-cycle start while an auto-init block runs keeps that block.
  const bool running = sb.mode == MODE_DMA || sb.mode == MODE_DMA_PAUSE || sb.mode == MODE_DMA_MASKED;
  // When the running block is kept, singlesize stays set, and GenerateDMASound loads it once that
  // block ends, because autoinit is cleared below.
  if (autoinit || !(running && sb.dma.autoinit)) {
    if (autoinit) {
      sb.dma.left = sb.dma.autosize;
    } else {
      sb.dma.left = sb.dma.singlesize;
      sb.dma.singlesize = 0;
    }
  }
  sb.dma.autoinit = autoinit;
  sb.dma.mode = mode;
  sb.dma.stereo = stereo;
  if (stereo) sb.dma.mul *= 2;
  DSP_UpdateTransferRate();
  sb.chan->SetFreq(freq);
  PIC_RemoveEvents(END_DMA_Event);
  // The transfer starts out as masked. Registration reports the mask state at once, so an open
  // channel switches to MODE_DMA straight away; everything the callback uses must therefore be set
  // before this point.
  sb.mode = MODE_DMA_MASKED;
  DSP_RegisterDmaCallback(sb.dma.chan, DSP_DMA_CallBack);
}

void SBLASTER_CallBack(Bitu len) {
  switch (sb.mode) {
  case MODE_DAC:
    if (sb.dac.used) {
      sb.chan->AddStretched(sb.dac.used, sb.dac.data);
      sb.dac.used = 0;
    } else {
      sb.mode = MODE_NONE;
    }
    break;
  case MODE_DMA: {
    Bitu size = len * sb.dma.mul;
    // Rounds up so that the pull is not left short: 100 samples of 3-value ADPCM need 33.3 bytes,
    // so 34 are read.
    size = (size >> SB_SH) + ((size & SB_SH_MASK) ? 1 : 0);
    if (size > sb.dma.left) size = sb.dma.left;
    GenerateDMASound(size);
    break;
  }
  // Masked, paused and idle states all play silence and leave the block count untouched.
  default:
    sb.chan->AddSilence();
    break;
  }
}
