// The file commands: DIR, COPY, DEL, REN, TYPE and ATTRIB.
//
// Departures, each for a fault the plain design has:
// - COPY refuses to copy a file onto itself (COPY A A, or a wildcard source
//   that matches its own target), which would truncate it or append it to
//   itself; the first file of a join into itself (COPY A+B A) keeps its
//   content and the others are appended.
// - COPY reports a failed read or write and does not count that file.
// - REN reports a rename that DOS refused.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "runtime/messages.h"
#include "runtime/support.h"
#include "shell/shell.h"

namespace {

// With these attribute bits a search also returns hidden and system files and directories, but no
// volume label.
constexpr uint16_t SEARCH_ALL = 0xffff & ~DOS_ATTR_VOLUME;
constexpr size_t PATTERN_SIZE = 512;

// The kernel's temporary DTA for one command; the previous one comes back
// when the command ends.
class BorrowedDTA {
public:
  // saved_ is set before the body switches the DTA; the other way round the caller's address would
  // be lost.
  BorrowedDTA() : saved_(DOS_GetCurrentDTA()) { DOS_SetCurrentDTA(dos.tables.tempdta); }
  ~BorrowedDTA() { DOS_SetCurrentDTA(saved_); }
  // A copy would restore the saved DTA a second time, at a moment of its own.
  BorrowedDTA(BorrowedDTA const&) = delete;
  BorrowedDTA& operator=(BorrowedDTA const&) = delete;
  // Reads the address current at the call, so it must be called while this object is in force.
  DOS_DTA dta() const { return DOS_DTA(DOS_GetCurrentDTA()); }

private:
  RealSegOff saved_;
};

struct SearchResult {
  char name[DOS_NAMELENGTH_ASCII];
  uint32_t size;
  uint16_t date;
  uint16_t time;
  uint8_t attr;
};

// Copies the entry out of the DTA, because the next search call overwrites it there.
SearchResult result_of(const DOS_DTA& dta) {
  SearchResult r{};
  dta.GetResult(r.name, r.size, r.date, r.time, r.attr);
  return r;
}

// Appends text to a pattern buffer unless it would not fit.
bool append_pattern(char* buffer, const char* text) {
  // It is all or nothing, and one byte is kept for the terminator: 508 characters take "*.*"
  // (511), 509 do not. The buffer must be PATTERN_SIZE bytes long.
  const size_t have = std::strlen(buffer);
  const size_t add = std::strlen(text);
  if (have + add >= PATTERN_SIZE) return false;
  std::memcpy(buffer + have, text, add + 1);
  return true;
}

}  // namespace

// ".TXT" becomes "*.TXT", while ".." and ".\X" stay paths. A result too long for out is cut, and
// in and out must not overlap.
void SHELL_DotExpand(const char* in, char* out, size_t out_size) {
  if (in[0] == '.' && in[1] == 0) {
    std::snprintf(out, out_size, "*.*");
  } else if (in[0] == '.' && in[1] != '.' && in[1] != '\\') {
    std::snprintf(out, out_size, "*%s", in);
  } else {
    std::snprintf(out, out_size, "%s", in);
  }
}

// Splits the number into groups of three digits; groups after the first are padded with zeros.
// 1234567 gives 1, 234 and 567, hence "1,234,567", and 1005 gives "1,005".
std::string SHELL_FormatNumber(uint32_t num) {
  const uint32_t numb = num % 1000;
  const uint32_t numk = (num / 1000) % 1000;
  const uint32_t numm = (num / 1000000) % 1000;
  const uint32_t numg = num / 1000000000;
  char buf[32];
  if (num > 999999999) std::snprintf(buf, sizeof(buf), "%u,%03u,%03u,%03u", numg, numm, numk, numb);
  else if (num > 999999) std::snprintf(buf, sizeof(buf), "%u,%03u,%03u", numm, numk, numb);
  else if (num > 999) std::snprintf(buf, sizeof(buf), "%u,%03u", numk, numb);
  else std::snprintf(buf, sizeof(buf), "%u", numb);
  return buf;
}

// ---------------------------------------------------------------- DIR

