// Core options: the host's option menu and how its values reach the emulator.
#pragma once

#include <cstddef>
#include <string>

#include <libretro.h>

#include "runtime/host.h"  // core_autoexec

// The option table (core_options_table.cpp), ended by an empty entry.
constexpr size_t CORE_OPTION_COUNT = 43;
extern retro_core_option_definition option_defs_us[CORE_OPTION_COUNT + 1];

// Front-end state the options set (besides the timing mode and MIDI switch
// of the session and the input settings of the mapper).
struct CoreOptionState {
  bool use_options = true;
  bool adv_options = false;
  // The overlay over C: is still to be mounted: the overlay option was on at
  // start (with the options in use) and retro_run has not tried it yet.
  bool mount_overlay = false;
  // The Disney Sound Source is built (read by its init function through
  // HOST_DisneyInit); without the option the configuration decides.
  bool disney_init = true;
  std::string machine_type;  // the machine option's value, for the visibility rules
};
extern CoreOptionState core_option_state;

// Registers the options with the host (retro_set_environment): the table
// for hosts of options version 1 or later, else the legacy variables.
void offer_core_options();
// The legacy variable text of an option: "label; default|other|values".
std::string legacy_variable_text(retro_core_option_definition const& definition);
// Reads every option the host reports and applies it.
void check_variables();
// A new session (retro_init) starts from the options' defaults, not from
// what the last session composed; an option the host does not report keeps
// its default.
void reset_core_options();
// Feeds property=value to the section, restarting its changeable parts
// unless during_init; true when the section accepted the line.
bool update_vorlen_variable(bool during_init, const char* section, const char* property, const char* value);
// True when the section's property already holds exactly this text.
bool compare_vorlen_variable(const char* section, const char* property, const char* value);
// The sound-card options; true when a Sound Blaster (or Game Blaster) is
// chosen, or the UltraSound enabled.
bool check_blaster_variables(bool during_init);
bool check_gus_variables(bool during_init);
