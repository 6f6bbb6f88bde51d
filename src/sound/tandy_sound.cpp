// Tandy sound: the chip's ports and channel, and the Tandy DAC with its
// DMA playback (see tandy_sound.h).
#include "sound/tandy_sound.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

#include "machine/dma.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "sound/mixer.h"
#include "sound/sblaster.h"
#include "sound/sn76496.h"

namespace {

// Port writes drive a tone chip and a DMA-fed 8-bit DAC, and the mixer pulls samples from both
// through update callbacks. Everything works on one shared record, tandy, which the module's
// constructor wipes and fills and its destructor wipes again. Chip writes go straight to the chip
// object and wake its channel; the update callback puts the channel to sleep after a while without
// writes. DAC writes store register bits, which TandyDACModeChanged turns into a rate, a volume
// and a DMA channel. The DAC callback then reads through that channel until the end-of-transfer
// callback stops it and raises the IRQ.
constexpr uint32_t SOUND_CLOCK = 3579545;
constexpr Bitu CHIP_BUFFER = 2048;  // frames one chip pull renders
constexpr Bitu DAC_BUFFER = 1024;   // bytes one DAC pull reads
constexpr Bitu CHIP_IDLE_MS = 5000;
constexpr Bitu DAC_BASE = 0xc4;
constexpr Bitu DAC_IRQ = 7;
constexpr uint8_t DAC_DMA = 1;
constexpr LinearAddr BIOS_DAC_FLAG = 0x4d4;  // FFh: the BIOS sets up its DAC services

// The chips persist; the module picks one.
sn76496_device pcjr_chip(SOUND_CLOCK);
ncr8496_device tandy_chip(SOUND_CLOCK);

// Holds pointers only, so wiping the record frees nothing: the chips are static objects and the
// channels belong to the module's mixer objects.
struct TandySound {
  sn76496_base_device* chip;
  MixerChannel* chan;
  Bitu last_write;  // PIC_Ticks
  bool enabled;
  struct {
    bool enabled;
    Bitu base, irq, dma;  // as reported to the BIOS
    MixerChannel* chan;
    uint8_t mode;
    uint8_t control;
    uint16_t frequency;  // rate divisor, 12 bits
    uint8_t amplitude;   // 0-7
    bool transfer_done;
    uint8_t last_sample;
    DmaChannel* dma_chan;
  } dac;
};
TandySound tandy;

int16_t chip_buffer[CHIP_BUFFER];
uint8_t dac_buffer[DAC_BUFFER];

// The port is ignored, so both addresses of a range act alike. The time stamp restarts the idle
// count that SN76496Update checks.
void SN76496Write(Bitu, Bitu val, Bitu) {
  tandy.last_write = PIC_Ticks;
  if (!tandy.enabled) {
    tandy.chan->Enable(true);
    tandy.enabled = true;
  }
  tandy.chip->write(uint8_t(val & 0xff));
}

void SN76496Update(Bitu length) {
  // Clearing enabled along with the channel lets the next port write switch the channel on again.
  if (PIC_Ticks - tandy.last_write > CHIP_IDLE_MS) {
    tandy.enabled = false;
    tandy.chan->Enable(false);
    return;
  }
  // Keeps a larger request from running past the end of chip_buffer.
  length = std::min(length, CHIP_BUFFER);
  int16_t* outputs[2] = {chip_buffer, nullptr};
  tandy.chip->sound_stream_update(nullptr, nullptr, outputs, int(length));
  tandy.chan->AddSamples_m16(length, chip_buffer);
}

void TandyDAC_DMA_CallBack(DmaChannel*, DMAEvent event) {
  if (event != DMA_REACHED_TC) return;
  // Stops TandyDACUpdate from reading further; the flag is cleared again in TandyDACModeChanged.
  tandy.dac.transfer_done = true;
  PIC_ActivateIRQ(tandy.dac.irq);
}

// Applies the stored registers to the mixer channel, and does so only while mode bits 0-1 are 3.
// Writes made in another mode are kept and take effect once the mode becomes 3.
void TandyDACModeChanged() {
  if ((tandy.dac.mode & 3) != 3) return;
  tandy.dac.chan->FillUp();
  // A divisor of 0 would divide by zero, so the former rate and volume stay. A divisor of 1BFh
  // (447) gives 3579545 / 447 = 8007 Hz.
  if (tandy.dac.frequency) {
    tandy.dac.chan->SetFreq(SOUND_CLOCK / tandy.dac.frequency);
    const float volume = float(tandy.dac.amplitude) / 7.0f;
    tandy.dac.chan->SetVolume(volume, volume);
  }
  // Both DMA bits are needed. The DMA channel is looked up here, so dma_chan stays null until
  // playback by DMA is first started.
  if ((tandy.dac.mode & 0x0c) == 0x0c) {
    tandy.dac.transfer_done = false;
    tandy.dac.dma_chan = GetDMAChannel(uint8_t(tandy.dac.dma));
    if (tandy.dac.dma_chan) tandy.dac.dma_chan->RegisterDeviceCallback(TandyDAC_DMA_CallBack);
    tandy.dac.chan->Enable(true);
  }
}

void TandyDACWrite(Bitu port, Bitu val, Bitu) {
  const auto v = uint8_t(val);
  switch (port & 3) {
  case 0: {
    const uint8_t before = tandy.dac.mode;
    tandy.dac.mode = v;
    // Acts on a change of the play bits or when the DMA bits become both set. Going from 0Bh to
    // 0Fh starts DMA; writing 0Fh a second time does nothing.
    if ((v & 3) != (before & 3) || ((v & 0x0c) == 0x0c && (before & 0x0c) != 0x0c)) TandyDACModeChanged();
    break;
  }
  case 1:
    if ((tandy.dac.mode & 3) == 1) tandy.dac.control = v;
    break;
  case 2:
    // The divisor arrives in two halves and each write keeps the other half. BFh here and E1h at
    // the next port give divisor 1BFh and amplitude 7.
    tandy.dac.frequency = uint16_t((tandy.dac.frequency & 0xf00) | v);
    if (tandy.dac.mode & 3) TandyDACModeChanged();
    break;
  case 3:
    tandy.dac.frequency = uint16_t((tandy.dac.frequency & 0x0ff) | ((v & 0x0f) << 8));
    tandy.dac.amplitude = uint8_t(v >> 5);
    if (tandy.dac.mode & 3) TandyDACModeChanged();
    break;
  }
}

Bitu TandyDACRead(Bitu port, Bitu) {
  switch (port & 3) {
  // Bits 3 and 7 read back as 0, so mode 0Fh reads as 07h.
  case 0: return tandy.dac.mode & 0x77;
  case 2: return tandy.dac.frequency & 0xff;
  case 3: return Bitu(tandy.dac.amplitude << 5) | (tandy.dac.frequency >> 8);
  default: return 0xff;
  }
}

void TandyDACUpdate(Bitu length) {
  if (!tandy.dac.enabled || (tandy.dac.mode & 0x0c) != 0x0c) {
    tandy.dac.chan->AddSilence();
    return;
  }
  length = std::min(length, DAC_BUFFER);
  Bitu read = 0;
  DmaChannel* chan = tandy.dac.dma_chan;
  // The mask is tested on each pull, so a program can pause the DAC by masking its DMA channel.
  if (!tandy.dac.transfer_done && chan && !chan->masked) {
    read = chan->Read(length, dac_buffer);
    // The test keeps the index from going below 0 when nothing was read, and the older level then
    // stays.
    if (read) tandy.dac.last_sample = dac_buffer[read - 1];
  }
  // Fills whatever the DMA did not supply with the last level, so the output holds steady instead
  // of jumping. If 300 of 441 bytes arrive, the other 141 repeat byte 299.
  std::fill(dac_buffer + read, dac_buffer + length, tandy.dac.last_sample);
  tandy.dac.chan->AddSamples_m8(length, dac_buffer);
}

constexpr IO_PortRange CHIP_PORTS[] = {
    {0xc0, 2, IO_MB, nullptr, SN76496Write, "Tandy sound chip"},
};
constexpr IO_PortRange CHIP_HIGH_PORTS[] = {
    {0x1e0, 2, IO_MB, nullptr, SN76496Write, "Tandy sound chip (high)"},
};
constexpr IO_PortRange DAC_PORTS[] = {
    {0xc4, 4, IO_MB, TandyDACRead, TandyDACWrite, "Tandy DAC"},
};
constexpr IO_PortRange DAC_HIGH_PORTS[] = {
    {0x1e4, 4, IO_MB, nullptr, TandyDACWrite, "Tandy DAC (high)"},
};

// Ignores case; "auto", "off" and other words count as not on.
bool is_on(const char* value) { return !strcasecmp(value, "true") || !strcasecmp(value, "on"); }

// Ties the ports and mixer channels to one object's lifetime. An object whose settings turn the
// sound off still exists but has installed nothing.
class TANDYSOUND final : public Module_base {
public:
  explicit TANDYSOUND(Section* configuration) : Module_base(configuration) {
    auto* section = static_cast<Section_prop*>(configuration);
    Bitu sbport = 0, sbirq = 0, sbdma = 0;
    // The DAC is offered only when no Sound Blaster reports an address; the three values
    // themselves are not used.
    const bool dac_possible = !SB_Get_Address(sbport, sbirq, sbdma);
    // Flag and record are cleared before the settings are checked, so an early return leaves the
    // flag at 0 and TS_Get_Address reporting no DAC.
    mem_writeb(BIOS_DAC_FLAG, 0);
    tandy = TandySound{};
    tandy.chip = machine == MCH_PCJR ? static_cast<sn76496_base_device*>(&pcjr_chip) : &tandy_chip;

    const char* setting = section->Get_string("tandy");
    if (IS_TANDY_ARCH()) {
      if (!is_on(setting) && strcasecmp(setting, "auto") != 0) return;
    } else {
      if (!is_on(setting)) return;
      // The second controller's ports clash with the chip's.
      CloseSecondDMAController();
      if (dac_possible) {
        chip_high_ports_.Install(CHIP_HIGH_PORTS);
        dac_high_ports_.Install(DAC_HIGH_PORTS);
      }
    }
    // Set only past the early returns; the destructor relies on it to know whether there is
    // anything to undo.
    installed_ = true;
    const int rate = std::max(section->Get_int("tandyrate"), 8000);
    tandy.chan = chip_channel_.Install(&SN76496Update, Bitu(rate), "TANDY");
    chip_ports_.Install(CHIP_PORTS);
    if (dac_possible) {
      dac_ports_.Install(DAC_PORTS);
      tandy.dac.enabled = true;
      tandy.dac.chan = dac_channel_.Install(&TandyDACUpdate, Bitu(rate), "TANDYDAC");
      tandy.dac.base = DAC_BASE;
      tandy.dac.irq = DAC_IRQ;
      tandy.dac.dma = DAC_DMA;
    }
    mem_writeb(BIOS_DAC_FLAG, 0xff);
    // The order matters: device_start sets the output rate to half the clock, so the wanted rate
    // has to be set after it.
    tandy.chip->device_start();
    tandy.chip->convert_samplerate(rate);
    tandy.last_write = PIC_Ticks;
  }
  ~TANDYSOUND() override {
    if (!installed_) return;
    // Must come before the wipe, which loses the pointer. Otherwise the DMA channel would keep a
    // callback into a record that is no longer set up.
    if (tandy.dac.dma_chan) tandy.dac.dma_chan->UnregisterDeviceCallback(TandyDAC_DMA_CallBack);
    tandy = TandySound{};
  }

private:
  IO_PortSet chip_ports_;
  IO_PortSet chip_high_ports_;
  IO_PortSet dac_ports_;
  IO_PortSet dac_high_ports_;
  MixerObject chip_channel_;
  MixerObject dac_channel_;
  bool installed_ = false;
};

std::unique_ptr<TANDYSOUND> tandy_module;

}  // namespace

