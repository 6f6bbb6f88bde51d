// The exported libretro entry points.
#include <libretro.h>

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }
