// The 8237s: programming through the ports, transfers with wrap, terminal
// count and auto-initialisation, the EMS snapshot, and RAM bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "machine/dma.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "runtime/vorlen.h"
#include "support/guest_memory.h"
#include "support/test_board.h"

namespace {

// Channel callbacks append here in call order, so tests can compare whole sequences of events. The
// log outlives each test, and SetUp empties it before the next one.
std::vector<std::pair<int, DMAEvent>> events;
void record_event(DmaChannel* chan, DMAEvent event) { events.push_back({chan->channum, event}); }

// The parameter is the installed RAM in megabytes, so the same helpers serve tests that need
// memory above the first megabyte and tests that need it to end there.
template <int MemoryMB>
class DmaOn : public ::testing::Test {
protected:
  void SetUp() override {
    DMA_Init(&board.section);
    events.clear();
    // The shifted term makes neighbouring 256-byte blocks differ by one (21000h holds 10h, 21100h
    // holds 11h), so a transfer that is one block off does not compare equal.
    for (PhysAddr a = 0x20000; a < 0x40000; a++) phys_writeb(a, uint8_t(a * 7 + (a >> 8)));
  }
  // Takes channels 0 to 3 only, as page_port has four entries. The count is one less than the
  // units moved: 00FFh moves 256 bytes.
  void program_8bit(uint8_t chan, uint16_t addr, uint16_t count, uint8_t page, bool autoinit = false) {
    constexpr Bitu page_port[] = {0x87, 0x83, 0x81, 0x82};
    // Clears the flip-flop, so that the first byte written to each register below is the low one.
    IO_WriteB(0x0c, 0);
    IO_WriteB(chan * 2, uint8_t(addr));
    IO_WriteB(chan * 2, uint8_t(addr >> 8));
    IO_WriteB(chan * 2 + 1, uint8_t(count));
    IO_WriteB(chan * 2 + 1, uint8_t(count >> 8));
    IO_WriteB(page_port[chan], page);
    // The low two bits pick the channel and 10h asks for auto-initialisation: channel 1 with
    // autoinit gives 19h.
    IO_WriteB(0x0b, uint8_t((autoinit ? 0x10 : 0) | 0x08 | chan));
    IO_WriteB(0x0a, chan);  // unmask
    // Set after the unmask, so a channel's first programming leaves no Unmasked event in the log.
    GetDMAChannel(chan)->callback = record_event;
  }
  // Reads RAM without going through a DMA channel, which gives the transfers an independent value
  // to compare with.
  std::vector<uint8_t> ram(PhysAddr from, Bitu n) {
    std::vector<uint8_t> out(n);
    for (Bitu i = 0; i < n; i++) out[i] = phys_readb(PhysAddr(from + i));
    return out;
  }
  TestBoard board;
  GuestMemory memory{MemoryMB};
};
using Dma = DmaOn<16>;
using DmaWithOneMegabyte = DmaOn<1>;

TEST_F(Dma, ATransferToTheTerminalCountMasksTheChannel) {
  program_8bit(1, 0x1000, 0x00ff, 0x02);
  std::vector<uint8_t> buffer(300);
  // 300 bytes are asked for but the count allows 256, so the last 44 bytes of the buffer stay
  // untouched and are cut off before the comparison.
  EXPECT_EQ(GetDMAChannel(1)->Read(300, buffer.data()), 256u);
  buffer.resize(256);
  EXPECT_EQ(buffer, ram(0x21000, 256));
  // The order matters: the terminal count is reported before the masking it causes.
  EXPECT_EQ(events, (std::vector<std::pair<int, DMAEvent>>{{1, DMAEvent_TerminalCount}, {1, DMAEvent_Masked}}));
  EXPECT_TRUE(GetDMAChannel(1)->masked);
  EXPECT_EQ(GetDMAChannel(1)->currcnt, 0xffff);
  // Bit 1 is channel 1's terminal count. The upper four bits show requests and are masked out.
  EXPECT_EQ(IO_ReadB(0x08) & 0x0f, 0x02);
  EXPECT_EQ(IO_ReadB(0x08) & 0x0f, 0x00) << "the status read cleared it";
}

TEST_F(Dma, AutoInitialiseStartsOverAtTheBase) {
  program_8bit(1, 0x1000, 0x00ff, 0x02, true);
  std::vector<uint8_t> buffer(300);
  EXPECT_EQ(GetDMAChannel(1)->Read(300, buffer.data()), 300u);
  const auto block = ram(0x21000, 256);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), buffer.begin()));
  // The last 44 bytes must repeat the start of the block, since 300 is one full pass of 256 plus
  // 44.
  EXPECT_TRUE(std::equal(buffer.begin() + 256, buffer.end(), block.begin()));
  EXPECT_EQ(events, (std::vector<std::pair<int, DMAEvent>>{{1, DMAEvent_TerminalCount}}));
  EXPECT_FALSE(GetDMAChannel(1)->masked);
  // The count was reloaded with FFh at the terminal count, then 44 more units ran it down to D3h.
  EXPECT_EQ(GetDMAChannel(1)->currcnt, 0xff - 44);
}

