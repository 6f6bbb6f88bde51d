// Callbacks: the fixed callbacks and vectors, every stub kind byte by byte,
// the handler object, the flag setters and the run helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"
#include "support/guest_memory.h"

namespace {

// Splits on whitespace and reads each token as base 16, so "FE 38" gives {0xfe, 0x38}. An empty
// text gives an empty vector, and a token that is not hexadecimal makes std::stoul throw and fails
// the test.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
  return out;
}

// Copies straight from the host's view of guest memory, past the phys_read functions. Nothing
// checks the range, so addr + count must stay inside the memory the fixture set up.
std::vector<uint8_t> Bytes(PhysAddr addr, size_t count) {
  return std::vector<uint8_t>(MemBase + addr, MemBase + addr + count);
}

// Turns the end of the emulation into a string a test can compare: the message of EmulationEnded,
// or "no E_Exit" when the call returns. Tests that accept any message compare with EXPECT_NE
// against that text. Other exceptions pass through.
std::string Expect(std::function<void()> call) {
  try {
    call();
  } catch (EmulationEnded const& e) {
    return e.what();
  }
  return "no E_Exit";
}

// Only its address matters here: tests compare it with the entries of CallBack_Handlers.
Bitu test_handler() { return 0; }

class CallbackTest : public ::testing::Test {
protected:
  // The memory member is constructed before this body runs, so the stubs have guest memory to go
  // to. Init also starts the numbering afresh: tests rely on 5 being the first free number,
  // whatever an earlier test allocated.
  CallbackTest() { CALLBACK_Init(nullptr); }
  GuestMemory memory{16};
};

TEST_F(CallbackTest, FixedCallbacksAndTheirStubs) {
  EXPECT_EQ(call_stop, 1u);
  EXPECT_EQ(call_idle, 2u);
  EXPECT_EQ(call_default, 3u);
  EXPECT_EQ(call_priv_io, 4u);
  // Each number owns a 32-byte slot from F1000h, so number 1 is at F1000h + 1 * 20h = F1020h. The
  // callback instruction is FE 38 followed by the number as a little-endian word.
  EXPECT_EQ(Bytes(0xf1020, 4), Hex("FE 38 01 00"));
  EXPECT_EQ(Bytes(0xf1040, 16), Hex("90 90 90 90 90 90 90 90 90 90 90 90 FE 38 02 00"));
  EXPECT_EQ(Bytes(0xf1060, 5), Hex("FE 38 03 00 CF"));
  EXPECT_STREQ(CALLBACK_GetDescription(call_stop), "stop");
  EXPECT_STREQ(CALLBACK_GetDescription(call_default), "default");
  // This number has neither description nor handler: its slot holds plain port instructions with
  // far returns, no callback instruction.
  EXPECT_EQ(CALLBACK_GetDescription(call_priv_io), nullptr);
  EXPECT_EQ(CALLBACK_GetDescription(200), nullptr);
  EXPECT_EQ(CallBack_Handlers[call_stop](), 1u);
  EXPECT_EQ(CallBack_Handlers[call_default](), 0u);
  EXPECT_EQ(CallBack_Handlers[call_priv_io], nullptr);
  EXPECT_EQ(CALLBACK_Allocate(), 5u);
}

TEST_F(CallbackTest, PrivilegedIoStubLeavesItsGapAlone) {
  // Plants a marker at offset 7 of the slot before a second Init. The IN entries sit at offsets 0,
  // 2 and 4 (byte, word, dword) and the OUT entries 8 bytes further on, at 8, 10 and 12; the dword
  // IN ends at offset 6, so the byte at 7 belongs to neither group and must survive.
  phys_writeb(0xf1087, 0x5a);
  CALLBACK_Init(nullptr);
  EXPECT_EQ(Bytes(0xf1080, 16), Hex("EC CB ED CB 66 ED CB 5A EE CB EF CB 66 EF CB 00"));
}

