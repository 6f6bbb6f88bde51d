// Core options: how the host's values reach the emulator.
//
// Three passes apply them. The start pass (before Config::Init) sets what
// shapes the machine: memory, machine type and the overlay switch. The init
// pass (core_autoexec, inside Config::Init) sets the sound cards' properties
// before their sections start. Run-time passes (the first retro_run and
// every reported change) set the rest, restarting the sections whose values
// changed. Options marked "(restart)" apply in the start pass only.
//
// Departures from the plain design, each for a fault it would have:
// - A timing-mode change removes any pending frame hand-over before it
//   schedules one, so two hand-over chains never run at once.
// - The overlay switch starts off: with the options off no overlay is mounted.
// - The start pass runs only before the machine is built: a change the host
//   reports on the first frame (before the coroutine's first run-time pass)
//   would otherwise re-run it on the running machine.
// - An option that maps onto a property is applied again only when the host's
//   value changed, and never when its section lacks the property: a value the
//   section refuses ("486" for cputype) or a property it does not have
//   (gusrate) would otherwise restart the section on every pass.
// - The CGA model option selects the model it names.
// - Tandy sound and the Disney Sound Source are applied with the sound cards
//   at init and again at run time; disney_init follows the Disney option.
// - Numbers from the host are range-checked against the option's values
//   before they are combined, so no value can overflow the cycles sum.
#include "frontend/core_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "frontend/libretro.h"
#include "frontend/libretro_mapper.h"
#include "machine/pic.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "video/vga.h"

CoreOptionState core_option_state;

bool HOST_DisneyInit() { return core_option_state.disney_init; }

namespace {

// The cycles composition; a pass that touches any part sets pending.
struct CyclesOptions {
  std::string mode = "fixed";
  long coarse = 1, coarse_step = 10000, fine = 0, fine_step = 1000, limit = 100;
  bool pending = false;
};
CyclesOptions cycles;

// The host's values that the run-time passes applied to properties, by key.
std::map<std::string, std::string> applied_values;

const char* get_variable(const char* key) {
  retro_variable var = {key, nullptr};
  if (!host_cb.environment || !host_cb.environment(RETRO_ENVIRONMENT_GET_VARIABLE, &var)) return nullptr;
  return var.value;
}

bool is(const char* value, const char* text) { return value && !std::strcmp(value, text); }

// The leading decimal number of the text, brought into [low, high]; the
// fallback when there is none.
long bounded_number(const char* text, long low, long high, long fallback) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text) return fallback;
  return std::clamp(value, low, high);
}

void show_option(const char* key, bool visible) {
  retro_core_option_display display = {key, visible};
  host_cb.environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY, &display);
}

// An option mapped onto a property of a section: the host's value, read
// through an optional translation, reaches the property when it changed
// since the last pass (always during init) and the section has the property.
struct OptionProperty {
  const char* key;
  const char* section;
  const char* property;
  const char* (*translate)(const char* value) = nullptr;
};

const char* disney_value(const char* value) { return is(value, "on") ? "true" : "false"; }

void apply_property(bool during_init, OptionProperty const& option) {
  const char* value = get_variable(option.key);
  if (!value || !control) return;
  if (!during_init) {
    auto previous = applied_values.find(option.key);
    if (previous != applied_values.end() && previous->second == value) return;
    applied_values[option.key] = value;
  }
  Section* section = control->GetSection(option.section);
  if (section && section->GetPropValue(option.property) == "PROP_NOT_EXIST") return;
  update_vorlen_variable(during_init, option.section, option.property,
                         option.translate ? option.translate(value) : value);
}

template <size_t N>
void apply_properties(bool during_init, const OptionProperty (&options)[N]) {
  for (auto const& option : options) apply_property(during_init, option);
}

