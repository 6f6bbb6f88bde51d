// Two 8237-style DMA controllers.
//
//   first   channels 0-3, 8-bit, 64 KB pages     ports 00h-0Fh
//   second  channels 4-7, 16-bit, 128 KB pages  ports C0h-DEh (even)
//           (EGA and VGA machines only; channel 4 is the cascade)
//   page registers  87h 83h 81h 82h (channels 0-3), 8Fh 8Bh 89h 8Ah (4-7)
//
// Controller registers: 0-7 address/count of channels 0-3 (low byte, then
// high byte through the shared flip-flop), 8 command (ignored) / status,
// 9 request (ignored), 10 single mask, 11 mode, 12 clear flip-flop,
// 13 master clear, 14 clear mask, 15 write all masks.
//
// The controllers never run on their own: devices pull and push units
// through their channel. Transfers reach guest RAM directly, past the page
// handlers, through the first-MB table (A20) and a snapshot of the EMS page
// frame taken when a channel is programmed. Transfer type, direction and
// mode select are ignored; addresses always count up. Departure: bytes
// beyond installed RAM read FFh and take no writes.
#include "machine/dma.h"

#include <cstring>

#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"

namespace {

std::unique_ptr<DmaController> DmaControllers[2];
std::unique_ptr<DmaController> retired_second;  // closed, kept for its channels
uint32_t dma_wrapping = 0xffff;  // address wrap mask

// Physical page for each page of the first MB + 64 KB. Only E0h-EFh (the
// EMS page frame) are ever refreshed, from the paging state's table.
uint32_t ems_board_mapping[FIRSTMB_PAGES];

constexpr Bitu EMS_FRAME_FIRST = 0xe0;
constexpr Bitu EMS_FRAME_END = 0xf0;

void UpdateEMSMapping() {
  for (Bitu page = EMS_FRAME_FIRST; page < EMS_FRAME_END; page++) ems_board_mapping[page] = paging.firstmb[page];
}

Bitu physical_page(Bitu page) {
  if (page >= EMS_FRAME_FIRST && page < EMS_FRAME_END) return ems_board_mapping[page];
  if (page < FIRSTMB_PAGES) return paging.firstmb[page];
  return page;
}

// Moves `bytes` bytes at byte address `addr` of the channel's page, a 4 KB
// chunk at a time. Each address is masked, so the transfer wraps inside its
// 64 KB (128 KB) page unless the wrap mask was widened.
template <bool to_memory>
void dma_move(uint32_t pagebase, uint64_t addr, uint8_t shift, uint8_t* buffer, Bitu bytes) {
  const uint64_t mask = ((uint64_t(0xffff) << shift) + shift) | dma_wrapping;
  const Bitu ram_pages = MemBase ? MEM_TotalPages() : 0;
  while (bytes) {
    const uint64_t masked = addr & mask;  // the low 12 bits always pass
    Bitu chunk = MEM_PAGESIZE - Bitu(masked & 0xfff);
    if (chunk > bytes) chunk = bytes;
    const Bitu page = physical_page((pagebase >> 12) + Bitu(masked >> 12));
    if (page < ram_pages) {
      HostPt host = MemBase + page * MEM_PAGESIZE + (masked & 0xfff);
      if (to_memory)
        std::memcpy(host, buffer, chunk);
      else
        std::memcpy(buffer, host, chunk);
    } else if (!to_memory) {
      std::memset(buffer, 0xff, chunk);
    }
    buffer += chunk;
    addr += chunk;
    bytes -= chunk;
  }
}

// Page register port -> channel.
constexpr struct {
  Bitu port;
  uint8_t channel;
} page_ports[] = {
    {0x87, 0}, {0x83, 1}, {0x81, 2}, {0x82, 3}, {0x8f, 4}, {0x8b, 5}, {0x89, 6}, {0x8a, 7},
};

int page_register_channel(Bitu port) {
  for (auto const& entry : page_ports)
    if (entry.port == port) return entry.channel;
  return -1;
}

void DMA_Write_Port(Bitu port, Bitu val, Bitu iolen) {
  if (port < 0x10) {
    if (DmaControllers[0]) DmaControllers[0]->WriteControllerReg(port, val, iolen);
  } else if (port >= 0xc0 && port <= 0xdf) {
    if (DmaControllers[1]) DmaControllers[1]->WriteControllerReg((port - 0xc0) >> 1, val, iolen);
  } else if (const int chan = page_register_channel(port); chan >= 0) {
    if (DmaChannel* channel = GetDMAChannel(uint8_t(chan))) channel->SetPage(uint8_t(val));
  }
}

Bitu DMA_Read_Port(Bitu port, Bitu iolen) {
  if (port < 0x10) return DmaControllers[0] ? DmaControllers[0]->ReadControllerReg(port, iolen) : 0xff;
  if (port >= 0xc0 && port <= 0xdf)
    return DmaControllers[1] ? DmaControllers[1]->ReadControllerReg((port - 0xc0) >> 1, iolen) : 0xff;
  if (const int chan = page_register_channel(port); chan >= 0)
    if (DmaChannel* channel = GetDMAChannel(uint8_t(chan))) return channel->pagenum;
  return 0xff;
}

class DMA final : public Module_base {
public:
  explicit DMA(Section* configuration) : Module_base(configuration) {
    DmaControllers[0] = std::make_unique<DmaController>(0);
    if (IS_EGAVGA_ARCH()) DmaControllers[1] = std::make_unique<DmaController>(1);
  }
  ~DMA() override {
    DmaControllers[1].reset();
    retired_second.reset();
    DmaControllers[0].reset();
  }
};

std::unique_ptr<DMA> dma_module;

}  // namespace

