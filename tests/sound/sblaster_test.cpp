// The Sound Blaster DSP through its ports, per card type: the reset
// handshake, version and copyright, E2h identification by DMA, parameter
// collection, direct DAC, the BLASTER line, claimed ports, the guarded
// rate and DMA channel.
#include "sound/sblaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "machine/dma.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "shell/autoexec.h"
#include "sound/mixer.h"
#include "sound/sblaster_card.h"
#include "support/audio_measure.h"
#include "support/sb_card.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The DSP answers within 10 us, well before the 17 us some drivers wait.
TEST(SbReset, HandshakeTakesTenMicroseconds) {
  SbCard card("sb16");
  IO_WriteB(0x226, 1);
  IO_WriteB(0x226, 0);
  EXPECT_EQ(IO_ReadB(0x22e), 0x7f);
  EXPECT_EQ(IO_ReadB(0x22c), 0xff) << "busy while resetting";
  // The two waits straddle the limit: after 5 us the queue must still be empty, and after 11 us it
  // must hold AAh. Port accesses take time too, so a longer first wait would eat into the slack.
  card.sound.board.time.AdvanceMs(0.005);
  EXPECT_EQ(IO_ReadB(0x22e), 0x7f) << "not yet";
  card.sound.board.time.AdvanceMs(0.006);
  EXPECT_EQ(IO_ReadB(0x22e), 0xff);
  EXPECT_EQ(IO_ReadB(0x22a), 0xaa);
  EXPECT_EQ(IO_ReadB(0x22e), 0x7f);
  EXPECT_EQ(IO_ReadB(0x22a), 0xaa) << "an empty queue repeats its last byte";
}

// Ready however often it is read; busy for a few microseconds after each
// command or parameter byte, also while a transfer runs.
TEST(SbReset, WriteStatusIsBusyOnlyWhileTakingAByte) {
  SbCard card("sb16");
  card.reset();
  for (int i = 0; i < 100; i++) ASSERT_EQ(IO_ReadB(0x22c), 0x7f) << "read " << i;
  // 40h expects one parameter, so the DSP is left in the middle of a command here. Both bytes must
  // show the same short busy period.
  card.command({0x40});
  EXPECT_EQ(IO_ReadB(0x22c), 0xff) << "taking the command";
  card.sound.board.time.AdvanceMs(0.004);
  EXPECT_EQ(IO_ReadB(0x22c), 0x7f);
  card.command({0xa5});  // the time constant's parameter
  EXPECT_EQ(IO_ReadB(0x22c), 0xff) << "taking the parameter";
  card.sound.board.time.AdvanceMs(0.004);
  EXPECT_EQ(IO_ReadB(0x22c), 0x7f);

  // The one-byte auto-init channel feeds the same byte again and again, while the DSP counts its
  // own 64 KB block. Time constant A5h gives 1000000 / 91 = 10989 Hz, so the block lasts about 6 s
  // and is still running at both polling loops.
  card.program_dma(1, 0x20000, 0, true);  // one byte, auto-init
  card.command({0x14, 0xff, 0xff});       // 64 KB single-cycle
  card.sound.board.time.AdvanceMs(0.004);
  for (int i = 0; i < 100; i++) ASSERT_EQ(IO_ReadB(0x22c), 0x7f) << "read " << i << " during the transfer";
  card.sound.board.time.AdvanceMs(10.0);
  for (int i = 0; i < 100; i++) ASSERT_EQ(IO_ReadB(0x22c), 0x7f) << "read " << i << " during the transfer";
}

struct VersionCase {
  const char* sbtype;
  uint8_t major, minor;
  uint8_t cmd04;  // the answer of command 04h on the older types
};

class SbVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SbVersion, AnswersItsType) {
  SbCard card(GetParam().sbtype);
  card.reset();
  card.command({0xe1});
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(card.read(2), (Bytes{GetParam().major, GetParam().minor}));
  // Types from version 4 on are not asked 04h, so the 0 in the sb16 row is never compared.
  if (GetParam().major < 4) {
    card.command({0x04});
    EXPECT_EQ(card.read(1), Bytes{GetParam().cmd04});
  }
}

