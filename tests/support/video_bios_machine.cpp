#include "support/video_bios_machine.h"

#include "cpu/cpu.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "video/int10.h"
#include "video/render.h"
#include "video/vga.h"

namespace {

// Guest stubs in low memory, clear of the data area and of the programs
// at 1000h:0000h.
constexpr uint16_t kStubSeg = 0x0060;
constexpr uint16_t kCallStub = 0x0000;  // INT 10h, then the pass stop
constexpr uint16_t kWaitStub = 0x0010;  // the wait callback, in a loop
constexpr uint16_t kStackSeg = 0x9000;

double wait_until = 0.0;
Bitu wait_handler() { return PIC_FullIndex() >= wait_until ? 1 : 0; }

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

  const uint8_t call_stub[] = {0xcd, 0x10, 0xfe, 0x38, uint8_t(BareMachine::kPass), 0x00};
  loop.bare.Load(PhysMake(kStubSeg, kCallStub), {std::begin(call_stub), std::end(call_stub)});
  const Bitu wait = CALLBACK_Allocate();
  CallBack_Handlers[wait] = wait_handler;
  const uint8_t wait_stub[] = {0xfe, 0x38, uint8_t(wait), uint8_t(wait >> 8), 0xeb, 0xfa};
  loop.bare.Load(PhysMake(kStubSeg, kWaitStub), {std::begin(wait_stub), std::end(wait_stub)});
}

VideoBiosMachine::~VideoBiosMachine() {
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
  reg_flags |= FLAG_IF;
  loop.Run();
}

Bitu VideoBiosMachine::RunProgram(const std::string& name, float budget_ms) {
  if (!loop.LoadProgram(name)) return 0;
  return loop.Run(budget_ms);
}

void VideoBiosMachine::RunMs(double ms) {
  wait_until = PIC_FullIndex() + ms;
  SegSet16(cs, kStubSeg);
  reg_eip = kWaitStub;
  SegSet16(ss, kStackSeg);
  reg_esp = 0xfffe;
  loop.Run(float(ms + 1000.0));
}
