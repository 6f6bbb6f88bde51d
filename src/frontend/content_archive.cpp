// Archives handed over as content (see content_archive.h).
#include "frontend/content_archive.h"

#include <cctype>
#include <cstring>
#include <unistd.h>

#include "runtime/cross.h"

namespace {

// One byte pattern and the place in the file where it must stand. The length is stored because
// patterns may contain a zero byte, as the one for xz does, where strlen would stop short.
struct ArchiveSignature {
  const char* kind;
  size_t offset;
  const char* bytes;
  size_t length;
};

// First bytes that only archives begin with (a self-extracting archive is
// a DOS program and starts with "MZ").
constexpr ArchiveSignature SIGNATURES[] = {
    {"ZIP", 0, "PK\x03\x04", 4},
    {"ZIP", 0, "PK\x05\x06", 4},
    {"ZIP", 0, "PK\x07\x08", 4},
    {"7-Zip", 0, "7z\xbc\xaf\x27\x1c", 6},
    {"RAR", 0, "Rar!\x1a\x07", 6},
    {"gzip", 0, "\x1f\x8b\x08", 3},
    {"bzip2", 4, "1AY&SY", 6},
    {"xz", 0, "\xfd" "7zXZ\x00", 6},
    {"tar", 257, "ustar", 5},
};
// Must cover the furthest signature, that of tar, which ends at 257 + 5 = 262.
constexpr size_t SNIFF_BYTES = 512;

struct ArchiveExtension {
  const char* extension;
  const char* kind;
};
constexpr ArchiveExtension EXTENSIONS[] = {{".zip", "ZIP"}, {".7z", "7-Zip"}};

std::string lower_case(std::string text) {
  // The cast matters for bytes above 7Fh: std::tolower is undefined for negative values other than
  // EOF.
  for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* kind_by_name(const std::string& path) {
  const std::string name = lower_case(base_name(path));
  // Only the last extension counts, so "game.zip.txt" is not taken for an archive.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return nullptr;
  for (auto const& e : EXTENSIONS)
    if (name.compare(dot, std::string::npos, e.extension) == 0) return e.kind;
  return nullptr;
}

const char* kind_by_bytes(const std::string& path) {
  // Regular files only, opened without waiting on a FIFO or a device.
  const int fd = host_open_regular(path.c_str(), false, UINT64_MAX);
  if (fd < 0) return nullptr;
  unsigned char head[SNIFF_BYTES];
  size_t have = 0;
  // A read may return fewer bytes than asked for, so it repeats until the buffer is full, the file
  // ends or an error occurs.
  while (have < sizeof(head)) {
    const ssize_t got = read(fd, head + have, sizeof(head) - have);
    if (got <= 0) break;
    have += size_t(got);
  }
  close(fd);
  for (auto const& s : SIGNATURES) {
    // The length test comes first, so a short file is not compared against bytes that were never
    // read.
    if (s.offset + s.length > have || std::memcmp(head + s.offset, s.bytes, s.length) != 0) continue;
    // The bzip2 pattern sits at offset 4, behind a header of "BZh" and a digit from 1 to 9, which
    // must match too.
    if (!std::strcmp(s.kind, "bzip2") && !(head[0] == 'B' && head[1] == 'Z' && head[2] == 'h' && head[3] >= '1' &&
                                           head[3] <= '9'))
      continue;
    return s.kind;
  }
  return nullptr;
}

}  // namespace

const char* FRONTEND_ContentArchiveKind(const std::string& path) {
  if (const char* kind = kind_by_bytes(path)) return kind;
  struct stat st;
  // The name decides only for regular files, so a folder called "games.zip" is not reported as an
  // archive.
  if (host_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return kind_by_name(path);
}

std::string FRONTEND_ArchiveRefusal(const std::string& path, const char* kind) {
  return base_name(path) + " is a " + kind +
         " archive, which the core does not open: unpack it into a folder and load the game's program, a .bat "
         "or a .conf file from there.";
}
