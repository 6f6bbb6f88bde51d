// Batch files: a line at a time from a stored byte position, %-expansion,
// labels, and the commands CALL, GOTO and SHIFT.
//
// The file is read in blocks rather than byte by byte, and GOTO passes over
// lines that cannot hold a label without looking at their bytes; what a
// line holds and where the next one begins are the same.
#include <cstdio>
#include <cstring>

#include "dos/dos_files.h"
#include "runtime/cmdline.h"
#include "runtime/messages.h"
#include "runtime/support.h"
#include "shell/shell.h"

namespace {

// Bytes of an open file from a position, read a block at a time.
class BlockReader {
public:
  BlockReader(uint16_t handle, uint32_t start) : handle_(handle), pos_(start) {
    uint32_t seek = start;
    DOS_SeekFile(handle, &seek, DOS_SEEK_SET);
  }
  bool Next(uint8_t& c) {
    if (index_ == length_) {
      if (ended_) return false;
      uint16_t n = sizeof(buffer_);
      if (!DOS_ReadFile(handle_, buffer_, &n) || n == 0) {
        ended_ = true;
        return false;
      }
      length_ = n;
      index_ = 0;
    }
    c = buffer_[index_++];
    pos_++;
    return true;
  }
  // Everything left is skipped.
  void SkipToEnd() {
    uint32_t end = 0;
    DOS_SeekFile(handle_, &end, DOS_SEEK_END);
    pos_ = end;
    index_ = length_ = 0;
    ended_ = true;
  }
  // The file position of the next byte.
  uint32_t Position() const { return pos_; }

private:
  uint16_t handle_;
  uint32_t pos_;
  uint8_t buffer_[4096];
  uint16_t index_ = 0, length_ = 0;
  bool ended_ = false;
};

bool open_batch(const std::string& name, uint16_t& handle) {
  return DOS_OpenFile(name.c_str(), OPEN_READ | OPEN_NOINHERIT, &handle);
}

// Whether the raw line up to the "%" holds CYCLES and after it MAX or AUTO.
bool cycles_percent(const char* raw, size_t up_to) {
  std::string text(raw, up_to);
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  const size_t cycles = text.find("CYCLES");
  if (cycles == std::string::npos) return false;
  return text.find("MAX", cycles + 6) != std::string::npos || text.find("AUTO", cycles + 6) != std::string::npos;
}

}  // namespace

BatchFile::BatchFile(DOS_Shell* host, const char* resolved_name, const char* entered_name, const char* cmd_line)
    : echo(host->echo), shell(host), prev(host->bf), cmd(new CommandLine(entered_name, cmd_line)) {
  char totalname[DOS_PATHLENGTH + 4];
  if (DOS_Canonicalize(resolved_name, totalname)) filename = totalname;
  else filename = resolved_name;
}

BatchFile::~BatchFile() {
  delete cmd;
  shell->bf = prev;
  shell->echo = echo;
}

bool BatchFile::CanOpen(const char* resolved_name) {
  uint16_t handle = 0;
  if (!DOS_OpenFile(resolved_name, OPEN_READ | OPEN_NOINHERIT, &handle)) return false;
  DOS_CloseFile(handle);
  return true;
}

bool BatchFile::ReadLine(char* line) {
  if (!open_batch(filename, file_handle)) {
    delete this;
    return false;
  }
  BlockReader reader(file_handle, location);
  char temp[CMD_MAXLINE];
  for (;;) {
    char* cmd_write = temp;
    bool got_any = false;
    uint8_t c = 0;
    while (reader.Next(c)) {
      got_any = true;
      if (c == 0x1a) {
        reader.SkipToEnd();
        break;
      }
      if (c == '\n') break;
      if (c > 31 || c == 0x1b || c == '\t' || c == 8) {
        if (size_t(cmd_write - temp) < CMD_MAXCHARS) *cmd_write++ = char(c);
      }
    }
    *cmd_write = 0;
    if (!got_any) {
      DOS_CloseFile(file_handle);
      delete this;
      return false;
    }
    if (temp[0] && temp[0] != ':') break;
  }

  // The expansion into the caller's buffer.
  char* cmd_write = line;
  auto room = [&](size_t n) { return size_t(cmd_write - line) + n <= CMD_MAXCHARS; };
  auto append = [&](const char* text) {
    const size_t n = std::strlen(text);
    if (!room(n)) return;
    std::memcpy(cmd_write, text, n);
    cmd_write += n;
  };
  char* cmd_read = temp;
  while (*cmd_read) {
    if (*cmd_read != '%') {
      if (room(1)) *cmd_write++ = *cmd_read;
      cmd_read++;
      continue;
    }
    const size_t percent_at = size_t(cmd_read - temp);
    cmd_read++;
    const char next = cmd_read[0];
    if (next == '%') {
      cmd_read++;
      if (room(1)) *cmd_write++ = '%';
      continue;
    }
    if (next == '0') {
      cmd_read++;
      append(cmd->GetFileName());
      continue;
    }
    if (next > '0' && next <= '9') {
      cmd_read++;
      std::string word;
      if (cmd->FindCommand(unsigned(next - '0'), word)) append(word.c_str());
      continue;
    }
    char* closing = std::strchr(cmd_read, '%');
    if (!closing) {
      if ((next == 0 || next == '\n' || next == '\r' || next == ' ') && cycles_percent(temp, percent_at) && room(1))
        *cmd_write++ = '%';
      continue;
    }
    *closing = 0;
    std::string env;
    if (shell->GetEnvStr(cmd_read, env)) append(env.c_str() + env.find('=') + 1);
    cmd_read = closing + 1;
  }
  *cmd_write = 0;
  location = reader.Position();
  DOS_CloseFile(file_handle);
  return true;
}

