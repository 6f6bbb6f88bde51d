// Content images and the host's disk control interface.
//
// Departures from the plain design, each for a fault it would have:
// - Image extensions are compared without regard to case, as at load, so
//   GAME.ISO content mounts too.
// - A drive that failed to build is deleted, not leaked.
// - Unmounting keeps the letter when the drive manager refuses (a CD-ROM
//   the extension will not let go): clearing it would lose the drive.
// - Replacing an index outside the list is refused, and replacing with no
//   game information (the host's way to ask for removal) removes the entry.
// - Setting the tray to the state it has changes nothing, so closing a
//   closed tray does not mount the image a second time.
// - A new session starts with an empty list, and image paths from the host
//   are normalised like the content path.
// - The ISO drive's error codes are shown with the texts IMGMOUNT gives
//   them: the codes are the extension's (3 for an image that does not
//   open, 4 for too many drives), so a missing image does not say "Too
//   many CD-ROM drives".
// - An image that does not mount when the tray closes (or as content) is
//   reported in one log line and a host message saying which and why; the
//   quiet mount would otherwise leave the user with no word at all.
#include "frontend/disk_control.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "frontend/libretro.h"
#include "frontend/mount_services.h"
#include "runtime/setup.h"
#include "shell/autoexec.h"

namespace {

constexpr int FLOPPY_INDEX = 0;  // A:
constexpr int CDROM_INDEX = 3;   // D:
constexpr uint8_t FLOPPY_MEDIA = 0xf0;
constexpr uint8_t CDROM_MEDIA = 0xf8;

std::string disk_array[DISK_MAX_IMAGES];
unsigned disk_count = 0;
unsigned disk_index = 0;
bool disk_tray_ejected = false;
std::string disk_load_image;

enum class ImageKind { None, CdRom, Floppy };

// The kind named by the extension; logs the action or an unsupported image.
ImageKind image_kind(const char* path, const char* cd_text, const char* floppy_text) {
  const char* dot = std::strrchr(path, '.');
  std::string ext = dot ? dot : "";
  std::string lower = ext;
  for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower == ".cue" || lower == ".iso") {
    host_cb.log(RETRO_LOG_INFO, cd_text, path);
    return ImageKind::CdRom;
  }
  if (lower == ".img") {
    host_cb.log(RETRO_LOG_INFO, floppy_text, path);
    return ImageKind::Floppy;
  }
  host_cb.log(RETRO_LOG_INFO, "[vorlen] unsupported disk image\n %s", ext.c_str());
  return ImageKind::None;
}

// The texts of the ISO drive's error codes, as IMGMOUNT shows them.
const char* iso_error_message(int error) {
  switch (error) {
    case 1: return "MSCDEX: Failure: Drive-letters of multiple CD-ROM drives have to be continuous.\n";
    case 2: return "MSCDEX: Failure: Not yet supported.";
    case 3: return "MSCDEX: Failure: Invalid file or unable to open.\n";
    case 4: return "MSCDEX: Failure: Too many CD-ROM drives (max: 5). MSCDEX Installation failed.\n";
    case 5: return "MSCDEX: Mounted subdirectory: limited support.\n";
    case 6: return "MSCDEX: Failure: File is either no ISO/CUE image or contains errors.\n";
    default: return "MSCDEX: Failure: Unknown error.\n";
  }
}

// One line in the log and a message the host shows: which image, and why
// it is not in the drive.
void report_failed_mount(const std::string& path, const std::string& why) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char text[512];
  std::snprintf(text, sizeof text, "Disk image %.200s not inserted: %.240s", name.c_str(), why.c_str());
  host_cb.log(RETRO_LOG_WARN, "[vorlen] %s (%s)\n", text, path.c_str());
  show_host_message(text);
}

void empty_every_cache(MountServices& services) {
  for (int i = 0; i < 26; i++)
    if (services.GetDrive(i)) services.EmptyCache(i);
}

bool mount_cdrom(MountServices& services, const char* path, bool quiet, std::string& why) {
  services.SetCDInterface(0, -1);
  int error = 0;
  DOS_Drive* drive = services.NewIsoDrive('D', path, CDROM_MEDIA, error);
  if (error != 0) {
    const char* message = iso_error_message(error);
    host_cb.log(RETRO_LOG_INFO, "[vorlen] %s", message);
    if (!quiet) write_out("%s", message);
    services.DeleteDrive(drive);
    why = message;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return false;
  }
  services.AppendDisk(CDROM_INDEX, drive);
  services.InitializeDrive(CDROM_INDEX);
  services.SetMediaId(CDROM_INDEX, CDROM_MEDIA);
  empty_every_cache(services);
  services.CycleDisks(CDROM_INDEX, true);
  char message[256];
  std::snprintf(message, sizeof(message), "Drive %c is mounted as %s.\n", 'D', path);
  host_cb.log(RETRO_LOG_INFO, "[vorlen] %s", message);
  if (!quiet) write_out("%s", message);
  return true;
}