TEST_F(CallbackTest, InterruptCallBlockAndVectors) {
  for (unsigned i = 0; i < 256; i++) {
    // Each entry is six bytes: INT i, then the stop callback, which ends the nested run once the
    // interrupt returns. Entry 10h is therefore at F2000h + 6 * 10h = F2060h.
    const std::vector<uint8_t> expected{0xcd, uint8_t(i), 0xfe, 0x38, 0x01, 0x00};
    ASSERT_EQ(Bytes(0xf2000 + 6 * i, 6), expected) << "INT " << i;
  }
  EXPECT_EQ(Bytes(0xf2060, 6), Hex("CD 10 FE 38 01 00"));

  // Fills the vector table with a marker, so vectors Init leaves alone can be told from those it
  // sets.
  for (unsigned v = 0; v < 256; v++) phys_writed(v * 4, 0x12345678);
  CALLBACK_Init(nullptr);
  for (unsigned v = 0; v < 256; v++) {
    const bool defaulted = v <= 0x5f || (v >= 0x66 && v <= 0x6f);
    // The default is F000:1060 in segment:offset form, linear F1060h, the stub of call_default.
    // Vectors 60h to 65h and 70h upwards keep the marker.
    EXPECT_EQ(phys_readd(v * 4), defaulted ? 0xf0001060u : 0x12345678u) << "vector " << std::hex << v;
  }
  const MachineType saved = machine;
  // The machine type is a global that Init reads. With CGA vector 68h becomes zero instead of the
  // default, while its neighbour 67h is unaffected; the saved type goes back at once for the tests
  // that follow.
  machine = MCH_CGA;
  CALLBACK_Init(nullptr);
  machine = saved;
  EXPECT_EQ(phys_readd(0x68 * 4), 0u);
  EXPECT_EQ(phys_readd(0x67 * 4), 0xf0001060u);
}

// The lengths are the values CALLBACK_SetupExtra returns, kept apart from the byte texts because
// the two can differ: KeyboardService without a handler writes 16 bytes and returns 12.
struct StubCase {
  CallbackKind kind;
  const char* without;  // nullptr: not allowed
  Bitu without_length;
  const char* with;
  // Usually 4 more than without_length, for the callback instruction. KeyboardInterrupt grows by 6
  // (26 to 32), since a two-byte conditional jump over the callback comes with it. A jump that
  // spans the callback also changes: in PcjrKeyboardInterrupt its distance goes from 07 to 0B.
  Bitu with_length;
};

