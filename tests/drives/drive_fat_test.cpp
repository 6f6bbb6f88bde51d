// FAT image drives on images made at test time: floppies and partitioned
// hard disks from mkfs.fat filled with mtools, read and written through
// the kernel's file services and INT 25h/26h and checked back with mtools
// and fsck.fat; boot sectors built here for the cluster-count limits, old
// floppies, FAT12 entries across a sector end and volumes handled as FAT32;
// truncation, broken chains, full directories and files open across
// truncation and unmounting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bios/bios.h"
#include "cpu/regs.h"
#include "dos/dos_disk_access.h"
#include "drives/drive_fat.h"
#include "support/drive_fixture.h"
#include "machine/mem.h"
#include "support/host_tools.h"

namespace {

using testsupport::RunTool;
using testsupport::ShellQuote;
using testsupport::ToolOutput;

const std::string MTOOLS = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 ";

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, uint16_t(v));
  put16(b, at + 2, uint16_t(v >> 16));
}

struct BootFields {
  uint32_t total_sectors;
  uint8_t sectors_per_cluster = 1;
  uint16_t reserved = 1;
  uint8_t fats = 2;
  uint16_t sectors_per_fat;
  uint16_t root_entries = 224;
  uint16_t sectors_per_track = 36;
  uint16_t heads = 2;
  uint8_t media = 0xf0;
};

std::vector<uint8_t> boot_sector(const BootFields& f) {
  std::vector<uint8_t> b(512, 0);
  b[0] = 0xeb;
  b[1] = 0x3c;
  b[2] = 0x90;
  memcpy(&b[3], "VORLTEST", 8);
  put16(b, 11, 512);
  b[13] = f.sectors_per_cluster;
  put16(b, 14, f.reserved);
  b[16] = f.fats;
  put16(b, 17, f.root_entries);
  if (f.total_sectors < 0x10000) put16(b, 19, uint16_t(f.total_sectors));
  else put32(b, 32, f.total_sectors);
  b[21] = f.media;
  put16(b, 22, f.sectors_per_fat);
  put16(b, 24, f.sectors_per_track);
  put16(b, 26, f.heads);
  b[510] = 0x55;
  b[511] = 0xaa;
  return b;
}

void write_at(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  fseeko(f, offset, SEEK_SET);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

void sparse(const std::string& path, int64_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ftruncate(fileno(f), size), 0);
  fclose(f);
}

// A partition table entry (type 6) at slot `slot`.
std::vector<uint8_t> mbr(std::vector<std::pair<uint32_t, uint32_t>> partitions) {
  std::vector<uint8_t> b(512, 0);
  for (size_t i = 0; i < partitions.size(); i++) {
    b[446 + 16 * i + 4] = 6;
    put32(b, 446 + 16 * i + 8, partitions[i].first);
    put32(b, 446 + 16 * i + 12, partitions[i].second);
  }
  b[510] = 0x55;
  b[511] = 0xaa;
  return b;
}

class FatDriveTest : public DriveFixture {
protected:
  std::string image = tmp.file("disk.img");

  std::string mt(const std::string& args, const std::string& at = "") {
    bool ok = false;
    std::string out = ToolOutput(MTOOLS + args + " -i " + ShellQuote(image + at), &ok);
    EXPECT_TRUE(ok) << args;
    return out;
  }
  void put(const std::string& dos_name, const std::string& contents, const std::string& at = "") {
    tmp.write("put.tmp", contents);
    ASSERT_TRUE(RunTool(MTOOLS + "mcopy -o -i " + ShellQuote(image + at) + " " + ShellQuote(tmp.file("put.tmp")) +
                        " ::" + dos_name));
  }
  bool fsck_clean() { return RunTool("fsck.fat -n " + ShellQuote(image)); }
  fatDrive* MountImage(char letter, uint32_t spt = 0, uint32_t heads = 0, uint32_t cylinders = 0) {
    auto* drive = new fatDrive(image.c_str(), 512, spt, heads, cylinders, 0);
    EXPECT_TRUE(drive->mounted_ok);
    return Mount(letter, drive);
  }
  fatDrive* Floppy(const std::string& mkfs_options = "") {
    EXPECT_TRUE(RunTool("mkfs.fat " + mkfs_options + " -C " + ShellQuote(image) + " 1440"));
    return nullptr;
  }
};

