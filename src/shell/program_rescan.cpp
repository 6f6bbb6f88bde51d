// RESCAN.COM (see program_rescan.h).
#include "shell/program_rescan.h"

#include <cctype>
#include <string>

#include "dos/dos_directories.h"
#include "drives/drives.h"
#include "runtime/cmdline.h"
#include "runtime/messages.h"

// Picks one target, the current drive unless the first argument names another or asks for all, and
// empties its cache. A non-letter before the colon or an unmounted drive ends the run without a
// message.
void RESCAN::Run() {
  unsigned drive = DOS_GetDefaultDrive();
  std::string word;
  if (cmd->FindCommand(1, word) && word.size() >= 2) {
    if ((word[0] == '-' || word[0] == '/') && (word[1] == 'a' || word[1] == 'A')) {
      for (DOS_Drive* d : Drives)
        if (d) d->EmptyCache();
      WriteOut(MSG_Get("PROGRAM_RESCAN_SUCCESS"));
      return;
    }
    // C: gives 'c' - 'a' = 2; a single character or a longer word leaves the current drive
    // selected.
    if (word.size() == 2 && word[1] == ':') {
      const int letter = std::tolower(static_cast<unsigned char>(word[0]));
      if (letter < 'a' || letter > 'z') return;
      drive = unsigned(letter - 'a');
    }
  }
  if (drive >= DOS_DRIVES || !Drives[drive]) return;
  Drives[drive]->EmptyCache();
  WriteOut(MSG_Get("PROGRAM_RESCAN_SUCCESS"));
}

void RESCAN_ProgramStart(Program** make) { *make = new RESCAN; }

void RESCAN_AddMessages() { MSG_Add("PROGRAM_RESCAN_SUCCESS", "Drive cache cleared.\n"); }
