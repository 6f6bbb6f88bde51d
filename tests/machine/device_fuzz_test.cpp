// Random port traffic on each device: byte, word and dword reads and writes
// of random values on the device's ports and their neighbours, interleaved
// with random steps of fake time, from fixed seeds. Nothing may crash (the
// sanitizer builds watch memory and undefined behaviour), the device's
// rings and queues keep their invariants, and the host stays responsive:
// every step of fake time ends within a bounded number of slices. The
// model's orderly stops (E_Exit) are counted, not failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "cpu/cpu.h"
#include "machine/cmos.h"
#include "machine/dma.h"
#include "machine/inout.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "machine/serialdummy.h"
#include "machine/pit8254.h"
#include "runtime/cmdline.h"
#include "runtime/vorlen.h"
#include "support/guest_memory.h"
#include "support/test_board.h"

namespace {

// The busiest device the fuzz can make is counter 0 at a count of 1: one
// event every 0.84 us, about 1200 slices per millisecond.
constexpr int64_t kMaxSlicesPerMs = 2000;

struct Fuzz {
  Fuzz(TestBoard& board, uint32_t seed) : board(board), rng(seed) {}

  uint32_t Next() { return uint32_t(rng()); }
  bool OneIn(uint32_t n) { return Next() % n == 0; }
  // Values shaped like what programs write: any, a byte, one bit, an edge.
  uint32_t Value() {
    static constexpr uint32_t kEdges[] = {0, 0xff, 0x80, 0x7f, 0xffff, 0xffffffff};
    switch (Next() % 4) {
      case 0: return Next();
      case 1: return Next() & 0xff;
      case 2: return 1u << (Next() % 8);
      default: return kEdges[Next() % std::size(kEdges)];
    }
  }

  // One access on a port of the list, now and then one of its neighbours.
  void Access(const std::vector<Bitu>& ports) {
    Bitu port = ports[Next() % ports.size()];
    if (OneIn(16)) port = (port + Next() % 7 - 3) & 0xffff;
    const uint32_t kind = Next() % 20;
    const Bitu width = kind < 12 ? 1 : kind < 17 ? 2 : 4;
    const bool write = OneIn(2);
    const uint32_t value = Value();
    Guarded([&] {
      if (write) {
        if (width == 1) IO_WriteB(port, uint8_t(value));
        else if (width == 2) IO_WriteW(port, uint16_t(value));
        else IO_WriteD(port, value);
      } else {
        if (width == 1) IO_ReadB(port);
        else if (width == 2) IO_ReadW(port);
        else IO_ReadD(port);
      }
    });
  }

  // A random step of fake time: mostly inside a millisecond, sometimes
  // tens of them.
  void Step() {
    const int64_t cycles = OneIn(8) ? int64_t(Next() % (50 * CPU_CycleMax)) : int64_t(Next() % (2 * CPU_CycleMax));
    Advance(cycles);
  }

  // Advances fake time, checking that it takes a bounded number of slices.
  void Advance(int64_t cycles) {
    const int64_t before = board.time.slices;
    Guarded([&] { board.time.AdvanceCycles(cycles); });
    const int64_t ms = cycles / CPU_CycleMax + 1;
    ASSERT_LE(board.time.slices - before, ms * kMaxSlicesPerMs) << "over " << cycles << " cycles";
  }

  // Runs ops accesses with time steps between them; extra runs now and then
  // (host-side calls), check every 64 accesses.
  void Run(const std::vector<Bitu>& ports, int ops, const std::function<void()>& extra,
           const std::function<void()>& check) {
    for (int i = 0; i < ops; i++) {
      Access(ports);
      if (OneIn(6)) Step();
      if (extra && OneIn(8)) Guarded(extra);
      if (i % 64 == 63) check();
      if (::testing::Test::HasFatalFailure()) return;
    }
    check();
  }

  void Guarded(const std::function<void()>& call) {
    try {
      call();
    } catch (EmulationEnded const&) {
      stops++;
    }
  }

