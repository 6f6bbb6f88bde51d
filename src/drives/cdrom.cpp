// The mount type of a CD-ROM path and the fixed disc of a directory
// mounted as a CD-ROM.
#include "drives/cdrom.h"

#include <sys/stat.h>

#include "runtime/cross.h"

// Tells image files from directories by a host stat, and supplies constant answers for a directory
// posing as a disc. The fake disc keeps no state: its position and status replies are the same
// whatever was played or paused before.
int CDROM_GetMountType(const char* path, int /*forceCD*/) {
  struct stat info;
  if (host_stat(path, &info) == 0 && S_ISREG(info.st_mode)) return CDROM_MOUNT_IMAGE;
  return CDROM_MOUNT_DIRECTORY;
}

bool CDROM_Interface_Fake::GetUPC(uint8_t& attr, std::string& upc) {
  attr = 0;
  upc = "UPC";
  return true;
}

bool CDROM_Interface_Fake::GetAudioTracks(int& first, int& last, SMSF& lead_out) {
  first = 1;
  last = 1;
  // Lead-out at 60:00:00 is frame 270000, a disc of an hour.
  lead_out = SMSF{60, 0, 0};
  return true;
}

bool CDROM_Interface_Fake::GetAudioTrackInfo(int track, SMSF& start, uint8_t& attr) {
  if (track > 1) return false;
  // 00:02:00 is sector 0 after the 150-frame lead-in; bit 40h of the attribute marks a data track.
  start = SMSF{0, 2, 0};
  attr = 0x60;
  return true;
}

bool CDROM_Interface_Fake::GetAudioSub(uint8_t& attr, uint8_t& track, uint8_t& index, SMSF& relative,
                                       SMSF& absolute) {
  attr = 0;
  track = 1;
  index = 1;
  relative = SMSF{0, 2, 0};
  absolute = SMSF{0, 2, 0};
  return true;
}

bool CDROM_Interface_Fake::GetAudioStatus(bool& playing, bool& paused) {
  playing = false;
  paused = false;
  return true;
}

bool CDROM_Interface_Fake::GetMediaTrayStatus(bool& present, bool& changed, bool& tray_open) {
  present = true;
  changed = false;
  tray_open = false;
  return true;
}
