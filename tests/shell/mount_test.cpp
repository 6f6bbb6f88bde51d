// MOUNT, IMGMOUNT and BOOT: the geometry strings and -freesize, directory
// and floppy mounts with their labels, unmounting, the move of Z:, FAT
// images (floppy, a hard disk sized from the image, raw BIOS disks) and
// BOOT's refusals and the boot of a boot sector.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bios/bios_disk.h"
#include "cpu/regs.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "drives/drive_fat.h"
#include "drives/drive_local.h"
#include "machine/mem.h"
#include "shell/program_boot.h"

#include <sys/stat.h>
#include "shell/program_imgmount.h"
#include "shell/program_mount.h"
#include "shell_fixture.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

namespace {

using testsupport::RunTool;
using testsupport::ShellQuote;

// The host file descriptors this process holds open.
size_t OpenDescriptors() {
  // The iterator's own open directory is counted too, so a result is only good for comparing with
  // another result of this function.
  size_t n = 0;
  for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) n++;
  return n;
}

TEST(MountGeometry, ParsesFourValues) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only when ok is true; the refused cases leave it empty.
    uint16_t v[4];
  };
  // Values missing from the text come out as 0, and a fifth value is ignored.
  const Case cases[] = {
      {"512,32,32765,16000", true, {512, 32, 32765, 16000}},
      {"512,64,65535,0", true, {512, 64, 65535, 0}},
      {"512,1", true, {512, 1, 0, 0}},
      {"", true, {0, 0, 0, 0}},
      {"1,2,3,4,5", true, {1, 2, 3, 4}},
      {"512,300,1,1", false, {}},     // a cluster holds at most 255 sectors
      {"70000,1,1,1", false, {}},     // past 16 bits
      {"512,1,-5,1", false, {}},
  };
  for (const Case& c : cases) {
    // Left uninitialised on purpose of the check below: the zeros expected for short strings have
    // to be written by the parser.
    uint16_t v[4];
    // The last argument, 255, is the upper limit for the second value.
    EXPECT_EQ(MOUNT_ParseGeometry(c.text, v, 255), c.ok) << c.text;
    if (!c.ok) continue;
    for (int i = 0; i < 4; i++) EXPECT_EQ(v[i], c.v[i]) << c.text << " value " << i;
  }
  uint16_t v[4];
  // Without that argument the second value may go past 255, so the 300 refused above is accepted
  // here.
  EXPECT_TRUE(MOUNT_ParseGeometry("512,300,1,1", v));  // IMGMOUNT: sectors per track
  EXPECT_EQ(v[1], 300);
}

TEST(MountGeometry, FreeSizeArithmetic) {
  struct Case {
    int size;
    bool floppy;
    const char* geometry;
  };
  // Hard disk sizes are in MB with 16 KB clusters, 64 to the MB: 100 gives 6,400 free. 1000 gives
  // 64,000, more than the usual total of 32,765, so the total becomes 64,010. 2000 would give
  // 128,000 and both values stop at 65,534. Floppy sizes are in KB with 512-byte clusters: 720
  // gives 1,440, and the total stays 2,880. A negative size counts as none.
  const Case cases[] = {
      {100, false, "512,32,32765,6400"},   {1000, false, "512,32,64010,64000"}, {2000, false, "512,32,65534,65534"},
      {5000, false, "512,32,65534,65534"},  // no wrap at 4096 MB
      {-3, false, "512,32,32765,0"},        {720, true, "512,1,2880,1440"},     {40000, true, "512,1,2880,65534"},
      {0, true, "512,1,2880,0"},
  };
  for (const Case& c : cases) EXPECT_EQ(MOUNT_FreeSizeGeometry(c.size, c.floppy), c.geometry) << c.size;
}

