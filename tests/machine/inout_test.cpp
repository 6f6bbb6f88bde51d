// The port space: default splitting and blocking, handle objects, the I/O
// delay, and the V86 monitor path with a stand-in for the nested run.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/lazyflags.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "support/guest_memory.h"

namespace {

struct Access {
  Bitu port, val, width;
  bool operator==(Access const&) const = default;
};
std::vector<Access> log;

Bitu byte_device_read(Bitu port, Bitu width) {
  log.push_back({port, 0, width});
  return 0x10 + (port & 0xf);
}
void byte_device_write(Bitu port, Bitu val, Bitu width) { log.push_back({port, val, width}); }

class PortSpace : public ::testing::Test {
protected:
  void SetUp() override {
    log.clear();
    reg_flags = 0x2;
    CPU_Cycles = 0;  // between slices: no I/O delay
    IO_Init(&section);
  }
  Section_prop section{"vorlen"};
};

TEST_F(PortSpace, UnclaimedPortsReadAllOnesAndIgnoreWrites) {
  EXPECT_EQ(IO_ReadB(0x300), 0xff);
  EXPECT_EQ(IO_ReadW(0x300), 0xffff);
  EXPECT_EQ(IO_ReadD(0x300), 0xffffffffu);
  IO_WriteW(0x300, 0x1234);
  IO_WriteD(0x300, 0x12345678);
  EXPECT_EQ(IO_ReadW(0x300), 0xffff);
  // The split accesses at the top use the three spare entries.
  EXPECT_EQ(IO_ReadD(0xffff), 0xffffffffu);
}

TEST_F(PortSpace, WideAccessesToAByteDeviceAreSplit) {
  IO_RegisterReadHandler(0x300, byte_device_read, IO_MB, 2);
  IO_RegisterWriteHandler(0x300, byte_device_write, IO_MB, 2);

  IO_WriteW(0x300, 0xbbaa);
  EXPECT_EQ(log, (std::vector<Access>{{0x300, 0xaa, 1}, {0x301, 0xbb, 1}}));
  log.clear();
  IO_WriteD(0x300, 0xddccbbaa);  // 302h and 303h are unclaimed
  EXPECT_EQ(log, (std::vector<Access>{{0x300, 0xaa, 1}, {0x301, 0xbb, 1}}));

  EXPECT_EQ(IO_ReadW(0x300), 0x1110);
  EXPECT_EQ(IO_ReadD(0x300), 0xffff1110u);
  // Once read, an unclaimed port is blocked; its neighbour's byte stays.
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(IO_ReadW(0x2ff), 0x10ff);
    EXPECT_EQ(IO_ReadD(0x2fe), 0x1110ffffu);
    EXPECT_EQ(IO_ReadD(0x301), 0xffffff11u);
  }
}

TEST_F(PortSpace, PortsWrapAtTheSixteenAddressLines) {
  IO_RegisterReadHandler(0xffff, byte_device_read, IO_MB);
  EXPECT_EQ(IO_ReadW(0xffff), 0xff1f) << "FFFFh and the spare entry 10000h";
  IO_RegisterReadHandler(0x60, byte_device_read, IO_MB);
  EXPECT_EQ(IO_ReadB(0x10060), 0x10);
  EXPECT_EQ(IO_ReadW(~Bitu(0)), 0xff1f);
}

TEST_F(PortSpace, WordHandlersTakeWordAccessesWhole) {
  IO_RegisterWriteHandler(0x1ce, byte_device_write, IO_MB | IO_MW);
  IO_WriteW(0x1ce, 0x4321);
  IO_WriteD(0x1ce, 0x87654321);  // the dword splits into words
  EXPECT_EQ(log, (std::vector<Access>{{0x1ce, 0x4321, 2}, {0x1ce, 0x4321, 2}}));
}

