// The CD-ROM extension: drives added at either end and removed, the device
// header in the guest's device chain, INT 2Fh 15xxh and the redirector
// check, driver requests with their cycle charge, IOCTL blocks, audio play,
// stop and resume on an audio image, and the volume descriptor, file names
// and directory walk of an ISO image made with xorriso.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cpu/cycles.h"
#include "cpu/regs.h"
#include "dos/dos_devices.h"
#include "dos/dos_mscdex.h"
#include "drives/cdrom_image.h"
#include "machine/mem.h"
#include "support/cd_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kSeg = DosMachine::kScratch;
const PhysAddr kBase = PhysMake(kSeg, 0);

class MscdexTest : public CdFixture {
protected:
  int last_result = -1;
  std::string Dir(const std::string& name) {
    fs::create_directories(tmp.file(name));
    return tmp.file(name) + "/";
  }
  uint8_t Add(char letter, const std::string& path) {
    uint8_t sub_unit = 0xee;
    last_result = MSCDEX_AddDrive(letter, path.c_str(), sub_unit);
    return sub_unit;
  }
  uint16_t Int2F(uint16_t ax) {
    reg_ax = ax;
    machine.UseScratchSegments();
    return machine.Int2F();
  }
  // A request header at kSeg:0000 for a sub-unit, its transfer area at
  // kSeg:0100; the status word the driver leaves.
  uint16_t Request(uint8_t sub_unit, uint8_t command, uint32_t start = 0, uint32_t count = 0, uint8_t mode = 0) {
    for (PhysAddr i = 0; i < 0x20; i++) mem_writeb(kBase + i, 0);
    mem_writeb(kBase + 1, sub_unit);
    mem_writeb(kBase + 2, command);
    if (command == 132) {
      mem_writed(kBase + 0x0e, start);
      mem_writed(kBase + 0x12, count);
    } else {
      mem_writew(kBase + 0x0e, 0x100);
      mem_writew(kBase + 0x10, kSeg);
      mem_writew(kBase + 0x12, uint16_t(count));
      mem_writed(kBase + 0x14, start);
      mem_writeb(kBase + 0x18, mode);
    }
    MSCDEX_DoRequest(kBase);
    return mem_readw(kBase + 3);
  }
  // An IOCTL input block (code and the bytes after it) through request 3.
  uint16_t IoctlInput(uint8_t sub_unit, std::vector<uint8_t> block) {
    for (PhysAddr i = 0; i < 0x20; i++) mem_writeb(kBase + 0x100 + i, 0);
    for (size_t i = 0; i < block.size(); i++) mem_writeb(kBase + 0x100 + PhysAddr(i), block[i]);
    return Request(sub_unit, 3);
  }
  uint8_t Out(PhysAddr offset) { return mem_readb(kBase + 0x100 + offset); }
  uint16_t HeaderSeg() { return mscdex->GetDeviceHeaderSeg(); }
};

TEST_F(MscdexTest, NothingAnswersBeforeTheFirstDrive) {
  reg_bx = 0x1234;
  Int2F(0x1500);
  EXPECT_EQ(reg_bx, 0x1234);  // passed through unhandled
  // The redirector's other functions are refused whether or not drives exist.
  const uint16_t flags = Int2F(0x1102);
  EXPECT_EQ(reg_ax, 0x0049);
  EXPECT_TRUE(Carry(flags));
}

