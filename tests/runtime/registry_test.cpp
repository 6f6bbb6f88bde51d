// The section registry: defaults, lists and ranges as registered, the
// power-on chain's order and flags, and the machine type decided at power-on.
#include "runtime/vorlen_init.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/cmdline.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

// Checks the configuration sections and the power-on order by registering the real chain with
// recorders in place of its init functions. RecordingRegistry builds a Config, makes it the global
// control and registers the chain; a later Init or ExecuteInit then appends chain positions to
// calls, which the tests compare with the power_on table. The property tests feed setting lines in
// and read the resulting text back, while the machine tests call the real VORLEN_RealInit and look
// at the globals it sets. Since control and calls are shared, only one RecordingRegistry may live
// at a time.
std::vector<size_t> calls;

template <size_t I>
void record_step(Section*) {
  calls.push_back(I);
}

// Expands the index sequence into one recorder per position, so element i of the array pushes
// exactly i when it is called.
template <size_t... I>
constexpr std::array<Section::SectionFunction, sizeof...(I)> recorders(std::index_sequence<I...>) {
  return {record_step<I>...};
}

// The registry over the real chain with every init function replaced by a
// recorder of its position.
struct RecordingRegistry {
  // Must be declared before config, which is built with a pointer to it: members are destroyed in
  // reverse order, so the command line outlives the Config.
  CommandLine cmdline;
  std::unique_ptr<Config> config;
  std::array<VORLEN_PowerOnStep, VORLEN_POWER_ON_STEPS> chain;

  explicit RecordingRegistry(const char* tail = "") : cmdline("vorlen", tail) {
    auto fns = recorders(std::make_index_sequence<VORLEN_POWER_ON_STEPS>());
    for (size_t i = 0; i < VORLEN_POWER_ON_STEPS; i++) {
      // Section, name and flags stay those of the real step; only the function is exchanged, so
      // the order and re-run rules under test are the real ones.
      chain[i] = vorlen_power_on_chain[i];
      chain[i].init = fns[i];
    }
    config = std::make_unique<Config>(&cmdline);
    // VORLEN_Init is handed the chain but no Config, so the global has to point at the new one
    // before the call.
    control = config.get();
    VORLEN_Init(chain.data());
    // Drops whatever registration may have recorded, so that a test sees only the calls it causes
    // itself.
    calls.clear();
  }
  // The Config goes first, while control still points at it; clearing the pointer afterwards
  // leaves no dangling global for the next test.
  ~RecordingRegistry() {
    config.reset();
    control = nullptr;
  }
  // The cast is unchecked: the name must be that of a section which really is a Section_prop.
  Section_prop* section(const char* name) { return static_cast<Section_prop*>(config->GetSection(name)); }
};

TEST(Registry, SectionsInPowerOnOrder) {
  RecordingRegistry r;
  const char* names[] = {"vorlen", "render", "cpu", "mixer", "midi", "sblaster", "gus",
                         "speaker", "joystick", "serial", "dos", "autoexec"};
  for (int i = 0; i < 12; i++) EXPECT_STREQ(r.config->GetSection(i)->GetName(), names[i]);
  // One past the last section gives null, which is also what ends the section loop in
  // RunTimeChangesRerunOnlyFlaggedFunctions.
  EXPECT_EQ(r.config->GetSection(12), nullptr);
}