const OptionProperty BLASTER_OPTIONS[] = {
    {"vorlen_zuv_sblaster_type", "sblaster", "sbtype"},  {"vorlen_zuv_sblaster_base", "sblaster", "sbbase"},
    {"vorlen_zuv_sblaster_irq", "sblaster", "irq"},      {"vorlen_zuv_sblaster_dma", "sblaster", "dma"},
    {"vorlen_zuv_sblaster_hdma", "sblaster", "hdma"},    {"vorlen_zuv_sblaster_opl_mode", "sblaster", "oplmode"},
    {"vorlen_zuv_sblaster_opl_emu", "sblaster", "oplemu"},
};
const OptionProperty GUS_OPTIONS[] = {
    {"vorlen_zuv_gus", "gus", "gus"},         {"vorlen_zuv_gusrate", "gus", "gusrate"},
    {"vorlen_zuv_gusbase", "gus", "gusbase"}, {"vorlen_zuv_gusirq", "gus", "gusirq"},
    {"vorlen_zuv_gusdma", "gus", "gusdma"},
};
const OptionProperty RUNTIME_OPTIONS[] = {
    {"vorlen_zuv_cpu_type", "cpu", "cputype"},         {"vorlen_zuv_cpu_core", "cpu", "core"},
    {"vorlen_zuv_aspect_correction", "render", "aspect"}, {"vorlen_zuv_scaler", "render", "scaler"},
    {"vorlen_zuv_joystick_timed", "joystick", "timed"},
};
const OptionProperty SPEAKER_OPTIONS[] = {
    {"vorlen_zuv_tandy", "speaker", "tandy"},
    {"vorlen_zuv_disney", "speaker", "disney", disney_value},
};

// Tandy sound and the Disney Sound Source, with the options in use.
void apply_speaker_devices(bool during_init) {
  if (!core_option_state.use_options) return;
  if (const char* value = get_variable("vorlen_zuv_disney")) core_option_state.disney_init = is(value, "on");
  apply_properties(during_init, SPEAKER_OPTIONS);
}

void set_timing_mode(const char* value) {
  const CoreTiming timing = is(value, "external")            ? CORE_TIMING_EXTERNAL
                            : is(value, "internal_variable") ? CORE_TIMING_INTERNAL_VARIABLE
                                                             : CORE_TIMING_INTERNAL_FIXED;
  const CoreTiming old = session.core_timing;
  session.core_timing = timing;
  if (session.initialized && old != timing) {
    if (old == CORE_TIMING_EXTERNAL) {
      VORLEN_UnlockSpeed(false);
      arm_frame_handover();
    } else if (timing == CORE_TIMING_EXTERNAL) {
      VORLEN_UnlockSpeed(true);
    }
    if (timing == CORE_TIMING_INTERNAL_FIXED) update_gfx_mode(true);
  }
  cycles.mode = "fixed";
  cycles.pending = true;
}

// "vorlen_zuv_machine_type": the globals the video BIOS and the machine
// start from; VORLEN_RealInit settles the choice from the property.
void set_machine_type(const char* value) {
  VORLEN_SetMachineType(value);
  update_vorlen_variable(true, "vorlen", "machine", value);
}

// Before the machine is built: what shapes it.
void start_pass() {
  if (const char* v = get_variable("vorlen_zuv_memory_size")) update_vorlen_variable(true, "vorlen", "memsize", v);
  if (const char* v = get_variable("vorlen_zuv_machine_type")) set_machine_type(v);
  if (const char* v = get_variable("vorlen_zuv_save_overlay")) core_option_state.mount_overlay = is(v, "true");
}

void apply_cycles() {
  if (const char* v = get_variable("vorlen_zuv_cpu_cycles_mode")) {
    cycles.mode = session.core_timing == CORE_TIMING_EXTERNAL ? "fixed" : std::string(v).substr(0, 19);
    cycles.pending = true;
  }
  struct {
    const char* key;
    long* target;
    long low, high;
  } const counts[] = {
      {"vorlen_zuv_cpu_cycles_limit", &cycles.limit, 10, 105},
      {"vorlen_zuv_cpu_cycles", &cycles.coarse, 0, 9},
      {"vorlen_zuv_cpu_cycles_multiplier", &cycles.coarse_step, 1, 100000},
      {"vorlen_zuv_cpu_cycles_fine", &cycles.fine, 0, 9},
      {"vorlen_zuv_cpu_cycles_multiplier_fine", &cycles.fine_step, 1, 10000},
  };
  for (auto const& count : counts) {
    if (const char* v = get_variable(count.key)) {
      *count.target = bounded_number(v, count.low, count.high, *count.target);
      cycles.pending = true;
    }
  }
  if (!cycles.pending) return;
  char text[64];
  if (cycles.mode == "fixed")
    std::snprintf(text, sizeof(text), "%ld", cycles.coarse * cycles.coarse_step + cycles.fine * cycles.fine_step);
  else if (cycles.mode == "max")
    std::snprintf(text, sizeof(text), "%s %ld%%", cycles.mode.c_str(), cycles.limit);
  else
    std::snprintf(text, sizeof(text), "%s", cycles.mode.c_str());
  update_vorlen_variable(false, "cpu", "cycles", text);
  cycles.pending = false;
}