// Adds the three mounting programs and a temporary host directory to the shell fixture. Each
// helper runs one program with the given command tail and returns the text it printed; the tails
// start with a space, as they would after a typed command name.
class MountTest : public ShellTest {
protected:
  // The BIOS disk table and the swap list are global and would carry images into the next test.
  // After BOOT one image can stand in both, so both are walked, and each slot is cleared before
  // its image is released. This body runs before the temporary directory member is destroyed, so
  // the image files still exist at this point.
  ~MountTest() override {
    for (imageDisk*& disk : imageDiskList) {
      imageDisk* image = disk;
      disk = nullptr;
      if (image) FAT_ReleaseImage(image);
    }
    for (imageDisk*& disk : diskSwap) {
      imageDisk* image = disk;
      disk = nullptr;
      if (image) FAT_ReleaseImage(image);
    }
  }
  std::string Mount(const std::string& tail) { return RunProgram<MOUNT>(tail); }
  std::string Imgmount(const std::string& tail) { return RunProgram<IMGMOUNT>(tail); }
  std::string Boot(const std::string& tail) { return RunProgram<BOOT>(tail); }
  // Makes a formatted 1,440 KB floppy image and returns its host path. It uses EXPECT because
  // gtest's ASSERT macros need a function that returns void, so a failed mkfs.fat is reported but
  // the test goes on.
  std::string Floppy(const std::string& name) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(RunTool("mkfs.fat -C " + ShellQuote(path) + " 1440"));
    return path;
  }
  testsupport::TempDir dir;
};

TEST_F(MountTest, DirectoriesAndFloppies) {
  std::filesystem::create_directories(dir.file("x"));
  dir.write("x/FILE.TXT", "data");
  const std::string x = dir.file("x");
  EXPECT_EQ(Mount(" e " + x), "Drive E is mounted as local directory " + x + "/\r\n");
  // Stops the test here if the mount failed, as the next lines use the pointer. Drive numbers
  // count from A as 0, so E is 4.
  ASSERT_NE(Drives[4], nullptr);
  EXPECT_STREQ(Drives[4]->GetLabel(), "E_DRIVE");
  EXPECT_TRUE(DOS_FileExists("E:\\FILE.TXT"));
  EXPECT_EQ(Mount(" e " + x), "Drive E already mounted with local directory " + x + "/\r\n");
  uint16_t bytes = 0, total = 0, free_clusters = 0;
  uint8_t sectors = 0;
  Drives[4]->AllocationInfo(&bytes, &sectors, &total, &free_clusters);
  // The default number of free clusters when neither -size nor -freesize is given.
  EXPECT_EQ(free_clusters, 16000);

  EXPECT_EQ(Mount(" a " + x + " -t floppy -freesize 720"), "Drive A is mounted as local directory " + x + "/\r\n");
  Drives[0]->AllocationInfo(&bytes, &sectors, &total, &free_clusters);
  EXPECT_EQ(sectors, 1);
  // 720 KB in clusters of one 512-byte sector is 1,440 clusters.
  EXPECT_EQ(free_clusters, 1440);
  // F0h is the media byte of a floppy; fixed disks use F8h.
  EXPECT_EQ(Drives[0]->GetMediaByte(), 0xf0);
  EXPECT_STREQ(Drives[0]->GetLabel(), "A_FLOPPY");
  EXPECT_EQ(Mount(" f " + x + " -size 512,64,65535,0 -label GAMES"), "Drive F is mounted as local directory " + x + "/\r\n");
  Drives[5]->AllocationInfo(&bytes, &sectors, &total, &free_clusters);
  EXPECT_EQ(sectors, 64);
  EXPECT_STREQ(Drives[5]->GetLabel(), "GAMES");

  // Only the start of the usage text is spelled out; the captured whole then serves to compare the
  // other bad command lines.
  const std::string usage = Mount(" cc " + x);
  EXPECT_EQ(usage.rfind("Usage \033[34;1mMOUNT Drive-Letter Local-Directory", 0), 0u) << usage;
  EXPECT_EQ(Mount(" 1 " + x), usage);
  EXPECT_EQ(Mount(" g"), usage);
  // 999 sectors per cluster is over the limit of 255, and a bad geometry gets the usage text, not
  // a message of its own.
  EXPECT_EQ(Mount(" g " + x + " -size 512,999,1,1"), usage);
  EXPECT_EQ(Mount(" g " + x + "/missing"), "Directory " + x + "/missing doesn't exist.\r\n");
  EXPECT_EQ(Mount(" g " + x + "/FILE.TXT"), x + "/FILE.TXT isn't a directory\r\n");
  EXPECT_EQ(Mount(" g " + x + " -t zip"), "Illegal type zip\r\n");
  // -cd needs no drive letter or directory.
  EXPECT_EQ(Mount(" -cd"), "CDROMs found: 0\r\n");
  EXPECT_EQ(Mount(" g " + x + " -t overlay"),
            "A normal directory needs to be MOUNTed first before an overlay can be added on top.\r\n");
}

