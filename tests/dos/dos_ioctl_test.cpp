// Device I/O control (INT 21h AH=44h) and the standard-input status.
#include <gtest/gtest.h>

#include <string>

#include "bios/bios_keyboard.h"
#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_ioctl.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "support/dos_machine.h"

namespace {

// Drives the device I/O control calls of INT 21h from the guest's side: registers go in, then
// carry, AX and DX are checked. The Ioctl helper loads all four registers for each call, so
// arguments left out become 0. Buffers are passed as offsets in DX and read back at kScratch plus
// the same offset, which relies on SetUp having pointed the segments at the scratch area. The file
// tests open the ten-byte FILE.DAT on C: themselves.
constexpr PhysAddr kScratch = PhysAddr(DosMachine::kScratch) << 4;

class DosIoctl : public ::testing::Test {
protected:
  void SetUp() override {
    m.UseScratchSegments();
    m.c->AddFile("FILE.DAT", "0123456789");
  }
  // Carry is already set in the flags passed in (0203h, bit 0), so a clear carry afterwards shows
  // that the handler cleared it.
  uint16_t Ioctl(uint8_t al, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0) {
    reg_ax = uint16_t(0x4400 | al);
    reg_bx = bx;
    reg_cx = cx;
    reg_dx = dx;
    return m.Int21(0x0203);
  }
  static std::string Bytes(PhysAddr at, size_t length) {
    std::string text(length, 0);
    MEM_BlockRead(at, text.data(), length);
    return text;
  }

  DosMachine m;
};

TEST_F(DosIoctl, DeviceInformation) {
  EXPECT_FALSE(Carry(Ioctl(0x00, 1)));
  EXPECT_EQ(0x80d3, reg_dx);
  EXPECT_EQ(0x80d3, reg_ax);
  // A waiting key clears bit 6 of the information word: 80D3h becomes 8093h. The query leaves the
  // key in the buffer, so the later set call still returns 93h.
  BIOS_AddKeyToBuffer(0x1e61);
  Ioctl(0x00, 1);
  EXPECT_EQ(0x8093, reg_dx);
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("C:\\FILE.DAT", OPEN_READ, &handle));
  EXPECT_FALSE(Carry(Ioctl(0x00, handle)));
  // A disk file has bit 7 clear and its drive in the low bits, 2 for C:.
  EXPECT_EQ(0x0002, reg_dx);
  EXPECT_TRUE(Carry(Ioctl(0x00, 17)));
  EXPECT_EQ(DOSERR_INVALID_HANDLE, reg_ax);

  EXPECT_TRUE(Carry(Ioctl(0x01, 1, 0, 0x0100)));
  EXPECT_EQ(DOSERR_DATA_INVALID, reg_ax);
  EXPECT_FALSE(Carry(Ioctl(0x01, 1, 0, 0x0020)));
  EXPECT_EQ(0x93, reg_al);  // the information word's low byte; nothing changes
  EXPECT_TRUE(Carry(Ioctl(0x01, handle)));
  EXPECT_EQ(DOSERR_FUNCTION_NUMBER_INVALID, reg_ax);
}

TEST_F(DosIoctl, InputAndOutputStatus) {
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("C:\\FILE.DAT", OPEN_READ, &handle));
  // Position 10 is the end of the file, so the input status is 0; at 4 there is more to read and
  // it is FFh. Seeking by 0 from the current position reads the position back into pos, which
  // shows that the status call did not move it.
  uint32_t pos = 10;
  DOS_SeekFile(handle, &pos, DOS_SEEK_SET);
  EXPECT_FALSE(Carry(Ioctl(0x06, handle)));
  EXPECT_EQ(0x00, reg_al);
  pos = 0;
  DOS_SeekFile(handle, &pos, DOS_SEEK_CUR);
  EXPECT_EQ(10u, pos);
  pos = 4;
  DOS_SeekFile(handle, &pos, DOS_SEEK_SET);
  Ioctl(0x06, handle);
  EXPECT_EQ(0xff, reg_al);
  pos = 0;
  DOS_SeekFile(handle, &pos, DOS_SEEK_CUR);
  EXPECT_EQ(4u, pos);
  Ioctl(0x06, 0);
  EXPECT_EQ(0x00, reg_al);  // the console without a key
  Ioctl(0x07, 1);
  EXPECT_EQ(0xff, reg_al);

  EXPECT_FALSE(DOS_GetSTDINStatus());
  ASSERT_TRUE(DOS_ForceDuplicateEntry(handle, 0));
  EXPECT_TRUE(DOS_GetSTDINStatus());  // a disk file is always ready
}