bool BatchFile::Goto(const char* where) {
  if (!open_batch(filename, file_handle)) {
    delete this;
    return false;
  }
  uint32_t seek = 0;
  DOS_SeekFile(file_handle, &seek, DOS_SEEK_SET);
  // Only a line whose first character above a blank is ":" can hold a
  // label; every other line is skipped to its LF at once. A label line is
  // compared with the wanted label as it is read: the label is the word
  // after the ":" and any blanks and "=", and the line is skipped at the
  // first character that differs. Bytes below 20h other than LF count for
  // nothing, and a line holds at most 4094 bytes above 1Fh.
  enum class Line { Start, Lead, Word, Found, Skip } state = Line::Start;
  size_t matched = 0;  // characters of the wanted label the word matched
  size_t stored = 0;   // bytes above 1Fh the line held so far
  uint8_t block[32768];
  uint32_t block_start = 0;
  auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c | 0x20) : c; };
  auto found_at_end = [&]() {
    return state == Line::Found || (state == Line::Lead && !where[0]) || (state == Line::Word && !where[matched]);
  };
  for (;;) {
    uint16_t n = sizeof(block);
    if (!DOS_ReadFile(file_handle, block, &n) || n == 0) break;
    for (uint16_t i = 0; i < n;) {
      if (state == Line::Start) {
        // Lines without a ":" hold no label: go to the next ":" and look
        // back to its line's start for anything but blanks.
        const uint8_t* colon = static_cast<const uint8_t*>(std::memchr(block + i, ':', size_t(n - i)));
        const uint16_t stop = colon ? uint16_t(colon - block) : n;
        uint16_t from = stop;
        size_t blanks = 0;
        bool blank_line = true;
        while (from > i && block[from - 1] != '\n') {
          const uint8_t c = block[from - 1];
          if (c == ' ') blanks++;
          else if (c > 0x1f) blank_line = false;
          if (!blank_line) break;
          from--;
        }
        if (from > i) stored = 0;  // an LF came between: a new line
        if (!colon) {
          state = blank_line ? Line::Start : Line::Skip;
          stored += blanks;
          break;
        }
        if (!blank_line || stored + blanks >= CMD_MAXCHARS) {
          state = Line::Skip;
          i = uint16_t(stop + 1);
          continue;
        }
        stored += blanks + 1;
        state = Line::Lead;
        i = uint16_t(stop + 1);
        continue;
      }
      if (state == Line::Skip || state == Line::Found) {
        const void* lf = std::memchr(block + i, '\n', size_t(n - i));
        if (!lf) break;
        i = uint16_t(static_cast<const uint8_t*>(lf) - block);
      }
      const uint8_t c = block[i++];
      if (c == '\n') {
        if (found_at_end()) {
          location = block_start + i;
          DOS_CloseFile(file_handle);
          return true;
        }
        state = Line::Start;
        stored = 0;
        continue;
      }
      if (c <= 0x1f) continue;
      if (stored >= CMD_MAXCHARS) continue;
      stored++;
      switch (state) {
        case Line::Start:
          if (c != ' ') state = c == ':' ? Line::Lead : Line::Skip;
          break;
        case Line::Lead:
          if (c == ' ' || c == '=') break;
          matched = 0;
          state = Line::Word;
          [[fallthrough]];
        case Line::Word:
          if (c == ' ' || c == '=') state = where[matched] ? Line::Skip : Line::Found;
          else if (where[matched] && lower(c) == lower(uint8_t(where[matched]))) matched++;
          else state = Line::Skip;
          break;
        case Line::Found:
        case Line::Skip:
          break;
      }
    }
    block_start += n;
  }
  if (found_at_end()) {
    location = block_start;
    DOS_CloseFile(file_handle);
    return true;
  }
  DOS_CloseFile(file_handle);
  delete this;
  return false;
}

void BatchFile::Shift() { cmd->Shift(1); }

// ---------------------------------------------------------------- commands

void DOS_Shell::CMD_CALL(char* args) {
  if (HelpRequested(args, "CALL")) return;
  call = true;
  ParseLine(args);
  call = false;
}

void DOS_Shell::CMD_GOTO(char* args) {
  if (HelpRequested(args, "GOTO")) return;
  args = ltrim(args);
  if (!bf) return;
  if (*args == ':') args++;
  for (char* p = args; *p; p++) {
    if (*p == ' ' || *p == '\t') {
      *p = 0;
      break;
    }
  }
  if (!*args) {
    WriteOut(MSG_Get("SHELL_CMD_GOTO_MISSING_LABEL"));
    return;
  }
  if (!bf->Goto(args)) WriteOut(MSG_Get("SHELL_CMD_GOTO_LABEL_NOT_FOUND"), args);
}

void DOS_Shell::CMD_SHIFT(char* args) {
  if (HelpRequested(args, "SHIFT")) return;
  if (bf) bf->Shift();
}