TEST_F(MountTest, WriteOverlays) {
  std::filesystem::create_directories(dir.file("base/sub"));
  std::filesystem::create_directories(dir.file("over"));
  dir.write("base/OLD.TXT", "old");
  const std::string base = dir.file("base"), over = dir.file("over");
  Mount(" e " + base);
  // Leaves the root before the overlay goes on, to show that the drive put in E's place takes over
  // the current directory as well as the label.
  ASSERT_TRUE(DOS_ChangeDir("E:\\SUB"));
  EXPECT_EQ(Mount(" e " + over + " -t overlay"), "Overlay " + over + "/ on drive E mounted.\r\n");
  EXPECT_STREQ(Drives[4]->working_dir, "SUB");
  EXPECT_STREQ(Drives[4]->GetLabel(), "E_DRIVE");
  uint16_t handle = 0;
  ASSERT_TRUE(DOS_CreateFile("E:\\NEW.TXT", 0, &handle));
  DOS_CloseFile(handle);
  // Writes land in the overlay directory only, while OLD.TXT is still read through from the base.
  EXPECT_TRUE(std::filesystem::exists(over + "/NEW.TXT"));
  EXPECT_FALSE(std::filesystem::exists(base + "/NEW.TXT"));
  EXPECT_TRUE(DOS_FileExists("E:\\OLD.TXT"));
  EXPECT_EQ(Mount(" e " + base + " -t overlay"), "The overlay directory can not be the same as underlying drive.\r\n");
}

TEST_F(MountTest, ListingAndUnmounting) {
  std::filesystem::create_directories(dir.file("x"));
  Mount(" e " + dir.file("x"));
  const std::string list = Mount("");
  EXPECT_EQ(list.rfind("The currently mounted drives are:\r\nDrive  Type", 0), 0u) << list;
  EXPECT_NE(list.find("E      local directory " + dir.file("x") + "/"), std::string::npos) << list;
  EXPECT_NE(list.find("E_DRIVE"), std::string::npos) << list;
  // Makes E the current drive, so that removing it has to move the default elsewhere: to 25, the
  // built-in Z:.
  DOS_SetDrive(4);
  EXPECT_EQ(Mount(" -u e"), "Drive E has successfully been removed.\r\n");
  EXPECT_EQ(Drives[4], nullptr);
  EXPECT_EQ(DOS_GetDefaultDrive(), 25);
  EXPECT_EQ(Mount(" -u e"), "Drive E isn't mounted.\r\n");
  EXPECT_EQ(Mount(" -u z"), "Virtual Drives can not be unMOUNTed.\r\n");
  EXPECT_EQ(Mount(" -u 9"), "Drive 9 isn't mounted.\r\n");
}

TEST_F(MountTest, MovingTheBuiltInDrive) {
  // The global pointer borrows the fixture's shell for this test. It is cleared at the end because
  // the shell does not outlive the fixture.
  first_shell = shell.get();
  DOS_SetDrive(25);
  // The second entry shows that only the part naming Z: is rewritten.
  shell->SetEnv("PATH", "Z:\\;C:\\BIN");
  EXPECT_EQ(Mount(" -z y"), "");
  EXPECT_EQ(ZDRIVE_NUM, 24u);
  EXPECT_EQ(Drives[25], nullptr);
  EXPECT_NE(Drives[24], nullptr);
  EXPECT_EQ(Env("PATH"), "Y:\\;C:\\BIN");
  EXPECT_EQ(Env("COMSPEC"), "Y:\\COMMAND.COM");
  EXPECT_EQ(DOS_GetDefaultDrive(), 24);
  // Once moved, -z is no longer an option.
  EXPECT_EQ(Mount(" -z x").rfind("Usage", 0), 0u);
  // Back to Z: for the tests that follow.
  Drives[25] = Drives[24];
  // The drive was just put back under Z:, so this slot must be cleared, or one object would stand
  // under two letters. ZDRIVE_NUM is global too and has to match.
  Drives[24] = nullptr;
  ZDRIVE_NUM = 25;
  first_shell = nullptr;
}

