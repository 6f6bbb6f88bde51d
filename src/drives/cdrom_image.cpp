// The image CD-ROM interface: track files, the table of contents, sector
// reads and the CD audio player that feeds the mixer channel "CDAUDIO".
#include "drives/cdrom_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dos/dos_files.h"
#include "drives/cdrom_audio.h"
#include "machine/mem.h"
#include "runtime/filestream.h"
#include "runtime/setup.h"
#include "sound/mixer.h"

namespace {

constexpr const char* CDAUDIO_CHANNEL = "CDAUDIO";
// At 4 bytes a frame this is 2^31 bytes. AudioFile::getLength reports a track of that length or
// more as -1, and AddTrack then refuses the sheet.
constexpr int64_t MAX_AUDIO_FRAMES = int64_t(1) << 29;
// A frame is two 16-bit samples, so a raw sector of 2352 bytes holds 588.
constexpr uint32_t FRAMES_PER_SECTOR = CD_RAW / 4;

// With create false this only looks the channel up, and the result may be null.
MixerChannel* cdaudio_channel(bool create) {
  MixerChannel* channel = MIXER_FindChannel(CDAUDIO_CHANNEL);
  if (!channel && create)
    channel = MIXER_AddChannel(&CDROM_Interface_Image::CDAudioCallBack, CDAUDIO_RATE, CDAUDIO_CHANNEL);
  return channel;
}

// Putting the value together from bytes, low byte first, works at any alignment.
int16_t sample_at(const uint8_t* buffer, size_t byte) {
  return int16_t(uint16_t(buffer[byte] | (buffer[byte + 1] << 8)));
}

}  // namespace

// ---------------------------------------------------------------- track files