TEST_F(Dma, EightBitTransfersWrapInsideTheirPage) {
  program_8bit(1, 0xfff0, 0xffff, 0x02);
  std::vector<uint8_t> buffer(32);
  // 2FFF0h leaves 16 bytes in the page, so the other 16 come from its start at 20000h.
  GetDMAChannel(1)->Read(32, buffer.data());
  auto expected = ram(0x2fff0, 16);
  auto wrapped = ram(0x20000, 16);
  expected.insert(expected.end(), wrapped.begin(), wrapped.end());
  EXPECT_EQ(buffer, expected);

  DMA_SetWrapping(0xffffffff);
  // Programmed again because the first transfer moved the current address and count.
  program_8bit(1, 0xfff0, 0xffff, 0x02);
  GetDMAChannel(1)->Read(32, buffer.data());
  EXPECT_EQ(buffer, ram(0x2fff0, 32)) << "into the next page";
}

TEST_F(Dma, SixteenBitChannelsUseWordsAnd128KPages) {
  IO_WriteB(0xd8, 0);     // clear flip-flop
  IO_WriteB(0xc4, 0x00);  // channel 5 address 8000h words
  IO_WriteB(0xc4, 0x80);
  IO_WriteB(0xc6, 0x03);  // count 4 words
  IO_WriteB(0xc6, 0x00);
  IO_WriteB(0x8b, 0x03);  // bit 0 ignored: 20000h
  EXPECT_EQ(IO_ReadB(0x8b), 0x03);
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(GetDMAChannel(5)->Read(4, buffer.data()), 4u);
  // 8000h words are 10000h bytes, which on top of the 20000h page gives 30000h.
  EXPECT_EQ(buffer, ram(0x30000, 8));

  // Word-address FFFFh wraps to 0 of the same 128 KB page.
  IO_WriteB(0xc4, 0xff);
  IO_WriteB(0xc4, 0xff);
  IO_WriteB(0xc6, 0xff);
  IO_WriteB(0xc6, 0xff);
  // FFFFh words are 1FFFEh bytes, so the first word is at 3FFFEh and the second at 20000h. The
  // flip-flop needs no clearing before this programming, because each register so far took a pair
  // of byte writes.
  GetDMAChannel(5)->Read(2, buffer.data());
  auto expected = ram(0x3fffe, 2);
  auto wrapped = ram(0x20000, 2);
  expected.insert(expected.end(), wrapped.begin(), wrapped.end());
  buffer.resize(4);
  EXPECT_EQ(buffer, expected);
}

TEST_F(Dma, DeviceWritesLandInRam) {
  program_8bit(3, 0x0100, 0x000f, 0x05);
  uint8_t data[16];
  for (int i = 0; i < 16; i++) data[i] = uint8_t(0xa0 + i);
  EXPECT_EQ(GetDMAChannel(3)->Write(16, data), 16u);
  // Page 05h and address 0100h combine to 50100h.
  EXPECT_EQ(ram(0x50100, 16), std::vector<uint8_t>(data, data + 16));
}