TEST(Registry, DefaultsBeforeAnyFileIsRead) {
  RecordingRegistry r;
  struct Case {
    const char* section;
    const char* property;
    const char* value;
  };
  const Case cases[] = {
      {"vorlen", "language", ""},         {"vorlen", "machine", "svga_s3"},  {"vorlen", "captures", "capture"},
      {"vorlen", "memsize", "16"},        {"render", "frameskip", "0"},      {"render", "aspect", "false"},
      {"render", "scaler", "normal2x"},   {"cpu", "core", "auto"},           {"cpu", "cputype", "auto"},
      {"cpu", "cycles", "auto"},          {"cpu", "cycleup", "10"},          {"cpu", "cycledown", "20"},
      {"mixer", "nosound", "false"},      {"mixer", "rate", "44100"},        {"mixer", "blocksize", "1024"},
      {"mixer", "prebuffer", "25"},       {"midi", "mpu401", "intelligent"}, {"midi", "mididevice", "default"},
      {"midi", "midiconfig", ""},         {"sblaster", "sbtype", "sb16"},    {"sblaster", "sbbase", "220"},
      {"sblaster", "irq", "7"},           {"sblaster", "dma", "1"},          {"sblaster", "hdma", "5"},
      {"sblaster", "sbmixer", "true"},    {"sblaster", "oplmode", "auto"},   {"sblaster", "oplemu", "default"},
      {"sblaster", "oplrate", "44100"},   {"gus", "gus", "false"},           {"gus", "gusbase", "240"},
      {"gus", "gusirq", "5"},             {"gus", "gusdma", "3"},            {"gus", "ultradir", "C:\\ULTRASND"},
      {"speaker", "pcspeaker", "true"},   {"speaker", "pcrate", "44100"},    {"speaker", "tandy", "auto"},
      {"speaker", "tandyrate", "44100"},  {"speaker", "disney", "true"},     {"joystick", "joysticktype", "auto"},
      {"joystick", "timed", "true"},      {"joystick", "autofire", "false"}, {"joystick", "swap34", "false"},
      {"joystick", "buttonwrap", "false"}, {"joystick", "circularinput", "false"},
      {"joystick", "deadzone", "10"},     {"serial", "serial1", "dummy"},    {"serial", "serial2", "dummy"},
      {"serial", "serial3", "disabled"},  {"serial", "serial4", "disabled"}, {"dos", "xms", "true"},
      {"dos", "ems", "true"},             {"dos", "umb", "true"},            {"dos", "keyboardlayout", "auto"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(r.section(c.section)->GetPropValue(c.property), c.value) << c.section << "::" << c.property;
  // A multi-part property keeps its parts in a section of its own, so their defaults are checked
  // there as well as in the joined text above.
  auto* cycles = r.section("cpu")->Get_multivalremain("cycles");
  EXPECT_STREQ(cycles->GetSection()->Get_string("type"), "auto");
  EXPECT_STREQ(cycles->GetSection()->Get_string("parameters"), "");
  EXPECT_STREQ(r.section("render")->Get_multival("scaler")->GetSection()->Get_string("force"), "");
}

// Numbers outside a range go to the nearest bound: memsize 100 becomes 63 and 0 becomes 1. A
// listed word is matched without regard to case and stored in the list's spelling. The cases share
// one registry, so machine=amiga arrives while the value is cga and still ends at svga_s3: a
// refused word brings back the default, not the previous value.
TEST(Registry, ListsAndRangesAreEnforced) {
  RecordingRegistry r;
  struct Case {
    const char* section;
    const char* line;
    const char* property;
    const char* value;
  };
  const Case cases[] = {
      {"vorlen", "memsize=100", "memsize", "63"},
      {"vorlen", "memsize=0", "memsize", "1"},
      {"vorlen", "machine=CGA", "machine", "cga"},
      {"vorlen", "machine=amiga", "machine", "svga_s3"},
      {"render", "frameskip=11", "frameskip", "10"},
      {"cpu", "cputype=486", "cputype", "auto"},  // not a listed type
      {"cpu", "cycles=fixed 4000", "cycles", "fixed 4000"},
      {"mixer", "prebuffer=101", "prebuffer", "100"},
      {"joystick", "deadzone=-5", "deadzone", "0"},
      {"sblaster", "sbbase=2a0", "sbbase", "2a0"},
      {"dos", "ems=emm386", "ems", "emm386"},
  };
  for (auto const& c : cases) {
    r.section(c.section)->HandleInputline(c.line);
    EXPECT_EQ(r.section(c.section)->GetPropValue(c.property), c.value) << c.line;
  }
}

struct Step {
  const char* section;
  const char* name;
  bool changeable;
};
// The expected chain, written out by hand so that a change to the real one shows up. A row's index
// is the number its recorder pushes. A surplus row does not compile; a lacking one leaves null
// strings at the end, which the name comparison reports.
const Step power_on[VORLEN_POWER_ON_STEPS] = {
    {"vorlen", "VORLEN_RealInit", false},   {"vorlen", "IO_Init", false},
    {"vorlen", "PAGING_Init", false},       {"vorlen", "MEM_Init", false},
    {"vorlen", "HARDWARE_Init", false},     {"vorlen", "CALLBACK_Init", false},
    {"vorlen", "PIC_Init", false},          {"vorlen", "PROGRAMS_Init", false},
    {"vorlen", "TIMER_Init", false},        {"vorlen", "CMOS_Init", true},
    {"render", "RENDER_Init", true},        {"cpu", "CPU_Init", true},
    {"cpu", "FPU_Init", false},             {"cpu", "DMA_Init", false},
    {"cpu", "VGA_Init", false},             {"cpu", "KEYBOARD_Init", false},
    {"mixer", "MIXER_Init", false},         {"midi", "MIDI_Init", true},
    {"midi", "MPU401_Init", true},          {"sblaster", "SBLASTER_Init", true},
    {"gus", "GUS_Init", true},              {"speaker", "PCSPEAKER_Init", true},
    {"speaker", "TANDYSOUND_Init", true},   {"speaker", "DISNEY_Init", true},
    {"joystick", "BIOS_Init", false},       {"joystick", "INT10_Init", false},
    {"joystick", "MOUSE_Init", false},      {"joystick", "JOYSTICK_Init", true},
    {"serial", "SERIAL_Init", true},        {"dos", "DOS_Init", false},
    {"dos", "XMS_Init", true},              {"dos", "EMS_Init", true},
    {"dos", "DOS_KeyboardLayout_Init", true}, {"dos", "MSCDEX_Init", false},
    {"dos", "DRIVES_Init", false},          {"dos", "CDROM_Image_Init", false},
    {"autoexec", "AUTOEXEC_Init", false},
};

// The changeable flag is not compared here; the next test checks it through behaviour. Init goes
// section by section, so the plain sequence 0, 1, 2 and so on also requires the chain to keep the
// steps of a section together, in section order.
TEST(Registry, PowerOnChainRunsInOrder) {
  for (size_t i = 0; i < VORLEN_POWER_ON_STEPS; i++) {
    EXPECT_STREQ(vorlen_power_on_chain[i].name, power_on[i].name);
    EXPECT_STREQ(vorlen_power_on_chain[i].section, power_on[i].section) << power_on[i].name;
  }
  RecordingRegistry r;
  r.config->Init();
  std::vector<size_t> expected;
  for (size_t i = 0; i < VORLEN_POWER_ON_STEPS; i++) expected.push_back(i);
  EXPECT_EQ(calls, expected);
}

// A run-time change of each section re-runs only its flagged functions; the
// CMOS clock comes back like the destroy function it registers.
TEST(Registry, RunTimeChangesRerunOnlyFlaggedFunctions) {
  RecordingRegistry r;
  r.config->Init();
  for (int i = 0; Section* s = r.config->GetSection(i); i++) {
    calls.clear();
    s->ExecuteDestroy(false);
    s->ExecuteInit(false);
    // For example, vorlen expects only 9 (CMOS_Init), speaker expects 21, 22 and 23, and mixer
    // expects an empty list.
    std::vector<size_t> expected;
    for (size_t step = 0; step < VORLEN_POWER_ON_STEPS; step++)
      if (power_on[step].changeable && std::string(power_on[step].section) == s->GetName()) expected.push_back(step);
    EXPECT_EQ(calls, expected) << s->GetName();
  }
}

struct MachineCase {
  const char* value;
  MachineType machine;
  SVGACards card;
  bool nolfb;
  bool oldvbe;
};

TEST(Registry, MachineTypeAtPowerOn) {
  const MachineCase cases[] = {
      {"hercules", MCH_HERC, SVGA_None, false, false},
      {"cga", MCH_CGA, SVGA_None, false, false},
      {"tandy", MCH_TANDY, SVGA_None, false, false},
      {"pcjr", MCH_PCJR, SVGA_None, false, false},
      {"ega", MCH_EGA, SVGA_None, false, false},
      {"vgaonly", MCH_VGA, SVGA_None, false, false},
      {"svga_s3", MCH_VGA, SVGA_S3Trio, false, false},
      {"vesa_nolfb", MCH_VGA, SVGA_S3Trio, true, false},
      {"vesa_oldvbe", MCH_VGA, SVGA_S3Trio, false, true},
      {"svga_et4000", MCH_VGA, SVGA_TsengET4K, false, false},
      {"svga_et3000", MCH_VGA, SVGA_TsengET3K, false, false},
      {"svga_paradise", MCH_VGA, SVGA_ParadisePVGA1A, false, false},
  };
  for (auto const& c : cases) {
    RecordingRegistry r;
    Section_prop* vorlen = r.section("vorlen");
    vorlen->HandleInputline(std::string("machine=") + c.value);
    // Both flags start as true, so a false afterwards proves that VORLEN_RealInit wrote it and did
    // not merely leave it alone.
    int10.vesa_nolfb = int10.vesa_oldvbe = true;
    // Called directly, because the registered chain holds a recorder in its place. The machine
    // line has to be handled before this call, which reads the setting.
    VORLEN_RealInit(vorlen);
    EXPECT_EQ(machine, c.machine) << c.value;
    EXPECT_EQ(svgaCard, c.card) << c.value;
    EXPECT_EQ(int10.vesa_nolfb, c.nolfb) << c.value;
    EXPECT_EQ(int10.vesa_oldvbe, c.oldvbe) << c.value;
  }
}

TEST(Registry, MachineOnTheCommandLineWinsAndIsRemoved) {
  struct Case {
    const char* tail;
    MachineType machine;
    SVGACards card;
    unsigned args_left;
  };
  const Case cases[] = {
      {"GAME.EXE -machine cga", MCH_CGA, SVGA_None, 1},
      {"-machine amiga", MCH_VGA, SVGA_S3Trio, 0},  // refused by the list: the default stays
  };
  for (auto const& c : cases) {
    RecordingRegistry r(c.tail);
    // A setting that differs from both expected results: cga shows that the option wins, and the
    // S3 card after the refused amiga shows a fall back to the default, not to hercules.
    r.section("vorlen")->HandleInputline("machine=hercules");
    VORLEN_RealInit(r.section("vorlen"));
    EXPECT_EQ(machine, c.machine) << c.tail;
    EXPECT_EQ(svgaCard, c.card) << c.tail;
    // The option goes together with its value: of three arguments only GAME.EXE is left, and of
    // two none.
    EXPECT_EQ(r.cmdline.GetCount(), c.args_left) << c.tail;
  }
}

}  // namespace