TEST_F(DosIoctl, ControlChannelsNeedADeviceThatHasOne) {
  EXPECT_TRUE(Carry(Ioctl(0x02, 1, 6, 0x100)));  // the console has none
  EXPECT_EQ(DOSERR_FUNCTION_NUMBER_INVALID, reg_ax);
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("C:\\FILE.DAT", OPEN_READ, &handle));
  EXPECT_TRUE(Carry(Ioctl(0x03, handle, 6, 0x100)));
  ASSERT_TRUE(DOS_OpenFile("EMMXXXX0", OPEN_READ, &handle));
  // The request code 0 goes into the buffer's first byte and the answer overwrites it, so the
  // 0023h below must come from the call.
  mem_writeb(kScratch + 0x100, 0x00);
  EXPECT_FALSE(Carry(Ioctl(0x02, handle, 6, 0x100)));
  EXPECT_EQ(6, reg_ax);
  EXPECT_EQ(0x0023, mem_readw(kScratch + 0x100));
}

TEST_F(DosIoctl, DriveQueries) {
  Drives[3] = new MemoryDrive("", true);         // D: a CD-ROM
  Drives[4] = new MemoryDrive("NET", false, true);  // E: remote
  struct Case {
    uint8_t al, bl;
    bool fails;
    uint16_t ax_or_error;
  };
  // BL counts drives from 1, with 0 for the default: 3 is C:, 4 is Drives[3]. For AL=08h, AX is 0
  // for removable and 1 for fixed. A: answers without a disk, while 7 (G:), 27 and FFh are refused
  // as drives.
  const Case cases[] = {
      {0x08, 3, false, 1}, {0x08, 1, false, 0}, {0x08, 4, true, DOSERR_FUNCTION_NUMBER_INVALID},
      {0x08, 0, false, 1}, {0x08, 7, true, DOSERR_DRIVE_INVALID}, {0x08, 0xff, true, DOSERR_DRIVE_INVALID},
      {0x08, 27, true, DOSERR_DRIVE_INVALID}, {0x04, 7, true, DOSERR_DRIVE_INVALID},
      {0x04, 3, true, DOSERR_FUNCTION_NUMBER_INVALID}, {0x12, 3, true, DOSERR_FUNCTION_NUMBER_INVALID},
  };
  for (const Case& c : cases) {
    const uint16_t flags = Ioctl(c.al, c.bl);
    EXPECT_EQ(c.fails, Carry(flags)) << std::hex << int(c.al) << " " << int(c.bl);
    EXPECT_EQ(c.ax_or_error, reg_ax) << std::hex << int(c.al) << " " << int(c.bl);
  }
  Ioctl(0x09, 3);
  EXPECT_EQ(0x0802, reg_dx);
  EXPECT_EQ(0x0300, reg_ax);
  Ioctl(0x09, 5);
  EXPECT_EQ(0x1000, reg_dx);
  Ioctl(0x0e, 1);
  EXPECT_EQ(0x0701, reg_ax);  // A: not mounted
  Ioctl(0x0e, 3);
  EXPECT_EQ(0x0700, reg_ax);
  EXPECT_TRUE(Carry(Ioctl(0x0e, 4)));
  // DX is the retry count, and 0 is refused.
  EXPECT_TRUE(Carry(Ioctl(0x0b, 0, 0, 0)));
  EXPECT_FALSE(Carry(Ioctl(0x0b, 0, 0, 3)));
}

TEST_F(DosIoctl, GenericBlockRequests) {
  PhysAddr p = kScratch + 0x200;
  // The fill shows what a call leaves alone: the media ID request skips the word at 0, then writes
  // the serial number at 2, the label at 6 and the file system type at 11h (6 + 11 characters).
  for (PhysAddr i = 0; i < 32; i++) mem_writeb(p + i, 0xee);
  EXPECT_FALSE(Carry(Ioctl(0x0d, 3, 0x0866, 0x200)));
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(0xeeee, mem_readw(p));
  EXPECT_EQ(0x1234u, mem_readd(p + 2));
  EXPECT_EQ("TESTDISK   ", Bytes(p + 6, 11));
  EXPECT_EQ("FAT16   ", Bytes(p + 0x11, 8));
  EXPECT_FALSE(Carry(Ioctl(0x0d, 3, 0x0860, 0x200)));
  EXPECT_EQ(0x05, mem_readb(p + 1));
  EXPECT_EQ(1, mem_readw(p + 2));
  EXPECT_EQ(512, mem_readw(p + 7));
  EXPECT_TRUE(Carry(Ioctl(0x0d, 3, 0x4860, 0x200)));
  EXPECT_EQ(DOSERR_FUNCTION_NUMBER_INVALID, reg_ax);
  EXPECT_TRUE(Carry(Ioctl(0x0d, 1, 0x0860, 0x200)));  // A: without a disk
  EXPECT_EQ(DOSERR_ACCESS_DENIED, reg_ax);
  // INT 21h AH=69h: the serial number through 440Dh, CX kept.
  reg_ax = 0x6900;
  // 440Dh takes its request code in CX, so the caller's value has to be put back afterwards.
  reg_bl = 3;
  reg_cx = 0x4321;
  reg_dx = 0x300;
  EXPECT_FALSE(Carry(m.Int21()));
  EXPECT_EQ(0x4321, reg_cx);
  EXPECT_EQ(0x1234u, mem_readd(kScratch + 0x302));
}

}  // namespace