// Callback number 25h, so "nn nn" reads 25 00.
const StubCase kStubs[] = {
    {CallbackKind::NearReturn, "C3", 1, "FE 38 25 00 C3", 5},
    {CallbackKind::FarReturn, "CB", 1, "FE 38 25 00 CB", 5},
    {CallbackKind::FarReturnPop8, "CA 08 00", 3, "FE 38 25 00 CA 08 00", 7},
    {CallbackKind::FarReturnSti, "FB CB", 2, "FB FE 38 25 00 CB", 6},
    {CallbackKind::FarReturnCli, "FA CB", 2, "FA FE 38 25 00 CB", 6},
    {CallbackKind::InterruptReturn, "CF", 1, "FE 38 25 00 CF", 5},
    {CallbackKind::InterruptReturn32, "66 CF", 2, "FE 38 25 00 66 CF", 6},
    {CallbackKind::InterruptReturnSti, "FB CF", 2, "FB FE 38 25 00 CF", 6},
    {CallbackKind::InterruptReturnEoi, "50 B0 20 E6 20 58 CF", 7, "FE 38 25 00 50 B0 20 E6 20 58 CF", 11},
    {CallbackKind::TimerInterrupt, "FB 1E 50 52 CD 1C FA B0 20 E6 20 5A 58 1F CF", 15,
     "FB FE 38 25 00 1E 50 52 CD 1C FA B0 20 E6 20 5A 58 1F CF", 19},
    {CallbackKind::KeyboardInterrupt,
     "50 E4 60 B4 4F F9 CD 15 FA B0 20 E6 20 58 CF FA B0 20 E6 20 55 CD 05 5D 58 CF", 26,
     "50 E4 60 B4 4F F9 CD 15 73 04 FE 38 25 00 FA B0 20 E6 20 58 CF FA B0 20 E6 20 55 CD 05 5D 58 CF", 32},
    {CallbackKind::Irq9Redirect, "50 B0 61 E6 A0 CD 0A FA 58 CF", 10, "FE 38 25 00 50 B0 61 E6 A0 CD 0A FA 58 CF", 14},
    {CallbackKind::MouseInterrupt, nullptr, 0, "FB 1E 06 66 60 FE 38 25 00 50 B0 20 E6 A0 E6 20 58 FC CB", 19},
    {CallbackKind::MouseInterruptReturn, "FA B0 20 E6 A0 E6 20 66 61 07 1F CF", 12,
     "FA B0 20 E6 A0 E6 20 FE 38 25 00 66 61 07 1F CF", 16},
    {CallbackKind::PcjrKeyboardInterrupt, "50 E4 60 3C E0 74 07 1E 6A 40 1F CD 09 1F FA B0 20 E6 20 58 CF", 21,
     "50 E4 60 3C E0 74 0B FE 38 25 00 1E 6A 40 1F CD 09 1F FA B0 20 E6 20 58 CF", 25},
    {CallbackKind::MouseDriverEntry, "EB 07 AA AA AA AA AA AA AA CF", 10,
     "EB 07 AA AA AA AA AA AA AA FE 38 25 00 CF", 14},
    {CallbackKind::FastConsoleOutput, "50 53 B4 0E BB 07 00 CD 10 5B 58 CF", 12,
     "FE 38 25 00 50 53 B4 0E BB 07 00 CD 10 5B 58 CF", 16},
    {CallbackKind::KeyboardService, "FB CF 90 90 90 90 90 90 90 90 90 90 90 90 EB ED", 12,
     "FB FE 38 25 00 CF 90 90 90 90 90 90 90 90 90 90 90 90 EB ED", 16},
    {CallbackKind::HookableFarReturn, "EB 03 90 90 90 CB", 6, "EB 03 90 90 90 FE 38 25 00 CB", 10},
    {CallbackKind::DevicePostInterrupt, "50 B8 FB 91 CD 15 FA B0 20 E6 20 58 CF", 13,
     "FE 38 25 00 50 B8 FB 91 CD 15 FA B0 20 E6 20 58 CF", 17},
    {CallbackKind::DosService, "FB CF CB 51 B9 40 01 E2 FE 59 CF", 11, "FB FE 38 25 00 CF CB 51 B9 40 01 E2 FE 59 CF", 15},
    {CallbackKind::DiskService, "FB CF CD 0E CF", 5, "FB FE 38 25 00 CF CD 0E CF", 9},
    {CallbackKind::VesaRetraceWait, "FB 50 52 BA DA 03 EC A8 08 75 FB EC A8 08 74 FB 5A 58 CB", 19, nullptr, 0},
    {CallbackKind::VesaProtectedWait,
     "F6 C3 80 74 16 66 50 66 52 66 BA DA 03 EC A8 08 75 FB EC A8 08 74 FB 66 5A 66 58", 27,
     "FE 38 25 00 F6 C3 80 74 16 66 50 66 52 66 BA DA 03 EC A8 08 75 FB EC A8 08 74 FB 66 5A 66 58 C3", 32},
};

TEST_F(CallbackTest, EveryStubKindWritesItsExactBytes) {
  const PhysAddr at = 0x30000;
  for (const auto& c : kStubs) {
    for (bool with : {false, true}) {
      const char* text = with ? c.with : c.without;
      // A null text marks a combination that is refused; RefusedStubsEndTheEmulation covers those.
      if (!text) continue;
      SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << (with ? " with" : " without") << " handler");
      // Refilled for every case, so bytes of the previous stub cannot satisfy this one and a byte
      // written just past the end shows up.
      std::memset(MemBase + at, 0xaa, 64);
      const std::vector<uint8_t> expected = Hex(text);
      EXPECT_EQ(CALLBACK_SetupExtra(0x25, c.kind, at, with), with ? c.with_length : c.without_length);
      EXPECT_EQ(Bytes(at, expected.size()), expected);
      EXPECT_EQ(phys_readb(at + PhysAddr(expected.size())), 0xaa) << "wrote past the stub";
    }
  }
}