TEST_F(FatDriveTest, FloppyFilledByMtoolsReadsThroughDos) {
  Floppy();
  mt("mmd ::GAMES");
  put("GAMES/SETUP.EXE", std::string(3000, 'S'));
  put("README.TXT", "read me");
  fatDrive* drive = MountImage('A');
  EXPECT_EQ(drive->fat_kind, FatKind::FAT12);
  EXPECT_EQ(drive->GetMediaByte(), 4);  // the BIOS type of a 1.44 MB floppy, not F0h
  EXPECT_EQ(std::string(drive->GetInfo()).rfind("fatDrive ", 0), 0u);
  EXPECT_EQ(ReadFile("A:\\README.TXT"), "read me");
  EXPECT_EQ(ReadFile("A:\\GAMES\\SETUP.EXE"), std::string(3000, 'S'));
  auto sub = Names("A:\\GAMES\\*.*");
  ASSERT_GE(sub.size(), 3u);
  EXPECT_EQ(sub[0], ".");  // a subdirectory lists "." and ".." first
  EXPECT_EQ(sub[1], "..");
  EXPECT_EQ(sub[2], "SETUP.EXE");
  uint16_t attr = 0;
  ASSERT_TRUE(drive->GetFileAttr("GAMES", &attr));
  EXPECT_EQ(attr & 0x10, 0x10);
  DOS_DTA dta(DOS_GetCurrentDTA());
  EXPECT_FALSE(drive->FindFirst("NOPE", dta, false));
  EXPECT_EQ(dos.errorcode, DOSERR_PATH_NOT_FOUND);
  uint16_t bytes, clusters, free;
  uint8_t sectors;
  ASSERT_TRUE(drive->AllocationInfo(&bytes, &sectors, &clusters, &free));
  EXPECT_EQ(bytes, 512);
  EXPECT_EQ(sectors, 1);
  EXPECT_EQ(clusters, drive->cluster_count);
  EXPECT_LT(free, clusters);
}

TEST_F(FatDriveTest, WritesLandInTheImageAsMtoolsSeesThem) {
  Floppy();
  put("OLD.TXT", "old");
  MountImage('A');
  std::string big;
  for (int i = 0; i < 5000; i++) big += char('a' + i % 26);
  ASSERT_TRUE(DOS_MakeDir("A:\\SAVES"));
  ASSERT_TRUE(WriteFile("A:\\SAVES\\SLOT1.SAV", big));
  ASSERT_TRUE(WriteFile("A:\\NEW.TXT", "new file"));
  ASSERT_TRUE(DOS_Rename("A:\\OLD.TXT", "A:\\SAVES\\OLD.TXT"));
  ASSERT_TRUE(DOS_UnlinkFile("A:\\NEW.TXT"));
  ASSERT_TRUE(DOS_MakeDir("A:\\EMPTY"));
  ASSERT_TRUE(DOS_RemoveDir("A:\\EMPTY"));
  EXPECT_FALSE(DOS_RemoveDir("A:\\SAVES"));  // not empty
  EXPECT_FALSE(DOS_Rename("A:\\SAVES", "A:\\SAVED"));  // directories are not renamed

  EXPECT_EQ(mt("mtype ::SAVES/SLOT1.SAV"), big);
  EXPECT_EQ(mt("mtype ::SAVES/OLD.TXT"), "old");
  std::string listing = mt("mdir -b -/ ::");
  EXPECT_NE(listing.find("::/SAVES/SLOT1.SAV"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("NEW.TXT"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("EMPTY"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("::/OLD.TXT"), std::string::npos) << listing;
  EXPECT_TRUE(fsck_clean());
  // Deleting and creating again reuses the free slot.
  ASSERT_TRUE(DOS_UnlinkFile("A:\\SAVES\\OLD.TXT"));
  ASSERT_TRUE(WriteFile("A:\\SAVES\\AGAIN.TXT", "again"));
  auto names = Names("A:\\SAVES\\*.*");
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "SLOT1.SAV", "AGAIN.TXT"}));
  EXPECT_TRUE(fsck_clean());
}

TEST_F(FatDriveTest, TruncationAndGrowthCountClusters) {
  Floppy();  // one 512-byte sector per cluster
  fatDrive* drive = MountImage('A');
  uint16_t bytes, clusters, free_before, free_now;
  uint8_t sectors;
  drive->AllocationInfo(&bytes, &sectors, &clusters, &free_before);
  ASSERT_TRUE(WriteFile("A:\\T.DAT", std::string(1000, 'x')));
  drive->AllocationInfo(&bytes, &sectors, &clusters, &free_now);
  EXPECT_EQ(free_before - free_now, 2);
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("A:\\T.DAT", OPEN_READWRITE, &handle));
  uint32_t pos = 600;
  DOS_SeekFile(handle, &pos, DOS_SEEK_SET);
  uint16_t count = 0;
  ASSERT_TRUE(DOS_WriteFile(handle, nullptr, &count));  // 600 bytes still need both clusters
  drive->AllocationInfo(&bytes, &sectors, &clusters, &free_now);
  EXPECT_EQ(free_before - free_now, 2);
  pos = 0;
  DOS_SeekFile(handle, &pos, DOS_SEEK_SET);
  ASSERT_TRUE(DOS_WriteFile(handle, nullptr, &count));
  drive->AllocationInfo(&bytes, &sectors, &clusters, &free_now);
  EXPECT_EQ(free_now, free_before);
  // Growth by a seek past the end: every cluster up to the position.
  pos = 4096;
  DOS_SeekFile(handle, &pos, DOS_SEEK_SET);
  count = 1;
  ASSERT_TRUE(DOS_WriteFile(handle, reinterpret_cast<const uint8_t*>("!"), &count));
  DOS_CloseFile(handle);
  drive->AllocationInfo(&bytes, &sectors, &clusters, &free_now);
  EXPECT_EQ(free_before - free_now, 9);
  std::string contents = mt("mtype ::T.DAT");
  ASSERT_EQ(contents.size(), 4097u);
  EXPECT_EQ(contents.back(), '!');
  EXPECT_TRUE(fsck_clean());
}

