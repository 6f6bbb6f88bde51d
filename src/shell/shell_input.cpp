// The prompt and the line editor: history, F3, Esc, Tab completion.
//
// While the input handle is the console and no key waits, the editor halts
// the CPU until the next interrupt (CALLBACK_IdleUntilInterrupt), which a
// key brings, so an idle prompt costs the host little. Esc
// starts the new line in a loop rather than by calling the editor again.
// An empty line also removes the unfinished line that Up put into the
// history, and a read at the end of a redirected input, or one that finds
// no console to reopen, lets emulated time pass (a shell whose input is
// gone would otherwise hold the host in a loop that never returns).
#include <cstring>
#include <strings.h>

#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "runtime/callback.h"
#include "runtime/host.h"
#include "runtime/messages.h"
#include "shell/shell.h"

namespace {

// Set once the loss of console input was logged; a read that works again
// clears it.
bool console_loss_logged = false;

void outc(uint8_t c) {
  uint16_t n = 1;
  DOS_WriteFile(1, &c, &n);
}

void outs(const char* text) {
  while (*text) outc(uint8_t(*text++));
}

void back() { outc(8); }

void erase_one() {
  outc(8);
  outc(' ');
  outc(8);
}

}  // namespace

void SHELL_WaitForKey(uint16_t handle) {
  DOS_File* file = DOS_HandleFile(handle);
  if (!file || !(file->GetInformation() & DOS_INFO_DEVICE) || !file->IsName("CON")) return;
  while (file->GetInformation() & DOS_INFO_EOF) {
    // What is pending gets in first; then the CPU halts until an interrupt.
    CALLBACK_Idle();
    if (file->GetInformation() & DOS_INFO_EOF) CALLBACK_IdleUntilInterrupt();
  }
}

bool SHELL_ReadByte(uint16_t handle, uint8_t& c) {
  SHELL_WaitForKey(handle);
  uint16_t n = 1;
  return DOS_ReadFile(handle, &c, &n) && n == 1;
}

void DOS_Shell::WaitForConsoleKey() { SHELL_WaitForKey(input_handle); }

bool DOS_Shell::ReadInputByte(uint8_t& c) {
  WaitForConsoleKey();
  for (int attempt = 0; attempt < 3; attempt++) {
    uint16_t n = 1;
    if (DOS_ReadFile(input_handle, &c, &n)) {
      console_loss_logged = false;
      // A redirected input that has ended lets emulated time pass, so a
      // shell reading it again and again never holds the host.
      if (n == 0) CALLBACK_Idle();
      return n == 1;
    }
    DOS_CloseFile(input_handle);
    DOS_OpenFile("con", OPEN_READWRITE, &input_handle);
  }
  // No console to be had (a program broke the file tables): wait as the
  // prompt waits for a key, so that the frame ends, and say so once.
  if (!console_loss_logged) {
    HOST_LogWarning("the shell cannot open the console for input; it waits");
    console_loss_logged = true;
  }
  CALLBACK_Idle();
  return false;
}

void DOS_Shell::ShowPrompt() {
  char dir[DOS_PATHLENGTH] = {};
  DOS_GetCurrentDir(0, dir);
  WriteOut("%c:\\%s>", char('A' + DOS_GetDefaultDrive()), dir);
}

