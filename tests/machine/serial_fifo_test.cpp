// The UART's byte rings: overwrite of the newest entry when full, stale
// reads when empty, one-entry mode.
#include <gtest/gtest.h>

#include "machine/serial_fifo.h"

namespace {

TEST(SerialFifo, FullRingOverwritesNewestAndKeepsOrder) {
  SerialFifo fifo;
  fifo.setSize(4);
  for (uint8_t v = 1; v <= 4; v++) EXPECT_TRUE(fifo.addb(v));
  EXPECT_TRUE(fifo.isFull());
  EXPECT_FALSE(fifo.addb(9));  // replaces the 4
  EXPECT_EQ(4u, fifo.getUsage());
  EXPECT_EQ(1, fifo.getb());
  EXPECT_TRUE(fifo.addb(5));  // wraps around
  for (uint8_t want : {2, 3, 9, 5}) EXPECT_EQ(want, fifo.getb());
  EXPECT_TRUE(fifo.isEmpty());
}

TEST(SerialFifo, EmptyRingRepeatsTheEntryAtItsReadPosition) {
  SerialFifo fifo;
  fifo.setSize(1);
  fifo.addb(0x41);
  EXPECT_EQ(0x41, fifo.getb());
  EXPECT_EQ(0x41, fifo.getb());
  EXPECT_TRUE(fifo.isEmpty());
  fifo.addb(0x42);
  EXPECT_FALSE(fifo.addb(0x43));  // the one entry is replaced
  EXPECT_EQ(0x43, fifo.getb());
}

}  // namespace
