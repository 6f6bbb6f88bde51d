/*
 * Builds one of six FM cores, passes register writes on in the form that core expects, and turns
 * its output into interleaved stereo doubles. The core chosen at construction fixes which chip
 * object in Impl exists, and each later switch on core_ relies on that match. Register writes
 * change the state of the chip and rendering advances it, so a program has to be written before
 * the frames that should sound it. Samples are converted without scaling, so levels stay those of
 * the core itself.
 */
#include "support/opl_cores.h"

#include <algorithm>

#include "sound/opl_compat.h"
#include "sound/opl_fast.h"
#include "sound/ym3812.h"
#include "sound/ymf262.h"

const char* OplCoreName(OplCore core) {
  switch (core) {
  case OplCore::FAST_OPL2: return "FastOpl2";
  case OplCore::FAST_OPL3: return "FastOpl3";
  case OplCore::COMPAT_OPL2: return "CompatOpl2";
  case OplCore::COMPAT_OPL3: return "CompatOpl3";
  case OplCore::YM3812: return "Ym3812";
  case OplCore::YMF262: return "Ymf262";
  }
  return "?";
}

// 14318180 / 288 is about 49716 Hz. The other two cores get clocks of 3600000 and 14400000 Hz in
// the constructor, which the chips' dividers of 72 and 288 both bring to 50000.
double OplCoreChipRate(OplCore core) {
  return (core == OplCore::YM3812 || core == OplCore::YMF262) ? 50000.0 : 14318180.0 / 288.0;
}

bool OplCoreIsOpl3(OplCore core) {
  return core == OplCore::FAST_OPL3 || core == OplCore::COMPAT_OPL3 || core == OplCore::YMF262;
}

// Just the one chip member that belongs to the core is set; the others stay null. The two raw
// pointers come from init functions and are owned here until the destructor shuts them down.
struct OplCoreDriver::Impl {
  std::unique_ptr<VLOPL::Chip> fast;
  std::unique_ptr<OPL2::Chip> compat2;
  std::unique_ptr<OPL3::Chip> compat3;
  FM_OPL* ym3812 = nullptr;
  YMF262::OPL3* ymf262 = nullptr;
  std::vector<int32_t> buf32;
  std::vector<int16_t> buf16[4];
};

OplCoreDriver::OplCoreDriver(OplCore core, uint32_t rate) : core_(core), impl_(std::make_unique<Impl>()) {
  switch (core) {
  case OplCore::FAST_OPL2:
  case OplCore::FAST_OPL3:
    VLOPL::InitTables();
    impl_->fast = std::make_unique<VLOPL::Chip>(core == OplCore::FAST_OPL3);
    impl_->fast->Setup(rate);
    break;
  case OplCore::COMPAT_OPL2:
    impl_->compat2 = std::make_unique<OPL2::Chip>();
    impl_->compat2->adlib_init(rate);
    break;
  case OplCore::COMPAT_OPL3:
    impl_->compat3 = std::make_unique<OPL3::Chip>();
    impl_->compat3->adlib_init(rate);
    break;
  case OplCore::YM3812: impl_->ym3812 = ym3812_init(nullptr, 3600000, rate); break;
  case OplCore::YMF262: impl_->ymf262 = ymf262_init(nullptr, 14400000, int(rate)); break;
  }
}

OplCoreDriver::~OplCoreDriver() {
  if (impl_->ym3812) ym3812_shutdown(impl_->ym3812);
  if (impl_->ymf262) ymf262_shutdown(impl_->ymf262);
}

// OPL2 cores see only the low eight bits, so 1A0h lands on A0h. The last two cores take an address
// write and then a data write, in that order; for the YMF262, 1A3h goes out as A3h on port 2, and
// the data follows on port 1 for either bank.
void OplCoreDriver::Write(uint16_t reg, uint8_t val) {
  switch (core_) {
  case OplCore::FAST_OPL2: impl_->fast->WriteReg(reg & 0xff, val); break;
  case OplCore::FAST_OPL3: impl_->fast->WriteReg(reg, val); break;
  case OplCore::COMPAT_OPL2: impl_->compat2->adlib_write(reg & 0xff, val); break;
  case OplCore::COMPAT_OPL3: impl_->compat3->adlib_write(reg, val); break;
  case OplCore::YM3812:
    ym3812_write(impl_->ym3812, 0, reg & 0xff);
    ym3812_write(impl_->ym3812, 1, val);
    break;
  case OplCore::YMF262:
    ymf262_write(impl_->ymf262, reg >= 0x100 ? 2 : 0, reg & 0xff);
    ymf262_write(impl_->ymf262, 1, val);
    break;
  }
}