float mouse_factor(const char* value, float current) {
  const float factor = std::strtof(value, nullptr);
  return std::isfinite(factor) ? std::clamp(factor, 0.1f, 5.0f) : current;
}

// From the first frame on: everything else.
void runtime_pass(bool& blaster, bool& gus) {
  if (const char* v = get_variable("vorlen_zuv_machine_hercules_palette"); v && machine == MCH_HERC) {
    herc_pal = uint8_t(bounded_number(v, 0, 255, 0));
    Herc_Palette();
    VGA_DAC_CombineColor(1, 7);
  }
  if (const char* v = get_variable("vorlen_zuv_machine_cga_composite_mode"); v && machine == MCH_CGA)
    CGA_Composite_Mode(uint8_t(bounded_number(v, 0, 2, 0)));
  if (const char* v = get_variable("vorlen_zuv_machine_cga_model"); v && machine == MCH_CGA)
    CGA_Model(!is(v, "1"));
  blaster = check_blaster_variables(false);
  gus = check_gus_variables(false);
  if (const char* v = get_variable("vorlen_zuv_emulated_mouse")) {
    const bool on = is(v, "true");
    if (on != emulated_mouse) {
      emulated_mouse = on;
      MAPPER_Init();
    }
  }
  if (const char* v = get_variable("vorlen_zuv_emulated_mouse_deadzone")) {
    const int32_t zone = int32_t(bounded_number(v, 0, 100, 0));
    if (zone != deadzone) {
      deadzone = zone;
      MAPPER_Init();
    }
  }
  if (const char* v = get_variable("vorlen_zuv_mouse_speed_factor_x")) mouse_speed_factor_x = mouse_factor(v, mouse_speed_factor_x);
  if (const char* v = get_variable("vorlen_zuv_mouse_speed_factor_y")) mouse_speed_factor_y = mouse_factor(v, mouse_speed_factor_y);
  apply_cycles();
  apply_properties(false, RUNTIME_OPTIONS);
  apply_property(false, {"vorlen_zuv_pcspeaker", "speaker", "pcspeaker"});
  apply_speaker_devices(false);
  if (const char* v = get_variable("vorlen_zuv_midi")) session.midi_enable = is(v, "true");
}

void update_visibility(bool blaster, bool gus) {
  const bool external = session.core_timing == CORE_TIMING_EXTERNAL;
  const bool fixed_shown = cycles.mode == "fixed" || external;
  const bool adv = core_option_state.adv_options;
  const std::string& type = core_option_state.machine_type;
  show_option("vorlen_zuv_cpu_cycles_mode", !external);
  for (const char* key : {"vorlen_zuv_cpu_cycles", "vorlen_zuv_cpu_cycles_multiplier", "vorlen_zuv_cpu_cycles_fine",
                          "vorlen_zuv_cpu_cycles_multiplier_fine"})
    show_option(key, fixed_shown);
  show_option("vorlen_zuv_cpu_cycles_limit", cycles.mode == "max");
  show_option("vorlen_zuv_machine_cga_composite_mode", adv && type == "cga");
  show_option("vorlen_zuv_machine_cga_model", adv && type == "cga");
  show_option("vorlen_zuv_machine_hercules_palette", adv && type == "hercules");
  for (const char* key : {"vorlen_zuv_sblaster_base", "vorlen_zuv_sblaster_irq", "vorlen_zuv_sblaster_dma",
                          "vorlen_zuv_sblaster_hdma", "vorlen_zuv_sblaster_opl_mode", "vorlen_zuv_sblaster_opl_emu"})
    show_option(key, adv && blaster);
  for (const char* key : {"vorlen_zuv_gusrate", "vorlen_zuv_gusbase", "vorlen_zuv_gusirq", "vorlen_zuv_gusdma"})
    show_option(key, adv && gus);
  show_option("vorlen_zuv_tandy", adv);
  show_option("vorlen_zuv_disney", adv);
}

}  // namespace

