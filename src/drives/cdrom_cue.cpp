// Loading a disc image: the CUE sheet grammar, the track arithmetic of
// pregaps, INDEX 00 and several tracks in one file, the data files a sheet
// names (looked up next to the sheet only), and the sector layout of a
// single data file found by its volume descriptor.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

#include "drives/cdrom_image.h"
#include "drives/drives.h"
#include "runtime/cross.h"

namespace {

constexpr size_t CUE_LINE_MAX = 511;
constexpr size_t CUE_STRING_MAX = 255;
constexpr int PVD_SECTOR = 16;

void upper(std::string& text) {
  for (char& c : text) c = char(toupper(uint8_t(c)));
}

// Whether the name stays below the sheet's folder: relative, no drive
// letter, no ".." component (with either separator).
bool stays_next_to_sheet(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat info;
  return host_stat(path.c_str(), &info) == 0;
}

enum class CueLine { Line, End, Bad };

// One line without its end; a line longer than the limit (a file of raw
// data, say) is bad.
CueLine read_cue_line(FILE* in, std::string& line) {
  line.clear();
  for (int c; (c = fgetc(in)) != EOF;) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line.size() > CUE_LINE_MAX ? CueLine::Bad : CueLine::Line;
    }
    line += char(c);
    if (line.size() > CUE_LINE_MAX + 1) return CueLine::Bad;
  }
  if (ferror(in)) return CueLine::Bad;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > CUE_LINE_MAX) return CueLine::Bad;
  return line.empty() ? CueLine::End : CueLine::Line;
}

bool fits_int(int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

// One decimal number of a frame position (blanks and a sign allowed, as
// %d reads it); false when there is none or it does not fit in 32 bits.
bool read_cue_number(const char*& p, int64_t& value) {
  char* end = nullptr;
  errno = 0;
  const long long number = strtoll(p, &end, 10);
  if (end == p || errno == ERANGE || !fits_int(number)) return false;
  value = number;
  p = end;
  return true;
}

bool is_pvd(const uint8_t* sector) {
  bool iso = sector[0] == 1 && !memcmp(sector + 1, "CD001", 5) && sector[6] == 1;
  bool high_sierra = sector[8] == 1 && !memcmp(sector + 9, "CDROM", 5) && sector[14] == 1;
  return iso || high_sierra;
}

}  // namespace

void CDROM_Interface_Image::GetCueKeyword(std::string& keyword, std::istream& in) {
  keyword.clear();
  in >> keyword;
  upper(keyword);
}

bool CDROM_Interface_Image::GetCueFrame(int& frames, std::istream& in) {
  std::string text;
  in >> text;
  int64_t parts[3] = {};
  const char* p = text.c_str();
  bool read = true;
  for (int i = 0; i < 3 && read; i++) {
    if (i > 0 && *p++ != ':') read = false;
    if (!read || !read_cue_number(p, parts[i])) read = false;
  }
  // A position that does not fit a sector number is refused, not wrapped.
  const int64_t value = parts[0] * 4500 + parts[1] * 75 + parts[2];
  if (!fits_int(value)) {
    frames = 0;
    return false;
  }
  frames = int(value);
  return read;
}

bool CDROM_Interface_Image::GetCueString(std::string& text, std::istream& in) {
  std::streampos word_start = in.tellg();
  text.clear();
  in >> text;
  if (text.empty() || text[0] != '"') return true;
  if (text.size() > 1 && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
    return true;
  }
  // A quoted name with blanks: read again from its quote to the closing one.
  in.clear();
  in.seekg(word_start);
  in >> std::ws;
  in.get();
  text.clear();
  for (int c; text.size() < CUE_STRING_MAX && (c = in.get()) != EOF && c != '"';) text += char(c);
  return true;
}

bool CDROM_Interface_Image::GetRealFileName(std::string& filename, const std::string& cue_dir) {
  if (!stays_next_to_sheet(filename)) return false;
  std::string slashed = filename;
  for (char& c : slashed)
    if (c == '\\') c = '/';
  for (const std::string& name : {filename, slashed}) {
    std::string candidate = cue_dir.empty() ? name : cue_dir + "/" + name;
    if (!exists(candidate)) continue;
    // A plain name may still be a link: what it resolves to must lie in
    // the sheet's folder, and that resolved path is what gets opened.
    std::string real, root;
    if (!host_realpath(candidate.c_str(), real) || !host_realpath(cue_dir.empty() ? "." : cue_dir.c_str(), root))
      return false;
    if (!host_is_vfs_path(real.c_str()) && !host_path_within(real, root)) return false;
    filename = real;
    return true;
  }
  return false;
}

