// The Sound Blaster Pro and SB16 mixer chip at base+4 (index) and base+5
// (data): 5-bit volumes turned into the volumes of the "SB", "FM" and
// "CDAUDIO" channels, the output stereo switch the DMA engine follows, and
// the IRQ and DMA select registers.
#include <cmath>

#include "sound/mixer.h"
#include "sound/sblaster_card.h"

namespace {

bool is_sb16() { return sb.type == SBT_16; }
bool is_sbpro() { return sb.type == SBT_PRO1 || sb.type == SBT_PRO2; }

// The low bit every 4-bit volume write sets: 1 on the SB16, 3 otherwise.
uint8_t low_bits() { return is_sb16() ? 1 : 3; }

// The high nibble is left and the low nibble right, each widened to 5 bits. F0h gives 31 and 3, or
// 31 and 1 on the SB16. With low bits of 3, nibbles Ah and Bh both become 23.
void set_pair(uint8_t* vol, uint8_t val) {
  vol[0] = uint8_t(((val & 0xf0) >> 3) | low_bits());
  vol[1] = uint8_t(((val & 0x0f) << 1) | low_bits());
}

void set_both(uint8_t* vol, uint8_t val) { vol[0] = vol[1] = uint8_t(((val & 0x0f) << 1) | low_bits()); }

// Undoes set_pair by dropping bit 0 of each volume, so a stored 31 reads back as Fh.
uint8_t read_pair(const uint8_t* vol) {
  uint8_t ret = uint8_t(((vol[0] & 0x1e) << 3) | ((vol[1] & 0x1e) >> 1));
  if (is_sbpro()) ret |= 0x11;
  return ret;
}

// Turns a volume of 0 to 31 into a linear gain by counting steps below full. Volume 23 is 8 steps
// down: 7 dB on the Pro, a gain of about 0.45, but 16 dB on other cards, about 0.16. Only the Pro
// branch reaches true silence, below volume 4.
float calc_vol(uint8_t amount) {
  const int count = 31 - int(amount);
  float db = float(count);
  if (is_sbpro()) {
    if (count == 0) return 1.0f;
    if (count > 27) return 0.0f;
    if (count < 16) db -= 1.0f;
    else if (count > 16) db += 1.0f;
    if (count == 24) db += 2.0f;
  } else {
    db *= 2.0f;
    if (count > 20) db -= 1.0f;
  }
  return std::pow(10.0f, -0.05f * db);
}

void set_volume(const char* name, const uint8_t* vol, float master_left, float master_right) {
  // A channel that does not exist is skipped. Multiplying the two gains adds their attenuations in
  // dB.
  if (MixerChannel* chan = MIXER_FindChannel(name))
    chan->SetVolume(master_left * calc_vol(vol[0]), master_right * calc_vol(vol[1]));
}

// The SB16's one-register volumes 30h-3Ah, in register order.
uint8_t* sb16_volume(uint8_t index) {
  // The index must be 30h to 3Ah; both callers check this first, as nothing here does.
  uint8_t* const regs[11] = {&sb.mixer.master[0], &sb.mixer.master[1], &sb.mixer.dac[0], &sb.mixer.dac[1],
                             &sb.mixer.fm[0],     &sb.mixer.fm[1],     &sb.mixer.cda[0], &sb.mixer.cda[1],
                             &sb.mixer.lin[0],    &sb.mixer.lin[1],    &sb.mixer.mic};
  return regs[index - 0x30];
}

void stereo_change(bool stereo) {
  // Without this test, writing the same setting twice would double or halve the multiplier again.
  if (stereo == sb.dma.stereo) return;
  if (stereo) {
    // A frame now holds two samples, so the channel runs at half the DSP rate while each output
    // sample takes twice the units: 22050 Hz becomes 11025 Hz.
    if (sb.chan) sb.chan->SetFreq(sb.freq / 2);
    sb.dma.mul *= 2;
  } else {
    if (sb.chan) sb.chan->SetFreq(sb.freq);
    sb.dma.mul /= 2;
  }
  DSP_UpdateTransferRate();
  sb.dma.stereo = stereo;
}

}  // namespace

void CTMIXER_UpdateVolumes() {
  // While disabled, register writes are still stored but the channel volumes stay as they are.
  if (!sb.mixer.enabled) return;
  const float m0 = calc_vol(sb.mixer.master[0]);
  const float m1 = calc_vol(sb.mixer.master[1]);
  set_volume("SB", sb.mixer.dac, m0, m1);
  set_volume("FM", sb.mixer.fm, m0, m1);
  set_volume("CDAUDIO", sb.mixer.cda, m0, m1);
}

void CTMIXER_Reset() {
  for (uint8_t* vol : {sb.mixer.fm, sb.mixer.cda, sb.mixer.dac, sb.mixer.master}) vol[0] = vol[1] = 31;
  CTMIXER_UpdateVolumes();
}

