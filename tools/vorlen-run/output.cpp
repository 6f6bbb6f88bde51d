// Files vorlen-run writes: frames as PNG, all sound as one WAV file written
// as it comes (never held in memory), and a report of what the core did
// (key=value lines, for scripts and tests).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <stb/stb_image_write.h>

#include "host.h"

// Turns one pixel of the core's frame into three bytes, red first, as write_png needs them. src
// points into a byte buffer, so the value is copied out with memcpy instead of being read through
// a cast pointer, which could break alignment and aliasing rules. The value is taken in the host's
// byte order.
static void pixel_to_rgb(const uint8_t* src, uint8_t* rgb) {
  switch (record.pixel_format) {
    case RETRO_PIXEL_FORMAT_XRGB8888: {
      uint32_t p;
      std::memcpy(&p, src, 4);
      rgb[0] = uint8_t(p >> 16);
      rgb[1] = uint8_t(p >> 8);
      rgb[2] = uint8_t(p);
      break;
    }
    case RETRO_PIXEL_FORMAT_RGB565: {
      uint16_t p;
      std::memcpy(&p, src, 2);
      // Multiplying by 255 before dividing stretches a short channel over the full byte range:
      // 5-bit 31 gives 255, 16 gives 131 and 0 stays 0. A plain left shift by 3 would leave white
      // at 248.
      rgb[0] = uint8_t(((p >> 11) & 0x1f) * 255 / 31);
      rgb[1] = uint8_t(((p >> 5) & 0x3f) * 255 / 63);
      rgb[2] = uint8_t((p & 0x1f) * 255 / 31);
      break;
    }
    // Any format other than the two above is read as 5 bits per channel, with the top bit ignored.
    default: {
      uint16_t p;
      std::memcpy(&p, src, 2);
      rgb[0] = uint8_t(((p >> 10) & 0x1f) * 255 / 31);
      rgb[1] = uint8_t(((p >> 5) & 0x1f) * 255 / 31);
      rgb[2] = uint8_t((p & 0x1f) * 255 / 31);
      break;
    }
  }
}

// Writes the last picture kept in record, so a repeated frame gives the same image again. The path
// is added to png_written only once the file has been written.
void write_png(const std::string& path) {
  if (record.frame.empty()) fail("frame %ld is a repeat, but no picture came before it", current_frame);
  const unsigned w = record.frame_width, h = record.frame_height;
  const unsigned bpp = record.pixel_format == RETRO_PIXEL_FORMAT_XRGB8888 ? 4 : 2;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  // frame_pitch is the distance between rows in bytes and can be larger than w * bpp, so source
  // rows are found by pitch, while the rgb rows are packed without gaps.
  for (unsigned y = 0; y < h; y++)
    for (unsigned x = 0; x < w; x++)
      pixel_to_rgb(&record.frame[y * record.frame_pitch + x * bpp], &rgb[(size_t(y) * w + x) * 3]);
  if (!stbi_write_png(path.c_str(), int(w), int(h), 3, rgb.data(), int(w * 3)))
    fail("can't write the picture %s", path.c_str());
  record.png_written.push_back(path);
}

// The sound file: a 44-byte header whose two sizes are filled in at the end,
// then the samples as they come.
static FILE* wav_file = nullptr;
static std::string wav_path;
// Bytes of samples written so far, without the header.
static uint64_t wav_bytes = 0;
// Set once the limit cuts off sound, so the notice is printed a single time and later calls return
// at once.
static bool wav_full = false;

// Stores the low byte first whatever the host's byte order, as WAV requires: 44100 (0xAC44)
// becomes 44 AC 00 00.
static void put_u32(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
  at[2] = uint8_t(v >> 16);
  at[3] = uint8_t(v >> 24);
}

static void put_u16(uint8_t* at, uint16_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}

// Runs twice: on opening, to reserve the 44 bytes, and on closing, to put in the real sizes. It
// leaves the file position at byte 44, where the samples begin, so calling it between sample
// writes would make the next ones overwrite the first.
static void write_wav_header() {
  const uint32_t rate = uint32_t(record.av.timing.sample_rate + 0.5);
  uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  put_u32(header + 4, uint32_t(36 + wav_bytes));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_u32(header + 16, 16);
  put_u16(header + 20, 1);  // PCM
  put_u16(header + 22, 2);  // stereo
  put_u32(header + 24, rate);
  // Bytes per second: two channels of two bytes make 4 bytes a frame, so 44100 Hz gives 176400.
  put_u32(header + 28, rate * 4);
  put_u16(header + 32, 4);
  put_u16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  put_u32(header + 40, uint32_t(wav_bytes));
  if (std::fseek(wav_file, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof(header), wav_file) != sizeof(header))
    fail("can't write the sound file %s", wav_path.c_str());
}