struct DtaResult {
  char name[DOS_NAMELENGTH_ASCII];
  uint32_t size;
  uint16_t date;
  uint16_t time;
  uint8_t attr;

  // The result points into name and includes the dot. A dot in first place starts no extension.
  static const char* ext_of(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return (dot && dot != name) ? dot : "";
  }
  static bool compareName(const DtaResult& a, const DtaResult& b) { return std::strcmp(a.name, b.name) < 0; }
  static bool compareExt(const DtaResult& a, const DtaResult& b) {
    return std::strcmp(ext_of(a.name), ext_of(b.name)) < 0;
  }
  // DOS packs year, month and day from the high bits down, and the time likewise, so plain integer
  // comparison gives the order in time.
  static bool compareDate(const DtaResult& a, const DtaResult& b) {
    return a.date < b.date || (a.date == b.date && a.time < b.time);
  }
  static bool compareSize(const DtaResult& a, const DtaResult& b) { return a.size < b.size; }
};

namespace {
// CMD_PAUSE takes a char*, which a string literal cannot supply; DIR also uses this for a missing
// extension.
char empty_char[1] = {0};
}

// Works in stages: gather the switches, build a search pattern, collect and sort all matches, then
// print them with the totals. Nothing is printed during the search, since sorting needs the whole
// list.
void DOS_Shell::CMD_DIR(char* args) {
  if (HelpRequested(args, "DIR")) return;
  char argbuf[CMD_MAXLINE];
  std::string dircmd;
  // DIRCMD's text, taken from behind its "=", is added after the typed arguments, so switches from
  // both apply together.
  if (GetEnvStr("DIRCMD", dircmd))
    std::snprintf(argbuf, sizeof(argbuf), "%s %s", args, dircmd.c_str() + dircmd.find('=') + 1);
  else
    std::snprintf(argbuf, sizeof(argbuf), "%s", args);
  args = argbuf;

  bool optW = ScanCMDBool(args, "W");
  // Has no effect on the listing; the scan takes the switch out so that ScanCMDRemain does not
  // report it as illegal.
  ScanCMDBool(args, "S");
  bool optP = ScanCMDBool(args, "P");
  if (ScanCMDBool(args, "WP") || ScanCMDBool(args, "PW")) optW = optP = true;
  const bool optB = ScanCMDBool(args, "B");
  const bool optAD = ScanCMDBool(args, "AD");
  const bool optAminusD = ScanCMDBool(args, "A-D");
  bool reverse = false;
  const bool optON = ScanCMDBool(args, "ON");
  const bool optOminusN = ScanCMDBool(args, "O-N");
  const bool optOD = ScanCMDBool(args, "OD");
  const bool optOminusD = ScanCMDBool(args, "O-D");
  const bool optOE = ScanCMDBool(args, "OE");
  const bool optOminusE = ScanCMDBool(args, "O-E");
  const bool optOS = ScanCMDBool(args, "OS");
  const bool optOminusS = ScanCMDBool(args, "O-S");
  reverse = optOminusN || optOminusD || optOminusE || optOminusS;
  // Must follow the scans above: whatever switch is still in the line now is an unknown one.
  if (char* rem = ScanCMDRemain(args)) {
    WriteOut(MSG_Get("SHELL_ILLEGAL_SWITCH"), rem);
    return;
  }

  args = trim(args);
  char pattern[PATTERN_SIZE];
  if (!*args) {
    std::snprintf(pattern, sizeof(pattern), "*.*");
  } else {
    char raw[PATTERN_SIZE];
    std::snprintf(raw, sizeof(raw), "%s", args);
    const size_t len = std::strlen(raw);
    // "C:\" and "C:" name a place rather than a file, so they are completed to "C:\*.*" and
    // "C:*.*".
    if (len && (raw[len - 1] == '\\' || raw[len - 1] == ':')) append_pattern(raw, "*.*");
    SHELL_DotExpand(raw, pattern, sizeof(pattern));
  }
  // A name without wildcards may be a directory, in which case its contents are listed: "GAMES"
  // becomes "GAMES\*.*".
  if (!std::strpbrk(pattern, "*?")) {
    uint16_t attribute = 0;
    if (DOS_GetFileAttr(pattern, &attribute) && (attribute & DOS_ATTR_DIRECTORY)) append_pattern(pattern, "\\*.*");
  }
  // A pattern without a dot matches every extension: "README" turns into "README.*".
  if (!std::strchr(pattern, '.')) append_pattern(pattern, ".*");

  char path[DOS_PATHLENGTH + 4];
  if (!DOS_Canonicalize(pattern, path)) {
    WriteOut_NoParsing(MSG_Get("SHELL_ILLEGAL_PATH"));
    return;
  }
  *(std::strrchr(path, '\\') + 1) = 0;
  if (!optB) WriteOut(MSG_Get("SHELL_CMD_DIR_INTRO"), path);

  // Has to stand before the first search, and it restores the caller's DTA on each return below.
  BorrowedDTA borrowed;
  bool ret = DOS_FindFirst(pattern, SEARCH_ALL);
  if (!ret) {
    if (!optB) WriteOut(MSG_Get("SHELL_CMD_FILE_NOT_FOUND"), pattern);
    return;
  }
  // Refers to the DTA itself, so after each DOS_FindNext it shows the new entry.
  const DOS_DTA dta = borrowed.dta();
  std::vector<DtaResult> results;
  while (ret) {
    const SearchResult r = result_of(dta);
    const bool is_dir = r.attr & DOS_ATTR_DIRECTORY;
    // /AD keeps only directories, /A-D only files; both together keep nothing.
    if (!(optAD && !is_dir) && !(optAminusD && is_dir)) {
      DtaResult entry{};
      std::memcpy(entry.name, r.name, sizeof(entry.name));
      entry.size = r.size;
      entry.date = r.date;
      entry.time = r.time;
      entry.attr = r.attr;
      results.push_back(entry);
    }
    ret = DOS_FindNext();
  }
  // Given several sort switches, the first in this chain decides: name, extension, date, size.
  // With none, the order of the search stays.
  if (optON || optOminusN) std::sort(results.begin(), results.end(), DtaResult::compareName);
  else if (optOE || optOminusE) std::sort(results.begin(), results.end(), DtaResult::compareExt);
  else if (optOD || optOminusD) std::sort(results.begin(), results.end(), DtaResult::compareDate);
  else if (optOS || optOminusS) std::sort(results.begin(), results.end(), DtaResult::compareSize);
  if (reverse) std::reverse(results.begin(), results.end());

  // Both values are 22 screen rows: /W puts five entries in a row, hence 110.
  const uint32_t page_len = optW ? 110 : 22;
  uint32_t count = 0, file_count = 0, dir_count = 0, w_count = 0;
  uint32_t byte_count = 0;
  for (const DtaResult& r : results) {
    const bool is_dir = r.attr & DOS_ATTR_DIRECTORY;
    if (optB) {
      // The bare listing leaves out the two directory links.
      if (std::strcmp(r.name, ".") && std::strcmp(r.name, "..")) WriteOut("%s\n", r.name);
    } else {
      char name[DOS_NAMELENGTH_ASCII];
      std::memcpy(name, r.name, sizeof(name));
      const char* ext = empty_char;
      // Splits the name at its last dot for the two columns. /W shows names whole, and "." and
      // ".." must not be cut.
      if (!optW && name[0] != '.') {
        if (char* dot = std::strrchr(name, '.')) {
          *dot = 0;
          ext = dot + 1;
        }
      }
      // Unpacks the DOS fields: day in bits 0-4, month in 5-8, years since 1980 from bit 9. 0x0021
      // is day 1, month 1 of 1980. In the time word, minutes start at bit 5 and hours at bit 11.
      const unsigned day = r.date & 0x1f;
      const unsigned month = (r.date >> 5) & 0x0f;
      const unsigned year = (r.date >> 9) + 1980u;
      const unsigned hour = (r.time >> 11) & 0x1f;
      const unsigned minute = (r.time >> 5) & 0x3f;
      if (is_dir) {
        if (optW) {
          WriteOut("[%s]", name);
          const size_t namelen = std::strlen(name);
          // Brackets and padding come to 16 columns, the same width a file gets: a name of 5 takes
          // 7 with its brackets and 9 blanks.
          for (size_t i = namelen; i < 14; i++) WriteOut_NoParsing(" ");
        } else {
          WriteOut("%-8s %-3s   %-16s %02u-%02u-%04u %2u:%02u\n", name, ext, "<DIR>", day, month, year, hour, minute);
        }
        dir_count++;
      } else {
        if (optW) {
          WriteOut("%-16s", name);
        } else {
          WriteOut("%-8s %-3s   %16s %02u-%02u-%04u %2u:%02u\n", name, ext, SHELL_FormatNumber(r.size).c_str(), day,
                   month, year, hour, minute);
        }
        file_count++;
        byte_count += r.size;
      }
      if (optW) w_count++;
    }
    // count moves only under /P, and the pause follows each full page of entries.
    if (optP && !(++count % page_len)) CMD_PAUSE(empty_char);
  }
  if (optB) return;
  // Ends a last row of fewer than five entries; a full row already fills 80 columns.
  if (optW && w_count % 5) WriteOut_NoParsing("\n");

  WriteOut(MSG_Get("SHELL_CMD_DIR_BYTES_USED"), file_count, SHELL_FormatNumber(byte_count).c_str());
  const uint8_t drive = dta.GetSearchDrive();
  // This figure of 100 MB is shown when the search drive is not mounted.
  uint64_t free_space = 1024 * 1024 * 100;
  if (drive < DOS_DRIVES && Drives[drive]) {
    uint16_t bytes_sector = 0, total_clusters = 0, free_clusters = 0;
    uint8_t sectors_cluster = 0;
    Drives[drive]->AllocationInfo(&bytes_sector, &sectors_cluster, &total_clusters, &free_clusters);
    // The product is formed in 64 bits because it can pass 32: 512 * 255 * 65535 is over 8
    // thousand million. The output below caps it at the largest 32-bit value, as
    // SHELL_FormatNumber takes no more.
    free_space = uint64_t(bytes_sector) * sectors_cluster * free_clusters;
  }
  WriteOut(MSG_Get("SHELL_CMD_DIR_BYTES_FREE"), dir_count,
           SHELL_FormatNumber(uint32_t(std::min<uint64_t>(free_space, 0xffffffffu))).c_str());
}