DmaChannel::DmaChannel(uint8_t num, bool dma16) : channum(num), DMA16(dma16 ? 1 : 0) {}

void DmaChannel::SetMask(bool mask) {
  masked = mask;
  DoCallBack(mask ? DMA_MASKED : DMA_UNMASKED);
}

void DmaChannel::RegisterDeviceCallback(DMA_CallBack cb) {
  callback = cb;
  cb(this, masked ? DMA_MASKED : DMA_UNMASKED);
  if (callback) request = true;
}

void DmaChannel::UnregisterDeviceCallback(DMA_CallBack cb) {
  if (callback != cb) return;
  callback = nullptr;
  request = false;
}

void DmaChannel::ReachedTC() {
  tcount = true;
  DoCallBack(DMA_REACHED_TC);
}

void DmaChannel::SetPage(uint8_t val) {
  UpdateEMSMapping();
  pagenum = val;
  pagebase = uint32_t(val >> DMA16) << (16 + DMA16);
}

template <bool to_memory>
Bitu DmaChannel::transfer(Bitu want, uint8_t* buffer) {
  curraddr &= dma_wrapping;
  Bitu done = 0;
  for (;;) {
    const Bitu left = Bitu(currcnt) + 1;
    if (want < left) {
      dma_move<to_memory>(pagebase, uint64_t(curraddr) << DMA16, DMA16, buffer, want << DMA16);
      curraddr += uint32_t(want);
      currcnt = uint16_t(currcnt - want);
      return done + want;
    }
    dma_move<to_memory>(pagebase, uint64_t(curraddr) << DMA16, DMA16, buffer, left << DMA16);
    buffer += left << DMA16;
    done += left;
    ReachedTC();
    if (autoinit) {
      currcnt = basecnt;
      curraddr = baseaddr;
      want -= left;
      if (want) continue;
      UpdateEMSMapping();
      return done;
    }
    curraddr += uint32_t(left);
    currcnt = 0xffff;
    masked = true;
    UpdateEMSMapping();
    DoCallBack(DMA_MASKED);
    return done;
  }
}

Bitu DmaChannel::Read(Bitu want, uint8_t* buffer) { return transfer<false>(want, buffer); }
Bitu DmaChannel::Write(Bitu want, uint8_t* buffer) { return transfer<true>(want, buffer); }

DmaController::DmaController(uint8_t ctrl) : ctrlnum(ctrl) {
  const bool second = ctrlnum == 1;
  for (uint8_t i = 0; i < 4; i++) channels[i] = std::make_unique<DmaChannel>(uint8_t(i + ctrlnum * 4), second);
  // 16 controller registers, then the page registers as two ranges.
  for (Bitu reg = 0; reg < 16; reg++) {
    const Bitu port = second ? 0xc0 + reg * 2 : reg;
    const Bitu mask = reg < 8 ? (IO_MB | IO_MW) : IO_MB;
    write_handlers[reg].Install(port, DMA_Write_Port, mask);
    read_handlers[reg].Install(port, DMA_Read_Port, mask);
  }
  const Bitu page_range_base = second ? 0x89 : 0x81;  // channels 6, 7, 5 / 2, 3, 1
  const Bitu page_single = second ? 0x8f : 0x87;      // channel 4 / 0
  write_handlers[16].Install(page_range_base, DMA_Write_Port, IO_MB, 3);
  read_handlers[16].Install(page_range_base, DMA_Read_Port, IO_MB, 3);
  write_handlers[17].Install(page_single, DMA_Write_Port, IO_MB);
  read_handlers[17].Install(page_single, DMA_Read_Port, IO_MB);
}

