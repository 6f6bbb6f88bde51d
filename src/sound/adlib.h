// The OPL FM module: the AdLib ports, the chips' timers, the register cache
// and the emulator back ends behind Adlib::Handler. The Sound Blaster module
// builds it with the OPL mode it chose.
#pragma once

#include <cstdint>

#include "runtime/types.h"
#include "sound/sblaster.h"

class MixerChannel;
class Section;

namespace Adlib {

// One OPL emulator back end.
class Handler {
public:
  // The register number (0-1FFh) an address write selects.
  virtual uint32_t WriteAddr(uint32_t port, uint8_t val) = 0;
  virtual void WriteReg(uint32_t addr, uint8_t val) = 0;
  // Produces `samples` output samples into the channel.
  virtual void Generate(MixerChannel* chan, Bitu samples) = 0;
  // Prepares the emulator for the output rate; called once, before any write.
  virtual void Init(Bitu rate) = 0;
  virtual ~Handler() = default;
};

}  // namespace Adlib

// Creates the module on the "sblaster" section for the given mode, and
// deletes it.
void OPL_Init(Section* sec, OPL_Mode mode);
void OPL_ShutDown(Section* sec);