TEST_F(FatDriveTest, HandlesOfOneFileStayInStep) {
  Floppy();
  fatDrive* drive = MountImage('A');
  ASSERT_TRUE(WriteFile("A:\\SHARED.DAT", std::string(3000, 'a')));
  uint16_t reader, writer;
  ASSERT_TRUE(DOS_OpenFile("A:\\SHARED.DAT", OPEN_READWRITE, &reader));
  uint32_t pos = 2500;
  DOS_SeekFile(reader, &pos, DOS_SEEK_SET);
  // Truncation through a second handle (create) gives the clusters back;
  // the first handle must not write into them afterwards.
  ASSERT_TRUE(DOS_CreateFile("A:\\SHARED.DAT", 0, &writer));
  ASSERT_TRUE(WriteFile("A:\\OTHER.DAT", std::string(2000, 'o')));
  uint16_t count = 4;
  ASSERT_TRUE(DOS_WriteFile(reader, reinterpret_cast<const uint8_t*>("LAST"), &count));
  DOS_CloseFile(reader);
  DOS_CloseFile(writer);
  EXPECT_EQ(mt("mtype ::OTHER.DAT"), std::string(2000, 'o'));
  std::string shared = mt("mtype ::SHARED.DAT");
  ASSERT_EQ(shared.size(), 2504u);
  EXPECT_EQ(shared.substr(2500), "LAST");
  EXPECT_TRUE(fsck_clean());

  // A file deleted while open is neither read nor written any more.
  ASSERT_TRUE(DOS_OpenFile("A:\\OTHER.DAT", OPEN_READWRITE, &reader));
  ASSERT_TRUE(DOS_UnlinkFile("A:\\OTHER.DAT"));
  count = 4;
  EXPECT_FALSE(DOS_WriteFile(reader, reinterpret_cast<const uint8_t*>("GONE"), &count));
  DOS_CloseFile(reader);
  EXPECT_TRUE(fsck_clean());
  (void)drive;
}

TEST_F(FatDriveTest, FilesOfAnUnmountedDriveFailCleanly) {
  Floppy();
  put("A.TXT", "abc");
  fatDrive* drive = MountImage('A');
  DOS_File* file = nullptr;
  ASSERT_TRUE(drive->FileOpen(&file, "A.TXT", OPEN_READWRITE));
  Drives[0] = nullptr;
  EXPECT_EQ(drive->UnMount(), 0);
  uint8_t buffer[4];
  uint16_t count = 3;
  EXPECT_FALSE(file->Read(buffer, &count));
  count = 1;
  EXPECT_FALSE(file->Write(buffer, &count));
  uint32_t pos = 0;
  EXPECT_FALSE(file->Seek(&pos, 0));
  EXPECT_TRUE(file->Close());
  delete file;
}

TEST_F(FatDriveTest, PartitionedHardDisks) {
  struct DiskCase {
    const char* label;
    std::vector<std::pair<uint32_t, uint32_t>> table;
    uint32_t start;
  };
  const int64_t size = 20 << 20;
  const uint32_t sectors = uint32_t(size / 512);
  const DiskCase cases[] = {
      {"first entry", {{63, sectors - 63}}, 63},
      {"empty table", {}, 63},
      {"second entry", {{0, 0}, {2048, sectors - 2048}}, 2048},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::remove(image.c_str());
    sparse(image, size);
    write_at(image, 0, mbr(c.table));
    ASSERT_TRUE(RunTool("mkfs.fat -F 16 -g 16/63 --offset=" + std::to_string(c.start) + " " + ShellQuote(image)));
    if (!c.table.empty() && c.table[0].second) write_at(image, 0, mbr(c.table));
    const std::string at = "@@" + std::to_string(uint64_t(c.start) * 512);
    put("HD.TXT", "on the disk", at);
    fatDrive* drive = MountImage('C', 63, 16, sectors / (16 * 63));
    EXPECT_EQ(drive->partition_offset, c.start);
    EXPECT_EQ(drive->fat_kind, FatKind::FAT16);
    EXPECT_EQ(drive->GetMediaByte(), 0);
    EXPECT_EQ(ReadFile("C:\\HD.TXT"), "on the disk");
    ASSERT_TRUE(WriteFile("C:\\BACK.TXT", "written back"));
    EXPECT_EQ(mt("mtype ::BACK.TXT", at), "written back");
  }
}