void DOS_Shell::InputCommand(char* line) {
restart:
  size_t size = CMD_MAXCHARS;
  line[0] = 0;
  uint16_t str_len = 0, str_index = 0;
  bool current_hist = false;  // the unfinished line is at the front of the history
  auto it_history = l_history.begin();
  auto it_completion = l_completion.begin();

  // Replaces the line on screen and in the buffer with text.
  auto show = [&](const std::string& text, uint16_t from) {
    for (; str_index > from; str_index--) erase_one();
    size_t len = text.size();
    if (from + len > CMD_MAXCHARS) len = CMD_MAXCHARS - from;
    std::memcpy(line + from, text.data(), len);
    line[from + len] = 0;
    for (size_t i = 0; i < len; i++) outc(uint8_t(text[i]));
    str_len = str_index = uint16_t(from + len);
    size = CMD_MAXCHARS - str_len;
  };

  while (size) {
    dos.echo = false;
    uint8_t c = 0;
    if (!ReadInputByte(c)) break;
    if (c == 0) {
      if (!ReadInputByte(c)) break;
      switch (c) {
        case 0x3d:  // F3
          if (l_history.empty()) break;
          if (l_history.front().size() > str_len) {
            const std::string& last = l_history.front();
            for (size_t i = str_len; i < last.size() && str_index < CMD_MAXCHARS; i++) {
              line[str_index++] = last[i];
              outc(uint8_t(last[i]));
            }
            str_len = str_index;
            line[str_len] = 0;
            size = CMD_MAXCHARS - str_len;
          }
          break;
        case 0x4b:  // Left
          if (str_index) {
            back();
            str_index--;
          }
          break;
        case 0x4d:  // Right
          if (str_index < str_len) outc(uint8_t(line[str_index++]));
          break;
        case 0x47:  // Home
          while (str_index) {
            back();
            str_index--;
          }
          break;
        case 0x4f:  // End
          while (str_index < str_len) outc(uint8_t(line[str_index++]));
          break;
        case 0x48:  // Up
          if (l_history.empty() || it_history == l_history.end()) break;
          if (it_history == l_history.begin() && !current_hist) {
            current_hist = true;
            l_history.emplace_front(line);
          }
          show(*it_history, 0);
          ++it_history;
          break;
        case 0x50:  // Down
          if (l_history.empty() || it_history == l_history.begin()) break;
          --it_history;
          if (it_history == l_history.begin()) {
            ++it_history;
            if (current_hist) {
              current_hist = false;
              l_history.pop_front();
            }
            break;
          }
          --it_history;
          show(*it_history, 0);
          ++it_history;
          break;
        case 0x53:  // Delete
          if (str_index >= str_len) break;
          for (uint16_t i = uint16_t(str_index + 1); i < str_len; i++) outc(uint8_t(line[i]));
          outc(' ');
          back();
          for (uint16_t i = str_index; i < str_len - 1; i++) {
            line[i] = line[i + 1];
            back();
          }
          line[--str_len] = 0;
          size++;
          break;
        case 0x0f:  // Shift-Tab
          if (l_completion.empty()) break;
          if (it_completion == l_completion.begin()) it_completion = l_completion.end();
          --it_completion;
          if (!it_completion->empty()) show(*it_completion, completion_index);
          break;
        default: break;
      }
      continue;
    }
    switch (c) {
      case 0x08: {  // Backspace
        if (str_index) {
          back();
          const uint16_t remain = uint16_t(str_len - str_index);
          size++;
          str_index--;
          if (remain) {
            std::memmove(&line[str_index], &line[str_index + 1], remain);
            line[--str_len] = 0;
            for (uint16_t i = str_index; i < str_len; i++) outc(uint8_t(line[i]));
          } else {
            line[--str_len] = 0;
          }
          outc(' ');
          back();
          for (uint16_t i = 0; i < remain; i++) back();
        }
        l_completion.clear();
        break;
      }
      case 0x0a: break;
      case 0x0d:
        outs("\r\n");
        size = 0;
        continue;
      case 0x09: {  // Tab
        if (!l_completion.empty()) {
          if (++it_completion == l_completion.end()) it_completion = l_completion.begin();
        } else {
          const bool dir_only = !strncasecmp(line, "CD ", 3);
          const char* word = std::strrchr(line, ' ');
          if (word) {
            word++;
            completion_index = uint16_t(str_len - std::strlen(word));
          } else {
            word = line;
            completion_index = 0;
          }
          if (const char* p = std::strrchr(line + completion_index, '\\')) completion_index = uint16_t(p - line + 1);
          if (const char* p = std::strrchr(line + completion_index, '/')) completion_index = uint16_t(p - line + 1);
          if (std::strlen(word) >= DOS_PATHLENGTH - 3) break;
          char mask[DOS_PATHLENGTH + 4];
          std::snprintf(mask, sizeof(mask), "%s", word);
          const char* dot = std::strrchr(mask, '.');
          const char* bs = std::strrchr(mask, '\\');
          const char* fs = std::strrchr(mask, '/');
          const char* cl = std::strrchr(mask, ':');
          const bool dot_last = dot && (!bs || dot > bs) && (!fs || dot > fs) && (!cl || dot > cl);
          std::strcat(mask, dot_last ? "*" : "*.*");

          const RealSegOff save_dta = DOS_GetCurrentDTA();
          DOS_SetCurrentDTA(dos.tables.tempdta);
          bool res = DOS_FindFirst(mask, 0xffff & ~DOS_ATTR_VOLUME);
          std::list<std::string> executable;
          DOS_DTA dta(DOS_GetCurrentDTA());
          while (res) {
            char name[DOS_NAMELENGTH_ASCII];
            uint32_t sz;
            uint16_t date, time;
            uint8_t attr;
            dta.GetResult(name, sz, date, time, attr);
            if (std::strcmp(name, ".") && std::strcmp(name, "..")) {
              if (dir_only) {
                if (attr & DOS_ATTR_DIRECTORY) l_completion.emplace_back(name);
              } else {
                const char* ext = std::strrchr(name, '.');
                if (ext && (!std::strcmp(ext, ".BAT") || !std::strcmp(ext, ".COM") || !std::strcmp(ext, ".EXE")))
                  executable.emplace_back(name);
                else
                  l_completion.emplace_back(name);
              }
            }
            res = DOS_FindNext();
          }
          l_completion.splice(l_completion.begin(), executable);
          DOS_SetCurrentDTA(save_dta);
          if (l_completion.empty()) break;
          it_completion = l_completion.begin();
        }
        if (!l_completion.empty() && !it_completion->empty()) show(*it_completion, completion_index);
        break;
      }
      case 0x1b:  // Esc: a fresh line below
        outs("\\\r\n");
        if (current_hist) l_history.pop_front();
        l_completion.clear();
        goto restart;
      default: {
        l_completion.clear();
        const bool insert = str_index < str_len;
        if (insert) {
          outc(' ');
          for (uint16_t i = str_index; i < str_len; i++) outc(uint8_t(line[i]));
          back();
          for (uint16_t i = str_index; i < str_len; i++) back();
          std::memmove(&line[str_index + 1], &line[str_index], size_t(str_len - str_index));
          str_len++;
        }
        line[str_index++] = char(c);
        if (str_index > str_len) str_len = str_index;
        line[str_len] = 0;
        size--;
        outc(c);
        break;
      }
    }
  }

  // The unfinished line Up stored goes in any case (an empty line too, so
  // that Up and Down leave the history as it was).
  if (current_hist) l_history.pop_front();
  if (!str_len) return;
  l_history.emplace_front(line);
  l_completion.clear();
}
