/*
 * Drives the emulated card through its ports and the DMA controllers' ports. The constructor
 * leaves IF clear and starts DMA before the card, then takes base and irq from the started
 * hardware, which the port helpers rely on. program_dma sets up a transfer, command starts it, and
 * run_counting_irqs advances the fake time and acknowledges what the card raises.
 */
#include "support/sb_card.h"

#include "cpu/cpu.h"
#include "machine/inout.h"
#include "machine/pic.h"
#include "sound/sblaster_card.h"

namespace {

std::vector<std::string> with_type(const char* sbtype, std::vector<std::string> more) {
  more.insert(more.begin(), std::string("sblaster:sbtype=") + sbtype);
  return more;
}

}  // namespace

SbCard::SbCard(const char* sbtype, std::vector<std::string> more) : sound(with_type(sbtype, std::move(more))) {
  // Has to follow the construction of `sound`, whose TestBoard sets IF.
  reg_flags &= ~FLAG_IF;
  sound.StartDma();
  sound.StartSoundBlaster();
  base = sb.hw.base ? sb.hw.base : 0x220;
  irq = sb.hw.irq;
}

SbCard::~SbCard() { reg_flags |= FLAG_IF; }

void SbCard::reset() {
  IO_WriteB(base + 6, 1);
  IO_WriteB(base + 6, 0);
  sound.board.time.AdvanceMs(0.05);
  // Drops the byte the DSP answers a reset with, so that it does not head the next read().
  IO_ReadB(base + 0xa);
}

void SbCard::command(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) IO_WriteB(base + 0xc, b);
}

std::vector<uint8_t> SbCard::read(size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; i++) out.push_back(IO_ReadB(base + 0xa));
  return out;
}

void SbCard::program_dma(uint8_t chan, uint32_t addr, uint16_t count, bool autoinit, bool unmask) {
  constexpr Bitu page_port[8] = {0x87, 0x83, 0x81, 0x82, 0x8f, 0x8b, 0x89, 0x8a};
  const bool second = chan >= 4;
  const uint8_t c = chan & 3;
  const Bitu reg = second ? 0xc0 : 0x00;
  const Bitu step = second ? 2 : 1;
  // Channels 4-7 count in words: 0x12340 on channel 5 gives offset 0x91a0, with address bit 16
  // shifted into it, while the page port still gets 0x01.
  const uint32_t unit_addr = second ? (addr >> 1) & 0xffff : addr & 0xffff;
  IO_WriteB(reg + 0x0a * step, uint8_t(4 | c));  // mask while programming
  // Resets the controller's byte flip-flop, so that the next write is taken as a low byte.
  IO_WriteB(reg + 0x0c * step, 0);
  IO_WriteB(reg + (c * 2) * step, uint8_t(unit_addr));
  IO_WriteB(reg + (c * 2) * step, uint8_t(unit_addr >> 8));
  IO_WriteB(reg + (c * 2 + 1) * step, uint8_t(count));
  IO_WriteB(reg + (c * 2 + 1) * step, uint8_t(count >> 8));
  IO_WriteB(page_port[chan], uint8_t(addr >> 16));
  IO_WriteB(reg + 0x0b * step, uint8_t((autoinit ? 0x10 : 0) | 0x08 | c));
  if (unmask) IO_WriteB(reg + 0x0a * step, c);
}

// Interrupts within one step count once, timed at the step's end. irq_times keeps growing over
// several calls.
int SbCard::run_counting_irqs(double ms, double step) {
  int count = 0;
  const double end = sound.board.time.Now() + ms;
  while (sound.board.time.Now() < end) {
    sound.board.time.AdvanceMs(step);
    if (!PicProbe_Requested(irq)) continue;
    count++;
    irq_times.push_back(sound.board.time.Now());
    if (sb.irq.pending_16bit) {
      IO_ReadB(base + 0xf);
      PIC_DeActivateIRQ(irq);
    }
    if (sb.irq.pending_8bit) IO_ReadB(base + 0xe);
  }
  return count;
}