void OplCoreDriver::Run(const OplProgram& program) {
  for (const OplWrite& w : program) Write(w.reg, w.val);
}

std::vector<double> OplCoreDriver::Render(uint32_t frames) {
  std::vector<double> out(size_t(frames) * 2);
  uint32_t done = 0;
  while (done < frames) {
    // Work goes in blocks of at most 512 frames: 1200 frames become 512, 512 and 176.
    const uint32_t n = std::min<uint32_t>(frames - done, 512);
    double* o = out.data() + size_t(done) * 2;
    switch (core_) {
    case OplCore::FAST_OPL2:
    case OplCore::FAST_OPL3:
      impl_->buf32.assign(size_t(n) * 2, 0);
      // The chip's current mode decides the layout, not the core's name: GenerateBlock3 fills two
      // samples per frame, GenerateBlock2 one, which is copied to both sides.
      if (impl_->fast->opl3_active) {
        impl_->fast->GenerateBlock3(n, impl_->buf32.data());
        for (uint32_t i = 0; i < n * 2; i++) o[i] = impl_->buf32[i];
      } else {
        impl_->fast->GenerateBlock2(n, impl_->buf32.data());
        for (uint32_t i = 0; i < n; i++) o[i * 2] = o[i * 2 + 1] = impl_->buf32[i];
      }
      break;
    case OplCore::COMPAT_OPL2:
      impl_->buf16[0].assign(n, 0);
      impl_->compat2->adlib_getsample(impl_->buf16[0].data(), n);
      for (uint32_t i = 0; i < n; i++) o[i * 2] = o[i * 2 + 1] = impl_->buf16[0][i];
      break;
    case OplCore::COMPAT_OPL3:
      impl_->buf16[0].assign(size_t(n) * 2, 0);
      impl_->compat3->adlib_getsample(impl_->buf16[0].data(), n);
      for (uint32_t i = 0; i < n * 2; i++) o[i] = impl_->buf16[0][i];
      break;
    case OplCore::YM3812:
      impl_->buf16[0].assign(n, 0);
      ym3812_update_one(impl_->ym3812, impl_->buf16[0].data(), int(n));
      for (uint32_t i = 0; i < n; i++) o[i * 2] = o[i * 2 + 1] = impl_->buf16[0][i];
      break;
    case OplCore::YMF262: {
      int16_t* bufs[4];
      for (int k = 0; k < 4; k++) {
        impl_->buf16[k].assign(n, 0);
        bufs[k] = impl_->buf16[k].data();
      }
      // The core fills four separate outputs; the first two become left and right and the others
      // are dropped.
      ymf262_update_one(impl_->ymf262, bufs, int(n));
      for (uint32_t i = 0; i < n; i++) {
        o[i * 2] = impl_->buf16[0][i];
        o[i * 2 + 1] = impl_->buf16[1][i];
      }
      break;
    }
    }
    done += n;
  }
  return out;
}

void OplCoreDriver::RenderDiscard(uint32_t frames) {
  // Room for 512 stereo frames, the block limit below; a larger block needs larger arrays.
  int32_t buf32[1024];
  int16_t buf16[4][1024];
  uint32_t done = 0;
  while (done < frames) {
    const uint32_t n = std::min<uint32_t>(frames - done, 512);
    switch (core_) {
    case OplCore::FAST_OPL2:
    case OplCore::FAST_OPL3:
      if (impl_->fast->opl3_active)
        impl_->fast->GenerateBlock3(n, buf32);
      else
        impl_->fast->GenerateBlock2(n, buf32);
      break;
    case OplCore::COMPAT_OPL2: impl_->compat2->adlib_getsample(buf16[0], n); break;
    case OplCore::COMPAT_OPL3: impl_->compat3->adlib_getsample(buf16[0], n); break;
    case OplCore::YM3812: ym3812_update_one(impl_->ym3812, buf16[0], int(n)); break;
    case OplCore::YMF262: {
      int16_t* bufs[4] = {buf16[0], buf16[1], buf16[2], buf16[3]};
      ymf262_update_one(impl_->ymf262, bufs, int(n));
      break;
    }
    }
    done += n;
  }
}