BinaryFile::BinaryFile(const char* path, bool& error) {
  // The object exists even when the open fails; the caller sees error and deletes it, and the
  // destructor copes with the null file.
  file = filestream_open(path, RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  error = file == nullptr;
}

BinaryFile::~BinaryFile() {
  if (file) filestream_close(file);
}

bool BinaryFile::read(uint8_t* buffer, int64_t offset, int64_t count) {
  if (!file || offset < 0 || count < 0) return false;
  if (filestream_seek(file, offset, RETRO_VFS_SEEK_POSITION_START) < 0) return false;
  // A short read is a failure, so a sector cut off by the end of the file is not delivered.
  return filestream_read(file, buffer, count) == count;
}

int64_t BinaryFile::getLength() {
  int64_t size = file ? filestream_get_size(file) : -1;
  return size < 0 ? -1 : size;
}

AudioFile::AudioFile(const char* path, bool& error) {
  stream = CDAudio_Open(path);
  error = stream == nullptr;
}

AudioFile::~AudioFile() { CDAudio_Close(stream); }

// Offsets and counts are bytes of the resampled 44100 Hz stereo sound, not of the file, so
// dividing by 4 gives a frame number.
bool AudioFile::read(uint8_t* buffer, int64_t offset, int64_t count) {
  if (offset < 0 || count < 0 || !stream) return false;
  uint32_t frames = uint32_t(std::min<int64_t>(count / 4, 0x7fffffff));
  uint32_t got = CDAudio_Read(stream, uint64_t(offset / 4), reinterpret_cast<int16_t*>(buffer), frames);
  // AddTrack rounds a track's length up to whole sectors, so the last one may be partly filled.
  // With 5980 frames, sector 10 gets the final 100 frames and 488 frames of silence.
  memset(buffer + int64_t(got) * 4, 0, size_t(count - int64_t(got) * 4));
  // Having no sound at all at this offset is a failure; a partial read is not.
  return count < 4 || got > 0;
}

int64_t AudioFile::getLength() {
  uint64_t frames = CDAudio_Frames(stream);
  if (!stream || frames >= uint64_t(MAX_AUDIO_FRAMES)) return -1;
  return int64_t(frames) * 4;
}

// ---------------------------------------------------------------- interface

CDROM_Interface_Image* CDROM_Interface_Image::images[CD_IMAGE_UNITS] = {};
// Counts the living interfaces: the first one enables the mixer channel and the last one to go
// disables it.
int CDROM_Interface_Image::refCount = 0;
// One player serves all units, so starting playback on one image replaces whatever another was
// playing.
CDROM_Interface_Image::Player CDROM_Interface_Image::player;

CDROM_Interface_Image::CDROM_Interface_Image(uint8_t sub_unit) : subUnit(sub_unit) {
  if (sub_unit < CD_IMAGE_UNITS) images[sub_unit] = this;
  if (refCount == 0) {
    if (MixerChannel* channel = cdaudio_channel(true)) channel->Enable(true);
  }
  refCount++;
}

CDROM_Interface_Image::~CDROM_Interface_Image() {
  refCount--;
  // The callback reads tracks through player.cd, so the player lets go of this image before
  // ClearTracks deletes the files.
  if (player.cd == this) player.cd = nullptr;
  ClearTracks();
  // A newer interface may have taken over this slot; then it is left alone.
  if (subUnit < CD_IMAGE_UNITS && images[subUnit] == this) images[subUnit] = nullptr;
  if (refCount == 0) {
    if (MixerChannel* channel = cdaudio_channel(false)) channel->Enable(false);
  }
}

void CDROM_Interface_Image::ClearTracks() {
  TrackFile* last = nullptr;
  for (Track& track : tracks) {
    // Tracks of one FILE share a single TrackFile and stand next to each other, so comparing with
    // the last deleted pointer is enough to delete each file once.
    if (track.file && track.file != last) {
      last = track.file;
      delete track.file;
    }
    track.file = nullptr;
  }
  tracks.clear();
}

bool CDROM_Interface_Image::SetDevice(const char* path, int /*forceCD*/) {
  // The sheet is tried first. LoadIsoFile clears the tracks that a failed sheet may have left
  // behind.
  if (LoadCueSheet(path) || LoadIsoFile(path)) return true;
  char message[512];
  snprintf(message, sizeof(message), "Could not load image file: %s\r\n", path);
  uint16_t size = uint16_t(strlen(message));
  DOS_WriteFile(1, reinterpret_cast<uint8_t*>(message), &size);  // standard output
  return false;
}

bool CDROM_Interface_Image::GetUPC(uint8_t& attr, std::string& upc) {
  attr = 0;
  upc = mcn;
  return true;
}

bool CDROM_Interface_Image::GetAudioTracks(int& first, int& last, SMSF& lead_out) {
  first = 1;
  // The last entry is the lead-out, not a track: three entries mean tracks 1 to 2.
  last = int(tracks.size()) - 1;
  lead_out = tracks.empty() ? SECTOR_TO_MSF(0) : SECTOR_TO_MSF(uint32_t(tracks.back().start));
  return true;
}

bool CDROM_Interface_Image::GetAudioTrackInfo(int track, SMSF& start, uint8_t& attr) {
  // The upper limit includes the lead-out, so on a disc with two tracks, number 3 yields the
  // lead-out's start.
  if (track < 1 || track > int(tracks.size())) return false;
  start = SECTOR_TO_MSF(uint32_t(tracks[size_t(track) - 1].start));
  attr = uint8_t(tracks[size_t(track) - 1].attr);
  return true;
}

int CDROM_Interface_Image::GetTrack(uint32_t sector) const {
  // Each track reaches up to the start of the next, so a pregap counts as part of the track before
  // it. The lead-out only serves as the end of the last track; sectors from there on give -1.
  for (size_t i = 0; i + 1 < tracks.size(); i++) {
    if (uint32_t(tracks[i].start) <= sector && sector < uint32_t(tracks[i + 1].start)) return tracks[i].number;
  }
  return -1;
}

const Track* CDROM_Interface_Image::TrackOf(uint32_t sector) const {
  int number = GetTrack(sector);
  // The loaders number tracks from 1 without gaps, which makes number - 1 the index.
  if (number < 1 || size_t(number) > tracks.size()) return nullptr;
  return &tracks[size_t(number) - 1];
}

bool CDROM_Interface_Image::GetAudioSub(uint8_t& attr, uint8_t& track, uint8_t& index, SMSF& relative,
                                        SMSF& absolute) {
  // currFrame is the next sector the callback will load, so the position can run slightly ahead of
  // what has been heard.
  const Track* current = TrackOf(player.currFrame);
  if (!current) return false;
  track = uint8_t(current->number);
  attr = uint8_t(current->attr);
  index = 1;
  absolute = SECTOR_TO_MSF(player.currFrame);
  relative = FRAMES_TO_MSF(player.currFrame - uint32_t(current->start));
  return true;
}

bool CDROM_Interface_Image::GetAudioStatus(bool& playing, bool& paused) {
  playing = player.isPlaying;
  paused = player.isPaused;
  return true;
}

bool CDROM_Interface_Image::GetMediaTrayStatus(bool& present, bool& changed, bool& tray_open) {
  present = true;
  changed = false;
  tray_open = false;
  return true;
}

bool CDROM_Interface_Image::PlayAudioSector(uint32_t start, uint32_t count) {
  player.cd = this;
  // Drops what the previous playback left in the buffer, which would otherwise sound first.
  player.bufLen = 0;
  player.currFrame = start;
  // The end is summed in 64 bits and capped, so a huge count cannot wrap to a target below start.
  player.targetFrame = uint32_t(std::min<uint64_t>(uint64_t(start) + count, 0xffffffffu));
  const Track* track = TrackOf(start);
  player.isPlaying = !(track && track->attr == 0x40);  // a sector in no track still plays
  player.isPaused = false;
  return true;
}

bool CDROM_Interface_Image::PauseAudio(bool resume) {
  // Position and buffer stay as they are, so resuming continues with the very next sample.
  player.isPaused = !resume;
  return true;
}

bool CDROM_Interface_Image::StopAudio() {
  player.isPlaying = false;
  player.isPaused = false;
  return true;
}

void CDROM_Interface_Image::ChannelControl(SCtrl ctrl) {
  // Left to left and right to right at 0xfe or more counts as the plain case, and the callback
  // then copies samples without scaling.
  player.ctrlUsed = !(ctrl.out[0] == 0 && ctrl.out[1] == 1 && ctrl.vol[0] >= 0xfe && ctrl.vol[1] >= 0xfe);
  player.ctrlData = ctrl;
}

bool CDROM_Interface_Image::LoadUnloadMedia(bool) { return true; }

bool CDROM_Interface_Image::HasDataTrack() const {
  return std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.attr == 0x40; });
}

