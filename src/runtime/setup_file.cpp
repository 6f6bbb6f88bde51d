// The configuration file: reading it into the sections, writing the whole
// configuration back with every help text as comments, and settings from
// environment entries. Plain stdio and streams, never the host VFS. Only a
// regular file of at most CONFIG_FILE_MAX_SIZE bytes is read: a FIFO or a
// device named as the configuration would block or never end.
//
// File format: "[name]" selects a section (case-insensitive; an unknown name
// keeps the previous one), lines starting "#" or "%" are comments, every
// other line goes to the current section (name=value, or a raw autoexec line).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <strings.h>

#include "runtime/cross.h"

#include "runtime/host.h"
#include "runtime/messages.h"
#include "runtime/setup.h"
#include "runtime/support.h"

namespace {

// The version label the file's first comment names.
constexpr char kVersionLabel[] = "ZUV-libretro";

// Writes the intro text with its one "%s" replaced by the version label. The
// text comes from the message table, which a language file can replace, so
// it is never used as a printf format.
void write_intro(FILE* out, const char* text) {
  bool label_done = false;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && !label_done) {
      fputs(kVersionLabel, out);
      label_done = true;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      fputc('%', out);
      ++p;
    } else {
      fputc(*p, out);
    }
  }
}

void replace_all(std::string& text, std::string const& from, std::string const& to) {
  for (std::string::size_type pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
}

void print_property_help(FILE* out, Section_prop* section) {
  size_t width = 0;
  Property* p;
  for (int i = 0; (p = section->Get_prop(i)) != nullptr; i++) width = std::max(width, p->propname.size());
  width = std::min<size_t>(width, 60);
  const std::string prefix = "\n# " + std::string(width + 4, ' ');

  for (int i = 0; (p = section->Get_prop(i)) != nullptr; i++) {
    std::string help = p->Get_help();
    replace_all(help, "\n", prefix);
    fprintf(out, "# %*s: %s", int(width), p->propname.c_str(), help.c_str());
    std::vector<Value> const& values = p->GetValues();
    if (!values.empty()) {
      fprintf(out, "%s%s:", prefix.c_str(), MSG_Get("CONFIG_SUGGESTED_VALUES"));
      for (size_t k = 0; k < values.size(); k++) {
        std::string text = values[k].ToString();
        if (text == "%u") continue;  // "any number" is not listed
        fprintf(out, "%s %s", k == 0 ? "" : ",", text.c_str());
      }
      fputc('.', out);
    }
    fputc('\n', out);
  }
}

// Each complete line of the section's help text as a comment; a last line
// without a newline is left out, and a line of 254 characters or more ends
// the comment.
void print_line_section_help(FILE* out, Section const* section) {
  std::string key = section->GetName();
  upcase(key);
  key += "_CONFIGFILE_HELP";
  for (const char* line = MSG_Get(key.c_str());;) {
    const char* nl = strchr(line, '\n');
    if (!nl || nl - line >= 254) break;
    fprintf(out, "# %.*s\n", int(nl - line), line);
    line = nl + 1;
  }
}

}  // namespace

bool Config::ParseConfigFile(char const* configfilename) {
  if (!configfilename) return false;
  FILE* file = host_fopen_regular(configfilename, CONFIG_FILE_MAX_SIZE);
  if (!file) {
    if (errno == EINVAL || errno == EFBIG) {
      std::string warning = std::string("the configuration file ") + configfilename +
                            " is not read: it is no regular file of at most 1 MB";
      HOST_LogWarning(warning.c_str());
    }
    return false;
  }
  // Read whole, and never more than the cap should the file grow meanwhile.
  std::string contents;
  char block[4096];
  size_t got;
  while (contents.size() <= CONFIG_FILE_MAX_SIZE && (got = fread(block, 1, sizeof(block), file)) > 0)
    contents.append(block, got);
  fclose(file);
  if (contents.size() > CONFIG_FILE_MAX_SIZE) contents.resize(CONFIG_FILE_MAX_SIZE);
  std::istringstream in(contents);

  configfiles.emplace_back(configfilename);
  GFX_ShowMsg("CONFIG: Loading %s settings from config file %s", configfiles.size() == 1 ? "primary" : "additional",
              configfilename);
  std::string path(configfilename);
  std::string::size_type slash = path.rfind('/');
  current_config_dir = slash == std::string::npos ? std::string() : path.substr(0, slash);

  Section* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    trim(line);
    if (line.empty()) continue;
    switch (line[0]) {
      case '%':
      case '#':
      case ' ':
      case '\n':
        continue;
      case '[': {
        std::string::size_type close = line.find(']');
        if (close == std::string::npos) continue;
        if (Section* found = GetSection(line.substr(1, close - 1))) current = found;
        continue;
      }
      default:
        if (!current) continue;
        try {
          current->HandleInputline(line);
        } catch (char const*) {
          // a refusal carrying a message text: the line is dropped
        }
    }
  }
  current_config_dir.clear();
  return true;
}

bool Config::PrintConfig(char const* configfilename, bool follow_link) const {
  FILE* out = host_fopen_create(configfilename, follow_link);
  if (!out) return false;

  write_intro(out, MSG_Get("CONFIGFILE_INTRO"));
  fputc('\n', out);
  for (Section* section : sections) {
    std::string name = std::string(section->GetName()).substr(0, 49);
    lowcase(name);
    fprintf(out, "[%s]\n", name.c_str());
    if (auto* props = dynamic_cast<Section_prop*>(section)) print_property_help(out, props);
    else print_line_section_help(out, section);
    fputc('\n', out);
    section->PrintData(out);
    fputc('\n', out);
  }
  fclose(out);
  return true;
}

void Config::ParseEnv(char** envp) {
  if (!envp) return;
  constexpr char kPrefix[] = "VORLEN_";
  constexpr size_t kPrefixLen = sizeof(kPrefix) - 1;
  for (char** env = envp; *env; ++env) {
    std::string entry(*env, strnlen(*env, 1023));
    if (entry.size() <= kPrefixLen || strncasecmp(entry.c_str(), kPrefix, kPrefixLen) != 0) continue;
    std::string rest = entry.substr(kPrefixLen);
    std::string::size_type underscore = rest.rfind('_');
    if (underscore == std::string::npos) continue;
    if (Section* section = GetSection(rest.substr(0, underscore))) section->HandleInputline(rest.substr(underscore + 1));
  }
}