TEST_F(MountTest, FatImages) {
  const std::string one = Floppy("one.img"), two = Floppy("two.img");
  ASSERT_TRUE(RunTool("mlabel -i " + ShellQuote(one) + " ::DISKONE"));
  ASSERT_TRUE(RunTool("echo hi > " + ShellQuote(dir.file("hi.txt")) + " && mcopy -i " + ShellQuote(two) + " " +
                      ShellQuote(dir.file("hi.txt")) + " ::HI.TXT"));
  // Several images may be given for one letter; the message joins them with "; ".
  EXPECT_EQ(Imgmount(" a " + one + " " + two + " -t floppy"), "Drive A is mounted as " + one + "; " + two + "\r\n");
  ASSERT_NE(Drives[0], nullptr);
  ASSERT_NE(imageDiskList[0], nullptr);
  // The BIOS disk table and the drive share one image object, the first of the two images.
  EXPECT_EQ(imageDiskList[0], static_cast<fatDrive*>(Drives[0])->disk_image);
  // A letter in use is refused, even for an image it already holds.
  EXPECT_EQ(Imgmount(" a " + one + " -t floppy"), "Drive already mounted at that letter.\r\n");
  // The image is released with the drive.
  EXPECT_EQ(Mount(" -u a"), "Drive A has successfully been removed.\r\n");
  EXPECT_EQ(imageDiskList[0], nullptr);

  EXPECT_EQ(Imgmount(" b"), "Must specify file-image to mount.\r\n");
  EXPECT_EQ(Imgmount(" bb " + one), "Must specify drive letter to mount image at.\r\n");
  EXPECT_EQ(Imgmount(" b " + dir.path()),
            "To mount directories, use the \033[34;1mMOUNT\033[0m command, not the \033[34;1mIMGMOUNT\033[0m command.\r\n");
  EXPECT_EQ(Imgmount(" b " + one + " -t zip"), "Type \"zip\" is unsupported. Specify \"hdd\" or \"floppy\" or\"iso\".\r\n");
  EXPECT_EQ(Imgmount(" b " + one + " -fs ntfs"), "Format \"ntfs\" is unsupported. Specify \"fat\" or \"iso\" or \"none\".\r\n");
  EXPECT_EQ(Imgmount(" b /nowhere/x.img"), "The image must be on a host or local drive.\r\n");
  // 100 bytes is less than one 512-byte sector, so there is no boot sector to read.
  dir.write("small.img", std::string(100, 'x'));
  EXPECT_EQ(Imgmount(" b " + dir.file("small.img") + " -t floppy"), "Can't create drive from file.\r\n");
  // The refused mounts above must leave the letter free.
  EXPECT_EQ(Drives[1], nullptr);
}

