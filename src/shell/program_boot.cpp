// BOOT.COM (see program_boot.h).
#include "shell/program_boot.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "bios/bios_disk.h"
#include "cpu/regs.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "drives/drive_fat.h"
#include "drives/drive_local.h"
#include "machine/dma.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/cmdline.h"
#include "runtime/cross.h"
#include "runtime/messages.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"

namespace {

// Runs the BOOT command, which starts either a disk's boot sector or a PCjr cartridge. BOOT::Run
// opens the named images, places them in diskSwap and calls swapInDisks before it looks up the
// drive in imageDiskList. A first sector that begins with "PCjr" selects the cartridge path; other
// sectors are copied to 0000:7C00 and the registers set to go on there. The imageDisk objects
// share the opened files with Run, so cartridge data has to be read before release_swap_list.
constexpr uint32_t CART_HEADER = 512;
constexpr uint32_t CART_MAX_ROM = 0x10000;
constexpr uint32_t CART_TABLE_END = 1024;
constexpr long SYSTEM_ROM_OFFSET = 0x3000;
constexpr uint32_t SYSTEM_ROM_SIZE = 0xb000;
constexpr PhysAddr SYSTEM_ROM_ADDRESS = 0xf3000;

// Clears a swap slot and hands its image to the release.
void release_swap_slot(size_t i) {
  // The slot is emptied first, so diskSwap does not point at an image already handed back.
  imageDisk* image = diskSwap[i];
  diskSwap[i] = nullptr;
  if (image) FAT_ReleaseImage(image);
}

void release_swap_list() {
  for (size_t i = 0; i < MAX_SWAPPABLE_DISKS; i++) release_swap_slot(i);
}

// Bytes straight into guest RAM (past the page handlers), only inside it.
bool write_guest_ram(PhysAddr at, const uint8_t* data, size_t size) {
  // The sums are done in 64 bits, so an address near the top of the 32-bit range cannot wrap round
  // and pass the test.
  const uint64_t ram = uint64_t(MEM_TotalPages()) * 4096;
  if (!MemBase || uint64_t(at) + size > ram) return false;
  std::memcpy(MemBase + at, data, size);
  return true;
}

// A cartridge file's load segment and ROM data (after the 512-byte header).
bool read_cartridge(FILE* file, uint32_t file_size, uint16_t& segment, std::vector<uint8_t>& rom) {
  // The size is compared with the header first, because the unsigned subtraction would wrap for a
  // shorter file.
  if (file_size < CART_HEADER || file_size - CART_HEADER > CART_MAX_ROM) return false;
  uint8_t header[CART_HEADER];
  // Earlier sector reads may have moved the position of the shared file.
  std::fseek(file, 0, SEEK_SET);
  if (std::fread(header, 1, CART_HEADER, file) != CART_HEADER) return false;
  // The segment is stored low byte first: bytes 00 and E0 give E000h.
  segment = uint16_t(header[0x1ce] | header[0x1cf] << 8);
  rom.resize(file_size - CART_HEADER);
  return std::fread(rom.data(), 1, rom.size(), file) == rom.size();
}

}  // namespace

// Texts holding %c or %s are printed through WriteOut with an argument, the others through
// WriteOut_NoParsing. A placeholder added to or taken from a text needs the matching change at its
// call.
void BOOT_AddMessages() {
  MSG_Add("PROGRAM_BOOT_NOT_EXIST", "Bootdisk file does not exist.  Failing.\n");
  MSG_Add("PROGRAM_BOOT_NOT_OPEN", "Cannot open bootdisk file.  Failing.\n");
  MSG_Add("PROGRAM_BOOT_WRITE_PROTECTED", "Image file is read-only! Might create problems.\n");
  MSG_Add("PROGRAM_BOOT_PRINT_ERROR",
          "This command boots Vorlen from either a floppy or hard disk image.\n\nFor this command, one can specify a "
          "succession of floppy disks swappable\nby pressing Ctrl-F4, and -l specifies the mounted drive to boot "
          "from.  If\nno drive letter is specified, this defaults to booting from the A drive.\nThe only bootable "
          "drive letters are A, C, and D.  For booting from a hard\ndrive (C or D), the image should have already "
          "been mounted using the\n\033[34;1mIMGMOUNT\033[0m command.\n\nThe syntax of this command is:\n\n\033[34;1m"
          "BOOT [diskimg1.img diskimg2.img] [-l driveletter]\033[0m\n");
  MSG_Add("PROGRAM_BOOT_UNABLE", "Unable to boot off of drive %c");
  MSG_Add("PROGRAM_BOOT_IMAGE_MOUNTED", "Floppy image(s) already mounted.\n");
  MSG_Add("PROGRAM_BOOT_IMAGE_OPEN", "Opening image file: %s\n");
  MSG_Add("PROGRAM_BOOT_IMAGE_NOT_OPEN", "Cannot open %s");
  MSG_Add("PROGRAM_BOOT_BOOT", "Booting from drive %c...\n");
  MSG_Add("PROGRAM_BOOT_CART_WO_PCJR", "PCjr cartridge found, but machine is not PCjr");
  MSG_Add("PROGRAM_BOOT_CART_LIST_CMDS", "Available PCjr cartridge commandos:%s");
  MSG_Add("PROGRAM_BOOT_CART_NO_CMDS", "No PCjr cartridge commandos found");
}

