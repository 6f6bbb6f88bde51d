// INTRO.COM (see program_intro.h).
#include "shell/program_intro.h"

#include <string>

#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "runtime/cmdline.h"
#include "runtime/messages.h"

namespace {

// A box of code page 437 lines round two lines of text.
std::string mount_box(int width, const char* first, const char* second) {
  // The width counts the visible columns between the two side bars. It must not be negative, since
  // the cast to size_t would turn -1 into a huge length.
  const std::string rule(size_t(width), '\xcd');
  std::string box = "\033[44;1m\xc9" + rule + "\xbb\n";
  // Both lines go in as they are, without padding or cutting, so the caller must pass exactly
  // width visible characters or the right-hand bar falls out of line; colour escapes take no
  // column. The std::string wrapper is needed because two plain char pointers cannot be added.
  box += std::string("\xba") + first + "\xba\n";
  box += "\xba" + std::string(size_t(width), ' ') + "\xba\n";
  box += std::string("\xba") + second + "\xba\n";
  // The attributes are reset after the closing corner but before the line break, so the blue
  // background does not run on into what is printed next.
  box += "\xc8" + rule + "\xbc\033[0m\n";
  return box;
}

}  // namespace

// Waits between two pages by reading one byte through DOS, so redirected input can turn the pages
// too. The byte is dropped and the result is not looked at: if the read fails or finds the end of
// input, the next page simply follows.
void INTRO::WaitForByte() {
  uint8_t c = 0;
  uint16_t n = 1;
  DOS_ReadFile(0, &c, &n);  // standard input
}

// With a topic word it prints that page and ends; without one it goes through the pages in turn,
// with WaitForByte in between. The topics are tested in a fixed order, so "intro special cdrom"
// shows the CD-ROM page.
void INTRO::Run() {
  // Only from the top-level shell, which is its own parent.
  const uint16_t parent = psp->GetParent();
  // When INTRO is started from a nested shell, that shell's own parent is a different PSP, so the
  // two values differ and INTRO ends without printing anything.
  if (DOS_PSP(parent).GetParent() != parent) return;
  if (cmd->FindExist("cdrom", false)) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_INTRO_CDROM"));
    return;
  }
  if (cmd->FindExist("mount", false)) {
    // The mount texts do not clear the screen themselves, unlike the CD-ROM and special keys
    // pages, so this branch has to do it first.
    WriteOut_NoParsing("\033[2J");
    WriteOut_NoParsing(MSG_Get("PROGRAM_INTRO_MOUNT_START"));
    WriteOut_NoParsing(MSG_Get("PROGRAM_INTRO_MOUNT_OTHER"));
    WriteOut_NoParsing(MSG_Get("PROGRAM_INTRO_MOUNT_END"));
    return;
  }
  if (cmd->FindExist("special", false)) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_INTRO_SPECIAL"));
    return;
  }
  WriteOut_NoParsing(MSG_Get("PROGRAM_INTRO"));
  WaitForByte();
  // There is no clear here: in the full tour the mount texts appear below the welcome text instead
  // of replacing it.
  WriteOut_NoParsing(MSG_Get("PROGRAM_INTRO_MOUNT_START"));
  WriteOut_NoParsing(MSG_Get("PROGRAM_INTRO_MOUNT_OTHER"));
  WriteOut_NoParsing(MSG_Get("PROGRAM_INTRO_MOUNT_END"));
  WaitForByte();
  // This page begins by erasing the screen, so without the wait before it the mount texts would
  // vanish unread.
  WriteOut_NoParsing(MSG_Get("PROGRAM_INTRO_CDROM"));
  WaitForByte();
  WriteOut_NoParsing(MSG_Get("PROGRAM_INTRO_SPECIAL"));
}

void INTRO_ProgramStart(Program** make) { *make = new INTRO; }

