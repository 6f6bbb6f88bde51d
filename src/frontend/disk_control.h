// Content images and the host's disk control interface: a list of up to 16
// image paths, the tray, and mounting an image as A: (.img) or D: (.iso,
// .cue) through the mount services.
#pragma once

#include <string>

#include <libretro.h>

constexpr unsigned DISK_MAX_IMAGES = 16;
constexpr size_t DISK_MAX_PATH = 4095;

// Every back-slash becomes "/".
std::string normalize_path(std::string path);

// True when the image is mounted; quiet prints nothing on the DOS console.
// When it fails, why (if given) says why in a few words.
bool mount_disk_image(const char* path, bool quiet, std::string* why = nullptr);
// True when the image's drive is unmounted (or was not mounted), and for an
// empty path.
bool unmount_disk_image(const char* path);

// A CD image loaded as content: the first disk of the list, mounted by the
// first retro_run.
void disk_add_content_image(const std::string& path);
void disk_mount_pending_image();
// A new session starts with an empty list, the tray closed.
void disk_reset();

extern const retro_disk_control_callback disk_interface;
