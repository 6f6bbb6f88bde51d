// Content images and the host's disk control interface.
//
// The drive subsystem does not exist yet, so an image can't be built into a
// drive: a CD image is refused as the ISO drive's "not yet supported" and a
// floppy image as one that did not load. The list itself works in full.
//
// Departures from the plain text: image extensions are compared without
// regard to case, as at load, so GAME.ISO content mounts too; replacing an
// index outside the list is refused, and replacing with no game information
// (the host's way to ask for removal) removes the entry.
#include "frontend/disk_control.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "frontend/libretro.h"
#include "runtime/setup.h"

static std::string disk_array[DISK_MAX_IMAGES];
static unsigned disk_count = 0;
static unsigned disk_index = 0;
static bool disk_tray_ejected = false;
static std::string disk_load_image;

std::string normalize_path(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

enum class ImageKind { None, CdRom, Floppy };

// The kind named by the extension; logs an unsupported one.
static ImageKind image_kind(const char* path, const char* cd_text, const char* floppy_text) {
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

bool mount_disk_image(const char* path, bool quiet) {
  if (control && control->secure_mode) {
    host_cb.log(RETRO_LOG_INFO, "[vorlen] this operation is not permitted in secure mode\n");
    return false;
  }
  if (!path || !*path) return false;
  ImageKind kind = image_kind(path, "[vorlen] mounting disk as cdrom %s\n", "[vorlen] mounting disk as floppy %s\n");
  if (kind == ImageKind::None) return false;
  if (disk_count == 0) {
    host_cb.log(RETRO_LOG_INFO, "[vorlen] no disks added to index\n");
    return false;
  }
  if (kind == ImageKind::CdRom) {
    const char* message = "MSCDEX: Failure: Not yet supported.";
    host_cb.log(RETRO_LOG_INFO, "[vorlen] %s", message);
    if (!quiet) write_out("%s", message);
  }
  return false;
}

bool unmount_disk_image(const char* path) {
  if (!path || !*path) return true;
  if (disk_count == 0) {
    host_cb.log(RETRO_LOG_INFO, "[vorlen] no disks added to index\n");
    return false;
  }
  ImageKind kind = image_kind(path, "[vorlen] unmounting cdrom %s\n", "[vorlen] unmounting floppy %s\n");
  // No drive can hold an image yet, so there is nothing to unmount.
  return kind != ImageKind::None;
}

void disk_add_content_image(const std::string& path) {
  if (disk_count < DISK_MAX_IMAGES) disk_count++;
  host_cb.log(RETRO_LOG_INFO, "[vorlen] disk count %u\n", disk_count);
  disk_load_image = path.substr(0, DISK_MAX_PATH);
}

void disk_mount_pending_image() {
  if (disk_load_image.empty()) return;
  mount_disk_image(disk_load_image.c_str(), false);
  disk_array[0] = disk_load_image;
  disk_load_image.clear();
}

static bool disk_set_eject_state(bool ejected) {
  host_cb.log(RETRO_LOG_INFO, ejected ? "[vorlen] tray open\n" : "[vorlen] tray closed\n");
  disk_tray_ejected = ejected;
  if (disk_count == 0 || disk_array[disk_index].empty()) return true;
  const char* path = disk_array[disk_index].c_str();
  return ejected ? unmount_disk_image(path) : mount_disk_image(path, true);
}

static bool disk_get_eject_state() { return disk_tray_ejected; }
static unsigned disk_get_image_index() { return disk_index; }
static unsigned disk_get_num_images() { return disk_count; }

static bool disk_set_image_index(unsigned index) {
  if (index >= disk_count) return false;
  disk_index = index;
  host_cb.log(RETRO_LOG_INFO, "[vorlen] disk index %u\n", index);
  return true;
}

static bool disk_add_image_index() {
  if (disk_count >= DISK_MAX_IMAGES) return false;
  disk_count++;
  host_cb.log(RETRO_LOG_INFO, "[vorlen] disk count %u\n", disk_count);
  return true;
}

static bool disk_replace_image_index(unsigned index, const retro_game_info* info) {
  if (index >= disk_count) return false;
  if (info) {
    disk_array[index] = info->path ? std::string(info->path).substr(0, DISK_MAX_PATH) : std::string();
    return true;
  }
  for (unsigned i = index; i + 1 < disk_count; i++) disk_array[i] = disk_array[i + 1];
  disk_count--;
  disk_array[disk_count].clear();
  if (disk_index > 0 && (index < disk_index || disk_index >= disk_count)) disk_index--;
  return true;
}

const retro_disk_control_callback disk_interface = {
    disk_set_eject_state, disk_get_eject_state, disk_get_image_index, disk_set_image_index,
    disk_get_num_images,  disk_replace_image_index, disk_add_image_index,
};
