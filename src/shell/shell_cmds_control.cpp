// The control and keyboard commands: IF, ECHO, REM, PAUSE, CHOICE, ADDKEY.
//
// CHOICE stops waiting when its input is a redirected file that ends
// before a valid key (the return code is then 0).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dos/dos.h"
#include "dos/dos_directories.h"
#include "dos/dos_files.h"
#include "drives/drives.h"
#include "machine/keyboard.h"
#include "machine/pic.h"
#include "runtime/messages.h"
#include "runtime/support.h"
#include "shell/shell.h"

namespace {

// The cast is needed because isspace is undefined for a negative char, which a byte above 7Fh can
// be.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// IF takes "=" for a blank between its words, so "ERRORLEVEL=1" reads like "ERRORLEVEL 1". The
// scan stops at the terminator, which is neither.
char* skip_space_eq(char* p) {
  while (is_space(*p) || *p == '=') p++;
  return p;
}

char defchoice[] = "yn";

// ADDKEY's key tables.
constexpr char ADDKEY_PLAIN[] = "1234567890abcdefghijklmnopqrstuvwxyz-=[];'`\\,./";
constexpr char ADDKEY_SHIFTED[] = "!@#$%^&*()ABCDEFGHIJKLMNOPQRSTUVWXYZ_+{}:\"~|<>?";
// Runs parallel to both strings above: the index of a character in either one selects its code
// here. "a" and "A" both stand at index 10 and give 21; a match in the second string also presses
// shift. A change of order must be made in all three tables.
constexpr uint8_t ADDKEY_KEYS[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 21, 34, 32, 23, 13, 24,
                                   25, 26, 18, 27, 28, 29, 36, 35, 19, 20, 11, 14, 22, 15, 17, 33,
                                   12, 31, 16, 30, 64, 65, 67, 68, 69, 70, 63, 66, 72, 71, 73};
static_assert(sizeof(ADDKEY_PLAIN) - 1 == sizeof(ADDKEY_KEYS) && sizeof(ADDKEY_SHIFTED) - 1 == sizeof(ADDKEY_KEYS));
constexpr struct {
  const char* name;
  uint8_t code;
} ADDKEY_NAMES[] = {
    {"enter", 52}, {"space", 53}, {"bs", 51},   {"tab", 50},  {"esc", 49},  {"escape", 49}, {"up", 84},
    {"down", 85},  {"left", 83},  {"right", 86}, {"ins", 77},  {"del", 80},  {"home", 78},   {"end", 81},
    {"pgup", 79},  {"pgdown", 82}, {"f1", 37},  {"f2", 38},   {"f3", 39},   {"f4", 40},     {"f5", 41},
    {"f6", 42},    {"f7", 43},    {"f8", 44},   {"f9", 45},   {"f10", 46},  {"f11", 47},    {"f12", 48},
    {"kp0", 96},   {"kp1", 87},   {"kp2", 88},  {"kp3", 89},  {"kp4", 90},  {"kp5", 91},    {"kp6", 92},
    {"kp7", 93},   {"kp8", 94},   {"kp9", 95},
};
static_assert(sizeof(ADDKEY_NAMES) / sizeof(ADDKEY_NAMES[0]) == 38);
constexpr KBD_KEYS ADDKEY_SHIFT = KBD_KEYS(58);
constexpr KBD_KEYS ADDKEY_CTRL = KBD_KEYS(56);
constexpr KBD_KEYS ADDKEY_ALT = KBD_KEYS(54);

// These two are the event handlers for keys that are due later; the event's value carries the key
// code.
void addkey_press(Bitu code) { KEYBOARD_AddKey(KBD_KEYS(code), true); }
void addkey_release(Bitu code) { KEYBOARD_AddKey(KBD_KEYS(code), false); }

// A whole non-negative decimal number.
bool parse_ms(const char* text, double& value) {
  // Empty text, a sign, a point or a letter fails and leaves value as it was. The sum is a double,
  // so a long row of digits does not wrap round.
  if (!*text) return false;
  double v = 0;
  for (const char* p = text; *p; p++) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    v = v * 10 + (*p - '0');
  }
  value = v;
  return true;
}

}  // namespace