  TestBoard& board;
  std::mt19937 rng;
  int stops = 0;
};

// Ends whatever line is in service, drops the request and clears IF, so
// that a new request stays in IRR where the probes look.
void ClearLine(Bitu irq) {
  PicProbe_Acknowledge(irq);
  PIC_DeActivateIRQ(irq);
  reg_flags &= ~FLAG_IF;
}

std::vector<Bitu> range(Bitu first, Bitu count) {
  std::vector<Bitu> ports;
  for (Bitu p = first; p < first + count; p++) ports.push_back(p);
  return ports;
}

// The event queue still runs an event exactly when it is due.
void ExpectQueueIntact(FakeTime& time) {
  static double fired_at;
  fired_at = -1;
  PIC_AddEvent([](Bitu) { fired_at = PIC_FullIndex(); }, 0.25f);
  const double due = time.Now() + 0.25;
  time.AdvanceMs(0.5);
  EXPECT_NEAR(fired_at, due, 0.001);
}

class DeviceFuzz : public ::testing::Test {
protected:
  void SetUp() override { machine = MCH_VGA; }
  void TearDown() override {
    cpu = CPUBlock{};
    reg_flags = 2;
  }
  TestBoard board;
  GuestMemory memory{1};  // 1 MB: DMA pages beyond it have no RAM
};

// Both controllers and the queue: after the traffic a fresh programming
// delivers lines of both, and the queue keeps its order.
TEST_F(DeviceFuzz, InterruptControllers) {
  Fuzz fuzz(board, 8259);
  const std::vector<Bitu> ports = {0x20, 0x21, 0xa0, 0xa1};
  auto raise = [&] { PIC_ActivateIRQ(fuzz.Next() % 20); };
  auto lower = [&] { PIC_DeActivateIRQ(fuzz.Next() % 20); };
  fuzz.Run(ports, 4000, [&] { fuzz.OneIn(2) ? raise() : lower(); }, [] {});
  for (Bitu line = 0; line < 16; line++) PIC_DeActivateIRQ(line);
  // ICW1-ICW4 on both, everything open, an EOI for whatever was in service.
  for (const uint8_t v : {0x11, 0x08, 0x04, 0x01, 0x00}) IO_WriteB(v == 0x11 ? 0x20 : 0x21, v);
  for (const uint8_t v : {0x11, 0x70, 0x02, 0x01, 0x00}) IO_WriteB(v == 0x11 ? 0xa0 : 0xa1, v);
  IO_WriteB(0x20, 0x4a);  // OCW3: special mask mode off, IRR reads
  IO_WriteB(0xa0, 0x4a);
  for (uint8_t line = 0; line < 8; line++) {  // specific EOIs
    IO_WriteB(0x20, 0x60 | line);
    IO_WriteB(0xa0, 0x60 | line);
  }
  reg_flags |= FLAG_IF;
  for (const Bitu line : {3, 10}) {
    PIC_ActivateIRQ(line);
    EXPECT_EQ(PicProbe_RunIRQs(), int(line));
    PicProbe_Acknowledge(line);
    PIC_DeActivateIRQ(line);
  }
  ExpectQueueIntact(board.time);
  RecordProperty("orderly_stops", fuzz.stops);
}

// The timer at any count and mode: time keeps moving, and counter 0
// programmed afresh ticks on time.
TEST_F(DeviceFuzz, IntervalTimer) {
  TIMER_Init(&board.section);
  Fuzz fuzz(board, 8254);
  const std::vector<Bitu> ports = {0x40, 0x41, 0x42, 0x43, 0x43};
  fuzz.Run(ports, 4000, [&] { TIMER_SetGate2(fuzz.OneIn(2)); }, [] {});
  IO_WriteB(0x43, 0x34);  // counter 0, LSB then MSB, mode 2
  IO_WriteB(0x40, 0xa9);
  IO_WriteB(0x40, 0x04);  // 1193: one period per millisecond
  ClearLine(0);
  fuzz.Advance(CPU_CycleMax);
  EXPECT_TRUE(PicProbe_Requested(0));
  ExpectQueueIntact(board.time);
  TIMER_Destroy(&board.section);
  RecordProperty("orderly_stops", fuzz.stops);
}

// DMA programming of every kind while devices pull and push units: each
// transfer stays inside its buffer (sanitizers), moves no more than asked,
// and a channel that reached its terminal count without auto-init is
// masked with the count run out.
TEST_F(DeviceFuzz, DmaControllers) {
  DMA_Init(&board.section);
  Fuzz fuzz(board, 8237);
  std::vector<Bitu> ports = range(0x00, 0x10);
  for (Bitu reg = 0; reg < 16; reg++) ports.push_back(0xc0 + 2 * reg);
  for (const Bitu p : {0x81, 0x82, 0x83, 0x87, 0x89, 0x8a, 0x8b, 0x8f}) ports.push_back(p);
  auto transfer = [&] {
    DmaChannel* chan = GetDMAChannel(uint8_t(fuzz.Next() % 8));
    if (!chan) return;
    const Bitu want = fuzz.OneIn(16) ? fuzz.Next() % 0x20000 : fuzz.Next() % 600;
    std::vector<uint8_t> buffer(want << chan->DMA16, 0x5a);
    const bool autoinit = chan->autoinit;
    const Bitu done = fuzz.OneIn(2) ? chan->Read(want, buffer.data()) : chan->Write(want, buffer.data());
    ASSERT_LE(done, want);
    if (done < want) {
      EXPECT_FALSE(autoinit);
      EXPECT_TRUE(chan->masked);
      EXPECT_EQ(chan->currcnt, 0xffff);
    }
  };
  fuzz.Run(ports, 4000, transfer, [] {});
  // The wide wrap mask some programs ask for.
  DMA_SetWrapping(0xffffffff);
  fuzz.Run(ports, 1000, transfer, [] {});
  DMA_SetWrapping(0xffff);
  DMA_Destroy(&board.section);
  RecordProperty("orderly_stops", fuzz.stops);
}

// The clock: any index, any rate; the periodic interrupt stays one event
// chain and, programmed afresh, interrupts on time.
TEST_F(DeviceFuzz, RealTimeClock) {
  CMOS_SetTimeSource([](std::tm& out) {
    out = std::tm{};
    out.tm_year = 99;
    out.tm_mday = 31;
    return true;
  });
  CMOS_Init(&board.section);
  Fuzz fuzz(board, 146818);
  const std::vector<Bitu> ports = {0x70, 0x71, 0x71};
  fuzz.Run(ports, 4000, nullptr, [] {});
  IO_WriteB(0x70, 0x0a);
  IO_WriteB(0x71, 0x26);  // 1024 Hz
  IO_WriteB(0x70, 0x0b);
  IO_WriteB(0x71, 0x42);  // periodic interrupt on
  IO_WriteB(0x70, 0x0c);
  IO_ReadB(0x71);
  ClearLine(8);
  fuzz.Advance(CPU_CycleMax);
  EXPECT_TRUE(PicProbe_Requested(8));
  IO_WriteB(0x70, 0x0b);
  IO_WriteB(0x71, 0x02);
  CMOS_Destroy(&board.section);
  CMOS_SetTimeSource(nullptr);
  RecordProperty("orderly_stops", fuzz.stops);
}

// Controller commands and key events at once: the byte ring never gives
// more than it holds, and a key pressed afterwards arrives.
TEST_F(DeviceFuzz, KeyboardController) {
  KEYBOARD_Init(nullptr);
  Fuzz fuzz(board, 8042);
  const std::vector<Bitu> ports = {0x60, 0x60, 0x61, 0x64};
  KBD_KEYS held = KBD_none;
  auto key = [&] {
    const auto k = KBD_KEYS(1 + fuzz.Next() % (KBD_LAST - 1));
    const bool pressed = fuzz.OneIn(2);
    KEYBOARD_AddKey(k, pressed);
    if (pressed) held = k;
    else if (k == held) held = KBD_none;
  };
  // Reads every byte the controller still delivers; how many came.
  auto drain = [&] {
    int delivered = 0;
    for (int ms = 0; ms < 100; ms++) {
      PIC_DeActivateIRQ(1);
      fuzz.Advance(CPU_CycleMax);
      if (!PicProbe_Requested(1)) continue;
      delivered++;
      IO_ReadB(0x60);
    }
    return delivered;
  };
  fuzz.Run(ports, 4000, key, [] {});
  if (held != KBD_none) KEYBOARD_AddKey(held, false);  // no typematic repeat from here on
  ClearLine(1);
  IO_WriteB(0x64, 0xae);
  IO_ReadB(0x60);
  EXPECT_LE(drain(), 32);
  KEYBOARD_AddKey(KBD_a, true);
  KEYBOARD_AddKey(KBD_a, false);
  PIC_DeActivateIRQ(1);
  fuzz.Advance(CPU_CycleMax);
  EXPECT_TRUE(PicProbe_Requested(1));
  EXPECT_EQ(IO_ReadB(0x60), 0x1e);
  KEYBOARD_ClrBuffer();
  RecordProperty("orderly_stops", fuzz.stops);
}

// The game port in both modes with the sticks moving and buttons changing
// (positions a little past the ends too): 11 ms after the last trigger
// every enabled axis reads as ended.
TEST_F(DeviceFuzz, GamePort) {
  for (const bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "timed" : "untimed");
    Section_prop section("joystick");
    section.Add_string("joysticktype", Property::Changeable::Idle, "4axis");
    section.Add_bool("timed", Property::Changeable::Idle, timed);
    section.Add_bool("autofire", Property::Changeable::Idle, false);
    section.Add_bool("swap34", Property::Changeable::Idle, timed);
    section.Add_bool("buttonwrap", Property::Changeable::Idle, false);
    section.Add_bool("circularinput", Property::Changeable::Idle, timed);
    section.Add_int("deadzone", Property::Changeable::Idle, 10);
    JOYSTICK_Init(&section);
    Fuzz fuzz(board, timed ? 2011 : 201);
    auto host = [&] {
      const Bitu which = fuzz.Next() % 3;
      const float pos = float(int(fuzz.Next() % 2401) - 1200) / 1000.0f;
      switch (fuzz.Next() % 4) {
        case 0: JOYSTICK_Enable(which, !fuzz.OneIn(3)); break;
        case 1: JOYSTICK_Button(which, fuzz.Next() % 3, fuzz.OneIn(2)); break;
        case 2: JOYSTICK_Move_X(which, pos); break;
        default: JOYSTICK_Move_Y(which, pos); break;
      }
    };
    fuzz.Run({0x201}, 3000, host, [] {});
    fuzz.Advance(12 * CPU_CycleMax);
    const uint8_t axes = (JOYSTICK_IsEnabled(0) ? 0x03 : 0) | (JOYSTICK_IsEnabled(1) ? 0x0c : 0);
    EXPECT_EQ(IO_ReadB(0x201) & axes, 0);
    JOYSTICK_Destroy(&section);
    for (Bitu i = 0; i < 2; i++) {
      JOYSTICK_Enable(i, false);
      for (Bitu b = 0; b < 2; b++) JOYSTICK_Button(i, b, false);
      JOYSTICK_Move_X(i, 0);
      JOYSTICK_Move_Y(i, 0);
    }
  }
}

