// The A20 gate seen by guest code on the normal decoder: port 92h and the
// wrap of FFFF:0010 onto 0000:0000.
#include <gtest/gtest.h>

#include "bare_machine/bare_machine.h"
#include "machine/mem.h"
#include "support/guest_memory.h"
#include "support/guest_program.h"

TEST(A20Guest, PortAndWrapAsTheGuestSeesThem) {
  // Memory of its own, so port 92h is claimed on the port space as it is
  // now (an earlier test may have built the port space anew).
  GuestMemory memory;
  BareMachine m;
  MEM_A20_Enable(false);
  ASSERT_TRUE(m.LoadFile(0x10000, GuestProgramPath("a20")));
  m.SetRealMode(0x1000, 0);
  const auto r = m.Run(100000);
  ASSERT_EQ(r.stop, BareMachine::Stop::Callback) << BareMachine::DescribeState();
  EXPECT_EQ(r.callback, BareMachine::kPass)
      << "case " << m.ReadW(0x10004) << " found " << std::hex << m.ReadD(0x10006);
  EXPECT_EQ(m.ReadW(0x100000), 0x3333);
}