TEST_F(MountTest, HardDiskImagesSizedFromTheImage) {
  // A partition table and a FAT16 volume from sector 63, 20,160 sectors in all.
  const std::string volume = dir.file("vol.img");
  // 10,048 blocks of 1 KB make the 20,096 sectors entered as the partition's length below.
  ASSERT_TRUE(RunTool("mkfs.fat -F 16 -C " + ShellQuote(volume) + " 10048"));
  std::ifstream in(volume, std::ios::binary);
  // Sector 0 holds the partition table and the rest of the first 63 sectors stays zero, which puts
  // the volume at sector 63.
  std::string image(63 * 512, '\0');
  // The first partition entry starts at byte 446: 80h marks it active, and type 06h at offset 4 is
  // FAT16.
  image[446] = char(0x80);
  image[446 + 4] = 0x06;
  const uint32_t start = 63, count = 20096;
  // Start sector and sector count are stored low byte first, at offsets 8 and 12 of the entry.
  for (int i = 0; i < 4; i++) {
    image[446 + 8 + i] = char(start >> (8 * i));
    image[446 + 12 + i] = char(count >> (8 * i));
  }
  // The 55h AAh signature closes the sector.
  image[510] = 0x55;
  image[511] = char(0xaa);
  image += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 63 + 20,096 is 20,159 sectors; one more makes 20,160, which is exactly 20 cylinders of 16
  // heads by 63 sectors.
  image.resize(20160 * 512);
  const std::string hd = dir.file("hd.img");
  std::ofstream(hd, std::ios::binary) << image;
  EXPECT_EQ(Imgmount(" c " + hd), "Drive already mounted at that letter.\r\n");
  delete Drives[2];  // the memory drive makes room
  // Clearing the slot after the delete frees the letter and leaves no dangling pointer for
  // IMGMOUNT to find.
  Drives[2] = nullptr;
  EXPECT_EQ(Imgmount(" c " + hd), "Drive C is mounted as " + hd + "\r\n");
  ASSERT_NE(imageDiskList[2], nullptr);
  uint32_t heads, cylinders, sectors, size;
  imageDiskList[2]->Get_Geometry(&heads, &cylinders, &sectors, &size);
  EXPECT_EQ(heads, 16u);
  EXPECT_EQ(cylinders, 20u);
  EXPECT_EQ(sectors, 63u);
  // 20,000 sectors divided by 1,008 per cylinder is not a whole number, so no geometry can be
  // worked out from the size.
  image.resize(20000 * 512);
  std::ofstream(dir.file("odd.img"), std::ios::binary) << image;
  // The image opened to find the size is closed again, on a refusal too.
  const size_t open_before = OpenDescriptors();
  EXPECT_EQ(Imgmount(" e " + dir.file("odd.img")),
            "Could not extract drive geometry from image.\r\nUse parameter -size bps,spc,hpc,cyl to specify the geometry.\r\n");
  dir.write("tiny.img", std::string(100, 'x'));
  // A file shorter than a sector gets the loading message rather than the geometry one.
  EXPECT_EQ(Imgmount(" e " + dir.file("tiny.img")),
            "Could not load image file.\r\nCheck that the path is correct and the image is accessible.\r\n");
  // 70000 does not fit in 16 bits, and a -size that fails to parse ends in the same message as an
  // odd image size.
  EXPECT_EQ(Imgmount(" e " + hd + " -size 512,63,16,70000"),
            "Could not extract drive geometry from image.\r\nUse parameter -size bps,spc,hpc,cyl to specify the geometry.\r\n");
  EXPECT_EQ(OpenDescriptors(), open_before);
  EXPECT_EQ(Mount(" -u c"), "Drive C has successfully been removed.\r\n");
  EXPECT_EQ(Imgmount(" c " + hd), "Drive C is mounted as " + hd + "\r\n");
  EXPECT_EQ(OpenDescriptors(), open_before);  // C: holds its own image, as before
}

// SUBST composes a MOUNT line with the host path in double quotes: a host
// path holding a double quote is refused rather than spliced in.
TEST_F(MountTest, SubstRefusesAHostPathWithAQuote) {
  // Two host trees that differ only in the quote in the directory name, so that the quote alone
  // decides the outcome.
  for (const char* name : {"plain", "q\"x"}) {
    std::filesystem::create_directories(dir.file(std::string(name) + "/SUB"));
    dir.write(std::string(name) + "/SUB/IN.TXT", "in");
  }
  // A plain path reaches the MOUNT command (not a program of this fixture).
  ASSERT_EQ(Mount(" e " + dir.file("plain")), "Drive E is mounted as local directory " + dir.file("plain") + "/\r\n");
  EXPECT_EQ(Capture("subst x: e:\\sub"), "Illegal command: MOUNT.\r\n");

  Mount(" -u e");
  delete Drives[4];
  // Built directly, without a MOUNT command line, to get a drive whose host path contains the
  // quote. The path ends in a slash, like those MOUNT reports.
  Drives[4] = new localDrive((dir.file("q\"x") + "/").c_str(), 512, 32, 32765, 16000, 0xf8);
  const std::string refused = Capture("subst x: e:\\sub");
  EXPECT_EQ(refused.rfind("SUBST failed.", 0), 0u) << refused;
  // 23 is X:, the letter SUBST was asked for.
  EXPECT_EQ(Drives[23], nullptr);
}

