// The CD-ROM interface over a disc image: a CUE sheet with BIN and audio
// files, or a plain ISO or raw data file, as a list of tracks. Data sectors
// are read cooked (2048 bytes) or raw (2352); audio is played by one CD
// audio player shared by all images into the mixer channel "CDAUDIO" at
// 44100 Hz. Loading (CUE grammar, track arithmetic, ISO layouts) is in
// cdrom_cue.cpp.
//
// Departures, each for a fault the plain design has:
// - A CUE FILE name is looked up only next to the CUE sheet: absolute
//   names, drive letters and ".." are refused, and a name that resolves
//   (through links) outside the sheet's folder too, so a sheet written by a
//   guest cannot name any other host file.
// - The sheet and every file it names, and a single-file image, are opened
//   as regular files only, without blocking: a FIFO, device or directory
//   fails the load at once.
// - A TRACK before any FILE, a track file whose length cannot be had or that
//   is shorter than its INDEX 00 skip, and positions or track sums that do
//   not fit a 32-bit sector number, fail the load.
// - MODE2/2336 tracks read their cooked data 8 bytes in (the subheader),
//   and their volume descriptor is probed at byte 37384.
// - Sector reads go to guest memory one sector at a time through a
//   one-sector host buffer; a failed sector stops the copy, so the guest
//   never gets host bytes that were not read.
// - The player fills its buffer at most one sector's frames at a time,
//   whatever frame count the mixer asks for; channel-control values
//   beyond 3 give silence, and 2 and 3 reach the next frame only within
//   the decoded data.
// - An interface that goes clears its entry in the image table, and track
//   lengths and byte offsets are 64-bit.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "drives/cdrom.h"

struct CDAudioStream;
struct RFILE;
class Section;

// The data source of one or more tracks.
class TrackFile {
public:
  virtual ~TrackFile() = default;
  // Exactly count bytes at the byte offset.
  virtual bool read(uint8_t* buffer, int64_t offset, int64_t count) = 0;
  // The byte length, -1 when it cannot be had.
  virtual int64_t getLength() = 0;
};

// A host file read raw through the file streams.
class BinaryFile : public TrackFile {
public:
  BinaryFile(const char* path, bool& error);
  ~BinaryFile() override;
  bool read(uint8_t* buffer, int64_t offset, int64_t count) override;
  int64_t getLength() override;

private:
  RFILE* file = nullptr;
};

// A decoded audio file that reads as raw CD audio: 4 bytes per 44100 Hz
// stereo frame.
class AudioFile : public TrackFile {
public:
  AudioFile(const char* path, bool& error);
  ~AudioFile() override;
  bool read(uint8_t* buffer, int64_t offset, int64_t count) override;
  int64_t getLength() override;

private:
  CDAudioStream* stream = nullptr;
};

struct Track {
  int number = 0;  // from 1; the last entry is the lead-out
  int attr = 0;    // 0x40 data, 0 audio
  int start = 0;   // first sector
  int length = 0;  // sectors
  int64_t skip = 0;  // byte offset of the first sector in the file
  int sectorSize = 0;  // 2048, 2336 or 2352
  bool mode2 = false;
  TrackFile* file = nullptr;  // shared by consecutive tracks of one file; none for the lead-out
};

constexpr Bitu CD_IMAGE_UNITS = 26;
constexpr size_t CD_PLAYER_BUFFER = 8192;

class CDROM_Interface_Image : public CDROM_Interface {
public:
  explicit CDROM_Interface_Image(uint8_t sub_unit);
  ~CDROM_Interface_Image() override;

  bool SetDevice(const char* path, int forceCD) override;
  bool GetUPC(uint8_t& attr, std::string& upc) override;
  bool GetAudioTracks(int& first, int& last, SMSF& lead_out) override;
  bool GetAudioTrackInfo(int track, SMSF& start, uint8_t& attr) override;
  bool GetAudioSub(uint8_t& attr, uint8_t& track, uint8_t& index, SMSF& relative, SMSF& absolute) override;
  bool GetAudioStatus(bool& playing, bool& paused) override;
  bool GetMediaTrayStatus(bool& present, bool& changed, bool& tray_open) override;
  bool PlayAudioSector(uint32_t start, uint32_t count) override;
  bool PauseAudio(bool resume) override;
  bool StopAudio() override;
  void ChannelControl(SCtrl ctrl) override;
  bool ReadSectors(PhysAddr buffer, bool raw, uint32_t sector, uint32_t count) override;
  bool LoadUnloadMedia(bool unload) override;

  // One sector into a host buffer of 2352 (raw) or 2048 (cooked) bytes.
  bool ReadSector(uint8_t* buffer, bool raw, uint32_t sector);
  bool HasDataTrack() const;
  // The number of the track holding the sector, -1 for none.
  int GetTrack(uint32_t sector) const;

  // cdrom_cue.cpp
  bool LoadCueSheet(const char* path);
  bool LoadIsoFile(const char* path);
  bool AddTrack(Track& curr, int& shift, int prestart, int& totalPregap, int currPregap);
  static bool CanReadPVD(TrackFile* file, int sectorSize, bool mode2);
  static void GetCueKeyword(std::string& keyword, std::istream& in);
  static bool GetCueFrame(int& frames, std::istream& in);
  static bool GetCueString(std::string& text, std::istream& in);
  static bool GetRealFileName(std::string& filename, const std::string& cue_dir);

  std::vector<Track> tracks;
  std::string mcn;
  uint8_t subUnit;

  // One interface per CD-ROM extension sub-unit.
  static CDROM_Interface_Image* images[CD_IMAGE_UNITS];

  // The one CD audio player.
  struct Player {
    CDROM_Interface_Image* cd = nullptr;
    uint8_t buffer[CD_PLAYER_BUFFER] = {};
    size_t bufLen = 0;
    uint32_t currFrame = 0;
    uint32_t targetFrame = 0;
    bool isPlaying = false;
    bool isPaused = false;
    bool ctrlUsed = false;
    SCtrl ctrlData;
  };
  static Player player;
  // The mixer channel's handler.
  static void CDAudioCallBack(Bitu frames);

private:
  void ClearTracks();
  const Track* TrackOf(uint32_t sector) const;
  static int refCount;
};

// Init and destroy functions of the image layer in the "dos" section; the
// layer has no state of its own beyond the class-wide fields.
void CDROM_Image_Init(Section* section);
void CDROM_Image_Destroy(Section* section);
