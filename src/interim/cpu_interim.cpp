// Stand-ins the CPU module needs from the main loop: the counters of the
// automatic cycle adjustment.
#include "runtime/vorlen.h"

int32_t ticksDone = 0;
uint32_t ticksScheduled = 0;
