// Core options.
//
// For now the options offered are those the front end applies: the option
// switch, exit-on-end, the timing mode, the CPU cycles and MIDI output. The
// Sound Blaster and GUS options are applied at init when the host reports
// them.
//
// A timing-mode change removes any pending frame hand-over before it
// schedules one, so two hand-over chains never run at once.
#include "frontend/core_options.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <string>

#include <libretro.h>

#include "frontend/libretro.h"
#include "machine/pic.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"

namespace {

retro_core_option_definition option_defs_us[] = {
    {"vorlen_zuv_use_options", "Core: Enable options", nullptr, {{"true", nullptr}, {"false", nullptr}, {nullptr, nullptr}}, "true"},
    {"vorlen_zuv_exit_on_program_end", "Core: Exit when the program ends (restart)", nullptr,
     {{"false", nullptr}, {"true", nullptr}, {nullptr, nullptr}}, "false"},
    {"vorlen_zuv_core_timing", "Core: Timing mode", nullptr,
     {{"internal_fixed", "internal (fixed 60fps)"}, {"internal_variable", "internal (variable fps)"},
      {"external", "external (variable fps)"}, {nullptr, nullptr}},
     "unsynced"},
    {"vorlen_zuv_cpu_cycles_mode", "System: CPU cycles mode", nullptr,
     {{"auto", nullptr}, {"fixed", nullptr}, {"max", nullptr}, {nullptr, nullptr}}, "fixed"},
    {"vorlen_zuv_cpu_cycles_multiplier", "System: Coarse CPU cycles step", nullptr,
     {{"100", nullptr}, {"1000", nullptr}, {"10000", nullptr}, {"100000", nullptr}, {nullptr, nullptr}}, "10000"},
    {"vorlen_zuv_cpu_cycles", "System: Coarse CPU cycles count", nullptr,
     {{"0", nullptr}, {"1", nullptr}, {"2", nullptr}, {"3", nullptr}, {"4", nullptr}, {"5", nullptr},
      {"6", nullptr}, {"7", nullptr}, {"8", nullptr}, {"9", nullptr}, {nullptr, nullptr}},
     "1"},
    {"vorlen_zuv_cpu_cycles_multiplier_fine", "System: Fine CPU cycles step", nullptr,
     {{"1", nullptr}, {"10", nullptr}, {"100", nullptr}, {"1000", nullptr}, {"10000", nullptr}, {nullptr, nullptr}},
     "1000"},
    {"vorlen_zuv_cpu_cycles_fine", "System: Fine CPU cycles count", nullptr,
     {{"0", nullptr}, {"1", nullptr}, {"2", nullptr}, {"3", nullptr}, {"4", nullptr}, {"5", nullptr},
      {"6", nullptr}, {"7", nullptr}, {"8", nullptr}, {"9", nullptr}, {nullptr, nullptr}},
     "0"},
    {"vorlen_zuv_cpu_cycles_limit", "System: Max CPU cycles limit", nullptr,
     {{"10", "10%"}, {"20", "20%"}, {"30", "30%"}, {"40", "40%"}, {"50", "50%"}, {"60", "60%"},
      {"70", "70%"}, {"80", "80%"}, {"90", "90%"}, {"100", "100%"}, {"105", "105%"}, {nullptr, nullptr}},
     "100"},
    {"vorlen_zuv_midi", "Sound: Enable libretro MIDI passthrough", nullptr,
     {{"false", nullptr}, {"true", nullptr}, {nullptr, nullptr}}, "false"},
    {nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

bool use_options = true;
// The cycles composition; a pass that touches any part sets pending.
struct CyclesOptions {
  std::string mode = "fixed";
  int coarse = 1, coarse_step = 10000, fine = 0, fine_step = 1000, limit = 100;
  bool pending = false;
};
CyclesOptions cycles;

const char* get_variable(const char* key) {
  retro_variable var = {key, nullptr};
  if (!host_cb.environment || !host_cb.environment(RETRO_ENVIRONMENT_GET_VARIABLE, &var)) return nullptr;
  return var.value;
}

void show_option(const char* key, bool visible) {
  retro_core_option_display display = {key, visible};
  host_cb.environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY, &display);
}

void set_timing_mode(const char* value) {
  const CoreTiming timing = !std::strcmp(value, "external")            ? CORE_TIMING_EXTERNAL
                            : !std::strcmp(value, "internal_variable") ? CORE_TIMING_INTERNAL_VARIABLE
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

void apply_cycles_options() {
  if (const char* v = get_variable("vorlen_zuv_cpu_cycles_mode")) {
    cycles.mode = session.core_timing == CORE_TIMING_EXTERNAL ? "fixed" : std::string(v).substr(0, 19);
    cycles.pending = true;
  }
  struct {
    const char* key;
    int* target;
  } const counts[] = {
      {"vorlen_zuv_cpu_cycles_limit", &cycles.limit},
      {"vorlen_zuv_cpu_cycles", &cycles.coarse},
      {"vorlen_zuv_cpu_cycles_multiplier", &cycles.coarse_step},
      {"vorlen_zuv_cpu_cycles_fine", &cycles.fine},
      {"vorlen_zuv_cpu_cycles_multiplier_fine", &cycles.fine_step},
  };
  for (auto const& count : counts) {
    if (const char* v = get_variable(count.key)) {
      *count.target = std::atoi(v);
      cycles.pending = true;
    }
  }
  if (!cycles.pending) return;
  char text[64];
  if (cycles.mode == "fixed")
    std::snprintf(text, sizeof(text), "%d", cycles.coarse * cycles.coarse_step + cycles.fine * cycles.fine_step);
  else if (cycles.mode == "max")
    std::snprintf(text, sizeof(text), "%s %d%%", cycles.mode.c_str(), cycles.limit);
  else
    std::snprintf(text, sizeof(text), "%s", cycles.mode.c_str());
  update_vorlen_variable(false, "cpu", "cycles", text);
  cycles.pending = false;
}

void update_visibility() {
  bool fixed_shown = cycles.mode == "fixed" || session.core_timing == CORE_TIMING_EXTERNAL;
  show_option("vorlen_zuv_cpu_cycles_mode", session.core_timing != CORE_TIMING_EXTERNAL);
  show_option("vorlen_zuv_cpu_cycles", fixed_shown);
  show_option("vorlen_zuv_cpu_cycles_multiplier", fixed_shown);
  show_option("vorlen_zuv_cpu_cycles_fine", fixed_shown);
  show_option("vorlen_zuv_cpu_cycles_multiplier_fine", fixed_shown);
  show_option("vorlen_zuv_cpu_cycles_limit", cycles.mode == "max");
}

// Options applied to one section while it is built, in this order.
struct OptionProperty {
  const char* key;
  const char* property;
};

void apply_section_options(bool during_init, const char* section, const OptionProperty* list, size_t count) {
  for (size_t i = 0; i < count; i++)
    if (const char* v = get_variable(list[i].key)) update_vorlen_variable(during_init, section, list[i].property, v);
}

constexpr OptionProperty blaster_options[] = {
    {"vorlen_zuv_sblaster_type", "sbtype"},   {"vorlen_zuv_sblaster_base", "sbbase"},
    {"vorlen_zuv_sblaster_irq", "irq"},       {"vorlen_zuv_sblaster_dma", "dma"},
    {"vorlen_zuv_sblaster_hdma", "hdma"},     {"vorlen_zuv_sblaster_opl_mode", "oplmode"},
    {"vorlen_zuv_sblaster_opl_emu", "oplemu"},
};
constexpr OptionProperty gus_options[] = {
    {"vorlen_zuv_gus", "gus"},         {"vorlen_zuv_gusrate", "gusrate"}, {"vorlen_zuv_gusbase", "gusbase"},
    {"vorlen_zuv_gusirq", "gusirq"},   {"vorlen_zuv_gusdma", "gusdma"},
};

}  // namespace

void offer_core_options() {
  unsigned version = 0;
  if (host_cb.environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 1) {
    unsigned language = RETRO_LANGUAGE_ENGLISH;
    host_cb.environment(RETRO_ENVIRONMENT_GET_LANGUAGE, &language);  // every language uses the English table
    retro_core_options_intl intl = {option_defs_us, nullptr};
    host_cb.environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL, &intl);
    return;
  }
  // Legacy form: "label; default|other|values", the default first.
  constexpr size_t count = sizeof(option_defs_us) / sizeof(option_defs_us[0]);
  std::string texts[count];
  retro_variable variables[count];
  for (size_t i = 0; i + 1 < count; i++) {
    auto const& def = option_defs_us[i];
    const char* first = def.default_value;
    bool listed = false;
    for (auto const& v : def.values)
      if (v.value && !std::strcmp(v.value, first)) listed = true;
    if (!listed) first = def.values[0].value;
    texts[i] = std::string(def.desc) + "; " + first;
    for (auto const& v : def.values)
      if (v.value && std::strcmp(v.value, first)) texts[i] += std::string("|") + v.value;
    variables[i] = {def.key, texts[i].c_str()};
  }
  variables[count - 1] = {nullptr, nullptr};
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

void check_variables() {
  if (const char* v = get_variable("vorlen_zuv_use_options")) use_options = !std::strcmp(v, "true");
  if (const char* v = get_variable("vorlen_zuv_core_timing")) set_timing_mode(v);
  if (!use_options) return;
  if (session.initialized) {
    apply_section_options(false, "sblaster", blaster_options, std::size(blaster_options));
    apply_section_options(false, "gus", gus_options, std::size(gus_options));
    apply_cycles_options();
    if (const char* v = get_variable("vorlen_zuv_midi")) session.midi_enable = !std::strcmp(v, "true");
  }
  update_visibility();
}

void reset_core_options() {
  use_options = true;
  cycles = CyclesOptions{};
}

void core_autoexec() {
  apply_section_options(true, "sblaster", blaster_options, std::size(blaster_options));
  apply_section_options(true, "gus", gus_options, std::size(gus_options));
}