TEST_F(FatDriveTest, AbsoluteSectorsThroughInt25And26) {
  Floppy();
  put("SECTOR.TXT", "x");
  MountImage('A');
  machine.UseScratchSegments();
  reg_al = 0;  // A:
  reg_cx = 1;
  reg_dx = 0;
  reg_bx = 0x100;
  machine.bios.Call(&DOS_25Handler);
  EXPECT_EQ(reg_ax, 0);
  uint8_t boot[512];
  MEM_BlockRead(PhysMake(DosMachine::kScratch, 0x100), boot, 512);
  EXPECT_EQ(memcmp(boot + 3, "mkfs.fat", 8), 0);
  // Write sector 2000 (a free data sector) and read it back from the file.
  for (int i = 0; i < 512; i++) mem_writeb(PhysMake(DosMachine::kScratch, 0x400) + PhysAddr(i), uint8_t(i * 3));
  reg_al = 0;
  reg_cx = 1;
  reg_dx = 2000;
  reg_bx = 0x400;
  machine.bios.Call(&DOS_26Handler);
  EXPECT_EQ(reg_ax, 0);
  std::string bytes = tmp.read("disk.img");
  ASSERT_GE(bytes.size(), 2001u * 512);
  for (int i = 0; i < 512; i++) { ASSERT_EQ(uint8_t(bytes[2000 * 512 + size_t(i)]), uint8_t(i * 3)) << i; }
}

// Boot sectors built here: where FAT12 ends and FAT16 begins, and where a
// FAT16-style volume is handled as FAT32.
TEST_F(FatDriveTest, FatKindByClusterCount) {
  struct KindCase {
    uint32_t clusters;
    FatKind kind;
  };
  for (const KindCase& c : {KindCase{4084, FatKind::FAT12}, KindCase{4085, FatKind::FAT16},
                            KindCase{65524, FatKind::FAT16}, KindCase{65525, FatKind::FAT32}}) {
    SCOPED_TRACE(c.clusters);
    BootFields f;
    const bool floppy = c.clusters < 5000;
    f.sectors_per_fat = uint16_t(c.clusters < 5000 ? 13 : (uint64_t(c.clusters + 2) * 4 + 511) / 512);
    f.sectors_per_track = floppy ? 36 : 63;
    f.heads = floppy ? 2 : 16;
    f.media = floppy ? 0xf0 : 0xf8;
    const uint32_t overhead = 1 + 2 * f.sectors_per_fat + 14;
    f.total_sectors = overhead + c.clusters;
    std::remove(image.c_str());
    if (floppy) {
      sparse(image, 2880 * 1024);
      write_at(image, 0, boot_sector(f));
      fatDrive* drive = MountImage('A');
      EXPECT_EQ(drive->cluster_count, c.clusters);
      EXPECT_EQ(drive->fat_kind, c.kind);
    } else {
      const uint32_t total = 63 + f.total_sectors + 100;
      sparse(image, int64_t(total) * 512);
      write_at(image, 0, mbr({{63, f.total_sectors}}));
      write_at(image, 63 * 512, boot_sector(f));
      fatDrive* drive = MountImage('C', 63, 16, total / (16 * 63) + 1);
      EXPECT_EQ(drive->cluster_count, c.clusters);
      EXPECT_EQ(drive->fat_kind, c.kind);
    }
  }
}

TEST_F(FatDriveTest, OldFloppiesWithoutABootSector) {
  struct OldCase {
    uint8_t media;
    uint32_t kb;
    bool mounts;
    uint32_t sectors;
  };
  for (const OldCase& c : {OldCase{0xfe, 160, true, 320}, OldCase{0xfc, 180, true, 360}, OldCase{0xff, 320, true, 640},
                           OldCase{0xfd, 360, true, 720}, OldCase{0xf7, 160, false, 0}}) {
    SCOPED_TRACE(int(c.media));
    std::remove(image.c_str());
    sparse(image, int64_t(c.kb) * 1024);
    write_at(image, 512, {c.media, 0xff, 0xff});  // the first FAT byte, no jump at sector 0
    auto* drive = new fatDrive(image.c_str(), 512, 0, 0, 0, 0);
    EXPECT_EQ(drive->mounted_ok, c.mounts);
    if (c.mounts) { EXPECT_EQ(drive->getSectorCount(), c.sectors); }
    delete drive;
  }
  // A bad boot sector whose reserved areas exceed its total does not mount.
  BootFields f;
  f.sectors_per_fat = 9;
  f.total_sectors = 10;
  std::remove(image.c_str());
  sparse(image, 1440 * 1024);
  f.sectors_per_track = 18;
  write_at(image, 0, boot_sector(f));
  auto* drive = new fatDrive(image.c_str(), 512, 0, 0, 0, 0);
  EXPECT_FALSE(drive->mounted_ok);
  delete drive;
}