// The UART with the dummy line, loopback and bytes from the back end with
// random errors, plus the polled transfers DOS uses: the identification
// is always a defined one, at most 16 bytes wait, a drained receiver shows
// no error in its FIFO, and the transmitter always empties.
TEST_F(DeviceFuzz, SerialPort) {
  CommandLine cmd("", "");
  auto port = std::make_unique<CSerialDummy>(0, &cmd);
  serialports[0] = port.get();
  const SERIAL_IdleFunction saved_idle = serial_idle;
  static FakeTime* idle_time;
  idle_time = &board.time;
  serial_idle = [] { idle_time->AdvanceMs(0.5); };
  Fuzz fuzz(board, 16550);
  const std::vector<Bitu> ports = range(0x3f8, 8);
  auto host = [&] {
    switch (fuzz.Next() % 4) {
      case 0: port->receiveByteEx(uint8_t(fuzz.Next()), uint8_t(fuzz.OneIn(3) ? fuzz.Next() & 0x1e : 0)); break;
      case 1: port->setCTS(fuzz.OneIn(2)); port->setDSR(fuzz.OneIn(2)); break;
      case 2: {
        uint8_t data, lsr;
        port->Getchar(&data, &lsr, fuzz.OneIn(2), fuzz.Next() % 5);
        break;
      }
      default: port->Putchar(uint8_t(fuzz.Next()), fuzz.OneIn(2), fuzz.OneIn(2), fuzz.Next() % 5); break;
    }
  };
  auto check = [&] {
    const uint8_t isr = IO_ReadB(0x3fa) & 0x0f;
    EXPECT_TRUE(isr == 0x01 || isr == 0x06 || isr == 0x0c || isr == 0x04 || isr == 0x02 || isr == 0x00)
        << int(isr);
  };
  fuzz.Run(ports, 5000, host, check);
  // Drain: no new bytes, a fast line, then every byte waiting read.
  IO_WriteB(0x3fc, 0x00);  // loopback off
  IO_WriteB(0x3fb, 0x80);
  IO_WriteB(0x3f8, 0x01);
  IO_WriteB(0x3f9, 0x00);
  IO_WriteB(0x3fb, 0x03);
  fuzz.Advance(int64_t(7000) * CPU_CycleMax);  // past the longest byte time
  int waiting = 0;
  while (IO_ReadB(0x3fd) & 0x01) {
    IO_ReadB(0x3f8);
    ASSERT_LE(++waiting, 16);
  }
  EXPECT_EQ(IO_ReadB(0x3fd) & 0x80, 0);
  for (int i = 0; i < 20 && !(IO_ReadB(0x3fd) & 0x40); i++) fuzz.Advance(CPU_CycleMax);
  EXPECT_EQ(IO_ReadB(0x3fd) & 0x60, 0x60);
  serial_idle = saved_idle;
  serialports[0] = nullptr;
  port.reset();
  PIC_DeActivateIRQ(4);
  RecordProperty("orderly_stops", fuzz.stops);
}

