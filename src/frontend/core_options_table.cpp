// The core options as the host's menu shows them: key, label, information
// text, values with their labels, default. Every default is one of its
// option's values (the timing mode's is the internal fixed mode it runs
// in), and Tandy sound defaults to auto, so the Tandy and PCjr machines
// sound as they should without it being set.
#include "frontend/core_options.h"

#include <initializer_list>

namespace {

using Values = std::initializer_list<retro_core_option_value>;

// A definition whose value list ends with an empty entry.
retro_core_option_definition option(const char* key, const char* label, const char* info, Values values,
                                    const char* default_value) {
  // The empty braces zero the whole struct, including the full values array. That is what ends the
  // list: the entry after the last one copied stays a pair of null pointers, where a reader of the
  // definition stops. legacy_variable_text also relies on it, since it walks the entire array and
  // skips entries whose value is null. Without the zeroing both would read leftover pointers.
  retro_core_option_definition definition = {};
  // Only the pointer is kept, so the text has to outlive the table; the string literals passed
  // below do. The key is also the name under which core_options.cpp asks the host for the value.
  // If the spelling changes on one side only, the host finds no such variable, get_variable
  // returns null and the setting quietly keeps what it had.
  definition.key = key;
  // For hosts without the options interface, legacy_variable_text puts this label in front of "; "
  // and the values. The host splits the text there, so a label must not contain a semicolon
  // followed by a space.
  definition.desc = label;
  // The legacy text leaves this out, so an older host shows the label and the values alone. What a
  // user must know to choose, such as "(restart)", therefore belongs in the label as well.
  definition.info = info;
  // Counts the entries copied so far and, after the loop, points at the empty entry that closes
  // the list. With two values they land at 0 and 1, and entry 2 stays null.
  size_t i = 0;
  // The values array has a fixed size set by libretro.h, and the loop copies whatever it is given.
  // A list must stay at least one entry shorter than that array, or the closing empty entry is
  // lost. The copy keeps the order of the list, which is the order of the menu. Only the two
  // pointers of an entry are copied, not their text.
  for (auto const& value : values) definition.values[i++] = value;
  // This must be the value's text, not its label: the Disney option defaults to "off", although
  // the menu shows "false" for it. legacy_variable_text compares the text exactly and moves the
  // match to the front, because a legacy host takes the first value as the default. If nothing
  // matches, the first value of the list becomes the default there.
  definition.default_value = default_value;
  // Returning by value is fine although the list passed in may be a temporary: its entries have
  // been copied into the definition, and what they point to are string literals.
  return definition;
}

// These shared lists have to stand above the table, because objects of one source file are
// initialised in the order they are written and option() reads the lists while the table is being
// built. A null label makes the host show the value itself. The order sets only the menu, not the
// default: the advanced options use this list with default "false", which gives the legacy text
// "Core: Enable advanced options; false|true". The readers compare with the exact word "true", or
// with "false" for the virtual keyboard, so the spelling matters.
const Values ON_OFF = {{"true", nullptr}, {"false", nullptr}};
// The same two values with "false" first. The PC speaker uses this list with default "true", so
// the default still has to be given for each option and can't be inferred from the first entry.
const Values OFF_ON = {{"false", nullptr}, {"true", nullptr}};
// Both cycle counts use this list, and apply_cycles clamps them to 0 to 9, so an added "10" would
// act as 9. With the defaults the sum is 1 * 10000 + 0 * 1000 = 10000 cycles. The largest choice
// is 9 * 100000 + 9 * 10000 = 990000, which fits a long of 32 bits.
const Values DIGITS = {{"0", nullptr}, {"1", nullptr}, {"2", nullptr}, {"3", nullptr}, {"4", nullptr},
                       {"5", nullptr}, {"6", nullptr}, {"7", nullptr}, {"8", nullptr}, {"9", nullptr}};
// Port addresses in hexadecimal without a prefix, handed on as text to sbbase and gusbase. Both
// cards share the list, so nothing here stops a user from giving them the same address; the
// defaults, 220 and 240, keep them apart.
const Values IO_BASES = {{"220", nullptr}, {"240", nullptr}, {"260", nullptr}, {"280", nullptr},
                         {"2a0", nullptr}, {"2c0", nullptr}, {"2e0", nullptr}, {"300", nullptr}};
// The choices of the UltraSound, passed as text to gusirq. Its default is 5 and the Sound
// Blaster's is 7, so the two cards start on different lines.
const Values IRQS = {{"3", nullptr},  {"5", nullptr},  {"7", nullptr}, {"9", nullptr},
                     {"10", nullptr}, {"11", nullptr}, {"12", nullptr}};
// The Sound Blaster also takes IRQ 2, which an AT wires to IRQ 9.
const Values SB_IRQS = {{"2", nullptr},  {"3", nullptr},  {"5", nullptr},  {"7", nullptr},
                        {"9", nullptr},  {"10", nullptr}, {"11", nullptr}, {"12", nullptr}};
// Used for the low and the high channel alike, with defaults 1 and 5. On a PC, channels 0 to 3
// move bytes and 5 to 7 move 16-bit words; channel 4 links the two controllers and is not offered.
// The default is found by its text, so 0 can stand last without effect on it.
const Values SB_DMAS = {{"1", nullptr}, {"3", nullptr}, {"5", nullptr}, {"6", nullptr}, {"7", nullptr}, {"0", nullptr}};
// mouse_factor turns the text into a float and clamps it to 0.1 to 5.0, the first and last entries
// here, so an added "6.00" would act as 5.0. The default is matched as text: "1.00" is found,
// "1.0" would not be. With 65 entries this is the longest list in the table, filling 0 to 64 and
// leaving 65 as the closing empty entry.
const Values MOUSE_SPEEDS = {
    {"0.10", nullptr}, {"0.11", nullptr}, {"0.12", nullptr}, {"0.13", nullptr}, {"0.14", nullptr},
    {"0.15", nullptr}, {"0.16", nullptr}, {"0.17", nullptr}, {"0.18", nullptr}, {"0.19", nullptr},
    {"0.20", nullptr}, {"0.21", nullptr}, {"0.22", nullptr}, {"0.23", nullptr}, {"0.24", nullptr},
    {"0.25", nullptr}, {"0.26", nullptr}, {"0.27", nullptr}, {"0.28", nullptr}, {"0.29", nullptr},
    {"0.30", nullptr}, {"0.31", nullptr}, {"0.32", nullptr}, {"0.33", nullptr}, {"0.34", nullptr},
    {"0.35", nullptr}, {"0.36", nullptr}, {"0.37", nullptr}, {"0.38", nullptr}, {"0.39", nullptr},
    {"0.40", nullptr}, {"0.43", nullptr}, {"0.45", nullptr}, {"0.48", nullptr}, {"0.50", nullptr},
    {"0.55", nullptr}, {"0.60", nullptr}, {"0.65", nullptr}, {"0.70", nullptr}, {"0.75", nullptr},
    {"0.80", nullptr}, {"0.85", nullptr}, {"0.90", nullptr}, {"0.95", nullptr}, {"1.00", nullptr},
    {"1.10", nullptr}, {"1.17", nullptr}, {"1.25", nullptr}, {"1.38", nullptr}, {"1.50", nullptr},
    {"1.63", nullptr}, {"1.75", nullptr}, {"2.00", nullptr}, {"2.25", nullptr}, {"2.50", nullptr},
    {"2.75", nullptr}, {"3.00", nullptr}, {"3.25", nullptr}, {"3.50", nullptr}, {"3.75", nullptr},
    {"4.00", nullptr}, {"4.25", nullptr}, {"4.50", nullptr}, {"4.75", nullptr}, {"5.00", nullptr}};

}  // namespace