void open_wav(const std::string& path) {
  wav_path = path;
  wav_file = std::fopen(path.c_str(), "wb");
  if (!wav_file) fail("can't write the sound file %s", path.c_str());
  wav_bytes = 0;
  wav_full = false;
  write_wav_header();
}

// Appends interleaved stereo samples, where one frame is a left and right pair. Does nothing when
// no sound file is open.
void write_wav_samples(const int16_t* samples, size_t frames) {
  if (!wav_file || wav_full) return;
  uint64_t bytes = uint64_t(frames) * 4;
  // Rounded down to whole frames, so the file can't end in half a pair: a limit of 1002 becomes
  // 1000.
  const uint64_t limit = std::min(options.wav_limit, WAV_MAX_DATA) / 4 * 4;
  if (wav_bytes + bytes > limit) {
    // Keeps the part that still fits. With 996 bytes written and a limit of 1000, a call with 3
    // frames (12 bytes) writes 4 bytes, one frame.
    bytes = limit - wav_bytes;
    wav_full = true;
    std::fprintf(stderr, "vorlen-run: the sound file %s is full at %llu bytes of samples; later sound is not written\n",
                 wav_path.c_str(), (unsigned long long)limit);
  }
  uint8_t block[4096];
  for (uint64_t done = 0; done < bytes;) {
    const size_t n = size_t(std::min<uint64_t>(sizeof(block), bytes - done));
    // Samples pass through put_u16 so that they are little-endian on any host. The block size is
    // even, so done / 2 is an exact sample index.
    for (size_t i = 0; i < n / 2; i++) put_u16(block + 2 * i, uint16_t(samples[done / 2 + i]));
    if (std::fwrite(block, 1, n, wav_file) != n) fail("can't write the sound file %s", wav_path.c_str());
    done += n;
  }
  wav_bytes += bytes;
}

void close_wav() {
  if (!wav_file) return;
  write_wav_header();  // the sizes, and the rate the core announced last
  // Buffered data may reach the disk only here, so closing can be the first call to show a write
  // error.
  if (std::fclose(wav_file) != 0) fail("can't write the sound file %s", wav_path.c_str());
  // Makes a second close, or samples that come later, do nothing.
  wav_file = nullptr;
}