// ---------------------------------------------------------------- COPY

namespace {

struct copysource {
  std::string filename;
  // True when a "+" follows this name, so the next source is joined to it.
  bool concat = false;
};

// One static buffer shared by all copies, which keeps 32 KB off the stack; its size still fits the
// 16-bit counts of DOS reads and writes.
uint8_t copy_buffer[0x8000];

}  // namespace

// Splits the arguments into a list of sources with join marks, takes the target off its end, then
// expands each source by a search. The first file creates the target; files joined to it, or
// further matches going to a single target file, are appended.
void DOS_Shell::CMD_COPY(char* args) {
  if (HelpRequested(args, "COPY")) return;
  static char defaulttarget[] = ".";
  args = ltrim(args);
  BorrowedDTA borrowed;
  const DOS_DTA dta = borrowed.dta();
  // These switches may follow several of the names, and one scan removes one of them, hence the
  // loops.
  while (ScanCMDBool(args, "B")) {}
  while (ScanCMDBool(args, "T")) {}
  while (ScanCMDBool(args, "A")) {}
  ScanCMDBool(args, "Y");
  ScanCMDBool(args, "-Y");
  ScanCMDBool(args, "V");
  if (char* rem = ScanCMDRemain(args)) {
    WriteOut(MSG_Get("SHELL_ILLEGAL_SWITCH"), rem);
    return;
  }

  std::vector<copysource> sources;
  for (;;) {
    char* source_p = StripWord(args);
    if (!source_p || !*source_p) break;
    do {
      char* plus = std::strchr(source_p, '+');
      // A word that starts with "+" joins the name before it, so "A +B" and "A + B" read like
      // "A+B". A lone "+" only sets the mark, and the next word supplies the name.
      if (plus == source_p && !sources.empty()) {
        sources.back().concat = true;
        if (!*++source_p) break;
        plus = std::strchr(source_p, '+');
      }
      if (plus) *plus++ = 0;
      std::string piece(source_p);
      if (piece.size() > 511) piece.resize(511);
      // A directory as a source stands for all its files, so "\*.*" is added. Wildcards and a bare
      // drive are left as they are.
      if (piece.empty() || (piece.back() != ':' && !std::strpbrk(piece.c_str(), "*?"))) {
        uint16_t attribute = 0;
        if (!piece.empty() && DOS_GetFileAttr(piece.c_str(), &attribute) && (attribute & DOS_ATTR_DIRECTORY))
          piece += "\\*.*";
      }
      sources.push_back({piece, plus != nullptr});
      source_p = plus;
    } while (source_p && *source_p);
  }
  if (sources.empty() || sources[0].filename.empty()) {
    WriteOut_NoParsing(MSG_Get("SHELL_MISSING_PARAMETER"));
    return;
  }
  copysource target;
  // The last name is the target unless a "+" ties it to the one before. "A+B C" has the target C;
  // "A+B" has none.
  if (sources.size() > 1 && !sources[sources.size() - 2].concat) {
    target = sources.back();
    sources.pop_back();
  }
  // Here the concat mark means that no target was named; the loop tests it for a join without one.
  if (target.filename.empty()) target = {defaulttarget, true};

  copysource oldsource, source;
  uint32_t count = 0;
  for (size_t s = 0; s < sources.size(); s++) {
    oldsource = source;
    source = sources[s];
    // For "A+B" without a target, A itself becomes the target and is not copied. On the next turn
    // oldsource is A with its mark set, so B is appended to it.
    if (!oldsource.concat && source.concat && target.concat) {
      target = source;
      continue;
    }
    char pathSource[DOS_PATHLENGTH + 4];
    char pathTarget[DOS_PATHLENGTH + 4];
    if (!DOS_Canonicalize(source.filename.c_str(), pathSource)) {
      WriteOut_NoParsing(MSG_Get("SHELL_ILLEGAL_PATH"));
      return;
    }
    // Keeps the directory with its backslash; the names found are put behind it.
    if (char* pos = std::strrchr(pathSource, '\\')) *(pos + 1) = 0;
    if (!DOS_Canonicalize(target.filename.c_str(), pathTarget)) {
      WriteOut_NoParsing(MSG_Get("SHELL_ILLEGAL_PATH"));
      return;
    }
    if (char* wild = std::strstr(pathTarget, "*.*")) *wild = 0;
    const size_t target_len = std::strlen(pathTarget);
    if (target_len && pathTarget[target_len - 1] != '\\') {
      // This search uses the same DTA as the one for the sources, so it must be finished before
      // that one starts. The backslash added marks the target as a directory for the test below.
      if (DOS_FindFirst(pathTarget, SEARCH_ALL) && (result_of(dta).attr & DOS_ATTR_DIRECTORY) &&
          target_len + 1 < sizeof(pathTarget))
        std::strcat(pathTarget, "\\");
    }
    const bool target_is_dir = pathTarget[std::strlen(pathTarget) - 1] == '\\';

    bool ret = DOS_FindFirst(source.filename.c_str(), SEARCH_ALL);
    if (!ret) {
      WriteOut(MSG_Get("SHELL_CMD_FILE_NOT_FOUND"), source.filename.c_str());
      return;
    }
    bool second_file_of_current_source = false;
    while (ret) {
      const SearchResult r = result_of(dta);
      if (!(r.attr & DOS_ATTR_DIRECTORY)) {
        char nameSource[DOS_PATHLENGTH + 16];
        char nameTarget[DOS_PATHLENGTH + 16];
        std::snprintf(nameSource, sizeof(nameSource), "%s%s", pathSource, r.name);
        std::snprintf(nameTarget, sizeof(nameTarget), "%s%s", pathTarget, target_is_dir ? r.name : "");
        // A wildcard source with a single target file: in "COPY *.TXT ALL" the first match creates
        // ALL and the later ones are added to its end.
        const bool special = second_file_of_current_source && !target_is_dir;
        const bool append = special || oldsource.concat;
        char canonSource[DOS_PATHLENGTH + 4], canonTarget[DOS_PATHLENGTH + 4];
        // Full names are compared without regard to case, so different spellings of one path are
        // recognised. Devices are exempt.
        const bool same = DOS_Canonicalize(nameSource, canonSource) && DOS_Canonicalize(nameTarget, canonTarget) &&
                          !strcasecmp(canonSource, canonTarget) && !(r.attr & DOS_ATTR_DEVICE);
        uint16_t sourceHandle = 0, targetHandle = 0;
        if (same) {
          // The first file of a join into itself keeps its content.
          if (append || !source.concat) WriteOut(MSG_Get("SHELL_CMD_COPY_SAME_FILE"), nameSource);
        } else if (!DOS_OpenFile(nameSource, OPEN_READ, &sourceHandle)) {
          WriteOut(MSG_Get("SHELL_CMD_COPY_FAILURE"), source.filename.c_str());
        } else {
          bool opened;
          if (append) {
            // Appending needs a target that already exists; it is opened, not created, and writing
            // starts at its end.
            opened = DOS_OpenFile(nameTarget, OPEN_READWRITE, &targetHandle);
            if (opened) {
              uint32_t dummy = 0;
              DOS_SeekFile(targetHandle, &dummy, DOS_SEEK_END);
            }
          } else {
            opened = DOS_CreateFile(nameTarget, DOS_ATTR_ARCHIVE, &targetHandle);
          }
          if (!opened) {
            DOS_CloseFile(sourceHandle);
            WriteOut(MSG_Get("SHELL_CMD_COPY_FAILURE"), const_cast<const char*>(nameTarget));
          } else {
            bool read_failed = false, write_failed = false;
            uint16_t toread = 0;
            do {
              toread = sizeof(copy_buffer);
              if (!DOS_ReadFile(sourceHandle, copy_buffer, &toread)) {
                read_failed = true;
                break;
              }
              uint16_t written = toread;
              // On a full disk DOS can report success with a smaller count, so the count is
              // compared as well.
              if (!DOS_WriteFile(targetHandle, copy_buffer, &written) || written != toread) {
                write_failed = true;
                break;
              }
            } while (toread == sizeof(copy_buffer));
            // A file copied on its own keeps its date and time.
            uint16_t time, date;
            if (!append && !source.concat && !(r.attr & DOS_ATTR_DEVICE) &&
                DOS_GetFileDate(sourceHandle, &time, &date))
              DOS_SetFileDate(targetHandle, time, date);
            DOS_CloseFile(sourceHandle);
            DOS_CloseFile(targetHandle);
            if (read_failed) {
              WriteOut(MSG_Get("SHELL_CMD_COPY_FAILURE"), nameSource);
            } else if (write_failed) {
              WriteOut(MSG_Get("SHELL_CMD_COPY_FAILURE"), nameTarget);
            } else {
              WriteOut(" %s\n", r.name);
              // A joined group counts once, with its last source, and matches gathered into one
              // file count once: "A+B C" reports 1.
              if (!source.concat && !special) count++;
            }
          }
        }
        // A file skipped as its own target leaves the next one to start the target.
        if (!same) second_file_of_current_source = true;
      }
      // A device name yields one match, so there is nothing further to search for.
      if (r.attr & DOS_ATTR_DEVICE) break;
      ret = DOS_FindNext();
    }
  }
  WriteOut(MSG_Get("SHELL_CMD_COPY_SUCCESS"), count);
}

