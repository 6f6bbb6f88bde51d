// The two 8237 DMA controllers and the channels the sound devices use.
#pragma once

#include "runtime/types.h"

class Section;

enum DMAEvent { DMA_REACHED_TC, DMA_MASKED, DMA_UNMASKED };
constexpr DMAEvent DMAEvent_TerminalCount = DMA_REACHED_TC;
constexpr DMAEvent DMAEvent_Masked = DMA_MASKED;
constexpr DMAEvent DMAEvent_Unmasked = DMA_UNMASKED;

class DmaChannel;
using DMA_CallBack = void (*)(DmaChannel* chan, DMAEvent event);

class DmaChannel {
public:
  uint32_t pagebase = 0;
  uint16_t baseaddr = 0;
  uint32_t curraddr = 0;
  uint16_t basecnt = 0;
  uint16_t currcnt = 0;
  uint8_t channum = 0;
  uint8_t pagenum = 0;
  uint8_t DMA16 = 0;  // 1 for channels 4-7 (word units)
  bool increment = true;
  bool autoinit = false;
  uint8_t trantype = 0;
  bool masked = true;
  bool tcount = false;
  bool request = false;
  DMA_CallBack callback = nullptr;

  explicit DmaChannel(uint8_t num, bool dma16);
  void DoCallBack(DMAEvent event) { if (callback) callback(this, event); }
  void SetMask(bool mask);
  void Register_Callback(DMA_CallBack cb);
  void ReachedTC();
  void SetPage(uint8_t val);
  void RaiseRequest() { request = true; }
  void ClearRequest() { request = false; }
  // Units moved; fewer than want when the terminal count ends the transfer.
  Bitu Read(Bitu want, uint8_t* buffer);
  Bitu Write(Bitu want, uint8_t* buffer);
};

DmaChannel* GetDMAChannel(uint8_t chan);
bool SecondDMAControllerAvailable();
void CloseSecondDMAController();
void DMA_SetWrapping(uint32_t wrap);

void DMA_Init(Section* section);
void DMA_Destroy(Section* section);
