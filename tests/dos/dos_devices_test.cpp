// The ten-slot DOS device table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bios/bios_keyboard.h"
#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_files.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "support/dos_machine.h"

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

// The kernel's own devices and the per-open proxies, on the DOS machine.
namespace {

class DosDeviceTable : public ::testing::Test {
protected:
  static std::string Screen(unsigned length) {
    std::string text;
    for (unsigned col = 0; col < length; col++) text += char(mem_readb(0xb8000 + col * 2));
    return text;
  }
  static void Key(uint8_t ascii, uint8_t scan) { BIOS_AddKeyToBuffer(uint16_t(scan << 8 | ascii)); }
  static uint16_t Read(DOS_Device& con, uint8_t* buffer, uint16_t count) {
    con.Read(buffer, &count);
    return count;
  }

  DosMachine m;
};

TEST_F(DosDeviceTable, LookupIgnoresDirectoriesAndExtensions) {
  struct Case {
    const char* path;
    uint8_t device;
  };
  const Case cases[] = {{"C:\\GAMES\\CON", 0}, {"con.dat", 0},        {"Con", 0},       {"NUL", 1},
                        {"C:\\ANY\\DIR\\NUL", 1}, {"PRN", 2},         {"lpt1.txt", 2},  {"AUX", DOS_DEVICES},
                        {"CONFIG.SYS", DOS_DEVICES}, {"CONX", DOS_DEVICES}, {"Z:NUL", 1}};
  for (const Case& c : cases) EXPECT_EQ(c.device, DOS_FindDevice(c.path)) << c.path;
  DOS_SetError(0);
  EXPECT_EQ(DOS_DEVICES, DOS_FindDevice("Q:NUL"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
}

TEST_F(DosDeviceTable, NulAcceptsEverythingAndLptRefusesReads) {
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("NUL", OPEN_READWRITE, &handle));
  uint8_t buffer[100] = {};
  uint16_t count = 100;
  ASSERT_TRUE(DOS_WriteFile(handle, buffer, &count));
  EXPECT_EQ(100, count);
  ASSERT_TRUE(DOS_ReadFile(handle, buffer, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(0x8084, Files[RealHandle(handle)]->GetInformation());
  ASSERT_TRUE(DOS_OpenFile("PRN", OPEN_READWRITE, &handle));
  count = 10;
  EXPECT_FALSE(DOS_ReadFile(handle, buffer, &count));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos.errorcode);
  EXPECT_EQ(0x80a0, Files[RealHandle(handle)]->GetInformation());
  count = 10;
  EXPECT_TRUE(DOS_WriteFile(handle, buffer, &count));
}

TEST_F(DosDeviceTable, AHandleOfARemovedDeviceFailsCleanly) {
  auto* device = new TestDevice("GONE");
  DOS_AddDevice(device);
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("GONE", OPEN_READWRITE, &handle));
  uint8_t byte = 0;
  uint16_t count = 1;
  EXPECT_TRUE(DOS_ReadFile(handle, &byte, &count));
  DOS_DelDevice(device);
  DOS_AddDevice(new TestDevice("OTHER"));  // takes the freed slot
  count = 1;
  EXPECT_FALSE(DOS_ReadFile(handle, &byte, &count));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos.errorcode);
  EXPECT_FALSE(DOS_WriteFile(handle, &byte, &count));
  EXPECT_EQ(DOS_INFO_DEVICE | DOS_INFO_EOF, Files[RealHandle(handle)]->GetInformation());
  EXPECT_TRUE(DOS_CloseFile(handle));
  TestDevice other("OTHER");
  DOS_DelDevice(&other);
}

TEST_F(DosDeviceTable, ConsoleReadsCacheTheSecondByteOfAnExtendedKey) {
  DOS_Device& con = *Devices[0];
  uint8_t buffer[16] = {};
  reg_ax = 0x1234;
  Key(0x00, 0x3b);  // F1
  EXPECT_EQ(1, Read(con, buffer, 1));
  EXPECT_EQ(0x00, buffer[0]);
  EXPECT_EQ(0x80, con.GetInformation() & 0xc0);  // the cached byte counts as input
  EXPECT_EQ(1, Read(con, buffer, 1));
  EXPECT_EQ(0x3b, buffer[0]);
  EXPECT_EQ(0x1234, reg_ax);
  EXPECT_EQ(0x80d3, con.GetInformation());
}

TEST_F(DosDeviceTable, ConsoleReadsEndAtEnterWithCrLf) {
  DOS_Device& con = *Devices[0];
  uint8_t buffer[16] = {};
  for (uint8_t c : {uint8_t(0x08), uint8_t('A'), uint8_t('B'), uint8_t(0x0d)}) Key(c, 0x1e);
  reg_ax = 0x5555;
  EXPECT_EQ(4, Read(con, buffer, 10));  // the backspace first is ignored
  EXPECT_EQ(0, std::memcmp(buffer, "AB\r\n", 4));
  EXPECT_EQ(0x5555, reg_ax);
  Key(0x0d, 0x1c);
  EXPECT_EQ(1, Read(con, buffer, 1));
  EXPECT_EQ(0x0d, buffer[0]);
  Key('Q', 0x10);
  Key(0x08, 0x0e);
  Key('R', 0x13);
  Key(0x0d, 0x1c);
  EXPECT_EQ(3, Read(con, buffer, 10));
  EXPECT_EQ(0, std::memcmp(buffer, "R\r\n", 3));
}

TEST_F(DosDeviceTable, ConsoleInputEchoesWhileTheEchoFlagIsSet) {
  DOS_Device& con = *Devices[0];
  uint8_t buffer[16];
  Key('h', 0x23);
  Key('i', 0x17);
  Key(0x0d, 0x1c);
  dos.echo = true;
  Read(con, buffer, 10);
  dos.echo = false;
  EXPECT_EQ("hi", Screen(2));
  EXPECT_EQ(1, mem_readb(0x451));  // CR LF moved to the next row
  EXPECT_EQ(0, mem_readb(0x450));
}

TEST_F(DosDeviceTable, ConsoleStatusDropsANullKeyWord) {
  DOS_Device& con = *Devices[0];
  BIOS_AddKeyToBuffer(0);
  const uint16_t head = mem_readw(BIOS_KEYBOARD_BUFFER_HEAD);
  EXPECT_EQ(0x80d3, con.GetInformation());
  EXPECT_EQ(uint16_t(head + 2), mem_readw(BIOS_KEYBOARD_BUFFER_HEAD));
  Key('a', 0x1e);
  EXPECT_EQ(0x8093, con.GetInformation());
}

}  // namespace
