// IMGMOUNT.COM (see program_imgmount.h).
#include "shell/program_imgmount.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "bios/bios_disk.h"
#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "dos/dos_mscdex.h"
#include "drives/drive_fat.h"
#include "drives/drive_iso.h"
#include "drives/drive_local.h"
#include "drives/drive_manager.h"
#include "machine/mem.h"
#include "runtime/cmdline.h"
#include "runtime/cross.h"
#include "runtime/host.h"
#include "runtime/messages.h"
#include "runtime/setup.h"
#include "shell/program_mount.h"

namespace {

// An image of exactly 2880 KB still counts as a floppy; one KB more makes it a hard disk.
constexpr uint32_t FLOPPY_MAX_KB = 2880;

// Entries lie 9 bytes apart, so drive 2 (C:) is written at offset 18. A zero table pointer means
// there is no table and nothing is written.
void set_media_id(uint8_t drive, uint8_t media) {
  if (dos.tables.mediaid) mem_writeb(Real2Phys(dos.tables.mediaid) + drive * 9u, media);
}

// Puts an image into a BIOS disk slot; the image it replaces is released.
void replace_bios_image(unsigned index, imageDisk* image) {
  // The slot gets the new image before the old one goes, so it never points at a released image.
  // Putting the same image in again must not release it. The caller keeps index inside the table.
  imageDisk* old = imageDiskList[index];
  imageDiskList[index] = image;
  if (old && old != image) FAT_ReleaseImage(old);
}

}  // namespace

// Run also prints texts registered elsewhere, such as PROGRAM_CONFIG_SECURE_DISALLOW,
// PROGRAM_MOUNT_STATUS_2 and the MSCDEX ones, so those have to be added before the command runs.
void IMGMOUNT_AddMessages() {
  MSG_Add("PROGRAM_IMGMOUNT_SPECIFY_DRIVE", "Must specify drive letter to mount image at.\n");
  MSG_Add("PROGRAM_IMGMOUNT_SPECIFY2",
          "Must specify drive number (0 or 3) to mount image at (0,1=fda,fdb;2,3=hda,hdb).\n");
  MSG_Add("PROGRAM_IMGMOUNT_SPECIFY_GEOMETRY",
          "For \033[33mCD-ROM\033[0m images:   \033[34;1mIMGMOUNT drive-letter location-of-image -t iso\033[0m\n\nFor "
          "\033[33mhardrive\033[0m images: Must specify drive geometry for hard drives:\nbytes_per_sector, "
          "sectors_per_cylinder, heads_per_cylinder, cylinder_count.\n\033[34;1mIMGMOUNT drive-letter "
          "location-of-image -size bps,spc,hpc,cyl\033[0m\n");
  MSG_Add("PROGRAM_IMGMOUNT_INVALID_IMAGE",
          "Could not load image file.\nCheck that the path is correct and the image is accessible.\n");
  MSG_Add("PROGRAM_IMGMOUNT_INVALID_GEOMETRY",
          "Could not extract drive geometry from image.\nUse parameter -size bps,spc,hpc,cyl to specify the "
          "geometry.\n");
  MSG_Add("PROGRAM_IMGMOUNT_TYPE_UNSUPPORTED", "Type \"%s\" is unsupported. Specify \"hdd\" or \"floppy\" or\"iso\".\n");
  MSG_Add("PROGRAM_IMGMOUNT_FORMAT_UNSUPPORTED", "Format \"%s\" is unsupported. Specify \"fat\" or \"iso\" or \"none\".\n");
  MSG_Add("PROGRAM_IMGMOUNT_SPECIFY_FILE", "Must specify file-image to mount.\n");
  MSG_Add("PROGRAM_IMGMOUNT_FILE_NOT_FOUND", "Image file not found.\n");
  MSG_Add("PROGRAM_IMGMOUNT_MOUNT",
          "To mount directories, use the \033[34;1mMOUNT\033[0m command, not the \033[34;1mIMGMOUNT\033[0m command.\n");
  MSG_Add("PROGRAM_IMGMOUNT_ALREADY_MOUNTED", "Drive already mounted at that letter.\n");
  MSG_Add("PROGRAM_IMGMOUNT_CANT_CREATE", "Can't create drive from file.\n");
  MSG_Add("PROGRAM_IMGMOUNT_MOUNT_NUMBER", "Drive number %d mounted as %s\n");
  MSG_Add("PROGRAM_IMGMOUNT_NON_LOCAL_DRIVE", "The image must be on a host or local drive.\n");
  MSG_Add("PROGRAM_IMGMOUNT_MULTIPLE_NON_CUEISO_FILES", "Using multiple files is only supported for cue/iso images.\n");
}