// CORE_OPTION_COUNT must equal the number of option() entries, now 43, with the empty entry at
// index 43. If an option is removed and the count stays, the legacy loop in offer_core_options
// reaches a zeroed entry and builds a string from a null label; if one is added, the initialiser
// no longer fits the array. A value may carry a suffix only where its reader takes the leading
// number, as "30%" becomes 30 for the deadzone; values mapped onto a property reach its section as
// written, except the Disney option's, which disney_value translates. The array is not const
// because the libretro interface takes a plain pointer to it.
retro_core_option_definition option_defs_us[CORE_OPTION_COUNT + 1] = {
    option("vorlen_zuv_use_options", "Core: Enable options",
     "When off, the machine is set up by the configuration file alone: of these options only the timing mode, "
     "the virtual keyboard and the sound cards' start-up settings apply.",
     ON_OFF, "true"),
    option("vorlen_zuv_adv_options", "Core: Enable advanced options",
     "Shows the options most games never need: the CGA and Hercules colour settings, the sound cards' ports, "
     "interrupts and DMA channels, Tandy sound and the Disney Sound Source.",
     ON_OFF, "false"),
    option("vorlen_zuv_save_overlay", "Core: Enable overlay file system (restart)",
     "Files the game creates or changes on drive C: are written into a folder of the frontend's save directory "
     "instead of the game's own folder, which stays untouched.",
     ON_OFF, "false"),
    option("vorlen_zuv_exit_on_program_end", "Core: Exit when the program ends (restart)",
     "Closes the core when the program loaded as content ends, instead of returning to the DOS prompt.", OFF_ON,
     "false"),
    option("vorlen_zuv_core_timing", "Core: Timing mode",
     "Internal fixed: the frontend gets 60 frames a second whatever the game draws. Internal variable: the "
     "frontend gets the game's own frame rate. External: every emulated video frame is one frontend frame and "
     "the frontend paces the machine; the CPU cycles are then always fixed.",
     {{"internal_fixed", "internal (fixed 60fps)"},
      {"internal_variable", "internal (variable fps)"},
      {"external", "external (variable fps)"}},
     "internal_fixed"),
    option("vorlen_zuv_machine_type", "System: Emulated machine (restart)",
     "The kind of PC and display adapter: Hercules, CGA, Tandy, PCjr, EGA, plain VGA, or VGA with an S3, Tseng "
     "ET3000, Tseng ET4000 or Paradise SVGA chipset; the two VESA choices are the S3 without a linear frame "
     "buffer and with the old VESA version.",
     {{"hercules", nullptr},
      {"cga", nullptr},
      {"tandy", nullptr},
      {"pcjr", nullptr},
      {"ega", nullptr},
      {"vgaonly", nullptr},
      {"svga_s3", nullptr},
      {"svga_et3000", nullptr},
      {"svga_et4000", nullptr},
      {"svga_paradise", nullptr},
      {"vesa_nolfb", nullptr},
      {"vesa_oldvbe", nullptr}},
     "svga_s3"),
    option("vorlen_zuv_machine_hercules_palette", "System: Hercules color mode",
     "The colour of a Hercules monochrome monitor.",
     {{"0", "black & white"}, {"1", "black & amber"}, {"2", "black & green"}}, "0"),
    option("vorlen_zuv_machine_cga_composite_mode", "System: CGA composite mode toggle",
     "CGA graphics through the colours of a composite monitor: automatic, always or never.",
     {{"0", "auto"}, {"1", "true"}, {"2", "false"}}, "0"),
    option("vorlen_zuv_machine_cga_model", "System: CGA model",
     "The composite colours of the late or of the early CGA card.", {{"0", "late"}, {"1", "early"}}, "0"),
    option("vorlen_zuv_memory_size", "System: Memory size (restart)",
     "Memory of the machine in megabytes. Most games want the default; The machine holds at most 63, "
     "which 64 gives.",
     {{"4", nullptr},
      {"8", nullptr},
      {"16", nullptr},
      {"24", nullptr},
      {"32", nullptr},
      {"48", nullptr},
      {"64", nullptr}},
     "16"),
    option("vorlen_zuv_cpu_core", "System: CPU core",
     "How guest code runs: auto and dynamic translate it into host code where they can, normal and simple "
     "interpret it.",
     {{"auto", nullptr}, {"dynamic", nullptr}, {"normal", nullptr}, {"simple", nullptr}}, "auto"),
    option("vorlen_zuv_cpu_type", "System: CPU type",
     "The processor the machine has. auto is the fastest and suits nearly every game; the slow kinds keep the "
     "instruction timing of older chips, the prefetch kind their code queue.",
     {{"auto", nullptr},
      {"386", nullptr},
      {"386_slow", nullptr},
      {"386_prefetch", nullptr},
      {"486", nullptr},
      {"486_slow", nullptr},
      {"pentium_slow", nullptr}},
     "auto"),
    option("vorlen_zuv_cpu_cycles_mode", "System: CPU cycles mode",
     "fixed runs the number of instructions per millisecond set below; max runs as many as the host allows, up "
     "to the limit below; auto runs real-mode programs at a fixed speed and protected-mode ones at max.",
     {{"auto", nullptr}, {"fixed", nullptr}, {"max", nullptr}}, "fixed"),
    option("vorlen_zuv_cpu_cycles_multiplier", "System: Coarse CPU cycles step",
     "Fixed cycles are the coarse count times this step plus the fine count times its step.",
     {{"100", nullptr}, {"1000", nullptr}, {"10000", nullptr}, {"100000", nullptr}}, "10000"),
    option("vorlen_zuv_cpu_cycles", "System: Coarse CPU cycles count",
     "Fixed cycles are this count times the coarse step plus the fine count times its step.", DIGITS, "1"),
    option("vorlen_zuv_cpu_cycles_multiplier_fine", "System: Fine CPU cycles step",
     "The step of the fine count added to the coarse cycles.",
     {{"1", nullptr}, {"10", nullptr}, {"100", nullptr}, {"1000", nullptr}, {"10000", nullptr}}, "1000"),
    option("vorlen_zuv_cpu_cycles_fine", "System: Fine CPU cycles count",
     "This count times the fine step is added to the coarse cycles.", DIGITS, "0"),
    option("vorlen_zuv_cpu_cycles_limit", "System: Max CPU cycles limit",
     "In the max cycles mode, the share of the host's time the machine may take.",
     {{"10", "10%"},
      {"20", "20%"},
      {"30", "30%"},
      {"40", "40%"},
      {"50", "50%"},
      {"60", "60%"},
      {"70", "70%"},
      {"80", "80%"},
      {"90", "90%"},
      {"100", "100%"},
      {"105", "105%"}},
     "100"),
    option("vorlen_zuv_aspect_correction", "Video: Aspect ratio correction",
     "Shows the picture at the 4:3 shape of a PC monitor rather than with square pixels.", ON_OFF, "true"),
    option("vorlen_zuv_scaler", "Video: Scaler",
     "Enlarges the picture inside the core, plainly or with one of the smoothing and effect scalers.",
     {{"none", nullptr},
      {"normal2x", nullptr},
      {"normal3x", nullptr},
      {"advmame2x", nullptr},
      {"advmame3x", nullptr},
      {"advinterp2x", nullptr},
      {"advinterp3x", nullptr},
      {"hq2x", nullptr},
      {"hq3x", nullptr},
      {"2xsai", nullptr},
      {"super2xsai", nullptr},
      {"supereagle", nullptr},
      {"tv2x", nullptr},
      {"tv3x", nullptr},
      {"rgb2x", nullptr},
      {"rgb3x", nullptr},
      {"scan2x", nullptr},
      {"scan3x", nullptr}},
     "none"),
    option("vorlen_zuv_joystick_timed", "Input: Enable joystick timed intervals",
     "The game port's axes answer after a delay that grows with the stick's position, as real hardware does; "
     "off, they answer at once.",
     OFF_ON, "false"),
    option("vorlen_zuv_virtual_keyboard", "Input: Virtual keyboard (Select)",
     "Select on the first gamepad shows a keyboard over the picture, for keys a game needs that the gamepad "
     "lacks or the frontend's hotkeys take. The D-pad picks a key, A presses it, Y moves the keyboard between "
     "the bottom and the top, and Select hides it. Shift, Ctrl and Alt stay down until the next key. While it is "
     "shown, the first gamepad doesn't reach the game.",
     ON_OFF, "true"),
    option("vorlen_zuv_emulated_mouse", "Input: Enable gamepad emulated mouse",
     "The first gamepad's right stick moves the mouse; R is the left button, L the right one, R2 slows the "
     "pointer down and L2 speeds it up.",
     OFF_ON, "false"),
    option("vorlen_zuv_emulated_mouse_deadzone", "Input: Gamepad emulated mouse deadzone",
     "How far the right stick must move before the emulated mouse follows it.",
     {{"0%", nullptr},
      {"5%", nullptr},
      {"10%", nullptr},
      {"15%", nullptr},
      {"20%", nullptr},
      {"25%", nullptr},
      {"30%", nullptr}},
     "30%"),
    option("vorlen_zuv_mouse_speed_factor_x", "Input: Horizontal mouse sensitivity.",
     "Multiplies the horizontal movement of the host mouse and of the emulated mouse.", MOUSE_SPEEDS, "1.00"),
    option("vorlen_zuv_mouse_speed_factor_y", "Input: Vertical mouse sensitivity.",
     "Multiplies the vertical movement of the host mouse and of the emulated mouse.", MOUSE_SPEEDS, "1.00"),
    option("vorlen_zuv_sblaster_type", "Sound: SoundBlaster type",
     "The Sound Blaster model, the Game Blaster (gb), or none.",
     {{"sb1", nullptr},
      {"sb2", nullptr},
      {"sbpro1", nullptr},
      {"sbpro2", nullptr},
      {"sb16", nullptr},
      {"gb", nullptr},
      {"none", nullptr}},
     "sb16"),
    option("vorlen_zuv_sblaster_base", "Sound: SoundBlaster Base Address",
     "The I/O address of the Sound Blaster; games learn it from the BLASTER variable.", IO_BASES, "220"),
    option("vorlen_zuv_sblaster_irq", "Sound: SoundBlaster IRQ Number", "The interrupt line of the Sound Blaster.", SB_IRQS,
     "7"),
    option("vorlen_zuv_sblaster_dma", "Sound: SoundBlaster DMA Number", "The 8-bit DMA channel of the Sound Blaster.",
     SB_DMAS, "1"),
    option("vorlen_zuv_sblaster_hdma", "Sound: SoundBlaster High DMA Number",
     "The 16-bit DMA channel of the Sound Blaster 16.", SB_DMAS, "5"),
    option("vorlen_zuv_sblaster_opl_mode", "Sound: SoundBlaster OPL mode",
     "The FM music chip beside the Sound Blaster; auto picks the one of the chosen model.",
     {{"auto", nullptr},
      {"cms", nullptr},
      {"opl2", nullptr},
      {"dualopl2", nullptr},
      {"opl3", nullptr},
      {"opl3gold", nullptr},
      {"none", nullptr}},
     "auto"),
    option("vorlen_zuv_sblaster_opl_emu", "Sound: SoundBlaster OPL provider",
     "Which emulation of the FM chip plays the music: compat and mame sound closer to the chip, fast costs less.",
     {{"default", nullptr}, {"compat", nullptr}, {"fast", nullptr}, {"mame", nullptr}}, "default"),
    option("vorlen_zuv_gus", "Sound: Gravis Ultrasound support", "Adds a Gravis UltraSound card to the machine.", OFF_ON,
     "false"),
    option("vorlen_zuv_gusrate", "Sound: Ultrasound sample rate", "The rate at which the UltraSound's sound is made.",
     {{"8000", nullptr},
      {"11025", nullptr},
      {"16000", nullptr},
      {"22050", nullptr},
      {"32000", nullptr},
      {"44100", nullptr},
      {"48000", nullptr},
      {"49716", nullptr}},
     "44100"),
    option("vorlen_zuv_gusbase", "Sound: Ultrasound IO address",
     "The I/O address of the UltraSound; games learn it from the ULTRASND variable.", IO_BASES, "240"),
    option("vorlen_zuv_gusirq", "Sound: Ultrasound IRQ", "The interrupt line of the UltraSound.", IRQS, "5"),
    option("vorlen_zuv_gusdma", "Sound: Ultrasound DMA", "The DMA channel of the UltraSound.",
     {{"0", nullptr}, {"1", nullptr}, {"3", nullptr}, {"5", nullptr}, {"6", nullptr}, {"7", nullptr}}, "3"),
    option("vorlen_zuv_midi", "Sound: Enable libretro MIDI passthrough",
     "Sends the music a game plays through MIDI to the frontend's MIDI output.", OFF_ON, "false"),
    option("vorlen_zuv_pcspeaker", "Sound: Enable PC speaker", "Plays the beeps and tunes of the PC's built-in speaker.",
     OFF_ON, "true"),
    option("vorlen_zuv_tandy", "Sound: Enable Tandy Sound System",
     "The three-voice sound chip and the DAC of the Tandy 1000; auto adds them only to the Tandy and PCjr "
     "machines.",
     {{"auto", nullptr}, {"on", "true"}, {"off", "false"}}, "auto"),
    option("vorlen_zuv_disney", "Sound: Enable Disney Sound Source",
     "A sound device on the printer port, also serving games written for the Covox Speech Thing.",
     {{"off", "false"}, {"on", "true"}}, "off"),
    option("vorlen_zuv_ipx", "Network: Enable IPX", "Networking is not offered; this option changes nothing.", OFF_ON,
     "false"),
    {},
};
