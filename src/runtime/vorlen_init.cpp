// The section registry: every configuration section with its properties
// (kind, default, suggested values or range, change policy, help text) and
// the power-on chain of init functions, in the order the machine is built.
//
// Departure: the CMOS clock's init function is flagged changeable like the
// destroy function it registers, so a run-time change of the "vorlen"
// section rebuilds the CMOS instead of leaving ports 70h/71h unclaimed.
#include "runtime/vorlen_init.h"

#include <string>

#include "bios/bios.h"
#include "bios/ems.h"
#include "bios/mouse.h"
#include "bios/xms.h"
#include "cpu/cpu.h"
#include "cpu/fpu.h"
#include "dos/dos.h"
#include "dos/dos_keyboard_layout.h"
#include "dos/dos_mscdex.h"
#include "drives/cdrom_image.h"
#include "drives/drives.h"
#include "machine/cmos.h"
#include "machine/dma.h"
#include "machine/inout.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "machine/mem.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "machine/serialport.h"
#include "machine/pit8254.h"
#include "runtime/callback.h"
#include "runtime/cmdline.h"
#include "runtime/host.h"
#include "runtime/messages.h"
#include "runtime/vorlen.h"
#include "shell/autoexec.h"
#include "shell/programs.h"
#include "shell/shell.h"
#include "sound/disney.h"
#include "sound/gus.h"
#include "sound/hardware.h"
#include "sound/midi.h"
#include "sound/mixer.h"
#include "sound/mpu401.h"
#include "sound/pcspeaker.h"
#include "sound/sblaster.h"
#include "sound/tandy_sound.h"
#include "video/int10.h"
#include "video/render.h"
#include "video/vga.h"

// Builds the configuration registry from a table of power-on steps and turns the "machine" setting
// into the globals the video code tests. VORLEN_Init walks the table with a shared cursor: each
// section takes the run of steps that bears its name, then gets its properties, so the
// registration calls must come in the table's order. The init functions are merely recorded here
// and run later, when the configuration is initialised. VORLEN_RealInit is the first of them, so
// pacing, messages and the machine type are settled before the devices behind it are built.
MachineType machine = MCH_VGA;
// The initial pair equals what "svga_s3", the default of the machine property, selects. It holds
// until VORLEN_RealInit calls VORLEN_SetMachineType.
SVGACards svgaCard = SVGA_S3Trio;

// #init turns the function's own name into the step's name string, so the two cannot drift apart:
// STEP("vorlen", IO_Init, false) gives {"vorlen", IO_Init, false, "IO_Init"}.
#define STEP(section, init, changeable) {section, init, changeable, #init}
// Steps of one section must stand next to each other, since add_section stops at the first step
// with another name. The section also fixes a step's place in the order: DMA_Init, VGA_Init and
// KEYBOARD_Init hang on "cpu" and so run after CPU_Init and before MIXER_Init. When adding a step,
// raise VORLEN_POWER_ON_STEPS as well: one entry too many does not compile, while one too few
// leaves a zeroed entry at the end.
const VORLEN_PowerOnStep vorlen_power_on_chain[VORLEN_POWER_ON_STEPS] = {
    STEP("vorlen", VORLEN_RealInit, false),
    STEP("vorlen", IO_Init, false),
    STEP("vorlen", PAGING_Init, false),
    STEP("vorlen", MEM_Init, false),
    STEP("vorlen", HARDWARE_Init, false),
    STEP("vorlen", CALLBACK_Init, false),
    STEP("vorlen", PIC_Init, false),
    STEP("vorlen", PROGRAMS_Init, false),
    STEP("vorlen", TIMER_Init, false),
    STEP("vorlen", CMOS_Init, true),
    STEP("render", RENDER_Init, true),
    STEP("cpu", CPU_Init, true),
    STEP("cpu", FPU_Init, false),
    STEP("cpu", DMA_Init, false),
    STEP("cpu", VGA_Init, false),
    STEP("cpu", KEYBOARD_Init, false),
    STEP("mixer", MIXER_Init, false),
    STEP("midi", MIDI_Init, true),
    STEP("midi", MPU401_Init, true),
    STEP("sblaster", SBLASTER_Init, true),
    STEP("gus", GUS_Init, true),
    STEP("speaker", PCSPEAKER_Init, true),
    STEP("speaker", TANDYSOUND_Init, true),
    STEP("speaker", DISNEY_Init, true),
    STEP("joystick", BIOS_Init, false),
    STEP("joystick", INT10_Init, false),
    STEP("joystick", MOUSE_Init, false),
    STEP("joystick", JOYSTICK_Init, true),
    STEP("serial", SERIAL_Init, true),
    STEP("dos", DOS_Init, false),
    STEP("dos", XMS_Init, true),
    STEP("dos", EMS_Init, true),
    STEP("dos", DOS_KeyboardLayout_Init, true),
    STEP("dos", MSCDEX_Init, false),
    STEP("dos", DRIVES_Init, false),
    STEP("dos", CDROM_Image_Init, false),
    STEP("autoexec", AUTOEXEC_Init, false),
};
#undef STEP

