// The FM emulator back ends: address rules, data writes and sample
// generation per core. See adlib_backends.h.
#include "sound/adlib_backends.h"

#include <algorithm>

namespace {

// Samples one core call renders at most.
constexpr Bitu CHUNK = 1024;

}  // namespace

// ------------------------------------------------------- compatible, OPL2

namespace OPL2 {
uint32_t Handler::WriteAddr(uint32_t, uint8_t val) { return val; }
void Handler::WriteReg(uint32_t reg, uint8_t val) { chip_->adlib_write(reg, val); }
void Handler::Init(Bitu rate) { chip_->adlib_init(uint32_t(rate)); }

// Renders in pieces that fit the stack buffer, so one call meets the whole request: 2500 samples
// become runs of 1024, 1024 and 452.
void Handler::Generate(MixerChannel* chan, Bitu samples) {
  int16_t buf[CHUNK];
  while (samples > 0) {
    const Bitu todo = std::min(samples, CHUNK);
    chip_->adlib_getsample(buf, long(todo));
    chan->AddSamples_m16(todo, buf);
    samples -= todo;
  }
}
}  // namespace OPL2

// ------------------------------------------------------- compatible, OPL3

namespace OPL3 {
uint32_t Handler::WriteAddr(uint32_t port, uint8_t val) {
  uint32_t index = val;
  // The second bank opens only once bit 0 of register 105h is set. Number 05h passes regardless,
  // or a program could never reach 105h to set that bit. On port 38Ah, 20h selects 20h while the
  // bit is clear and 120h once it is set. Port 388h has its low two bits zero and stays in the
  // first bank.
  if ((port & 3) && (val == 0x05 || (chip_->adlibreg[0x105] & 1))) index += 0x100;
  return index;
}
void Handler::WriteReg(uint32_t reg, uint8_t val) { chip_->adlib_write(reg, val); }
void Handler::Init(Bitu rate) { chip_->adlib_init(uint32_t(rate)); }

void Handler::Generate(MixerChannel* chan, Bitu samples) {
  int16_t buf[CHUNK * 2];
  while (samples > 0) {
    const Bitu todo = std::min(samples, CHUNK);
    chip_->adlib_getsample(buf, long(todo));
    chan->AddSamples_s16(todo, buf);
    samples -= todo;
  }
}
}  // namespace OPL3

// ---------------------------------------------------------------- YM3812

namespace MAMEOPL2 {
Handler::~Handler() {
  // chip_ stays null until Init has run, so a handler destroyed before that has nothing to shut
  // down.
  if (chip_) ym3812_shutdown(chip_);
}
uint32_t Handler::WriteAddr(uint32_t, uint8_t val) { return val; }
void Handler::WriteReg(uint32_t reg, uint8_t val) {
  ym3812_write(chip_, 0, int(reg));
  ym3812_write(chip_, 1, val);
}
void Handler::Init(Bitu rate) { chip_ = ym3812_init(nullptr, 3600000, uint32_t(rate)); }

void Handler::Generate(MixerChannel* chan, Bitu samples) {
  int16_t buf[CHUNK];
  while (samples > 0) {
    const Bitu todo = std::min(samples, CHUNK);
    ym3812_update_one(chip_, buf, int(todo));
    chan->AddSamples_m16(todo, buf);
    samples -= todo;
  }
}
}  // namespace MAMEOPL2

// ---------------------------------------------------------------- YMF262

namespace MAMEOPL3 {
Handler::~Handler() {
  if (chip_) ymf262_shutdown(chip_);
}
uint32_t Handler::WriteAddr(uint32_t port, uint8_t val) {
  uint32_t reg = val;
  // Unlike OPL3::Handler, this needs the port's low two bits to be exactly 2. The mode bit is read
  // from the core, so Init has to come first.
  if ((port & 3) == 2 && (val == 0x05 || (chip_->opl3_mode & 1))) reg += 0x100;
  return reg;
}
void Handler::WriteReg(uint32_t reg, uint8_t val) {
  // Offset 2 latches a second-bank address, offset 0 a first-bank one, and the data follows
  // through offset 1 for both: 1A3h goes out as A3h at offset 2, then the value.
  ymf262_write(chip_, reg >= 0x100 ? 2 : 0, int(reg & 0xff));
  ymf262_write(chip_, 1, val);
}
void Handler::Init(Bitu rate) { chip_ = ymf262_init(nullptr, 14400000, int(rate)); }

void Handler::Generate(MixerChannel* chan, Bitu samples) {
  // The core fills one buffer per output, so all four need room, and the wired pair is interleaved
  // for the mixer afterwards.
  int16_t out[4][CHUNK];
  int16_t* bufs[4] = {out[0], out[1], out[2], out[3]};
  int16_t stereo[CHUNK * 2];
  while (samples > 0) {
    const Bitu todo = std::min(samples, CHUNK);
    ymf262_update_one(chip_, bufs, int(todo));
    // Outputs A and B are left and right; C and D are not wired.
    for (Bitu i = 0; i < todo; i++) {
      stereo[i * 2] = out[0][i];
      stereo[i * 2 + 1] = out[1][i];
    }
    chan->AddSamples_s16(todo, stereo);
    samples -= todo;
  }
}
}  // namespace MAMEOPL3

// ------------------------------------------------------------------ fast

namespace VLOPL {
uint32_t Handler::WriteAddr(uint32_t port, uint8_t val) { return chip_->WriteAddr(port, val); }
void Handler::WriteReg(uint32_t reg, uint8_t val) { chip_->WriteReg(reg, val); }
void Handler::Init(Bitu rate) {
  InitTables();
  chip_->Setup(uint32_t(rate));
}

void Handler::Generate(MixerChannel* chan, Bitu samples) {
  int32_t buf[BLOCK_SAMPLES * 2];
  const auto todo = uint32_t(std::min<Bitu>(samples, BLOCK_SAMPLES));
  // Tested anew for each block. Outside OPL3 mode a sample is one value, so it goes out as mono
  // and half of buf stays unused.
  if (chip_->opl3_active) {
    chip_->GenerateBlock3(todo, buf);
    chan->AddSamples_s32(todo, buf);
  } else {
    chip_->GenerateBlock2(todo, buf);
    chan->AddSamples_m32(todo, buf);
  }
}
}  // namespace VLOPL

namespace Adlib {
std::unique_ptr<Handler> MakeHandler(const std::string& oplemu, Mode mode) {
  if (oplemu == "compat") {
    // Only plain OPL2 fits the one-bank core. Dual OPL2 is mapped onto OPL3 banks and so shares
    // the OPL3 core below.
    if (mode == Mode::OPL2) return std::make_unique<OPL2::Handler>();
    return std::make_unique<OPL3::Handler>();
  }
  if (oplemu == "mame") {
    if (mode == Mode::OPL2) return std::make_unique<MAMEOPL2::Handler>();
    return std::make_unique<MAMEOPL3::Handler>();
  }
  // Any unrecognised name ends here, so the result is never null. Dual OPL2 passes false, as plain
  // OPL2 does.
  return std::make_unique<VLOPL::Handler>(mode == Mode::OPL3 || mode == Mode::OPL3_GOLD);
}
}  // namespace Adlib
