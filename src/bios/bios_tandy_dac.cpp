// Tandy DAC transfers: INT 1Ah AH=81h-85h move a buffer between memory and
// the sound DAC by DMA, one segment per 64 KB page, with an interrupt at
// the end of each segment. The DAC is a Sound Blaster when one is
// configured, else the Tandy sound module's own DAC.
//
// BIOS data area:
//   4D0h  word   bytes still to move after the current segment
//   4D2h  word   bits 0-11 rate divisor, 12 recording, 13-15 volume
//   4D4h  byte   page of the current segment; FFh: present and idle
//   4D6h  dword  the DAC IRQ's vector before the first transfer
//
// Departures, each for a fault the plain design has:
// - The DAC interrupt starts one next segment when bytes remain, not a
//   loop of them: the next segment's interrupt starts the one after it.
// - A DAC on IRQ 8-15 is unmasked and acknowledged at the slave
//   controller too (and its vector is 68h + IRQ); a DAC on a 16-bit DMA
//   channel (4-7), which the 8-bit channel ports cannot program, gets no
//   DAC services at all.
#include <algorithm>
#include <memory>

#include "bios/bios.h"
#include "cpu/regs.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "sound/sblaster.h"
#include "sound/tandy_sound.h"

namespace {

constexpr LinearAddr DAC_LEFT = 0x4d0;
constexpr LinearAddr DAC_RATE = 0x4d2;
constexpr LinearAddr DAC_PAGE = BIOS_TANDY_DAC_REQUEST;
constexpr LinearAddr DAC_OLD_VECTOR = 0x4d6;
constexpr PhysAddr DAC_SILENCE = 0xfa084;  // F000:A084, 16 bytes of 80h
constexpr uint16_t RATE_RECORDING = 0x1000;
constexpr uint8_t DMA_PAGE_PORTS[4] = {0x87, 0x83, 0x81, 0x82};

struct TandyDacServices {
  Bitu sb_base = 0, sb_irq = 0, sb_dma = 0;  // base 0: no Sound Blaster
  Bitu ts_base = 0, ts_irq = 0, ts_dma = 0;  // base 0: no Tandy DAC
  CALLBACK_HandlerObject irq_stub;
  CALLBACK_HandlerObject end_stub;

