// CD audio track decoding: the decoder picked by magic bytes (libsndfile,
// or libvorbisfile for Ogg Vorbis), streaming over the file streams, a
// sliding window of decoded source frames, and linear resampling to 44100 Hz
// stereo that seeks the decoder only when a read jumps.
#include "drives/cdrom_audio.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include <sndfile.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "runtime/filestream.h"

namespace {

// ---- libsndfile's virtual I/O over a file stream

sf_count_t rfile_length(void* user) {
  // A failed size query comes back negative; libsndfile is given 0 instead, an empty file.
  int64_t size = filestream_get_size(static_cast<RFILE*>(user));
  return size < 0 ? 0 : size;
}

sf_count_t rfile_seek(sf_count_t offset, int whence, void* user) {
  // The SEEK_ constants are translated rather than passed through; a whence that is neither
  // SEEK_SET nor SEEK_CUR counts from the end.
  int origin = whence == SEEK_SET   ? RETRO_VFS_SEEK_POSITION_START
               : whence == SEEK_CUR ? RETRO_VFS_SEEK_POSITION_CURRENT
                                    : RETRO_VFS_SEEK_POSITION_END;
  int64_t position = filestream_seek(static_cast<RFILE*>(user), offset, origin);
  return position < 0 ? -1 : position;
}

sf_count_t rfile_read(void* data, sf_count_t count, void* user) {
  // A read error turns into 0 bytes, which libsndfile takes as the end of the data.
  int64_t got = filestream_read(static_cast<RFILE*>(user), data, count);
  return got < 0 ? 0 : got;
}

// The table has a slot for writing, but the file is opened with SFM_READ, so this accepts no
// bytes.
sf_count_t rfile_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t rfile_tell(void* user) {
  int64_t position = filestream_tell(static_cast<RFILE*>(user));
  return position < 0 ? -1 : position;
}

// Not const, because sf_open_virtual takes a pointer to a mutable table.
SF_VIRTUAL_IO rfile_io = {rfile_length, rfile_seek, rfile_read, rfile_write, rfile_tell};

// ---- libvorbisfile's callbacks over a file stream

size_t ogg_read(void* data, size_t size, size_t count, void* user) {
  // The division by size below needs a size other than zero.
  if (!size) return 0;
  int64_t got = filestream_read(static_cast<RFILE*>(user), data, int64_t(size * count));
  // The result counts whole items, as fread does, not bytes.
  return got < 0 ? 0 : size_t(got) / size;
}

int ogg_seek(void* user, ogg_int64_t offset, int whence) {
  // libvorbisfile wants fseek's result, 0 or -1, while rfile_seek returns the new position.
  return rfile_seek(offset, whence, user) < 0 ? -1 : 0;
}

long ogg_tell(void* user) { return long(rfile_tell(user)); }

// The stream is closed by CDAudio_Close, not by the decoder.
const ov_callbacks rfile_ogg = {ogg_read, ogg_seek, nullptr, ogg_tell};

// MP3 is the fallback, since such a file may begin with a tag or directly with a frame. An unknown
// file therefore goes to libsndfile as Mp3, and sndfile_format_fits refuses it unless MPEG data
// was really found.
CDAudioKind kind_from_magic(const uint8_t magic[4]) {
  auto is = [&](const char* text) { return memcmp(magic, text, 4) == 0; };
  if (is("RIFF") || is("RIFX") || is("RF64") || is("riff") || is("FORM")) return CDAudioKind::Wave;
  if (is("fLaC")) return CDAudioKind::Flac;
  if (is("OggS")) return CDAudioKind::Vorbis;
  return CDAudioKind::Mp3;
}

// Whether libsndfile found the container the magic bytes promised.
bool sndfile_format_fits(CDAudioKind kind, int format) {
  // The format word also carries the sample encoding and byte order; the mask leaves only the
  // container.
  int major = format & SF_FORMAT_TYPEMASK;
  switch (kind) {
    case CDAudioKind::Wave:
      return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
             major == SF_FORMAT_W64 || major == SF_FORMAT_AIFF;
    case CDAudioKind::Flac: return major == SF_FORMAT_FLAC;
    case CDAudioKind::Mp3: return major == SF_FORMAT_MPEG;
    // CDAudio_Open sends this kind to open_vorbis, so it has no libsndfile format that fits.
    case CDAudioKind::Vorbis: return false;
  }
  return false;
}

// On failure whatever was opened stays in the stream, and CDAudio_Open releases it through
// CDAudio_Close.
bool open_sndfile(CDAudioStream* stream, const char* path) {
  stream->file = filestream_open(path, RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!stream->file) return false;
  SF_INFO info = {};
  stream->sndfile = sf_open_virtual(&rfile_io, SFM_READ, &info, stream->file);
  if (!stream->sndfile || !sndfile_format_fits(stream->kind, info.format)) return false;
  // Sources decoded in floating point can exceed the 16-bit range; with clipping on, they saturate
  // instead of wrapping round to the opposite sign.
  sf_command(stream->sndfile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  stream->channels = info.channels > 0 ? uint32_t(info.channels) : 0;
  stream->rate = info.samplerate > 0 ? uint32_t(info.samplerate) : 0;
  // SF_COUNT_MAX stands for an unknown length. It becomes 0 here, which makes CDAudio_Open refuse
  // the file.
  stream->frames = info.frames > 0 && info.frames != SF_COUNT_MAX ? uint64_t(info.frames) : 0;
  return true;
}

// An Ogg Vorbis file whose every link has one rate and channel count.
bool open_vorbis(CDAudioStream* stream, const char* path) {
  stream->file = filestream_open(path, RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!stream->file) return false;
  auto* vorbis = new OggVorbis_File;
  if (ov_open_callbacks(stream->file, vorbis, nullptr, 0, rfile_ogg) != 0) {  // cleared on failure
    delete vorbis;
    return false;
  }
  // The stream owns the decoder from here on, so the refusals below leave its cleanup to
  // CDAudio_Close. Before this line a failure has to delete the struct itself.
  stream->vorbis = vorbis;
  const vorbis_info* first = ov_info(vorbis, 0);
  if (!first || first->channels <= 0 || first->rate <= 0) return false;
  // Link 0 is the reference for the others: the stream keeps a single rate and channel count, and
  // both the frame size and the resampling depend on them.
  for (long link = 1; link < ov_streams(vorbis); link++) {
    const vorbis_info* info = ov_info(vorbis, int(link));
    if (!info || info->channels != first->channels || info->rate != first->rate) return false;
  }
  // Link -1 asks for the total over all links; an error code is negative and ends up as 0 frames.
  const ogg_int64_t frames = ov_pcm_total(vorbis, -1);
  stream->channels = uint32_t(first->channels);
  stream->rate = uint32_t(first->rate);
  stream->frames = frames > 0 ? uint64_t(frames) : 0;
  return true;
}

// Decodes up to count Vorbis frames into scratch; the frames decoded.
uint64_t decode_vorbis(CDAudioStream* stream, uint32_t count) {
  const size_t frame_bytes = sizeof(int16_t) * stream->channels;
  auto* out = reinterpret_cast<char*>(stream->scratch.data());
  size_t have = 0;
  const size_t want = size_t(count) * frame_bytes;
  // A hole (damaged pages) is skipped; a few in a row end the chunk.
  for (int holes = 0; have < want && holes < 8;) {
    int link = 0;
    // ov_read may return fewer bytes than asked, hence the loop. The arguments ask for signed
    // 16-bit samples in the host's byte order, and the cap of 1 << 20 keeps the size within an
    // int.
    const long got = ov_read(stream->vorbis, out + have, int(std::min<size_t>(want - have, 1 << 20)),
                             std::endian::native == std::endian::big, 2, 1, &link);
    if (got == OV_HOLE) {
      holes++;
      continue;
    }
    // Zero is the end of the file and other negative values are errors; what was decoded before is
    // still returned.
    if (got <= 0) break;
    have += size_t(got);
    holes = 0;
  }
  return have / frame_bytes;
}

bool seek_decoder(CDAudioStream* stream, uint64_t frame) {
  if (stream->vorbis) return ov_pcm_seek(stream->vorbis, ogg_int64_t(frame)) == 0;
  return sf_seek(stream->sndfile, sf_count_t(frame), SEEK_SET) >= 0;
}

// Decodes up to count source frames into scratch; the frames decoded.
uint64_t decode_chunk(CDAudioStream* stream, uint32_t count) {
  stream->scratch.resize(size_t(count) * stream->channels);
  if (stream->vorbis) return decode_vorbis(stream, count);
  // The readf call counts frames, not single samples, so count needs no factor for the channels.
  sf_count_t got = sf_readf_short(stream->sndfile, stream->scratch.data(), count);
  return got > 0 ? uint64_t(got) : 0;
}

}  // namespace

CDAudioStream* CDAudio_Open(const char* path) {
  // The probe has its own file stream, so the decoder later starts at byte 0. With fewer than four
  // bytes in the file, the rest of magic stays zero.
  RFILE* probe = filestream_open(path, RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!probe) return nullptr;
  uint8_t magic[4] = {};
  filestream_read(probe, magic, sizeof(magic));
  filestream_close(probe);

  auto* stream = new CDAudioStream;
  stream->kind = kind_from_magic(magic);
  const bool opened = stream->kind == CDAudioKind::Vorbis ? open_vorbis(stream, path) : open_sndfile(stream, path);
  if (!opened || !stream->channels || !stream->rate || !stream->frames) {
    CDAudio_Close(stream);
    return nullptr;
  }
  return stream;
}

void CDAudio_Close(CDAudioStream* stream) {
  if (!stream) return;
  // The decoders go first because they work through the file stream, which is closed last.
  if (stream->sndfile) sf_close(stream->sndfile);
  if (stream->vorbis) {
    ov_clear(stream->vorbis);
    delete stream->vorbis;
  }
  if (stream->file) filestream_close(stream->file);
  delete stream;
}

uint64_t CDAudio_Frames(const CDAudioStream* stream) {
  if (!stream || !stream->rate) return 0;
  // Rounded down: 1000 frames at 22050 Hz give 1000 * 44100 / 22050 = 2000.
  return stream->frames * CDAUDIO_RATE / stream->rate;
}

uint32_t CDAudio_Read(CDAudioStream* stream, uint64_t first, int16_t* out, uint32_t count) {
  uint64_t total = CDAudio_Frames(stream);
  if (!out || first >= total) return 0;
  uint32_t n = uint32_t(std::min<uint64_t>(count, total - first));
  if (!n) return 0;
  const uint64_t rate = stream->rate;
  // Output frame 3 of a 22050 Hz file lies at 3 * 22050 / 44100 = 1 with remainder 22050, halfway
  // between source frames 1 and 2.
  auto source = [&](uint64_t k) { return (first + k) * rate / CDAUDIO_RATE; };
  auto fraction = [&](uint64_t k) { return int64_t(((first + k) * rate) % CDAUDIO_RATE); };

  // The window starts at the source frame of the first output frame.
  std::vector<int16_t>& window = stream->window;
  uint64_t start = source(0);
  uint64_t window_end = stream->window_start + window.size() / 2;
  // A start exactly at window_end still counts as sequential: the window empties and decoding goes
  // on without a seek.
  if (start < stream->window_start || start > window_end) {
    window.clear();
    stream->window_start = start;
    if (stream->pos != start) {
      if (!seek_decoder(stream, start)) return 0;
      stream->pos = start;
    }
  } else {
    // Frames before the new start are dropped; those kept were decoded by an earlier read and are
    // needed again, such as the extra interpolation frame.
    window.erase(window.begin(), window.begin() + ptrdiff_t(2 * (start - stream->window_start)));
    stream->window_start = start;
  }

  // One source frame beyond the last one needed, for the interpolation.
  uint64_t last_needed = source(n - 1) + 1;
  // Stops early at the end of the file, where the frame beyond the last one does not exist.
  while (stream->window_start + window.size() / 2 <= last_needed && stream->pos < stream->frames) {
    uint64_t have_end = stream->window_start + window.size() / 2;
    uint32_t chunk = uint32_t(std::min<uint64_t>(last_needed + 1 - have_end, CDAUDIO_CHUNK_FRAMES));
    uint64_t got = decode_chunk(stream, chunk);
    if (!got) break;
    const int16_t* s = stream->scratch.data();
    for (uint64_t i = 0; i < got; i++, s += stream->channels) {
      window.push_back(s[0]);
      // Mono is copied to both sides; channels after the second are dropped.
      window.push_back(stream->channels > 1 ? s[1] : s[0]);
    }
    stream->pos += got;
  }

  size_t window_frames = window.size() / 2;
  if (!window_frames) return 0;
  for (uint32_t k = 0; k < n; k++) {
    uint64_t i = source(k) - stream->window_start;
    // The decoder delivered less than the header promised, so the count ends at the last frame
    // that has source data.
    if (i >= window_frames) return k;
    // The last frame in the window has no successor and is interpolated with itself, which holds
    // its value.
    uint64_t j = std::min<uint64_t>(i + 1, window_frames - 1);
    int64_t r = fraction(k);
    for (int side = 0; side < 2; side++) {
      int64_t a = window[2 * i + side], b = window[2 * j + side];
      // With a = 100, b = 200 and r = 22050 the result is 100 + 22050 * 100 / 44100 = 150. It lies
      // between a and b, so it fits in 16 bits.
      out[2 * k + side] = int16_t(a + r * (b - a) / int64_t(CDAUDIO_RATE));
    }
  }
  return n;
}