INSTANTIATE_TEST_SUITE_P(Types, SbVersion,
                         ::testing::Values(VersionCase{"sb1", 1, 5, 0xff}, VersionCase{"sb2", 2, 1, 0x88},
                                           VersionCase{"sbpro1", 3, 0, 0x7b}, VersionCase{"sbpro2", 3, 2, 0x7b},
                                           VersionCase{"sb16", 4, 5, 0}));

TEST(SbCommands, CopyrightTextAndTestRegister) {
  SbCard card("sbpro2");
  card.reset();
  card.command({0xe3});
  // 44 characters and a terminating zero. The zero is cut off for the string comparison and
  // checked by itself.
  const Bytes text = card.read(45);
  EXPECT_EQ(std::string(text.begin(), text.end() - 1), "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.");
  EXPECT_EQ(text.back(), 0);
  // E4h stores 5Ah and E8h queues it. The second E8h below shows that E0h emptied the queue but
  // left the stored value alone.
  card.command({0xe4, 0x5a, 0xe8, 0xe0, 0x0f});
  EXPECT_EQ(card.read(1), Bytes{0xf0}) << "E0h flushes what E8h queued and answers the complement";
  card.command({0xe8});
  EXPECT_EQ(card.read(1), Bytes{0x5a});
}

TEST(SbCommands, ParametersDoNotStartCommands) {
  SbCard card("sb16");
  card.reset();
  card.command({0x0e, 0xe1, 0x55});  // ASP register E1h = 55h
  EXPECT_EQ(sb.dsp.out.used, 0u) << "E1h was a parameter";
  card.command({0x0f, 0xe1});
  EXPECT_EQ(card.read(1), Bytes{0x55});
  card.command({0x0f, 0x09});
  EXPECT_EQ(card.read(1), Bytes{0xf8});
  // Three commands with one parameter each: F9h 0Eh answers FFh, F9h 37h answers 38h, and 08h 03h
  // answers 18h. The answers are read together, so their order is checked too.
  card.command({0xf9, 0x0e, 0xf9, 0x37, 0x08, 0x03});
  EXPECT_EQ(card.read(3), (Bytes{0xff, 0x38, 0x18}));
}

TEST(SbCommands, OlderTypesTakeNoSb16Parameters) {
  SbCard card("sbpro2");
  card.reset();
  card.command({0x0e, 0xe1});  // 0Eh takes none here: E1h is a command
  EXPECT_EQ(card.read(2), (Bytes{3, 2}));
}

TEST(SbCommands, SpeakerState) {
  SbCard card("sbpro2");
  card.reset();
  MixerChannel* chan = MIXER_FindChannel("SB");
  EXPECT_FALSE(chan->enabled);
  // D8h reports the speaker state that D1h and D3h set, and the mixer channel has to follow it.
  card.command({0xd1, 0xd8});
  EXPECT_EQ(card.read(1), Bytes{0xff});
  EXPECT_TRUE(chan->enabled);
  card.command({0xd3, 0xd8});
  EXPECT_EQ(card.read(1), Bytes{0x00});
  EXPECT_FALSE(chan->enabled);
}

TEST(SbCommands, TheSb16ChannelIsAlwaysOn) {
  SbCard card("sb16");
  EXPECT_TRUE(MIXER_FindChannel("SB")->enabled);
  card.command({0xd3});
  EXPECT_TRUE(MIXER_FindChannel("SB")->enabled);
}

// E2h answers by DMA: each call adds one row of the table to the value.
TEST(SbCommands, IdentificationSequenceByDma) {
  SbCard card("sb16");
  card.reset();
  Bytes got;
  // The value carries over from call to call, so the order of the parameters matters. The rows are
  // used in turn and start again after four: the fifth call, FFh, is on row 0 and the sixth, 01h,
  // on row 1.
  for (uint8_t param : {0x00, 0x00, 0x00, 0x00, 0xff, 0x01}) {
    // A count of 0 moves one byte and, without auto-init, ends the transfer, so the channel is
    // programmed again for each answer.
    card.program_dma(1, 0x3000, 0, false);
    card.command({0xe2, param});
    got.push_back(phys_readb(0x3000));
  }
  // AAh - 106 = 40h; + 165 = E5h; - 151 = 4Eh; + 90 = A8h; row 0 with all
  // bits: -45 - 106 = -151 -> 11h; row 1 with bit 0: -1 + 165 -> B5h.
  EXPECT_EQ(got, (Bytes{0x40, 0xe5, 0x4e, 0xa8, 0x11, 0xb5}));
}