  bool sound_blaster() const { return sb_base != 0; }
  Bitu irq() const { return sb_base ? sb_irq : ts_base ? ts_irq : 7; }
  uint8_t dma() const { return uint8_t(sb_base ? sb_dma : ts_base ? ts_dma : 1); }
  uint8_t vector() const { return uint8_t(irq() < 8 ? 0x08 + irq() : 0x68 + irq()); }
};
std::unique_ptr<TandyDacServices> services;

void unmask_irq(Bitu irq) {
  if (irq < 8) {
    IO_WriteB(0x21, uint8_t(IO_ReadB(0x21) & ~(1u << irq)));
  } else {
    IO_WriteB(0xa1, uint8_t(IO_ReadB(0xa1) & ~(1u << (irq - 8))));
    IO_WriteB(0x21, uint8_t(IO_ReadB(0x21) & ~0x04u));  // the cascade
  }
}

// Starts one DMA segment at a 20-bit linear address.
void Tandy_SetupTransfer(PhysAddr addr, bool playback) {
  const TandyDacServices& s = *services;
  const uint32_t remaining = mem_readw(DAC_LEFT);
  if (!remaining) return;
  const uint8_t vec = s.vector();
  if (RealGetVec(vec) != s.irq_stub.Get_RealPointer()) {
    mem_writed(DAC_OLD_VECTOR, RealGetVec(vec));
    RealSetVec(vec, s.irq_stub.Get_RealPointer());
  }
  if (s.sound_blaster()) {
    IO_WriteB(s.sb_base + 0x0c, 0xd0);
    unmask_irq(s.irq());
    IO_WriteB(s.sb_base + 0x0c, 0xd1);
  } else {
    IO_WriteB(s.ts_base, uint8_t(IO_ReadB(s.ts_base) & 0x60));
    unmask_irq(s.irq());
  }

  const uint8_t c = s.dma();
  IO_WriteB(0x0a, uint8_t(c | 4));
  IO_WriteB(0x0c, 0);
  IO_WriteB(0x0b, uint8_t(c | (playback ? 0x48 : 0x44)));
  IO_WriteB(c * 2, uint8_t(addr));
  IO_WriteB(c * 2, uint8_t(addr >> 8));
  IO_WriteB(DMA_PAGE_PORTS[c], uint8_t(addr >> 16));
  mem_writeb(DAC_PAGE, uint8_t(addr >> 16));

  // A segment ends at the 64 KB page boundary.
  const uint32_t length = std::min<uint32_t>(remaining, 0x10000 - (addr & 0xffff));
  mem_writew(DAC_LEFT, uint16_t(remaining - length));
  IO_WriteB(c * 2 + 1, uint8_t(length - 1));
  IO_WriteB(c * 2 + 1, uint8_t((length - 1) >> 8));

  const uint16_t rate_word = mem_readw(DAC_RATE);
  const uint16_t rate = rate_word & 0x0fff;
  if (s.sound_blaster()) {
    IO_WriteB(0x0a, c);
    // 256 - rate * 10^6 / 3579545, in fixed point.
    const auto time_constant = uint8_t(-int64_t((uint64_t(rate) * 100 * 0x00b70fbc) >> 32));
    for (uint8_t b : {uint8_t(0x40), time_constant, uint8_t(playback ? 0x14 : 0x24), uint8_t(length - 1),
                      uint8_t((length - 1) >> 8)})
      IO_WriteB(s.sb_base + 0x0c, b);
  } else {
    IO_WriteB(s.ts_base, uint8_t((IO_ReadB(s.ts_base) & 0x7c) | (playback ? 0x03 : 0x02)));
    IO_WriteB(s.ts_base + 2, uint8_t(rate));
    IO_WriteB(s.ts_base + 3, uint8_t(((rate_word >> 8) & 0xe0) | ((rate >> 8) & 0x0f)));
    IO_WriteB(s.ts_base, uint8_t((IO_ReadB(s.ts_base) & 0x60) | (playback ? 0x1f : 0x1e)));
    IO_WriteB(0x0a, c);
  }
  if (!playback) mem_writew(DAC_RATE, uint16_t(rate | RATE_RECORDING));
}

bool Tandy_TransferInProgress() {
  if (mem_readw(DAC_LEFT)) return true;
  if (mem_readb(DAC_PAGE) == 0xff) return false;
  const uint8_t c = services->dma();
  IO_WriteB(0x0c, 0);
  const uint16_t low = IO_ReadB(c * 2 + 1);
  const uint16_t count = uint16_t(low | (IO_ReadB(c * 2 + 1) << 8));
  if (count == 0xffff) return false;
  if (count > 0x0f) return true;
  // The last few bytes: done when they are the stop transfer's.
  return !(mem_readb(DAC_PAGE) == 0x0f && mem_readw(DAC_RATE) == 0x001c);
}

Bitu IRQ_TandyDAC() {
  const TandyDacServices& s = *services;
  if (!s.sound_blaster()) IO_ReadB(s.ts_base);
  if (s.irq() >= 8) IO_WriteB(0xa0, 0x20);
  if (mem_readw(DAC_LEFT)) {
    IO_WriteB(0x20, 0x20);
    if (s.sound_blaster()) IO_ReadB(s.sb_base + 0x0e);
    const auto page = uint8_t(mem_readb(DAC_PAGE) + 1);
    mem_writeb(DAC_PAGE, page);
    const uint16_t rate = mem_readw(DAC_RATE);
    if (rate & RATE_RECORDING) {
      mem_writew(DAC_RATE, uint16_t(rate & ~RATE_RECORDING));
      Tandy_SetupTransfer(PhysAddr(page) << 16, false);
    } else {
      Tandy_SetupTransfer(PhysAddr(page) << 16, true);
    }
    return 0;
  }
  // Complete: the end stub signals the device post (INT 15h AX=91FBh),
  // sends the EOI and returns from the interrupt.
  RealSetVec(s.vector(), mem_readd(DAC_OLD_VECTOR));
  if (s.sound_blaster()) {
    IO_WriteB(s.sb_base + 0x0c, 0xd3);
    IO_ReadB(s.sb_base + 0x0e);
  }
  const RealSegOff end = s.end_stub.Get_RealPointer();
  SegSet16(cs, RealSeg(end));
  reg_ip = RealOff(end);
  return 0;
}

}  // namespace

