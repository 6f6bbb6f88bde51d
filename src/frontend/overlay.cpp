// The write overlay over drive C:.
//
// Departure from the plain design, for the fault it would have: the folder
// is not the bare last component of the content's folder as given, which
// ".." or an empty name would lead out of the save directory and which two
// games in folders of the same name would share. It is the last component
// of the folder's canonical path, with every character but letters, digits
// and " +-._" replaced by "_", followed by "-" and 8 hex digits of a hash
// of the whole canonical path: always one new folder inside the save
// directory, one per content folder.
#include "frontend/overlay.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "frontend/disk_control.h"
#include "frontend/libretro.h"
#include "frontend/mount_services.h"
#include "runtime/cross.h"

namespace {

constexpr size_t OVERLAY_NAME_MAX = 64;
constexpr uint8_t OVERLAY_MEDIA = 0xf8;

// "." and empty components dropped, ".." taking the one before it away.
std::string lexically_canonical(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); i++) result += (i ? "/" : "") + parts[i];
  return result.empty() ? "." : result;
}

// The content's folder as the host resolves it, else as the text says.
std::string canonical_folder(const std::string& content_path) {
  const size_t slash = content_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : content_path.substr(0, slash);
  if (!host_is_vfs_path(folder.c_str())) {
    if (char* real = realpath(folder.c_str(), nullptr)) {
      std::string resolved = real;
      std::free(real);
      return resolved;
    }
  }
  return lexically_canonical(folder);
}

std::string safe_name(const std::string& component) {
  std::string name;
  for (char c : component.substr(0, OVERLAY_NAME_MAX)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '+' || c == '-' || c == '.' || c == '_';
    name += plain ? c : '_';
  }
  return name.empty() ? "content" : name;
}

// FNV-1a, 32 bits.
uint32_t path_hash(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::string overlay_directory(const std::string& content_path, const std::string& save_directory) {
  if (save_directory.empty()) return {};
  const std::string folder = canonical_folder(content_path);
  const size_t slash = folder.rfind('/');
  const std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
  char hash[9];
  std::snprintf(hash, sizeof(hash), "%08x", unsigned(path_hash(folder)));
  return normalize_path(save_directory + "/" + safe_name(last) + "-" + hash + "/");
}

bool mount_overlay_filesystem(char letter, const std::string& overlay_dir) {
  const int index = letter - 'A';
  const char* dir = overlay_dir.c_str();
  host_cb.log(RETRO_LOG_INFO, "[vorlen] mounting %s in %c as overlay\n", dir, letter);
  struct stat st;
  if (host_stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) {
    host_cb.log(RETRO_LOG_INFO, "[vorlen] save directory already exists %s\n", dir);
  } else {
    host_cb.log(RETRO_LOG_INFO, "[vorlen] creating save directory %s\n", dir);
    if (host_mkdir(dir) != 0) {
      host_cb.log(RETRO_LOG_INFO, "[vorlen] error creating save directory %s\n", dir);
      return false;
    }
  }
  MountServices& services = FRONTEND_MountServices();
  if (!services.GetDrive(index)) {
    host_cb.log(RETRO_LOG_INFO, "[vorlen] base drive %c is not mounted\n", letter);
    write_out("No basedrive mounted yet!");
    return false;
  }
  std::string base;
  if (services.GetKind(index, base) != MountedDriveKind::Local) {
    host_cb.log(RETRO_LOG_INFO, "[vorlen] base drive %c is not compatible\n", letter);
    return false;
  }
  uint8_t error = 0;
  DOS_Drive* overlay = services.NewOverlayDrive(base.c_str(), dir, OVERLAY_MEDIA, error);
  if (error != 0) {
    const char* text = error == 1   ? "[vorlen] can't mix absolute and relative paths"
                       : error == 2 ? "[vorlen] overlay can't be in the same underlying file system"
                                    : "[vorlen] something went wrong";
    host_cb.log(RETRO_LOG_INFO, "%s", text);
    services.DeleteDrive(overlay);
    return false;
  }
  services.DeleteDrive(services.GetDrive(index));
  services.SetDrive(index, overlay);
  services.SetMediaId(index, services.GetMediaByte(index));
  const std::string label = std::string(1, letter) + "_OVERLAY";
  services.SetLabel(index, label.c_str(), false, false);
  return true;
}