bool CDROM_Interface_Image::ReadSector(uint8_t* buffer, bool raw, uint32_t sector) {
  const Track* track = TrackOf(sector);
  if (!track || !track->file) return false;
  // Raw reads need all 2352 bytes of the sector, which cooked and 2336-byte images do not store.
  if (raw && track->sectorSize != int(CD_RAW)) return false;
  // The track's skip is the byte position of its first sector. With skip 0, start 1000 and
  // 2352-byte sectors, sector 1002 is at 2 * 2352 = 4704, and its user data in mode 1 at 4720.
  int64_t offset = track->skip + int64_t(sector - uint32_t(track->start)) * track->sectorSize;
  if (!raw) {
    if (track->mode2) offset += track->sectorSize == int(CD_MODE2_FORM) ? 8 : 24;  // subheader (and sync, header)
    else if (track->sectorSize == int(CD_RAW)) offset += 16;                       // sync and header
  }
  return track->file->read(buffer, offset, raw ? CD_RAW : CD_COOKED);
}

bool CDROM_Interface_Image::ReadSectors(PhysAddr buffer, bool raw, uint32_t sector, uint32_t count) {
  uint8_t data[CD_RAW];
  const uint32_t size = raw ? CD_RAW : CD_COOKED;
  for (uint32_t i = 0; i < count; i++) {
    // Sectors before the failing one have already been written to guest memory.
    if (!ReadSector(data, raw, sector + i)) return false;
    MEM_BlockWrite(buffer + i * size, data, size);
  }
  return true;
}

// ---------------------------------------------------------------- audio

void CDROM_Interface_Image::CDAudioCallBack(Bitu frames) {
  MixerChannel* channel = cdaudio_channel(false);
  if (!channel || !frames) return;
  if (!player.isPlaying || player.isPaused || !player.cd) {
    // The mixer still gets its share of sound while nothing plays.
    channel->AddSilence();
    return;
  }
  int16_t samples[FRAMES_PER_SECTOR * 2];
  while (frames) {
    // One sector's frames at a time: the buffer then holds what is left of
    // a sector plus one more.
    const size_t n = std::min<Bitu>(frames, FRAMES_PER_SECTOR);
    const size_t bytes = 4 * n;
    // A request of 1024 frames runs as 588 and then 436. The second pass uses 1744 bytes of its
    // sector and leaves 608, so the next full pass loads another sector on top, 2960 bytes in all.
    while (player.bufLen < bytes) {
      const Track* track = player.isPlaying && player.cd && player.currFrame < player.targetFrame
                               ? player.cd->TrackOf(player.currFrame)
                               : nullptr;
      // Sound needs raw 2352-byte sectors; a track with another size, a failed read or the target
      // sector leads to the silence below.
      if (track && track->sectorSize == int(CD_RAW) && track->file &&
          track->file->read(player.buffer + player.bufLen,
                            track->skip + int64_t(player.currFrame - uint32_t(track->start)) * CD_RAW, CD_RAW)) {
        player.bufLen += CD_RAW;
        // Advanced only after a successful read, so it stays at the sector that could not be
        // played.
        player.currFrame++;
        continue;
      }
      // The missing part is filled with silence and playback ends; further passes of this call
      // find isPlaying false and are padded the same way.
      memset(player.buffer + player.bufLen, 0, bytes - player.bufLen);
      player.bufLen = bytes;
      player.isPlaying = false;
    }
    if (player.ctrlUsed) {
      const SCtrl& ctrl = player.ctrlData;
      for (size_t k = 0; k < n; k++) {
        for (int side = 0; side < 2; side++) {
          uint8_t source = ctrl.out[side];
          size_t at = 4 * (k + source / 2) + 2 * (source & 1);
          // A source number above 3 or a sample beyond the buffered bytes gives silence.
          int32_t value = source <= 3 && at + 2 <= player.bufLen ? sample_at(player.buffer, at) : 0;
          // Volume 255 leaves the sample unchanged; at 128 a sample of 10000 becomes 10000 * 128 /
          // 255 = 5019.
          samples[2 * k + size_t(side)] = int16_t(value * ctrl.vol[side] / 255);
        }
      }
    } else {
      for (size_t i = 0; i < 2 * n; i++) samples[i] = sample_at(player.buffer, 2 * i);
    }
    channel->AddSamples_s16(n, samples);
    // The unused rest moves to the front for the next pass; source and target can overlap, hence
    // memmove.
    memmove(player.buffer, player.buffer + bytes, player.bufLen - bytes);
    player.bufLen -= bytes;
    frames -= n;
  }
}

void CDROM_Image_Destroy(Section*) {}

void CDROM_Image_Init(Section* section) {
  if (section) section->AddDestroyFunction(&CDROM_Image_Destroy);
}
