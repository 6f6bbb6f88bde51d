// The shell's messages, in the order SHELL_Init registers them, and the
// welcome banner (a box of code page 437 line characters, 68 columns
// inside).
#include <string>

#include "runtime/messages.h"
#include "shell/shell.h"

namespace {

// Builds the welcome box as coloured strings and hands them, along with two tables of fixed texts,
// to the message store under their keys. The box comes in parts: startup_begin opens the frame and
// turns the blue background on, the middle parts add framed lines, and startup_end closes the
// frame and resets the colours, so begin has to be printed first and end last. SHELL_AddMessages
// is the entry point and sets the order: first table, box parts, second table. A change of this
// width means recounting the blanks passed to box_line.
constexpr int BOX_WIDTH = 68;

// A line of the box: the text and blanks up to the box width (escape
// sequences take no columns).
std::string box_line(const std::string& text, int blanks) {
  // The callers count the blanks by hand, because text.size() would include the escape bytes.
  // Example: " HAVE FUN!" shows 10 columns, so startup_end passes 58, and 10 + 58 = 68. A wrong
  // count shifts the right border of that line; a negative one would become a huge size_t and make
  // std::string throw.
  return "\xba" + text + std::string(size_t(blanks), ' ') + "\xba\n";
}
std::string empty_box_line() { return box_line("", BOX_WIDTH); }
// The string in the middle makes both + signs concatenations; adding the two chars to each other
// first would be integer arithmetic. With its corners the rule is 70 columns wide, the same as a
// full line with its two borders.
std::string box_rule(char left, char right) { return left + std::string(BOX_WIDTH, '\xcd') + right + "\n"; }

// The result is also a format: %-8s is filled in when the message is printed and pads a shorter
// string to 8 columns. A longer string is not cut and pushes the border out. A literal percent
// sign added to this part would have to be doubled.
std::string startup_begin() {
  // Blue and bold go on before the top rule, so the frame is coloured too. Highlighted words
  // return to colour 37 and not to 0, because 0 would also end the blue background in the middle
  // of the line.
  return "\033[44;1m" + box_rule('\xc9', '\xbb') +
         box_line(" \033[32mWelcome to Vorlen %-8s\033[37m", 37) + empty_box_line() +
         box_line(" For a short introduction for new users type: \033[33mINTRO\033[37m", 17) +
         box_line(" For supported shell commands type: \033[33mHELP\033[37m", 28) + empty_box_line() +
         box_line(" To adjust options use the frontend options menu.", 19) + empty_box_line();
}

std::string startup_cga() {
  // The visible texts take 36 and 56 columns, hence 32 and 12 blanks. The empty line at the end is
  // the gap to whatever part follows; startup_begin ends the same way, so a middle part can be
  // left out without a missing or doubled gap.
  return box_line(" Vorlen supports Composite CGA mode.", 32) +
         box_line(" Use \033[31moptions menu\033[37m to set composite output and CGA model.", 12) +
         empty_box_line();
}

std::string startup_herc() {
  // 45 visible columns and 23 blanks. The two colour sequences add 10 bytes to the string but
  // nothing to this count.
  return box_line(" Use \033[31moptions menu\033[37m to select hercules palette.", 23) + empty_box_line();
}

std::string startup_debug() {
  // This line is nearly full: 67 visible columns leave a single blank. Text that grows by more
  // than one character no longer fits and has to be split over two lines.
  return box_line(" Press \033[31malt-Pause\033[37m to enter the debugger or start the exe with \033[33mDEBUG\033[37m.", 1) +
         empty_box_line();
}

std::string startup_end() {
  // The bottom rule is written out here instead of calling box_rule, because the colour reset has
  // to come before the newline that box_rule appends. That way the cursor moves to the next line
  // with the blue background already off.
  return box_line(" \033[32mHAVE FUN!\033[37m", 58) + box_line(" \033[32mThe Vorlen Team\033[37m", 52) +
         "\xc8" + std::string(BOX_WIDTH, '\xcd') + "\xbc\033[0m\n";
}

// One row of the tables below. Both members point to string literals, so a row owns nothing and
// the tables can be constexpr.
struct Message {
  const char* key;
  // Printed as it stands or used as a printf format, depending on the caller. Placeholders must
  // keep their number, order and types: SHELL_EXECUTE_FAILURE has %s and then %d because Execute
  // passes a file name and then an int.
  const char* text;
};

// Up to SHELL_STARTUP_BEGIN.
constexpr Message FIRST[] = {
    {"SHELL_ILLEGAL_PATH", "Illegal Path.\n"},
    {"SHELL_CMD_HELP",
     "If you want a list of all supported commands type \033[33;1mhelp /all\033[0m .\nA short list of the most "
     "often used commands:\n"},
    {"SHELL_CMD_ECHO_ON", "ECHO is on.\n"},
    {"SHELL_CMD_ECHO_OFF", "ECHO is off.\n"},
    {"SHELL_ILLEGAL_SWITCH", "Illegal switch: %s.\n"},
    {"SHELL_MISSING_PARAMETER", "Required parameter missing.\n"},
    {"SHELL_CMD_CHDIR_ERROR", "Unable to change to: %s.\n"},
    {"SHELL_CMD_CHDIR_HINT", "Hint: To change to different drive type \033[31m%c:\033[0m\n"},
    {"SHELL_CMD_CHDIR_HINT_2",
     "directoryname is longer than 8 characters and/or contains spaces.\nTry \033[31mcd %s\033[0m\n"},
    {"SHELL_CMD_CHDIR_HINT_3", "You are still on drive Z:, change to a mounted drive with \033[31mC:\033[0m.\n"},
    {"SHELL_CMD_DATE_HELP", "Displays or changes the internal date.\n"},
    {"SHELL_CMD_DATE_ERROR", "The specified date is not correct.\n"},
    {"SHELL_CMD_DATE_DAYS", "3SunMonTueWedThuFriSat"},
    {"SHELL_CMD_DATE_NOW", "Current date: "},
    {"SHELL_CMD_DATE_SETHLP", "Type 'date MM-DD-YYYY' to change.\n"},
    {"SHELL_CMD_DATE_FORMAT", "M/D/Y"},
    {"SHELL_CMD_DATE_HELP_LONG",
     "DATE [[/T] [/H] [/S] | MM-DD-YYYY]\n  MM-DD-YYYY: new date to set\n  /S:         Permanently use host time "
     "and date as DOS time\n  /F:         Switch back to Vorlen internal time (opposite of /S)\n  /T:         "
     "Only display date\n  /H:         Synchronize with host\n"},
    {"SHELL_CMD_TIME_HELP", "Displays the internal time.\n"},
    {"SHELL_CMD_TIME_NOW", "Current time: "},
    {"SHELL_CMD_TIME_HELP_LONG",
     "TIME [/T] [/H]\n  /T:         Display simple time\n  /H:         Synchronize with host\n"},
    {"SHELL_CMD_MKDIR_ERROR", "Unable to make: %s.\n"},
    {"SHELL_CMD_RMDIR_ERROR", "Unable to remove: %s.\n"},
    {"SHELL_CMD_DEL_ERROR", "Unable to delete: %s.\n"},
    {"SHELL_SYNTAXERROR", "The syntax of the command is incorrect.\n"},
    {"SHELL_CMD_SET_NOT_SET", "Environment variable %s not defined.\n"},
    {"SHELL_CMD_SET_OUT_OF_SPACE", "Not enough environment space left.\n"},
    {"SHELL_CMD_IF_EXIST_MISSING_FILENAME", "IF EXIST: Missing filename.\n"},
    {"SHELL_CMD_IF_ERRORLEVEL_MISSING_NUMBER", "IF ERRORLEVEL: Missing number.\n"},
    {"SHELL_CMD_IF_ERRORLEVEL_INVALID_NUMBER", "IF ERRORLEVEL: Invalid number.\n"},
    {"SHELL_CMD_GOTO_MISSING_LABEL", "No label supplied to GOTO command.\n"},
    {"SHELL_CMD_GOTO_LABEL_NOT_FOUND", "GOTO: Label %s not found.\n"},
    {"SHELL_CMD_FILE_NOT_FOUND", "File %s not found.\n"},
    {"SHELL_CMD_FILE_EXISTS", "File %s already exists.\n"},
    {"SHELL_CMD_DIR_INTRO", "Directory of %s.\n"},
    {"SHELL_CMD_DIR_BYTES_USED", "%5d File(s) %17s Bytes.\n"},
    {"SHELL_CMD_DIR_BYTES_FREE", "%5d Dir(s)  %17s Bytes free.\n"},
    {"SHELL_EXECUTE_DRIVE_NOT_FOUND",
     "Drive %c does not exist!\nYou must \033[31mmount\033[0m it first. Type \033[1;33mintro\033[0m or "
     "\033[1;33mintro mount\033[0m for more information.\n"},
    {"SHELL_EXECUTE_ILLEGAL_COMMAND", "Illegal command: %s.\n"},
    {"SHELL_PIPE_FILE_ERROR", "Intermediate file error during pipe\n"},
    {"SHELL_CMD_PAUSE", "Press any key to continue.\n"},
    {"SHELL_CMD_PAUSE_HELP", "Waits for 1 keystroke to continue.\n"},
    {"SHELL_CMD_COPY_FAILURE", "Copy failure : %s.\n"},
    {"SHELL_CMD_COPY_SUCCESS", "   %d File(s) copied.\n"},
    {"SHELL_CMD_SUBST_NO_REMOVE", "Unable to remove, drive not in use.\n"},
    {"SHELL_CMD_SUBST_FAILURE",
     "SUBST failed. You either made an error in your commandline or the target drive is already used.\nIt's "
     "only possible to use SUBST on Local drives"},
};

// From SHELL_CMD_CHDIR_HELP on.
constexpr Message LAST[] = {
    {"SHELL_CMD_CHDIR_HELP", "Displays/changes the current directory.\n"},
    {"SHELL_CMD_CHDIR_HELP_LONG",
     "CHDIR [drive:][path]\nCHDIR [..]\nCD [drive:][path]\nCD [..]\n\n  ..   Specifies that you want to change to "
     "the parent directory.\n\nType CD drive: to display the current directory in the specified drive.\nType CD "
     "without parameters to display the current drive and directory.\n"},
    {"SHELL_CMD_CLS_HELP", "Clear screen.\n"},
    {"SHELL_CMD_DIR_HELP", "Directory View.\n"},
    {"SHELL_CMD_ECHO_HELP", "Display messages and enable/disable command echoing.\n"},
    {"SHELL_CMD_EXIT_HELP", "Exit from the shell.\n"},
    {"SHELL_CMD_HELP_HELP", "Show help.\n"},
    {"SHELL_CMD_MKDIR_HELP", "Make Directory.\n"},
    {"SHELL_CMD_MKDIR_HELP_LONG", "MKDIR [drive:][path]\nMD [drive:][path]\n"},
    {"SHELL_CMD_RMDIR_HELP", "Remove Directory.\n"},
    {"SHELL_CMD_RMDIR_HELP_LONG", "RMDIR [drive:][path]\nRD [drive:][path]\n"},
    {"SHELL_CMD_SET_HELP", "Change environment variables.\n"},
    {"SHELL_CMD_IF_HELP", "Performs conditional processing in batch programs.\n"},
    {"SHELL_CMD_GOTO_HELP", "Jump to a labeled line in a batch script.\n"},
    {"SHELL_CMD_SHIFT_HELP", "Leftshift commandline parameters in a batch script.\n"},
    {"SHELL_CMD_TYPE_HELP", "Display the contents of a text-file.\n"},
    {"SHELL_CMD_TYPE_HELP_LONG", "TYPE [drive:][path][filename]\n"},
    {"SHELL_CMD_REM_HELP", "Add comments in a batch file.\n"},
    {"SHELL_CMD_REM_HELP_LONG", "REM [comment]\n"},
    {"SHELL_CMD_NO_WILD", "This is a simple version of the command, no wildcards allowed!\n"},
    {"SHELL_CMD_RENAME_HELP", "Renames one or more files.\n"},
    {"SHELL_CMD_RENAME_HELP_LONG",
     "RENAME [drive:][path]filename1 filename2.\nREN [drive:][path]filename1 filename2.\n\nNote that you can not "
     "specify a new drive or path for your destination file.\n"},
    {"SHELL_CMD_DELETE_HELP", "Removes one or more files.\n"},
    {"SHELL_CMD_COPY_HELP", "Copy files.\n"},
    {"SHELL_CMD_CALL_HELP", "Start a batch file from within another batch file.\n"},
    {"SHELL_CMD_SUBST_HELP", "Assign an internal directory to a drive.\n"},
    {"SHELL_CMD_LOADHIGH_HELP", "Loads a program into upper memory (requires xms=true,umb=true).\n"},
    {"SHELL_CMD_CHOICE_HELP", "Waits for a keypress and sets ERRORLEVEL.\n"},
    {"SHELL_CMD_CHOICE_HELP_LONG",
     "CHOICE [/C:choices] [/N] [/S] text\n  /C[:]choices  -  Specifies allowable keys.  Default is: yn.\n  /N  -  "
     "Do not display the choices at end of prompt.\n  /S  -  Enables case-sensitive choices to be selected.\n  "
     "text  -  The text to display as a prompt.\n"},
    {"SHELL_CMD_ATTRIB_HELP", "Does nothing. Provided for compatibility.\n"},
    {"SHELL_CMD_PATH_HELP", "Provided for compatibility.\n"},
    {"SHELL_CMD_ADDKEY_HELP", "Types keys, to answer a program's questions or skip its intro.\n"},
    {"SHELL_CMD_ADDKEY_HELP_LONG",
     "ADDKEY [pMS] [lMS] [c-][s-][a-]key ...\n  key   -  A letter, digit or symbol, or enter, space, bs, tab, "
     "esc, up,\n           down, left, right, ins, del, home, end, pgup, pgdown,\n           f1 to f12, kp0 to "
     "kp9.\n  c- s- a-  Hold Ctrl, Shift or Alt with the key.\n  pMS   -  Wait MS milliseconds before the keys "
     "that follow.\n  lMS   -  Hold each following key down for MS milliseconds.\nExample: ADDKEY p2000 4 enter, "
     "then start the program.\n"},
    {"SHELL_CMD_VER_HELP", "View and set the reported DOS version.\n"},
    {"SHELL_CMD_VER_VER", "Vorlen version %s. Reported DOS version %d.%02d.\n"},
    // Messages of failures the shell reports that have no text of their own.
    {"SHELL_BATCH_CANT_OPEN", "Unable to open batch file %s.\n"},
    {"SHELL_EXECUTE_FAILURE", "Unable to start %s (DOS error %d).\n"},
    {"SHELL_CMD_COPY_SAME_FILE", "File cannot be copied onto itself: %s.\n"},
    {"SHELL_CMD_RENAME_FAILURE", "Unable to rename: %s.\n"},
    {"SHELL_CMD_SET_P_UNSUPPORTED", "SET /P is not supported. Use CHOICE.\n"},
};

}  // namespace

