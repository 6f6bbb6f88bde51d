// Disk images and INT 13h on temporary images made by mkfs.fat: geometry
// by size, the equipment word, reads, writes, parameters, drive types,
// the kill-read flag, the swap list, the parameter tables, and guest
// addresses that must not reach past the image or the host tables.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bios/bios_disk.h"
#include "cpu/cpu.h"
#include "machine/mem.h"
#include "support/bios_machine.h"
#include "support/temp_dir.h"

namespace {

// Each test builds an image file in a temporary directory, wraps it in an imageDisk and usually
// puts it in imageDiskList, where slots 0 and 1 answer as floppies 00h and 01h and slot 2 as hard
// disk 80h. Int13 then loads the registers, raises the interrupt with the buffer in segment 2000h,
// and the test checks the returned FLAGS, the registers, guest memory from 20000h on, or the file
// itself. The fixture owns the disks and their FILE handles, while the list and the swap table
// hold plain pointers to them. An image must therefore be written and closed before Open, and its
// pointer is good only until the test ends.
class DiskBios : public ::testing::Test {
protected:
  // An image of `kb` KB: FAT when mkfs.fat takes the size, else zeros.
  std::string MakeImage(const std::string& name, unsigned kb, bool fat = true) {
    const std::string path = dir.file(name);
    if (fat) {
      const std::string cmd = "mkfs.fat -C " + path + " " + std::to_string(kb) + " >/dev/null 2>&1";
      EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
    } else {
      FILE* f = std::fopen(path.c_str(), "wb");
      // Writing only the last byte sets the exact size, and the gap before it reads as zeros: for
      // 1440 KB the byte goes to offset 1474559. `kb` must not be 0.
      std::fseek(f, long(kb) * 1024 - 1, SEEK_SET);
      std::fputc(0, f);
      std::fclose(f);
    }
    return path;
  }
  // The file must already exist, since "rb+" does not create it. The returned pointer is borrowed;
  // `disks` keeps the object.
  imageDisk* Open(const std::string& path, bool hard = false) {
    FILE* f = std::fopen(path.c_str(), "rb+");
    files.push_back(std::unique_ptr<FILE, int (*)(FILE*)>(f, std::fclose));
    struct stat st{};
    stat(path.c_str(), &st);
    // The size goes in as whole KB, rounded down, so an image of 8704 bytes (8.5 KB) is announced
    // as 8 KB.
    disks.push_back(std::make_unique<imageDisk>(f, path.c_str(), uint32_t(st.st_size / 1024), hard));
    return disks.back().get();
  }
  // INT 13h with AX, CX, DX, ES:BX = 2000:BX; returns the pushed FLAGS.
  uint16_t Int13(uint16_t ax, uint16_t cx, uint16_t dx, uint16_t bx = 0) {
    // AH is the function and AL the sector count. CH is the low byte of the cylinder, CL the
    // sector from 1 in bits 0-5 with cylinder bits 8-9 above it, DH the head and DL the drive.
    reg_ax = ax;
    reg_cx = cx;
    reg_dx = dx;
    reg_bx = bx;
    SegSet16(es, 0x2000);
    return m.CallInt(0x13, 0x0002);
  }