// Floppies whose media byte once meant one sector per cluster keep the
// cluster size their boot sector gives when their FATs could not hold the
// clusters of smaller ones, and always with F8h, which mkfs.fat writes on
// unusual sizes (160 and 180 KB among them) and old DOS never wrote on a
// floppy; the old disks whose figures were wrong keep one sector per
// cluster.
TEST_F(FatDriveTest, FloppyClusterSizesFromTheBootSector) {
  struct SizeCase {
    uint32_t kb;
    uint32_t sectors_per_cluster;
    const char* geometry;
  };
  const std::string whole = [] {
    std::string text;
    for (int i = 0; text.size() < 300000; i++) text += "line " + std::to_string(i) + "\r\n";
    return text.substr(0, 300000);
  }();
  for (const SizeCase& c : {SizeCase{1000, 1, "-g 2/15"}, SizeCase{1000, 2, "-g 2/15"}, SizeCase{1000, 4, "-g 2/15"},
                            SizeCase{1200, 1, ""}, SizeCase{1200, 2, ""}, SizeCase{1200, 4, ""},
                            SizeCase{2880, 2, ""}, SizeCase{2880, 4, ""}, SizeCase{160, 4, "-g 1/8"},
                            SizeCase{180, 4, "-g 1/9"}, SizeCase{1000, 4, ""}, SizeCase{1000, 1, ""},
                            SizeCase{2000, 4, ""}}) {
    SCOPED_TRACE(std::to_string(c.kb) + " KB, " + std::to_string(c.sectors_per_cluster) + " sectors a cluster");
    const std::string big = whole.substr(0, std::min<size_t>(whole.size(), c.kb * 1024 / 3));
    std::remove(image.c_str());
    ASSERT_TRUE(RunTool("mkfs.fat -C -F 12 -M 0xf8 " + std::string(c.geometry) + " -s " +
                        std::to_string(c.sectors_per_cluster) + " " + ShellQuote(image) + " " + std::to_string(c.kb)));
    put("IN.TXT", big);
    fatDrive* drive = MountImage('A');
    uint16_t bytes, clusters, free_clusters;
    uint8_t sectors;
    ASSERT_TRUE(drive->AllocationInfo(&bytes, &sectors, &clusters, &free_clusters));
    EXPECT_EQ(sectors, c.sectors_per_cluster);
    const std::string read = ReadFile("A:\\IN.TXT");
    EXPECT_TRUE(read == big) << read.size() << " bytes read";
    ASSERT_TRUE(WriteFile("A:\\OUT.TXT", big.substr(1000)));
    ASSERT_TRUE(DOS_MakeDir("A:\\SUB"));
    ASSERT_TRUE(WriteFile("A:\\SUB\\SMALL.TXT", "small"));
    EXPECT_TRUE(mt("mtype ::OUT.TXT") == big.substr(1000));
    EXPECT_EQ(mt("mtype ::SUB/SMALL.TXT"), "small");
    EXPECT_TRUE(mt("mtype ::IN.TXT") == big);
    EXPECT_TRUE(fsck_clean());
  }
  // Old single-sided disks whose boot sector says two sectors a cluster.
  for (const uint8_t media : {uint8_t(0xfe), uint8_t(0xfc)}) {
    SCOPED_TRACE(int(media));
    BootFields f;
    f.media = media;
    f.sectors_per_cluster = 2;
    f.total_sectors = media == 0xfe ? 320 : 360;
    f.sectors_per_fat = media == 0xfe ? 1 : 2;
    f.root_entries = 64;
    f.sectors_per_track = media == 0xfe ? 8 : 9;
    f.heads = 1;
    std::remove(image.c_str());
    sparse(image, int64_t(f.total_sectors) * 512);
    std::vector<uint8_t> boot = boot_sector(f);
    memcpy(&boot[3], "IBM  2.0", 8);
    write_at(image, 0, boot);
    fatDrive* drive = MountImage('A');
    uint16_t bytes, clusters, free_clusters;
    uint8_t sectors;
    ASSERT_TRUE(drive->AllocationInfo(&bytes, &sectors, &clusters, &free_clusters));
    EXPECT_EQ(sectors, 1);
  }
}

