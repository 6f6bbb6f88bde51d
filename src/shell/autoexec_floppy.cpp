// Data floppies among the content images (see autoexec_floppy.h).
#include "shell/autoexec_floppy.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/cross.h"

namespace {

// Decides whether a floppy image is a data disk from its first sector and its FAT root directory.
// read_boot_sector checks the BPB and yields the fields that locate the directory;
// AUTOEXEC_IsDataFloppy then walks the entries and answers false at the first system file or name
// found in the boot code. An image that cannot be opened or read in full also gives false.
constexpr size_t SECTOR = 512;
constexpr size_t NAME = 11;   // an 8.3 directory name, blank-padded
constexpr size_t ENTRY = 32;  // bytes per directory entry
constexpr unsigned ROOT_ENTRIES_MAX = 1024;

constexpr const char* SYSTEM_FILES[] = {"IO      SYS", "MSDOS   SYS", "IBMBIO  COM",
                                        "IBMDOS  COM", "KERNEL  SYS", "DRBIOS  SYS"};

unsigned word_at(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

struct BootSector {
  unsigned bytes_per_sector, reserved, fats, root_entries, sectors_per_fat;
  size_t code_start;  // first byte after the BPB
};

bool read_boot_sector(const uint8_t* s, BootSector& b) {
  // Accepts a short jump followed by a NOP, or a near jump.
  if (!(s[0] == 0xeb && s[2] == 0x90) && s[0] != 0xe9) return false;
  b.bytes_per_sector = word_at(s + 0x0b);
  const unsigned per_cluster = s[0x0d];
  b.reserved = word_at(s + 0x0e);
  b.fats = s[0x10];
  b.root_entries = word_at(s + 0x11);
  const unsigned media = s[0x15];
  b.sectors_per_fat = word_at(s + 0x16);
  const unsigned bps = b.bytes_per_sector;
  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return false;
  // The cluster size must be a power of two: 4 & 3 is 0 and passes, 3 & 2 is 2 and fails.
  if (per_cluster == 0 || (per_cluster & (per_cluster - 1)) != 0) return false;
  if (b.reserved == 0 || b.fats == 0 || b.fats > 2 || b.root_entries == 0 || b.sectors_per_fat == 0) return false;
  if (media != 0xf0 && media < 0xf8) return false;
  // An extended BPB (signature 29h) ends at 3Eh, the DOS 3 one at 1Eh.
  b.code_start = s[0x26] == 0x29 ? 0x3e : 0x1e;
  return true;
}

bool holds_name(const uint8_t* bytes, size_t from, size_t to, const uint8_t* name) {
  for (size_t i = from; i + NAME <= to; i++)
    if (std::memcmp(bytes + i, name, NAME) == 0) return true;
  return false;
}

}  // namespace

bool AUTOEXEC_IsDataFloppy(const std::string& path) {
  FILE* image = fopen_regular_wrap(path.c_str(), "rb");
  if (!image) return false;
  uint8_t sector[SECTOR];
  BootSector boot{};
  std::vector<uint8_t> root;
  bool ok = std::fread(sector, 1, SECTOR, image) == SECTOR && read_boot_sector(sector, boot);
  if (ok) {
    // The root directory follows the reserved sectors and the FATs. With 1 reserved sector and 2
    // FATs of 9 sectors it starts at (1 + 18) * 512 = 9728.
    const long offset = long(boot.reserved + boot.fats * boot.sectors_per_fat) * long(boot.bytes_per_sector);
    const unsigned entries = boot.root_entries < ROOT_ENTRIES_MAX ? boot.root_entries : ROOT_ENTRIES_MAX;
    root.resize(size_t(entries) * ENTRY);
    ok = std::fseek(image, offset, SEEK_SET) == 0 && std::fread(root.data(), 1, root.size(), image) == root.size();
  }
  std::fclose(image);
  if (!ok) return false;

  bool files = false;
  for (size_t at = 0; at + ENTRY <= root.size(); at += ENTRY) {
    const uint8_t* entry = root.data() + at;
    // A first byte of 0 marks the end of the used entries.
    if (entry[0] == 0x00) break;
    const uint8_t attributes = entry[11];
    if (entry[0] == 0xe5 || attributes == 0x0f || (attributes & 0x08)) continue;  // deleted, long name, label
    for (const char* system : SYSTEM_FILES)
      if (std::memcmp(entry, system, NAME) == 0) return false;
    // The search leaves out the BPB and the two signature bytes at the sector's end.
    if (holds_name(sector, boot.code_start, SECTOR - 2, entry)) return false;
    files = true;
  }
  return files;
}