TEST_F(CallbackTest, RefusedStubsEndTheEmulation) {
  struct {
    CallbackKind kind;
    bool with;
    const char* message;
  } const cases[] = {
      {CallbackKind(20), true, "CALLBACK:Setup:Illegal type 20"},
      {CallbackKind(21), false, "CALLBACK:Setup:Illegal type 21"},
      {CallbackKind(26), true, "CALLBACK:Setup:Illegal type 26"},
      {CallbackKind::MouseInterrupt, false, "int74 callback must implement a callback handler!"},
      {CallbackKind::VesaRetraceWait, true, "VESA wait must not implement a callback handler!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Expect([&] { CALLBACK_SetupExtra(0x25, c.kind, 0x30000, c.with); }), c.message);
  }
  // A stub must lie inside guest RAM.
  const PhysAddr end = PhysAddr(MEM_TotalPages() * MEM_PAGESIZE);
  // The stub is FE 38 25 00 CF, five bytes: at end - 5 its last byte is the last byte of RAM, at
  // end - 4 the CF would fall one byte outside.
  EXPECT_EQ(CALLBACK_SetupExtra(0x25, CallbackKind::InterruptReturn, end - 5, true), 5u);
  EXPECT_NE(Expect([&] { CALLBACK_SetupExtra(0x25, CallbackKind::InterruptReturn, end - 4, true); }), "no E_Exit");
  // In 32 bits FFFFFFFEh + 5 wraps round to 3, so a bounds check on the sum alone would accept
  // this address.
  EXPECT_NE(Expect([&] { CALLBACK_SetupExtra(0x25, CallbackKind::FarReturn, 0xfffffffe, true); }), "no E_Exit");
  // Numbers above 127 write nothing.
  phys_writeb(0x30000, 0x11);
  EXPECT_EQ(CALLBACK_SetupExtra(128, CallbackKind::InterruptReturn, 0x30000, true), 0u);
  EXPECT_EQ(phys_readb(0x30000), 0x11);
  EXPECT_FALSE(CALLBACK_Setup(128, &test_handler, CallbackKind::InterruptReturn, "x"));
  EXPECT_EQ(CALLBACK_Setup(128, &test_handler, CallbackKind::InterruptReturn, 0x30000, "x"), 0u);
}

TEST_F(CallbackTest, SetupStoresHandlerAndDescription) {
  const Bitu n = CALLBACK_Allocate();
  // With a null handler the stub is written without the callback instruction, leaving just STI and
  // the far return.
  EXPECT_TRUE(CALLBACK_Setup(n, nullptr, CallbackKind::FarReturnSti, "short"));
  EXPECT_EQ(Bytes(CALLBACK_PhysPointer(n), 2), Hex("FB CB"));
  EXPECT_EQ(CallBack_Handlers[n], nullptr);
  EXPECT_STREQ(CALLBACK_GetDescription(n), "short");

  // The same number set up again at another address: handler and description are replaced, and the
  // bytes FE 38 05 00 show that n is 5.
  EXPECT_EQ(CALLBACK_Setup(n, &test_handler, CallbackKind::InterruptReturn, 0x40000, "elsewhere"), 5u);
  EXPECT_EQ(CallBack_Handlers[n], &test_handler);
  EXPECT_EQ(Bytes(0x40000, 5), Hex("FE 38 05 00 CF"));
  EXPECT_STREQ(CALLBACK_GetDescription(n), "elsewhere");
  CALLBACK_SetDescription(n, nullptr);
  EXPECT_EQ(CALLBACK_GetDescription(n), nullptr);

  CALLBACK_RemoveSetup(n);
  EXPECT_EQ(Bytes(CALLBACK_PhysPointer(n), 32), std::vector<uint8_t>(32, 0));
}

TEST_F(CallbackTest, NumbersRunOutAfter127AndFreedOnesComeBackFirst) {
  for (Bitu n = 5; n < CB_MAX; n++) ASSERT_EQ(CALLBACK_Allocate(), n);
  EXPECT_EQ(Expect([] { CALLBACK_Allocate(); }), "CALLBACK:Can't allocate handler.");
  // Freed as 90 then 40 but handed out as 40 then 90: the lowest free number comes first, not the
  // latest freed. A freed number's handler is one that ends the emulation, not a null pointer.
  CALLBACK_DeAllocate(90);
  CALLBACK_DeAllocate(40);
  EXPECT_EQ(Expect([] { CallBack_Handlers[40](); }), "Illegal CallBack Called");
  EXPECT_EQ(CALLBACK_Allocate(), 40u);
  EXPECT_EQ(CALLBACK_Allocate(), 90u);
}

TEST_F(CallbackTest, HandlerObjectRestoresOnlyAnUnchangedVector) {
  RealSetVec(0x21, 0x11112222);
  RealSetVec(0x60, 0x33334444);
  {
    // The inner scope makes the destructors do the uninstalling. The vector of kept still points
    // at its stub and gets 11112222h back; that of hooked was changed meanwhile and must stay as
    // the guest left it.
    CALLBACK_HandlerObject kept, hooked;
    kept.Install(&test_handler, CallbackKind::InterruptReturn, "kept");
    hooked.Install(&test_handler, CallbackKind::InterruptReturn, "hooked");
    EXPECT_EQ(kept.Get_callback(), 5);
    EXPECT_EQ(hooked.Get_callback(), 6);
    EXPECT_EQ(Bytes(0xf10a0, 5), Hex("FE 38 05 00 CF"));
    kept.Set_RealVec(0x21);
    hooked.Set_RealVec(0x60);
    // F000:10A0 is linear F10A0h, the slot of number 5 (F1000h + 5 * 20h).
    EXPECT_EQ(RealGetVec(0x21), 0xf00010a0u);
    EXPECT_EQ(RealGetVec(0x60), 0xf00010c0u);
    EXPECT_EQ(Expect([&] { kept.Set_RealVec(0x22); }), "double usage of vector handler");
    EXPECT_EQ(Expect([&] { kept.Install(&test_handler, CallbackKind::FarReturn, "again"); }),
              "Callback handler object already installed");
    RealSetVec(0x60, 0x55556666);  // a guest program hooks the vector
  }
  EXPECT_EQ(RealGetVec(0x21), 0x11112222u);
  EXPECT_EQ(RealGetVec(0x60), 0x55556666u);
  EXPECT_EQ(Bytes(0xf10a0, 32), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(CALLBACK_GetDescription(5), nullptr);
  EXPECT_EQ(CALLBACK_Allocate(), 5u);
}

TEST_F(CallbackTest, HandlerObjectAtAnAddressAndAllocatedOnly) {
  std::memset(MemBase + 0x50000, 0xaa, 8);
  CALLBACK_HandlerObject at, allocated;
  at.Install(&test_handler, CallbackKind::FarReturn, 0x50000, "at");
  allocated.Allocate(&test_handler, "allocated");
  EXPECT_EQ(Bytes(0x50000, 6), Hex("FE 38 05 00 CB AA"));
  EXPECT_EQ(CallBack_Handlers[6], &test_handler);
  EXPECT_STREQ(CALLBACK_GetDescription(6), "allocated");
  // A marker in the unused slot: Allocate wrote no stub, so Uninstall must leave it.
  phys_writeb(CALLBACK_PhysPointer(6), 0x77);
  allocated.Uninstall();
  EXPECT_EQ(phys_readb(CALLBACK_PhysPointer(6)), 0x77);  // no stub, nothing cleared
  phys_writeb(CALLBACK_PhysPointer(5), 0x77);
  at.Uninstall();
  EXPECT_EQ(phys_readb(CALLBACK_PhysPointer(5)), 0);  // its own slot is cleared
  EXPECT_EQ(phys_readb(0x50000), 0xfe);
  // A second Uninstall must do nothing; number 5 is still handed out normally afterwards.
  at.Uninstall();
  EXPECT_EQ(CALLBACK_Allocate(), 5u);
}

TEST_F(CallbackTest, FlagSettersChangeTheFlagsTheInterruptPushed) {
  struct {
    void (*set)(bool);
    uint16_t bit;
  } const setters[] = {{&CALLBACK_SZF, 0x0040}, {&CALLBACK_SCF, 0x0001}, {&CALLBACK_SIF, 0x0200}};
  SegSet16(ss, 0x2000);
  for (uint16_t sp : {uint16_t(0x0100), uint16_t(0xfffe)}) {  // the second wraps inside the segment
    reg_sp = sp;
    // An interrupt pushes FLAGS, CS and IP, so the flags lie 4 bytes above SP. For SP FFFEh the
    // cast to 16 bits gives offset 0002h, linear 20002h.
    const PhysAddr flags_at = 0x20000 + uint16_t(sp + 4);
    for (const auto& s : setters) {
      // In 0F02h the interrupt flag is set while zero and carry are clear, so each setter has one
      // call that changes its bit and one that does not. The full comparison also shows that the
      // other bits stay.
      phys_writew(flags_at, 0x0f02);
      s.set(true);
      EXPECT_EQ(phys_readw(flags_at), 0x0f02 | s.bit);
      s.set(false);
      EXPECT_EQ(phys_readw(flags_at), 0x0f02 & ~s.bit);
    }
  }
}

// One pass of a main loop that records where the guest would start.
uint16_t seen_cs;
uint32_t seen_eip;
bool seen;
// Stands in for the main loop and runs no guest instruction, so CS:EIP are still exactly what the
// run helper put there.
Bitu record_loop() {
  seen = true;
  seen_cs = SegValue(cs);
  seen_eip = reg_eip;
  return 1;
}

TEST_F(CallbackTest, RunHelpersPointCsIpAtTheGuestCodeAndRestoreIt) {
  SegSet16(cs, 0x1234);
  reg_eip = 0x5678;
  SegSet16(ss, 0x3000);
  reg_sp = 0x0102;
  VORLEN_SetLoop(&record_loop);
  struct {
    std::function<void()> run;
    uint16_t cs;
    uint32_t eip;
  } const cases[] = {
      {[] { CALLBACK_RunRealInt(0x10); }, 0xf000, 0x2060},
      {[] { CALLBACK_RunRealFar(0x4000, 0x0010); }, 0x4000, 0x0010},
      {[] { CALLBACK_Idle(); }, 0xf000, 0x1040},
  };
  // Each helper is called on the same CS:EIP and must give it back, including the segment base.
  // The targets are the INT 10h entry of the call block (F000:2060), the given far address, and
  // the idle stub (F000:1040).
  for (const auto& c : cases) {
    seen = false;
    c.run();
    if (seen) {  // only once a main loop runs the machine
      EXPECT_EQ(seen_cs, c.cs);
      EXPECT_EQ(seen_eip, c.eip);
    }
    EXPECT_EQ(SegValue(cs), 0x1234);
    EXPECT_EQ(SegBase(cs), 0x12340u);
    EXPECT_EQ(reg_eip, 0x5678u);
  }
  VORLEN_SetNormalLoop();
  // RunRealFar left the stop callback's far address as the return address.
  EXPECT_EQ(reg_sp, 0x00fe);
  // SP went from 0102h to 00FEh: four bytes for offset 1020h and segment F000h, the stop stub.
  // They are still on the stack because no guest code ran to return through them.
  EXPECT_EQ(phys_readw(0x300fe), 0x1020);
  EXPECT_EQ(phys_readw(0x30100), 0xf000);
}

TEST_F(CallbackTest, IdleRestoresOnlyTheInterruptFlagAndEndsTheSlice) {
  VORLEN_SetLoop([]() -> Bitu { return 1; });
  const bool saved_auto = CPU_CycleAutoAdjust;
  CPU_CycleAutoAdjust = false;
  for (bool had_if : {false, true}) {
    reg_flags = had_if ? 0x0202 : 0x0002;
    CPU_Cycles = 50;
    CALLBACK_Idle();
    // Compares the interrupt flag alone; the other flags are not checked here.
    EXPECT_EQ(reg_flags & FLAG_IF, had_if ? Bitu(FLAG_IF) : Bitu(0));
    EXPECT_EQ(CPU_Cycles, 0);
  }
  // With automatic cycle adjustment Idle leaves the remaining cycles alone, 50 here, where the
  // fixed setting above drops them to 0.
  CPU_CycleAutoAdjust = true;
  CPU_Cycles = 50;
  CALLBACK_Idle();
  EXPECT_EQ(CPU_Cycles, 50);
  // The cycle settings and the loop are globals that outlive the fixture, so they are put back for
  // later tests.
  CPU_CycleAutoAdjust = saved_auto;
  CPU_Cycles = 0;
  VORLEN_SetNormalLoop();
}

}  // namespace
