// KEYB.COM (see program_keyb.h).
#include "shell/program_keyb.h"

#include <cstdlib>
#include <string>

#include "dos/dos.h"
#include "dos/dos_keyboard_layout.h"
#include "runtime/cmdline.h"
#include "runtime/messages.h"

// Reports the loaded code page and layout when no word is given, prints the help for a question
// mark, and otherwise changes the layout. A second word, the code page number, makes it load the
// layout with that code page; without one it switches layouts. Both calls return a code of the
// same kind, which the closing switch turns into one of the texts that KEYB_AddMessages registers.
void KEYB::Run() {
  std::string layout;
  if (!cmd->FindCommand(1, layout)) {
    if (const char* name = DOS_GetLoadedLayout())
      WriteOut(MSG_Get("PROGRAM_KEYB_INFO_LAYOUT"), int(dos.loaded_codepage), name);
    else
      WriteOut(MSG_Get("PROGRAM_KEYB_INFO"), int(dos.loaded_codepage));
    return;
  }
  std::string after_question;
  if (cmd->FindString("?", after_question, false)) {
    WriteOut_NoParsing(MSG_Get("PROGRAM_KEYB_SHOWHELP"));
    return;
  }
  // Here -1 stands for no code page named. The message for a missing layout prints whatever this
  // variable holds after the call.
  int32_t tried_cp = -1;
  Bitu result;
  std::string codepage;
  if (cmd->FindCommand(2, codepage)) {
    // Text that is not a number reads as 0, so "keyb sp abc" asks for code page 0.
    tried_cp = std::atoi(codepage.c_str());
    std::string file = "auto";
    cmd->FindCommand(3, file);
    result = DOS_LoadKeyboardLayout(layout.c_str(), tried_cp, file.c_str());
  } else {
    result = DOS_SwitchKeyboardLayout(layout.c_str(), tried_cp);
  }
  switch (result) {
    // The code page is read after the call, so this shows the one now in force and not the number
    // asked for.
    case KEYB_NOERROR: WriteOut(MSG_Get("PROGRAM_KEYB_NOERROR"), layout.c_str(), int(dos.loaded_codepage)); break;
    case KEYB_FILENOTFOUND:
      WriteOut(MSG_Get("PROGRAM_KEYB_FILENOTFOUND"), layout.c_str());
      WriteOut_NoParsing(MSG_Get("PROGRAM_KEYB_SHOWHELP"));
      break;
    case KEYB_INVALIDFILE: WriteOut(MSG_Get("PROGRAM_KEYB_INVALIDFILE"), layout.c_str()); break;
    case KEYB_LAYOUTNOTFOUND: WriteOut(MSG_Get("PROGRAM_KEYB_LAYOUTNOTFOUND"), layout.c_str(), int(tried_cp)); break;
    case KEYB_INVALIDCPFILE:
      WriteOut(MSG_Get("PROGRAM_KEYB_INVCPFILE"), layout.c_str());
      WriteOut_NoParsing(MSG_Get("PROGRAM_KEYB_SHOWHELP"));
      break;
    default: break;
  }
}

void KEYB_ProgramStart(Program** make) { *make = new KEYB; }

void KEYB_AddMessages() {
  MSG_Add("PROGRAM_KEYB_INFO", "Codepage %i has been loaded\n");
  // The arguments must keep the order used in Run: code page before layout name here, but layout
  // before code page in PROGRAM_KEYB_NOERROR.
  MSG_Add("PROGRAM_KEYB_INFO_LAYOUT", "Codepage %i has been loaded for layout %s\n");
  MSG_Add("PROGRAM_KEYB_SHOWHELP",
          "\033[32;1mKEYB\033[0m [keyboard layout ID[ codepage number[ codepage file]]]\n\n"
          "Some examples:\n"
          "  \033[32;1mKEYB\033[0m: Display currently loaded codepage.\n"
          "  \033[32;1mKEYB\033[0m sp: Load the spanish (SP) layout, use an appropriate codepage.\n"
          "  \033[32;1mKEYB\033[0m sp 850: Load the spanish (SP) layout, use codepage 850.\n"
          "  \033[32;1mKEYB\033[0m sp 850 mycp.cpi: Same as above, but use file mycp.cpi.\n");
  MSG_Add("PROGRAM_KEYB_NOERROR", "Keyboard layout %s loaded for codepage %i\n");
  MSG_Add("PROGRAM_KEYB_FILENOTFOUND", "Keyboard file %s not found\n\n");
  MSG_Add("PROGRAM_KEYB_INVALIDFILE", "Keyboard file %s invalid\n");
  MSG_Add("PROGRAM_KEYB_LAYOUTNOTFOUND", "No layout in %s for codepage %i\n");
  MSG_Add("PROGRAM_KEYB_INVCPFILE", "None or invalid codepage file for layout %s\n\n");
}