namespace {

using Changeable = Property::Changeable;

// Next step not yet given to a section, and the end of the chain. VORLEN_Init sets both before the
// first add_section call; until then they are null and add_section must not be called.
const VORLEN_PowerOnStep* chain_cursor = nullptr;
const VORLEN_PowerOnStep* chain_end = nullptr;

// A new section built from the next steps of the chain that name it.
Section_prop* add_section(const char* name) {
  // The first step is taken without comparing its section with `name`. A call out of the chain's
  // order would therefore register another section's init function under this name.
  const VORLEN_PowerOnStep& first = *chain_cursor++;
  Section_prop* section = control->AddSection_prop(name, first.init, first.changeable);
  // The end is tested before the step is read. The names are compared as text, because equal
  // string literals need not share an address. For "speaker" the first step is PCSPEAKER_Init, the
  // loop adds TANDYSOUND_Init and DISNEY_Init, and the cursor rests on BIOS_Init, ready for
  // "joystick".
  while (chain_cursor != chain_end && std::string(chain_cursor->section) == name) {
    section->AddInitFunction(chain_cursor->init, chain_cursor->changeable);
    chain_cursor++;
  }
  return section;
}

// Registers the general settings. The section's first init function is VORLEN_RealInit, which
// reads "machine" back from it.
void register_vorlen_section() {
  Section_prop* secprop = add_section("vorlen");
  Prop_path* language = secprop->Add_path("language", Changeable::Anytime, "");
  language->Set_help("Select another language file.");
  Prop_string* machine_prop = secprop->Add_string("machine", Changeable::StartOnly, "svga_s3");
  // These are the twelve names in the table of VORLEN_SetMachineType, and the two lists must be
  // kept in step: a name offered here but absent there ends the emulation at power-on. The closing
  // nullptr marks the end, as Set_values gets no length; new names go before it.
  const char* const machines[] = {"hercules", "cga", "tandy", "pcjr", "ega", "vgaonly", "svga_s3",
                                  "svga_et3000", "svga_et4000", "svga_paradise", "vesa_nolfb", "vesa_oldvbe",
                                  nullptr};
  machine_prop->Set_values(machines);
  machine_prop->Set_help("The type of machine Vorlen tries to emulate.");
  Prop_path* captures = secprop->Add_path("captures", Changeable::Anytime, "capture");
  captures->Set_help("Directory where things like wave, midi, screenshot get captured.");
  Prop_int* memsize = secprop->Add_int("memsize", Changeable::Idle, 16);
  memsize->SetMinMax(1, 63);
  memsize->Set_help(
      "Amount of memory Vorlen has in megabytes.\n"
      "This value is best left at its default to avoid problems with some games.");
}

void register_cpu_section() {
  Section_prop* secprop = add_section("cpu");
  Prop_string* core = secprop->Add_string("core", Changeable::Idle, "auto");
  const char* const cores[] = {"auto", "dynamic", "normal", "simple", nullptr};
  core->Set_values(cores);
  core->Set_help("CPU core used in emulation. auto will switch to dynamic if available and appropriate.");
  Prop_string* cputype = secprop->Add_string("cputype", Changeable::Anytime, "auto");
  const char* const cputypes[] = {"auto", "386", "386_slow", "486_slow", "pentium_slow", "386_prefetch", nullptr};
  cputype->Set_values(cputypes);
  cputype->Set_help("CPU type used in emulation. auto is the fastest choice.");
  // One setting made of two inner properties, "type" and "parameters", with a space as the
  // separator. In the help text's example "fixed 4000", the type is "fixed" and the parameters are
  // "4000".
  Prop_multival_remain* cycles = secprop->Add_multiremain("cycles", Changeable::Anytime, " ");
  cycles->Set_help(
      "Number of instructions Vorlen tries to emulate each millisecond.\n"
      "Setting this value too high results in sound dropouts and lags.\n"
      "Cycles can be set in 3 ways:\n"
      "  'auto'          tries to guess what a game needs.\n"
      "                  It usually works, but can fail for certain games.\n"
      "  'fixed #number' will set a fixed number of cycles. This is what you usually\n"
      "                  need if 'auto' fails (Example: fixed 4000).\n"
      "  'max'           will allocate as much cycles as your computer is able to\n"
      "                  handle.");
  Prop_string* type = cycles->GetSection()->Add_string("type", Changeable::Anytime, "auto");
  cycles->SetValue("auto");
  const char* const cycle_types[] = {"auto", "fixed", "max", "%u", nullptr};
  type->Set_values(cycle_types);
  cycles->GetSection()->Add_string("parameters", Changeable::Anytime, "");
  Prop_int* cycleup = secprop->Add_int("cycleup", Changeable::Anytime, 10);
  cycleup->SetMinMax(1, 1000000);
  cycleup->Set_help("Amount of cycles to decrease/increase with keycombos.(CTRL-F11/CTRL-F12)");
  Prop_int* cycledown = secprop->Add_int("cycledown", Changeable::Anytime, 20);
  cycledown->SetMinMax(1, 1000000);
  cycledown->Set_help("Setting it lower than 100 will be a percentage.");
}

// Three modules share this section, and each adds its own properties to it. Their init functions
// were attached by add_section from the three "speaker" steps, so a module added here needs a step
// in the chain too.
void register_speaker_section() {
  Section_prop* secprop = add_section("speaker");
  PCSPEAKER_RegisterSettings(secprop);
  TANDYSOUND_RegisterSettings(secprop);
  DISNEY_RegisterSettings(secprop);
}

void register_serial_section() {
  Section_prop* secprop = add_section("serial");
  const char* const serial_types[] = {"dummy", "disabled", "modem", "nullmodem", "directserial", nullptr};
  struct {
    const char* name;
    const char* type;
    const char* help;
  } const ports[] = {
      {"serial1", "dummy",
       "set type of device connected to com port.\n"
       "Can be disabled, dummy, modem, nullmodem, directserial.\n"
       "Additional parameters must be in the same line in the form of\n"
       "parameter:value. Parameter for all types is irq (optional).\n"
       "for directserial: realport (required), rxdelay (optional).\n"
       "                 (realport:COM1 realport:ttyS0).\n"
       "for modem: listenport (optional).\n"
       "for nullmodem: server, rxdelay, txdelay, telnet, usedtr,\n"
       "               transparent, port, inhsocket (all optional).\n"
       "Example: serial1=modem listenport:5000"},
      {"serial2", "dummy", "see serial1"},
      {"serial3", "disabled", "see serial1"},
      {"serial4", "disabled", "see serial1"},
  };
  // Every port gets the same pair of inner properties as "cycles" has. For serial1=modem
  // listenport:5000 the type is "modem" and the parameters are "listenport:5000".
  for (auto const& port : ports) {
    Prop_multival_remain* prop = secprop->Add_multiremain(port.name, Changeable::Idle, " ");
    Prop_string* type = prop->GetSection()->Add_string("type", Changeable::Idle, port.type);
    // The port's default is given twice, to the inner type above and to the whole setting here, so
    // that both agree: "dummy" for the first two ports, "disabled" for the last two.
    prop->SetValue(port.type);
    type->Set_values(serial_types);
    prop->GetSection()->Add_string("parameters", Changeable::Idle, "");
    prop->Set_help(port.help);
  }
}

void register_dos_section() {
  Section_prop* secprop = add_section("dos");
  secprop->Add_bool("xms", Changeable::Idle, true)->Set_help("Enable XMS support.");
  // A string and not a bool like xms and umb, because it has four choices; "true" and "false" are
  // plain words here, and code reading the setting must compare text.
  Prop_string* ems = secprop->Add_string("ems", Changeable::Idle, "true");
  const char* const ems_values[] = {"true", "emsboard", "emm386", "false", nullptr};
  ems->Set_values(ems_values);
  ems->Set_help(
      "Enable EMS support. The default (=true) provides the best\n"
      "compatibility but certain applications may run better with\n"
      "other choices, or require EMS support to be disabled (=false)\n"
      "to work at all.");
  secprop->Add_bool("umb", Changeable::Idle, true)->Set_help("Enable UMB support.");
  secprop->Add_string("keyboardlayout", Changeable::Idle, "auto")
      ->Set_help("Language code of the keyboard layout (or none).");
}

}  // namespace