// Makes one of three tests and hands the rest of the line to DoCommand. Comparing the result with
// has_not by "!=" inverts it when NOT was given.
void DOS_Shell::CMD_IF(char* args) {
  if (HelpRequested(args, "IF")) return;
  args = skip_space_eq(args);
  bool has_not = false;
  // Each NOT flips the flag, so two cancel out. The blank or "=" after it is required, which keeps
  // a word such as NOTE in "NOTE==X" whole for the comparison.
  while (!strncasecmp(args, "NOT", 3) && (is_space(args[3]) || args[3] == '=')) {
    args = skip_space_eq(args + 3);
    has_not = !has_not;
  }
  if (!strncasecmp(args, "ERRORLEVEL", 10)) {
    args = skip_space_eq(args + 10);
    char* word = StripWord(args);
    if (!std::isdigit(static_cast<unsigned char>(*word))) {
      WriteOut_NoParsing(MSG_Get("SHELL_CMD_IF_ERRORLEVEL_MISSING_NUMBER"));
      return;
    }
    uint8_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*word))) n = uint8_t(n * 10 + (*word++ - '0'));
    if (*word) {
      WriteOut_NoParsing(MSG_Get("SHELL_CMD_IF_ERRORLEVEL_INVALID_NUMBER"));
      return;
    }
    // The test is "at least n": with return code 2, ERRORLEVEL 1 and 2 hold and 3 does not. Batch
    // files therefore test the highest number first.
    if ((dos.return_code >= n) != has_not) DoCommand(args);
    return;
  }
  if (!strncasecmp(args, "EXIST ", 6)) {
    args = ltrim(args + 6);
    char* word = StripWord(args);
    if (!*word) {
      WriteOut_NoParsing(MSG_Get("SHELL_CMD_IF_EXIST_MISSING_FILENAME"));
      return;
    }
    // The search writes its result to the current DTA, so the shell's temporary one is used for
    // it. The caller's DTA is back in place before DoCommand runs anything.
    const RealSegOff save_dta = DOS_GetCurrentDTA();
    DOS_SetCurrentDTA(dos.tables.tempdta);
    const bool found = DOS_FindFirst(word, 0xffff & ~DOS_ATTR_VOLUME);
    DOS_SetCurrentDTA(save_dta);
    if (found != has_not) DoCommand(args);
    return;
  }
  // word1==word2 command
  char* word1 = args;
  while (*args && !is_space(*args) && *args != '=') args++;
  // Only remembered here: in "A==B" this is the first "=", and ending the word now would destroy
  // the sign tested below.
  char* end_word1 = args;
  while (*args && *args != '=') args++;
  if (args[0] != '=' || args[1] != '=') {
    SyntaxError();
    return;
  }
  args = skip_space_eq(args + 2);
  char* word2 = args;
  while (*args && !is_space(*args) && *args != '=') args++;
  // The line ended with the second word, so there is no command to run.
  if (!*args) return;
  char* end_word2 = args;
  // args moves on to the command before the words are cut, since a terminator at end_word2 would
  // stop this scan at once.
  args = skip_space_eq(args);
  *end_word1 = 0;
  *end_word2 = 0;
  // The comparison is exact, letter case and quotes included.
  if ((std::strcmp(word1, word2) == 0) != has_not) DoCommand(args);
}