  BiosMachine m;
  testsupport::TempDir dir;
  // Members are destroyed in reverse order: the disks go before the files they use, and the files
  // are closed before the directory is removed.
  std::vector<std::unique_ptr<FILE, int (*)(FILE*)>> files;
  std::vector<std::unique_ptr<imageDisk>> disks;
};

// A size in the list (or 1 KB over) takes its row; any other floppy the
// smallest row it fits into, up to 2880 KB.
TEST_F(DiskBios, FloppyGeometryComesFromTheSize) {
  // 1441 KB is 1 KB over a listed size and stays 1440 KB, but 1442 KB moves on to 2 x 80 x 19
  // sectors, which is 1520 KB. In the same way 170 KB takes the 180 KB row and 1000 KB the 1200 KB
  // row. 2882 KB is past the last row and its 1 KB of slack.
  struct Case {
    uint32_t bytes;
    bool active;
    uint32_t heads, cylinders, sectors;
    uint8_t bios_type;
  } const cases[] = {
      {160 * 1024, true, 1, 40, 8, 0},   {360 * 1024, true, 2, 40, 9, 1},   {720 * 1024, true, 2, 80, 9, 3},
      {1200 * 1024, true, 2, 80, 15, 2}, {1440 * 1024, true, 2, 80, 18, 4}, {1441 * 1024, true, 2, 80, 18, 4},
      {1442 * 1024, true, 2, 80, 19, 2}, {2880 * 1024, true, 2, 80, 36, 6}, {1000 * 1024, true, 2, 80, 15, 2},
      {8704, true, 1, 40, 8, 0},         {170 * 1024, true, 1, 40, 9, 0}, {2882 * 1024, false, 0, 0, 0, 0},
      {0, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("f" + std::to_string(c.bytes) + ".img");
    FILE* f = std::fopen(path.c_str(), "wb");
    // An empty image gets no write, as there is no last byte to seek to; it must come out
    // inactive.
    if (c.bytes) {
      std::fseek(f, long(c.bytes) - 1, SEEK_SET);
      std::fputc(0, f);
    }
    std::fclose(f);
    imageDisk* d = Open(path);
    EXPECT_EQ(c.active, d->active) << c.bytes;
    EXPECT_EQ(c.heads, d->heads) << c.bytes;
    EXPECT_EQ(c.cylinders, d->cylinders) << c.bytes;
    EXPECT_EQ(c.sectors, d->sectors) << c.bytes;
    EXPECT_EQ(c.bios_type, d->GetBiosType()) << c.bytes;
  }
  // The size would match a floppy row, so this shows that the hard disk flag alone keeps the table
  // from being used.
  imageDisk* hard = Open(MakeImage("hd.img", 1440, false), true);
  EXPECT_FALSE(hard->active) << "a hard disk waits for its geometry";
  EXPECT_EQ(0, hard->GetBiosType());
}

// A boot image of 17 sectors on the 160 KB geometry: reset works, its
// sectors read, those past its end read as zeros, and writes there fail.
TEST_F(DiskBios, AShortFloppyImageReadsZerosPastItsEnd) {
  const std::string path = dir.file("boot.img");
  FILE* f = std::fopen(path.c_str(), "wb");
  // Each sector is filled with 40h plus its number from 0, so the data read tells which sector it
  // came from.
  for (int i = 0; i < 8704; i++) std::fputc(0x40 + i / 512, f);
  std::fclose(f);
  imageDiskList[0] = Open(path);
  uint16_t flags = Int13(0x0000, 0, 0x0000);
  EXPECT_FALSE(flags & FLAG_CF) << "reset";
  // CX 0201h is cylinder 2, sector 1. With one head and 8 sectors a track that is 2 * 8 + 0 = 16,
  // the last sector in the file, filled with 40h + 16 = 50h.
  flags = Int13(0x0201, 0x0201, 0x0000);  // C0 H0 S1 of the next track: sector 16
  EXPECT_FALSE(flags & FLAG_CF);
  EXPECT_EQ(0x50, mem_readb(0x20000));
  // The fill makes sure that zeros found later were put there by the read.
  for (uint16_t i = 0; i < 512; i++) mem_writeb(0x20000 + i, 0xcc);
  flags = Int13(0x0201, 0x0202, 0x0000);  // sector 17, past the end
  EXPECT_FALSE(flags & FLAG_CF);
  EXPECT_EQ(0, mem_readb(0x20000));
  EXPECT_EQ(0, mem_readb(0x20000 + 511));
  flags = Int13(0x0301, 0x0202, 0x0000);
  EXPECT_TRUE(flags & FLAG_CF) << "no write past the end";
  struct stat st{};
  stat(path.c_str(), &st);
  EXPECT_EQ(8704, st.st_size);
  imageDiskList[0] = nullptr;
}

// Opening a floppy is enough to change the word at 0040:0010; no slot in imageDiskList is needed.
// Bit 0 says floppies are present, and bits 6-7 hold the number of drives less one, so two drives
// give 40h.
TEST_F(DiskBios, FloppiesCountInTheEquipmentWord) {
  const uint16_t before = mem_readw(0x410);
  Open(MakeImage("a.img", 1440, false));
  EXPECT_EQ(before | 1, mem_readw(0x410));
  Open(MakeImage("b.img", 720, false));
  EXPECT_EQ(0x40, mem_readw(0x410) & 0xc0) << "two drives";
  EXPECT_EQ(1, mem_readw(0x410) & 1);
}

TEST_F(DiskBios, ReadsAndWritesSectorsOfAFatFloppy) {
  const std::string path = MakeImage("a.img", 1440);
  imageDiskList[0] = Open(path);
  // Two sectors are filled though one is read, so that a transfer running too long shows up at
  // 20200h.
  for (uint16_t i = 0; i < 1024; i++) mem_writeb(0x20000 + i, 0xcc);
  uint16_t flags = Int13(0x0201, 0x0001, 0x0000);  // 1 sector, C0 H0 S1
  EXPECT_FALSE(flags & FLAG_CF);
  EXPECT_EQ(0, reg_ah);
  EXPECT_EQ(0xaa55, mem_readw(0x20000 + 510));
  EXPECT_EQ(std::string("mkfs.fat"), std::string(reinterpret_cast<char*>(MemBase + 0x20003), 8));
  EXPECT_EQ(0xcc, mem_readb(0x20200)) << "one sector only";
  // Across the track's end: sector 18 of head 0, then sector 1 of head 1.
  FILE* f = std::fopen(path.c_str(), "rb+");
  // Sector 18 of head 0 is the 18th in the file, at offset 17 * 512; head 1 follows it directly.
  std::fseek(f, 17 * 512, SEEK_SET);
  for (int i = 0; i < 1024; i++) std::fputc(i < 512 ? 0x11 : 0x22, f);
  std::fclose(f);
  // CL 12h is sector 18, the last of the track, and AL asks for two. The run must carry on into
  // the next head, not stop at the end of the track.
  flags = Int13(0x0202, 0x0012, 0x0000);
  EXPECT_FALSE(flags & FLAG_CF);
  EXPECT_EQ(0x11, mem_readb(0x20000));
  EXPECT_EQ(0x22, mem_readb(0x20200));
  // Write a sector, read it back from the file.
  for (uint16_t i = 0; i < 512; i++) mem_writeb(0x20000 + i, uint8_t(i));
  flags = Int13(0x0301, 0x0105, 0x0100);  // C1 H1 S5
  EXPECT_FALSE(flags & FLAG_CF);
  // The disk writes through its own FILE, so its buffer has to be flushed before the image is read
  // back by path.
  std::fflush(nullptr);
  const std::string image = dir.read("a.img");
  // Cylinder 1, head 1, sector 5: (1 * 2 + 1) * 18 + 4 = sector 58, at byte 29696.
  const size_t at = ((1 * 2 + 1) * 18 + 5 - 1) * 512;
  ASSERT_GE(image.size(), at + 512);
  for (size_t i = 0; i < 512; i++) ASSERT_EQ(char(uint8_t(i)), image[at + i]) << i;
  // Status afterwards.
  Int13(0x0100, 0, 0);
  EXPECT_EQ(0, reg_ah);
}

TEST_F(DiskBios, DriveParametersAndTypes) {
  imageDiskList[0] = Open(MakeImage("a.img", 1440));
  uint16_t flags = Int13(0x0800, 0, 0x0000);
  EXPECT_FALSE(flags & FLAG_CF);
  EXPECT_EQ(0, reg_ax);
  EXPECT_EQ(4, reg_bl);
  // The limits are the highest numbers, not counts: CH 4Fh is cylinder 79 and CL 12h sector 18. DX
  // below gives head 1 in DH and one drive in DL.
  EXPECT_EQ(0x4f12, reg_cx);
  EXPECT_EQ(0x0101, reg_dx);
  flags = Int13(0x0800, 0, 0x0001);
  EXPECT_TRUE(flags & FLAG_CF);
  EXPECT_EQ(7, reg_ah);
  // 306 * 4 * 17 = 20808 sectors, two to the KB. AH=15h returns that count in CX:DX, 0000:5148h.
  imageDisk* hd = Open(MakeImage("hd.img", 306 * 4 * 17 / 2, false), true);
  hd->Set_Geometry(4, 306, 17, 512);
  imageDiskList[2] = hd;
  flags = Int13(0x1500, 0, 0x0080);
  EXPECT_FALSE(flags & FLAG_CF);
  EXPECT_EQ(3, reg_ah);
  EXPECT_EQ(0x0000, reg_cx);
  EXPECT_EQ(0x5148, reg_dx);
  Int13(0x1500, 0, 0x0000);
  EXPECT_EQ(1, reg_ah);
  flags = Int13(0x1500, 0, 0x0081);
  EXPECT_EQ(7, reg_ah);
  EXPECT_TRUE(flags & FLAG_CF);
  Int13(0x0800, 0, 0x0080);
  EXPECT_EQ(0x3151, reg_cx) << "cylinder 305: CH=31h, CL=40h|17";
  EXPECT_EQ(0x0301, reg_dx);
  updateDPT();
  // Vector 41h points to a data table, not to code. updateDPT has to run first, so that the table
  // carries the geometry set above.
  const PhysAddr dpt = Real2Phys(RealGetVec(0x41));
  EXPECT_EQ(306, phys_readw(dpt));
  EXPECT_EQ(4, phys_readb(dpt + 2));
  EXPECT_EQ(0xffff, phys_readw(dpt + 5));
  EXPECT_EQ(0xc0, phys_readb(dpt + 8));
  EXPECT_EQ(306, phys_readw(dpt + 0x0c));
  EXPECT_EQ(17, phys_readb(dpt + 0x0e));
}

TEST_F(DiskBios, WithoutImagesDriveTypeAndResetFollowTheDosDrives) {
  struct Case {
    uint8_t dl;
    BiosDosDrive dos;
    uint8_t ah;
    bool cf;
  } const cases[] = {
      {0x00, BiosDosDrive::None, 0x01, false}, {0x80, BiosDosDrive::Fixed, 0x03, false},
      {0x80, BiosDosDrive::None, 0xff, true},  {0x90, BiosDosDrive::Fixed, 0xff, true},
  };
  // Static, so that the lambda can read it without a capture; the loop changes it before each
  // call.
  static BiosDosDrive answer;
  for (const Case& c : cases) {
    answer = c.dos;
    BIOS_SetDosDriveQuery([](Bitu) { return answer; });
    const uint16_t flags = Int13(0x1500, 0, c.dl);
    EXPECT_EQ(c.ah, reg_ah) << int(c.dl);
    EXPECT_EQ(c.cf, (flags & FLAG_CF) != 0) << int(c.dl);
  }
  // Reset succeeds with nothing mounted and runs INT 0Eh for floppies.
  reg_ip = 0x100;
  uint16_t flags = Int13(0x0000, 0, 0x00);
  EXPECT_FALSE(flags & FLAG_CF);
  // Int13 leaves IP alone, so the step from 100h to 101h comes from the reset and is the sign of
  // its floppy path.
  EXPECT_EQ(0x101, reg_ip);
}

TEST_F(DiskBios, KillReadFailsTheNextReadOnce) {
  imageDiskList[0] = Open(MakeImage("a.img", 1440));
  // AH=17h only arms the flag. The first read uses it up, and the same read then succeeds.
  Int13(0x1700, 0, 0);
  uint16_t flags = Int13(0x0201, 0x0001, 0x0000);
  EXPECT_TRUE(flags & FLAG_CF);
  EXPECT_EQ(4, reg_ah);
  flags = Int13(0x0201, 0x0001, 0x0000);
  EXPECT_FALSE(flags & FLAG_CF);
}

TEST_F(DiskBios, GuestAddressesStayOnTheImage) {
  const std::string path = MakeImage("a.img", 1440);
  imageDiskList[0] = Open(path);
  // CX 4F12h with head 1 is the last sector, (79 * 2 + 1) * 18 + 17 = 2879 of 0 to 2879. A run of
  // two from there is refused, though its first sector exists. A count of 0 is a bad request
  // (01h), not a sector not found (04h).
  struct Case {
    const char* what;
    uint16_t ax, cx, dx;
    uint8_t ah;
  } const cases[] = {
      {"sector 0", 0x0201, 0x0000, 0x0000, 0x04},
      {"sector 19 of 18", 0x0201, 0x0013, 0x0000, 0x04},
      {"head 2 of 2", 0x0201, 0x0001, 0x0200, 0x04},
      {"cylinder 80 of 80", 0x0201, 0x5001, 0x0000, 0x04},
      {"a run past the last sector", 0x0202, 0x4f12, 0x0100, 0x04},
      {"a write past the end", 0x0302, 0x4f12, 0x0100, 0x04},
      {"no sectors", 0x0200, 0x0001, 0x0000, 0x01},
  };
  struct stat before{};
  stat(path.c_str(), &before);
  for (const Case& c : cases) {
    const uint16_t flags = Int13(c.ax, c.cx, c.dx);
    EXPECT_TRUE(flags & FLAG_CF) << c.what;
    EXPECT_EQ(c.ah, reg_ah) << c.what;
  }
  // Anything still buffered must reach the file, or growth would not show in its size.
  std::fflush(nullptr);
  struct stat after{};
  stat(path.c_str(), &after);
  EXPECT_EQ(before.st_size, after.st_size) << "the image never grows";
  // The last sector itself is fine.
  EXPECT_FALSE(Int13(0x0201, 0x4f12, 0x0100) & FLAG_CF);
}

TEST_F(DiskBios, DrivesWithoutAnImageSlotNeverReachTheList) {
  static BiosDosDrive answer = BiosDosDrive::Fixed;
  BIOS_SetDosDriveQuery([](Bitu) { return answer; });
  for (uint8_t dl : {0x82, 0x83}) {
    // Cleared for each drive, so the partition bytes left by the one before cannot satisfy the
    // checks.
    for (uint16_t i = 0; i < 512; i++) mem_writeb(0x20000 + i, 0);
    uint16_t flags = Int13(0x0201, 0x0001, dl);  // the boot sector: a fake MBR
    EXPECT_FALSE(flags & FLAG_CF) << int(dl);
    // 1BEh is the first partition entry, marked active by 80h, and 1C2h is its type byte. Only
    // sector 1 is answered like this; sector 2, writes, parameters and verify all fail.
    EXPECT_EQ(0x80, mem_readb(0x20000 + 0x1be));
    EXPECT_EQ(0x06, mem_readb(0x20000 + 0x1c2));
    flags = Int13(0x0201, 0x0002, dl);
    EXPECT_TRUE(flags & FLAG_CF) << int(dl);
    EXPECT_EQ(0xff, reg_ah);
    EXPECT_TRUE(Int13(0x0301, 0x0001, dl) & FLAG_CF);
    EXPECT_TRUE(Int13(0x0800, 0, dl) & FLAG_CF);
    EXPECT_TRUE(Int13(0x0400 | 1, 0x0001, dl) & FLAG_CF);
  }
}

TEST_F(DiskBios, ShortReadsGiveZerosAndBigSectorsAreRefused) {
  // A hard disk whose geometry is larger than its file.
  imageDisk* hd = Open(MakeImage("hd.img", 8, false), true);
  // 32 sectors make 16 KB over a file of 8 KB, so the file ends after sector 16, and sector 32
  // would start at byte 15872.
  hd->Set_Geometry(1, 1, 32, 512);
  imageDiskList[2] = hd;
  for (uint16_t i = 0; i < 512; i++) mem_writeb(0x20000 + i, 0xcc);
  uint16_t flags = Int13(0x0201, 0x0020, 0x0080);  // sector 32: past the file
  EXPECT_FALSE(flags & FLAG_CF);
  for (uint16_t i = 0; i < 512; i++) ASSERT_EQ(0, mem_readb(0x20000 + i)) << i;
  hd->Set_Geometry(1, 1, 4, 2048);
  flags = Int13(0x0201, 0x0001, 0x0080);
  EXPECT_TRUE(flags & FLAG_CF);
  EXPECT_EQ(0x01, reg_ah);
}

TEST_F(DiskBios, TheSwapListRotatesThroughTheDrives) {
  imageDisk* a = Open(MakeImage("a.img", 1440, false));
  imageDisk* b = Open(MakeImage("b.img", 1440, false));
  diskSwap[0] = a;
  diskSwap[1] = b;
  // The position names the entry for the first drive; the second takes the next one, wrapping
  // round, so 1 gives b and then a.
  swapPosition = 1;
  swapInDisks();
  EXPECT_EQ(b, imageDiskList[0]);
  EXPECT_EQ(a, imageDiskList[1]);
  swapInNextDisk(true);
  EXPECT_EQ(0, swapPosition);
  EXPECT_EQ(a, imageDiskList[0]);
  EXPECT_EQ(b, imageDiskList[1]);
  // Asking also clears the request, which is why the second call returns false.
  EXPECT_TRUE(getSwapRequest());
  EXPECT_FALSE(getSwapRequest());
  swapInNextDisk(false);
  EXPECT_EQ(0, swapPosition) << "a release does nothing";
  // The empty entry is passed over, so the search for the second drive's image comes back round to
  // a.
  diskSwap[1] = nullptr;
  swapInDisks();
  EXPECT_EQ(a, imageDiskList[0]);
  EXPECT_EQ(a, imageDiskList[1]) << "a single image goes into both drives";
}

}  // namespace
