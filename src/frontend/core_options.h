// Core options: the host's option menu and how its values reach the emulator.
#pragma once

#include "runtime/host.h"  // core_autoexec

// Registers the options with the host (retro_set_environment).
void offer_core_options();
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
