// Absolute disk access (INT 25h/26h) on FAT images made by mkfs.fat and on
// directory drives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_disk_access.h"
#include "drives/drive_fat.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "support/dos_machine.h"
#include "support/temp_dir.h"

namespace {

// Checks absolute sector reads and writes by calling the INT 25h and 26h handlers directly,
// without a guest program. The fixture builds disk images and loads the registers for a call; each
// test then compares the carry, AX and the guest memory the sectors land in. Drive numbers count
// from 0, so 2 is C: and 3 is D:.
constexpr uint16_t kSeg = DosMachine::kScratch;
// The linear address of kSeg:0000: an offset n given in BX is kBuffer + n here.
constexpr PhysAddr kBuffer = PhysAddr(kSeg) << 4;

class DosDiskAccess : public ::testing::Test {
protected:
  // A FAT volume of `kb` KB; with a partition table in front (at sector
  // 63) for hard disks.
  std::string MakeImage(const std::string& name, unsigned kb, bool partitioned) {
    const std::string volume = dir.file(name + ".vol");
    // -C creates the file itself and takes its size in 1024-byte blocks, so 1440 gives 2880
    // sectors.
    const std::string cmd = "mkfs.fat " + std::string(partitioned ? "-F 16 " : "") + "-C " + volume + " " +
                            std::to_string(kb) + " >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
    if (!partitioned) return volume;
    std::ifstream in(volume, std::ios::binary);
    const std::string fs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Sectors 0 to 62 stay zero but for the partition table, which puts the volume at byte 32256.
    std::string image(63 * 512, '\0');
    image[446] = char(0x80);
    image[446 + 4] = 0x06;
    const uint32_t start = 63;
    const uint32_t count = uint32_t(fs.size() / 512);
    for (int i = 0; i < 4; i++) {
      image[446 + 8 + i] = char(start >> (8 * i));
      image[446 + 12 + i] = char(count >> (8 * i));
    }
    image[510] = 0x55;
    image[511] = char(0xaa);
    image += fs;
    const std::string path = dir.file(name + ".img");
    std::ofstream(path, std::ios::binary) << image;
    return path;
  }
  // The handler with the registers of a call; AX and the live carry.
  static Bitu Call(Bitu (*handler)(), uint8_t drive, uint16_t count, uint16_t first, uint16_t offset) {
    reg_al = drive;
    reg_cx = count;
    reg_dx = first;
    SegSet16(ds, kSeg);
    reg_bx = offset;
    // Cleared first, so that a carry seen afterwards was set by the handler.
    reg_flags &= ~Bitu(FLAG_CF);
    handler();
    return reg_flags & FLAG_CF;
  }

  DosMachine m;
  testsupport::TempDir dir;
};

TEST_F(DosDiskAccess, DirectoryDrivesPretendWithAHardDiskBootSector) {
  // The fill shows which bytes the read touches: only the word at 1Ch may change, its neighbours
  // keep EEh.
  for (PhysAddr i = 0; i < 512; i++) mem_writeb(kBuffer + i, 0xee);
  EXPECT_FALSE(Call(&DOS_25Handler, 2, 1, 0, 0));
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(63, mem_readw(kBuffer + 0x1c));
  EXPECT_EQ(0xee, mem_readb(kBuffer + 0x1b));
  EXPECT_EQ(0xee, mem_readb(kBuffer + 0x1e));
  EXPECT_FALSE(Call(&DOS_26Handler, 2, 1, 0, 0));
  EXPECT_EQ(0, reg_ax);
  Drives[3] = new MemoryDrive("", true);
  for (uint8_t drive : {uint8_t(3), uint8_t(7), uint8_t(200)}) {
    EXPECT_TRUE(Call(&DOS_25Handler, drive, 1, 0, 0)) << int(drive);
    EXPECT_EQ(0x8002, reg_ax);
  }
}

TEST_F(DosDiskAccess, LargeVolumesNeedThePacketForm) {
  auto* drive = new fatDrive(MakeImage("big", 40000, true).c_str(), 512, 63, 16, 80, 0);
  ASSERT_TRUE(drive->mounted_ok);
  EXPECT_EQ(63u, drive->partition_offset);
  ASSERT_GT(drive->getSectorCount(), 65535u);
  Drives[3] = drive;
  // Even two sectors at 0 are refused: the size of the volume decides, not the range asked for.
  EXPECT_TRUE(Call(&DOS_25Handler, 3, 2, 0, 0));
  EXPECT_EQ(0x0207, reg_ax);
  // Packet: sector 0 (the boot sector), 2 sectors, to kSeg:0200h.
  const PhysAddr packet = kBuffer + 0x100;
  mem_writed(packet, 0);
  mem_writew(packet + 4, 2);
  mem_writew(packet + 6, 0x200);
  mem_writew(packet + 8, kSeg);
  // CX = FFFFh selects the packet, and DS:BX then points to it instead of the buffer.
  EXPECT_FALSE(Call(&DOS_25Handler, 3, 0xffff, 0, 0x100));
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(0x55, mem_readb(kBuffer + 0x200 + 510));
  EXPECT_EQ(0xaa, mem_readb(kBuffer + 0x200 + 511));
  // The partition table sector also ends in 55h AAh but holds 0 here, so 512 proves that sector 0
  // counts from the partition.
  EXPECT_EQ(512, mem_readw(kBuffer + 0x200 + 11));
}

TEST_F(DosDiskAccess, FloppyImagesReadWriteAndStopAtTheEnd) {
  auto* drive = new fatDrive(MakeImage("floppy", 1440, false).c_str(), 512, 18, 2, 80, 0);
  ASSERT_TRUE(drive->mounted_ok);
  delete Drives[2];
  Drives[2] = drive;  // C: is the image now
  for (PhysAddr i = 0; i < 1024; i++) mem_writeb(kBuffer + i, uint8_t(i * 7));
  EXPECT_FALSE(Call(&DOS_26Handler, 2, 2, 100, 0));
  for (PhysAddr i = 0; i < 1024; i++) mem_writeb(kBuffer + i, 0);
  EXPECT_FALSE(Call(&DOS_25Handler, 2, 2, 100, 0));
  // Byte 1 of the second sector: 513 * 7 = 3591, which is 7 in a byte, not the 0 it was cleared
  // to.
  EXPECT_EQ(uint8_t(513 * 7), mem_readb(kBuffer + 513));
  EXPECT_FALSE(Call(&DOS_26Handler, 2, 0, 5, 0));  // nothing to do
  EXPECT_EQ(0, reg_ax);
  // 2880 sectors: the last two of a three-sector read come, then the end.
  for (PhysAddr i = 0; i < 1536; i++) mem_writeb(kBuffer + i, 0xee);
  // Sectors 2878 and 2879 fill 1024 bytes; 2880 does not exist, so the fill from 1024 on stays.
  EXPECT_TRUE(Call(&DOS_25Handler, 2, 3, 2878, 0));
  EXPECT_EQ(0x0408, reg_ax);
  EXPECT_EQ(0, mem_readb(kBuffer + 0));
  EXPECT_EQ(0, mem_readb(kBuffer + 1023));
  EXPECT_EQ(0xee, mem_readb(kBuffer + 1024));
  // A start wholly past the end gives the same error.
  EXPECT_TRUE(Call(&DOS_25Handler, 2, 1, 3000, 0));
  EXPECT_EQ(0x0408, reg_ax);
}

}  // namespace