TEST_F(PortSpace, HandleObjectsInstallOnceAndFreeTheirRange) {
  {
    IO_ReadHandleObject reader;
    reader.Install(0x300, byte_device_read, IO_MB, 2);
    EXPECT_EQ(IO_ReadB(0x301), 0x11);
    try {
      reader.Install(0x310, byte_device_read, IO_MB);
      FAIL() << "second install accepted";
    } catch (EmulationEnded const& e) {
      EXPECT_STREQ(e.what(), "IO_readHandler already installed port 310");
    }
    IO_WriteHandleObject writer;
    writer.Install(0x300, byte_device_write, IO_MB);
    EXPECT_THROW(writer.Install(0x300, byte_device_write, IO_MB), EmulationEnded);
  }
  EXPECT_EQ(IO_ReadB(0x301), 0xff) << "the destructor gave the ports back";
  log.clear();
  IO_WriteB(0x300, 1);
  EXPECT_TRUE(log.empty());
}

TEST_F(PortSpace, UninstallFreesWhateverHandlerHoldsTheRange) {
  IO_ReadHandleObject first;
  first.Install(0x220, byte_device_read, IO_MB, 16);
  IO_RegisterReadHandler(0x228, byte_device_read, IO_MB);  // another module takes one port
  first.Uninstall();
  EXPECT_EQ(IO_ReadB(0x228), 0xff);
  first.Uninstall();  // a second time does nothing
}

Bitu word_device_read(Bitu port, Bitu width) {
  log.push_back({port, 0, width});
  return 0x2000 + port;
}

// A device's table: a read-only status port, a write-only command port, a
// byte and word data pair; installed at a base.
constexpr IO_PortRange kDevicePorts[] = {
    {0x0, 1, IO_MB, byte_device_read, nullptr, "status"},
    {0x1, 1, IO_MB, nullptr, byte_device_write, "command"},
    {0x2, 2, IO_MB | IO_MW, word_device_read, byte_device_write, "data"},
};

TEST_F(PortSpace, APortSetClaimsItsTableAndGivesEveryRowBack) {
  {
    IO_PortSet ports;
    ports.Install(kDevicePorts, 0x330);
    EXPECT_EQ(IO_ReadB(0x330), 0x10);
    IO_WriteB(0x330, 7);  // read-only: the write goes nowhere
    IO_WriteB(0x331, 9);
    EXPECT_EQ(IO_ReadB(0x331), 0xff) << "write-only";
    EXPECT_EQ(IO_ReadW(0x332), 0x2332) << "the word handler takes the word whole";
    EXPECT_EQ(IO_ReadB(0x333), 0x2333 & 0xff);
    EXPECT_EQ(log, (std::vector<Access>{{0x330, 0, 1}, {0x331, 9, 1}, {0x332, 0, 2}, {0x333, 0, 1}}));
    try {
      ports.Install(kDevicePorts, 0x340);
      FAIL() << "second install accepted";
    } catch (EmulationEnded const& e) {
      EXPECT_STREQ(e.what(), "IO: ports of status already installed");
    }
    EXPECT_EQ(IO_ReadB(0x340), 0xff) << "the refused install claimed nothing";
  }
  log.clear();
  for (Bitu port = 0x330; port < 0x334; port++) {
    EXPECT_EQ(IO_ReadB(port), 0xff) << std::hex << port;
    IO_WriteB(port, 1);
  }
  EXPECT_EQ(IO_ReadW(0x332), 0xffff);
  EXPECT_TRUE(log.empty()) << "the destructor gave every row back";

  IO_PortSet again;  // uninstalled sets install anew; a second uninstall does nothing
  again.Install(kDevicePorts, 0x330);
  again.Uninstall();
  again.Uninstall();
  again.Install(kDevicePorts, 0x338);
  EXPECT_EQ(IO_ReadB(0x338), 0x18);
}

struct DelayCase {
  int32_t cyclemax, cycles_left;
  void (*access)();
  int32_t expected;
};