bool mount_floppy(MountServices& services, const char* path, bool quiet, std::string& why) {
  bool mounted = false;
  DOS_Drive* drive = services.NewFatDrive(path, mounted, why);
  if (!mounted) {
    services.DeleteDrive(drive);
    return false;
  }
  services.AppendDisk(FLOPPY_INDEX, drive);
  services.InitializeDrive(FLOPPY_INDEX);
  services.SetMediaId(FLOPPY_INDEX, FLOPPY_MEDIA);
  const uint32_t dta = services.GetCurrentDTA();
  services.SetCurrentDTA(services.GetTempDTA());
  empty_every_cache(services);
  services.CycleDisks(FLOPPY_INDEX, true);
  services.SetCurrentDTA(dta);
  if (!quiet) write_out("Drive %c is mounted as %s.\n", 'A', path);
  return true;
}

}  // namespace

std::string normalize_path(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool mount_disk_image(const char* path, bool quiet, std::string* why) {
  std::string reason;
  if (!why) why = &reason;
  if (control && control->secure_mode) {
    host_cb.log(RETRO_LOG_INFO, "[vorlen] this operation is not permitted in secure mode\n");
    *why = "disks cannot be changed in secure mode";
    return false;
  }
  if (!path || !*path) {
    *why = "no image path was given";
    return false;
  }
  ImageKind kind = image_kind(path, "[vorlen] mounting disk as cdrom %s\n", "[vorlen] mounting disk as floppy %s\n");
  if (kind == ImageKind::None) {
    *why = "it is no .img floppy image and no .iso or .cue CD image";
    return false;
  }
  if (disk_count == 0) {
    host_cb.log(RETRO_LOG_INFO, "[vorlen] no disks added to index\n");
    *why = "the disk list is empty";
    return false;
  }
  MountServices& services = FRONTEND_MountServices();
  return kind == ImageKind::CdRom ? mount_cdrom(services, path, quiet, *why)
                                  : mount_floppy(services, path, quiet, *why);
}

bool unmount_disk_image(const char* path) {
  if (!path || !*path) return true;
  if (disk_count == 0) {
    host_cb.log(RETRO_LOG_INFO, "[vorlen] no disks added to index\n");
    return false;
  }
  ImageKind kind = image_kind(path, "[vorlen] unmounting cdrom %s\n", "[vorlen] unmounting floppy %s\n");
  if (kind == ImageKind::None) return false;
  const int index = kind == ImageKind::CdRom ? CDROM_INDEX : FLOPPY_INDEX;
  MountServices& services = FRONTEND_MountServices();
  if (services.GetDrive(index)) {
    if (services.UnmountDrive(index) != 0) return false;
    services.SetDrive(index, nullptr);
    services.CycleDisks(index, true);
  }
  return true;
}

void disk_add_content_image(const std::string& path) {
  if (disk_count < DISK_MAX_IMAGES) disk_count++;
  host_cb.log(RETRO_LOG_INFO, "[vorlen] disk count %u\n", disk_count);
  disk_load_image = path.substr(0, DISK_MAX_PATH);
}

void disk_mount_pending_image() {
  if (disk_load_image.empty()) return;
  // The content's CD: the shell starts on its drive.
  std::string why;
  if (mount_disk_image(disk_load_image.c_str(), false, &why)) AUTOEXEC_ContentDisc(char('A' + CDROM_INDEX));
  else report_failed_mount(disk_load_image, why);
  disk_array[0] = disk_load_image;
  disk_load_image.clear();
}

void disk_reset() {
  for (auto& entry : disk_array) entry.clear();
  disk_count = 0;
  disk_index = 0;
  disk_tray_ejected = false;
  disk_load_image.clear();
}

namespace {

bool disk_set_eject_state(bool ejected) {
  host_cb.log(RETRO_LOG_INFO, ejected ? "[vorlen] tray open\n" : "[vorlen] tray closed\n");
  if (ejected == disk_tray_ejected) return true;
  disk_tray_ejected = ejected;
  if (disk_count == 0 || disk_array[disk_index].empty()) return true;
  const std::string& path = disk_array[disk_index];
  if (ejected) return unmount_disk_image(path.c_str());
  std::string why;
  if (mount_disk_image(path.c_str(), true, &why)) return true;
  report_failed_mount(path, why);
  return false;
}

bool disk_get_eject_state() { return disk_tray_ejected; }
unsigned disk_get_image_index() { return disk_index; }
unsigned disk_get_num_images() { return disk_count; }

bool disk_set_image_index(unsigned index) {
  if (index >= disk_count) return false;
  disk_index = index;
  host_cb.log(RETRO_LOG_INFO, "[vorlen] disk index %u\n", index);
  return true;
}

bool disk_add_image_index() {
  if (disk_count >= DISK_MAX_IMAGES) return false;
  disk_count++;
  host_cb.log(RETRO_LOG_INFO, "[vorlen] disk count %u\n", disk_count);
  return true;
}

bool disk_replace_image_index(unsigned index, const retro_game_info* info) {
  if (index >= disk_count) return false;
  if (info) {
    disk_array[index] = info->path ? normalize_path(std::string(info->path).substr(0, DISK_MAX_PATH)) : std::string();
    return true;
  }
  for (unsigned i = index; i + 1 < disk_count; i++) disk_array[i] = disk_array[i + 1];
  disk_count--;
  disk_array[disk_count].clear();
  if (disk_index > 0 && (index < disk_index || disk_index >= disk_count)) disk_index--;
  return true;
}

}  // namespace

const retro_disk_control_callback disk_interface = {
    disk_set_eject_state, disk_get_eject_state, disk_get_image_index, disk_set_image_index,
    disk_get_num_images,  disk_replace_image_index, disk_add_image_index,
};
