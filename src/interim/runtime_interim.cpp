// Stand-in for the one front-end function the configuration model calls,
// until the front end's core options land.
#include "frontend/core_options.h"

// Front end: the sound-card core options applied at power-on.
void core_autoexec() {}
