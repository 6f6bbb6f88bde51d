// MOUNT.COM (see program_mount.h).
#include "shell/program_mount.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "bios/bios_disk.h"
#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_mscdex.h"
#include "dos/dos_structures.h"
#include "drives/drive_cdrom.h"
#include "drives/drive_fat.h"
#include "drives/drive_local.h"
#include "drives/drive_manager.h"
#include "drives/drive_overlay.h"
#include "machine/mem.h"
#include "runtime/cmdline.h"
#include "runtime/cross.h"
#include "runtime/host.h"
#include "runtime/messages.h"
#include "runtime/setup.h"
#include "shell/shell.h"

// Lists, removes and adds drives that show a host directory to DOS, and can move the virtual drive
// from Z: to another letter. Run deals with listing, unmounting and moving first, each ending the
// command; a mount has its options, letter and path checked before a drive object is built and
// entered in Drives. The media ID table is kept in step with Drives, and UnmountHelper clears
// both. ZDRIVE_NUM holds the virtual drive's current index, 25 for Z:, which Move_Z changes and
// UnmountHelper falls back to.
unsigned int ZDRIVE_NUM = 25;

namespace {

// The geometry text gives bytes per sector, sectors per cluster, total clusters and free clusters.
// For "dir" a cluster is 512 x 32 bytes, or 16 KB, so 16000 free clusters show as 250 MB.
struct MountType {
  const char* name;
  const char* geometry;
  uint8_t media;
};
constexpr MountType MOUNT_TYPES[] = {
    {"dir", "512,32,32765,16000", 0xf8},
    {"overlay", "512,32,32765,16000", 0xf8},
    {"floppy", "512,1,2880,2880", 0xf0},
    {"cdrom", "2048,1,65535,0", 0xf8},
};

void set_media_id(uint8_t drive, uint8_t media) {
  // The table lies in guest memory with 9 bytes per drive, so C: (index 2) is at offset 18.
  // Nothing is written while the table's address is still zero.
  if (dos.tables.mediaid) mem_writeb(Real2Phys(dos.tables.mediaid) + drive * 9u, media);
}

// A drive letter argument: one character, or two with ":" second.
bool drive_letter(const std::string& arg, char& letter) {
  if (arg.empty() || arg.size() > 2 || (arg.size() == 2 && arg[1] != ':')) return false;
  letter = char(std::toupper(static_cast<unsigned char>(arg[0])));
  return letter >= 'A' && letter <= 'Z';
}

}  // namespace

