// The Game Blaster (see gameblaster.h): the chip ports base+0..3, the
// detection ports of a "gb" card, and the channel that switches itself off
// 10 s after the last write.
#include "sound/gameblaster.h"

#include <memory>
#include <strings.h>

#include "machine/inout.h"
#include "machine/pic.h"
#include "runtime/setup.h"
#include "sound/mixer.h"
#include "sound/saa1099.h"

namespace {

// Feeds port writes to two SAA1099 chips and adds their stereo output into one mixer channel. The
// port handlers and the mixer callback share the state in cms, which a CMS object sets up and
// clears again. A chip write stamps the time and wakes the channel; a pull renders both chips, or
// switches the channel off once writes have stayed away too long. CMS_Init has to run before the
// ports or the callback are used, because both rely on the chips and channel it creates.
constexpr uint32_t CMS_CLOCK = 7159090;
constexpr Bitu CMS_BUFFER = 2048;  // frames a pull can render
constexpr Bitu CMS_IDLE_MS = 10000;

struct GameBlaster {
  Bitu base;
  MixerChannel* chan;
  Bitu last_write;
  std::unique_ptr<saa1099_device> chips[2];
  uint8_t detect_register;
  int16_t work[2][2][CMS_BUFFER];  // chip, side
};
GameBlaster cms;

void write_cms(Bitu port, Bitu val, Bitu /*iolen*/) {
  // CMS_CallBack may have switched the channel off for idleness, so a write has to bring it back
  // before its sound can be pulled.
  if (!cms.chan->enabled) cms.chan->Enable(true);
  cms.last_write = PIC_Ticks;
  const uint8_t v = uint8_t(val);
  switch (port - cms.base) {
  case 0: cms.chips[0]->data_w(0, 0, v); break;
  case 1: cms.chips[0]->control_w(0, 0, v); break;
  case 2: cms.chips[1]->data_w(0, 0, v); break;
  case 3: cms.chips[1]->control_w(0, 0, v); break;
  }
}

void write_cms_detect(Bitu port, Bitu val, Bitu /*iolen*/) {
  const Bitu offset = port - cms.base;
  // Both offsets store into the same byte, which reads back at 0Ah and 0Bh: 5Ah written at offset
  // 6 reads as 5Ah at either. Writes to the other offsets are dropped.
  if (offset == 0x6 || offset == 0x7) cms.detect_register = uint8_t(val);
}

Bitu read_cms_detect(Bitu port, Bitu /*iolen*/) {
  switch (port - cms.base) {
  case 0x4: return 0x7f;
  case 0xa:
  case 0xb: return cms.detect_register;
  default: return 0xff;
  }
}

constexpr IO_PortRange chip_ports[] = {
    {0x0, 4, IO_MB, nullptr, write_cms, "Game Blaster chips"},
};
// A Game Blaster card of its own answers its detection ports.
constexpr IO_PortRange chip_and_detect_ports[] = {
    {0x0, 4, IO_MB, read_cms_detect, write_cms, "Game Blaster chips"},
    {0x4, 12, IO_MB, read_cms_detect, write_cms_detect, "Game Blaster detection"},
};

class CMS final : public Module_base {
public:
  explicit CMS(Section* configuration) : Module_base(configuration) {
    auto* section = static_cast<Section_prop*>(configuration);
    const int rate = section->Get_int("oplrate");
    // A zero or negative oplrate falls back to 44100, so that the chips and the channel get the
    // same positive rate.
    const Bitu sample_rate = rate > 0 ? Bitu(rate) : 44100;
    cms.base = Bitu(section->Get_hex("sbbase"));
    if (!strcasecmp(section->Get_string("sbtype"), "gb"))
      ports_.Install(chip_and_detect_ports, cms.base);
    else
      ports_.Install(chip_ports, cms.base);
    cms.chan = channel_.Install(&CMS_CallBack, sample_rate, "CMS");
    cms.last_write = PIC_Ticks;
    cms.detect_register = 0;
    for (auto& chip : cms.chips) {
      chip = std::make_unique<saa1099_device>(CMS_CLOCK);
      chip->m_sample_rate_setting = double(sample_rate);
      chip->device_start();
    }
  }
  ~CMS() override {
    cms.chan = nullptr;
    for (auto& chip : cms.chips) chip.reset();
  }

private:
  IO_PortSet ports_;
  MixerObject channel_;
};

std::unique_ptr<CMS> cms_module;

}  // namespace

void CMS_CallBack(Bitu len) {
  if (len > CMS_BUFFER) return;
  if (PIC_Ticks - cms.last_write > CMS_IDLE_MS) {
    cms.chan->Enable(false);
    return;
  }
  for (int c = 0; c < 2; c++) {
    int16_t* outputs[2] = {cms.work[c][0], cms.work[c][1]};
    cms.chips[c]->sound_stream_update(nullptr, nullptr, outputs, int(len));
  }
  auto* mixed = reinterpret_cast<int32_t*>(MixTemp);
  for (Bitu i = 0; i < len; i++) {
    // Two 16-bit samples can add up to 65534, past the 16-bit range, hence the 32-bit sums.
    mixed[i * 2] = int32_t(cms.work[0][0][i]) + cms.work[1][0][i];
    mixed[i * 2 + 1] = int32_t(cms.work[0][1][i]) + cms.work[1][1][i];
  }
  cms.chan->AddSamples_s32(len, mixed);
}

void CMS_Init(Section* sec) {
  // The old object must go first: its destructor clears the shared cms state, and would wipe what
  // a newer constructor had just set up.
  cms_module.reset();
  cms_module = std::make_unique<CMS>(sec);
}

void CMS_ShutDown(Section*) { cms_module.reset(); }