// ---------------------------------------------------------------- DEL, REN, TYPE, ATTRIB

void DOS_Shell::CMD_DELETE(char* args) {
  if (HelpRequested(args, "DELETE")) return;
  BorrowedDTA borrowed;
  // DEL has no switches of its own, so whatever is found here is refused before a file is touched.
  if (char* rem = ScanCMDRemain(args)) {
    WriteOut(MSG_Get("SHELL_ILLEGAL_SWITCH"), rem);
    return;
  }
  char sfull[PATTERN_SIZE];
  SHELL_DotExpand(args, sfull, sizeof(sfull));
  char* pattern = ltrim(sfull);
  char full[DOS_PATHLENGTH + 16];
  if (!DOS_Canonicalize(pattern, full)) {
    WriteOut_NoParsing(MSG_Get("SHELL_ILLEGAL_PATH"));
    return;
  }
  bool res = DOS_FindFirst(pattern, SEARCH_ALL);
  if (!res) {
    WriteOut(MSG_Get("SHELL_CMD_DEL_ERROR"), pattern);
    return;
  }
  // full keeps the directory, and each name found is written at end, behind the last backslash.
  // The search itself goes on with pattern.
  char* end = std::strrchr(full, '\\') + 1;
  *end = 0;
  const DOS_DTA dta = borrowed.dta();
  while (res) {
    const SearchResult r = result_of(dta);
    // Directories and read-only files are passed over without a message.
    if (!(r.attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_READ_ONLY))) {
      std::snprintf(end, sizeof(full) - size_t(end - full), "%s", r.name);
      // A file that cannot be deleted is reported and the loop goes on with the next.
      if (!DOS_UnlinkFile(full)) WriteOut(MSG_Get("SHELL_CMD_DEL_ERROR"), full);
    }
    res = DOS_FindNext();
  }
}

