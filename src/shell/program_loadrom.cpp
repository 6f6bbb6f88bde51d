// LOADROM.COM (see program_loadrom.h).
#include "shell/program_loadrom.h"

#include <cstring>
#include <string>

#include "cpu/regs.h"
#include "dos/dos_files.h"
#include "drives/drive_local.h"
#include "drives/drives.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/cmdline.h"
#include "runtime/host.h"
#include "runtime/messages.h"
#include "runtime/vorlen.h"

namespace {

// Reads a file from a host directory drive into a buffer and tells by its size and signature bytes
// what it is; the file's name plays no part. A video BIOS is copied into memory and its start-up
// code is run, provided the machine is EGA or VGA, while BASIC is just copied. Guest memory is not
// written until these checks have passed.
constexpr size_t ROM_MAX = 32768;
constexpr size_t VIDEO_BIOS_MIN = 16384;
constexpr PhysAddr VIDEO_BIOS_BASE = 0xc0000;
constexpr PhysAddr BASIC_BASE = 0xf6000;
constexpr PhysAddr VIDEO_SERVICE_ENTRY = 0xff065;  // F000:F065

bool is_video_bios(const uint8_t* rom, size_t size) {
  // The size test comes first, so the fixed offsets are read within bytes the file has filled.
  // After the 55 AA option ROM mark, the mask accepts E8 to EB at offset 3, which are x86 call and
  // jump opcodes; Run later enters the ROM at that offset.
  return size >= VIDEO_BIOS_MIN && rom[0] == 0x55 && rom[1] == 0xaa && (rom[3] & 0xfc) == 0xe8 &&
         !std::memcmp(rom + 0x1e, "IBM", 3);
}

bool is_basic(const uint8_t* rom, size_t size) {
  return size == ROM_MAX && rom[0] == 0xe9 && rom[1] == 0x8f && rom[2] == 0x7e && !std::memcmp(rom + 0x4cd4, "IBM", 3);
}

}  // namespace

void LOADROM::Run() {
  std::string name;
  if (!cmd->FindCommand(1, name)) {
    WriteOut(MSG_Get("PROGRAM_LOADROM_SPECIFY_FILE"));
    return;
  }
  char fullname[DOS_PATHLENGTH];
  uint8_t drive = 0;
  if (!DOS_MakeName(name.c_str(), fullname, &drive) || drive >= DOS_DRIVES) return;
  // An empty slot or a drive of another kind gives null, and the command ends without a message.
  auto* local = dynamic_cast<localDrive*>(Drives[drive]);
  if (!local) return;
  FILE* file = local->GetSystemFilePtr(fullname, "rb");
  if (!file) {
    WriteOut(MSG_Get("PROGRAM_LOADROM_CANT_OPEN"));
    return;
  }
  // One byte more than a ROM may have tells a file that is too large.
  uint8_t rom[ROM_MAX + 1];
  const size_t size = std::fread(rom, 1, sizeof(rom), file);
  std::fclose(file);
  if (size > ROM_MAX) {
    WriteOut(MSG_Get("PROGRAM_LOADROM_TOO_LARGE"));
    return;
  }
  if (is_video_bios(rom, size)) {
    if (!IS_EGAVGA_ARCH()) {
      WriteOut(MSG_Get("PROGRAM_LOADROM_INCOMPATIBLE"));
      return;
    }
    std::memcpy(MemBase + VIDEO_BIOS_BASE, rom, size);
    // This is written before the ROM starts, so that a call to the old video service entry returns
    // at once.
    phys_writeb(VIDEO_SERVICE_ENTRY, 0xcf);  // IRET
    reg_flags &= ~FLAG_IF;
    CALLBACK_RunRealFar(0xc000, 0x0003);
    GFX_ShowMsg("Video BIOS ROM loaded and initialized.");
  } else if (is_basic(rom, size)) {
    // 32 KB from F6000 ends at FDFFF, below the video service entry at FF065.
    std::memcpy(MemBase + BASIC_BASE, rom, ROM_MAX);
    WriteOut(MSG_Get("PROGRAM_LOADROM_BASIC_LOADED"));
  } else {
    WriteOut(MSG_Get("PROGRAM_LOADROM_UNRECOGNIZED"));
  }
}

void LOADROM_ProgramStart(Program** make) { *make = new LOADROM; }

void LOADROM_AddMessages() {
  MSG_Add("PROGRAM_LOADROM_SPECIFY_FILE", "Must specify ROM file to load.\n");
  MSG_Add("PROGRAM_LOADROM_CANT_OPEN", "ROM file not accessible.\n");
  MSG_Add("PROGRAM_LOADROM_TOO_LARGE", "ROM file too large.\n");
  MSG_Add("PROGRAM_LOADROM_INCOMPATIBLE", "Video BIOS not supported by machine type.\n");
  MSG_Add("PROGRAM_LOADROM_UNRECOGNIZED", "ROM file not recognized.\n");
  MSG_Add("PROGRAM_LOADROM_BASIC_LOADED", "BASIC ROM loaded.\n");
}