FILE* BOOT::getFSFile_mounted(const char* filename, uint32_t* ksize, uint32_t* bsize, uint8_t* error) {
  // error carries a value both ways: 1 on entry asks for silence about a missing file, 1 on return
  // reports that the file could not be opened on a local drive.
  const bool try_load = *error == 1;
  *error = 0;
  char fullname[DOS_PATHLENGTH];
  uint8_t drive = 0;
  if (!DOS_MakeName(filename, fullname, &drive)) return nullptr;
  // Only a localDrive can hand out a host file; for other drives the caller goes on to try the
  // name as a host path.
  localDrive* ldp = dynamic_cast<localDrive*>(Drives[drive]);
  if (!ldp) return nullptr;
  FILE* tmpfile = ldp->GetSystemFilePtr(fullname, "rb");
  if (!tmpfile) {
    if (!try_load) *error = 1;
    return nullptr;
  }
  std::fseek(tmpfile, 0, SEEK_END);
  const long size = std::ftell(tmpfile);
  *ksize = uint32_t(size > 0 ? size / 1024 : 0);
  *bsize = uint32_t(size > 0 ? size : 0);
  std::fclose(tmpfile);
  // The size was measured on a read-only handle; now write access is tried, with reading alone as
  // the fallback. The new handle starts at offset 0.
  tmpfile = ldp->GetSystemFilePtr(fullname, "rb+");
  if (!tmpfile) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_BOOT_WRITE_PROTECTED"));
    tmpfile = ldp->GetSystemFilePtr(fullname, "rb");
    if (!tmpfile && !try_load) *error = 1;
  }
  return tmpfile;
}

FILE* BOOT::getFSFile(const char* filename, uint32_t* ksize, uint32_t* bsize, bool tryload) {
  uint8_t error = tryload ? 1 : 0;
  FILE* tmpfile = getFSFile_mounted(filename, ksize, bsize, &error);
  if (tmpfile) return tmpfile;
  // The name was not found as a DOS path, so the same text is tried on the host.
  std::string host_name = filename;
  Cross::ResolveHomedir(host_name);
  tmpfile = fopen_regular_wrap(host_name.c_str(), "rb+");
  if (!tmpfile) {
    tmpfile = fopen_regular_wrap(host_name.c_str(), "rb");
    if (tmpfile) WriteOut_NoParsing(MSG_Get("PROGRAM_BOOT_WRITE_PROTECTED"));
  }
  if (tmpfile) {
    std::fseek(tmpfile, 0, SEEK_END);
    const long size = std::ftell(tmpfile);
    *ksize = uint32_t(size > 0 ? size / 1024 : 0);
    *bsize = uint32_t(size > 0 ? size : 0);
    std::fseek(tmpfile, 0, SEEK_SET);
    return tmpfile;
  }
  // Said only when the DOS lookup reached a local drive and failed there, and not with tryload,
  // which keeps error at 0.
  if (error == 1) WriteOut_NoParsing(MSG_Get("PROGRAM_BOOT_NOT_EXIST"));
  return nullptr;
}

void BOOT::disable_umb_ems_xms() {
  Section* dos_sec = control ? control->GetSection("dos") : nullptr;
  if (!dos_sec) return;
  // The section is shut down, changed and started again, in this order, so that the start sees the
  // new settings.
  dos_sec->ExecuteDestroy(false);
  dos_sec->HandleInputline("umb=false");
  dos_sec->HandleInputline("xms=false");
  dos_sec->HandleInputline("ems=false");
  dos_sec->ExecuteInit(false);
}

