// Loading a disc image: the CUE sheet grammar, the track arithmetic of
// pregaps, INDEX 00 and several tracks in one file, the data files a sheet
// names (looked up next to the sheet only), and the sector layout of a
// single data file found by its volume descriptor.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

#include "drives/cdrom_image.h"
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
  int minutes = 0, seconds = 0, fr = 0;
  bool read = sscanf(text.c_str(), "%d:%d:%d", &minutes, &seconds, &fr) == 3;
  frames = minutes * 4500 + seconds * 75 + fr;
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
    if (exists(candidate)) {
      filename = candidate;
      return true;
    }
  }
  return false;
}

bool CDROM_Interface_Image::AddTrack(Track& curr, int& shift, int prestart, int& totalPregap, int currPregap) {
  int skip = 0;
  if (prestart > 0) {  // the INDEX 00 part of the track lies in the file before INDEX 01
    if (prestart > curr.start) return false;
    skip = curr.start - prestart;
  }
  if (tracks.empty()) {
    if (curr.number != 1) return false;
    curr.skip = int64_t(skip) * curr.sectorSize;
    curr.start += currPregap;
    totalPregap = currPregap;
    tracks.push_back(curr);
    return true;
  }
  Track& prev = tracks.back();
  if (prev.file == curr.file) {
    curr.start += shift;
    prev.length = curr.start + totalPregap - skip - prev.start;
    curr.skip += prev.skip + int64_t(prev.length) * prev.sectorSize + int64_t(skip) * curr.sectorSize;
    totalPregap += currPregap;
    curr.start += totalPregap;
  } else {
    int64_t length = prev.file ? prev.file->getLength() : -1;
    if (length < 0 || length < prev.skip) return false;
    int64_t rest = length - prev.skip;
    int64_t sectors = prev.sectorSize ? (rest + prev.sectorSize - 1) / prev.sectorSize : (rest > 0 ? 1 : 0);
    if (sectors > 0x7fffffff) return false;
    prev.length = int(sectors);
    curr.start += prev.start + prev.length + currPregap;
    curr.skip = int64_t(skip) * curr.sectorSize;
    shift += prev.start + prev.length;
    totalPregap = currPregap;
  }
  if (curr.number <= 1 || curr.number != prev.number + 1 || prev.length < 0 ||
      int64_t(curr.start) < int64_t(prev.start) + prev.length || curr.length < 0)
    return false;
  tracks.push_back(curr);
  return true;
}

bool CDROM_Interface_Image::LoadCueSheet(const char* path) {
  ClearTracks();
  FILE* in = fopen_wrap(path, "rb");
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