void MOUNT_AddMessages() {
  MSG_Add("PROGRAM_MOUNT_CDROMS_FOUND", "CDROMs found: %d\n");
  // The heading and the rows of ListMounts share this format, so their columns line up: 5 + 2 + 58
  // + 1 + 12 is 78 characters, within an 80-column screen.
  MSG_Add("PROGRAM_MOUNT_STATUS_FORMAT", "%-5s  %-58s %-12s\n");
  MSG_Add("PROGRAM_MOUNT_STATUS_2", "Drive %c is mounted as %s\n");
  MSG_Add("PROGRAM_MOUNT_STATUS_1", "The currently mounted drives are:\n");
  MSG_Add("PROGRAM_MOUNT_ERROR_1", "Directory %s doesn't exist.\n");
  MSG_Add("PROGRAM_MOUNT_ERROR_2", "%s isn't a directory\n");
  MSG_Add("PROGRAM_MOUNT_ILL_TYPE", "Illegal type %s\n");
  MSG_Add("PROGRAM_MOUNT_ALREADY_MOUNTED", "Drive %c already mounted with %s\n");
  MSG_Add("PROGRAM_MOUNT_USAGE",
          "Usage \033[34;1mMOUNT Drive-Letter Local-Directory\033[0m\nFor example: MOUNT c %s\nThis makes the directory "
          "%s act as the C: drive inside Vorlen.\nThe directory has to exist.\n");
  MSG_Add("PROGRAM_MOUNT_UMOUNT_NOT_MOUNTED", "Drive %c isn't mounted.\n");
  MSG_Add("PROGRAM_MOUNT_UMOUNT_SUCCESS", "Drive %c has successfully been removed.\n");
  MSG_Add("PROGRAM_MOUNT_UMOUNT_NO_VIRTUAL", "Virtual Drives can not be unMOUNTed.\n");
  MSG_Add("PROGRAM_MOUNT_UMOUNT_CDROM_REFUSED", "The CD-ROM extension could not remove drive %c.\n");
  MSG_Add("PROGRAM_MOUNT_WARNING_WIN",
          "\033[31;1mMounting c:\\ is NOT recommended. Please mount a (sub)directory next time.\033[0m\n");
  MSG_Add("PROGRAM_MOUNT_WARNING_OTHER",
          "\033[31;1mMounting / is NOT recommended. Please mount a (sub)directory next time.\033[0m\n");
  MSG_Add("PROGRAM_MOUNT_OVERLAY_NO_BASE",
          "A normal directory needs to be MOUNTed first before an overlay can be added on top.\n");
  MSG_Add("PROGRAM_MOUNT_OVERLAY_INCOMPAT_BASE", "The overlay is NOT compatible with the drive that is specified.\n");
  MSG_Add("PROGRAM_MOUNT_OVERLAY_MIXED_BASE",
          "The overlay needs to be specified using the same addressing as the underlying drive. No mixing of relative "
          "and absolute paths.");
  MSG_Add("PROGRAM_MOUNT_OVERLAY_SAME_AS_BASE", "The overlay directory can not be the same as underlying drive.\n");
  MSG_Add("PROGRAM_MOUNT_OVERLAY_GENERIC_ERROR", "Something went wrong.\n");
  MSG_Add("PROGRAM_MOUNT_OVERLAY_STATUS", "Overlay %s on drive %c mounted.\n");

  MSG_Add("MSCDEX_SUCCESS", "MSCDEX installed.\n");
  MSG_Add("MSCDEX_ERROR_MULTIPLE_CDROMS",
          "MSCDEX: Failure: Drive-letters of multiple CD-ROM drives have to be continuous.\n");
  MSG_Add("MSCDEX_ERROR_NOT_SUPPORTED", "MSCDEX: Failure: Not yet supported.\n");
  MSG_Add("MSCDEX_ERROR_PATH", "MSCDEX: Specified location is not a CD-ROM drive.\n");
  MSG_Add("MSCDEX_ERROR_OPEN", "MSCDEX: Failure: Invalid file or unable to open.\n");
  MSG_Add("MSCDEX_TOO_MANY_DRIVES", "MSCDEX: Failure: Too many CD-ROM drives (max: 5). MSCDEX Installation failed.\n");
  MSG_Add("MSCDEX_LIMITED_SUPPORT", "MSCDEX: Mounted subdirectory: limited support.\n");
  MSG_Add("MSCDEX_INVALID_FILEFORMAT", "MSCDEX: Failure: File is either no ISO/CUE image or contains errors.\n");
  MSG_Add("MSCDEX_UNKNOWN_ERROR", "MSCDEX: Failure: Unknown error.\n");
}

// Fills four numbers from comma-separated text. Missing fields stay 0, so "512,1" gives 512, 1, 0,
// 0, and what follows a fourth comma is ignored. When it returns false, values may be partly
// filled and must not be used.
bool MOUNT_ParseGeometry(const std::string& text, uint16_t values[4], uint32_t second_limit) {
  for (int i = 0; i < 4; i++) values[i] = 0;
  std::string number;
  int index = 0;
  // Stores the number gathered so far, refusing one outside its field instead of cutting it to 16
  // bits; empty text counts as 0. The second field has its own limit because Run narrows it to 8
  // bits, where 256 would become 0.
  auto take = [&]() {
    const long value = std::atol(number.c_str());
    const uint32_t limit = index == 1 ? second_limit : 65535;
    if (value < 0 || uint64_t(value) > limit) return false;
    values[index++] = uint16_t(value);
    number.clear();
    return true;
  };
  for (char c : text) {
    if (index >= 4) return true;
    if (c == ',') {
      if (!take()) return false;
      continue;
    }
    if (number.size() > 19) return true;
    number += c;
  }
  if (index < 4 && !take()) return false;
  return true;
}