TEST_F(MountTest, RawBiosDisksKeepImagesADriveHolds) {
  const std::string one = Floppy("one.img"), two = Floppy("two.img");
  ASSERT_TRUE(RunTool("echo hi > " + ShellQuote(dir.file("hi.txt")) + " && mcopy -i " + ShellQuote(one) + " " +
                      ShellQuote(dir.file("hi.txt")) + " ::HI.TXT"));
  EXPECT_EQ(Imgmount(" a " + one + " -t floppy"), "Drive A is mounted as " + one + "\r\n");
  // Kept to look at the image after the table slot has been given to another one.
  imageDisk* held = imageDiskList[0];
  ASSERT_NE(held, nullptr);
  // Replacing BIOS disk 0 must not close the image drive A: still reads.
  EXPECT_EQ(Imgmount(" 0 " + two + " -fs none"), "Drive number 0 mounted as " + two + "\r\n");
  EXPECT_NE(imageDiskList[0], held);
  EXPECT_NE(held->diskimg, nullptr);
  EXPECT_TRUE(DOS_FileExists("A:\\HI.TXT"));
  // With -fs none the target is a BIOS disk number from 0 to 3, so 4 is refused.
  EXPECT_EQ(Imgmount(" 4 " + two + " -fs none"),
            "Must specify drive number (0 or 3) to mount image at (0,1=fda,fdb;2,3=hda,hdb).\r\n");
  dir.write("big.img", std::string(3000 * 1024, '\0'));
  // A raw hard disk image gets no geometry worked out from this file, so -size is required.
  EXPECT_NE(Imgmount(" 2 " + dir.file("big.img") + " -fs none").find("Must specify drive geometry"), std::string::npos);
  EXPECT_EQ(Imgmount(" 2 " + dir.file("big.img") + " -fs none -size 512,63,16,6"),
            "Drive number 2 mounted as " + dir.file("big.img") + "\r\n");
  // The unmount of BIOS disk 0 only.
  Mount(" -u a");
  // Slot 0 ends up empty although it held the second image, not the one drive A: was mounted from.
  EXPECT_EQ(imageDiskList[0], nullptr);
}

