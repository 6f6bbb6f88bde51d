// Keyboard layouts and code pages: one key through a loaded German layout,
// from the IRQ 1 handler's scan code to the word INT 16h AH=00h returns
// (keys per second), and loading a code page's fonts over the ROM fonts,
// from the built-in fonts and from a CPI file on a host directory drive.
#include <benchmark/benchmark.h>

#include <string>

#include "bios/bios_keyboard.h"
#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_codepage.h"
#include "dos/dos_directories.h"
#include "dos/dos_keyboard_layout.h"
#include "drives/drive_local.h"
#include "machine/mem.h"
#include "support/dos_machine.h"
#include "support/layout_files.h"
#include "support/temp_dir.h"
#include "video/int10.h"

namespace {

// A host directory drive at E: with the German layout, and the ROM fonts
// placed in segment C000h as the video BIOS places them.
struct LayoutBench {
  LayoutBench() : saved(int10.rom) {
    dir.write("GR.KL", testsupport::AsString(testsupport::KlFile(testsupport::GermanLayout())));
    Drives[4] = new localDrive((dir.path() + "/").c_str(), 512, 32, 32765, 16000, 0xf8);
    DOS_SetDefaultDrive(4);
    int10.rom.font_8_first = RealMake(0xc000, 0x1000);
    int10.rom.font_8_second = RealMake(0xc000, 0x1400);
    int10.rom.font_14 = RealMake(0xc000, 0x2000);
    int10.rom.font_16 = RealMake(0xc000, 0x3000);
    int10.rom.font_14_alternate = RealMake(0xc000, 0x4000);
    int10.rom.font_16_alternate = RealMake(0xc000, 0x4100);
    CurMode = nullptr;
  }
  ~LayoutBench() {
    DOS_KeyboardLayout_ShutDown(nullptr);
    dos.loaded_codepage = 437;
    int10.rom = saved;
  }
  DosMachine m;
  testsupport::TempDir dir;
  decltype(int10.rom) saved;
};

void BM_KeyThroughLayout(benchmark::State& state) {
  LayoutBench b;
  if (DOS_LoadKeyboardLayout("gr", 850, "auto") != KEYB_NOERROR) state.SkipWithError("no layout");
  const CallBack_Handler int16 = BiosMachine::VectorHandler(0x16);
  for (auto _ : state) {
    reg_al = 0x28;  // the German a umlaut
    IRQ1_Handler();
    reg_ah = 0x00;
    b.m.bios.Call(int16);
    if (reg_ax != 0x2884) state.SkipWithError("the word is wrong");
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_KeyThroughLayout);

void BM_LoadBuiltInCodePageFont(benchmark::State& state) {
  LayoutBench b;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    if (keyboard_layout::read_codepage_file("auto", flip ? 850 : 852) != KEYB_NOERROR)
      state.SkipWithError("no font");
  }
}
BENCHMARK(BM_LoadBuiltInCodePageFont)->Unit(benchmark::kMicrosecond);

void BM_LoadCodePageFontFromAFile(benchmark::State& state) {
  LayoutBench b;
  // The built-in EGA.CPI written out as a found file.
  const DOS_BuiltinCpi* ega = nullptr;
  for (const DOS_BuiltinCpi& cpi : dos_builtin_cpi)
    if (std::string(cpi.name) == "EGA.CPI") ega = &cpi;
  b.dir.write("EGA.CPI", std::string(reinterpret_cast<const char*>(ega->data), ega->size));
  Drives[4]->EmptyCache();
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    if (keyboard_layout::read_codepage_file("auto", flip ? 850 : 852) != KEYB_NOERROR)
      state.SkipWithError("no font");
  }
}
BENCHMARK(BM_LoadCodePageFontFromAFile)->Unit(benchmark::kMicrosecond);

}  // namespace