// The sums run in 64 bits: positions from a sheet are any 32-bit numbers
// and a file may be of any length, so a track whose figures do not fit a
// sector number is refused rather than wrapped.
bool CDROM_Interface_Image::AddTrack(Track& curr, int& shift, int prestart, int& totalPregap, int currPregap) {
  int64_t skip = 0;
  if (prestart > 0) {  // the INDEX 00 part of the track lies in the file before INDEX 01
    if (prestart > curr.start) return false;
    skip = int64_t(curr.start) - prestart;
  }
  if (tracks.empty()) {
    const int64_t start = int64_t(curr.start) + currPregap;
    if (curr.number != 1 || !fits_int(start)) return false;
    curr.skip = skip * curr.sectorSize;
    curr.start = int(start);
    totalPregap = currPregap;
    tracks.push_back(curr);
    return true;
  }
  Track& prev = tracks.back();
  int64_t start, length, new_shift = shift, pregap;
  if (prev.file == curr.file) {
    start = int64_t(curr.start) + shift;
    length = start + totalPregap - skip - prev.start;
    if (!fits_int(length)) return false;
    curr.skip += prev.skip + length * prev.sectorSize + skip * curr.sectorSize;
    pregap = int64_t(totalPregap) + currPregap;
    start += pregap;
  } else {
    const int64_t file_length = prev.file ? prev.file->getLength() : -1;
    if (file_length < 0 || file_length < prev.skip) return false;
    const int64_t rest = file_length - prev.skip;
    length = prev.sectorSize > 0 ? rest / prev.sectorSize + (rest % prev.sectorSize != 0) : (rest > 0 ? 1 : 0);
    if (!fits_int(length)) return false;
    start = int64_t(curr.start) + prev.start + length + currPregap;
    curr.skip = skip * curr.sectorSize;
    new_shift = int64_t(shift) + prev.start + length;
    pregap = currPregap;
  }
  if (!fits_int(start) || !fits_int(new_shift) || !fits_int(pregap)) return false;
  if (curr.number <= 1 || int64_t(curr.number) != int64_t(prev.number) + 1 || length < 0 ||
      start < int64_t(prev.start) + length || curr.length < 0)
    return false;
  prev.length = int(length);
  curr.start = int(start);
  shift = int(new_shift);
  totalPregap = int(pregap);
  tracks.push_back(curr);
  return true;
}

