// The serial port module: COM1-COM4 from "serial1".."serial4" of the
// "serial" section. A port is "dummy" (a UART with nothing attached) or
// "disabled"; the type is compared exactly. The bases go to the BIOS data
// area.
#include <array>
#include <memory>
#include <string>

#include "bios/bios.h"
#include "machine/serialdummy.h"
#include "runtime/cmdline.h"
#include "runtime/host.h"
#include "runtime/setup.h"

namespace {

class SERIALPORTS final : public Module_base {
public:
  explicit SERIALPORTS(Section* configuration) : Module_base(configuration) {
    auto* section = static_cast<Section_prop*>(configuration);
    uint16_t biosParameter[SERIAL_PORTS] = {0, 0, 0, 0};
    for (Bitu i = 0; i < SERIAL_PORTS; i++) {
      std::string name = "serial" + std::to_string(i + 1);
      Prop_multival* prop = section->Get_multival(name);
      std::string type = prop->GetSection()->Get_string("type");
      CommandLine cmd("", prop->GetSection()->Get_string("parameters"));
      if (type == "dummy") {
        ports[i] = std::make_unique<CSerialDummy>(i, &cmd);
        serialports[i] = ports[i].get();
        biosParameter[i] = serial_baseaddr[i];
      } else if (type != "disabled") {
        GFX_ShowMsg("Invalid type for serial%d", int(i + 1));
      }
    }
    BIOS_SetComPorts(biosParameter);
  }

  ~SERIALPORTS() override {
    for (Bitu i = 0; i < SERIAL_PORTS; i++) {
      ports[i].reset();
      serialports[i] = nullptr;
    }
  }

private:
  std::array<std::unique_ptr<CSerial>, SERIAL_PORTS> ports;
};

std::unique_ptr<SERIALPORTS> testSerialPortsBaseclass;

}  // namespace

void SERIAL_Destroy(Section*) { testSerialPortsBaseclass.reset(); }

void SERIAL_Init(Section* section) {
  testSerialPortsBaseclass.reset();
  testSerialPortsBaseclass = std::make_unique<SERIALPORTS>(section);
  section->AddDestroyFunction(SERIAL_Destroy, true);
}
