// AUTOEXEC.BAT, built from lines that several owners contribute: the
// "autoexec" section, the content to start, the sound devices' environment
// lines.
//
// The least form until the shell is built: an AutoexecObject owns one line
// in autoexec_strings for its lifetime and the text is rebuilt from the
// list; nothing registers it on drive Z: or changes a shell's environment
// yet.
#pragma once

#include <list>
#include <string>

class Section;

class AutoexecObject {
public:
  AutoexecObject() = default;
  ~AutoexecObject();
  AutoexecObject(AutoexecObject const&) = delete;
  AutoexecObject& operator=(AutoexecObject const&) = delete;
  // Installs the line at the end of the file (at the front for
  // InstallBefore); a second install of one owner ends the emulation.
  void Install(std::string const& in);
  void InstallBefore(std::string const& in);
  // Rebuilds the text from the installed lines.
  static void CreateAutoexec();

private:
  bool installed = false;
  std::string buf;
};

// The installed lines in file order, and the text built from them.
extern std::list<std::string> autoexec_strings;
std::string const& AUTOEXEC_Text();

void AUTOEXEC_Init(Section* section);