void SHELL_AddMessages() {
  // The pointers handed over here lead to literals and stay valid for the whole run, unlike those
  // of the box parts that follow.
  for (const Message& m : FIRST) MSG_Add(m.key, m.text);
  // The string built here is a temporary that dies at the end of the statement, so the pointer
  // from c_str() must not be used after MSG_Add returns. The same goes for the next four calls.
  MSG_Add("SHELL_STARTUP_BEGIN", startup_begin().c_str());
  MSG_Add("SHELL_STARTUP_CGA", startup_cga().c_str());
  MSG_Add("SHELL_STARTUP_HERC", startup_herc().c_str());
  MSG_Add("SHELL_STARTUP_DEBUG", startup_debug().c_str());
  MSG_Add("SHELL_STARTUP_END", startup_end().c_str());
  // Not a piece of the box: it sets and resets its own colour, so it can be printed alone. The %s
  // stays in the text until then.
  MSG_Add("SHELL_STARTUP_SUB", "\n\n\033[32;1mVorlen %s Command Shell\033[0m\n\n");
  // HelpRequested finds a long help text by adding _LONG to the key of the short one, so the two
  // keys must match up to that suffix. A command without a long text, such as CLS, gets its name
  // printed instead.
  for (const Message& m : LAST) MSG_Add(m.key, m.text);
}