bool TS_Get_Address(Bitu& tsaddr, Bitu& tsirq, Bitu& tsdma) {
  // Zeroed first, so the outputs are defined on the false return as well.
  tsaddr = tsirq = tsdma = 0;
  if (!tandy.dac.enabled) return false;
  tsaddr = tandy.dac.base;
  tsirq = tandy.dac.irq;
  tsdma = tandy.dac.dma;
  return true;
}

void TANDYSOUND_RegisterSettings(Section_prop* secprop) {
  using Changeable = Property::Changeable;
  Prop_string* setting = secprop->Add_string("tandy", Changeable::Idle, "auto");
  const char* const values[] = {"auto", "on", "off", nullptr};
  setting->Set_values(values);
  setting->Set_help(
      "Enable Tandy Sound System emulation. For 'auto', emulation is present only if machine is set to 'tandy'.");
  Prop_int* rate = secprop->Add_int("tandyrate", Changeable::Idle, 44100);
  rate->Set_values(MIXER_RATES);
  rate->Set_help("Sample rate of the Tandy 3-Voice generation.");
}

void TANDYSOUND_Init(Section* section) {
  // The old module must go first. Assigning directly would build the new one while the old still
  // held its ports, and the old destructor would then wipe the record just filled.
  tandy_module.reset();
  tandy_module = std::make_unique<TANDYSOUND>(section);
  section->AddDestroyFunction(&TANDYSOUND_ShutDown, true);
}

// Does nothing when the module is already gone.
void TANDYSOUND_ShutDown(Section*) { tandy_module.reset(); }