// Besides reading record, this calls the core's disk functions, so the core must still be loaded
// when it runs.
void write_report(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) fail("can't write the report %s", path.c_str());
  auto const& g = record.av.geometry;
  // Null strings are written as empty values, since passing null to %s is undefined.
  std::fprintf(f, "library_name=%s\n", record.info.library_name ? record.info.library_name : "");
  std::fprintf(f, "library_version=%s\n", record.info.library_version ? record.info.library_version : "");
  std::fprintf(f, "valid_extensions=%s\n", record.info.valid_extensions ? record.info.valid_extensions : "");
  std::fprintf(f, "need_fullpath=%d\n", record.info.need_fullpath ? 1 : 0);
  std::fprintf(f, "support_no_game=%d\n", record.support_no_game ? 1 : 0);
  std::fprintf(f, "pixel_format=%d\n", int(record.pixel_format));
  std::fprintf(f, "base_width=%u\nbase_height=%u\n", g.base_width, g.base_height);
  std::fprintf(f, "max_width=%u\nmax_height=%u\n", record.max_width, record.max_height);
  std::fprintf(f, "aspect_ratio=%.6f\n", double(g.aspect_ratio));
  std::fprintf(f, "fps=%.6f\nsample_rate=%.1f\n", record.av.timing.fps, record.av.timing.sample_rate);
  std::fprintf(f, "frames_run=%ld\n", record.frames_run);
  std::fprintf(f, "shutdown=%d\nshutdown_frame=%ld\n", record.shutdown ? 1 : 0, record.shutdown_frame);
  std::fprintf(f, "video_calls=%ld\nvideo_dupes=%ld\n", record.video_calls, record.video_dupes);
  // A negative minimum is written as 0, and so is an audio minimum still at UINT64_MAX below.
  std::fprintf(f, "video_calls_per_run_min=%ld\nvideo_calls_per_run_max=%ld\n",
               record.video_calls_min < 0 ? 0 : record.video_calls_min, record.video_calls_max);
  std::fprintf(f, "last_width=%u\nlast_height=%u\nlast_pitch=%zu\n", record.frame_width, record.frame_height,
               record.frame_pitch);
  std::fprintf(f, "audio_frames=%llu\naudio_batches=%ld\n", (unsigned long long)record.audio_frames,
               record.audio_batches);
  std::fprintf(f, "audio_frames_per_run_min=%llu\naudio_frames_per_run_max=%llu\n",
               (unsigned long long)(record.audio_min == UINT64_MAX ? 0 : record.audio_min),
               (unsigned long long)record.audio_max);
  std::fprintf(f, "geometry_changes=%ld\nav_info_changes=%ld\n", record.geometry_changes, record.av_info_changes);
  std::fprintf(f, "keyboard_callback=%d\nkeys_sent=%ld\nkeys_dropped=%ld\n", record.keyboard_cb ? 1 : 0,
               record.keys_sent, record.keys_dropped);
  std::fprintf(f, "mouse_motion_reads=%ld\nmouse_dx=%ld\nmouse_dy=%ld\nmouse_button_reads=%ld\n",
               record.mouse_motion_reads, record.mouse_dx, record.mouse_dy, record.mouse_button_reads);
  std::fprintf(f, "disk_control=%d\n", record.disk_control ? 1 : 0);
  // The function pointer is tested before the call; without disk control or the function, the
  // value is 0.
  std::fprintf(f, "disk_images=%u\n", record.disk_control && record.disk.get_num_images ? record.disk.get_num_images() : 0);
  std::fprintf(f, "disk_index=%u\ndisk_ejected=%d\n",
               record.disk_control && record.disk.get_image_index ? record.disk.get_image_index() : 0,
               record.disk_control && record.disk.get_eject_state && record.disk.get_eject_state() ? 1 : 0);
  std::fprintf(f, "disk_calls=%ld\ndisk_failures=%ld\n", record.disk_calls, record.disk_failures);
  std::fprintf(f, "messages=%zu\n", record.messages.size());
  for (size_t i = 0; i < record.messages.size(); i++) {
    // Works on a copy, so the recorded message keeps its line breaks while the report keeps one
    // line per key.
    std::string text = record.messages[i];
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(f, "message.%zu=%s\n", i + 1, text.c_str());
  }
  std::fprintf(f, "midi_requests=%ld\nmidi_flushes=%ld\nmidi_bytes=%zu\nmidi_data=", record.midi_requests,
               record.midi_flushes, record.midi_bytes.size());
  // Two hex digits a byte with no separator: 0x90 0x3c 0x7f gives 903c7f. The line is ended by the
  // next print.
  for (uint8_t b : record.midi_bytes) std::fprintf(f, "%02x", b);
  std::fprintf(f, "\nmidi_deltas=");
  for (size_t i = 0; i < record.midi_deltas.size(); i++) std::fprintf(f, "%s%u", i ? "," : "", record.midi_deltas[i]);
  std::fprintf(f, "\n");
  std::fprintf(f, "options_form=%s\noptions=%zu\n", record.options_form.c_str(), record.option_texts.size());
  for (auto const& [key, text] : record.option_texts) std::fprintf(f, "option.%s=%s\n", key.c_str(), text.c_str());
  std::fprintf(f, "hidden_options=");
  // Visible options are skipped, so position can't tell whether a comma is due; this flag marks
  // the first key actually printed.
  bool first = true;
  for (auto const& [key, visible] : record.option_visible) {
    if (visible) continue;
    std::fprintf(f, "%s%s", first ? "" : ",", key.c_str());
    first = false;
  }
  std::fprintf(f, "\n");
  std::fprintf(f, "refused=");
  for (size_t i = 0; i < record.refused.size(); i++) std::fprintf(f, "%s%u", i ? "," : "", record.refused[i]);
  std::fprintf(f, "\n");
  if (std::fclose(f) != 0) fail("can't write the report %s", path.c_str());
}