// Cases that break have changed a volume that a channel uses and go on to CTMIXER_UpdateVolumes;
// the others return directly.
void CTMIXER_Write(uint8_t val) {
  const uint8_t index = sb.mixer.index;
  switch (index) {
  case 0x00:
    CTMIXER_Reset();
    return;
  case 0x02:
    set_both(sb.mixer.master, val);
    break;
  case 0x04:
    set_pair(sb.mixer.dac, val);
    break;
  case 0x06:
    set_both(sb.mixer.fm, val);
    break;
  case 0x08:
    set_both(sb.mixer.cda, val);
    break;
  case 0x0a:
    sb.mixer.mic = uint8_t(((val & 7) << 2) | low_bits());
    return;
  case 0x0e:
    sb.mixer.stereo = (val & 0x02) != 0;
    sb.mixer.filtered = (val & 0x20) != 0;
    stereo_change(sb.mixer.stereo);
    return;
  case 0x22:
    set_pair(sb.mixer.master, val);
    break;
  case 0x26:
    set_pair(sb.mixer.fm, val);
    break;
  case 0x28:
    set_pair(sb.mixer.cda, val);
    break;
  case 0x2e:
    set_pair(sb.mixer.lin, val);
    return;
  case 0x80:  // IRQ select: the lowest of bits 0-3 picks 2, 5, 7 or 10
    sb.hw.irq = (val & 1) ? 2 : (val & 2) ? 5 : (val & 4) ? 7 : (val & 8) ? 10 : SB_NO_IRQ;
    return;
  case 0x81:  // DMA select: the lowest bit of each half
    // Bit 2 names no channel and is ignored. A value of 22h selects channels 1 and 5.
    sb.hw.dma8 = (val & 1) ? 0 : (val & 2) ? 1 : (val & 8) ? 3 : SB_NO_DMA;
    sb.hw.dma16 = (val & 0x20) ? 5 : (val & 0x40) ? 6 : (val & 0x80) ? 7 : SB_NO_DMA;
    return;
  default:
    // These registers hold the volume in their top five bits, so all 32 levels can be set: F8h
    // stores 31.
    if (is_sb16() && index >= 0x30 && index <= 0x3a) {
      *sb16_volume(index) = uint8_t(val >> 3);
      if (index <= 0x37) break;  // line and mic reach no channel
      return;
    }
    if ((is_sbpro() && index == 0x0c) || (is_sb16() && index >= 0x3b && index <= 0x47)) sb.mixer.unhandled[index] = val;
    return;
  }
  CTMIXER_UpdateVolumes();
}

uint8_t CTMIXER_Read() {
  const uint8_t index = sb.mixer.index;
  switch (index) {
  case 0x00:
    return 0x00;
  case 0x02:
    // Only the top three bits of the left volume come back, in bits 1 to 3, so 31 reads as 0Eh.
    return uint8_t((sb.mixer.master[0] >> 1) & 0x0e);
  case 0x04:
    return read_pair(sb.mixer.dac);
  case 0x06:
    return uint8_t((sb.mixer.fm[0] >> 1) & 0x0e);
  case 0x08:
    return uint8_t((sb.mixer.cda[0] >> 1) & 0x0e);
  case 0x0a:
    return uint8_t((sb.mixer.mic >> 2) & (is_sb16() ? 7 : 6));
  case 0x0e:
    // Bits 0 and 4 always read as 1; with stereo on and the filter bit clear the result is 13h.
    return uint8_t(0x11 | (sb.mixer.stereo ? 0x02 : 0) | (sb.mixer.filtered ? 0x20 : 0));
  case 0x22:
    return read_pair(sb.mixer.master);
  case 0x26:
    return read_pair(sb.mixer.fm);
  case 0x28:
    return read_pair(sb.mixer.cda);
  case 0x2e:
    return read_pair(sb.mixer.lin);
  case 0x80:
    switch (sb.hw.irq) {
    case 2: case 9: return 0x01;  // one line on an AT
    case 5: return 0x02;
    case 7: return 0x04;
    case 10: return 0x08;
    default: return 0x00;  // no line the select register can name
    }
  case 0x81: {
    // Builds the select byte back from the current channels, so 1 and 5 read as 22h; a channel
    // without a bit adds nothing.
    uint8_t ret = 0;
    switch (sb.hw.dma8) {
    case 0: ret |= 0x01; break;
    case 1: ret |= 0x02; break;
    case 3: ret |= 0x08; break;
    default: break;
    }
    switch (sb.hw.dma16) {
    case 5: ret |= 0x20; break;
    case 6: ret |= 0x40; break;
    case 7: ret |= 0x80; break;
    default: break;
    }
    return ret;
  }
  case 0x82:
    // Bits 0 and 1 show which interrupt is pending, and reading them clears neither.
    return uint8_t((sb.irq.pending_8bit ? 0x01 : 0) | (sb.irq.pending_16bit ? 0x02 : 0) | (is_sb16() ? 0x20 : 0));
  default:
    if (index >= 0x30 && index <= 0x3a) {
      if (!is_sb16()) return 0x0a;
      return uint8_t(*sb16_volume(index) << 3);
    }
    if ((is_sbpro() && index == 0x0c) || (is_sb16() && index >= 0x3b && index <= 0x47)) return sb.mixer.unhandled[index];
    return 0x0a;
  }
}