void IMGMOUNT::Run() {
  ChangeToLongCmd();
  // Comes before -u too, so in secure mode drives can be neither mounted nor unmounted here.
  if (control && control->secure_mode) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_CONFIG_SECURE_DISALLOW"));
    return;
  }
  if (cmd->FindString("-u", temp_line, false)) {
    // A missing letter is passed on as a space. UnmountHelper picks the text to print, and the
    // cast keeps toupper defined for characters above 127.
    const char c = temp_line.empty() ? ' ' : temp_line[0];
    WriteOut(UnmountHelper(c), char(std::toupper(static_cast<unsigned char>(c))));
    return;
  }
  std::string type = "hdd";
  std::string fstype = "fat";
  cmd->FindString("-t", type, true);
  cmd->FindString("-fs", fstype, true);
  if (type == "cdrom") type = "iso";
  uint8_t mediaid;
  if (type == "floppy") {
    mediaid = 0xf0;
  } else if (type == "hdd") {
    mediaid = 0xf8;
  } else if (type == "iso") {
    mediaid = 0xf8;
    fstype = "iso";
  } else {
    WriteOut(MSG_Get("PROGRAM_IMGMOUNT_TYPE_UNSUPPORTED"), type.c_str());
    return;
  }

  // The order is bytes per sector, sectors per track, heads, cylinders, as in -size.
  uint16_t sizes[4] = {0, 0, 0, 0};
  std::string str_size;
  const bool size_given = cmd->FindString("-size", str_size, true);
  // Detection is for a hard disk without -size. A floppy or an ISO without -size reaches the
  // parser with an empty string, which it has to accept.
  const bool detect_size = type == "hdd" && !size_given;
  if (!detect_size && !MOUNT_ParseGeometry(str_size, sizes)) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_INVALID_GEOMETRY"));
    return;
  }

  char drive = 0;
  std::string arg;
  const bool have_drive = cmd->FindCommand(1, arg);
  if (fstype == "fat" || fstype == "iso") {
    if (!have_drive || arg.empty() || arg.size() > 2 || (arg.size() == 2 && arg[1] != ':') ||
        !std::isalpha(static_cast<unsigned char>(arg[0]))) {
      WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_SPECIFY_DRIVE"));
      return;
    }
    drive = char(std::toupper(static_cast<unsigned char>(arg[0])));
  } else if (fstype == "none") {
    // Exactly one digit from 0 to 3, so "0:" is refused; the digit becomes the BIOS slot.
    if (!have_drive || arg.size() != 1 || arg[0] < '0' || arg[0] > '3') {
      WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_SPECIFY2"));
      return;
    }
    drive = arg[0];
  } else {
    WriteOut(MSG_Get("PROGRAM_IMGMOUNT_FORMAT_UNSUPPORTED"), fstype.c_str());
    return;
  }

  std::vector<std::string> paths;
  for (unsigned n = 2; cmd->FindCommand(n, temp_line) && !temp_line.empty(); n++) {
    struct stat test;
    // Three readings in turn, and the first that exists wins: a host path, the same with the home
    // directory filled in, then a DOS path on a local drive. host_stat returns zero on success,
    // and test then describes the accepted file for the directory check below.
    if (host_stat(temp_line.c_str(), &test)) {
      std::string homedir = temp_line;
      Cross::ResolveHomedir(homedir);
      if (!host_stat(homedir.c_str(), &test)) {
        temp_line = homedir;
      } else {
        // A DOS path on a host-directory drive.
        char fullname[DOS_PATHLENGTH];
        char dos_name[512];
        std::snprintf(dos_name, sizeof(dos_name), "%s", temp_line.c_str());
        uint8_t dummy = 0;
        // The order matters: DOS_MakeName sets the drive number that Drives[dummy] needs, and the
        // null test must precede GetInfo. Only the first 15 characters, the length of "local
        // directory", are compared, so any text after them is ignored.
        if (!DOS_MakeName(dos_name, fullname, &dummy) || !Drives[dummy] ||
            std::strncmp(Drives[dummy]->GetInfo(), "local directory", 15)) {
          WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_NON_LOCAL_DRIVE"));
          return;
        }
        localDrive* ldp = dynamic_cast<localDrive*>(Drives[dummy]);
        char host_name[CROSS_LEN];
        if (!ldp || !ldp->GetSystemFilename(host_name, fullname)) {
          WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_FILE_NOT_FOUND"));
          return;
        }
        if (host_stat(host_name, &test)) {
          WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_FILE_NOT_FOUND"));
          return;
        }
        // The host path replaces the typed one, because the size detection and the BIOS disk
        // branch open temp_line again.
        temp_line = host_name;
      }
    }
    if (test.st_mode & S_IFDIR) {
      WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_MOUNT"));
      return;
    }
    paths.push_back(temp_line);
  }
  if (paths.empty()) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_SPECIFY_FILE"));
    return;
  }

  std::string joined;
  for (size_t i = 0; i < paths.size(); i++) joined += (i ? "; " : "") + paths[i];

  if (fstype == "fat") {
    if (detect_size) {
      FILE* diskfile = fopen_regular_wrap(temp_line.c_str(), "rb+");
      if (!diskfile) {
        WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_INVALID_IMAGE"));
        return;
      }
      std::fseek(diskfile, 0, SEEK_END);
      const long fcsize = std::ftell(diskfile);
      std::fseek(diskfile, 0, SEEK_SET);
      uint8_t buf[512];
      const size_t got = std::fread(buf, 1, sizeof(buf), diskfile);
      std::fclose(diskfile);
      if (got < sizeof(buf) || fcsize < 0) {
        WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_INVALID_IMAGE"));
        return;
      }
      const uint64_t sectors = uint64_t(fcsize) / 512;
      // The layout tried is 16 heads by 63 sectors, 1008 sectors a cylinder. The file needs the 55
      // aa signature, whole cylinders and a count that fits sizes[3]. 268,369,920 bytes are
      // 524,160 sectors, which is 520 cylinders. Zero cylinders cannot get through, as one sector
      // was read.
      if (buf[510] != 0x55 || buf[511] != 0xaa || sectors % 1008 || sectors / 1008 > 65535) {
        WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_INVALID_GEOMETRY"));
        return;
      }
      sizes[0] = 512;
      sizes[1] = 63;
      sizes[2] = 16;
      sizes[3] = uint16_t(sectors / 1008);
      GFX_ShowMsg("autosized image file: %d:%d:%d:%d", sizes[0], sizes[1], sizes[2], sizes[3]);
    }
    const unsigned index = unsigned(drive - 'A');
    if (Drives[index]) {
      WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_ALREADY_MOUNTED"));
      return;
    }
    std::vector<fatDrive*> imgDisks;
    for (const std::string& path : paths) {
      auto* newDrive = new fatDrive(path.c_str(), sizes[0], sizes[1], sizes[2], sizes[3], 0);
      // Stored before the check, so a failed disk is deleted with the ones made before it. None
      // has gone to DriveManager yet, so this list still owns them.
      imgDisks.push_back(newDrive);
      if (!newDrive->mounted_ok) {
        WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_CANT_CREATE"));
        for (fatDrive* d : imgDisks) delete d;
        return;
      }
    }
    for (fatDrive* d : imgDisks) DriveManager::AppendDisk(int(index), d);
    DriveManager::InitializeDrive(int(index));
    set_media_id(uint8_t(index), mediaid);

    // DOS_FindFirst puts its result into the current DTA, so a temporary one is set for the
    // searches and the caller's is put back afterwards.
    const RealSegOff save_dta = DOS_GetCurrentDTA();
    DOS_SetCurrentDTA(dos.tables.tempdta);
    for (size_t i = 0; i < imgDisks.size(); i++) {
      DriveManager::CycleDisks(int(index), i == imgDisks.size() - 1);
      char root[7] = {drive, ':', '\\', '*', '.', '*', 0};
      DOS_FindFirst(root, DOS_ATTR_VOLUME);
    }
    DOS_SetCurrentDTA(save_dta);

    WriteOut(MSG_Get("PROGRAM_MOUNT_STATUS_2"), drive, joined.c_str());

    // Only the first image is offered to the BIOS, and only where the kind of disk fits the
    // letter: floppies in slots 0 and 1, hard disks from slot 2 up. The drive and the slot then
    // share one image, so a slot must release it through FAT_ReleaseImage.
    imageDisk* image = imgDisks[0]->disk_image;
    if (image && index < MAX_DISK_IMAGES) {
      const bool hard = image->hardDrive;
      if ((index <= 1 && !hard) || (index >= 2 && hard)) {
        replace_bios_image(index, image);
        if (index >= 2) updateDPT();
      }
    }
    return;
  }

  if (fstype == "iso") {
    const unsigned index = unsigned(drive - 'A');
    if (Drives[index]) {
      WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_ALREADY_MOUNTED"));
      return;
    }
    MSCDEX_SetCDInterface(0, -1);
    std::vector<DOS_Drive*> isoDisks;
    for (const std::string& path : paths) {
      // Starts as a failure: if the constructor leaves it alone, the mount ends with the unknown
      // error text.
      int error = -1;
      auto* newDrive = new isoDrive(drive, path.c_str(), mediaid, error);
      isoDisks.push_back(newDrive);
      static const char* const results[] = {nullptr,
                                            "MSCDEX_ERROR_MULTIPLE_CDROMS",
                                            "MSCDEX_ERROR_NOT_SUPPORTED",
                                            "MSCDEX_ERROR_OPEN",
                                            "MSCDEX_TOO_MANY_DRIVES",
                                            "MSCDEX_LIMITED_SUPPORT",
                                            "MSCDEX_INVALID_FILEFORMAT"};
      // Every nonzero code ends the mount, MSCDEX_LIMITED_SUPPORT included. A code outside 1 to 6
      // has no text in the table, so the range is tested before the lookup.
      if (error) {
        WriteOut_NoParsing(MSG_Get(error >= 1 && error <= 6 ? results[error] : "MSCDEX_UNKNOWN_ERROR"));
        for (DOS_Drive* d : isoDisks) delete d;
        return;
      }
    }
    for (DOS_Drive* d : isoDisks) DriveManager::AppendDisk(int(index), d);
    DriveManager::InitializeDrive(int(index));
    set_media_id(uint8_t(index), mediaid);
    WriteOut_NoParsing(MSG_Get("MSCDEX_SUCCESS"));
    WriteOut(MSG_Get("PROGRAM_MOUNT_STATUS_2"), drive, joined.c_str());
    return;
  }

  // fstype "none": a BIOS disk.
  FILE* newDisk = fopen_regular_wrap(temp_line.c_str(), "rb+");
  if (!newDisk) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_IMGMOUNT_INVALID_IMAGE"));
    return;
  }
  std::fseek(newDisk, 0, SEEK_END);
  const long length = std::ftell(newDisk);
  // Sizes are in whole KB, and a failed ftell counts as 0. 1,474,560 bytes give 1440, a floppy.
  // The size decides the kind of disk here, not -t.
  const uint32_t imagesize = length > 0 ? uint32_t(uint64_t(length) / 1024) : 0;
  const bool hdd = imagesize > FLOPPY_MAX_KB;
  // Nothing detects the geometry on this path, so a hard disk needs -size. The file is closed here
  // because no imageDisk has taken it yet.
  if (hdd && !(sizes[0] || sizes[1] || sizes[2] || sizes[3])) {
    std::fclose(newDisk);
    WriteOut(MSG_Get("PROGRAM_IMGMOUNT_SPECIFY_GEOMETRY"));
    return;
  }
  auto* newImage = new imageDisk(newDisk, temp_line.c_str(), imagesize, hdd);
  // Set_Geometry takes heads, cylinders, sectors and bytes per sector, not the order of sizes.
  if (hdd) newImage->Set_Geometry(sizes[2], sizes[3], sizes[1], sizes[0]);
  const unsigned index = unsigned(drive - '0');
  replace_bios_image(index, newImage);
  // Runs after the slot holds the new image, and only for a hard disk in slot 2 or 3.
  if ((drive == '2' || drive == '3') && hdd) updateDPT();
  WriteOut(MSG_Get("PROGRAM_IMGMOUNT_MOUNT_NUMBER"), int(index), temp_line.c_str());
}

void IMGMOUNT_ProgramStart(Program** make) { *make = new IMGMOUNT; }
