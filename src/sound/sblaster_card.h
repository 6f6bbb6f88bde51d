// The Sound Blaster's card state, shared by the DSP (sblaster.cpp), the DMA
// engine (sblaster_dma.cpp) and the mixer chip (sblaster_mixer.cpp).
#pragma once

#include <cstdint>

#include "machine/dma.h"
#include "runtime/types.h"
#include "sound/sblaster.h"

class MixerChannel;

enum SB_IRQS { SB_IRQ_8, SB_IRQ_16 };
enum DSP_STATES { DSP_S_RESET = 0, DSP_S_RESET_WAIT = 1, DSP_S_NORMAL = 2 };
// What feeds the channel: direct DAC writes, a DMA transfer, or nothing.
enum DSP_MODES { MODE_NONE = 0, MODE_DAC = 1, MODE_DMA = 2, MODE_DMA_PAUSE = 3, MODE_DMA_MASKED = 4 };
enum DMA_MODES {
  DSP_DMA_NONE = 0,
  DSP_DMA_2 = 1,           // 2-bit ADPCM
  DSP_DMA_3 = 2,           // 3-value ADPCM (2.6 bits a sample)
  DSP_DMA_4 = 3,           // 4-bit ADPCM
  DSP_DMA_8 = 4,           // 8-bit PCM
  DSP_DMA_16 = 5,          // 16-bit PCM
  DSP_DMA_16_ALIASED = 6,  // 16-bit PCM over an 8-bit channel
};

constexpr Bitu SB_SH = 14;  // DMA multiplier fixed point
constexpr Bitu SB_SH_MASK = (Bitu(1) << SB_SH) - 1;
constexpr Bitu DSP_BUFSIZE = 64;
constexpr Bitu DSP_DACSIZE = 512;
constexpr Bitu DMA_BUFSIZE = 2048;  // bytes
constexpr uint8_t SB_NO_DMA = 255;  // a DMA setting that names no channel
constexpr Bitu SB_NO_IRQ = 255;     // an IRQ setting no line answers

struct SB_INFO {
  SB_TYPES type;
  struct {
    bool pending_8bit;
    bool pending_16bit;
  } irq;
  struct {
    DSP_STATES state;
    uint8_t cmd;
    uint8_t cmd_len;
    uint8_t in_data[4];  // parameter bytes
    Bitu cmd_in_pos;
    struct {
      uint8_t lastval;
      uint8_t data[DSP_BUFSIZE];
      Bitu pos, used;
    } out;
    uint8_t test_register;
    double write_busy_until;  // emulated ms: the DSP takes no byte before
  } dsp;
  bool speaker;
  bool midi;
  DSP_MODES mode;
  Bitu freq;  // the DSP's output rate in Hz
  struct {
    int16_t data[DSP_DACSIZE];
    Bitu used;
    int16_t last;
  } dac;
  struct {
    uint8_t valadd;
    uint8_t value;
    Bitu count;
  } e2;
  uint8_t asp_regs[256];
  bool asp_init_in_progress;
  struct {
    bool stereo, sign, autoinit;
    DMA_MODES mode;
    Bitu mul;    // DMA units per output sample, 1/16384
    Bitu rate;   // DMA units per second
    uint32_t singlesize;
    uint32_t autosize;
    Bitu left;   // units left in the running block
    Bitu min;    // 3 ms of data
    union {
      uint8_t b8[DMA_BUFSIZE];
      int16_t b16[DMA_BUFSIZE / 2];
    } buf;
    Bitu remain_size;  // a kept sample of an incomplete stereo frame
    DmaChannel* chan;
    double last_gen;  // emulated ms of the last generation
  } dma;
  struct {
    uint8_t reference;
    Bitu stepsize;  // the scale
    bool haveref;
  } adpcm;
  struct {
    uint8_t index;
    uint8_t dac[2], fm[2], cda[2], master[2], lin[2];
    uint8_t mic;
    bool stereo;
    bool enabled;
    bool filtered;
    uint8_t unhandled[0x48];  // spare registers
  } mixer;
  struct {
    Bitu base;
    Bitu irq;
    uint8_t dma8, dma16;
  } hw;
  MixerChannel* chan;
};
extern SB_INFO sb;

// ------------------------------------------------------------ sblaster.cpp
void SB_RaiseIRQ(SB_IRQS type);
void DSP_Reset();
void DSP_FinishReset(Bitu val);
void DSP_RaiseIRQEvent(Bitu val);
void DSP_SetSpeaker(bool how);
void DSP_FlushData();
void DSP_AddData(uint8_t val);
// Registers a channel callback: stored, told the mask state at once, and the
// request raised while one is set.
void DSP_RegisterDmaCallback(DmaChannel* chan, DMA_CallBack callback);

// -------------------------------------------------------- sblaster_dma.cpp
void DSP_DoDMATransfer(DMA_MODES mode, Bitu freq, bool autoinit, bool stereo);
void GenerateDMASound(Bitu size);
void SBLASTER_CallBack(Bitu len);
void END_DMA_Event(Bitu val);
void DMA_Silent_Event(Bitu val);
void DSP_DMA_CallBack(DmaChannel* chan, DMAEvent event);
// Queues the end of a transfer that plays without sound (speaker off) or a
// block end due before the next mixer pull.
void DSP_ScheduleEnd();
// Transfer rate and minimum from the sample rate and multiplier.
void DSP_UpdateTransferRate();
// ADPCM decoding of one byte into 4, 3 or 2 unsigned 8-bit samples.
uint8_t decode_ADPCM_2_sample(uint8_t sample, uint8_t& reference, Bitu& scale);
uint8_t decode_ADPCM_3_sample(uint8_t sample, uint8_t& reference, Bitu& scale);
uint8_t decode_ADPCM_4_sample(uint8_t sample, uint8_t& reference, Bitu& scale);

// ------------------------------------------------------ sblaster_mixer.cpp
uint8_t CTMIXER_Read();
void CTMIXER_Write(uint8_t val);
void CTMIXER_Reset();
void CTMIXER_UpdateVolumes();