void DOS_Shell::CMD_ECHO(char* args) {
  if (!*args) {
    WriteOut_NoParsing(MSG_Get(echo ? "SHELL_CMD_ECHO_ON" : "SHELL_CMD_ECHO_OFF"));
    return;
  }
  // The copy is trimmed to recognise OFF, ON and /?, while args keeps its blanks for the output.
  char buffer[512];
  std::snprintf(buffer, sizeof(buffer), "%s", args);
  char* pbuffer = ltrim(buffer);
  if (!strcasecmp(pbuffer, "OFF")) {
    echo = false;
    return;
  }
  if (!strcasecmp(pbuffer, "ON")) {
    echo = true;
    return;
  }
  // Help is given only when "/?" is the whole text, so "ECHO a /?" writes its text.
  if (!std::strcmp(pbuffer, "/?") && HelpRequested(pbuffer, "ECHO")) return;
  // Drops the one character that separates the command from its text; further blanks are written.
  // args is not empty here, so this stays within the string.
  args++;
  const size_t len = std::strlen(args);
  if (len && args[len - 1] == '\r') WriteOut("%s\n", args);
  else WriteOut("%s\r\n", args);
}

void DOS_Shell::CMD_REM(char* args) { HelpRequested(args, "REM"); }

void DOS_Shell::CMD_PAUSE(char* args) {
  if (HelpRequested(args, "PAUSE")) return;
  WriteOut_NoParsing(MSG_Get("SHELL_CMD_PAUSE"));
  uint8_t c = 0;
  // A first byte of zero announces an extended key such as F1, whose second byte must be read too
  // or the next reader would receive it.
  if (SHELL_ReadByte(0, c) && c == 0) SHELL_ReadByte(0, c);
}

void DOS_Shell::CMD_CHOICE(char* args) {
  if (HelpRequested(args, "CHOICE")) return;
  char* rem = nullptr;
  const bool optN = ScanCMDBool(args, "N");
  const bool optS = ScanCMDBool(args, "S");
  ScanCMDBool(args, "T");
  if (args) {
    char* last = std::strchr(args, 0);
    args = ltrim(args);
    rem = ScanCMDRemain(args);
    if (rem && std::tolower(static_cast<unsigned char>(rem[1])) != 'c') {
      WriteOut(MSG_Get("SHELL_ILLEGAL_SWITCH"), rem);
      return;
    }
    // For "/C:AB Go?" the cut falls after "AB", so the prompt "Go?" starts one character behind
    // that terminator. If the switch ended the line, this position lies beyond last and there is
    // no prompt.
    if (args == rem) {
      // The prompt follows the switch (which ScanCMDRemain cut).
      args = std::strchr(rem, 0) + 1;
      if (args > last) args = nullptr;
    }
    if (rem) {
      rem += 2;
      if (*rem == ':') rem++;
    }
  }
  if (!rem || !*rem) rem = defchoice;
  char* ptr = rem;
  // Without /S both the list and the key typed are folded to upper case, so either case matches.
  if (!optS) {
    for (char* p = rem; *p; p++) *p = char(std::toupper(static_cast<unsigned char>(*p)));
  }
  bool prompt_written = false;
  if (args) {
    args = ltrim(args);
    size_t len = std::strlen(args);
    if (len) {
      if (len >= 2 && args[0] == '"' && args[len - 1] == '"') {
        args[len - 1] = 0;
        args++;
      }
      WriteOut_NoParsing(args);
      prompt_written = true;
    }
  }
  if (!optN) {
    if (prompt_written) WriteOut_NoParsing(" ");
    WriteOut_NoParsing("[");
    const size_t n = std::strlen(ptr);
    // Commas go between the keys and the last one closes the bracket: the keys YN give "[Y,N]?".
    for (size_t i = 0; i + 1 < n; i++) WriteOut("%c,", ptr[i]);
    if (n) WriteOut("%c]?", ptr[n - 1]);
    else WriteOut_NoParsing("]?");
  }
  uint8_t c = 0;
  for (;;) {
    if (!SHELL_ReadByte(0, c)) {
      dos.return_code = 0;
      return;
    }
    // strchr also finds the terminator, so a zero byte would count as a valid key if it were not
    // passed over.
    if (!c) continue;
    if (!optS) c = uint8_t(std::toupper(c));
    if (std::strchr(ptr, c)) break;
  }
  uint16_t n = 1;
  DOS_WriteFile(1, &c, &n);
  // The return code is the key's position counted from 1: with the keys ABC, B gives 2.
  dos.return_code = uint8_t(std::strchr(ptr, c) - ptr + 1);
}