// Registers the texts under the names Run asks for with MSG_Get, so it has to be called before the
// program runs, and a name changed here must be changed there too.
void INTRO_AddMessages() {
  MSG_Add("PROGRAM_INTRO",
          "\033[2J\033[32;1mWelcome to Vorlen\033[0m, an x86 emulator with sound and graphics.\n"
          "Vorlen creates a shell for you which looks like old plain DOS.\n\n"
          "For information about basic mount type \033[34;1mintro mount\033[0m\n"
          "For information about CD-ROM support type \033[34;1mintro cdrom\033[0m\n"
          "For information about special keys type \033[34;1mintro special\033[0m\n"
          "For more information about Vorlen, go to \033[34;1mthe README.md of the core\033[0m\n\n"
          "\033[31;1mVorlen will stop/exit without a warning if an error occurred!\033[0m\n\n\n");
  MSG_Add("PROGRAM_INTRO_MOUNT_START",
          "\033[32;1mHere are some commands to get you started:\033[0m\n"
          "Before you can use the files located on your own filesystem,\n"
          "You have to mount the directory containing the files.\n\n");
  // Width 70 is the visible length of both lines. The first has 19 columns up to the end of the
  // command and 51 after it; the second has 11 for the path and 59 after it, counting two closing
  // spaces. A longer sample path needs a new width and new padding.
  MSG_Add("PROGRAM_INTRO_MOUNT_OTHER",
          mount_box(70, " \033[32mmount c ~/dosgames\033[37m will create a C drive with ~/dosgames as contents.",
                    " \033[32m~/dosgames\033[37m is an example. Replace it with your own games directory.\033[37m  ")
              .c_str());
  MSG_Add("PROGRAM_INTRO_MOUNT_WINDOWS",
          mount_box(73,
                    " \033[32mmount c c:\\dosgames\\\033[37m will create a C drive with c:\\dosgames as contents.",
                    " \033[32mc:\\dosgames\\\033[37m is an example. Replace it with your own games directory.  "
                    "\033[37m ")
              .c_str());
  MSG_Add("PROGRAM_INTRO_MOUNT_END",
          "When the mount has successfully completed you can type \033[34;1mc:\033[0m to go to your freshly\n"
          "mounted C-drive. Typing \033[34;1mdir\033[0m there will show its contents. \033[34;1mcd\033[0m will allow "
          "you to\nenter a directory (recognised by the \033[33;1m[]\033[0m in a directory listing).\n"
          "You can run programs/files which end with \033[31m.exe .bat\033[0m and \033[31m.com\033[0m.\n");
  MSG_Add("PROGRAM_INTRO_CDROM",
          "\033[2J\033[32;1mHow to mount a Real/Virtual CD-ROM Drive in Vorlen:\033[0m\n"
          "Vorlen provides CD-ROM emulation on several levels.\n\n"
          "The \033[33mbasic\033[0m level works on all CD-ROM drives and normal directories.\n"
          "It installs MSCDEX and marks the files read-only.\n"
          "Usually this is enough for most games:\n"
          "\033[34;1mmount d \033[0;31mD:\\\033[34;1m -t cdrom\033[0m   or   \033[34;1mmount d C:\\example -t "
          "cdrom\033[0m\n"
          "If it doesn't work you might have to tell Vorlen the label of the CD-ROM:\n"
          "\033[34;1mmount d C:\\example -t cdrom -label CDLABEL\033[0m\n\n"
          "The \033[33mnext\033[0m level adds some low-level support.\n"
          "Therefore only works on CD-ROM drives:\n"
          "\033[34;1mmount d \033[0;31mD:\\\033[34;1m -t cdrom -usecd \033[33m0\033[0m\n\n"
          "The \033[33mlast\033[0m level of support depends on your Operating System:\n"
          "For \033[1mWindows 2000\033[0m, \033[1mWindows XP\033[0m and \033[1mLinux\033[0m:\n"
          "\033[34;1mmount d \033[0;31mD:\\\033[34;1m -t cdrom -usecd \033[33m0 \033[34m-ioctl\033[0m\n"
          "For \033[1mWindows 9x\033[0m with a ASPI layer installed:\n"
          "\033[34;1mmount d \033[0;31mD:\\\033[34;1m -t cdrom -usecd \033[33m0 \033[34m-aspi\033[0m\n\n"
          "Replace \033[0;31mD:\\\033[0m with the location of your CD-ROM.\n"
          "Replace the \033[33;1m0\033[0m in \033[34;1m-usecd \033[33m0\033[0m with the number reported for your "
          "CD-ROM if you type:\n"
          "\033[34;1mmount -cd\033[0m\n");
  MSG_Add("PROGRAM_INTRO_SPECIAL",
          "\033[2J\033[32;1mSpecial keys:\033[0m\nThese are the default keybindings.\n"
          "They can be changed in the \033[33mkeymapper\033[0m.\n\n"
          "\033[33;1mALT-ENTER\033[0m   : Go full screen and back.\n"
          "\033[33;1mALT-PAUSE\033[0m   : Pause Vorlen.\n"
          "\033[33;1mCTRL-F1\033[0m     : Start the \033[33mkeymapper\033[0m.\n"
          "\033[33;1mCTRL-F4\033[0m     : Update directory cache for all drives! Swap mounted disk-image.\n"
          "\033[33;1mCTRL-ALT-F5\033[0m : Start/Stop creating a movie of the screen.\n"
          "\033[33;1mCTRL-F5\033[0m     : Save a screenshot.\n"
          "\033[33;1mCTRL-F6\033[0m     : Start/Stop recording sound output to a wave file.\n"
          "\033[33;1mCTRL-ALT-F7\033[0m : Start/Stop recording of OPL commands.\n"
          "\033[33;1mCTRL-ALT-F8\033[0m : Start/Stop the recording of raw MIDI commands.\n"
          "\033[33;1mCTRL-F7\033[0m     : Decrease frameskip.\n"
          "\033[33;1mCTRL-F8\033[0m     : Increase frameskip.\n"
          "\033[33;1mCTRL-F9\033[0m     : Kill Vorlen.\n"
          "\033[33;1mCTRL-F10\033[0m    : Capture/Release the mouse.\n"
          "\033[33;1mCTRL-F11\033[0m    : Slow down emulation (Decrease Vorlen Cycles).\n"
          "\033[33;1mCTRL-F12\033[0m    : Speed up emulation (Increase Vorlen Cycles).\n"
          "\033[33;1mALT-F12\033[0m     : Unlock speed (turbo button/fast forward).\n");
}
