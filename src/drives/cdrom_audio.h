// CD audio track files (wave, FLAC, Ogg Vorbis, MP3) served as CD audio: a
// sequence of 44100 Hz stereo signed 16-bit frames addressable by frame
// number, resampled linearly from the file's own rate and channel count.
// One CD sector is 588 such frames.
//
// The decoder is chosen by the file's first four bytes. Wave (RIFF, RIFX,
// RF64, Wave64, AIFF), FLAC and MP3 files are decoded by libsndfile, Ogg
// Vorbis files by libvorbisfile (libsndfile's Ogg reader leaks on a damaged
// file it refuses); both stream over the project's file streams, so a file
// is never read whole into memory. An Ogg file whose chained links differ
// in rate or channels is refused.
#pragma once

#include <cstdint>
#include <vector>

struct RFILE;
struct sf_private_tag;
struct OggVorbis_File;

constexpr uint32_t CDAUDIO_RATE = 44100;
constexpr uint32_t CDAUDIO_CHUNK_FRAMES = 4096;  // source frames decoded at a time

enum class CDAudioKind : uint32_t { Wave = 0, Mp3 = 1, Flac = 2, Vorbis = 3 };

struct CDAudioStream {
  CDAudioKind kind = CDAudioKind::Wave;
  RFILE* file = nullptr;
  sf_private_tag* sndfile = nullptr;  // wave, MP3, FLAC
  OggVorbis_File* vorbis = nullptr;   // Ogg Vorbis
  uint32_t channels = 0;
  uint32_t rate = 0;
  uint64_t frames = 0;  // in the file's own frames
  uint64_t pos = 0;     // the decoder's read position in source frames
  std::vector<int16_t> window;  // decoded source frames, stereo
  uint64_t window_start = 0;
  std::vector<int16_t> scratch;  // one decoded chunk with all its channels
};

// The stream, or null when the file cannot be opened or decoded, or holds
// no channels, rate or frames.
CDAudioStream* CDAudio_Open(const char* path);
// Writes up to count 44100 Hz frames from frame first (4 bytes each: left,
// right, little-endian signed 16-bit); the number written.
uint32_t CDAudio_Read(CDAudioStream* stream, uint64_t first, int16_t* out, uint32_t count);
// The length in 44100 Hz frames.
uint64_t CDAudio_Frames(const CDAudioStream* stream);
void CDAudio_Close(CDAudioStream* stream);
