// A small configuration shaped like the emulator's own: a few sections with
// one property of every kind, plus the autoexec line section.
#pragma once

#include <memory>

#include "runtime/cmdline.h"
#include "runtime/messages.h"
#include "runtime/setup.h"

namespace testcfg {

// Passed wherever a section wants its init function. It does nothing, so the configuration can be
// built without any emulated hardware behind it.
inline void no_init(Section*) {}

// The texts the configuration writer uses, as the start-up registers them.
inline void register_file_messages() {
  MSG_Add("CONFIGFILE_INTRO",
          "# This is the configuration file for Vorlen %s. (Please use the latest version of Vorlen)\n"
          "# Lines starting with a # are comment lines and are ignored by Vorlen.\n"
          "# They are used to (briefly) document the effect of each option.\n");
  MSG_Add("CONFIG_SUGGESTED_VALUES", "Possible values");
  MSG_Add("AUTOEXEC_CONFIGFILE_HELP",
          "Lines in this section will be run at startup.\nYou can put your MOUNT lines here.\n");
}

// Builds the whole configuration in its constructor, so a test gets a ready one by declaring a
// variable. Config is given the address of cmdline, so keep the object in place rather than moving
// it.
struct SmallConfig {
  CommandLine cmdline{"vorlen", "GAME.EXE -exit"};
  // Must stay declared after cmdline: members are built in this order and destroyed in reverse, so
  // the command line exists before Config gets its address and outlives it.
  std::unique_ptr<Config> config = std::make_unique<Config>(&cmdline);
  // The section pointers come from config and are not deleted here; use them only while this
  // object lives.
  Section_prop* vorlen = nullptr;
  Section_prop* cpu = nullptr;
  Section_prop* render = nullptr;
  Section_prop* sblaster = nullptr;
  Section_prop* joystick = nullptr;
  Section_line* autoexec = nullptr;

  SmallConfig() {
    using P = Property::Changeable;
    vorlen = config->AddSection_prop("vorlen", no_init);
    vorlen->Add_path("language", P::Anytime, "")->Set_help("Select another language file.");
    // The value lists carry no count; the closing nullptr marks the end, so a new value has to go
    // before it.
    const char* machines[] = {"hercules", "cga", "vgaonly", "svga_s3", nullptr};
    Prop_string* machine = vorlen->Add_string("machine", P::StartOnly, "svga_s3");
    machine->Set_values(machines);
    machine->Set_help("The type of machine to emulate.");
    vorlen->Add_path("captures", P::Anytime, "capture")->Set_help("Directory where captures go.");
    Prop_int* memsize = vorlen->Add_int("memsize", P::Idle, 16);
    // The default of 16 lies inside this range; keep it so when changing either.
    memsize->SetMinMax(1, 63);
    memsize->Set_help("Amount of memory in megabytes.\nBest left at 16.");

    render = config->AddSection_prop("render", no_init, true);
    Prop_multival* scaler = render->Add_multi("scaler", P::Anytime, " ");
    // The value is set while the inner section is still empty. The type property added below names
    // normal2x as its own default, so change both texts together.
    scaler->SetValue("normal2x");
    scaler->Set_help("Scaler used to enlarge the picture.");
    const char* scalers[] = {"none", "normal2x", "normal3x", nullptr};
    // The empty entry makes the empty default of force one of the permitted values.
    const char* forced[] = {"", "forced", nullptr};
    Prop_string* type = scaler->GetSection()->Add_string("type", P::Anytime, "normal2x");
    type->Set_values(scalers);
    scaler->GetSection()->Add_string("force", P::Anytime, "")->Set_values(forced);

    cpu = config->AddSection_prop("cpu", no_init, true);
    const char* cores[] = {"auto", "dynamic", "normal", "simple", nullptr};
    Prop_string* core = cpu->Add_string("core", P::Idle, "auto");
    core->Set_values(cores);
    core->Set_help("CPU core used in emulation.");
    Prop_multival_remain* cycles = cpu->Add_multiremain("cycles", P::Anytime, " ");
    cycles->Set_help("Instructions per millisecond.");
    const char* cycle_types[] = {"auto", "fixed", "max", "%u", nullptr};
    Prop_string* cycle_type = cycles->GetSection()->Add_string("type", P::Anytime, "auto");
    cycle_type->Set_values(cycle_types);
    // Unlike scaler, the type property already exists when this value is set, while parameters is
    // added only afterwards. Keep this order, since it gives the tests a second way of building a
    // property with parts.
    cycles->SetValue("auto");
    cycles->GetSection()->Add_string("parameters", P::Anytime, "");
    Prop_int* cycleup = cpu->Add_int("cycleup", P::Anytime, 10);
    cycleup->SetMinMax(1, 1000000);
    cycleup->Set_help("Cycles added per step.");

    sblaster = config->AddSection_prop("sblaster", no_init, true);
    const char* sbtypes[] = {"sb1", "sb2", "sbpro1", "sbpro2", "sb16", "gb", "none", nullptr};
    Prop_string* sbtype = sblaster->Add_string("sbtype", P::Idle, "sb16");
    sbtype->Set_values(sbtypes);
    sbtype->Set_help("Type of Sound Blaster to emulate.");
    // Written as bare hex digits without a prefix: the entry 220 corresponds to the default 0x220,
    // which is 544 in decimal.
    const char* bases[] = {"220", "240", "260", "280", "2a0", "2c0", "2e0", "300", nullptr};
    Prop_hex* sbbase = sblaster->Add_hex("sbbase", P::Idle, 0x220);
    sbbase->Set_values(bases);
    sbbase->Set_help("The IO address of the Sound Blaster.");
    // Decimal texts for an integer property. The order is not numeric, and the default 7 comes
    // first.
    const char* irqs[] = {"7", "5", "3", "9", "10", "11", "12", nullptr};
    Prop_int* irq = sblaster->Add_int("irq", P::Idle, 7);
    irq->Set_values(irqs);
    irq->Set_help("The IRQ number of the Sound Blaster.");
    sblaster->Add_string("midiconfig", P::Idle, "")->Set_help("Options for the MIDI device.");

    joystick = config->AddSection_prop("joystick", no_init, true);
    joystick->Add_bool("timed", P::Anytime, true)->Set_help("Timed intervals for the axes.");
    joystick->Add_double("deadzone", P::Anytime, 0.25)->Set_help("Dead zone.");

    // Holds free lines instead of named properties, so nothing is added to it here.
    autoexec = config->AddSection_line("autoexec", no_init);

    // Done in the constructor so that the texts are in place before a test writes the
    // configuration out.
    register_file_messages();
  }

  // Looks the property up by name on each call, so the name here must match the one given in the
  // constructor.
  Prop_multival* scaler() { return render->Get_multival("scaler"); }
  Prop_multival_remain* cycles() { return cpu->Get_multivalremain("cycles"); }
  // Reads one part of a property made of several, such as sub(scaler(), "type"). The part lives in
  // the property's own inner section, not in the section that holds the property.
  const char* sub(Prop_multival* m, const char* name) { return m->GetSection()->Get_string(name); }
};

}  // namespace testcfg
