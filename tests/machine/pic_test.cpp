// The two 8259s: priority, nesting, cascade, EOI, masks, initialisation
// sequences and the programming that ends the emulation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "machine/inout.h"
#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "support/test_board.h"

namespace {

// Raises a line and starts it at once.
void serve(Bitu irq) {
  PIC_ActivateIRQ(irq);
  // ASSERT_EQ leaves only this function, so after a failure here the calling test still goes on.
  ASSERT_EQ(PicProbe_RunIRQs(), int(irq));
}

class Pic : public ::testing::Test {
protected:
  void SetUp() override {
    // A new board starts with most lines masked (0xf8 and 0xfe).
    IO_WriteB(0x21, 0x00);  // all lines open
    IO_WriteB(0xa1, 0x00);
  }
  TestBoard board;
};

TEST(PicTable, PriorityNestingAndCascade) {
  struct Case {
    const char* name;
    std::vector<Bitu> in_service;
    bool special_mask;
    uint8_t master_mask;
    Bitu raise;
    int started;
    uint8_t master_isr, slave_isr;
  };
  const Case cases[] = {
      {"line 0", {}, false, 0x00, 0, 0, 0x01, 0x00},
      {"line 8 through master line 2", {}, false, 0x00, 8, 8, 0x04, 0x01},
      {"lower priority waits", {3}, false, 0x00, 5, -1, 0x08, 0x00},
      {"higher priority nests", {3}, false, 0x00, 1, 1, 0x0a, 0x00},
      {"same line waits for its EOI", {3}, false, 0x00, 3, -1, 0x08, 0x00},
      {"special mask lets lower lines in", {3}, true, 0x00, 5, 5, 0x28, 0x00},
      {"masked line waits", {}, false, 0x20, 5, -1, 0x00, 0x00},
      {"slave outranks master line 3", {3}, false, 0x00, 12, 12, 0x0c, 0x10},
      {"slave lower line waits behind slave 8", {8}, false, 0x00, 9, -1, 0x04, 0x01},
      {"master line 1 outranks slave in service", {8}, false, 0x00, 1, 1, 0x06, 0x01},
      {"slave blocked by master mask on line 2", {}, false, 0x04, 9, -1, 0x00, 0x00},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board per row, so that lines left in service do not block the next case.
    TestBoard fresh;
    IO_WriteB(0xa1, 0x00);
    IO_WriteB(0x21, 0x00);
    for (Bitu irq : c.in_service) serve(irq);
    // OCW3 68h sets special mask mode, in which a line in service no longer holds back lower ones:
    // 5 starts over 3 and the ISR becomes 0x28.
    if (c.special_mask) IO_WriteB(0x20, 0x68);
    // Written only after the in-service lines have started, since the mask could keep them from
    // starting.
    IO_WriteB(0x21, c.master_mask);
    PIC_ActivateIRQ(c.raise);
    EXPECT_EQ(PicProbe_RunIRQs(), c.started);
    EXPECT_EQ(PicProbe_ISR(false), c.master_isr);
    EXPECT_EQ(PicProbe_ISR(true), c.slave_isr);
  }
}

TEST(PicTable, BusLine2) {
  // A device on IRQ 2: on the AT-class machines the line is wired to the
  // slave's line 9; on the others it is the master's own line 2 (INT 0Ah).
  struct Case {
    MachineType type;
    std::vector<Bitu> also;  // lines raised before it
    int started;
    uint8_t master_isr, slave_isr;
  };
  const Case cases[] = {
      {MCH_VGA, {}, 9, 0x04, 0x02},
      {MCH_EGA, {}, 9, 0x04, 0x02},
      {MCH_CGA, {}, 2, 0x04, 0x00},
      {MCH_TANDY, {}, 2, 0x04, 0x00},
      {MCH_CGA, {8}, 8, 0x04, 0x01},  // the cascade's request first
  };
  // machine is a global that outlives the test, so it is put back at the end.
  const MachineType saved = machine;
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "machine " << int(c.type) << ", lines raised before " << c.also.size());
    // Set before the board is built, so that the board already starts up as this machine.
    machine = c.type;
    TestBoard fresh;
    IO_WriteB(0x21, 0x00);
    IO_WriteB(0xa1, 0x00);
    for (Bitu irq : c.also) PIC_ActivateIRQ(irq);
    PIC_ActivateIRQ(2);
    EXPECT_EQ(PicProbe_RunIRQs(), c.started);
    EXPECT_EQ(PicProbe_ISR(false), c.master_isr);
    EXPECT_EQ(PicProbe_ISR(true), c.slave_isr);
    // Lowered before it is taken, nothing is left to start.
    TestBoard again;
    IO_WriteB(0x21, 0x00);
    IO_WriteB(0xa1, 0x00);
    PIC_ActivateIRQ(2);
    PIC_DeActivateIRQ(2);
    EXPECT_EQ(PicProbe_RunIRQs(), -1);
  }
  machine = saved;
}