TEST(SbCommands, IdentificationWaitsForTheChannel) {
  SbCard card("sb16");
  card.reset();
  card.program_dma(1, 0x3000, 0, false, /*unmask=*/false);
  card.command({0xe2, 0x00});
  EXPECT_EQ(phys_readb(0x3000), 0) << "masked: nothing yet";
  // Bits 0-1 of the value name the channel, and bit 2 would mask it. The waiting answer must be
  // written by the unmasking itself, since no time is advanced before the check.
  IO_WriteB(0x0a, 1);  // unmask
  EXPECT_EQ(phys_readb(0x3000), 0x40);
}

TEST(SbDac, TwoSamplesPerWriteUntilTheBufferIsFull) {
  SbCard card("sb16");
  card.reset();
  card.command({0x10, 0xc0});
  EXPECT_EQ(sb.mode, MODE_DAC);
  EXPECT_EQ(sb.dac.used, 2u);
  // Unsigned 8-bit input is centred on 80h: C0h - 80h = 40h, scaled by 256 to 16 bits.
  EXPECT_EQ(sb.dac.data[0], 0x40 * 256);
  EXPECT_EQ(sb.dac.data[1], 0x40 * 256);
  // With the two samples already there, 300 writes would make 602; those past 512 are dropped.
  for (int i = 0; i < 300; i++) card.command({0x10, 0x00});
  EXPECT_EQ(sb.dac.used, 512u);
  card.sound.board.time.AdvanceMs(1.0);  // the mixer pulls them
  EXPECT_EQ(sb.dac.used, 0u);
  card.command({0x10, 0x80});
  EXPECT_EQ(sb.dac.used, 2u);
}

TEST(SbDac, DirectOutputReachesTheMixer) {
  SbCard card("sb16");
  card.reset();
  // A 1 kHz square by direct DAC writes, 22 writes a millisecond at fixed
  // times (each port access costs a little time of its own).
  std::vector<int16_t> out;
  const double start = card.sound.board.time.Now();
  for (int n = 0; n < 1500 * 22; n++) {
    // Each write has an absolute time counted from start, so the cost of the port accesses cannot
    // add up and lower the pitch.
    card.sound.board.time.AdvanceTo(start + n / 22.0);
    // Eleven low writes and eleven high ones make a period of 22 writes, which is 1 ms.
    card.command({uint8_t(0x10), uint8_t((n / 11) & 1 ? 0xc0 : 0x40)});
    // 220 writes are 10 ms, which is 441 frames at 44100 Hz, so the pulls keep pace with the
    // writes.
    if (n % 220 == 219) {
      std::vector<int16_t> part = card.sound.Pull(441);
      out.insert(out.end(), part.begin(), part.end());
    }
  }
  EXPECT_EQ(card.sound.short_pulls, 0u);
  const std::vector<double> left = audio::Side(out, 0, 44100);  // once the prebuffer is full
  EXPECT_NEAR(audio::ZeroCrossingFrequency(left, 44100), 1000.0, 3.0);
  EXPECT_GT(audio::Rms(left), 0x40 * 256 * 0.8);
}

struct BlasterCase {
  MachineType machine;
  const char* sbtype;
  const char* line;
};

class SbBlasterLine : public ::testing::TestWithParam<BlasterCase> {};

TEST_P(SbBlasterLine, PerMachineAndType) {
  // The global machine type has to be set before the card is built, because the BLASTER line is
  // read straight after construction. It is put back to VGA at the end for the tests that follow.
  machine = GetParam().machine;
  SbCard card(GetParam().sbtype);
  EXPECT_EQ(AUTOEXEC_Text(), std::string(GetParam().line) + (GetParam().line[0] ? "\r\n" : ""));
  machine = MCH_VGA;
}

