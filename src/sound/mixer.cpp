// The least mixer until the sound subsystem is built: it has no channels and
// hands back silence at its output rate.
#include "sound/mixer.h"

#include <cstring>

#include "runtime/setup.h"

static uint32_t mixer_rate = 44100;

void MIXER_Init(Section* section) {
  auto* props = static_cast<Section_prop*>(section);
  int rate = props->Get_int("rate");
  if (rate > 0) mixer_rate = uint32_t(rate);
}

void MIXER_CallBack(void*, uint8_t* stream, int len) {
  if (len > 0) std::memset(stream, 0, size_t(len));
}

uint32_t MIXER_RETRO_GetFrequency() { return mixer_rate; }
