// The ten-slot DOS device table.
#include <gtest/gtest.h>

#include <string>

#include "dos/dos_devices.h"
#include "runtime/vorlen.h"

namespace {

class TestDevice : public DOS_Device {
public:
  explicit TestDevice(const char* name, int* deleted = nullptr) : deleted(deleted) { SetName(name); }
  ~TestDevice() override {
    if (deleted) ++*deleted;
  }
  bool Read(uint8_t*, uint16_t*) override { return true; }
  bool Write(uint8_t*, uint16_t*) override { return true; }
  bool Seek(uint32_t*, uint32_t) override { return true; }
  bool Close() override { return true; }
  uint16_t GetInformation() override { return 0x8000; }

private:
  int* deleted;
};

class DosDevices : public ::testing::Test {
protected:
  void TearDown() override {
    for (DOS_Device*& entry : Devices) {
      delete entry;
      entry = nullptr;
    }
  }
};

TEST_F(DosDevices, AddTakesFirstFreeSlotAndDelFreesByNameIgnoringCase) {
  int deleted = 0;
  auto* a = new TestDevice("AUX1", &deleted);
  auto* b = new TestDevice("COM7", &deleted);
  DOS_AddDevice(a);
  DOS_AddDevice(b);
  EXPECT_EQ(0u, a->GetDeviceNumber());
  EXPECT_EQ(1u, b->GetDeviceNumber());

  TestDevice other("aux1");
  DOS_DelDevice(&other);  // the table's own entry of that name goes
  EXPECT_EQ(1, deleted);
  EXPECT_EQ(nullptr, Devices[0]);

  auto* c = new TestDevice("LATE");
  DOS_AddDevice(c);
  EXPECT_EQ(0u, c->GetDeviceNumber());

  TestDevice nobody("NOBODY");
  DOS_DelDevice(&nobody);
  EXPECT_EQ(1, deleted);
}

TEST_F(DosDevices, EleventhDeviceEndsTheEmulation) {
  for (int i = 0; i < 10; i++) DOS_AddDevice(new TestDevice(("DEV" + std::to_string(i)).c_str()));
  TestDevice extra("EXTRA");
  try {
    DOS_AddDevice(&extra);
    FAIL() << "no E_Exit";
  } catch (EmulationEnded const& e) {
    EXPECT_STREQ("DOS:Too many devices added", e.what());
  }
}

}  // namespace