std::string legacy_variable_text(retro_core_option_definition const& definition) {
  const char* first = definition.default_value;
  bool listed = false;
  for (auto const& v : definition.values)
    if (v.value && first && !std::strcmp(v.value, first)) listed = true;
  if (!listed) first = definition.values[0].value;
  std::string text = std::string(definition.desc) + "; " + first;
  for (auto const& v : definition.values)
    if (v.value && std::strcmp(v.value, first)) text += std::string("|") + v.value;
  return text;
}

void offer_core_options() {
  unsigned version = 0;
  if (host_cb.environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 1) {
    unsigned language = RETRO_LANGUAGE_ENGLISH;
    host_cb.environment(RETRO_ENVIRONMENT_GET_LANGUAGE, &language);  // every language uses the English table
    retro_core_options_intl intl = {option_defs_us, nullptr};
    host_cb.environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL, &intl);
    return;
  }
  std::string texts[CORE_OPTION_COUNT];
  retro_variable variables[CORE_OPTION_COUNT + 1];
  for (size_t i = 0; i < CORE_OPTION_COUNT; i++) {
    texts[i] = legacy_variable_text(option_defs_us[i]);
    variables[i] = {option_defs_us[i].key, texts[i].c_str()};
  }
  variables[CORE_OPTION_COUNT] = {nullptr, nullptr};
  host_cb.environment(RETRO_ENVIRONMENT_SET_VARIABLES, variables);
}

bool compare_vorlen_variable(const char* section_name, const char* property, const char* value) {
  Section* section = control ? control->GetSection(section_name) : nullptr;
  return section && section->GetPropValue(property) == value;
}

bool update_vorlen_variable(bool during_init, const char* section_name, const char* property, const char* value) {
  if (!control) return false;
  if (session.initialized && compare_vorlen_variable(section_name, property, value)) return false;
  bool accepted = false;
  if (Section* section = control->GetSection(section_name)) {
    if (!during_init) section->ExecuteDestroy(false);
    accepted = section->HandleInputline(std::string(property) + "=" + value);
    if (!during_init) section->ExecuteInit(false);
  }
  host_cb.log(RETRO_LOG_INFO, "[vorlen] variable %s::%s updated\n", section_name, property);
  return accepted;
}

bool check_blaster_variables(bool during_init) {
  apply_properties(during_init, BLASTER_OPTIONS);
  const char* type = get_variable("vorlen_zuv_sblaster_type");
  return type && !is(type, "none");
}

bool check_gus_variables(bool during_init) {
  apply_properties(during_init, GUS_OPTIONS);
  return is(get_variable("vorlen_zuv_gus"), "true");
}

void check_variables() {
  CoreOptionState& state = core_option_state;
  if (const char* v = get_variable("vorlen_zuv_virtual_keyboard")) {
    const bool on = !is(v, "false");
    const bool changed = on != vkbd_enabled;
    vkbd_enabled = on;
    if (changed && session.initialized) MAPPER_Init();
  }
  if (const char* v = get_variable("vorlen_zuv_use_options")) state.use_options = is(v, "true");
  if (const char* v = get_variable("vorlen_zuv_core_timing")) set_timing_mode(v);
  if (!state.use_options) return;
  if (const char* v = get_variable("vorlen_zuv_adv_options")) state.adv_options = is(v, "true");
  if (const char* v = get_variable("vorlen_zuv_machine_type")) state.machine_type = std::string(v).substr(0, 19);
  bool blaster = false, gus = false;
  // A change the host reports on the first frame, before the coroutine has
  // run its first run-time pass, waits for that pass: the start pass is for
  // a machine not built yet.
  if (!session.initialized) {
    if (!session.machine_built) start_pass();
  } else {
    runtime_pass(blaster, gus);
  }
  update_visibility(blaster, gus);
}

void reset_core_options() {
  core_option_state = CoreOptionState{};
  cycles = CyclesOptions{};
  applied_values.clear();
  vkbd_enabled = true;
  emulated_mouse = false;
  deadzone = 0;
  mouse_speed_factor_x = mouse_speed_factor_y = 1.0f;
}

void core_autoexec() {
  check_blaster_variables(true);
  check_gus_variables(true);
  apply_speaker_devices(true);
}