TEST_F(MscdexTest, DrivesJoinAtEitherEnd) {
  EXPECT_EQ(Add('E', Dir("e")), 0);
  EXPECT_EQ(last_result, MSCDEX_DIRECTORY_ADDED);
  EXPECT_EQ(Add('D', Dir("d")), 0);  // in front
  EXPECT_EQ(Add('F', Dir("f")), 2);
  EXPECT_EQ(MSCDEX_GetSubUnit('D'), 0);
  EXPECT_EQ(MSCDEX_GetSubUnit('E'), 1);
  EXPECT_EQ(MSCDEX_GetSubUnit('F'), 2);
  Add('H', Dir("h"));
  EXPECT_EQ(last_result, MSCDEX_NOT_ADJACENT);
  for (char letter : {'C', 'B', 'A', 'G'}) {
    Add(letter, Dir(std::string(1, letter)));
    EXPECT_EQ(last_result, MSCDEX_DIRECTORY_ADDED) << letter;
  }
  Add('H', Dir("h"));
  EXPECT_EQ(last_result, MSCDEX_TOO_MANY_DRIVES);

  reg_cx = 0x7777;
  Int2F(0x1500);
  EXPECT_EQ(reg_bx, 7);
  EXPECT_EQ(reg_cx, 0);  // A:
  EXPECT_EQ(reg_al, 0xff);
  reg_bx = 0x10;
  Int2F(0x150d);
  for (int i = 0; i < 7; i++) EXPECT_EQ(mem_readb(kBase + 0x10 + PhysAddr(i)), i);
  reg_bx = 0x40;
  Int2F(0x1501);
  EXPECT_EQ(mem_readb(kBase + 0x40 + 5), 1);  // sub-unit of the second drive
  EXPECT_EQ(mem_readd(kBase + 0x41), RealMake(HeaderSeg(), 0));
  reg_cx = 3;
  Int2F(0x150b);
  EXPECT_EQ(reg_ax, 0x5ad8);
  EXPECT_EQ(reg_bx, 0xadad);
  reg_cx = 25;
  const uint16_t flags = Int2F(0x150b);
  EXPECT_EQ(reg_ax, 0);
  EXPECT_FALSE(Carry(flags));
  Int2F(0x150c);
  EXPECT_EQ(reg_bx, 0x0217);

  // The driver header sits at the end of the guest's device chain.
  bool found = false;
  RealSegOff at = dos_infoblock.GetDeviceChain();
  for (int i = 0; i < 50 && at != 0xffffffff; i++) {
    char name[9] = {};
    MEM_BlockRead(Real2Phys(at) + 10, name, 8);
    if (!strcmp(name, "MSCD001 ")) found = RealSeg(at) == HeaderSeg();
    at = mem_readd(Real2Phys(at));
  }
  EXPECT_TRUE(found);
  const PhysAddr header = PhysMake(HeaderSeg(), 0);
  EXPECT_EQ(mem_readb(header + 0x14), 1);  // A: + 1
  EXPECT_EQ(mem_readb(header + 0x15), 8);  // one more than the drives added
  EXPECT_EQ(mem_readw(header + 0x04), 0xc800);
}

TEST_F(MscdexTest, OnlyTheEndsAreRemoved) {
  Add('E', Dir("e"));
  Add('D', Dir("d"));
  Add('F', Dir("f"));
  EXPECT_FALSE(MSCDEX_RemoveDrive('E'));
  EXPECT_TRUE(MSCDEX_RemoveDrive('D'));
  EXPECT_EQ(MSCDEX_GetSubUnit('E'), 0);
  EXPECT_EQ(MSCDEX_GetSubUnit('F'), 1);
  EXPECT_EQ(mem_readb(PhysMake(HeaderSeg(), 0x14)), 'E' - 'A' + 1);
  EXPECT_TRUE(MSCDEX_RemoveDrive('F'));
  EXPECT_TRUE(MSCDEX_RemoveDrive('E'));
  EXPECT_FALSE(MSCDEX_RemoveDrive('E'));
  reg_cx = 0x4444;
  Int2F(0x1500);
  EXPECT_EQ(reg_bx, 0);
  EXPECT_EQ(reg_al, 0xff);
  EXPECT_EQ(reg_cx, 0x4444);
  EXPECT_EQ(mem_readw(PhysMake(HeaderSeg(), 0x06)), 0x1a);  // both entries on the RETF
  EXPECT_EQ(mem_readw(PhysMake(HeaderSeg(), 0x08)), 0x1a);
}