TEST_F(MountTest, BootRefusesAndBoots) {
  const std::string usage = Boot("");
  EXPECT_EQ(usage.rfind("This command boots Vorlen from either a floppy or hard disk image.", 0), 0u);
  // A letter alone, with no floppy image loaded, gets the usage text.
  EXPECT_EQ(Boot(" -l b"), usage);
  // C: is a drive in memory here, with no image in the BIOS disk table to boot from.
  EXPECT_EQ(Boot(" -l c"), "Unable to boot off of drive C");
  EXPECT_EQ(Boot(" /nowhere/x.img"), "Opening image file: /nowhere/x.img\r\nCannot open /nowhere/x.img");
  // A boot sector that would run the guest: it lands at 0000:7C00 with the
  // registers a PC BIOS leaves.
  std::string sector(1474560, '\0');
  // EB FE is a jump to itself. Read back as a little-endian word at 0000:7C00 it gives FEEBh,
  // which proves the sector was loaded.
  sector[0] = char(0xeb);
  sector[1] = char(0xfe);
  sector[510] = 0x55;
  sector[511] = char(0xaa);
  dir.write("boot.img", sector);
  const std::string out = Boot(" " + dir.file("boot.img"));
  EXPECT_EQ(out, "Opening image file: " + dir.file("boot.img") + "\r\nBooting from drive A...\r\n");
  EXPECT_EQ(mem_readw(0x7c00), 0xfeeb);
  // BOOT only sets up memory and registers in this test; the loop in the sector is not waited for,
  // and IP still points at its first byte.
  EXPECT_EQ(SegValue(cs), 0);
  EXPECT_EQ(reg_ip, 0x7c00);
  EXPECT_EQ(SegValue(ss), 0x7000);
  EXPECT_EQ(reg_sp, 0x100);
  EXPECT_EQ(reg_bx, 0x7c00);
  EXPECT_EQ(reg_cx, 1);
  EXPECT_EQ(reg_dx, 0);
  // Address 4 holds the vector of interrupt 1, four bytes per vector.
  EXPECT_EQ(mem_readd(0x04), RealMake(0xf000, 0xff53));
  // BOOT enters the image in the swap list and as BIOS disk 0; the two point at the same object.
  EXPECT_NE(diskSwap[0], nullptr);
  EXPECT_EQ(imageDiskList[0], diskSwap[0]);
  // The images of the first boot are still loaded, and BOOT does not replace them.
  EXPECT_EQ(Boot(" " + dir.file("boot.img")), "Floppy image(s) already mounted.\r\n");
  // BIOS disk 0 replaced by IMGMOUNT: the swap list's image stays open.
  imageDisk* swapped = diskSwap[0];
  const std::string two = Floppy("two.img");
  EXPECT_EQ(Imgmount(" 0 " + two + " -fs none"), "Drive number 0 mounted as " + two + "\r\n");
  EXPECT_EQ(diskSwap[0], swapped);
  EXPECT_NE(swapped->diskimg, nullptr);
}

// A floppy whose boot sector claims FFFFFFFFh sectors: IMGMOUNT refuses it
// with its message, and DIR on that letter finds no drive (it no longer
// walks billions of FAT entries past the end of the file).
TEST_F(MountTest, AVolumeLargerThanItsImageIsRefused) {
  const std::string bad = Floppy("bad.img");
  {
    std::fstream f(bad, std::ios::in | std::ios::out | std::ios::binary);
    // Offset 19 holds the 16-bit sector count. Zero there means that the 32-bit count at offset 32
    // applies, and that one is then set to its maximum.
    f.seekp(19);
    // The explicit length is needed because the bytes are zeros, which would end a C string at
    // once.
    f.write("\0\0", 2);
    f.seekp(32);
    f.write("\xff\xff\xff\xff", 4);
  }
  EXPECT_EQ(Imgmount(" a " + bad + " -t floppy"), "Can't create drive from file.\r\n");
  EXPECT_EQ(Drives[0], nullptr);
  EXPECT_EQ(Capture("dir a:"), "Illegal Path.\r\n");
  // A sound image mounts at the same letter afterwards, so the refusal left nothing behind in A:.
  EXPECT_EQ(Imgmount(" a " + Floppy("good.img") + " -t floppy"), "Drive A is mounted as " + dir.file("good.img") + "\r\n");
}

// A FIFO named as an image: IMGMOUNT's own probes and BOOT refuse it at once
// instead of blocking the host in a read that no writer will ever answer.
TEST_F(MountTest, AFifoIsNoImage) {
  ASSERT_EQ(mkfifo(dir.file("fifo.img").c_str(), 0600), 0);
  const std::string fifo = dir.file("fifo.img");
  const std::string refused =
      "Could not load image file.\r\nCheck that the path is correct and the image is accessible.\r\n";
  // Remembers whatever the slot held, so the check below shows the refusal left it unchanged.
  imageDisk* const disk2 = imageDiskList[2];
  EXPECT_EQ(Imgmount(" 2 " + fifo + " -fs none"), refused);
  EXPECT_EQ(imageDiskList[2], disk2);
  // Without -size the hard disk path has to look at the file to find its size, a different route
  // from the raw mount above.
  EXPECT_EQ(Imgmount(" e " + fifo + " -t hdd"), refused);
  EXPECT_EQ(Drives[4], nullptr);
  EXPECT_EQ(Boot(" " + fifo), "Opening image file: " + fifo + "\r\nCannot open " + fifo);
}

}  // namespace
