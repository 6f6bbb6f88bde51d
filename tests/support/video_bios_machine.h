// The video BIOS on the loop machine: the CPU, memory, ports, interrupt
// controllers and timer driven by the product's main loop, the video
// adapter of a chosen machine and chipset, INT10_Init, and optionally the
// real render front drawing into a recording host. Guest code reaches
// INT 10h through its vector and callback stub as a program would.
//
// Restores the machine type, chipset, video memory preset and VESA flags
// it found when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/cmdline.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "support/fake_render_host.h"
#include "support/loop_machine.h"

class VideoBiosMachine {
public:
  struct Options {
    MachineType machine = MCH_VGA;
    SVGACards card = SVGA_S3Trio;
    uint32_t vmem_size = 0;  // 0: the chipset's default
    bool vesa_nolfb = false;
    bool vesa_oldvbe = false;
    bool render = false;     // the render front and a recording host
  };
  VideoBiosMachine();
  explicit VideoBiosMachine(Options options);
  ~VideoBiosMachine();
  VideoBiosMachine(VideoBiosMachine const&) = delete;
  VideoBiosMachine& operator=(VideoBiosMachine const&) = delete;

  // One INT 10h through the CPU from a guest stub, with the registers and
  // segment registers as the test left them (SS:SP is the machine's own).
  void Int10();
  // Runs the guest program tests/guest/<name>.bin from 1000h:0000h to its
  // stop; its result (BareMachine::kPass or kFail).
  Bitu RunProgram(const std::string& name, float budget_ms = 5000.0f);
  // Lets emulated time pass with the CPU idling in a guest loop.
  void RunMs(double ms);

  // The failing case of a guest program.
  std::string Describe() const { return loop.Describe(); }

  LoopMachine loop;
  // Set when built with a render front.
  std::unique_ptr<testsupport::FakeRenderHost> host;

private:
  Options options_;
  MachineType saved_machine_;
  SVGACards saved_card_;
  bool saved_nolfb_, saved_oldvbe_;
  Config* saved_control_;
  std::unique_ptr<CommandLine> cmdline_;
  std::unique_ptr<Config> config_;
  std::unique_ptr<Section_prop> cpu_section_;
  std::unique_ptr<Section_prop> bios_section_;
};