// On a CGA machine an sb16 is announced like an sbpro2, as T4 without H. "SB1" in capitals checks
// that the case of the type name does not matter.
INSTANTIATE_TEST_SUITE_P(
    Machines, SbBlasterLine,
    ::testing::Values(BlasterCase{MCH_VGA, "sb16", "SET BLASTER=A220 I7 D1 H5 T6"},
                      BlasterCase{MCH_VGA, "sbpro2", "SET BLASTER=A220 I7 D1 T4"},
                      BlasterCase{MCH_VGA, "sbpro1", "SET BLASTER=A220 I7 D1 T2"},
                      BlasterCase{MCH_VGA, "sb2", "SET BLASTER=A220 I7 D1 T3"},
                      BlasterCase{MCH_VGA, "SB1", "SET BLASTER=A220 I7 D1 T1"},
                      BlasterCase{MCH_CGA, "sb16", "SET BLASTER=A220 I7 D1 T4"},
                      BlasterCase{MCH_VGA, "gb", ""}, BlasterCase{MCH_VGA, "none", ""}));

TEST(SbPorts, TheOldestTypesHaveNoMixerChip) {
  for (const char* type : {"sb1", "sb2"}) {
    SbCard card(type);
    IO_WriteB(0x224, 0x22);
    EXPECT_EQ(IO_ReadB(0x224), 0xff) << type;
  }
  SbCard card("sbpro1");
  IO_WriteB(0x224, 0x22);
  EXPECT_EQ(IO_ReadB(0x224), 0x22);
  EXPECT_EQ(IO_ReadB(0x228), 0x06) << "base+8 is the FM part's status (dual OPL2)";
  EXPECT_EQ(IO_ReadB(0x226), 0xff);
}

TEST(SbPorts, AnotherBaseAndGetAddress) {
  // The base is read as hexadecimal, so 240 means port 240h, and the reset and data ports move
  // with it to 246h and 24Ah.
  SbCard card("sbpro2", {"sblaster:sbbase=240", "sblaster:irq=5", "sblaster:dma=3"});
  Bitu base, irq, dma;
  EXPECT_TRUE(SB_Get_Address(base, irq, dma));
  EXPECT_EQ(base, 0x240u);
  EXPECT_EQ(irq, 5u);
  EXPECT_EQ(dma, 3u);
  EXPECT_EQ(AUTOEXEC_Text(), "SET BLASTER=A240 I5 D3 T4\r\n");
  IO_WriteB(0x246, 1);
  IO_WriteB(0x246, 0);
  card.sound.board.time.AdvanceMs(0.05);
  EXPECT_EQ(IO_ReadB(0x24a), 0xaa);
}

TEST(SbPorts, NoCardNoAddress) {
  SbCard card("none");
  // Starting from 1 shows that the call clears all three values even when it returns false.
  Bitu base = 1, irq = 1, dma = 1;
  EXPECT_FALSE(SB_Get_Address(base, irq, dma));
  EXPECT_EQ(base + irq + dma, 0u);
  EXPECT_EQ(MIXER_FindChannel("SB"), nullptr);
  IO_WriteB(0x388, 0x42);
  EXPECT_EQ(adlib_commandreg, 0x42) << "388h goes to the AdLib command register for the GUS";
}