// A floppy's size is in KB, two 512-byte sectors each, so 1440 gives 2880; the cap of 32767 keeps
// the doubled figure at 65534, within 16 bits. Other sizes are in MB.
std::string MOUNT_FreeSizeGeometry(int size, bool floppy) {
  if (floppy) {
    const int kb = size < 0 ? 0 : size > 32767 ? 32767 : size;
    return "512,1,2880," + std::to_string(kb * 2);
  }
  const int mb = size < 0 ? 0 : size > 4095 ? 4095 : size;
  const uint32_t v = uint32_t(mb) * 64;
  const uint32_t free_clusters = v > 65534 ? 65534 : v;
  // One MB is 64 clusters of 16 KB. 250 MB gives 16000 free out of the usual 32765; 1000 MB gives
  // 64000 free, so the total grows to 64010; 4095 MB caps both at 65534.
  uint32_t total = free_clusters <= 32765 ? 32765 : v + 10;
  if (total > 65534) total = 65534;
  return "512,32," + std::to_string(total) + "," + std::to_string(free_clusters);
}

// ---------------------------------------------------------------- unmount

const char* UnmountHelper(char umount) {
  int i_drive;
  // Digits and letters share one index, so '2' and 'C' both mean 2. The 0 that Run passes for an
  // empty argument gives a negative index and is refused below.
  if (umount >= '0' && umount <= '3') {
    i_drive = umount - '0';
  } else {
    i_drive = std::toupper(static_cast<unsigned char>(umount)) - 'A';
  }
  if (i_drive < 0 || i_drive >= int(DOS_DRIVES)) return MSG_Get("PROGRAM_MOUNT_UMOUNT_NOT_MOUNTED");
  if (!Drives[i_drive]) {
    if (i_drive >= int(MAX_DISK_IMAGES) || !imageDiskList[i_drive]) return MSG_Get("PROGRAM_MOUNT_UMOUNT_NOT_MOUNTED");
  } else {
    switch (DriveManager::UnmountDrive(i_drive)) {
      case 1: return MSG_Get("PROGRAM_MOUNT_UMOUNT_NO_VIRTUAL");
      case 2: return MSG_Get("PROGRAM_MOUNT_UMOUNT_CDROM_REFUSED");
      default: break;
    }
    // This is reached once the drive manager has agreed to the removal. DOS must not be left with
    // an emptied entry as its current drive, so it moves to the virtual drive.
    Drives[i_drive] = nullptr;
    set_media_id(uint8_t(i_drive), 0);
    if (i_drive == DOS_GetDefaultDrive()) DOS_SetDrive(uint8_t(ZDRIVE_NUM));
    // Higher drives have no BIOS disk slot, and reading imageDiskList for them would run past its
    // end.
    if (i_drive >= int(MAX_DISK_IMAGES)) return MSG_Get("PROGRAM_MOUNT_UMOUNT_SUCCESS");
  }
  if (imageDiskList[i_drive]) {
    imageDisk* image = imageDiskList[i_drive];
    // The slot is emptied before the release, so it does not point at an image that may already be
    // closed.
    imageDiskList[i_drive] = nullptr;
    FAT_ReleaseImage(image);
  }
  return MSG_Get("PROGRAM_MOUNT_UMOUNT_SUCCESS");
}

// ---------------------------------------------------------------- MOUNT