// Handles the words from left to right, so a mistake stops the command but the keys before it have
// already been sent or scheduled.
void DOS_Shell::CMD_ADDKEY(char* args) {
  if (HelpRequested(args, "ADDKEY")) return;
  args = ltrim(args);
  if (!*args) {
    SyntaxError();
    return;
  }
  double t = 0, hold = 0;
  // t is the running delay and outlives each word. While it is zero, keys go out at once; after
  // that each event adds 1, which keeps their order. "p100 a" presses at 100 and releases at 101;
  // with "l50" in front the release comes at 151.
  auto send = [&](KBD_KEYS code, bool pressed, bool is_release) {
    if (is_release) t += hold;
    if (t == 0) {
      KEYBOARD_AddKey(code, pressed);
      return;
    }
    PIC_AddEvent(pressed ? addkey_press : addkey_release, float(t), Bitu(code),
                 pressed ? "ADDKEY press" : "ADDKEY release");
    t += 1;
  };
  while (*args) {
    char* word = StripWord(args);
    if (!*word) break;
    bool shift = false, ctrl = false, alt = false, modifiers = false;
    // Takes off one prefix per turn: "c-a-del" sets ctrl and alt and leaves "del".
    while (word[0] && word[1] == '-') {
      switch (std::tolower(static_cast<unsigned char>(word[0]))) {
        case 'a': alt = true; break;
        case 'c': ctrl = true; break;
        case 's': shift = true; break;
        default: WriteOut_NoParsing(MSG_Get("SHELL_SYNTAXERROR")); return;
      }
      modifiers = true;
      word += 2;
    }
    const char lead = char(std::tolower(static_cast<unsigned char>(word[0])));
    // A digit must follow, so "p" and "pgup" remain keys while "p500" is a pause. A pause delays
    // what comes next once; an "l" value holds for the following keys until another replaces it.
    if (!modifiers && (lead == 'p' || lead == 'l') && std::isdigit(static_cast<unsigned char>(word[1]))) {
      double ms = 0;
      if (!parse_ms(word + 1, ms)) {
        WriteOut_NoParsing(MSG_Get("SHELL_SYNTAXERROR"));
        return;
      }
      if (lead == 'p') t += ms;
      else hold = ms;
      continue;
    }
    int code = -1;
    for (const auto& entry : ADDKEY_NAMES)
      if (!strcasecmp(entry.name, word)) code = entry.code;
    // The test of word[0] matters after a bare prefix such as "s-": strchr would match the
    // terminator and index past the end of the code table.
    if (code < 0 && word[0] && !word[1]) {
      if (const char* at = std::strchr(ADDKEY_PLAIN, word[0])) {
        code = ADDKEY_KEYS[at - ADDKEY_PLAIN];
      } else if (const char* shifted = std::strchr(ADDKEY_SHIFTED, word[0])) {
        code = ADDKEY_KEYS[shifted - ADDKEY_SHIFTED];
        shift = true;
      }
    }
    if (code < 0) {
      WriteOut_NoParsing(MSG_Get("SHELL_SYNTAXERROR"));
      return;
    }
    // Modifiers go down before the key and come up after it in reverse order. Only the key's own
    // release waits for the hold time.
    if (shift) send(ADDKEY_SHIFT, true, false);
    if (ctrl) send(ADDKEY_CTRL, true, false);
    if (alt) send(ADDKEY_ALT, true, false);
    send(KBD_KEYS(code), true, false);
    send(KBD_KEYS(code), false, true);
    if (alt) send(ADDKEY_ALT, false, false);
    if (ctrl) send(ADDKEY_CTRL, false, false);
    if (shift) send(ADDKEY_SHIFT, false, false);
  }
}
