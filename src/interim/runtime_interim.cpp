// Stand-ins for the configuration model, command line, messages, strings and
// host files until their real code lands.
#include <cstring>

#include "frontend/core_options.h"

// Front end: the sound-card core options applied at power-on.
void core_autoexec() {}