void DmaController::WriteControllerReg(Bitu reg, Bitu val, Bitu /*len*/) {
  switch (reg) {
  case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7: {
    DmaChannel& chan = *channels[reg >> 1];
    UpdateEMSMapping();
    const bool high = flipflop;
    flipflop = !flipflop;
    if (reg & 1) {  // count
      if (!high) {
        chan.basecnt = uint16_t((chan.basecnt & 0xff00) | val);
        chan.currcnt = uint16_t(val | (chan.currcnt & 0xff00));
      } else {
        chan.basecnt = uint16_t((chan.basecnt & 0x00ff) | (val << 8));
        chan.currcnt = uint16_t((chan.currcnt & 0x00ff) | ((val & 0xff) << 8));
      }
    } else if (!high) {  // address
      chan.baseaddr = uint16_t((chan.baseaddr & 0xff00) | val);
      chan.curraddr = uint32_t(val | (chan.curraddr & 0xff00));
    } else {
      chan.baseaddr = uint16_t((chan.baseaddr & 0x00ff) | (val << 8));
      chan.curraddr = uint32_t((val << 8) | (chan.curraddr & 0x00ff));
    }
    break;
  }
  case 0x8:  // command
  case 0x9:  // request
    break;
  case 0xa: {  // single mask
    DmaChannel& chan = *channels[val & 3];
    if (!(val & 4)) UpdateEMSMapping();
    chan.SetMask((val & 4) != 0);
    break;
  }
  case 0xb:  // mode: only auto-initialise counts
    UpdateEMSMapping();
    channels[val & 3]->autoinit = (val & 0x10) != 0;
    break;
  case 0xc:
    flipflop = false;
    break;
  case 0xd:  // master clear
    for (auto& chan : channels) {
      chan->SetMask(true);
      chan->tcount = false;
    }
    flipflop = false;
    break;
  case 0xe:  // clear mask
    UpdateEMSMapping();
    for (auto& chan : channels) chan->SetMask(false);
    break;
  case 0xf:  // write all masks
    UpdateEMSMapping();
    for (Bitu ct = 0; ct < 4; ct++) channels[ct]->SetMask((val & (1u << ct)) != 0);
    break;
  }
}

Bitu DmaController::ReadControllerReg(Bitu reg, Bitu /*len*/) {
  switch (reg) {
  case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7: {
    const DmaChannel& chan = *channels[reg >> 1];
    const bool high = flipflop;
    flipflop = !flipflop;
    const uint32_t value = (reg & 1) ? chan.currcnt : chan.curraddr;
    return (high ? value >> 8 : value) & 0xff;
  }
  case 0x8: {  // status: terminal counts (cleared by the read) and requests
    Bitu status = 0;
    for (Bitu ct = 0; ct < 4; ct++) {
      DmaChannel& chan = *channels[ct];
      if (chan.tcount) status |= 1u << ct;
      chan.tcount = false;
      if (chan.request) status |= 1u << (4 + ct);
    }
    return status;
  }
  default:
    return 0xff;
  }
}

DmaChannel* GetDMAChannel(uint8_t chan) {
  if (chan < 4) return DmaControllers[0] ? DmaControllers[0]->GetChannel(chan) : nullptr;
  if (chan < 8) return DmaControllers[1] ? DmaControllers[1]->GetChannel(chan - 4) : nullptr;
  return nullptr;
}

bool SecondDMAControllerAvailable() { return DmaControllers[1] != nullptr; }

void DmaController::Retire() {
  for (auto& handler : read_handlers) handler.Uninstall();
  for (auto& handler : write_handlers) handler.Uninstall();
  for (auto& chan : channels) {
    chan->SetMask(true);
    chan->request = false;
  }
}

void CloseSecondDMAController() {
  if (!DmaControllers[1]) return;
  DmaControllers[1]->Retire();
  retired_second = std::move(DmaControllers[1]);
}

void DMA_SetWrapping(uint32_t wrap) { dma_wrapping = wrap; }

void DMA_Init(Section* section) {
  dma_wrapping = 0xffff;
  dma_module.reset();
  dma_module = std::make_unique<DMA>(section);
  section->AddDestroyFunction(&DMA_Destroy);
  for (Bitu page = 0; page < FIRSTMB_PAGES; page++) ems_board_mapping[page] = uint32_t(page);
}

void DMA_Destroy(Section* /*section*/) { dma_module.reset(); }