// Registers everything from `chain`, which must hold VORLEN_POWER_ON_STEPS entries, since the end
// is computed from that constant and not from the array passed. The calls below follow the order
// of sections in the chain; moving one without moving its steps pairs sections with the wrong init
// functions.
void VORLEN_Init(const VORLEN_PowerOnStep* chain) {
  chain_cursor = chain;
  chain_end = chain + VORLEN_POWER_ON_STEPS;
  register_vorlen_section();
  RENDER_RegisterSettings(add_section("render"));
  register_cpu_section();
  MIXER_RegisterSettings(add_section("mixer"));
  MIDI_RegisterSettings(add_section("midi"));
  SBLASTER_RegisterSettings(add_section("sblaster"));
  GUS_RegisterSettings(add_section("gus"));
  register_speaker_section();
  JOYSTICK_RegisterSettings(add_section("joystick"));
  register_serial_section();
  register_dos_section();
  // By now the eleven sections before have used up 36 steps, which leaves the cursor on the last
  // one, AUTOEXEC_Init. This section holds lines of text instead of properties, so it does not go
  // through add_section, and the step's changeable flag is not passed on.
  control->AddSection_line("autoexec", chain_cursor->init);
  MSG_Add("AUTOEXEC_CONFIGFILE_HELP",
          "Lines in this section will be run at startup.\n"
          "You can put your MOUNT lines here.\n");
  MSG_Add("CONFIGFILE_INTRO",
          "# This is the configuration file for Vorlen %s. (Please use the latest version of Vorlen)\n"
          "# Lines starting with a # are comment lines and are ignored by Vorlen.\n"
          "# They are used to (briefly) document the effect of each option.\n");
  MSG_Add("CONFIG_SUGGESTED_VALUES", "Possible values");
  control->SetStartUp(SHELL_Init);
}

