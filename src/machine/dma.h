// The two 8237 DMA controllers and the channels the sound devices use.
//
// A device asks its channel for units when it needs data (Read, memory to
// device) or has data (Write, device to memory); the channel walks its
// address and count and reports the terminal count and mask changes through
// its callback. The guest programs the channels through the ports.
#pragma once

#include <memory>

#include "machine/inout.h"
#include "runtime/types.h"

class Section;

enum DMAEvent { DMA_REACHED_TC, DMA_MASKED, DMA_UNMASKED };
constexpr DMAEvent DMAEvent_TerminalCount = DMA_REACHED_TC;
constexpr DMAEvent DMAEvent_Masked = DMA_MASKED;
constexpr DMAEvent DMAEvent_Unmasked = DMA_UNMASKED;

class DmaChannel;
using DMA_CallBack = void (*)(DmaChannel* chan, DMAEvent event);

// Devices read masked, currcnt and DMA16 directly, and set callback and
// request directly (Register_Callback and Raise/ClearRequest are the same
// plain stores).
class DmaChannel {
public:
  uint32_t pagebase = 0;  // physical base of the 64 KB (128 KB for 16-bit) page
  uint16_t baseaddr = 0;  // reloaded on auto-initialisation
  uint32_t curraddr = 0;  // next address, in units
  uint16_t basecnt = 0;   // reloaded on auto-initialisation (units - 1)
  uint16_t currcnt = 0;   // units left - 1; FFFFh after the terminal count
  uint8_t channum = 0;
  uint8_t pagenum = 0;  // last value written to the page register
  uint8_t DMA16 = 0;    // 1 for channels 4-7 (word units); the address shift
  bool autoinit = false;
  bool masked = true;
  bool tcount = false;  // cleared by a status read or master clear
  bool request = false;
  DMA_CallBack callback = nullptr;

  DmaChannel(uint8_t num, bool dma16);
  void DoCallBack(DMAEvent event) {
    if (callback) callback(this, event);
  }
  // Sets the mask and reports it to the callback, changed or not.
  void SetMask(bool mask);
  void Register_Callback(DMA_CallBack cb) { callback = cb; }
  // A device's callback as devices register it: stored, called at once
  // with the mask state, and the request raised. Unregistering clears both
  // when that callback is the one registered.
  void RegisterDeviceCallback(DMA_CallBack cb);
  void UnregisterDeviceCallback(DMA_CallBack cb);
  void ReachedTC();
  void SetPage(uint8_t val);
  void RaiseRequest() { request = true; }
  void ClearRequest() { request = false; }
  // Units moved; fewer than want when the terminal count ends the transfer
  // without auto-initialisation. Memory beyond installed RAM reads FFh and
  // takes no writes.
  Bitu Read(Bitu want, uint8_t* buffer);
  Bitu Write(Bitu want, uint8_t* buffer);

private:
  template <bool to_memory>
  Bitu transfer(Bitu want, uint8_t* buffer);
};

class DmaController {
public:
  // Controller 0: channels 0-3, 8-bit, ports 00h-0Fh. Controller 1:
  // channels 4-7, 16-bit, ports C0h-DEh. Installs its ports and page
  // registers; they go with the controller.
  explicit DmaController(uint8_t ctrl);
  DmaController(DmaController const&) = delete;
  DmaController& operator=(DmaController const&) = delete;

  DmaChannel* GetChannel(uint8_t chan) { return chan < 4 ? channels[chan].get() : nullptr; }
  void WriteControllerReg(Bitu reg, Bitu val, Bitu len);
  Bitu ReadControllerReg(Bitu reg, Bitu len);
  // Gives the ports and page registers back and masks every channel; the
  // channels themselves stay, for the devices that still hold them.
  void Retire();

private:
  uint8_t ctrlnum;
  bool flipflop = false;  // shared by all address and count registers
  std::unique_ptr<DmaChannel> channels[4];
  IO_ReadHandleObject read_handlers[18];
  IO_WriteHandleObject write_handlers[18];
};

// Channels 0-7; nullptr for channels that do not exist.
DmaChannel* GetDMAChannel(uint8_t chan);
bool SecondDMAControllerAvailable();
// Channels 4-7 are gone for GetDMAChannel; a device that still holds one
// of them sees it masked, and it stays valid until the DMA module goes.
void CloseSecondDMAController();
void DMA_SetWrapping(uint32_t wrap);

void DMA_Init(Section* section);
void DMA_Destroy(Section* section);