TEST(SbInterrupts, CommandsRaiseAndStatusReadsAcknowledge) {
  SbCard card("sb16");
  card.reset();
  card.command({0xf2});
  card.sound.board.time.AdvanceMs(0.02);
  EXPECT_TRUE(PicProbe_Requested(7));
  IO_ReadB(0x22e);
  EXPECT_FALSE(PicProbe_Requested(7));
  card.command({0xf3});
  EXPECT_TRUE(PicProbe_Requested(7));
  // Register 82h reads 20h with nothing pending, and F3h adds 02h for the 16-bit interrupt.
  // Reading base+Eh acknowledges the 8-bit interrupt, base+Fh the 16-bit one.
  IO_WriteB(0x224, 0x82);
  EXPECT_EQ(IO_ReadB(0x225), 0x22);
  IO_ReadB(0x22f);
  EXPECT_EQ(IO_ReadB(0x225), 0x20) << "0Fh clears the 16-bit flag";
  // The line must be low before the silence starts, or a request left from F3h would be taken for
  // its interrupt.
  PIC_DeActivateIRQ(7);
  // Silence of 100 samples at 10000 Hz: the interrupt after 10 ms.
  card.command({0x40, 156, 0x80, 99, 0});
  card.sound.board.time.AdvanceMs(9.9);
  EXPECT_FALSE(PicProbe_Requested(7));
  card.sound.board.time.AdvanceMs(0.2);
  EXPECT_TRUE(PicProbe_Requested(7));
}

TEST(SbGuards, RatesBelowTheChipsLowestAreRaised) {
  SbCard card("sb16");
  card.reset();
  for (uint8_t low : {0, 1, 2}) {
    // 41h takes the rate high byte first, so these are rates of 0, 1 and 2 Hz.
    card.command({0x41, 0, low});
    EXPECT_EQ(sb.freq, 5000u);
  }
  card.command({0x41, 0xac, 0x44});
  EXPECT_EQ(sb.freq, 44100u);
  // A transfer at the lowest rate plays and ends without hanging the tick.
  card.program_dma(1, 0x4000, 99, false);
  // C0h with length 99 plays 100 samples. At the raised rate of 5000 Hz that is 20 ms, well within
  // the 40 ms allowed.
  card.command({0x41, 0, 0, 0xc0, 0x00, 99, 0});
  EXPECT_EQ(card.run_counting_irqs(40.0), 1);
}

TEST(SbGuards, NoEightBitChannelLeavesDmaUnanswered) {
  SbCard card("sb16");
  card.reset();
  IO_WriteB(0x224, 0x81);
  IO_WriteB(0x225, 0x00);
  EXPECT_EQ(sb.hw.dma8, SB_NO_DMA);
  IO_WriteB(0x224, 0x81);
  EXPECT_EQ(IO_ReadB(0x225), 0x00);
  card.command({0x14, 0xff, 0x0f});  // single-cycle 8-bit
  card.command({0x48, 0xff, 0x0f, 0x1c});
  // 24h takes the 10h and 00h after it as its length, so 10h does not start direct DAC output
  // here.
  card.command({0xe2, 0x00, 0x24, 0x10, 0x00});
  card.command({0xc0, 0x00, 0x10, 0x00});
  EXPECT_EQ(sb.mode, MODE_NONE);
  EXPECT_EQ(card.run_counting_irqs(50.0), 0);
  // A 16-bit transfer with no 16-bit channel falls back to the 8-bit one,
  // which is gone too.
  card.command({0xb0, 0x10, 0x10, 0x00});
  EXPECT_EQ(sb.mode, MODE_NONE);
  IO_WriteB(0x224, 0x81);
  // 22h sets bit 1 for channel 1 and bit 5 for channel 5, which brings both transfers back.
  IO_WriteB(0x225, 0x22);
  EXPECT_EQ(sb.hw.dma8, 1);
  EXPECT_EQ(sb.hw.dma16, 5);
}

TEST(SbGuards, NoInterruptLineAfterClearingTheSelect) {
  SbCard card("sb16");
  card.reset();
  IO_WriteB(0x224, 0x80);
  IO_WriteB(0x225, 0x00);
  card.command({0xf2});
  card.sound.board.time.AdvanceMs(0.05);
  EXPECT_FALSE(PicProbe_Requested(7));
  // The index port still holds 80h, so the data port can be written without selecting the register
  // again.
  IO_WriteB(0x225, 0x04);  // IRQ 7 again
  // Acknowledges the first F2h, so that the request checked below comes from the second.
  IO_ReadB(0x22e);
  card.command({0xf2});
  card.sound.board.time.AdvanceMs(0.05);
  EXPECT_TRUE(PicProbe_Requested(7));
}

}  // namespace