// Directory entries carry the DOS clock: a new file, a truncated one and a
// file written and closed take its time; a file only read keeps its
// stamp, and open files report the modification time.
TEST_F(FatDriveTest, WritesStampEntriesWithTheDosClock) {
  Floppy();
  tmp.write("old.txt", "old contents");
  const struct timespec old_time[2] = {{915280496, 0}, {915280496, 0}};  // 1999-01-02 12:34:56 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, tmp.file("old.txt").c_str(), old_time, 0), 0);
  for (const char* name : {"KEEP.TXT", "EDIT.TXT", "REDO.TXT"})
    ASSERT_TRUE(RunTool(MTOOLS + "mcopy -m -i " + ShellQuote(image) + " " + ShellQuote(tmp.file("old.txt")) + " ::" +
                        name));
  MountImage('A');
  mem_writed(BIOS_TIMER, 534362);  // 08:09:10
  dos.date = {2005, 6, 7};
  const uint16_t clock_time = 8 << 11 | 9 << 5 | 10 / 2, clock_date = 25 << 9 | 6 << 5 | 7;
  auto stamp_of = [](const char* path) {
    uint16_t handle, time = 0, date = 0;
    EXPECT_TRUE(DOS_OpenFile(path, OPEN_READ, &handle)) << path;
    EXPECT_TRUE(DOS_GetFileDate(handle, &time, &date));
    DOS_CloseFile(handle);
    return std::make_pair(time, date);
  };
  const auto old_stamp = stamp_of("A:\\KEEP.TXT");
  EXPECT_NE(old_stamp.second, clock_date);
  EXPECT_EQ(ReadFile("A:\\KEEP.TXT"), "old contents");
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("A:\\EDIT.TXT", OPEN_READWRITE, &handle));
  uint16_t count = 3;
  ASSERT_TRUE(DOS_WriteFile(handle, reinterpret_cast<const uint8_t*>("new"), &count));
  ASSERT_TRUE(DOS_CloseFile(handle));
  ASSERT_TRUE(WriteFile("A:\\REDO.TXT", ""));  // created over the old file
  ASSERT_TRUE(WriteFile("A:\\MADE.TXT", "made"));
  EXPECT_EQ(stamp_of("A:\\KEEP.TXT"), old_stamp);
  for (const char* path : {"A:\\EDIT.TXT", "A:\\REDO.TXT", "A:\\MADE.TXT"})
    EXPECT_EQ(stamp_of(path), std::make_pair(clock_time, clock_date)) << path;
  const std::string listing = mt("mdir -a ::");
  EXPECT_NE(listing.find("2005-06-07   8:09"), std::string::npos) << listing;
  EXPECT_TRUE(fsck_clean());
}

