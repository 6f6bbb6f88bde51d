// The ten-slot DOS device table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bios/bios_keyboard.h"
#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "support/dos_machine.h"

namespace {

// Tests the device table from two sides. The DosDevices tests fill a bare Devices array with stub
// objects to check slot assignment, removal by name and the limit of ten. The DosDeviceTable tests
// run on a DosMachine and reach its CON, NUL and printer devices through DOS names, handles and
// table slots. The stub accepts every request and counts its own destruction through a pointer,
// which shows that the table deletes what it removes. Console tests queue key words in the BIOS
// buffer first, then read CON or ask for its status.
class TestDevice : public DOS_Device {
public:
  explicit TestDevice(const char* name, int* deleted = nullptr) : deleted(deleted) { SetName(name); }
  ~TestDevice() override {
    // The counter belongs to the test and must outlive the device; devices made without one are
    // not counted.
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
  // Devices is global and owns its entries. One left behind would take a slot and shift the
  // numbers the next test expects.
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

  // Only the name of the argument matters: the entry matching it without regard to case is
  // deleted, never the object passed in, which here lives on the stack.
  TestDevice other("aux1");
  DOS_DelDevice(&other);  // the table's own entry of that name goes
  EXPECT_EQ(1, deleted);
  EXPECT_EQ(nullptr, Devices[0]);

  // Slot 0 is free again while slot 1 is still taken, so the search for a slot must start from the
  // beginning and not append.
  auto* c = new TestDevice("LATE");
  DOS_AddDevice(c);
  EXPECT_EQ(0u, c->GetDeviceNumber());

  TestDevice nobody("NOBODY");
  DOS_DelDevice(&nobody);
  EXPECT_EQ(1, deleted);
}

TEST_F(DosDevices, EleventhDeviceEndsTheEmulation) {
  for (int i = 0; i < 10; i++) DOS_AddDevice(new TestDevice(("DEV" + std::to_string(i)).c_str()));
  // On the stack, because a refused device is not taken over by the table; if it were stored,
  // TearDown would delete a stack object.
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
  // A key word has the scan code in the high byte and the character in the low one, so F1 (0, 3Bh)
  // is queued as 3B00h.
  static void Key(uint8_t ascii, uint8_t scan) { BIOS_AddKeyToBuffer(uint16_t(scan << 8 | ascii)); }
  static uint16_t Read(DOS_Device& con, uint8_t* buffer, uint16_t count) {
    // The count goes in as the room in the buffer and comes back as the bytes delivered, which is
    // what the callers check.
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
  // The printers and serial ports are devices on every drive even when no
  // device serves them (this machine has no serial ports: AUX is COM1).
  // A device is found in any directory that exists and in "\DEV\", but
  // not in one that does not (IF EXIST DIR\NUL tests for DIR).
  constexpr uint8_t ABSENT = DOS_ABSENT_DEVICE;
  m.c->AddDir("GAMES");
  m.c->AddDir("ANY");
  m.c->AddDir("ANY\\DIR");
  m.c->AddDir("DIR");
  // DOS_DEVICES as a result means no device. The whole name before a dot or colon has to match, so
  // con.dat is CON but CONFIG.SYS and CONX are not. PRN and LPT1 share slot 2.
  const Case cases[] = {{"C:\\NODIR\\NUL", DOS_DEVICES}, {"C:\\ANY\\NODIR\\CON", DOS_DEVICES},
                        {"C:\\NODIR\\LPT3", DOS_DEVICES}, {"\\DEV\\NUL", 1}, {"C:\\DEV\\COM4", ABSENT},
                        {"C:\\GAMES\\NUL.TXT", 1},{"C:\\GAMES\\CON", 0}, {"con.dat", 0},        {"Con", 0},       {"NUL", 1},
                        {"C:\\ANY\\DIR\\NUL", 1}, {"PRN", 2},         {"lpt1.txt", 2},  {"AUX", ABSENT},
                        {"CONFIG.SYS", DOS_DEVICES}, {"CONX", DOS_DEVICES}, {"Z:NUL", 1},
                        {"COM4", ABSENT},      {"com4:", ABSENT},      {"COM4.TXT", ABSENT},
                        {"C:\\DIR\\LPT2", ABSENT}, {"lpt3", ABSENT},       {"C:\\DIR\\LPT2:", ABSENT},
                        {"NUL:", 1},           {"PRN:", 2},            {"LPT4", DOS_DEVICES},
                        {"COM5", DOS_DEVICES}, {"COM", DOS_DEVICES},   {"COM4X", DOS_DEVICES},
                        {"A:", DOS_DEVICES}};
  for (const Case& c : cases) EXPECT_EQ(c.device, DOS_FindDevice(c.path)) << c.path;
  // 37h asks for every attribute except the volume label (08h), so the device turns up in an
  // ordinary broad search.
  EXPECT_TRUE(DOS_FindFirst("C:\\GAMES\\NUL", 0x37));
  EXPECT_FALSE(DOS_FindFirst("C:\\NODIR\\NUL", 0x37));
  uint16_t handle;
  EXPECT_FALSE(DOS_OpenFile("C:\\NODIR\\NUL", OPEN_READ, &handle));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
  // Clears the error left by the failed open, so the code checked below can only come from the
  // lookup on the unmounted drive Q.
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
  // The count is still 100 from the write; NUL brings it down to 0, which a program sees as end of
  // file.
  ASSERT_TRUE(DOS_ReadFile(handle, buffer, &count));
  EXPECT_EQ(0, count);
  // In the low byte, 80h marks a device and 04h the NUL device; the printer below has 20h, binary
  // mode, in place of 04h.
  EXPECT_EQ(0x8084, Files[RealHandle(handle)]->GetInformation());
  ASSERT_TRUE(DOS_OpenFile("PRN", OPEN_READWRITE, &handle));
  count = 10;
  EXPECT_FALSE(DOS_ReadFile(handle, buffer, &count));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos.errorcode);
  EXPECT_EQ(0x80a0, Files[RealHandle(handle)]->GetInformation());
  count = 10;
  EXPECT_TRUE(DOS_WriteFile(handle, buffer, &count));
}

// A standard device name with nothing installed behind it opens as a
// device in every form DOS takes, the way the shell's redirection and a
// program open it; writes fail at once with error 21, reads of a printer
// with 5 and of a serial port with 21, and no name reaches the drive: no
// file is made, and a file of that name on the drive is not opened.
TEST_F(DosDeviceTable, AbsentPrintersAndPortsAreDevicesNeverFiles) {
  // Decoys under device names: a lookup that reached the drive would find these files, and the
  // content checks at the end would show any damage.
  m.c->AddFile("LPT2", "printer file");
  m.c->AddFile("COM4", "port file");
  m.c->AddDir("DIR");
  m.c->AddDir("COM3");
  const struct {
    const char* path;
    uint16_t read_error;
  } cases[] = {
      {"COM4", DOSERR_NOT_READY}, {"com4:", DOSERR_NOT_READY}, {"COM4.TXT", DOSERR_NOT_READY},
      {"AUX", DOSERR_NOT_READY},  {"C:\\DIR\\LPT2", DOSERR_ACCESS_DENIED}, {"lpt3", DOSERR_ACCESS_DENIED},
      {"LPT2", DOSERR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    uint16_t handle, status;
    // Action 12h creates a missing file and truncates an existing one, so a name passed on to the
    // drive would leave a trace either way.
    ASSERT_TRUE(DOS_OpenFileExtended(c.path, OPEN_READWRITE, DOS_ATTR_ARCHIVE, 0x12, &handle, &status)) << c.path;
    EXPECT_EQ(0x80a0, Files[RealHandle(handle)]->GetInformation()) << c.path;
    uint8_t buffer[16] = "hello";
    uint16_t count = 5;
    EXPECT_FALSE(DOS_WriteFile(handle, buffer, &count)) << c.path;
    EXPECT_EQ(0, count);
    EXPECT_EQ(DOSERR_NOT_READY, dos.errorcode) << c.path;
    // The failed write set the count to 0, so it needs a new value before the read can prove
    // anything.
    count = 16;
    EXPECT_FALSE(DOS_ReadFile(handle, buffer, &count)) << c.path;
    EXPECT_EQ(0, count);
    EXPECT_EQ(c.read_error, dos.errorcode) << c.path;
    EXPECT_TRUE(DOS_CloseFile(handle));
    // Creating is a separate way in and must also end at the device, not at a new or emptied file.
    ASSERT_TRUE(DOS_CreateFile(c.path, DOS_ATTR_ARCHIVE, &handle)) << c.path;
    EXPECT_EQ(0x80a0, Files[RealHandle(handle)]->GetInformation()) << c.path;
    EXPECT_TRUE(DOS_CloseFile(handle));
  }
  EXPECT_EQ(m.c->Contents("LPT2"), "printer file");
  EXPECT_EQ(m.c->Contents("COM4"), "port file");
  // COM1 is listed because AUX is another name for it; neither may appear as a file.
  for (const char* made : {"COM4.TXT", "AUX", "DIR\\LPT2", "LPT3", "COM1"}) EXPECT_FALSE(m.c->Has(made)) << made;
  // Directory and name services refuse them as DOS does.
  EXPECT_FALSE(DOS_MakeDir("LPT3"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos.errorcode);
  // The error depends on the service: rename reports a missing file, while delete and make
  // directory report access denied.
  EXPECT_FALSE(DOS_Rename("COM4", "X.TXT"));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos.errorcode);
  EXPECT_FALSE(DOS_UnlinkFile("LPT2"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos.errorcode);
  EXPECT_FALSE(m.c->Has("LPT3"));
  EXPECT_TRUE(m.c->Has("LPT2"));
  // A directory COM3 does exist on the drive, but the device name wins, so the path counts as not
  // found and the directory survives.
  EXPECT_FALSE(DOS_ChangeDir("COM3"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
  EXPECT_FALSE(DOS_RemoveDir("COM3"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos.errorcode);
  EXPECT_TRUE(m.c->Has("COM3"));
}

TEST_F(DosDeviceTable, AHandleOfARemovedDeviceFailsCleanly) {
  auto* device = new TestDevice("GONE");
  DOS_AddDevice(device);
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("GONE", OPEN_READWRITE, &handle));
  uint8_t byte = 0;
  uint16_t count = 1;
  EXPECT_TRUE(DOS_ReadFile(handle, &byte, &count));
  // This deletes the object, so device dangles from here on and only the open handle still refers
  // to the old entry.
  DOS_DelDevice(device);
  // An empty slot would be easy to notice. With another device in the same slot, the old handle
  // must still fail and not reach the newcomer, whose Read would return true.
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
  // A marker value: reading the console must leave the caller's AX as it was.
  reg_ax = 0x1234;
  Key(0x00, 0x3b);  // F1
  EXPECT_EQ(1, Read(con, buffer, 1));
  EXPECT_EQ(0x00, buffer[0]);
  // Bit 6 (40h) is set when no input waits. After one byte of F1 the scan code is still pending,
  // so the bit is clear; once that is read, the status is 80D3h.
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
  // Enter gives CR and LF, but only the CR fits here. The LF is dropped and not kept, since the
  // next read starts with R.
  EXPECT_EQ(1, Read(con, buffer, 1));
  EXPECT_EQ(0x0d, buffer[0]);
  Key('Q', 0x10);
  Key(0x08, 0x0e);
  Key('R', 0x13);
  Key(0x0d, 0x1c);
  // The backspace removes the Q already in the buffer, leaving R, CR and LF.
  EXPECT_EQ(3, Read(con, buffer, 10));
  EXPECT_EQ(0, std::memcmp(buffer, "R\r\n", 3));
}

TEST_F(DosDeviceTable, ConsoleInputEchoesWhileTheEchoFlagIsSet) {
  DOS_Device& con = *Devices[0];
  uint8_t buffer[16];
  Key('h', 0x23);
  Key('i', 0x17);
  Key(0x0d, 0x1c);
  // Echo is a global DOS flag and is off for ordinary reads, so it is set around this one read
  // only.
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
  // Asking for the status has a side effect: the zero word is taken out, moving the head by one
  // two-byte entry, so it cannot pass for waiting input.
  EXPECT_EQ(uint16_t(head + 2), mem_readw(BIOS_KEYBOARD_BUFFER_HEAD));
  Key('a', 0x1e);
  EXPECT_EQ(0x8093, con.GetInformation());
}

}  // namespace