bool CDROM_Interface_Image::LoadCueSheet(const char* path) {
  ClearTracks();
  FILE* in = fopen_regular_wrap(path, "rb");
  if (!in) return false;
  std::string sheet = path;
  size_t separator = sheet.find_last_of('/');
  std::string cue_dir = separator == std::string::npos ? "" : sheet.substr(0, separator);

  Track track;
  int shift = 0, currPregap = 0, totalPregap = 0, prestart = 0;
  bool canAddTrack = false;
  bool success = true;
  std::string text;
  while (success) {
    CueLine got = read_cue_line(in, text);
    if (got == CueLine::End) break;
    if (got == CueLine::Bad) {
      success = false;
      break;
    }
    std::istringstream line(text.c_str());
    std::string command;
    GetCueKeyword(command, line);
    if (command == "TRACK") {
      success = canAddTrack ? AddTrack(track, shift, prestart, totalPregap, currPregap) : true;
      if (!track.file) success = false;  // a TRACK before any FILE
      track.start = 0;
      track.skip = 0;
      track.length = 0;
      currPregap = 0;
      line >> track.number;
      std::string type;
      GetCueKeyword(type, line);
      track.mode2 = false;
      if (type == "AUDIO") {
        track.sectorSize = CD_RAW;
        track.attr = 0;
      } else if (type == "MODE1/2048") {
        track.sectorSize = CD_COOKED;
        track.attr = 0x40;
      } else if (type == "MODE1/2352") {
        track.sectorSize = CD_RAW;
        track.attr = 0x40;
      } else if (type == "MODE2/2336") {
        track.sectorSize = CD_MODE2_FORM;
        track.attr = 0x40;
        track.mode2 = true;
      } else if (type == "MODE2/2352") {
        track.sectorSize = CD_RAW;
        track.attr = 0x40;
        track.mode2 = true;
      } else {
        success = false;
      }
      prestart = 0;
      canAddTrack = true;
    } else if (command == "INDEX") {
      int index = 0, frame = 0;
      line >> index;
      success = GetCueFrame(frame, line);
      if (index == 1) track.start = frame;
      else if (index == 0) prestart = frame;
    } else if (command == "FILE") {
      if (canAddTrack) success = AddTrack(track, shift, prestart, totalPregap, currPregap);
      canAddTrack = false;
      std::string filename, type;
      GetCueString(filename, line);
      if (!GetRealFileName(filename, cue_dir)) {
        success = false;
        break;
      }
      GetCueKeyword(type, line);
      bool error = true;
      TrackFile* file = type == "BINARY" ? static_cast<TrackFile*>(new BinaryFile(filename.c_str(), error))
                                         : static_cast<TrackFile*>(new AudioFile(filename.c_str(), error));
      if (error) {
        delete file;
        success = false;
      } else {
        // A file no added track took is closed here.
        if (track.file && (tracks.empty() || tracks.back().file != track.file)) delete track.file;
        track.file = file;
      }
    } else if (command == "PREGAP") {
      success = GetCueFrame(currPregap, line);
    } else if (command == "CATALOG") {
      success = GetCueString(mcn, line);
    } else if (command == "CDTEXTFILE" || command == "FLAGS" || command == "ISRC" || command == "PERFORMER" ||
               command == "POSTGAP" || command == "REM" || command == "SONGWRITER" || command == "TITLE" ||
               command.empty()) {
      // ignored
    } else {
      success = false;
    }
  }
  fclose(in);
  if (success) success = AddTrack(track, shift, prestart, totalPregap, currPregap);
  if (success) {
    Track lead_out = track;  // sector size and mode stay those of the last track
    lead_out.number = track.number + 1;
    lead_out.attr = 0;
    lead_out.start = 0;
    lead_out.length = 0;
    lead_out.file = nullptr;
    success = AddTrack(lead_out, shift, 0, totalPregap, 0);
  }
  if (track.file && (tracks.empty() || std::none_of(tracks.begin(), tracks.end(),
                                                    [&](const Track& t) { return t.file == track.file; })))
    delete track.file;
  return success;
}

bool CDROM_Interface_Image::CanReadPVD(TrackFile* file, int sectorSize, bool mode2) {
  uint8_t sector[CD_COOKED];
  int64_t offset = int64_t(PVD_SECTOR) * sectorSize;
  if (mode2) offset += sectorSize == int(CD_MODE2_FORM) ? 8 : 24;
  else if (sectorSize == int(CD_RAW)) offset += 16;
  return file->read(sector, offset, CD_COOKED) && is_pvd(sector);
}

bool CDROM_Interface_Image::LoadIsoFile(const char* path) {
  ClearTracks();
  bool error = true;
  auto* file = new BinaryFile(path, error);
  if (error) {
    delete file;
    return false;
  }
  struct Layout {
    int size;
    bool mode2;
  };
  const Layout layouts[] = {{int(CD_COOKED), false}, {int(CD_RAW), false}, {int(CD_MODE2_FORM), true}, {int(CD_RAW), true}};
  Track track;
  bool found = false;
  for (const Layout& layout : layouts) {
    if (!CanReadPVD(file, layout.size, layout.mode2)) continue;
    track.sectorSize = layout.size;
    track.mode2 = layout.mode2;
    found = true;
    break;
  }
  int64_t sectors = found ? file->getLength() / track.sectorSize : 0;
  if (!found || sectors > 0x7fffffff) {
    delete file;
    return false;
  }
  track.number = 1;
  track.attr = 0x40;
  track.start = 0;
  track.length = int(sectors);
  track.skip = 0;
  track.file = file;
  tracks.push_back(track);
  Track lead_out;
  lead_out.number = 2;
  lead_out.attr = 0;
  lead_out.start = track.length;
  lead_out.length = 0;
  tracks.push_back(lead_out);
  return true;
}