TEST_F(PortSpace, EachByteOrWordAccessCostsAShareOfTheMillisecond) {
  const DelayCase cases[] = {
      {3000, 1000, [] { IO_WriteB(0x80, 0); }, 2},
      {3000, 1000, [] { IO_ReadB(0x80); }, 2},
      {100000, 1000, [] { IO_WriteW(0x80, 0); }, 73},
      {100000, 1000, [] { IO_ReadW(0x80); }, 97},
      {100000, 1000, [] { IO_WriteD(0x80, 0); }, 0},
      {100000, 1000, [] { IO_ReadD(0x80); }, 0},
      {100000, 40, [] { IO_ReadB(0x80); }, 40},  // no more than the slice holds
      {1000, 1000, [] { IO_ReadB(0x80); }, 0},
  };
  for (auto const& c : cases) {
    CPU_CycleMax = c.cyclemax;
    CPU_Cycles = c.cycles_left;
    CPU_IODelayRemoved = 5;
    c.access();
    EXPECT_EQ(CPU_Cycles, c.cycles_left - c.expected) << c.cyclemax;
    EXPECT_EQ(CPU_IODelayRemoved, 5 + c.expected) << c.cyclemax;
  }
  CPU_CycleMax = 3000;
  CPU_Cycles = 0;
}

// The V86 path: a stand-in for the nested run plays the guest's monitor.
struct MonitorView {
  uint16_t cs;
  uint32_t eip;
  uint32_t eax;
  uint16_t dx;
  bool decoder_is_fault_core;
};
MonitorView seen;
uint32_t monitor_answer;
constexpr uint16_t kGuestCS = 0x1234;
constexpr uint32_t kGuestEIP = 0x0100;

Bitu play_monitor() {
  // The #GP frame on the monitor's stack holds the stub's address.
  const LinearAddr frame = SegBase(ss) + reg_sp;
  seen = {mem_readw(frame + 2), mem_readw(frame), reg_eax, reg_dx, cpudecoder == &IOFaultCore};
  reg_eax = monitor_answer;
  lflags.res = 0xdead;
  EXPECT_EQ(IOFaultCore(), 0) << "not back at the faulting instruction yet";
  // The stub's return to the faulting instruction, as a far jump the
  // fault decoder runs.
  const uint8_t back[] = {0xea, kGuestEIP & 0xff, kGuestEIP >> 8, kGuestCS & 0xff, kGuestCS >> 8};
  for (size_t i = 0; i < sizeof back; i++) mem_writeb(LinearAddr(0x500 + i), back[i]);
  SegSet16(cs, 0x50);
  reg_eip = 0;
  EXPECT_EQ(IOFaultCore(), -1);
  return 1;
}

class V86Port : public PortSpace {
protected:
  void SetUp() override {
    PortSpace::SetUp();
    saved_priv_io = call_priv_io;
    call_priv_io = 4;
    SegSet16(ss, 0x2000);
    reg_esp = 0x1000;
    SegSet16(cs, kGuestCS);
    reg_eip = kGuestEIP;
    reg_eax = 0xa1b2c3d4;
    reg_edx = 0x99998888;
    lflags.res = 0x1111;
    saved_decoder = cpudecoder;
  }
  void TearDown() override {
    cpudecoder = saved_decoder;
    call_priv_io = saved_priv_io;
  }
  CPU_Decoder* saved_decoder = nullptr;
  Bitu saved_priv_io = 0;
  GuestMemory memory;
};

TEST_F(V86Port, AccessRunsThroughThePrivilegedStubAndRestoresTheRegisters) {
  struct Case {
    Bitu width;
    bool write;
    Bitu value;
    uint32_t stub_offset;
    uint32_t eax_in_stub;  // what the monitor sees
    Bitu result;
  };
  monitor_answer = 0x55667788;
  const Case cases[] = {
      {1, false, 0, 0x0, 0xa1b2c3d4, 0x88},
      {2, false, 0, 0x2, 0xa1b2c3d4, 0x7788},
      {4, false, 0, 0x4, 0xa1b2c3d4, 0x55667788},
      {1, true, 0x42, 0x8, 0xa1b2c342, 0},
      {2, true, 0x4243, 0xa, 0xa1b24243, 0},
      {4, true, 0x40414243, 0xc, 0x40414243, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << (c.write ? " write" : " read"));
    EXPECT_EQ(IO_FaultAccess(0x3f8, c.width, c.write, c.value, play_monitor), c.result);
    EXPECT_EQ(seen.cs, 0xf000);
    EXPECT_EQ(seen.eip, 0x1000u + 4 * 32 + c.stub_offset);
    EXPECT_EQ(seen.dx, 0x3f8);
    EXPECT_EQ(seen.eax, c.eax_in_stub);
    EXPECT_TRUE(seen.decoder_is_fault_core);
    EXPECT_EQ(reg_eax & (c.width == 1 ? 0xffu : c.width == 2 ? 0xffffu : ~0u),
              0xa1b2c3d4 & (c.width == 1 ? 0xffu : c.width == 2 ? 0xffffu : ~0u));
    EXPECT_EQ(reg_edx, 0x99998888u);
    EXPECT_EQ(lflags.res, 0x1111u);
    EXPECT_EQ(cpudecoder, saved_decoder);
    reg_eax = 0xa1b2c3d4;
  }
}