void MOUNT::ListMounts() {
  // DOS_FindFirst puts its result in the current DTA, so the search is pointed at a temporary area
  // and the old address is restored at the end.
  const RealSegOff save_dta = DOS_GetCurrentDTA();
  DOS_SetCurrentDTA(dos.tables.tempdta);
  WriteOut_NoParsing(MSG_Get("PROGRAM_MOUNT_STATUS_1"));
  WriteOut(MSG_Get("PROGRAM_MOUNT_STATUS_FORMAT"), "Drive", "Type", "Label");
  for (int i = 0; i < 8; i++) WriteOut_NoParsing("----------");
  for (int d = 0; d < int(DOS_DRIVES); d++) {
    if (!Drives[d]) continue;
    char root[7] = {char('A' + d), ':', '\\', '*', '.', '*', 0};
    std::string label;
    if (DOS_FindFirst(root, DOS_ATTR_VOLUME)) {
      char name[DOS_NAMELENGTH_ASCII];
      uint32_t size;
      uint16_t date, time;
      uint8_t attr;
      DOS_DTA(DOS_GetCurrentDTA()).GetResult(name, size, date, time, attr);
      DOS_FindNext();
      label = name;
      // Volume labels come back in 8.3 form, where a dot after eight characters is not part of the
      // label: "GAMEDISK.ONE" is shown as "GAMEDISKONE".
      if (label.size() > 8 && label[8] == '.') label.erase(8, 1);
    }
    const char letter[2] = {char('A' + d), 0};
    WriteOut(MSG_Get("PROGRAM_MOUNT_STATUS_FORMAT"), letter, Drives[d]->GetInfo(), label.c_str());
  }
  DOS_SetCurrentDTA(save_dta);
}

// Moves the virtual drive to a free letter from A to Y; Z itself or a letter in use changes
// nothing. PATH, COMSPEC, the running batch file's name and the current drive may still refer to
// Z:, which is now empty, so each is switched over.
void MOUNT::Move_Z(char new_z) {
  const char newz = char(std::toupper(static_cast<unsigned char>(new_z)));
  if (newz < 'A' || newz > 'Y') return;
  const unsigned index = unsigned(newz - 'A');
  if (Drives[index]) return;
  const unsigned old = ZDRIVE_NUM;
  ZDRIVE_NUM = index;
  Drives[index] = Drives[old];
  Drives[old] = nullptr;
  if (!first_shell) return;
  std::string line;
  std::string path;
  if (first_shell->GetEnvStr("PATH", line)) path = line.substr(line.find('=') + 1);
  const std::string replacement = std::string(1, newz) + ":\\";
  if (path.empty()) {
    path = replacement;
  } else {
    for (const char* from : {"Z:\\", "z:\\"}) {
      // The replacement is three characters long as well, so the search goes on 3 past each hit.
      for (size_t pos = path.find(from); pos != std::string::npos; pos = path.find(from, pos + 3))
        path.replace(pos, 3, replacement);
    }
  }
  first_shell->SetEnv("PATH", path.c_str());
  first_shell->SetEnv("COMSPEC", (replacement + "COMMAND.COM").c_str());
  if (first_shell->bf) {
    std::string& name = first_shell->bf->filename;
    if (name.size() > 2 && name[0] == 'Z' && name[1] == ':') name[0] = newz;
  }
  if (DOS_GetDefaultDrive() == 25) DOS_SetDrive(uint8_t(index));
}