TEST_F(MscdexTest, ImagesStayInStepWithSubUnits) {
  const std::string bin(20 * 2352, '\0');
  for (const char* name : {"a", "b"}) {
    tmp.write(std::string(name) + ".bin", bin);
    tmp.write(std::string(name) + ".cue",
              "FILE " + std::string(name) + ".bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  }
  Add('D', tmp.file("a.cue"));
  ASSERT_EQ(last_result, MSCDEX_DRIVE_ADDED);
  Add('C', tmp.file("b.cue"));  // in front: the images move up
  ASSERT_NE(CDROM_Interface_Image::images[0], nullptr);
  ASSERT_NE(CDROM_Interface_Image::images[1], nullptr);
  EXPECT_EQ(CDROM_Interface_Image::images[0]->subUnit, 0);
  EXPECT_EQ(CDROM_Interface_Image::images[1]->subUnit, 1);
  CDROM_Interface_Image* d_image = CDROM_Interface_Image::images[1];
  EXPECT_TRUE(MSCDEX_RemoveDrive('C'));  // the first goes: the images move down
  EXPECT_EQ(CDROM_Interface_Image::images[0], d_image);
  EXPECT_EQ(d_image->subUnit, 0);
  EXPECT_EQ(CDROM_Interface_Image::images[1], nullptr);
}

TEST_F(MscdexTest, RedirectorCheckOnceADriveExists) {
  Add('D', Dir("d"));
  mem_writew(PhysMake(0x7000, 0xfff0), 0xdada);  // pushed by the caller before its INT
  Int2F(0x1100);
  EXPECT_EQ(reg_al, 0xff);
  EXPECT_EQ(mem_readw(PhysMake(0x7000, 0xfff0)), 0xadad);
}

TEST_F(MscdexTest, RequestsAndTheirStatusWords) {
  Add('D', Dir("d"));
  Add('E', Dir("e"));
  CPU_Cycles = 20000;
  EXPECT_EQ(Request(0, 128, 16, 3), 0x0100);
  EXPECT_EQ(CPU_Cycles, 5);
  CPU_Cycles = 30000;
  Request(1, 130, 16, 3);
  EXPECT_EQ(CPU_Cycles, 5424);
  EXPECT_EQ(Request(7, 128, 16, 1), 0x8002);   // no such sub-unit
  EXPECT_EQ(Request(200, 3), 0x8002);
  EXPECT_EQ(IoctlInput(0, {7, 1}), 0x0100);
  EXPECT_EQ(mem_readw(kBase + 0x102), 2352);
  EXPECT_EQ(IoctlInput(0, {7, 2}), 0x0103);  // code 3, no error bit: the last result was good
  EXPECT_EQ(IoctlInput(0, {0}), 0x0100);
  EXPECT_EQ(mem_readd(kBase + 0x101), RealMake(HeaderSeg(), 0));
  EXPECT_EQ(IoctlInput(0, {2}), 0x0103);
  // Blocks for a sub-unit without a drive answer with zeros, never a table
  // past its end.
  for (uint8_t code : {1, 4, 6, 8, 9, 11, 12, 14, 15}) {
    IoctlInput(6, {code, 0, 0xee, 0xee});
    EXPECT_NE(Out(0), 0xee) << int(code);
  }
  // Request 1510h names the drive; the sub-unit goes into the header.
  for (PhysAddr i = 0; i < 0x20; i++) mem_writeb(kBase + i, 0);
  mem_writeb(kBase + 2, 133);
  reg_cx = 4;  // E:
  reg_bx = 0;
  Int2F(0x1510);
  EXPECT_EQ(mem_readb(kBase + 1), 1);
  EXPECT_EQ(mem_readw(kBase + 3), 0x0100);
  reg_cx = 9;
  EXPECT_TRUE(Carry(Int2F(0x1510)));
  EXPECT_EQ(reg_ax, 0x000f);
  // The control channel of the MSCD001 device serves sub-unit 0.
  DOS_Device* device = nullptr;
  for (DOS_Device* d : Devices)
    if (d && d->IsName("MSCD001")) device = d;
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetInformation(), 0xc880);
  mem_writeb(kBase + 0x200, 7);
  mem_writeb(kBase + 0x201, 0);
  uint16_t count = 0;
  ASSERT_TRUE(device->ReadFromControlChannel(kBase + 0x200, 4, &count));
  EXPECT_EQ(count, 4);
  EXPECT_EQ(mem_readw(kBase + 0x202), 2048);
}

TEST_F(MscdexTest, PlayStopAndResume) {
  std::string bin;
  for (int i = 0; i < 600 * 588; i++) bin.append("\x10\x00\x20\x00", 4);
  tmp.write("audio.bin", bin);
  tmp.write("audio.cue", "FILE audio.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  Add('D', tmp.file("audio.cue"));
  ASSERT_EQ(last_result, MSCDEX_DRIVE_ADDED);
  EXPECT_EQ(Request(0, 132, 100, 300) & 0x0200, 0x0200);  // busy while playing
  IoctlInput(0, {15});
  EXPECT_EQ(Out(1), 0);  // not paused
  EXPECT_EQ(Out(5), (100 + 150) % 75);
  IoctlInput(0, {6});
  EXPECT_EQ(mem_readd(kBase + 0x101) & (1 << 10), 1u << 10);
  IoctlInput(0, {10});
  EXPECT_EQ(Out(1), 1);
  EXPECT_EQ(Out(2), 1);
  IoctlInput(0, {11, 1});
  EXPECT_EQ(Out(3), 2);  // track 1 starts at 00:02:00
  // The player moves on; the head follows it.
  CDROM_Interface_Image::CDAudioCallBack(588 * 10);
  IoctlInput(0, {1, 0});
  EXPECT_EQ(mem_readd(kBase + 0x102), 110u);
  IoctlInput(0, {12});
  EXPECT_EQ(Out(2), 0x01);  // track 1 in BCD
  // A first stop pauses at the position, a second ends the play.
  Request(0, 133);
  CMscdex::TDriveInfo& info = mscdex->Drive(0);
  EXPECT_TRUE(info.audioPaused);
  EXPECT_EQ(info.audioStart, 110u);
  EXPECT_EQ(info.audioLength, 300u);
  EXPECT_TRUE(CDROM_Interface_Image::player.isPaused);
  EXPECT_EQ(Request(0, 136) & 0x0200, 0x0200);  // resume: playing again
  EXPECT_FALSE(CDROM_Interface_Image::player.isPaused);
  Request(0, 133);
  Request(0, 133);
  EXPECT_FALSE(info.audioPaused);
  EXPECT_EQ(info.audioLength, 0u);
  Request(0, 136);  // a play of length 0
  EXPECT_EQ(CDROM_Interface_Image::player.targetFrame, CDROM_Interface_Image::player.currFrame);
  // Channel control: outputs 0 and 1 above 1 become 0 and 1.
  for (PhysAddr i = 0; i < 9; i++) mem_writeb(kBase + 0x100 + i, 0);
  const uint8_t block[] = {3, 7, 0x80, 9, 0xff, 2, 0, 3, 0};
  for (PhysAddr i = 0; i < sizeof(block); i++) mem_writeb(kBase + 0x100 + i, block[i]);
  EXPECT_EQ(Request(0, 12) & 0x80ff, 0);  // done, no error
  EXPECT_EQ(CDROM_Interface_Image::player.ctrlData.out[0], 0);
  EXPECT_EQ(CDROM_Interface_Image::player.ctrlData.out[1], 1);
  EXPECT_EQ(CDROM_Interface_Image::player.ctrlData.vol[0], 0x80);
  EXPECT_TRUE(CDROM_Interface_Image::player.ctrlUsed);
  IoctlInput(0, {4});
  EXPECT_EQ(Out(1), 0);
  EXPECT_EQ(Out(2), 0x80);
  // A disc without a file system: the directory walk fails, nothing ends.
  mem_writeb(kBase + 0x300, 2);
  MEM_BlockWrite(kBase + 0x301, "\\X", 2);
  reg_cx = 3;
  reg_si = kSeg;
  reg_di = 0x400;
  reg_bx = 0x300;
  EXPECT_TRUE(Carry(Int2F(0x150f)));
}

class MscdexIsoTest : public MscdexTest {
protected:
  std::string iso;
  void SetUp() override {
    MscdexTest::SetUp();
    fs::create_directories(tmp.file("src/GAMES"));
    tmp.write("src/GAMES/SETUP.EXE", "setup");
    iso = MakeIso("game.iso", tmp.file("src"), "-V \"GAME\"");
  }
  void PatchDescriptor(size_t offset, const std::string& bytes) {
    std::string image = tmp.read("game.iso");
    image.replace(16 * 2048 + offset, bytes.size(), bytes);
    tmp.write("game.iso", image);
  }
};

TEST_F(MscdexIsoTest, VolumeDescriptorAndFileNames) {
  PatchDescriptor(702, std::string(37, 'C'));
  PatchDescriptor(739, "ABSTRACT TXT" + std::string(25, ' '));
  Add('D', iso);
  ASSERT_EQ(last_result, MSCDEX_DRIVE_ADDED);
  char name[32];
  ASSERT_TRUE(MSCDEX_GetVolumeName(0, name));
  EXPECT_STREQ(name, "GAME");
  reg_cx = 3;
  reg_dx = 0;
  reg_bx = 0x800;
  EXPECT_FALSE(Carry(Int2F(0x1505)));
  EXPECT_EQ(reg_ax, 1);  // a standard volume descriptor
  EXPECT_EQ(mem_readb(kBase + 0x801), 'C');
  reg_cx = 3;
  reg_bx = 0x200;
  Int2F(0x1502);
  char text[64] = {};
  MEM_BlockRead(kBase + 0x200, text, 40);
  EXPECT_EQ(std::string(text), std::string(37, 'C'));
  reg_cx = 3;
  reg_bx = 0x200;
  Int2F(0x1503);
  MEM_BlockRead(kBase + 0x200, text, 40);
  EXPECT_STREQ(text, "ABSTRACT");  // up to the first blank
  reg_cx = 5;
  EXPECT_TRUE(Carry(Int2F(0x1505)));
  EXPECT_EQ(reg_ax, 0x15);
  // The medium: a change is seen once.
  EXPECT_TRUE(MSCDEX_HasMediaChanged(0));
  EXPECT_FALSE(MSCDEX_HasMediaChanged(0));
}

TEST_F(MscdexIsoTest, DirectoryEntriesByPath) {
  Add('D', iso);
  auto lookup = [&](const std::string& path, bool copy) {
    mem_writeb(kBase + 0x300, uint8_t(path.size()));
    MEM_BlockWrite(kBase + 0x301, path.data(), path.size());
    reg_cx = uint16_t(3 | (copy ? 0x100 : 0));
    reg_si = kSeg;
    reg_di = 0x400;
    reg_bx = 0x300;
    return Int2F(0x150f);
  };
  EXPECT_FALSE(Carry(lookup("\\GAMES\\SETUP.EXE", false)));
  EXPECT_EQ(reg_ax, 1);  // ISO 9660
  char id[16] = {};
  MEM_BlockRead(kBase + 0x400 + 33, id, 11);
  EXPECT_EQ(std::string(id, 11), "SETUP.EXE;1");
  EXPECT_FALSE(Carry(lookup("\\games\\setup.exe", true)));
  EXPECT_EQ(mem_readw(kBase + 0x405), 0x0800);
  EXPECT_EQ(mem_readd(kBase + 0x407), 5u);  // the data length
  MEM_BlockRead(kBase + 0x418, id, 11);
  EXPECT_EQ(std::string(id, 11), "SETUP.EXE;1");
  EXPECT_TRUE(Carry(lookup("\\GAMES\\NOPE.EXE", false)));
  EXPECT_EQ(reg_ax, 2);
  EXPECT_TRUE(Carry(lookup("\\NODIR\\SETUP.EXE", false)));
  EXPECT_EQ(reg_ax, 2);
}

}  // namespace