void DOS_Shell::CMD_RENAME(char* args) {
  if (HelpRequested(args, "RENAME")) return;
  args = ltrim(args);
  if (!*args) {
    SyntaxError();
    return;
  }
  // Tested on the whole line, so a wildcard in either name is refused.
  if (std::strpbrk(args, "*?")) {
    WriteOut_NoParsing(MSG_Get("SHELL_CMD_NO_WILD"));
    return;
  }
  char* arg1 = StripWord(args);
  args = ltrim(args);
  if (!*args) {
    SyntaxError();
    return;
  }
  char* arg2 = args;
  bool renamed;
  // The new name goes into the old file's directory: "REN C:\A\X Y" renames to "C:\A\Y".
  if (std::strchr(arg1, '\\')) {
    char dir_source[DOS_PATHLENGTH + 4] = {};
    // The zeroed array is one byte longer than the most copied, so it stays terminated.
    std::strncpy(dir_source, arg1, DOS_PATHLENGTH + 3);
    // Null if the path was cut before its first backslash.
    char* slash = std::strrchr(dir_source, '\\');
    if (!slash) {
      WriteOut_NoParsing(MSG_Get("SHELL_ILLEGAL_PATH"));
      return;
    }
    slash[1] = 0;
    std::string target = std::string(dir_source) + std::string(arg2).substr(0, 512);
    renamed = DOS_Rename(arg1, target.c_str());
  } else {
    renamed = DOS_Rename(arg1, arg2);
  }
  if (!renamed) WriteOut(MSG_Get("SHELL_CMD_RENAME_FAILURE"), arg1);
}