TEST_F(Dma, AddressAndCountRegistersGoThroughTheFlipFlop) {
  program_8bit(2, 0x1234, 0x5678, 0x00);
  EXPECT_EQ(IO_ReadB(0x04), 0x34);
  EXPECT_EQ(IO_ReadB(0x04), 0x12);
  // Only the low byte is read, which leaves the flip-flop at the high byte for the clear below to
  // undo.
  EXPECT_EQ(IO_ReadB(0x05), 0x78);
  IO_WriteB(0x0c, 0);  // restart at the low byte
  EXPECT_EQ(IO_ReadB(0x05), 0x78);
  EXPECT_EQ(IO_ReadB(0x05), 0x56);

  // A word write passes the whole value and toggles the flip-flop once.
  IO_WriteB(0x0c, 0);
  IO_WriteW(0x04, 0xbeef);
  IO_WriteB(0x04, 0x00);  // high byte
  // EFh remains from the word write, while its BEh was replaced by the 00h written as the high
  // byte.
  EXPECT_EQ(IO_ReadB(0x04), 0xef);
  EXPECT_EQ(IO_ReadB(0x04), 0x00);
}

TEST_F(Dma, MaskRegistersReportToEveryCallback) {
  for (uint8_t chan = 0; chan < 4; chan++) GetDMAChannel(chan)->callback = record_event;
  IO_WriteB(0x0f, 0x0f);  // all channels start masked: reported anyway
  IO_WriteB(0x0f, 0x05);
  IO_WriteB(0x0e, 0);
  // Bit 2 sets the mask and the low two bits name channel 2, so only that channel is reported.
  IO_WriteB(0x0a, 0x06);
  IO_WriteB(0x0d, 0);
  using E = std::pair<int, DMAEvent>;
  const auto m = DMAEvent_Masked, u = DMAEvent_Unmasked;
  EXPECT_EQ(events, (std::vector<E>{{0, m}, {1, m}, {2, m}, {3, m},  // 0Fh
                                    {0, m}, {1, u}, {2, m}, {3, u},  // 05h
                                    {0, u}, {1, u}, {2, u}, {3, u},  // clear mask
                                    {2, m},                          // single mask
                                    {0, m}, {1, m}, {2, m}, {3, m}}));
  GetDMAChannel(1)->request = true;
  GetDMAChannel(1)->tcount = true;
  // Channel 1 shows its request in bit 5 and its terminal count in bit 1. This read clears the
  // second but not the first.
  EXPECT_EQ(IO_ReadB(0x08), 0x22);
  IO_WriteB(0x0d, 0);
  GetDMAChannel(1)->tcount = true;
  IO_WriteB(0x0d, 0);  // master clear drops terminal counts
  EXPECT_EQ(IO_ReadB(0x08), 0x20);
  EXPECT_EQ(IO_ReadB(0x09), 0xff);
}

TEST_F(Dma, TransfersUseTheEmsMappingOfTheirProgramming) {
  // Entries count 4 KB pages: index E0h is address E0000h, which page 0Eh with address 0 selects
  // below.
  paging.firstmb[0xe0] = 0x200;  // the EMS frame's first page shows 200000h
  program_8bit(1, 0x0000, 0x0fff, 0x0e);
  paging.firstmb[0xe0] = 0x300;  // remapped after programming
  uint8_t data[4] = {1, 2, 3, 4};
  GetDMAChannel(1)->Write(4, data);
  EXPECT_EQ(ram(0x200000, 4), std::vector<uint8_t>(data, data + 4));
  EXPECT_EQ(ram(0x300000, 4), std::vector<uint8_t>(4, 0));
  // The paging table is shared state, so the entry goes back to mapping its own page.
  paging.firstmb[0xe0] = 0xe0;
}

