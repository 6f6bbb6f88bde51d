/*
 * Runs the video BIOS on an emulated machine whose globals are borrowed for the object's lifetime.
 * The constructor saves them, sets the chosen options, then brings up the optional render front,
 * the adapter and INT 10h in that order before loading the guest stubs. Int10 and RunMs point
 * CS:EIP at a stub and hand control to the main loop until the stub stops.
 */
#include "support/video_bios_machine.h"

#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "support/guest_program.h"
#include "video/int10.h"
#include "video/render.h"
#include "video/vga.h"

namespace {

// The stubs of tests/guest/int10_call in low memory, clear of the data
// area and of the programs at 1000h:0000h.
constexpr uint16_t kStubSeg = 0x0060;
constexpr uint16_t kCallStub = 0x0000;  // INT 10h, then the pass stop
constexpr uint16_t kWaitStub = 0x0010;  // CX turns of a LOOP, then the pass stop
constexpr uint16_t kStackSeg = 0x7000;  // below the Tandy's video memory at 80000h-9FFFFh

}  // namespace

VideoBiosMachine::VideoBiosMachine() : VideoBiosMachine(Options{}) {}

VideoBiosMachine::VideoBiosMachine(Options options)
    : options_(options),
      saved_machine_(machine),
      saved_card_(svgaCard),
      saved_nolfb_(int10.vesa_nolfb),
      saved_oldvbe_(int10.vesa_oldvbe),
      saved_control_(control) {
  machine = options.machine;
  svgaCard = options.card;
  int10.vesa_nolfb = options.vesa_nolfb;
  int10.vesa_oldvbe = options.vesa_oldvbe;
  if (options.render) {
    host = std::make_unique<testsupport::FakeRenderHost>();
    cmdline_ = std::make_unique<CommandLine>("vorlen", "");
    config_ = std::make_unique<Config>(cmdline_.get());
    control = config_.get();
    Section_prop* render = config_->AddSection_prop("render", RENDER_Init, true);
    RENDER_RegisterSettings(render);
    render->ExecuteInit();
  }
  vga.vmem_size = options.vmem_size;
  cpu_section_ = std::make_unique<Section_prop>("cpu");
  VGA_Init(cpu_section_.get());
  bios_section_ = std::make_unique<Section_prop>("joystick");
  INT10_Init(bios_section_.get());

  if (!loop.bare.LoadFile(PhysMake(kStubSeg, 0), GuestProgramPath("int10_call")))
    ADD_FAILURE() << "no guest program int10_call";
}

VideoBiosMachine::~VideoBiosMachine() {
  // The sections go while machine and svgaCard still hold the values they were built with. config_
  // goes before cmdline_, whose pointer it was given.
  bios_section_.reset();  // the video BIOS's destroy function
  cpu_section_.reset();   // the adapter's
  config_.reset();
  cmdline_.reset();
  control = saved_control_;
  host.reset();
  vga.vmem_size = 0;
  machine = saved_machine_;
  svgaCard = saved_card_;
  int10.vesa_nolfb = saved_nolfb_;
  int10.vesa_oldvbe = saved_oldvbe_;
}

void VideoBiosMachine::Int10() {
  SegSet16(cs, kStubSeg);
  reg_eip = kCallStub;
  SegSet16(ss, kStackSeg);
  reg_esp = 0xfffe;
  // Lets timer and device interrupts be delivered during the call.
  reg_flags |= FLAG_IF;
  loop.Run();
}

Bitu VideoBiosMachine::RunProgram(const std::string& name, float budget_ms) {
  // A program that cannot be loaded gives 0 without running.
  if (!loop.LoadProgram(name)) return 0;
  return loop.Run(budget_ms);
}

// Overwrites ECX, CS:EIP and SS:ESP, so registers for Int10 should be set afterwards.
void VideoBiosMachine::RunMs(double ms) {
  const double until = PIC_FullIndex() + ms;
  for (double now = PIC_FullIndex(); now < until; now = PIC_FullIndex()) {
    // CX holds 16 bits, so long waits take several passes: 100 ms at 3000 cycles per ms asks for
    // 300001 turns, is cut to 65535, and the clock is read again. The + 1 keeps CX from being 0,
    // which LOOP would treat as 65536 turns.
    const double cycles = (until - now) * CPU_CycleMax + 1;
    reg_ecx = uint32_t(cycles < 65535 ? cycles : 65535);
    SegSet16(cs, kStubSeg);
    reg_eip = kWaitStub;
    SegSet16(ss, kStackSeg);
    reg_esp = 0xfffe;
    loop.Run(float(ms + 1000.0));
  }
}