void DOS_Shell::CMD_TYPE(char* args) {
  if (HelpRequested(args, "TYPE")) return;
  args = ltrim(args);
  if (!*args) {
    WriteOut_NoParsing(MSG_Get("SHELL_SYNTAXERROR"));
    return;
  }
  // Types each named file in turn; the first that does not open ends the command, after the
  // earlier ones were written.
  while (*args) {
    char* word = StripWord(args);
    if (!*word) break;
    uint16_t handle = 0;
    if (!DOS_OpenFile(word, OPEN_READ, &handle)) {
      WriteOut(MSG_Get("SHELL_CMD_FILE_NOT_FOUND"), word);
      return;
    }
    uint8_t block[512];
    bool done = false;
    while (!done) {
      uint16_t n = sizeof(block);
      if (!DOS_ReadFile(handle, block, &n) || n == 0) break;
      uint16_t upto = n;
      // Byte 1Ah ends a DOS text file: what precedes it in the block is written and the rest is
      // not read.
      if (const void* eof = std::memchr(block, 0x1a, n)) {
        upto = uint16_t(static_cast<const uint8_t*>(eof) - block);
        done = true;
      }
      // upto is zero when 1Ah opens the block. In DOS a write of zero bytes sets the file's
      // length, so none is made.
      if (upto) DOS_WriteFile(1, block, &upto);
    }
    DOS_CloseFile(handle);
  }
}

void DOS_Shell::CMD_ATTRIB(char* args) { HelpRequested(args, "ATTRIB"); }