void BOOT::Run() {
  ChangeToLongCmd();
  if (control && control->secure_mode) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_CONFIG_SECURE_DISALLOW"));
    return;
  }
  if (!cmd->GetCount()) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_BOOT_PRINT_ERROR"));
    return;
  }
  char drive = 'A';
  std::string cart_cmd;
  uint32_t floppysize = 0;
  FILE* usefile_1 = nullptr;
  FILE* usefile_2 = nullptr;
  uint32_t rombytesize_1 = 0, rombytesize_2 = 0;
  const unsigned count = cmd->GetCount();
  for (unsigned i = 0; i < count; i++) {
    if (!cmd->FindCommand(i + 1, temp_line)) break;
    if (temp_line == "-l" || temp_line == "-L") {
      // The option's value is the next argument; stepping i keeps the loop from opening it as an
      // image.
      i++;
      if (!cmd->FindCommand(i + 1, temp_line) || temp_line.empty()) {
        WriteOut_NoParsing(MSG_Get("PROGRAM_BOOT_PRINT_ERROR"));
        return;
      }
      drive = char(std::toupper(static_cast<unsigned char>(temp_line[0])));
      if (drive != 'A' && drive != 'C' && drive != 'D') {
        WriteOut_NoParsing(MSG_Get("PROGRAM_BOOT_PRINT_ERROR"));
        return;
      }
      continue;
    }
    if (temp_line == "-e" || temp_line == "-E") {
      i++;
      if (!cmd->FindCommand(i + 1, temp_line)) {
        WriteOut_NoParsing(MSG_Get("PROGRAM_BOOT_PRINT_ERROR"));
        return;
      }
      cart_cmd = temp_line;
      for (char& c : cart_cmd) c = char(std::toupper(static_cast<unsigned char>(c)));
      continue;
    }
    // swapInDisks is called only after the loop, so these entries stem from earlier mounts and not
    // from images named in this command.
    if (imageDiskList[0] || imageDiskList[1]) {
      WriteOut_NoParsing(MSG_Get("PROGRAM_BOOT_IMAGE_MOUNTED"));
      return;
    }
    if (i >= MAX_SWAPPABLE_DISKS) return;
    WriteOut(MSG_Get("PROGRAM_BOOT_IMAGE_OPEN"), temp_line.c_str());
    uint32_t rombytesize = 0;
    FILE* usefile = getFSFile(temp_line.c_str(), &floppysize, &rombytesize, false);
    if (!usefile) {
      WriteOut(MSG_Get("PROGRAM_BOOT_IMAGE_NOT_OPEN"), temp_line.c_str());
      return;
    }
    // The slot is the argument's position: BOOT a.img b.img puts a.img in slot 0 and b.img in slot
    // 1. An image left there before is released first.
    release_swap_slot(i);
    diskSwap[i] = new imageDisk(usefile, temp_line.c_str(), floppysize, false);
    // The first image is the main cartridge and supplies the commands; a later one is the
    // additional ROM.
    if (!usefile_1) {
      usefile_1 = usefile;
      rombytesize_1 = rombytesize;
    } else {
      usefile_2 = usefile;
      rombytesize_2 = rombytesize;
    }
  }

  swapPosition = 0;
  swapInDisks();
  // The option check lets only A, C and D through, so the index is 0, 2 or 3.
  imageDisk* boot_disk = imageDiskList[drive - 'A'];
  if (!boot_disk) {
    WriteOut(MSG_Get("PROGRAM_BOOT_UNABLE"), drive);
    return;
  }
  uint8_t bootarea[512] = {};
  boot_disk->Read_Sector(0, 0, 1, bootarea);

  if (std::memcmp(bootarea, "PCjr", 4)) {
    disable_umb_ems_xms();
    RemoveEMSPageFrame();
    WriteOut(MSG_Get("PROGRAM_BOOT_BOOT"), drive);
    for (uint32_t i = 0; i < 512; i++) real_writeb(0, uint16_t(0x7c00 + i), bootarea[i]);
    // Channel 2 serves the floppy controller. Its terminal count is set as it would be after a
    // real transfer of the boot sector.
    if (!IS_TANDY_ARCH() && floppysize) {
      if (DmaChannel* chan = GetDMAChannel(2)) chan->tcount = true;
    }
    // These are the vectors of INT 1 (single step, 4 * 1) and INT 3 (breakpoint, 4 * 3).
    real_writed(0, 0x04, RealMake(0xf000, 0xff53));
    real_writed(0, 0x0c, RealMake(0xf000, 0xff53));
    // Execution goes on at 0000:7C00, with the stack at 7000:0100, which is physical address
    // 70100h.
    SegSet16(cs, 0);
    reg_ip = 0x7c00;
    SegSet16(ds, 0);
    SegSet16(es, 0);
    SegSet16(ss, 0x7000);
    reg_sp = 0x100;
    reg_bp = 0;
    reg_si = 0;
    reg_ax = 0;
    reg_cx = 1;
    reg_dx = 0;
    reg_bx = 0x7c00;
    return;
  }

  if (machine != MCH_PCJR) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_BOOT_CART_WO_PCJR"));
    return;
  }
  uint16_t main_segment = 0;
  std::vector<uint8_t> main_rom;
  // Without a named image, when the disk was already mounted, main_rom stays empty and the command
  // search below finds nothing.
  if (usefile_1 && !read_cartridge(usefile_1, rombytesize_1, main_segment, main_rom)) {
    release_swap_list();
    return;
  }
  int cfound_at = -1;
  if (!cart_cmd.empty()) {
    std::string list;
    bool any = false;
    const uint32_t end = std::min<uint32_t>(CART_TABLE_END, uint32_t(main_rom.size()));
    // An entry is a length byte, the name and three bytes of code; a zero length ends the table.
    // For "BASIC" at offset 6 the name takes 7 to 11, its code starts at 12 and the next entry at
    // 15.
    uint32_t ct = 6;
    while (ct < end) {
      const uint8_t clen = main_rom[ct];
      if (!clen || ct + 1 + clen > end) break;
      std::string name(reinterpret_cast<const char*>(&main_rom[ct + 1]), clen);
      for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
      any = true;
      list += " " + name;
      ct += 1 + clen;
      if (cfound_at < 0 && cart_cmd != "?" && name == cart_cmd) cfound_at = int(ct);
      ct += 3;
    }
    // An unknown command gets the same list as "?". This comes before the memory settings and
    // guest RAM are changed.
    if (cart_cmd == "?" || cfound_at < 0) {
      if (any) WriteOut(MSG_Get("PROGRAM_BOOT_CART_LIST_CMDS"), list.c_str());
      else WriteOut_NoParsing(MSG_Get("PROGRAM_BOOT_CART_NO_CMDS"));
      release_swap_list();
      return;
    }
  }

  disable_umb_ems_xms();
  PreparePCJRCartRom();
  if (!usefile_1) return;

  uint32_t sz1 = 0, sz2 = 0;
  // The file is optional: tryload keeps its absence quiet, and one too short leaves guest memory
  // as it was.
  if (FILE* tfile = getFSFile("system.rom", &sz1, &sz2, true)) {
    std::vector<uint8_t> system_rom(SYSTEM_ROM_SIZE);
    std::fseek(tfile, SYSTEM_ROM_OFFSET, SEEK_SET);
    if (std::fread(system_rom.data(), 1, SYSTEM_ROM_SIZE, tfile) == SYSTEM_ROM_SIZE)
      write_guest_ram(SYSTEM_ROM_ADDRESS, system_rom.data(), SYSTEM_ROM_SIZE);
    std::fclose(tfile);
  }
  bool loaded = true;
  // The additional ROM is written first, so where the two overlap the main cartridge's bytes
  // remain.
  if (usefile_2) {
    uint16_t segment = 0;
    std::vector<uint8_t> rom;
    loaded = read_cartridge(usefile_2, rombytesize_2, segment, rom) &&
             write_guest_ram(PhysMake(segment, 0), rom.data(), rom.size());
  }
  loaded = loaded && write_guest_ram(PhysMake(main_segment, 0), main_rom.data(), main_rom.size());
  // Both files have been read into vectors by now, so the images are no longer needed.
  release_swap_list();
  if (!loaded) return;

  if (cart_cmd.empty()) {
    // The vector of INT 18h lies at 4 * 18h = 60h. The cartridge's initialisation at offset 3 may
    // replace it; if so, execution goes on at the new address, otherwise Run just returns.
    const uint32_t old_int18 = mem_readd(0x60);
    SegSet16(ds, main_segment);
    SegSet16(es, main_segment);
    SegSet16(ss, 0x8000);
    reg_esp = 0xfffe;
    CALLBACK_RunRealFar(main_segment, 0x03);
    const uint32_t new_int18 = mem_readd(0x60);
    if (old_int18 != new_int18) {
      SegSet16(cs, RealSeg(new_int18));
      reg_ip = RealOff(new_int18);
    }
  } else {
    // A named command runs with the current PSP in DS and ES. The ROM was loaded at offset 0 of
    // its segment, so the table position cfound_at is also the offset to call.
    SegSet16(ds, DOS_GetCurrentPSP());
    SegSet16(es, DOS_GetCurrentPSP());
    CALLBACK_RunRealFar(main_segment, uint16_t(cfound_at));
  }
}

void BOOT_ProgramStart(Program** make) { *make = new BOOT; }