// Every device at once over the whole port space, most accesses on the
// devices' ports: split wide accesses at the top of the space, A20 through
// port 92h, the keyboard's output port.
TEST_F(DeviceFuzz, WholeBoard) {
  TIMER_Init(&board.section);
  DMA_Init(&board.section);
  CMOS_Init(&board.section);
  KEYBOARD_Init(nullptr);
  CommandLine cmd("", "");
  auto port = std::make_unique<CSerialDummy>(1, &cmd);
  serialports[1] = port.get();
  Fuzz fuzz(board, 1981);
  std::vector<Bitu> ports = {0x20, 0x21, 0xa0, 0xa1, 0x40, 0x41, 0x42, 0x43, 0x60, 0x61, 0x64,
                             0x70, 0x71, 0x92, 0x81, 0x87, 0xc0, 0xd4, 0xfffd, 0xfffe, 0xffff};
  for (Bitu p = 0x2f8; p < 0x300; p++) ports.push_back(p);
  for (int i = 0; i < 16; i++) ports.push_back(fuzz.Next() & 0xffff);
  fuzz.Run(ports, 6000, nullptr, [] {});
  ExpectQueueIntact(board.time);
  serialports[1] = nullptr;
  port.reset();
  KEYBOARD_ClrBuffer();
  CMOS_Destroy(&board.section);
  DMA_Destroy(&board.section);
  TIMER_Destroy(&board.section);
  MEM_A20_Enable(false);
  RecordProperty("orderly_stops", fuzz.stops);
}

}  // namespace