TEST_F(DmaWithOneMegabyte, MemoryBeyondInstalledRamReadsFFAndTakesNoWrites) {
  ASSERT_EQ(MEM_TotalPages(), 256u);
  // Page 20h is 2 MB: wholly past the RAM.
  program_8bit(1, 0x0000, 0xffff, 0x20);
  std::vector<uint8_t> buffer(4096, 0x11);
  // The full count is returned although no byte is stored: the channel advances as if RAM were
  // there.
  EXPECT_EQ(GetDMAChannel(1)->Write(4096, buffer.data()), 4096u);
  program_8bit(1, 0x0000, 0xffff, 0x20);
  EXPECT_EQ(GetDMAChannel(1)->Read(4096, buffer.data()), 4096u);
  // The buffer still held 11h before the read, so FFh shows that the read filled it and that the
  // write left nothing behind.
  EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0xff));

  // The last 16 bytes of RAM, then on past its end with the wrap mask open
  // (A20 on, so 100000h is not the first page again).
  MEM_A20_Enable(true);
  DMA_SetWrapping(0xffffffff);
  const PhysAddr top = 0x100000;
  for (PhysAddr a = top - 16; a < top; a++) phys_writeb(a, 0x5a);
  // Page 0Fh and address FFF0h give FFFF0h, 16 bytes below the end of RAM.
  program_8bit(1, 0xfff0, 0xffff, 0x0f);
  buffer.assign(32, 0);
  EXPECT_EQ(GetDMAChannel(1)->Read(32, buffer.data()), 32u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 16), std::vector<uint8_t>(16, 0x5a));
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 16, buffer.end()), std::vector<uint8_t>(16, 0xff));

  // A 24-bit word address through the word-write quirk, 32 MB up.
  IO_WriteB(0xd8, 0);
  IO_WriteB(0xcc, 0x00);
  IO_WriteW(0xcc, 0xffff);  // channel 7: current address FFFF00h words
  IO_WriteB(0xce, 0xff);
  IO_WriteB(0xce, 0xff);
  buffer.assign(4096, 0x77);
  EXPECT_EQ(GetDMAChannel(7)->Write(2048, buffer.data()), 2048u);
  // Continues from where the write stopped, still far beyond the RAM. FFFF00h words are byte
  // address 1FFFE00h, and 2048 words fill the 4096-byte buffer.
  EXPECT_EQ(GetDMAChannel(7)->Read(2048, buffer.data()), 2048u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0xff));
  MEM_A20_Enable(false);
}

TEST_F(Dma, SecondControllerOnlyOnEgaAndVga) {
  EXPECT_TRUE(SecondDMAControllerAvailable());
  EXPECT_EQ(IO_ReadB(0xc0), 0x00);
  // A device in the middle of a transfer on channel 5 keeps its channel: it
  // is told the channel is masked, and the object it holds stays valid.
  DmaChannel* held = GetDMAChannel(5);
  // The second controller numbers its channels from 0, so 1 means channel 5. Unmasking before the
  // callback is set keeps this step out of the log.
  IO_WriteB(0xd4, 1);  // unmask channel 5
  held->callback = record_event;
  held->request = true;
  CloseSecondDMAController();
  EXPECT_EQ(events, (std::vector<std::pair<int, DMAEvent>>{{5, DMAEvent_Masked}}));
  EXPECT_TRUE(held->masked);
  EXPECT_FALSE(held->request);
  EXPECT_EQ(held->callback, record_event);
  EXPECT_FALSE(SecondDMAControllerAvailable());
  EXPECT_EQ(GetDMAChannel(5), nullptr);
  // FFh is what a port without a device reads as, where the open controller gave 00h above.
  EXPECT_EQ(IO_ReadB(0xc0), 0xff);
  EXPECT_EQ(IO_ReadB(0x8b), 0xff);
  EXPECT_NE(GetDMAChannel(1), nullptr);

  const MachineType saved = machine;
  for (MachineType type : {MCH_HERC, MCH_CGA, MCH_TANDY, MCH_PCJR}) {
    machine = type;
    // Must follow the change of machine, because DMA_Init decides from it whether to create the
    // second controller.
    DMA_Init(&board.section);
    EXPECT_EQ(GetDMAChannel(5), nullptr);
    EXPECT_EQ(IO_ReadB(0xc4), 0xff);
  }
  machine = saved;
  // Channel numbers end at 7, and a number past them gives null.
  EXPECT_EQ(GetDMAChannel(8), nullptr);
}

}  // namespace