// The decoders make the bitmap test themselves and then use the permitted
// accesses: in virtual-8086 mode these reach the device without a second
// test, even for a port the bitmap would forbid.
TEST_F(V86Port, PermittedAccessesMakeNoSecondBitmapTest) {
  IO_RegisterReadHandler(0x300, byte_device_read, IO_MB);
  IO_RegisterWriteHandler(0x300, byte_device_write, IO_MB);
  const bool saved_mode = cpu.protected_mode;
  const TaskStateSegment saved_tss = cpu_tss;
  cpu.protected_mode = true;
  reg_flags = 2 | FLAG_VM;
  cpu_tss = TaskStateSegment();  // a 16-bit TSS: no bitmap, every port forbidden
  ASSERT_TRUE(CPU_IO_Exception(0x300, 1));
  IO_PermittedWriteB(0x300, 0x5a);
  EXPECT_EQ(IO_PermittedReadB(0x300), 0x10);
  EXPECT_EQ(log, (std::vector<Access>{{0x300, 0x5a, 1}, {0x300, 0, 1}}));
  EXPECT_EQ(cpudecoder, saved_decoder);  // no nested run
  cpu.protected_mode = saved_mode;
  cpu_tss = saved_tss;
  reg_flags = 2;
}

int nesting = 0;
Bitu nest_again() {
  nesting++;
  IO_FaultAccess(0x3f8, 1, false, 0, nest_again);
  return 1;
}

TEST_F(V86Port, MoreThanSixteenNestedFaultsEndTheEmulation) {
  nesting = 0;
  try {
    IO_FaultAccess(0x3f8, 1, false, 0, nest_again);
    FAIL() << "nesting was not bounded";
  } catch (EmulationEnded const& e) {
    EXPECT_NE(std::string(e.what()).find("more than 16 nested I/O permission faults"), std::string::npos);
  }
  EXPECT_EQ(nesting, 16);
}

Bitu stop_in_the_monitor() {
  nesting++;
  E_Exit("stop in the monitor");
}

Bitu nest_then_stop() {
  if (++nesting < 3) IO_FaultAccess(0x3f8, 1, false, 0, nest_then_stop);
  else E_Exit("stop in the monitor");
  return 1;
}

// However a nested run ends, its queue entry is given back: after an
// overflow stop, or a stop from inside the monitor, an access runs through
// the monitor as usual and all sixteen levels are free again.
TEST_F(V86Port, AStoppedNestedRunGivesBackItsQueueEntry) {
  const struct {
    const char* name;
    Bitu (*run)();
    const char* message;
  } cases[] = {
      {"overflow", nest_again, "IO-faults: more than 16 nested I/O permission faults (port 3f8)"},
      {"stop at the first level", stop_in_the_monitor, "stop in the monitor"},
      {"stop at the third level", nest_then_stop, "stop in the monitor"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    nesting = 0;
    try {
      IO_FaultAccess(0x3f8, 1, false, 0, c.run);
      ADD_FAILURE() << "no E_Exit";
    } catch (EmulationEnded const& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(cpudecoder, saved_decoder);

    // The guest again at the faulting instruction, on a fresh stack.
    SegSet16(ss, 0x2000);
    reg_esp = 0x1000;
    SegSet16(cs, kGuestCS);
    reg_eip = kGuestEIP;
    monitor_answer = 0x77;
    EXPECT_EQ(IO_FaultAccess(0x3f8, 1, false, 0, play_monitor), 0x77u);

    nesting = 0;
    EXPECT_THROW(IO_FaultAccess(0x3f8, 1, false, 0, nest_again), EmulationEnded);
    EXPECT_EQ(nesting, 16);
  }
}

}  // namespace
