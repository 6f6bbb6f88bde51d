// The least AUTOEXEC.BAT lines (see autoexec.h).
#include "shell/autoexec.h"

#include "runtime/host.h"

std::list<std::string> autoexec_strings;

namespace {

constexpr size_t AUTOEXEC_SIZE = 4096;
std::string autoexec_data;

void install(bool& installed, std::string& buf, std::string const& in, bool before) {
  if (installed) E_Exit("autoexec: already created %s", buf.c_str());
  installed = true;
  buf = in;
  if (before)
    autoexec_strings.push_front(buf);
  else
    autoexec_strings.push_back(buf);
  AutoexecObject::CreateAutoexec();
}

}  // namespace

void AutoexecObject::Install(std::string const& in) { install(installed, buf, in, false); }

void AutoexecObject::InstallBefore(std::string const& in) { install(installed, buf, in, true); }

AutoexecObject::~AutoexecObject() {
  if (!installed) return;
  autoexec_strings.remove(buf);
  CreateAutoexec();
}

void AutoexecObject::CreateAutoexec() {
  autoexec_data.clear();
  for (std::string const& line : autoexec_strings) {
    std::string copy;
    for (size_t i = 0; i < line.size(); i++) {
      if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r')) copy += '\r';
      copy += line[i];
    }
    if (autoexec_data.size() + copy.size() + 3 > AUTOEXEC_SIZE) E_Exit("SYSTEM:Autoexec.bat file overflow");
    autoexec_data += copy;
    autoexec_data += "\r\n";
  }
}

std::string const& AUTOEXEC_Text() { return autoexec_data; }

void AUTOEXEC_Init(Section*) {}
