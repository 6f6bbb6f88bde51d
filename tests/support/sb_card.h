// A Sound Blaster on the sound board: DMA controllers and guest memory, the
// card of a given type, and helpers that talk to it as a driver would.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/types.h"
#include "support/sound_board.h"

class SbCard {
public:
  // The card at 220h, IRQ 7, DMA 1 and 5 unless `more` says otherwise
  // ("section:name=value" lines). Interrupts stay in the controller's
  // request register (IF clear) where the probes see them.
  explicit SbCard(const char* sbtype, std::vector<std::string> more = {});
  ~SbCard();
  SbCard(SbCard const&) = delete;
  SbCard& operator=(SbCard const&) = delete;

  // The reset handshake, waited out.
  void reset();
  // Bytes to the command port, and n bytes from the data port.
  void command(std::initializer_list<uint8_t> bytes);
  std::vector<uint8_t> read(size_t n);
  // Programs DMA channel 0-7 for count + 1 units at a physical address (in
  // bytes; word-aligned for channels 4-7) and unmasks it unless told not to.
  void program_dma(uint8_t chan, uint32_t addr, uint16_t count, bool autoinit, bool unmask = true);
  // Runs ms of emulated time in small steps, acknowledging every interrupt
  // of the card as a driver would; returns how many came and records when.
  int run_counting_irqs(double ms, double step = 0.05);
  std::vector<double> irq_times;

  SoundBoard sound;
  Bitu base = 0x220;
  Bitu irq = 7;
};
