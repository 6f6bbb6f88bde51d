// The FAT image volume: mount, sector addressing, the FAT and its chains.
#include "drives/drive_fat.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "dos/dos.h"
#include "runtime/cross.h"
#include "runtime/host.h"

namespace {

// An image of up to 2880 KB mounts as a floppy, without a partition table; a larger one is taken
// as a hard disk.
constexpr uint32_t FLOPPY_LIMIT_KB = 2880;
constexpr uint32_t FAT12_LIMIT = 0xff5;   // 4085 clusters
constexpr uint32_t FAT16_LIMIT = 0xfff5;  // 65525 clusters
// Marks the FAT cache as empty, so that the first LoadFatEntry reads from the image.
constexpr uint32_t NO_FAT_SECTOR = 0xffffffff;
// The partition start used when all four table entries have a sector count of zero.
constexpr uint32_t DEFAULT_PARTITION_START = 63;

// Every mounted FAT drive, for the images they hold.
std::set<fatDrive*> live_drives;
// Images handed in while something still held them.
std::set<imageDisk*> released_images;

// A drive counts as a holder as long as it is in live_drives with disk_image set, so a drive that
// gives its image up must leave the set first.
bool image_held(const imageDisk* image) {
  for (imageDisk* slot : imageDiskList)
    if (slot == image) return true;
  for (imageDisk* slot : diskSwap)
    if (slot == image) return true;
  for (const fatDrive* drive : live_drives)
    if (drive->disk_image == image) return true;
  return false;
}

void put_word(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// A boot sector for an old floppy without one, from its media byte.
void build_floppy_boot_sector(uint8_t* b, uint8_t media) {
  // The low two media bits choose the layout. FFh has both set: 8 sectors a track on two sides,
  // 640 sectors, 2 per cluster. FCh has neither: 9 sectors a track on one side, 360 sectors, 1 per
  // cluster.
  memset(b, 0, FAT_SECTOR);
  put_word(b + 11, 512);
  b[13] = 1;
  put_word(b + 14, 1);
  b[16] = 2;
  put_word(b + 17, 64);
  put_word(b + 19, 320);
  b[21] = media;
  put_word(b + 22, 1);
  put_word(b + 24, 8);
  put_word(b + 26, 1);
  if (!(media & 2)) {  // 9 sectors a track
    put_word(b + 19, 360);
    put_word(b + 22, 2);
    put_word(b + 24, 9);
  }
  if (media & 1) {  // double sided
    b[13] = 2;
    put_word(b + 17, 112);
    put_word(b + 26, 2);
    // Doubles whichever total was chosen above, so this must follow the 9-sector case: FDh gives
    // 360 * 2 = 720.
    put_word(b + 19, uint16_t((b[19] | b[20] << 8) * 2));
  }
  b[510] = 0x55;
  b[511] = 0xaa;
}

// Whether the FATs a boot sector gives have an entry for every cluster of
// its volume laid out with one sector per cluster.
bool fats_hold_single_sector_clusters(const uint8_t* b) {
  const uint32_t total = (b[19] | b[20] << 8) ? uint32_t(b[19] | b[20] << 8)
                                              : uint32_t(b[32] | b[33] << 8 | b[34] << 16 | uint32_t(b[35]) << 24);
  const uint32_t sectors_per_fat = b[22] | b[23] << 8;
  const uint64_t overhead = uint64_t(b[14] | b[15] << 8) + uint64_t(b[16]) * sectors_per_fat +
                            (uint32_t(b[17] | b[18] << 8) * 32 + FAT_SECTOR - 1) / FAT_SECTOR;
  // Stops here because the subtraction below is unsigned and would wrap.
  if (total <= overhead) return false;
  const uint64_t clusters = total - overhead;
  const uint64_t entry_bits = clusters < FAT12_LIMIT ? 12 : 16;
  // Cluster numbers start at 2, so the FAT needs two entries more than there are clusters. With
  // 320 sectors, 1 reserved, two FATs of 1 sector and 64 root entries (4 sectors), 313 clusters
  // remain; a FAT sector holds 4096 / 12 = 341 entries, enough for 315.
  return uint64_t(sectors_per_fat) * FAT_SECTOR * 8 / entry_bits >= clusters + 2;
}

}  // namespace

void FAT_ReleaseImage(imageDisk* image) {
  if (!image) return;
  // While a slot, swap entry or drive still holds the image nothing is freed; a later call, such
  // as the one from the last drive's destructor, does it.
  if (image_held(image)) {
    released_images.insert(image);
    return;
  }
  released_images.erase(image);
  if (image->diskimg) fclose(image->diskimg);
  delete image;
}

// ---------------------------------------------------------------- mount

fatDrive::fatDrive(const char* sysFilename, uint32_t bytesector, uint32_t cylsector, uint32_t headscyl,
                   uint32_t cylinders, uint32_t /*startSector*/) {
  // The image must open for writing too. This return and the others below leave mounted_ok false,
  // which is how the caller learns that there is no volume.
  image_file = fopen_regular_wrap(sysFilename, "rb+");
  if (!image_file) return;
  fseeko(image_file, 0, SEEK_END);
  const off_t size = ftello(image_file);
  fseeko(image_file, 0, SEEK_SET);
  const uint32_t size_k = size > 0 ? uint32_t(std::min<off_t>(size / 1024, 0xffffffff)) : 0;
  const bool hard_disk = size_k > FLOPPY_LIMIT_KB;
  disk_image = new imageDisk(image_file, sysFilename, size_k, hard_disk);
  // Entered before any later return, so that the image counts as held even by a drive that fails
  // to mount, until its destructor runs.
  live_drives.insert(this);
  uint32_t image_heads, image_cylinders, image_sectors, sector_size;
  if (hard_disk) {
    disk_image->Set_Geometry(headscyl, cylinders, cylsector, bytesector);
    uint8_t mbr[FAT_SECTOR];
    disk_image->Read_Sector(0, 0, 1, mbr);
    if (mbr[510] != 0x55 || mbr[511] != 0xaa) GFX_ShowMsg("Possibly invalid partition table in disk image.");
    partition_offset = DEFAULT_PARTITION_START;
    bool found = false;
    // The first of the four 16-byte entries with a nonzero sector count wins; its type byte is not
    // looked at. Start and count are little-endian double words at offsets 8 and 12.
    for (int i = 0; i < 4 && !found; i++) {
      const uint8_t* entry = mbr + 446 + 16 * i;
      const uint32_t start = entry[8] | entry[9] << 8 | entry[10] << 16 | uint32_t(entry[11]) << 24;
      const uint32_t count = entry[12] | entry[13] << 8 | entry[14] << 16 | uint32_t(entry[15]) << 24;
      if (!count) continue;
      GFX_ShowMsg("Using partition %d on drive; skipping %d sectors", i, int(start));
      partition_offset = start;
      found = true;
    }
    if (!found) GFX_ShowMsg("No good partition found in image.");
  }
  disk_image->Get_Geometry(&image_heads, &image_cylinders, &image_sectors, &sector_size);
  if (sector_size != FAT_SECTOR) return;
  disk_image->Read_AbsoluteSector(partition_offset, boot_sector);

  if (!hard_disk) {
    const uint8_t* b = boot_sector;
    // A sector that starts with a jump and has a media byte of F0h or above is taken as a boot
    // sector; otherwise the fields are built from the media byte.
    const bool jump = b[0] == 0x69 || b[0] == 0xe9 || (b[0] == 0xeb && b[2] == 0x90);
    if (jump && (b[21] & 0xf0) == 0xf0) {
      // DOS before 3.2 laid single-sided floppies out with one sector per
      // cluster whatever the field said; the field stands wherever the FATs
      // could not hold the clusters of such a layout, and on F8h, which
      // those versions never wrote on a floppy (mkfs.fat does).
      const bool dos32 = b[8] == '3' && b[9] == '.' && b[10] >= '2';
      if (b[21] != 0xf0 && b[21] != 0xf8 && !(b[21] & 1) && !dos32 && b[13] != 1 &&
          fats_hold_single_sector_clusters(b))
        boot_sector[13] = 1;
    } else {
      uint8_t fat[FAT_SECTOR];
      // Without a boot sector the first FAT is expected right behind sector 0, and its first byte
      // is the media byte. The built sector agrees with this by giving one reserved sector.
      disk_image->Read_AbsoluteSector(1, fat);
      if (fat[0] < 0xf8) return;
      build_floppy_boot_sector(boot_sector, fat[0]);
    }
  }
  if (boot_sector[510] != 0x55 || boot_sector[511] != 0xaa)
    GFX_ShowMsg("Loaded image has no valid magicnumbers at the end!");

  bytes_per_sector = BootWord(11);
  sectors_per_cluster = boot_sector[13];
  reserved_sectors = BootWord(14);
  fat_count = boot_sector[16];
  root_entries = BootWord(17);
  sectors_per_fat = BootWord(22);
  sectors_per_track = BootWord(24);
  heads = BootWord(26);
  // These fields serve as divisors or sizes below, so a zero in one of them ends the mount. This
  // also turns away volumes that keep their FAT size or root directory only in the FAT32 fields.
  if (!sectors_per_fat || bytes_per_sector != FAT_SECTOR || !sectors_per_cluster || !root_entries || !fat_count ||
      !heads || !sectors_per_track)
    return;
  // A partition is a linear run of sectors whatever geometry its boot
  // sector names; only a floppy formatted below its drive's density keeps
  // its sectors track by track at the drive's geometry, in an image of the
  // drive's whole size. An image of an unlisted size (mkfs.fat lays those
  // out with 16 sectors a track) holds its volume linearly.
  const uint64_t file_sectors = uint64_t(size > 0 ? size : 0) / FAT_SECTOR;
  // Example: a volume with 2 heads and 9 sectors a track, in an image of 2 heads, 80 cylinders and
  // 15 sectors, is below density if the file has at least 2400 sectors. In a shorter file it is
  // read linearly.
  const bool below_density = heads <= image_heads && sectors_per_track <= image_sectors &&
                             (heads != image_heads || sectors_per_track != image_sectors) &&
                             file_sectors >= uint64_t(image_heads) * image_cylinders * image_sectors;
  contiguous = hard_disk || !below_density;

  const uint32_t root_sectors = (root_entries * 32 + FAT_SECTOR - 1) / FAT_SECTOR;
  const uint64_t overhead = uint64_t(reserved_sectors) + uint64_t(fat_count) * sectors_per_fat + root_sectors;
  if (getSectorCount() < overhead) return;  // the totals would wrap
  // The volume must lie within its image: totals beyond the file's end
  // would send every walk of the FAT past it, one image read per entry.
  const uint64_t end = ImageSectorOf(uint64_t(partition_offset) + getSectorCount() - 1) + 1;
  if (end > file_sectors) {
    GFX_ShowMsg("The FAT volume needs %llu sectors; its image holds %llu", (unsigned long long)end,
                (unsigned long long)file_sectors);
    return;
  }
  // Example: 720 sectors with 1 reserved, two FATs of 2 and 112 root entries (7 sectors) have an
  // overhead of 12, which leaves 708 / 2 = 354 clusters.
  cluster_count = uint32_t((getSectorCount() - overhead) / sectors_per_cluster);
  // The partition offset is included here and so in data_start_sector too; sector numbers derived
  // from either go to readSector as they are.
  root_start_sector = reserved_sectors + fat_count * sectors_per_fat + partition_offset;
  data_start_sector = root_start_sector + root_sectors;
  // The cluster count alone decides the entry width; the type text in a boot sector is not
  // consulted.
  if (cluster_count < FAT12_LIMIT) {
    fat_kind = FatKind::FAT12;
    GFX_ShowMsg("Mounted FAT volume is FAT12 with %d clusters", int(cluster_count));
  } else if (cluster_count < FAT16_LIMIT) {
    fat_kind = FatKind::FAT16;
    GFX_ShowMsg("Mounted FAT volume is FAT16 with %d clusters", int(cluster_count));
  } else {
    fat_kind = FatKind::FAT32;
    GFX_ShowMsg("Mounted FAT volume is FAT32 with %d clusters", int(cluster_count));
  }
  last_dir_cluster = 0;
  fat_cache_sector = NO_FAT_SECTOR;
  SetInfo((std::string("fatDrive ") + sysFilename).c_str());
  mounted_ok = true;
}

fatDrive::~fatDrive() {
  // Open files may outlive the drive; a null drive tells them that it is gone.
  for (fatFile* file : open_files) file->drive = nullptr;
  // Must come before the release, or image_held would still find this drive. Once an imageDisk
  // exists it owns the file, so image_file is closed directly only without one.
  live_drives.erase(this);
  if (disk_image) {
    imageDisk* image = disk_image;
    disk_image = nullptr;
    FAT_ReleaseImage(image);
  } else if (image_file) {
    fclose(image_file);
  }
}

Bits fatDrive::UnMount() {
  delete this;
  return 0;
}

uint8_t fatDrive::GetMediaByte() { return disk_image ? disk_image->GetBiosType() : 0; }

uint32_t fatDrive::getSectorCount() const {
  // A zero in the 16-bit total means that the count is in the 32-bit field at offset 32.
  const uint16_t small = BootWord(19);
  return small ? small : BootDword(32);
}

uint32_t fatDrive::getSectorSize() const { return BootWord(11); }
uint32_t fatDrive::getClusterSize() const { return bytes_per_sector * sectors_per_cluster; }
uint32_t fatDrive::getClustFirstSect(uint32_t clustNum) const {
  // Cluster 2 is the first one in the data area: with data from sector 12 and 2 sectors per
  // cluster, cluster 5 starts at 12 + 3 * 2 = 18. The caller must pass a valid number, as anything
  // below 2 wraps.
  return data_start_sector + (clustNum - 2) * sectors_per_cluster;
}

// ---------------------------------------------------------------- sectors

uint64_t fatDrive::ImageSectorOf(uint64_t sectnum) const {
  if (contiguous) return sectnum;
  // Example: a volume with 9 sectors a track and 2 heads in an image with 15 and 2. Sector 20 is
  // cylinder 1, head 0, offset 2, and lies at (1 * 2 + 0) * 15 + 2 = 32. readSector and
  // writeSector split the number the same way, so the three must stay in step.
  const uint64_t per_cylinder = uint64_t(sectors_per_track) * heads;
  const uint64_t cylinder = sectnum / per_cylinder, head = sectnum % per_cylinder / sectors_per_track;
  return (cylinder * disk_image->heads + head) * disk_image->sectors + sectnum % sectors_per_track;
}

uint8_t fatDrive::readSector(uint32_t sectnum, void* data) {
  if (!disk_image) return 5;
  if (contiguous) return disk_image->Read_AbsoluteSector(sectnum, data);
  const uint32_t per_cylinder = sectors_per_track * heads;
  // Sectors within a track count from 1, hence the + 1: sector 20 of that volume is head 0,
  // cylinder 1, sector 3.
  return disk_image->Read_Sector((sectnum % per_cylinder) / sectors_per_track, sectnum / per_cylinder,
                                 sectnum % sectors_per_track + 1, data);
}

uint8_t fatDrive::writeSector(uint32_t sectnum, const void* data) {
  if (!disk_image) return 5;
  uint8_t result;
  if (contiguous) {
    result = disk_image->Write_AbsoluteSector(sectnum, data);
  } else {
    const uint32_t per_cylinder = sectors_per_track * heads;
    result = disk_image->Write_Sector((sectnum % per_cylinder) / sectors_per_track, sectnum / per_cylinder,
                                      sectnum % sectors_per_track + 1, data);
  }
  // Written through: the image file holds every change at once.
  if (disk_image->diskimg) fflush(disk_image->diskimg);
  return result;
}

// ---------------------------------------------------------------- the FAT

bool fatDrive::IsChainEnd(uint32_t value) const {
  // The bad-cluster mark just below each limit is no chain end, so walks also test ValidCluster
  // before they follow a value.
  switch (fat_kind) {
    case FatKind::FAT12: return value > 0xff7;
    case FatKind::FAT16: return value > 0xfff7;
    case FatKind::FAT32: return value > 0xfffffff7;
  }
  return true;
}

uint32_t fatDrive::LoadFatEntry(uint32_t clustNum) {
  uint32_t offset;
  switch (fat_kind) {
    // A FAT12 entry takes one and a half bytes. Cluster 341 starts at 341 + 170 = 511, the last
    // byte of a sector, which is why the cache has room for two sectors. FAT16 and FAT32 entries
    // cannot straddle.
    case FatKind::FAT12: offset = clustNum + clustNum / 2; break;
    case FatKind::FAT16: offset = clustNum * 2; break;
    default: offset = clustNum * 4; break;
  }
  const uint32_t sector = reserved_sectors + offset / FAT_SECTOR + partition_offset;
  if (fat_cache_sector != sector) {
    readSector(sector, fat_cache);
    if (fat_kind == FatKind::FAT12) readSector(sector + 1, fat_cache + FAT_SECTOR);  // an entry may straddle
    fat_cache_sector = sector;
  }
  return offset % FAT_SECTOR;
}

uint32_t fatDrive::getClusterValue(uint32_t clustNum) {
  // The value passes IsChainEnd for all three kinds and is not 0, so such a number is never taken
  // for a free cluster.
  if (!ValidCluster(clustNum)) return 0xffffffff;  // read as the end of a chain
  const uint32_t at = LoadFatEntry(clustNum);
  const uint32_t word = fat_cache[at] | fat_cache[at + 1] << 8;
  switch (fat_kind) {
    // Two FAT12 entries share three bytes. Cluster 2 is the low 12 bits of the word at offset 3,
    // cluster 3 the high 12 bits of the word at offset 4.
    case FatKind::FAT12: return (clustNum & 1) ? word >> 4 : word & 0xfff;
    case FatKind::FAT16: return word;
    default: return word | uint32_t(fat_cache[at + 2]) << 16 | uint32_t(fat_cache[at + 3]) << 24;
  }
}

void fatDrive::setClusterValue(uint32_t clustNum, uint32_t clustValue) {
  if (!ValidCluster(clustNum)) return;
  const uint32_t at = LoadFatEntry(clustNum);
  const uint32_t sector = fat_cache_sector;
  switch (fat_kind) {
    case FatKind::FAT12: {
      uint32_t word = fat_cache[at] | fat_cache[at + 1] << 8;
      // The mask keeps the four bits that belong to the neighbouring entry; without it, setting
      // one cluster would damage the chain of another.
      if (clustNum & 1) word = (word & 0x000f) | ((clustValue & 0xfff) << 4);
      else word = (word & 0xf000) | (clustValue & 0xfff);
      fat_cache[at] = uint8_t(word);
      fat_cache[at + 1] = uint8_t(word >> 8);
      break;
    }
    case FatKind::FAT16:
      fat_cache[at] = uint8_t(clustValue);
      fat_cache[at + 1] = uint8_t(clustValue >> 8);
      break;
    default:
      for (int i = 0; i < 4; i++) fat_cache[at + size_t(i)] = uint8_t(clustValue >> (8 * i));
      break;
  }
  // The cache was changed in place and stays current. The whole sector goes to each FAT copy,
  // sectors_per_fat apart, so the copies come to agree in that sector even if they differed
  // before.
  for (uint32_t copy = 0; copy < fat_count; copy++) {
    writeSector(sector + copy * sectors_per_fat, fat_cache);
    // A FAT12 entry at byte 511 reaches into the next sector.
    if (fat_kind == FatKind::FAT12 && at == FAT_SECTOR - 1)
      writeSector(sector + 1 + copy * sectors_per_fat, fat_cache + FAT_SECTOR);
  }
}

uint32_t fatDrive::getFirstFreeClust() {
  for (uint32_t cluster = 2; cluster <= cluster_count + 1; cluster++)
    if (getClusterValue(cluster) == 0) return cluster;
  // 0 is no data cluster and so can stand for a full volume.
  return 0;
}

bool fatDrive::allocateCluster(uint32_t useCluster, uint32_t prevCluster) {
  if (!ValidCluster(useCluster)) return false;
  // A prevCluster of 0 starts a new chain. Otherwise it must be in use already, since linking from
  // a free entry would make a chain no one owns. The checks precede the first write, so a refusal
  // leaves the FAT as it was.
  if (prevCluster != 0) {
    if (!ValidCluster(prevCluster) || getClusterValue(prevCluster) == 0) return false;
    setClusterValue(prevCluster, useCluster);
  }
  setClusterValue(useCluster, fat_kind == FatKind::FAT12 ? 0xfff : fat_kind == FatKind::FAT16 ? 0xffff : 0xffffffff);
  return true;
}

bool fatDrive::appendCluster(uint32_t startCluster) {
  if (!ValidCluster(startCluster)) return false;
  uint32_t current = startCluster;
  for (uint32_t steps = 0;; steps++) {
    const uint32_t next = getClusterValue(current);
    if (IsChainEnd(next)) break;
    // A sound chain ends within cluster_count links; more steps than that mean that it loops.
    if (!ValidCluster(next) || steps > cluster_count) return false;  // a broken or looping chain
    current = next;
  }
  const uint32_t fresh = getFirstFreeClust();
  if (!fresh || !allocateCluster(fresh, current)) return false;
  // Clears what a deleted file left in the cluster; as part of a directory it would otherwise be
  // read as entries.
  zeroOutCluster(fresh);
  return true;
}

void fatDrive::deleteClustChain(uint32_t startCluster, uint32_t bytePos) {
  const uint32_t cluster_size = getClusterSize();
  // Rounds up to whole clusters: with 1024-byte clusters, position 1025 keeps 2 and position 1024
  // keeps 1. Position 0 keeps none, so the start cluster is freed too and the caller must drop its
  // number. The 64-bit sum avoids an overflow near 4 GB.
  const uint32_t keep = uint32_t((uint64_t(bytePos) + cluster_size - 1) / cluster_size);
  const uint32_t end = fat_kind == FatKind::FAT12 ? 0xfff : fat_kind == FatKind::FAT16 ? 0xffff : 0xffffffff;
  uint32_t current = startCluster;
  for (uint32_t count = 1; ValidCluster(current) && count <= cluster_count + 1; count++) {
    // Read before the entry is cleared, since the link is the only way to the rest of the chain.
    const uint32_t next = getClusterValue(current);
    // The chain runs into a free entry, possibly one that this loop has just cleared in a looping
    // chain.
    if (next == 0) break;
    if (count == keep) {
      if (!IsChainEnd(next)) setClusterValue(current, end);
    } else if (count > keep) {
      setClusterValue(current, 0);
    }
    if (IsChainEnd(next)) break;
    current = next;
  }
}

uint32_t fatDrive::SectorFromChain(FatChainCursor& cursor, uint32_t first, uint32_t logicalSector) {
  if (!ValidCluster(first) || !sectors_per_cluster) return 0;
  const uint32_t target = logicalSector / sectors_per_cluster;
  // The walk restarts for another chain, an unused cursor or a target behind it. From index 5,
  // target 7 takes two FAT lookups, while target 3 starts again at the first cluster.
  if (cursor.first != first || cursor.cluster == 0 || cursor.index > target) cursor = FatChainCursor{first, 0, first};
  while (cursor.index < target) {
    const uint32_t next = getClusterValue(cursor.cluster);
    // Returns 0, which is no data sector, when the chain is too short. The cursor stays on the
    // last cluster it reached, so a later call can go on from there once the chain has grown.
    if (IsChainEnd(next) || !ValidCluster(next) || cursor.index >= cluster_count) return 0;
    cursor.cluster = next;
    cursor.index++;
  }
  return getClustFirstSect(cursor.cluster) + logicalSector % sectors_per_cluster;
}

uint32_t fatDrive::getAbsoluteSectFromChain(uint32_t startClustNum, uint32_t logicalSector) {
  FatChainCursor cursor;
  // The cursor is new at each call, so this walks from the start of the chain; repeated sequential
  // access is cheaper with a kept cursor.
  return SectorFromChain(cursor, startClustNum, logicalSector);
}

uint32_t fatDrive::getAbsoluteSectFromBytePos(uint32_t startClustNum, uint32_t bytePos) {
  return getAbsoluteSectFromChain(startClustNum, bytePos / bytes_per_sector);
}

void fatDrive::zeroOutCluster(uint32_t clustNumber) {
  if (!ValidCluster(clustNumber)) return;
  const uint8_t zeros[FAT_SECTOR] = {};
  for (uint32_t i = 0; i < sectors_per_cluster; i++) writeSector(getClustFirstSect(clustNumber) + i, zeros);
}

bool fatDrive::AllocationInfo(uint16_t* bytes_sector, uint8_t* sectors_cluster, uint16_t* total_clusters,
                              uint16_t* free_clusters) {
  uint32_t image_heads, image_cylinders, image_sectors, sector_size;
  disk_image->Get_Geometry(&image_heads, &image_cylinders, &image_sectors, &sector_size);
  // Free clusters are counted by going through the whole FAT at each call. The results are 16 bits
  // wide, so larger counts are reported as 65535.
  uint32_t free = 0;
  for (uint32_t cluster = 2; cluster <= cluster_count + 1; cluster++)
    if (getClusterValue(cluster) == 0) free++;
  *bytes_sector = uint16_t(sector_size);
  *sectors_cluster = uint8_t(sectors_per_cluster);
  *total_clusters = uint16_t(std::min<uint32_t>(cluster_count, 0xffff));
  *free_clusters = uint16_t(std::min<uint32_t>(free, 0xffff));
  return true;
}