TEST(PicStart, MasksOpenLines0To2AndSlaveLine8) {
  TestBoard fresh;
  EXPECT_EQ(IO_ReadB(0x21), 0xf8);
  EXPECT_EQ(IO_ReadB(0xa1), 0xfe);
  // Needs both chips open: bit 0 of the slave and bit 2 of the master.
  PIC_ActivateIRQ(8);
  EXPECT_EQ(PicProbe_RunIRQs(), 8);
  PIC_ActivateIRQ(3);
  EXPECT_EQ(PicProbe_RunIRQs(), -1);
}

TEST(PicTable, EndOfInterrupt) {
  struct Case {
    const char* name;
    std::vector<Bitu> in_service;
    Bitu pending;  // 16: none (ignored like every line above 15)
    uint8_t command;
    uint8_t isr_after;
    int started_after;
  };
  const Case cases[] = {
      {"non-specific ends the highest; 5 still waits for 3", {3, 1}, 5, 0x20, 0x08, -1},
      {"non-specific lets a waiting line in", {3}, 5, 0x20, 0x00, 5},
      {"non-specific with nothing in service", {}, 16, 0x20, 0x00, -1},
      {"specific 63h ends line 3 below the active level", {3, 1}, 16, 0x63, 0x02, -1},
      {"specific 61h leaves 3 active; 5 waits", {3, 1}, 5, 0x61, 0x08, -1},
      {"specific for a line not in service", {1}, 16, 0x65, 0x02, -1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard fresh;
    IO_WriteB(0x21, 0x00);
    for (Bitu irq : c.in_service) serve(irq);
    PIC_ActivateIRQ(c.pending);
    // The pending line must still be waiting here, so that a start further down is due to the
    // command.
    EXPECT_EQ(PicProbe_RunIRQs(), -1);
    IO_WriteB(0x20, c.command);
    EXPECT_EQ(PicProbe_ISR(), c.isr_after);
    EXPECT_EQ(PicProbe_RunIRQs(), c.started_after);
  }
}

TEST_F(Pic, SlaveLinesNeedBothEois) {
  serve(8);
  PIC_ActivateIRQ(9);
  IO_WriteB(0xa0, 0x20);  // slave EOI; master line 2 is still in service
  EXPECT_EQ(PicProbe_RunIRQs(), -1);
  IO_WriteB(0x20, 0x20);
  EXPECT_EQ(PicProbe_RunIRQs(), 9);
}

TEST_F(Pic, RaisingAndLoweringTheSameLine) {
  PIC_ActivateIRQ(4);
  PIC_ActivateIRQ(4);
  // Two raises set one bit, so a single lowering is enough to clear it.
  EXPECT_EQ(PicProbe_IRR(), 0x10);
  PIC_DeActivateIRQ(4);
  EXPECT_EQ(PicProbe_IRR(), 0x00);
  EXPECT_EQ(PIC_IRQCheck, 0u) << "the only request was withdrawn";
  PIC_DeActivateIRQ(6);  // never raised
  EXPECT_EQ(PicProbe_RunIRQs(), -1);
}

TEST_F(Pic, LinesOutsideZeroToFifteenAreIgnored) {
  for (Bitu irq : {Bitu(16), Bitu(23), Bitu(255), ~Bitu(0)}) {
    PIC_ActivateIRQ(irq);
    PIC_DeActivateIRQ(irq);
    PIC_SetIRQMask(irq, true);
  }
  EXPECT_EQ(PicProbe_IRR(false), 0x00);
  EXPECT_EQ(PicProbe_IRR(true), 0x00);
  EXPECT_EQ(IO_ReadB(0x21), 0x00);
  EXPECT_EQ(IO_ReadB(0xa1), 0x00);
  EXPECT_EQ(PIC_IRQCheck, 0u);
}

TEST_F(Pic, ARequestRaisedInsideASliceIsTakenTwoCyclesLater) {
  board.time.AdvanceCycles(100);
  ASSERT_EQ(CPU_Cycles, 2900);
  const int32_t left = CPU_CycleLeft;
  // The slice shrinks to 2 cycles and the other 2898 go back to CPU_CycleLeft, so no emulated time
  // is lost.
  PIC_ActivateIRQ(0);
  EXPECT_EQ(CPU_Cycles, 2);
  EXPECT_EQ(CPU_CycleLeft, left + 2900 - 2);

  PIC_ActivateIRQ(1);  // already signalling: the slice goes on
  EXPECT_EQ(CPU_Cycles, 2);

}

TEST_F(Pic, TheQueueStartsInterruptsAfterItsEvents) {
  PIC_AddEvent([](Bitu) { PIC_ActivateIRQ(1); }, 0.5f);
  // No probe call starts the line here: the PIC_RunQueue pass that runs the event must also
  // deliver its request.
  board.time.AdvanceMs(0.5);
  EXPECT_EQ(PicProbe_ISR(), 0x02) << "started by PIC_RunQueue";
}

TEST_F(Pic, NothingStartsWithInterruptsDisabledOrUnderTheTrapDecoder) {
  PIC_ActivateIRQ(0);
  reg_flags &= ~FLAG_IF;
  EXPECT_EQ(PicProbe_RunIRQs(), -1);
  EXPECT_EQ(PIC_IRQCheck, 1u) << "still pending for when IF is set";
  reg_flags |= FLAG_IF;
  CPU_Decoder* const saved = cpudecoder;
  // The trap decoder holds interrupts back without dropping them; the request raised at the top
  // starts once the old decoder is back.
  cpudecoder = &CPU_Core_Normal_Trap_Run;
  EXPECT_EQ(PicProbe_RunIRQs(), -1);
  cpudecoder = saved;
  EXPECT_EQ(PicProbe_RunIRQs(), 0);
}

TEST_F(Pic, CommandPortReadsIsrOrIrrAfterOcw3) {
  serve(1);
  PIC_ActivateIRQ(4);
  // 0Bh selects the ISR for reads of the command port, 0Ah the IRR.
  IO_WriteB(0x20, 0x0b);
  EXPECT_EQ(IO_ReadB(0x20), 0x02);
  EXPECT_EQ(IO_ReadB(0x20), 0x02) << "the selection stays";
  IO_WriteB(0x20, 0x0a);
  EXPECT_EQ(IO_ReadB(0x20), 0x10);
}

TEST_F(Pic, SetIRQMaskChangesOneLine) {
  PIC_ActivateIRQ(10);
  PIC_SetIRQMask(10, true);
  EXPECT_EQ(IO_ReadB(0xa1), 0x04);
  EXPECT_EQ(PicProbe_RunIRQs(), -1);
  PIC_SetIRQMask(10, false);
  EXPECT_EQ(PicProbe_RunIRQs(), 10);
}

TEST_F(Pic, InitialisationSequences) {
  // Single, ICW4 expected: ICW2, ICW4, then the mask.
  IO_WriteB(0x20, 0x13);
  EXPECT_EQ(IO_ReadB(0x21), 0x00) << "ICW1 opens every line";
  IO_WriteB(0x21, 0x08);
  IO_WriteB(0x21, 0x01);
  IO_WriteB(0x21, 0xfe);
  // Reads back only if the sequence was complete; a PIC expecting one more word would have
  // swallowed 0xfe.
  EXPECT_EQ(IO_ReadB(0x21), 0xfe);

  // Single without ICW4: the word after ICW2 is the mask.
  IO_WriteB(0x20, 0x12);
  IO_WriteB(0x21, 0x50);
  IO_WriteB(0x21, 0xfd);
  EXPECT_EQ(IO_ReadB(0x21), 0xfd);

  // Cascaded with ICW4 (the BIOS's 11h): ICW2, ICW3, ICW4, mask.
  IO_WriteB(0xa0, 0x11);
  IO_WriteB(0xa1, 0x70);
  // ICW3 is part of the sequence only because 11h leaves the single bit clear.
  IO_WriteB(0xa1, 0x02);
  IO_WriteB(0xa1, 0x01);
  IO_WriteB(0xa1, 0xfb);
  EXPECT_EQ(IO_ReadB(0xa1), 0xfb);
}

TEST_F(Pic, AutoEoiLeavesNothingInService) {
  IO_WriteB(0x20, 0x11);
  IO_WriteB(0x21, 0x08);
  IO_WriteB(0x21, 0x04);
  IO_WriteB(0x21, 0x03);  // auto EOI
  IO_WriteB(0x21, 0x00);
  // The ISR bit is cleared as soon as the line starts, with no EOI written.
  serve(3);
  EXPECT_EQ(PicProbe_ISR(), 0x00);
  serve(5);  // line 3 ended at once, so a lower line starts too
}

TEST(PicStart, PcjrKeepsLine6Open) {
  const MachineType saved = machine;
  machine = MCH_PCJR;
  {
    // The inner block destroys this board before machine is restored.
    TestBoard pcjr;
    // The usual 0xf8 with bit 6 cleared; neither the port nor PIC_SetIRQMask can set that bit.
    EXPECT_EQ(IO_ReadB(0x21), 0xb8);
    IO_WriteB(0x21, 0xff);
    EXPECT_EQ(IO_ReadB(0x21), 0xbf);
    PIC_SetIRQMask(6, true);
    EXPECT_EQ(IO_ReadB(0x21), 0xbf);
  }
  machine = saved;
}

TEST(PicTable, UnsupportedProgrammingEndsTheEmulation) {
  struct Case {
    Bitu port;
    // The first byte goes to the command port, the rest to the data port after it.
    std::vector<uint8_t> writes;
    const char* message;
  };
  // The ICW1 rows are 11h plus one unsupported bit: 08h level triggered, 04h interval, 20h 8080
  // vector format.
  const Case cases[] = {
      {0x20, {0x19}, "PIC: level triggered mode not handled"},
      {0x20, {0x15}, "PIC: 4 byte interval not handled"},
      {0x20, {0x31}, "PIC: 8080/8085 mode not handled"},
      {0x20, {0x0c}, "PIC: poll command not handled"},
      {0xa0, {0xa0}, "rotate mode not supported"},
      {0x20, {0x13, 0x08, 0x00}, "PIC:ICW4: 00, 8085 mode not handled"},
  };
  for (auto const& c : cases) {
    TestBoard fresh;
    try {
      IO_WriteB(c.port, c.writes[0]);
      for (size_t i = 1; i < c.writes.size(); i++) IO_WriteB(c.port + 1, c.writes[i]);
      // Reached only if no write threw.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (EmulationEnded const& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(Pic, RotationInAutoEoiModeEndsTheEmulationWhenALineStarts) {
  IO_WriteB(0x20, 0x13);
  IO_WriteB(0x21, 0x08);
  IO_WriteB(0x21, 0x03);
  IO_WriteB(0x21, 0x00);
  // The command itself is accepted; the emulation ends only when a line starts in this mode.
  IO_WriteB(0x20, 0x80);  // rotate on auto EOI
  PIC_ActivateIRQ(0);
  EXPECT_THROW(PIC_runIRQs(), EmulationEnded);
  IO_WriteB(0x20, 0x00);
  PIC_ActivateIRQ(1);
  EXPECT_EQ(PicProbe_RunIRQs(), 1);
}

}  // namespace