void BIOS_SetupTandyDAC() {
  services.reset();
  auto s = std::make_unique<TandyDacServices>();
  if (!SB_Get_Address(s->sb_base, s->sb_irq, s->sb_dma)) TS_Get_Address(s->ts_base, s->ts_irq, s->ts_dma);
  if ((!s->sb_base && !s->ts_base) || s->dma() > 3) {
    mem_writeb(DAC_PAGE, 0);
    return;
  }
  mem_writew(DAC_LEFT, 0);
  mem_writew(DAC_RATE, 0);
  mem_writeb(DAC_PAGE, 0xff);
  mem_writed(DAC_OLD_VECTOR, 0);
  s->irq_stub.Install(&IRQ_TandyDAC, CallbackKind::InterruptReturn, "Tandy DAC IRQ");
  s->end_stub.Install(nullptr, CallbackKind::DevicePostInterrupt, "Tandy DAC end transfer");
  mem_writed(DAC_OLD_VECTOR, RealGetVec(s->vector()));
  for (PhysAddr i = 0; i < 16; i++) phys_writeb(DAC_SILENCE + i, 0x80);
  services = std::move(s);
}

void BIOS_ShutDownTandyDAC() {
  if (!services) return;
  if (services->sound_blaster()) {
    IO_WriteB(services->sb_base + 0x0c, 0xd3);
    IO_WriteB(services->sb_base + 0x0c, 0xd0);
  }
  mem_writeb(DAC_PAGE, 0);
  const uint8_t vec = services->vector();
  if (RealGetVec(vec) == services->irq_stub.Get_RealPointer()) {
    RealSetVec(vec, mem_readd(DAC_OLD_VECTOR));
    mem_writed(DAC_OLD_VECTOR, 0);
  }
  services.reset();
}

void INT1A_TandyDAC() {
  if (!services) return;
  switch (reg_ah) {
  case 0x81:  // status
    reg_ax = uint16_t(services->sound_blaster() ? 0x00c4 : services->ts_base);
    CALLBACK_SCF(Tandy_TransferInProgress());
    break;
  case 0x82:  // start recording
  case 0x83:  // start playback
    if (Tandy_TransferInProgress()) {
      reg_ah = 0;
      CALLBACK_SCF(true);
      break;
    }
    mem_writew(DAC_LEFT, reg_cx);
    mem_writew(DAC_RATE, uint16_t((reg_al << 13) | (reg_dx & 0x0fff)));
    Tandy_SetupTransfer((PhysAddr(SegValue(es)) * 16 + reg_bx) & 0xfffff, reg_ah == 0x83);
    reg_ah = 0;
    CALLBACK_SCF(false);
    break;
  case 0x84:  // stop: a short transfer of silence
    reg_ah = 0;
    mem_writew(DAC_LEFT, 10);
    mem_writew(DAC_RATE, 0x001c);
    Tandy_SetupTransfer(DAC_SILENCE, true);
    CALLBACK_SCF(false);
    break;
  case 0x85:  // reset
    if (!services->sound_blaster()) IO_WriteB(services->ts_base, uint8_t(IO_ReadB(services->ts_base) & 0xe0));
    reg_ah = 0;
    CALLBACK_SCF(false);
    break;
  default:
    break;
  }
}
