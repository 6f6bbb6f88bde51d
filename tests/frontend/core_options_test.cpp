// Core options: the table the host shows, the legacy variables, and what the
// start, init and run-time passes do to the configuration, the front end's
// state and the options' visibility.
#include "frontend/core_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/libretro_mapper.h"
#include "frontend_fixture.h"
#include "runtime/vorlen.h"
#include "video/vga.h"

namespace {

using namespace frontend_test;

// "value" or "value=label", joined by "|".
std::string value_list(retro_core_option_definition const& def) {
  // Walks the array up to the entry whose value is null, which ends the list. A value without a
  // label stands alone, so the Hercules palette gives "0=black & white|1=black & amber|2=black &
  // green" and the memory size just "4|8|16" and so on.
  std::string text;
  for (auto const& v : def.values) {
    if (!v.value) break;
    if (!text.empty()) text += "|";
    text += v.value;
    if (v.label) text += std::string("=") + v.label;
  }
  return text;
}

// Builds the expected list of mouse factors, whose steps widen as the factor grows: 0.01 up to
// 0.40, then 0.05 from 0.50 to 1.00 and 0.25 from 2.00 to 5.00, with uneven steps between these
// ranges.
std::string mouse_speeds() {
  // Kept as whole hundredths so that no floating point rounding can get into the texts, which have
  // to match the table exactly.
  std::vector<int> hundredths;
  for (int v = 10; v <= 40; v++) hundredths.push_back(v);
  for (int v : {43, 45, 48}) hundredths.push_back(v);
  for (int v = 50; v <= 100; v += 5) hundredths.push_back(v);
  for (int v : {110, 117, 125, 138, 150, 163, 175}) hundredths.push_back(v);
  for (int v = 200; v <= 500; v += 25) hundredths.push_back(v);
  std::string text;
  for (int v : hundredths) {
    char buf[16];
    // The remainder is padded to two digits: 100 gives "1.00" and 43 gives "0.43".
    std::snprintf(buf, sizeof(buf), "%d.%02d", v / 100, v % 100);
    text += (text.empty() ? "" : "|") + std::string(buf);
  }
  return text;
}

// One expected entry of the option table. The values are a std::string because some lists are put
// together at run time, such as the mouse factors or "2|" before the shared IRQ list.
struct OptionRow {
  const char* key;
  const char* label;
  const char* default_value;
  std::string values;
};

TEST(CoreOptionTable, EveryOptionWithItsLabelValuesAndDefault) {
  // The same two values in both orders: the order in the table is checked too, and it doesn't
  // follow from the default. The PC speaker, for one, lists false first and defaults to true.
  const std::string on_off = "true|false", off_on = "false|true";
  const std::string digits = "0|1|2|3|4|5|6|7|8|9";
  const std::string bases = "220|240|260|280|2a0|2c0|2e0|300", irqs = "3|5|7|9|10|11|12";
  // The rows stand in the order of the table and are compared by position, so an option added or
  // moved there needs the same change here, and in the tests that use a bare index.
  const OptionRow rows[] = {
      {"vorlen_zuv_use_options", "Core: Enable options", "true", on_off},
      {"vorlen_zuv_adv_options", "Core: Enable advanced options", "false", on_off},
      {"vorlen_zuv_save_overlay", "Core: Enable overlay file system (restart)", "false", on_off},
      {"vorlen_zuv_exit_on_program_end", "Core: Exit when the program ends (restart)", "false", off_on},
      {"vorlen_zuv_core_timing", "Core: Timing mode", "internal_fixed",
       "internal_fixed=internal (fixed 60fps)|internal_variable=internal (variable fps)|"
       "external=external (variable fps)"},
      {"vorlen_zuv_machine_type", "System: Emulated machine (restart)", "svga_s3",
       "hercules|cga|tandy|pcjr|ega|vgaonly|svga_s3|svga_et3000|svga_et4000|svga_paradise|vesa_nolfb|vesa_oldvbe"},
      {"vorlen_zuv_machine_hercules_palette", "System: Hercules color mode", "0",
       "0=black & white|1=black & amber|2=black & green"},
      {"vorlen_zuv_machine_cga_composite_mode", "System: CGA composite mode toggle", "0", "0=auto|1=true|2=false"},
      {"vorlen_zuv_machine_cga_model", "System: CGA model", "0", "0=late|1=early"},
      {"vorlen_zuv_memory_size", "System: Memory size (restart)", "16", "4|8|16|24|32|48|64"},
      {"vorlen_zuv_cpu_core", "System: CPU core", "auto", "auto|dynamic|normal|simple"},
      {"vorlen_zuv_cpu_type", "System: CPU type", "auto", "auto|386|386_slow|386_prefetch|486|486_slow|pentium_slow"},
      {"vorlen_zuv_cpu_cycles_mode", "System: CPU cycles mode", "fixed", "auto|fixed|max"},
      {"vorlen_zuv_cpu_cycles_multiplier", "System: Coarse CPU cycles step", "10000", "100|1000|10000|100000"},
      {"vorlen_zuv_cpu_cycles", "System: Coarse CPU cycles count", "1", digits},
      {"vorlen_zuv_cpu_cycles_multiplier_fine", "System: Fine CPU cycles step", "1000", "1|10|100|1000|10000"},
      {"vorlen_zuv_cpu_cycles_fine", "System: Fine CPU cycles count", "0", digits},
      {"vorlen_zuv_cpu_cycles_limit", "System: Max CPU cycles limit", "100",
       "10=10%|20=20%|30=30%|40=40%|50=50%|60=60%|70=70%|80=80%|90=90%|100=100%|105=105%"},
      {"vorlen_zuv_aspect_correction", "Video: Aspect ratio correction", "true", on_off},
      {"vorlen_zuv_scaler", "Video: Scaler", "none",
       "none|normal2x|normal3x|advmame2x|advmame3x|advinterp2x|advinterp3x|hq2x|hq3x|2xsai|super2xsai|supereagle|"
       "tv2x|tv3x|rgb2x|rgb3x|scan2x|scan3x"},
      {"vorlen_zuv_joystick_timed", "Input: Enable joystick timed intervals", "false", off_on},
      {"vorlen_zuv_virtual_keyboard", "Input: Virtual keyboard (Select)", "true", on_off},
      {"vorlen_zuv_emulated_mouse", "Input: Enable gamepad emulated mouse", "false", off_on},
      {"vorlen_zuv_emulated_mouse_deadzone", "Input: Gamepad emulated mouse deadzone", "30%",
       "0%|5%|10%|15%|20%|25%|30%"},
      {"vorlen_zuv_mouse_speed_factor_x", "Input: Horizontal mouse sensitivity.", "1.00", mouse_speeds()},
      {"vorlen_zuv_mouse_speed_factor_y", "Input: Vertical mouse sensitivity.", "1.00", mouse_speeds()},
      {"vorlen_zuv_sblaster_type", "Sound: SoundBlaster type", "sb16", "sb1|sb2|sbpro1|sbpro2|sb16|gb|none"},
      {"vorlen_zuv_sblaster_base", "Sound: SoundBlaster Base Address", "220", bases},
      {"vorlen_zuv_sblaster_irq", "Sound: SoundBlaster IRQ Number", "7", "2|" + irqs},
      {"vorlen_zuv_sblaster_dma", "Sound: SoundBlaster DMA Number", "1", "1|3|5|6|7|0"},
      {"vorlen_zuv_sblaster_hdma", "Sound: SoundBlaster High DMA Number", "5", "1|3|5|6|7|0"},
      {"vorlen_zuv_sblaster_opl_mode", "Sound: SoundBlaster OPL mode", "auto",
       "auto|cms|opl2|dualopl2|opl3|opl3gold|none"},
      {"vorlen_zuv_sblaster_opl_emu", "Sound: SoundBlaster OPL provider", "default", "default|compat|fast|mame"},
      {"vorlen_zuv_gus", "Sound: Gravis Ultrasound support", "false", off_on},
      {"vorlen_zuv_gusrate", "Sound: Ultrasound sample rate", "44100",
       "8000|11025|16000|22050|32000|44100|48000|49716"},
      {"vorlen_zuv_gusbase", "Sound: Ultrasound IO address", "240", bases},
      {"vorlen_zuv_gusirq", "Sound: Ultrasound IRQ", "5", irqs},
      {"vorlen_zuv_gusdma", "Sound: Ultrasound DMA", "3", "0|1|3|5|6|7"},
      {"vorlen_zuv_midi", "Sound: Enable libretro MIDI passthrough", "false", off_on},
      {"vorlen_zuv_pcspeaker", "Sound: Enable PC speaker", "true", off_on},
      {"vorlen_zuv_tandy", "Sound: Enable Tandy Sound System", "auto", "auto|on=true|off=false"},
      {"vorlen_zuv_disney", "Sound: Enable Disney Sound Source", "off", "off=false|on=true"},
      {"vorlen_zuv_ipx", "Network: Enable IPX", "false", off_on},
  };
  // Must hold before the loop, which reads rows up to CORE_OPTION_COUNT and would otherwise run
  // past the end of a shorter array.
  ASSERT_EQ(std::size(rows), CORE_OPTION_COUNT);
  for (size_t i = 0; i < CORE_OPTION_COUNT; i++) {
    auto const& def = option_defs_us[i];
    SCOPED_TRACE(rows[i].key);
    EXPECT_STREQ(def.key, rows[i].key);
    EXPECT_STREQ(def.desc, rows[i].label);
    EXPECT_STREQ(def.default_value, rows[i].default_value);
    EXPECT_EQ(value_list(def), rows[i].values);
    // The menu can only show a default that is one of the values.
    bool offered = false;
    // Looks the default up among the raw values, not the labels: the timing mode has to default to
    // "internal_fixed", not to "internal (fixed 60fps)".
    for (const retro_core_option_value* v = def.values; v->value; v++)
      offered = offered || !std::strcmp(v->value, def.default_value);
    EXPECT_TRUE(offered) << def.default_value;
    // Asserted because the next line builds a std::string from the pointer, which must not be
    // null.
    ASSERT_NE(def.info, nullptr);
    EXPECT_GT(std::string(def.info).size(), 20u);
  }
  // The entry after the last option has a null key. A libretro host finds the end of the table by
  // it, so the array needs one more element than CORE_OPTION_COUNT.
  EXPECT_EQ(option_defs_us[CORE_OPTION_COUNT].key, nullptr);
  // Index 21 is the virtual keyboard, counted from 0 in the rows above.
  EXPECT_STREQ(option_defs_us[21].info,
               "Select on the first gamepad shows a keyboard over the picture, for keys a game needs that the gamepad "
               "lacks or the frontend's hotkeys take. The D-pad picks a key, A presses it, Y moves the keyboard "
               "between the bottom and the top, and Select hides it. Shift, Ctrl and Alt stay down until the next "
               "key. While it is shown, the first gamepad doesn't reach the game.");
}

// The old variable interface has one text per option, "label; value|value", and no field for a
// default, so the host takes the first value. The default therefore moves to the front while the
// others keep their order: a memory size of 16 among 4|8|16|24 comes out as 16|4|8|24. Labels are
// dropped, so the Disney option shows off|on and not false|true.
TEST(CoreOptionTable, LegacyVariablesPutTheDefaultFirst) {
  const struct {
    // The position in option_defs_us, which shifts when an option is inserted before it.
    size_t index;
    const char* text;
  } cases[] = {
      {0, "Core: Enable options; true|false"},
      {3, "Core: Exit when the program ends (restart); false|true"},
      {4, "Core: Timing mode; internal_fixed|internal_variable|external"},
      {9, "System: Memory size (restart); 16|4|8|24|32|48|64"},
      {17, "System: Max CPU cycles limit; 100|10|20|30|40|50|60|70|80|90|105"},
      {41, "Sound: Enable Disney Sound Source; off|on"},
  };
  for (auto const& c : cases) EXPECT_EQ(legacy_variable_text(option_defs_us[c.index]), c.text);
}

// Each test starts the front end with the option values it put into fake.vars, then changes them
// between frames and looks at the configuration, the globals and what the fake host recorded.
class CoreOptions : public FrontEnd {
protected:
  // These globals outlive the front end, and a test that picks a CGA or Hercules machine leaves
  // them changed. They are set back after the base's teardown, so that the next test again finds
  // an S3 VGA machine with the first palette.
  void TearDown() override {
    FrontEnd::TearDown();
    machine = MCH_VGA;
    svgaCard = SVGA_S3Trio;
    herc_pal = 0;
  }
  // Runs a frame after the host reported changed values.
  void change(std::map<std::string, std::string> const& values) {
    // Only the named options change; those set earlier in the test keep their values in fake.vars
    // and are still there for the next pass.
    for (auto const& [key, value] : values) fake.vars[key] = value;
    fake.updated = true;
    frame();
  }
  // The property's current value as text, whatever its type, so numbers are compared in their
  // printed form, such as "8".
  std::string property(const char* section, const char* name) {
    return control->GetSection(section)->GetPropValue(name);
  }
  // Counts the log lines that match in full since the log began, so what is "section::property",
  // for example "cpu::cputype". Updates made at the start count too.
  int updates(const std::string& what) {
    int count = 0;
    for (auto const& line : fake.log) count += line.text == "[vorlen] variable " + what + " updated";
    return count;
  }
};

TEST_F(CoreOptions, StartPassShapesTheMachine) {
  // Set before load, because these three options are read when the machine is started.
  fake.vars = {{"vorlen_zuv_memory_size", "8"},
               {"vorlen_zuv_machine_type", "cga"},
               {"vorlen_zuv_save_overlay", "true"}};
  ASSERT_TRUE(load(nullptr));
  EXPECT_EQ(property("vorlen", "memsize"), "8");
  EXPECT_EQ(property("vorlen", "machine"), "cga");
  EXPECT_EQ(machine, MCH_CGA);
  EXPECT_TRUE(core_option_state.mount_overlay);
  // Changed later, they wait for the next start.
  change({{"vorlen_zuv_memory_size", "32"}, {"vorlen_zuv_machine_type", "ega"}, {"vorlen_zuv_save_overlay", "false"}});
  EXPECT_EQ(property("vorlen", "memsize"), "8");
  EXPECT_EQ(machine, MCH_CGA);
  // The one update is that from the start, to 8. The change to 32 above was not applied to the
  // property, so it left no second line.
  EXPECT_EQ(updates("vorlen::memsize"), 1);
}

// With the options off only the virtual keyboard, the timing mode and the
// sound cards at init apply: no overlay, no machine choice, no visibility.
TEST_F(CoreOptions, WithTheOptionsOffTheConfigurationDecides) {
  // Each value here differs from what the configuration has by itself, so every check below tells
  // an applied option from an ignored one.
  fake.vars = {{"vorlen_zuv_use_options", "false"},    {"vorlen_zuv_save_overlay", "true"},
               {"vorlen_zuv_memory_size", "8"},        {"vorlen_zuv_sblaster_type", "sb1"},
               {"vorlen_zuv_cpu_type", "386"},         {"vorlen_zuv_core_timing", "internal_variable"},
               {"vorlen_zuv_virtual_keyboard", "false"}, {"vorlen_zuv_disney", "off"}};
  ASSERT_TRUE(load(nullptr));
  frame();
  EXPECT_FALSE(core_option_state.mount_overlay);
  // The configuration's own 16 stays although the option says 8, while sbtype below does take the
  // option's sb1.
  EXPECT_EQ(property("vorlen", "memsize"), "16");
  EXPECT_EQ(property("sblaster", "sbtype"), "sb1");
  EXPECT_EQ(property("cpu", "cputype"), "auto");
  EXPECT_EQ(session.core_timing, CORE_TIMING_INTERNAL_VARIABLE);
  EXPECT_FALSE(vkbd_enabled);
  // The Disney option is "off", yet with the options disabled it has no say; the same value makes
  // this false in the run-time test below.
  EXPECT_TRUE(HOST_DisneyInit());
  // Not a single visibility call may reach the host, not even one that shows an option.
  EXPECT_EQ(fake.display_calls, 0);
}

// A fixed count is coarse × step + fine × fine step. In max mode only the limit goes into the
// text, and auto takes none of the numbers.
TEST_F(CoreOptions, CyclesAreComposedFromTheirOptions) {
  struct Case {
    const char* mode;
    const char* coarse;
    const char* step;
    const char* fine;
    const char* fine_step;
    const char* limit;
    const char* timing;
    const char* cycles;
  };
  // The first row is 3 × 1000 + 5 × 100 = 3500. In the overflow row the count is held to 9, the
  // step -5 to 1 and the fine step to 10000, so 9 × 1 + 7 × 10000 = 70009. The last row is the
  // largest count the options can give: 9 × 100000 + 9 × 10000 = 990000.
  const Case cases[] = {
      {"fixed", "3", "1000", "5", "100", "100", "internal_fixed", "3500"},
      {"max", "3", "1000", "5", "100", "90", "internal_fixed", "max 90%"},
      {"auto", "3", "1000", "5", "100", "90", "internal_fixed", "auto"},
      {"max", "2", "10000", "0", "1000", "90", "external", "20000"},  // external timing: always fixed
      // Numbers outside the offered values are held to them: no overflow.
      {"fixed", "99999999999", "-5", "7", "99999999999999", "1", "internal_fixed", "70009"},
      {"fixed", "9", "100000", "9", "10000", "100", "internal_fixed", "990000"},
  };
  ASSERT_TRUE(load(nullptr));
  frame();
  for (auto const& c : cases) {
    SCOPED_TRACE(c.cycles);
    // All seven options are set for each case, so none depends on what the case before it left
    // behind.
    change({{"vorlen_zuv_cpu_cycles_mode", c.mode},
            {"vorlen_zuv_cpu_cycles", c.coarse},
            {"vorlen_zuv_cpu_cycles_multiplier", c.step},
            {"vorlen_zuv_cpu_cycles_fine", c.fine},
            {"vorlen_zuv_cpu_cycles_multiplier_fine", c.fine_step},
            {"vorlen_zuv_cpu_cycles_limit", c.limit},
            {"vorlen_zuv_core_timing", c.timing}});
    EXPECT_EQ(property("cpu", "cycles"), c.cycles);
  }
}

TEST_F(CoreOptions, RunTimeOptionsReachTheirProperties) {
  ASSERT_TRUE(load(nullptr));
  frame();
  // All options change in one pass. The second mouse factor is far above the largest offered
  // value, 5.00, to show that a number from the host is limited and not taken as it comes.
  change({{"vorlen_zuv_cpu_type", "386_slow"},
          {"vorlen_zuv_cpu_core", "simple"},
          {"vorlen_zuv_aspect_correction", "false"},
          {"vorlen_zuv_scaler", "normal3x"},
          {"vorlen_zuv_joystick_timed", "false"},
          {"vorlen_zuv_pcspeaker", "false"},
          {"vorlen_zuv_tandy", "on"},
          {"vorlen_zuv_disney", "off"},
          {"vorlen_zuv_mouse_speed_factor_x", "2.50"},
          {"vorlen_zuv_mouse_speed_factor_y", "1e9"},
          {"vorlen_zuv_midi", "true"}});
  EXPECT_EQ(property("cpu", "cputype"), "386_slow");
  EXPECT_EQ(property("cpu", "core"), "simple");
  EXPECT_EQ(property("render", "aspect"), "false");
  // Only the start is compared, so the property may carry more text after the scaler's name.
  EXPECT_EQ(property("render", "scaler").rfind("normal3x", 0), 0u);
  EXPECT_EQ(property("joystick", "timed"), "false");
  EXPECT_EQ(property("speaker", "pcspeaker"), "false");
  EXPECT_EQ(property("speaker", "tandy"), "on");
  // The option's off and on become false and true in the property, while tandy above keeps its
  // "on" unchanged.
  EXPECT_EQ(property("speaker", "disney"), "false");
  EXPECT_FALSE(HOST_DisneyInit());
  EXPECT_FLOAT_EQ(mouse_speed_factor_x, 2.5f);
  EXPECT_FLOAT_EQ(mouse_speed_factor_y, 5.0f);  // held to the offered range
  EXPECT_TRUE(session.midi_enable);
  // Switched back on in the same run, so the setting must work in both directions and not only for
  // the first change.
  change({{"vorlen_zuv_disney", "on"}});
  EXPECT_EQ(property("speaker", "disney"), "true");
  EXPECT_TRUE(HOST_DisneyInit());
}

// A value a property already has restarts nothing and logs nothing; a value
// the section refuses, or an option whose property the section lacks, does
// not restart the section on every later pass.
TEST_F(CoreOptions, SectionsRestartOnlyForNewValues) {
  ASSERT_TRUE(load(nullptr));
  frame();
  change({{"vorlen_zuv_cpu_core", "auto"}, {"vorlen_zuv_gusrate", "22050"}});
  // The property is "auto" already, so setting the option to the same value must not count as an
  // update.
  EXPECT_EQ(updates("cpu::core"), 0);
  change({{"vorlen_zuv_cpu_type", "486"}});  // not among the property's values
  // These two changes have nothing to do with the CPU; they only cause two more passes, in which
  // the refused "486" is still set. If it were tried again on each pass, the count below would be
  // 3 and not 1.
  change({{"vorlen_zuv_mouse_speed_factor_x", "0.50"}});
  change({{"vorlen_zuv_mouse_speed_factor_x", "0.60"}});
  EXPECT_EQ(updates("cpu::cputype"), 1);
  // This section lacks the property, so the option must leave no update line in any of the passes.
  EXPECT_EQ(updates("gus::gusrate"), 0);
}

TEST_F(CoreOptions, InputOptionsRebuildTheInputItemsOnAChange) {
  fake.vars = {{"vorlen_zuv_emulated_mouse_deadzone", "30%"}};
  ASSERT_TRUE(load(nullptr));
  // Taken after load, so descriptors sent to the host during the start are not counted.
  const long before = fake.descriptor_sets;
  frame();  // from the initial 0 to 30%
  EXPECT_EQ(fake.descriptor_sets, before + 1);
  EXPECT_EQ(deadzone, 30);
  // The host reports a change, but the value is the same, so nothing is rebuilt: the pass alone is
  // no reason to send the descriptors again.
  change({{"vorlen_zuv_emulated_mouse_deadzone", "30%"}});
  EXPECT_EQ(fake.descriptor_sets, before + 1);
  change({{"vorlen_zuv_emulated_mouse", "true"}});
  EXPECT_TRUE(emulated_mouse);
  change({{"vorlen_zuv_virtual_keyboard", "false"}});
  EXPECT_FALSE(vkbd_enabled);
  // The total of the test: one for the deadzone in the first frame, none for the repeated value,
  // one for the emulated mouse and one for the virtual keyboard.
  EXPECT_EQ(fake.descriptor_sets, before + 3);
}

// The palette option is set in both halves, but may only reach herc_pal when the running machine
// is a Hercules.
TEST_F(CoreOptions, HerculesPaletteOnlyOnAHerculesMachine) {
  fake.vars = {{"vorlen_zuv_machine_hercules_palette", "2"}};
  ASSERT_TRUE(load(nullptr));
  frame();
  EXPECT_EQ(herc_pal, 0);  // a VGA machine
  // The machine type is only taken at a start, so the front end is shut down and set up again. The
  // palette "2" stays in fake.vars and applies to the second start as well.
  LIBRETRO_Deinit();
  LIBRETRO_Init();
  fake.vars["vorlen_zuv_machine_type"] = "hercules";
  ASSERT_TRUE(load(nullptr));
  frame();
  EXPECT_EQ(machine, MCH_HERC);
  EXPECT_EQ(herc_pal, 2);
}

// The option values of one case and the keys that must then be visible or hidden. A key in neither
// list is not checked in that case.
struct VisibilityCase {
  std::map<std::string, std::string> vars;
  std::vector<std::string> shown, hidden;
};

TEST_F(CoreOptions, VisibilityFollowsTheOptions) {
  // The options that make up a fixed cycle count; they are shown together or hidden together.
  const std::vector<std::string> fixed = {"vorlen_zuv_cpu_cycles", "vorlen_zuv_cpu_cycles_multiplier",
                                          "vorlen_zuv_cpu_cycles_fine", "vorlen_zuv_cpu_cycles_multiplier_fine"};
  const std::vector<std::string> blaster = {"vorlen_zuv_sblaster_base", "vorlen_zuv_sblaster_irq",
                                            "vorlen_zuv_sblaster_dma",  "vorlen_zuv_sblaster_hdma",
                                            "vorlen_zuv_sblaster_opl_mode", "vorlen_zuv_sblaster_opl_emu"};
  const std::vector<std::string> gus = {"vorlen_zuv_gusrate", "vorlen_zuv_gusbase", "vorlen_zuv_gusirq",
                                        "vorlen_zuv_gusdma"};
  // The first list is taken by value, so it can be extended and returned without changing the
  // shared lists.
  auto join = [](std::vector<std::string> a, std::vector<std::string> const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // With external timing the count is always fixed, so the third case shows the four count options
  // although the mode is max, and hides the mode itself. The sound card details need the advanced
  // options and a card: the fourth case has both, while in the last one the cards are off and the
  // details stay hidden. Here the machine options follow the chosen machine type, even though the
  // running machine only changes at the next start.
  const VisibilityCase cases[] = {
      {{{"vorlen_zuv_cpu_cycles_mode", "fixed"}},
       join(fixed, {"vorlen_zuv_cpu_cycles_mode"}),
       join(join(blaster, gus), {"vorlen_zuv_cpu_cycles_limit", "vorlen_zuv_tandy", "vorlen_zuv_disney",
                                 "vorlen_zuv_machine_cga_model", "vorlen_zuv_machine_hercules_palette"})},
      {{{"vorlen_zuv_cpu_cycles_mode", "max"}}, {"vorlen_zuv_cpu_cycles_limit", "vorlen_zuv_cpu_cycles_mode"}, fixed},
      {{{"vorlen_zuv_cpu_cycles_mode", "max"}, {"vorlen_zuv_core_timing", "external"}},
       fixed,
       {"vorlen_zuv_cpu_cycles_mode", "vorlen_zuv_cpu_cycles_limit"}},
      {{{"vorlen_zuv_adv_options", "true"}, {"vorlen_zuv_machine_type", "cga"}, {"vorlen_zuv_sblaster_type", "sb16"},
        {"vorlen_zuv_gus", "true"}},
       join(join(blaster, gus), {"vorlen_zuv_machine_cga_composite_mode", "vorlen_zuv_machine_cga_model",
                                 "vorlen_zuv_tandy", "vorlen_zuv_disney"}),
       {"vorlen_zuv_machine_hercules_palette"}},
      {{{"vorlen_zuv_adv_options", "true"}, {"vorlen_zuv_machine_type", "hercules"},
        {"vorlen_zuv_sblaster_type", "none"}, {"vorlen_zuv_gus", "false"}},
       {"vorlen_zuv_machine_hercules_palette"},
       join(join(blaster, gus), {"vorlen_zuv_machine_cga_model"})},
  };
  ASSERT_TRUE(load(nullptr));
  frame();
  for (auto const& c : cases) {
    change(c.vars);
    // The lookup adds a key that the core has not reported yet, as not visible. A shown key must
    // therefore have been reported as visible, and a key named in a case can't also be in the
    // "never hidden" list below, which expects no entry at all.
    for (auto const& key : c.shown) EXPECT_TRUE(fake.visible[key]) << key;
    for (auto const& key : c.hidden) EXPECT_FALSE(fake.visible[key]) << key;
    // The case's own options are removed first and the common starting values set after that; the
    // other way round, the removal would take the cycles mode and the timing away again. So each
    // case starts from the fixed mode with internal timing and without advanced options.
    for (auto const& [key, value] : c.vars) fake.vars.erase(key);
    change({{"vorlen_zuv_adv_options", "false"}, {"vorlen_zuv_core_timing", "internal_fixed"},
            {"vorlen_zuv_cpu_cycles_mode", "fixed"}});
  }
  // Never hidden.
  for (const char* key : {"vorlen_zuv_use_options", "vorlen_zuv_machine_type", "vorlen_zuv_sblaster_type",
                          "vorlen_zuv_gus", "vorlen_zuv_ipx"})
    EXPECT_EQ(fake.visible.count(key), 0u) << key;
}

}  // namespace
