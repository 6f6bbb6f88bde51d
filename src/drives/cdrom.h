// The CD-ROM device interface the CD-ROM extension drives: table of
// contents, sub-channel position, audio play and pause, channel control,
// tray state and sector reads. Implemented over a disc image (cdrom_image.h)
// and, for a host directory mounted as a CD-ROM, by a fixed fake disc.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/types.h"

// A CD address: minute, second, frame (75 frames a second).
struct SMSF {
  uint8_t min = 0;
  uint8_t sec = 0;
  uint8_t fr = 0;
};

// Output channel routing and volumes; only the first two of each are used.
struct SCtrl {
  uint8_t out[4] = {0, 1, 2, 3};
  uint8_t vol[4] = {0xff, 0xff, 0xff, 0xff};
};

constexpr uint32_t CD_FPS = 75;
constexpr uint32_t CD_LEAD_IN = 150;  // sector 0 lies at 00:02:00
constexpr uint32_t CD_COOKED = 2048;
constexpr uint32_t CD_RAW = 2352;
constexpr uint32_t CD_MODE2_FORM = 2336;

// The address of a frame count (no lead-in added).
constexpr SMSF FRAMES_TO_MSF(uint32_t frames) {
  return SMSF{uint8_t(frames / (CD_FPS * 60)), uint8_t((frames / CD_FPS) % 60), uint8_t(frames % CD_FPS)};
}
// The address of a sector: the sector plus the 2-second lead-in.
constexpr SMSF SECTOR_TO_MSF(uint32_t sector) { return FRAMES_TO_MSF(sector + CD_LEAD_IN); }
constexpr uint32_t MSF_TO_FRAMES(SMSF msf) { return uint32_t(msf.min) * CD_FPS * 60 + uint32_t(msf.sec) * CD_FPS + msf.fr; }

class CDROM_Interface {
public:
  CDROM_Interface() = default;
  virtual ~CDROM_Interface() = default;
  CDROM_Interface(CDROM_Interface const&) = delete;
  CDROM_Interface& operator=(CDROM_Interface const&) = delete;

  // Attaches the medium at path.
  virtual bool SetDevice(const char* path, int forceCD) = 0;
  virtual bool GetUPC(uint8_t& attr, std::string& upc) = 0;
  virtual bool GetAudioTracks(int& first, int& last, SMSF& lead_out) = 0;
  virtual bool GetAudioTrackInfo(int track, SMSF& start, uint8_t& attr) = 0;
  virtual bool GetAudioSub(uint8_t& attr, uint8_t& track, uint8_t& index, SMSF& relative, SMSF& absolute) = 0;
  virtual bool GetAudioStatus(bool& playing, bool& paused) = 0;
  virtual bool GetMediaTrayStatus(bool& present, bool& changed, bool& tray_open) = 0;
  virtual bool PlayAudioSector(uint32_t start, uint32_t count) = 0;
  // false pauses, true resumes.
  virtual bool PauseAudio(bool resume) = 0;
  virtual bool StopAudio() = 0;
  virtual void ChannelControl(SCtrl ctrl) = 0;
  // Copies count sectors (2352 bytes raw, 2048 cooked) into guest memory.
  virtual bool ReadSectors(PhysAddr buffer, bool raw, uint32_t sector, uint32_t count) = 0;
  virtual bool LoadUnloadMedia(bool unload) = 0;
  // A hook after a medium change.
  virtual void InitNewMedia() {}
};

// What a host directory mounted as a CD-ROM answers: one data track, no
// audio, media present; audio operations are accepted and ignored, sector
// reads succeed without touching guest memory.
class CDROM_Interface_Fake : public CDROM_Interface {
public:
  bool SetDevice(const char*, int) override { return true; }
  bool GetUPC(uint8_t& attr, std::string& upc) override;
  bool GetAudioTracks(int& first, int& last, SMSF& lead_out) override;
  bool GetAudioTrackInfo(int track, SMSF& start, uint8_t& attr) override;
  bool GetAudioSub(uint8_t& attr, uint8_t& track, uint8_t& index, SMSF& relative, SMSF& absolute) override;
  bool GetAudioStatus(bool& playing, bool& paused) override;
  bool GetMediaTrayStatus(bool& present, bool& changed, bool& tray_open) override;
  bool PlayAudioSector(uint32_t, uint32_t) override { return true; }
  bool PauseAudio(bool) override { return true; }
  bool StopAudio() override { return true; }
  void ChannelControl(SCtrl) override {}
  bool ReadSectors(PhysAddr, bool, uint32_t, uint32_t) override { return true; }
  bool LoadUnloadMedia(bool) override { return true; }
};

enum CDROM_MountType { CDROM_MOUNT_IMAGE = 1, CDROM_MOUNT_DIRECTORY = 2 };

// An existing regular file is an image; anything else a directory.
int CDROM_GetMountType(const char* path, int forceCD);