void MOUNT::Run() {
  ChangeToLongCmd();
  if (!cmd->GetCount()) {
    ListMounts();
    return;
  }
  // Secure mode is tested after the listing, which stays allowed, and before everything that
  // changes a drive, unmounting included.
  if (control && control->secure_mode) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_CONFIG_SECURE_DISALLOW"));
    return;
  }
  const bool path_relative_to_last_config = cmd->FindExist("-pr", true);
  if (cmd->FindString("-u", temp_line, false)) {
    WriteOut(UnmountHelper(temp_line.empty() ? 0 : temp_line[0]),
             char(std::toupper(static_cast<unsigned char>(temp_line.empty() ? ' ' : temp_line[0]))));
    return;
  }
  // The option counts while the virtual drive is still Z:, so once moved it cannot be moved again.
  if (ZDRIVE_NUM == 25 && cmd->FindString("-z", temp_line, false)) {
    if (!temp_line.empty()) Move_Z(temp_line[0]);
    return;
  }
  if (cmd->FindExist("-cd", false)) {
    WriteOut(MSG_Get("PROGRAM_MOUNT_CDROMS_FOUND"), 0);
    return;
  }
  std::string type = "dir";
  cmd->FindString("-t", type, true);
  const MountType* mount_type = nullptr;
  for (const MountType& t : MOUNT_TYPES)
    if (type == t.name) mount_type = &t;
  if (!mount_type) {
    WriteOut(MSG_Get("PROGRAM_MOUNT_ILL_TYPE"), type.c_str());
    return;
  }
  const bool is_floppy = type == "floppy", is_cdrom = type == "cdrom", is_overlay = type == "overlay";
  std::string geometry = mount_type->geometry;
  uint8_t mediaid = mount_type->media;
  std::string str_size;
  // The later option wins: -freesize replaces the type's default, and -size, if given, replaces
  // either.
  if (cmd->FindString("-freesize", str_size, true)) geometry = MOUNT_FreeSizeGeometry(std::atoi(str_size.c_str()), is_floppy);
  cmd->FindString("-size", geometry, true);
  uint16_t sizes[4];
  auto usage = [this] { WriteOut(MSG_Get("PROGRAM_MOUNT_USAGE"), "~/dosprogs", "~/dosprogs"); };
  if (!MOUNT_ParseGeometry(geometry, sizes, 255)) return usage();

  char letter = 0;
  if (!cmd->FindCommand(1, temp_line) || !drive_letter(temp_line, letter)) return usage();
  const uint8_t drive_index = uint8_t(letter - 'A');
  // An overlay needs a drive already there to lie on; the other types need a free letter.
  if (is_overlay) {
    if (!Drives[drive_index]) {
      WriteOut_NoParsing(MSG_Get("PROGRAM_MOUNT_OVERLAY_NO_BASE"));
      return;
    }
  } else if (Drives[drive_index]) {
    WriteOut(MSG_Get("PROGRAM_MOUNT_ALREADY_MOUNTED"), letter, Drives[drive_index]->GetInfo());
    return;
  }
  if (!cmd->FindCommand(2, temp_line) || temp_line.empty()) return usage();

  // With -pr a relative path starts from the folder of the last configuration file:
  // "/home/conf/a.conf" and "games" give "/home/conf/games". A configuration file directly in the
  // root directory leaves the path as it is.
  if (path_relative_to_last_config && control && !control->configfiles.empty() && !Cross::IsPathAbsolute(temp_line)) {
    const std::string& last = control->configfiles.back();
    const size_t slash = last.rfind('/');
    if (slash != std::string::npos && slash > 0) temp_line = last.substr(0, slash) + "/" + temp_line;
  }
  struct stat test;
  // The path is tried as typed first, so a folder really named "~" is found before the home
  // directory is put in.
  if (host_stat(temp_line.c_str(), &test)) {
    Cross::ResolveHomedir(temp_line);
    if (host_stat(temp_line.c_str(), &test)) {
      WriteOut(MSG_Get("PROGRAM_MOUNT_ERROR_1"), temp_line.c_str());
      return;
    }
  }
  if (!(test.st_mode & S_IFDIR)) {
    WriteOut(MSG_Get("PROGRAM_MOUNT_ERROR_2"), temp_line.c_str());
    return;
  }
  // The test for "/" further down relies on this closing slash. Calling back() needs a path that
  // is not empty, which was checked above.
  if (temp_line.back() != '/') temp_line += '/';

  DOS_Drive* newdrive = nullptr;
  if (is_cdrom) {
    int num = -1;
    cmd->FindInt("-usecd", num, true);
    int kind = 2;
    // The first option found wins, so -aspi beats -noioctl; with none of them the kind stays 2.
    if (cmd->FindExist("-aspi", false)) kind = 1;
    else if (cmd->FindExist("-ioctl_dio", false)) kind = 2;
    else if (cmd->FindExist("-ioctl_dx", false)) kind = 3;
    else if (cmd->FindExist("-noioctl", false)) kind = 0;
    MSCDEX_SetCDInterface(kind, num);
    int error = 0;
    newdrive = new cdromDrive(letter, temp_line.c_str(), sizes[0], uint8_t(sizes[1]), sizes[2], 0, mediaid, error);
    static const char* const results[] = {"MSCDEX_SUCCESS",    "MSCDEX_ERROR_MULTIPLE_CDROMS",
                                          "MSCDEX_ERROR_NOT_SUPPORTED", "MSCDEX_ERROR_PATH",
                                          "MSCDEX_TOO_MANY_DRIVES",     "MSCDEX_LIMITED_SUPPORT"};
    WriteOut_NoParsing(MSG_Get(error >= 0 && error <= 5 ? results[error] : "MSCDEX_UNKNOWN_ERROR"));
    // Code 5, limited support, still keeps the drive; other non-zero codes discard it and leave
    // the letter free.
    if (error && error != 5) {
      delete newdrive;
      return;
    }
  } else {
    if (temp_line == "/") WriteOut_NoParsing(MSG_Get("PROGRAM_MOUNT_WARNING_OTHER"));
    if (is_overlay) {
      localDrive* base = dynamic_cast<localDrive*>(Drives[drive_index]);
      if (!base || dynamic_cast<cdromDrive*>(Drives[drive_index])) {
        WriteOut_NoParsing(MSG_Get("PROGRAM_MOUNT_OVERLAY_INCOMPAT_BASE"));
        return;
      }
      uint8_t error = 0;
      // The overlay is built while the base still exists, because it takes the base's host path.
      // On an error the base stays mounted.
      auto* overlay = new Overlay_Drive(base->host_base, temp_line.c_str(), sizes[0], uint8_t(sizes[1]), sizes[2],
                                        sizes[3], mediaid, error);
      if (error) {
        if (error == 2) WriteOut_NoParsing(MSG_Get("PROGRAM_MOUNT_OVERLAY_SAME_AS_BASE"));
        else if (error == 1) WriteOut_NoParsing(MSG_Get("PROGRAM_MOUNT_OVERLAY_MIXED_BASE"));
        else WriteOut_NoParsing(MSG_Get("PROGRAM_MOUNT_OVERLAY_GENERIC_ERROR"));
        delete overlay;
        return;
      }
      // The current directory carries over if the overlay has it too. Once the base is deleted,
      // Drives holds a dead pointer until the assignment below, so nothing in between may use that
      // entry.
      if (overlay->TestDir(base->working_dir)) std::strcpy(overlay->working_dir, base->working_dir);
      delete base;
      newdrive = overlay;
    } else {
      newdrive = new localDrive(temp_line.c_str(), sizes[0], uint8_t(sizes[1]), sizes[2], sizes[3], mediaid);
    }
  }
  Drives[drive_index] = newdrive;
  set_media_id(drive_index, newdrive->GetMediaByte());
  if (is_overlay) WriteOut(MSG_Get("PROGRAM_MOUNT_OVERLAY_STATUS"), temp_line.c_str(), letter);
  else WriteOut(MSG_Get("PROGRAM_MOUNT_STATUS_2"), letter, newdrive->GetInfo());

  std::string label;
  // A given label wins over the defaults, such as C_DRIVE or A_FLOPPY; a CD-ROM without one gets
  // no label here.
  if (cmd->FindString("-label", label, true)) {
    newdrive->name_cache.SetLabel(label.c_str(), is_cdrom, false);
  } else if (type == "dir" || is_overlay) {
    newdrive->name_cache.SetLabel((std::string(1, letter) + "_DRIVE").c_str(), false, false);
  } else if (is_floppy) {
    newdrive->name_cache.SetLabel((std::string(1, letter) + "_FLOPPY").c_str(), false, true);
  }
  if (is_floppy) incrementFDD();
  // This comes last, when the table entry, media ID and label are in place.
  HOST_DriveMounted(drive_index);
}

void MOUNT_ProgramStart(Program** make) { *make = new MOUNT; }