// A file written just after midnight, before anything read the clock,
// carries the new day: the stamp takes the BIOS's midnight flag as a read
// of the clock does, and the date moves on once.
TEST_F(FatDriveTest, StampsAfterMidnightCarryTheNewDay) {
  Floppy();
  MountImage('A');
  dos.date = {2005, 6, 30};
  mem_writed(BIOS_TIMER, 1093);  // 00:01:00, the midnight not yet seen by DOS
  mem_writeb(BIOS_24_HOURS_FLAG, 1);
  ASSERT_TRUE(WriteFile("A:\LATE.TXT", "late"));
  ASSERT_TRUE(WriteFile("A:\LATER.TXT", "later"));
  const std::string listing = mt("mdir ::");
  EXPECT_NE(listing.find("2005-07-01   0:01"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("2005-06-30"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("2005-07-02"), std::string::npos) << listing;
  EXPECT_EQ(mem_readb(BIOS_24_HOURS_FLAG), 0);
}

// A volume must lie within its image: a boot sector claiming more sectors
// than the file holds is refused at mount, or every walk of the FAT would
// run past the end of the file, one read per entry.
TEST_F(FatDriveTest, VolumesReachingPastTheirImageDoNotMount) {
  struct SizeCase {
    const char* label;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> patches;  // into the mkfs.fat floppy
    bool mounts;
  };
  auto u16 = [](uint16_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
  auto u32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
  const SizeCase floppies[] = {
      {"the whole image", {}, true},
      {"FFFFFFFFh sectors in the 32-bit total", {{19, u16(0)}, {32, u32(0xffffffff)}}, false},
      {"one sector more than the image", {{19, u16(2881)}}, false},
      // Nine sectors a track in an image of eighteen: read track by track,
      // 1440 sectors end in cylinder 79, 2880 would need cylinder 159.
      {"720 KB laid out track by track", {{19, u16(1440)}, {24, u16(9)}}, true},
      {"a track-by-track layout past the image", {{24, u16(9)}}, false},
  };
  for (const SizeCase& c : floppies) {
    SCOPED_TRACE(c.label);
    std::remove(image.c_str());
    Floppy();
    for (const auto& [offset, bytes] : c.patches) write_at(image, int64_t(offset), bytes);
    auto* drive = new fatDrive(image.c_str(), 512, 0, 0, 0, 0);
    EXPECT_EQ(drive->mounted_ok, c.mounts);
    if (drive->mounted_ok) {
      uint16_t bytes, clusters, free_clusters;
      uint8_t sectors;
      ASSERT_TRUE(drive->AllocationInfo(&bytes, &sectors, &clusters, &free_clusters));
      EXPECT_EQ(free_clusters, clusters);
    }
    delete drive;
  }
  // A partition whose volume runs one sector past the end of the disk.
  const uint32_t sectors = 16 * 63 * 20;
  for (const uint32_t total : {sectors - 63, sectors - 62}) {
    SCOPED_TRACE(total);
    std::remove(image.c_str());
    sparse(image, int64_t(sectors) * 512);
    BootFields f;
    f.total_sectors = total;
    f.sectors_per_cluster = 4;
    f.sectors_per_fat = 20;
    f.sectors_per_track = 63;
    f.heads = 16;
    f.media = 0xf8;
    write_at(image, 0, mbr({{63, total}}));
    write_at(image, 63 * 512, boot_sector(f));
    auto* drive = new fatDrive(image.c_str(), 512, 63, 16, 20, 0);
    EXPECT_EQ(drive->mounted_ok, total == sectors - 63);
    delete drive;
  }
  // A FIFO is no image: refused at once, not waited on.
  ASSERT_EQ(mkfifo(tmp.file("fifo.img").c_str(), 0600), 0);
  auto* drive = new fatDrive(tmp.file("fifo.img").c_str(), 512, 0, 0, 0, 0);
  EXPECT_FALSE(drive->mounted_ok);
  delete drive;
}

TEST_F(FatDriveTest, Fat12EntryAtTheEndOfASectorReachesBothSectorsOfEveryCopy) {
  Floppy();
  fatDrive* drive = MountImage('A');
  // Cluster 341 (odd) starts at byte 341 + 170 = 511 of the first FAT sector.
  const uint32_t fat_start = 512;
  std::string before = tmp.read("disk.img");
  const uint8_t low_nibble = uint8_t(before[fat_start + 511]) & 0x0f;
  drive->setClusterValue(341, 0xabc);
  EXPECT_EQ(drive->getClusterValue(341), 0xabcu);
  EXPECT_EQ(drive->getClusterValue(340), 0u);
  EXPECT_EQ(drive->getClusterValue(342), 0u);
  std::string after = tmp.read("disk.img");
  const uint32_t fat_sectors = 9;
  for (uint32_t copy = 0; copy < 2; copy++) {
    const size_t at = fat_start + copy * fat_sectors * 512 + 511;
    EXPECT_EQ(uint8_t(after[at]), uint8_t(0xc0 | low_nibble)) << copy;
    EXPECT_EQ(uint8_t(after[at + 1]), 0xab) << copy;
  }
  drive->setClusterValue(341, 0);
  EXPECT_TRUE(fsck_clean());
}

TEST_F(FatDriveTest, BrokenChainsEndReadsAndWrites) {
  Floppy();
  put("LOOP.DAT", std::string(2048, 'l'));
  fatDrive* drive = MountImage('A');
  DOS_File* file = nullptr;
  ASSERT_TRUE(drive->FileOpen(&file, "LOOP.DAT", OPEN_READWRITE));
  auto* fat_file = static_cast<fatFile*>(file);
  const uint32_t first = fat_file->start_cluster;
  drive->setClusterValue(first + 1, first);  // the second cluster leads back to the first
  fat_file->length_bytes = 100000;           // and the entry claims far more
  std::vector<uint8_t> buffer(60000);
  uint16_t count = uint16_t(buffer.size());
  ASSERT_TRUE(file->Read(buffer.data(), &count));
  EXPECT_LE(count, 60000);
  drive->setClusterValue(first, 0xff0);  // outside the volume
  uint32_t pos = 5000;
  ASSERT_TRUE(file->Seek(&pos, 0));
  count = 10;
  EXPECT_TRUE(file->Write(buffer.data(), &count));
  EXPECT_FALSE(drive->appendCluster(first));
  EXPECT_EQ(drive->getAbsoluteSectFromChain(first, 5), 0u);
  delete file;
  // A directory cluster written into the DTA by a program is checked.
  DOS_DTA dta(DOS_GetCurrentDTA());
  dta.SetupSearch(0, 0x37, "????????.???");
  dta.SetDirIDCluster(0xfff0);
  dta.SetDirID(0);
  EXPECT_FALSE(drive->FindNext(dta));
}

TEST_F(FatDriveTest, MakeDirInAFullRootGivesItsClusterBack) {
  ASSERT_TRUE(RunTool("mkfs.fat -r 16 -C " + ShellQuote(image) + " 1440"));
  fatDrive* drive = MountImage('A');
  for (int i = 0; i < int(drive->name_cache.GetLabel()[0] ? 15 : 16); i++)
    ASSERT_TRUE(WriteFile(("A:\\F" + std::to_string(i) + ".TXT").c_str(), "f")) << i;
  uint16_t bytes, clusters, free_before, free_after;
  uint8_t sectors;
  drive->AllocationInfo(&bytes, &sectors, &clusters, &free_before);
  EXPECT_FALSE(DOS_MakeDir("A:\\NOROOM"));
  drive->AllocationInfo(&bytes, &sectors, &clusters, &free_after);
  EXPECT_EQ(free_after, free_before);
  uint16_t handle;
  EXPECT_FALSE(DOS_CreateFile("A:\\NOROOM.TXT", 0, &handle));
  EXPECT_TRUE(fsck_clean());
}

TEST_F(FatDriveTest, VolumesHandledAsFat32KeepBothHalvesOfFirstClusters) {
  BootFields f;
  const uint32_t clusters = 70000;
  f.sectors_per_fat = uint16_t((uint64_t(clusters + 2) * 4 + 511) / 512);
  f.sectors_per_track = 63;
  f.heads = 16;
  f.media = 0xf8;
  f.total_sectors = 1 + 2 * f.sectors_per_fat + 14 + clusters;
  const uint32_t total = 63 + f.total_sectors;
  sparse(image, int64_t(total) * 512);
  write_at(image, 0, mbr({{63, f.total_sectors}}));
  write_at(image, 63 * 512, boot_sector(f));
  // Clusters 2 to 65600 are taken already: the next file lands above 65535.
  std::vector<uint8_t> fat(size_t(f.sectors_per_fat) * 512, 0);
  for (uint32_t c = 0; c <= 65600; c++) put32(fat, c * 4, 0xffffffff);
  for (int copy = 0; copy < 2; copy++) write_at(image, (63 + 1 + int64_t(copy) * f.sectors_per_fat) * 512, fat);
  fatDrive* drive = MountImage('C', 63, 16, total / (16 * 63) + 1);
  ASSERT_EQ(drive->fat_kind, FatKind::FAT32);
  ASSERT_TRUE(DOS_MakeDir("C:\\HIGH"));
  ASSERT_TRUE(WriteFile("C:\\HIGH\\FILE.DAT", std::string(1500, 'h')));
  EXPECT_EQ(ReadFile("C:\\HIGH\\FILE.DAT"), std::string(1500, 'h'));
  EXPECT_EQ(Names("C:\\HIGH\\*.*"), (std::vector<std::string>{".", "..", "FILE.DAT"}));
  // The root entry of HIGH holds a cluster above 65535 in both halves.
  std::string bytes = tmp.read("disk.img");
  const size_t root = size_t(63 + 1 + 2 * f.sectors_per_fat) * 512;
  ASSERT_EQ(bytes.substr(root, 4), "HIGH");
  const uint32_t cluster = uint8_t(bytes[root + 26]) | uint8_t(bytes[root + 27]) << 8 |
                           uint32_t(uint8_t(bytes[root + 20])) << 16 | uint32_t(uint8_t(bytes[root + 21])) << 24;
  EXPECT_GT(cluster, 65535u);
}

// Long-name entries (attributes 0Fh) in front of a file are neither a
// label nor files, whatever a search asks for.
TEST_F(FatDriveTest, LongNameEntriesAreNoLabelsAndNoFiles) {
  ASSERT_TRUE(RunTool("mkfs.fat -n MYDISK -C " + ShellQuote(image) + " 1440"));
  tmp.write("long.tmp", "long");
  ASSERT_TRUE(RunTool("MTOOLS_SKIP_CHECK=1 mcopy -i " + ShellQuote(image) + " " + ShellQuote(tmp.file("long.tmp")) +
                      " '::A long file name.text'"));
  MountImage('A');
  std::vector<std::string> labels;
  for (const FoundEntry& e : Search("A:\\*.*", DOS_ATTR_VOLUME)) labels.push_back(e.name);
  EXPECT_EQ(labels, (std::vector<std::string>{"MYDISK"}));
  std::vector<std::string> all = Names("A:\\*.*", 0x3f);
  EXPECT_EQ(all.size(), 2u);  // the label and the file's short name
  EXPECT_TRUE(Has(all, "MYDISK"));
}

// A directory named like the volume label is the directory, not the label
// entry in front of it: RD removes the directory and keeps the label, and
// its attributes are a directory's.
TEST_F(FatDriveTest, ADirectoryNamedLikeTheLabelIsNotTheLabel) {
  ASSERT_TRUE(RunTool("mkfs.fat -n GAMES -C " + ShellQuote(image) + " 1440"));
  mt("mmd ::GAMES");
  MountImage('A');
  uint16_t attr = 0;
  ASSERT_TRUE(DOS_GetFileAttr("A:\\GAMES", &attr));
  EXPECT_EQ(attr, DOS_ATTR_DIRECTORY);
  ASSERT_TRUE(DOS_RemoveDir("A:\\GAMES"));
  EXPECT_EQ(mt("mdir -a ::").find("GAMES        <DIR>"), std::string::npos) << mt("mdir -a ::");
  EXPECT_NE(mt("mlabel -s ::").find("GAMES"), std::string::npos);
  EXPECT_TRUE(fsck_clean());
}

TEST_F(FatDriveTest, LabelSearchSetsTheLabel) {
  ASSERT_TRUE(RunTool("mkfs.fat -n MYDISK -C " + ShellQuote(image) + " 1440"));
  fatDrive* drive = MountImage('A');
  EXPECT_STREQ(drive->GetLabel(), "");
  DOS_DTA dta(DOS_GetCurrentDTA());
  ASSERT_TRUE(DOS_FindFirst("A:\\*.*", DOS_ATTR_VOLUME));
  EXPECT_STREQ(drive->GetLabel(), "MYDISK");
  // Files open with the error code that stood before (the lookup's search
  // ends with 18).
  put("X.TXT", "x");
  drive = MountImage('A');  // what mtools wrote after the mount needs a new one
  dos.errorcode = 77;
  DOS_File* file = nullptr;
  ASSERT_TRUE(drive->FileOpen(&file, "X.TXT", 0));
  EXPECT_EQ(dos.errorcode, 77);
  EXPECT_TRUE(file->Close());
  delete file;
}

}  // namespace