void VORLEN_Init() { VORLEN_Init(vorlen_power_on_chain); }

// The cast relies on add_section having created "vorlen" with AddSection_prop.
void VORLEN_RealInit(Section* section) {
  auto* secprop = static_cast<Section_prop*>(section);
  VORLEN_ResetPacing();
  MSG_Init(secprop);
  MAPPER_AddHandler(VORLEN_UnlockSpeed, MK_f12, 2, "speedlock", "Speedlock");
  std::string cmd_machine;
  // The command line is applied before the setting is read, so it wins over the configuration
  // file. With -machine tandy the section is handed "machine=tandy", and the lookup below then
  // gives MCH_TANDY without an SVGA card.
  if (control->cmdline->FindString("-machine", cmd_machine, true)) secprop->HandleInputline("machine=" + cmd_machine);

  std::string mtype = secprop->Get_string("machine");
  if (!VORLEN_SetMachineType(mtype)) E_Exit("VORLEN:Unknown machine type %s", mtype.c_str());
}

bool VORLEN_SetMachineType(std::string const& name) {
  // All four globals are reset before the search. This gives an unknown name its defined result,
  // and keeps a VESA flag from an earlier call from outliving a change of machine.
  svgaCard = SVGA_None;
  machine = MCH_VGA;
  int10.vesa_nolfb = false;
  int10.vesa_oldvbe = false;
  struct {
    const char* name;
    MachineType machine;
    SVGACards card;
  } const machines[] = {
      {"hercules", MCH_HERC, SVGA_None},         {"cga", MCH_CGA, SVGA_None},
      {"tandy", MCH_TANDY, SVGA_None},           {"pcjr", MCH_PCJR, SVGA_None},
      {"ega", MCH_EGA, SVGA_None},               {"vgaonly", MCH_VGA, SVGA_None},
      {"svga_s3", MCH_VGA, SVGA_S3Trio},         {"vesa_nolfb", MCH_VGA, SVGA_S3Trio},
      {"vesa_oldvbe", MCH_VGA, SVGA_S3Trio},     {"svga_et4000", MCH_VGA, SVGA_TsengET4K},
      {"svga_et3000", MCH_VGA, SVGA_TsengET3K},  {"svga_paradise", MCH_VGA, SVGA_ParadisePVGA1A},
  };
  // The match is exact, including case. "svga_s3", "vesa_nolfb" and "vesa_oldvbe" all select
  // MCH_VGA with SVGA_S3Trio and differ just in the flags: "vesa_nolfb" sets int10.vesa_nolfb and
  // leaves int10.vesa_oldvbe false.
  for (auto const& entry : machines) {
    if (name != entry.name) continue;
    machine = entry.machine;
    svgaCard = entry.card;
    int10.vesa_nolfb = name == "vesa_nolfb";
    int10.vesa_oldvbe = name == "vesa_oldvbe";
    return true;
  }
  return false;
}
