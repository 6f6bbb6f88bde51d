// Native port accesses under a virtual-8086 monitor, end to end: a V86 task
// calls native code through a callback; the code's accesses to ports the
// task's I/O bitmap closes run through the privileged I/O stub, fault to the
// guest's monitor in a nested run, and complete there, the monitor doing the
// IN or OUT itself. Native code gets the value read, the device the value
// written, and the registers and segments are as before each access.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/lazyflags.h"
#include "machine/inout.h"
#include "runtime/callback.h"
#include "support/loop_machine.h"

namespace {

constexpr PhysAddr kNativeEntry = 0x10000 + 12;  // the program's far pointer

struct PortAccess {
  Bitu port;
  Bitu width;
  bool write;
  Bitu value;
  bool operator==(const PortAccess&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PortAccess& a) {
  return out << (a.write ? "write " : "read ") << std::hex << a.port << " width " << a.width << " value " << a.value;
}
std::vector<PortAccess> at_device;

Bitu device_read(Bitu port, Bitu width) {
  const Bitu value = width == 1 ? 0x5a : width == 2 ? 0x5a6b : 0x5a6b7c8d;
  at_device.push_back({port, width, false, value});
  return value;
}
void device_write(Bitu port, Bitu value, Bitu width) { at_device.push_back({port, width, true, value}); }

struct Native {
  bool ran = false;
  bool in_v86 = false;
  Bitu read[3] = {};
  std::vector<int> changed;  // accesses after which registers or segments differed
};
Native native;

bool same_state(const CPU_Regs& regs, const Segments& segs) {
  for (int i = 0; i < 8; i++)
    if (cpu_regs.regs[i].dword[0] != regs.regs[i].dword[0]) return false;
  return reg_eip == regs.ip.dword[0] && reg_flags == regs.flags &&
         !std::memcmp(Segs.selector, segs.selector, sizeof segs.selector) &&
         !std::memcmp(Segs.base, segs.base, sizeof segs.base);
}

Bitu native_port_user() {
  native.ran = true;
  native.in_v86 = (reg_flags & FLAG_VM) != 0;
  const CPU_Regs regs = cpu_regs;
  const Segments segs = Segs;
  CPU_Decoder* const decoder = cpudecoder;
  const std::function<void()> accesses[] = {
      [] { native.read[0] = IO_ReadB(0xe0); },
      [] { native.read[1] = IO_ReadW(0xe2); },
      [] { native.read[2] = IO_ReadD(0xe4); },
      [] { IO_WriteB(0xe0, 0x12); },
      [] { IO_WriteW(0xe2, 0x3456); },
      [] { IO_WriteD(0xe4, 0x789abcde); },
      [] { IO_WriteB(0xd8, 0x77); },  // an open port goes straight to the device
  };
  for (size_t i = 0; i < std::size(accesses); i++) {
    accesses[i]();
    if (!same_state(regs, segs) || cpudecoder != decoder) native.changed.push_back(int(i));
  }
  return 0;
}

TEST(V86IoGuest, ClosedPortsOfNativeCodeCompleteUnderTheMonitor) {
  if (!BareMachine::HasInterruptDelivery()) GTEST_SKIP() << "needs the CPU's interrupt routines";
  at_device.clear();
  native = {};
  LoopMachine m;
  IO_ReadHandleObject reads;
  IO_WriteHandleObject writes, open_port;
  reads.Install(0xe0, &device_read, IO_MA, 8);
  writes.Install(0xe0, &device_write, IO_MA, 8);
  open_port.Install(0xd8, &device_write, IO_MB);
  CALLBACK_HandlerObject entry;
  entry.Install(&native_port_user, CallbackKind::FarReturn, "ports under the monitor");
  ASSERT_TRUE(m.LoadProgram("v86_io"));
  m.bare.WriteD(kNativeEntry, entry.Get_RealPointer());

  ASSERT_EQ(m.Run(), BareMachine::kPass) << m.Describe();
  ASSERT_TRUE(native.ran);
  EXPECT_TRUE(native.in_v86);
  EXPECT_EQ(native.read[0], 0x5au);
  EXPECT_EQ(native.read[1], 0x5a6bu);
  EXPECT_EQ(native.read[2], 0x5a6b7c8du);
  EXPECT_EQ(native.changed, std::vector<int>{});
  const std::vector<PortAccess> expected = {
      {0xe0, 1, false, 0x5a},       {0xe2, 2, false, 0x5a6b},   {0xe4, 4, false, 0x5a6b7c8d},
      {0xe0, 1, true, 0x12},        {0xe2, 2, true, 0x3456},    {0xe4, 4, true, 0x789abcde},
      {0xd8, 1, true, 0x77},
  };
  EXPECT_EQ(at_device, expected);
}

}  // namespace
