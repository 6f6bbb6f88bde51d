// CONFIG.COM (see program_config.h).
#include "shell/program_config.h"

#include <strings.h>
#include <vector>

#include "runtime/cmdline.h"
#include "runtime/cross.h"
#include "runtime/host.h"
#include "runtime/messages.h"
#include "runtime/setup.h"
#include "shell/shell.h"
#include "sound/hardware.h"

namespace {

// The options in the order that fixes each one's result code (2 + index).
const char* const PARAMS[] = {"-r", "-wcp", "-wcd", "-wc", "-writeconf", "-l", "-rmconf", "-h", "-help", "-?",
                              "-axclear", "-axadd", "-axtype", "-avistart", "-avistop", "-startmapper", "-get",
                              "-set", "-writelang", "-wl", "-securemode", ""};
// After the codes for no match and no option, these follow PARAMS one for one: "-r" has index 0
// and gives 2, P_RESTART; "-get" has index 16 and gives 18, P_GETPROP. A change in one list has to
// be made in the other, or later options run the wrong case.
enum {
  P_NOMATCH, P_NOPARAMS, P_RESTART, P_WRITECONF_PORTABLE, P_WRITECONF_DEFAULT, P_WRITECONF, P_WRITECONF2,
  P_LISTCONF, P_KILLCONF, P_HELP, P_HELP2, P_HELP3, P_AUTOEXEC_CLEAR, P_AUTOEXEC_ADD, P_AUTOEXEC_TYPE,
  P_REC_AVI_START, P_REC_AVI_STOP, P_START_MAPPER, P_GETPROP, P_SETPROP, P_WRITELANG, P_WRITELANG2, P_SECURE
};

bool secure() { return control && control->secure_mode; }

Section_line* autoexec_section() { return dynamic_cast<Section_line*>(control->GetSection("autoexec")); }

// Cuts `text` at the first of `separators`; the rest goes into the
// parameter list after `at`. Returns the separator, or 0.
char split_at(std::vector<std::string>& pvars, size_t at, const char* separators) {
  // Whichever separator comes first cuts. With "= ", "cycles=3000" becomes "cycles", "3000" and
  // returns '=', while "cpu cycles=3000" becomes "cpu", "cycles=3000" and returns a space. -set
  // tells its forms apart by that result.
  const size_t cut = pvars[at].find_first_of(separators);
  if (cut == std::string::npos) return 0;
  const char separator = pvars[at][cut];
  // The tail is copied into the list before the cut, as erasing first would lose it. The entry is
  // addressed by index because the insert may move the vector's storage.
  pvars.insert(pvars.begin() + ptrdiff_t(at + 1), pvars[at].substr(cut + 1));
  pvars[at].erase(cut);
  return separator;
}

// Leaves the value of a single -get in the first shell's environment; without a first shell
// nothing happens.
void set_config_variable(const std::string& value) {
  if (first_shell) first_shell->SetEnv("CONFIG", value.c_str());
}

// The path setting of that name in the section (any case), or null.
Prop_path* path_property(Section* section, const std::string& name) {
  auto* props = dynamic_cast<Section_prop*>(section);
  if (!props) return nullptr;
  for (int i = 0; Property* p = props->Get_prop(i); i++)
    if (!strcasecmp(p->propname.c_str(), name.c_str())) return dynamic_cast<Prop_path*>(p);
  return nullptr;
}

// The configuration directory without its "/" ("" when the host has no
// save directory).
std::string config_directory() {
  std::string dir;
  Cross::GetPlatformConfigDir(dir);
  // pop_back on an empty string is undefined, so the text must have at least its closing "/". A
  // lone "/" becomes "", which callers take as no directory.
  dir.pop_back();
  return dir;
}

}  // namespace

// Splits the name at its last "/", resolves just the folder part and puts the leaf back behind it.
// With dir "/save" and name "a/b.conf", the folder is "/save/a" and the result is its real path
// plus "/b.conf". path is written only on success.
bool CONFIG_FileInside(const std::string& dir, const std::string& name, std::string& path) {
  // An empty dir has to be refused here: joined with "a/b.conf" it would give "/a", a folder at
  // the host's root.
  if (dir.empty() || !host_name_stays_inside(name)) return false;
  const size_t slash = name.find_last_of('/');
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  // "a/" leaves an empty leaf and "a/." leaves ".", and both name a folder rather than a file.
  if (leaf.empty() || leaf == ".") return false;
  const std::string folder = slash == std::string::npos ? dir : dir + "/" + name.substr(0, slash);
  std::string real;
  if (!host_resolves_within(folder.c_str(), dir.c_str(), &real)) return false;
  // The root is the one folder whose text already ends in "/", so it is emptied first to give
  // "/b.conf" and not "//b.conf".
  path = (real == "/" ? "" : real) + "/" + leaf;
  return true;
}

void CONFIG::writeconf(const std::string& path) {
  WriteOut(MSG_Get("PROGRAM_CONFIG_FILE_WHICH"), path.c_str());
  if (!control->PrintConfig(path.c_str())) WriteOut(MSG_Get("PROGRAM_CONFIG_FILE_ERROR"), path.c_str());
}

void CONFIG::writeconf_below(const std::string& dir, const std::string& name) {
  const std::string shown = dir.empty() || dir == "." ? name : dir + "/" + name;
  WriteOut(MSG_Get("PROGRAM_CONFIG_FILE_WHICH"), shown.c_str());
  std::string path;
  // The check comes first because it fills path; when it refuses the name, PrintConfig is not
  // called.
  if (!CONFIG_FileInside(dir, name, path) || !control->PrintConfig(path.c_str(), false))
    WriteOut(MSG_Get("PROGRAM_CONFIG_FILE_ERROR"), shown.c_str());
}

void CONFIG::Run() {
  if (!control) return;
  std::vector<std::string> pvars;
  // -wc and -wcp: the file named, below `dir`, or, with a configuration
  // loaded, `loaded` (a file the user chose, "" when none) or else
  // `fallback` below `dir`. False when the run stops.
  auto write_named_or_loaded = [&](const std::string& dir, const std::string& loaded, const std::string& fallback) {
    if (pvars.size() > 1) return false;
    if (pvars.size() == 1) writeconf_below(dir, pvars[0]);
    else if (control->configfiles.empty()) WriteOut(MSG_Get("PROGRAM_CONFIG_NOCONFIGFILE"));
    else if (!loaded.empty()) writeconf(loaded);
    else writeconf_below(dir, fallback);
    // True also when nothing was written or the write failed, so the options after this one still
    // run.
    return true;
  };
  bool first = true;
  // Each turn takes one option and its arguments into pvars. A case that breaks goes on to the
  // next option, as in "-axclear -axadd line"; a case that returns drops whatever follows.
  for (;; first = false) {
    const int presult = cmd->GetParameterFromList(PARAMS, pvars);
    switch (presult) {
      case P_NOMATCH: WriteOut_NoParsing(MSG_Get("PROGRAM_CONFIG_USAGE")); return;
      case P_NOPARAMS:
        if (first) WriteOut_NoParsing(MSG_Get("PROGRAM_CONFIG_USAGE"));
        return;
      case P_SECURE:
        // No option here clears the flag again, so it holds for later runs of the command too.
        control->secure_mode = true;
        WriteOut(MSG_Get("PROGRAM_CONFIG_SECURE_ON"));
        return;
      case P_RESTART: {
        if (secure()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_SECURE_DISALLOW"));
          return;
        }
        std::vector<std::string> restart;
        if (pvars.empty()) {
          restart = control->startup_params;
        } else {
          // The first startup parameter stays at the front and the new ones follow. Without any,
          // an empty string fills that place, so the arguments still begin at index 1.
          restart.push_back(control->startup_params.empty() ? "" : control->startup_params.front());
          restart.insert(restart.end(), pvars.begin(), pvars.end());
          cmd->FillVector(restart);
        }
        restart_program(restart);
        return;
      }
      case P_WRITECONF_PORTABLE:
        if (secure()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_SECURE_DISALLOW"));
          return;
        }
        // The empty second argument keeps a loaded file from being chosen: without a name the
        // write goes to vorlen.conf in the working directory, and only if a configuration file was
        // loaded.
        if (!write_named_or_loaded(".", "", "vorlen.conf")) return;
        break;
      case P_WRITECONF_DEFAULT: {
        if (secure()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_SECURE_DISALLOW"));
          return;
        }
        if (!pvars.empty()) return;
        std::string name;
        Cross::GetPlatformConfigName(name);
        const std::string dir = config_directory();
        // The file name comes from the host and not from the command line, so writeconf can take
        // it without the name check. With an empty dir the path would become "/" plus the name.
        if (dir.empty()) WriteOut(MSG_Get("PROGRAM_CONFIG_FILE_ERROR"), name.c_str());
        else writeconf(dir + "/" + name);
        break;
      }
      case P_WRITECONF:
      case P_WRITECONF2:
        if (secure()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_SECURE_DISALLOW"));
          return;
        }
        // front() on an empty list is undefined, hence the test. CONFIG_FileInside refuses the
        // empty fallback, so a blank loaded name ends in the can't-open message.
        if (!write_named_or_loaded(config_directory(), control->configfiles.empty() ? "" : control->configfiles.front(),
                                   ""))
          return;
        break;
      case P_LISTCONF: {
        std::string dir;
        Cross::GetPlatformConfigDir(dir);
        WriteOut(MSG_Get("PROGRAM_CONFIG_CONFDIR"), "ZUV-libretro", dir.c_str());
        if (control->configfiles.empty()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_NOCONFIGFILE"));
        } else {
          WriteOut(MSG_Get("PROGRAM_CONFIG_PRIMARY_CONF"), control->configfiles.front().c_str());
          if (control->configfiles.size() > 1) {
            WriteOut(MSG_Get("PROGRAM_CONFIG_ADDITIONAL_CONF"));
            for (size_t i = 1; i < control->configfiles.size(); i++)
              WriteOut("%s\n", control->configfiles[i].c_str());
          }
        }
        if (!control->startup_params.empty()) {
          std::string line;
          for (const std::string& p : control->startup_params) line += p + " ";
          WriteOut(MSG_Get("PROGRAM_CONFIG_PRINT_STARTUP"), line.c_str());
        }
        break;
      }
      case P_KILLCONF: return;
      case P_HELP:
      case P_HELP2:
      case P_HELP3: {
        // Brings the arguments into one form, section first and then an optional property. A lone
        // property gets its section put in front: if cpu holds cycles, "-h cycles" becomes "cpu",
        // "cycles".
        switch (pvars.size()) {
          case 1:
            if (!strcasecmp(pvars[0].c_str(), "sections")) {
              WriteOut(MSG_Get("PROGRAM_CONFIG_HLP_SECTLIST"));
              for (int i = 0; Section* sec = control->GetSection(i); i++) WriteOut("%s\n", sec->GetName());
              return;
            }
            if (control->GetSection(pvars[0])) break;
            if (Section* sec = control->GetSectionFromProperty(pvars[0].c_str())) {
              pvars.insert(pvars.begin(), sec->GetName());
              break;
            }
            WriteOut(MSG_Get("PROGRAM_CONFIG_PROPERTY_ERROR"));
            return;
          case 2:
            if (control->GetSection(pvars[0]) != control->GetSectionFromProperty(pvars[1].c_str()))
              WriteOut(MSG_Get("PROGRAM_CONFIG_PROPERTY_ERROR"));
            break;
          default: WriteOut_NoParsing(MSG_Get("PROGRAM_CONFIG_USAGE")); return;
        }
        Section* sec = control->GetSection(pvars[0]);
        if (!sec) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_PROPERTY_ERROR"));
          return;
        }
        if (auto* psec = dynamic_cast<Section_prop*>(sec)) {
          if (pvars.size() == 1) {
            WriteOut(MSG_Get("PROGRAM_CONFIG_HLP_SECTHLP"), pvars[0].c_str());
            for (int i = 0; Property* p = psec->Get_prop(i); i++) WriteOut("%s\n", p->propname.c_str());
            return;
          }
          Property* p = nullptr;
          for (int i = 0; (p = psec->Get_prop(i)); i++)
            if (!strcasecmp(p->propname.c_str(), pvars[1].c_str())) break;
          // A pair that does not belong together got its error message in the two-argument case,
          // so this only moves on to the next option.
          if (!p) break;
          std::string possible;
          if (p->Get_type() == Value::TypeInt) {
            auto* pint = dynamic_cast<Prop_int*>(p);
            if (!pint) E_Exit("Int property dynamic cast failed.");
            // Equal limits are taken as no range, and the text stays empty for the value list
            // below. Limits of 1 and 63 give "1..63".
            if (!(pint->getMin() == pint->getMax()))
              possible = pint->getMin().ToString() + ".." + pint->getMax().ToString();
          }
          if (p->Get_type() == Value::TypeBool) possible = "true, false";
          const std::vector<Value>& values = p->GetValues();
          for (size_t i = 0; i < values.size(); i++) {
            if (i) possible += ", ";
            const std::string text = values[i].ToString();
            // The entry "%u" is a marker for a number, shown in words: the values "auto" and "%u"
            // read "auto, positive integer".
            possible += text == "%u" ? MSG_Get("PROGRAM_CONFIG_HLP_POSINT") : text;
          }
          WriteOut(MSG_Get("PROGRAM_CONFIG_HLP_PROPHLP"), p->propname.c_str(), sec->GetName(), p->Get_help(),
                   possible.c_str(), p->Get_Default_Value().ToString().c_str(), p->GetValue().ToString().c_str());
          if (p->getChange() == Property::Changeable::StartOnly) WriteOut(MSG_Get("PROGRAM_CONFIG_HLP_NOCHANGE"));
          return;
        }
        if (auto* lsec = dynamic_cast<Section_line*>(sec)) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_HLP_LINEHLP"), lsec->GetName(), MSG_Get("AUTOEXEC_CONFIGFILE_HELP"),
                   lsec->data.c_str());
          return;
        }
        // Sections are expected to be one of the two kinds tested above; a new kind needs its own
        // branch before this. E_Exit must not return, since control would run on into the -axclear
        // case.
        E_Exit("Section dynamic cast failed.");
      }
      case P_AUTOEXEC_CLEAR:
        if (Section_line* sec = autoexec_section()) sec->data.clear();
        break;
      case P_AUTOEXEC_ADD:
        if (pvars.empty()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_MISSINGPARAM"));
          return;
        }
        // Each argument becomes a line of its own, so a line with spaces has to arrive as one
        // argument.
        if (Section_line* sec = autoexec_section())
          for (const std::string& line : pvars) sec->HandleInputline(line);
        break;
      case P_AUTOEXEC_TYPE:
        if (Section_line* sec = autoexec_section()) WriteOut("\n%s", sec->data.c_str());
        break;
      case P_REC_AVI_START: CAPTURE_VideoStart(); break;
      case P_REC_AVI_STOP: CAPTURE_VideoStop(); break;
      case P_START_MAPPER:
        if (secure()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_SECURE_DISALLOW"));
          return;
        }
        MAPPER_Run(false);
        break;
      case P_WRITELANG:
      case P_WRITELANG2:
        if (secure()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_SECURE_DISALLOW"));
          return;
        }
        if (pvars.empty()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_MISSINGPARAM"));
          return;
        }
        // The check fills path, so the write has to come second. Only the first argument is used,
        // and success prints nothing and lets later options run.
        if (std::string path; !CONFIG_FileInside(".", pvars[0], path) || !MSG_Write(path.c_str(), false)) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_FILE_ERROR"), pvars[0].c_str());
          return;
        }
        break;
      case P_GETPROP: {
        if (pvars.empty()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_GET_SYNTAX"));
          return;
        }
        split_at(pvars, 0, " ");
        if (pvars.size() == 1) {
          // A name that is both a section and a property is taken as the section. Listing a
          // section does not set CONFIG.
          if (Section* sec = control->GetSection(pvars[0])) {
            if (auto* psec = dynamic_cast<Section_prop*>(sec)) {
              for (int i = 0; Property* p = psec->Get_prop(i); i++)
                WriteOut("%s=%s\n", p->propname.c_str(), p->GetValue().ToString().c_str());
            } else if (auto* lsec = dynamic_cast<Section_line*>(sec)) {
              WriteOut("%s", lsec->data.c_str());
            }
          } else if (Section* holder = control->GetSectionFromProperty(pvars[0].c_str())) {
            const std::string value = holder->GetPropValue(pvars[0]);
            WriteOut("%s", value.c_str());
            set_config_variable(value);
          } else {
            WriteOut(MSG_Get("PROGRAM_CONFIG_PROPERTY_ERROR"));
          }
          return;
        }
        if (pvars.size() == 2) {
          Section* sec = control->GetSection(pvars[0]);
          if (!sec) {
            WriteOut(MSG_Get("PROGRAM_CONFIG_SECTION_ERROR"), pvars[0].c_str());
            return;
          }
          const std::string value = sec->GetPropValue(pvars[1]);
          // GetPropValue reports a missing property by this text, so a property that held exactly
          // this text would count as missing.
          if (value == "PROP_NOT_EXIST") {
            WriteOut(MSG_Get("PROGRAM_CONFIG_NO_PROPERTY"), pvars[1].c_str(), pvars[0].c_str());
            return;
          }
          WriteOut("%s", value.c_str());
          set_config_variable(value);
          return;
        }
        WriteOut(MSG_Get("PROGRAM_CONFIG_GET_SYNTAX"));
        return;
      }
      case P_SETPROP: {
        if (pvars.empty()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_SET_SYNTAX"));
          return;
        }
        std::string rest;
        if (cmd->GetStringRemain(rest) && !rest.empty()) pvars.push_back(rest);
        // All forms end as section, property, value words. "cycles=3000" is cut at "=" and the
        // section that holds cycles goes in front. "cpu cycles=3000" is cut at the space and its
        // second entry is split in the next branch.
        if (split_at(pvars, 0, "= ") == '=') {
          Section* sec = control->GetSectionFromProperty(pvars[0].c_str());
          if (!sec) {
            WriteOut(MSG_Get("PROGRAM_CONFIG_PROPERTY_ERROR"));
            return;
          }
          pvars.insert(pvars.begin(), sec->GetName());
        } else if (control->GetSection(pvars[0])) {
          if (pvars.size() < 2) {
            WriteOut(MSG_Get("PROGRAM_CONFIG_SET_SYNTAX"));
            return;
          }
          split_at(pvars, 1, "= ");
          // When a name is both section and property, "x 5" would read 5 as the property. If the
          // second entry is no property but the first is, the first is doubled: "x", "5" becomes
          // "x", "x", "5". vector::insert allows an element of the vector itself as the source.
          if (!control->GetSectionFromProperty(pvars[1].c_str()) &&
              control->GetSectionFromProperty(pvars[0].c_str()))
            pvars.insert(pvars.begin(), pvars[0]);
        } else if (Section* sec = control->GetSectionFromProperty(pvars[0].c_str())) {
          pvars.insert(pvars.begin(), sec->GetName());
        } else {
          WriteOut(MSG_Get("PROGRAM_CONFIG_PROPERTY_ERROR"));
          return;
        }
        if (pvars.size() < 3) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_SET_SYNTAX"));
          return;
        }
        if (!control->GetSectionFromProperty(pvars[1].c_str())) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_NO_PROPERTY"), pvars[1].c_str(), pvars[0].c_str());
          return;
        }
        std::string value = pvars[2];
        // Removes separators left in front of the value, so "= 3000" becomes "3000". An entry of
        // separators alone is emptied, because npos erases to the end.
        value.erase(0, value.find_first_not_of(" ="));
        // Further words join with one space each: "fixed", "3000" gives "fixed 3000".
        for (size_t i = 3; i < pvars.size(); i++) value += " " + pvars[i];
        if (value.empty()) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_SET_SYNTAX"));
          return;
        }
        Section* sec = control->GetSection(pvars[0]);
        if (!sec) {
          WriteOut(MSG_Get("PROGRAM_CONFIG_PROPERTY_ERROR"));
          return;
        }
        // The old path and its resolved form are kept before the change, as both have to go back
        // if the new value is refused. For other settings the pointer is null and the path check
        // is skipped.
        Prop_path* path_setting = path_property(sec, pvars[1]);
        const std::string before = path_setting ? path_setting->GetValue().ToString() : "";
        const std::string before_resolved = path_setting ? path_setting->resolved_path : "";
        // The section is shut down for the change and started again afterwards. No return may come
        // between this and ExecuteInit, or the section would stay shut down; a refused value
        // therefore still passes through both.
        sec->ExecuteDestroy(false);
        bool accepted = sec->HandleInputline(pvars[1] + "=" + value);
        if (path_setting) {
          // A path the guest gives stays below the folder it is taken in.
          const std::string now = path_setting->GetValue().ToString();
          // Tests what the setting holds after parsing rather than the typed text. An empty path
          // is allowed.
          if (!now.empty() && !host_name_stays_inside(now)) {
            path_setting->SetValue(before);
            path_setting->resolved_path = before_resolved;
            accepted = false;
          }
        }
        if (!accepted) WriteOut(MSG_Get("PROGRAM_CONFIG_VALUE_ERROR"), value.c_str(), pvars[1].c_str());
        sec->ExecuteInit(false);
        return;
      }
      default: return;
    }
  }
}

// The caller gets the object through make; nothing here deletes it.
void CONFIG_ProgramStart(Program** make) { *make = new CONFIG; }

// The texts with placeholders are printf formats, so the number, type and order of these have to
// match the WriteOut calls. IMGMOUNT prints the secure mode refusal from here too.
void CONFIG_AddMessages() {
  MSG_Add("PROGRAM_CONFIG_NOCONFIGFILE", "No config file loaded!\n");
  MSG_Add("PROGRAM_CONFIG_PRIMARY_CONF", "Primary config file: \n%s\n");
  MSG_Add("PROGRAM_CONFIG_ADDITIONAL_CONF", "Additional config files:\n");
  MSG_Add("PROGRAM_CONFIG_CONFDIR", "Vorlen %s configuration directory: \n%s\n\n");
  MSG_Add("PROGRAM_CONFIG_FILE_ERROR", "\nCan't open file %s\n");
  MSG_Add("PROGRAM_CONFIG_FILE_WHICH", "Writing config file %s");
  MSG_Add("PROGRAM_CONFIG_USAGE",
          "Config tool:\n-writeconf or -wc without parameter: write to primary loaded config file.\n"
          "-writeconf or -wc with filename: write file to config directory.\n"
          "Use -writelang or -wl filename to write the current language strings.\n"
          "-r [parameters]\n Restart Vorlen, either using the previous parameters or any that are appended.\n"
          "-wcp [filename]\n Write config file to the program directory, vorlen.conf or the specified \n filename.\n"
          "-wcd\n Write to the default config file in the config directory.\n"
          "-l lists configuration parameters.\n"
          "-h, -help, -? sections / sectionname / propertyname\n"
          " Without parameters, displays this help screen. Add \"sections\" for a list of\n"
          " sections. For info about a specific section or property add its name behind.\n"
          "-axclear clears the autoexec section.\n"
          "-axadd [line] adds a line to the autoexec section.\n"
          "-axtype prints the content of the autoexec section.\n"
          "-securemode switches to secure mode.\n"
          "-avistart starts AVI recording.\n"
          "-avistop stops AVI recording.\n"
          "-startmapper starts the keymapper.\n"
          "-get \"section property\" returns the value of the property.\n"
          "-set \"section property=value\" sets the value.");
  MSG_Add("PROGRAM_CONFIG_HLP_PROPHLP",
          "Purpose of property \"%s\" (contained in section \"%s\"):\n%s\n\nPossible Values: %s\n"
          "Default value: %s\nCurrent value: %s\n");
  MSG_Add("PROGRAM_CONFIG_HLP_LINEHLP", "Purpose of section \"%s\":\n%s\nCurrent value:\n%s\n");
  MSG_Add("PROGRAM_CONFIG_HLP_NOCHANGE", "This property cannot be changed at runtime.\n");
  MSG_Add("PROGRAM_CONFIG_HLP_POSINT", "positive integer");
  MSG_Add("PROGRAM_CONFIG_HLP_SECTHLP", "Section %s contains the following properties:\n");
  MSG_Add("PROGRAM_CONFIG_HLP_SECTLIST", "Vorlen configuration contains the following sections:\n\n");
  MSG_Add("PROGRAM_CONFIG_SECURE_ON", "Switched to secure mode.\n");
  MSG_Add("PROGRAM_CONFIG_SECURE_DISALLOW", "This operation is not permitted in secure mode.\n");
  MSG_Add("PROGRAM_CONFIG_SECTION_ERROR", "Section %s doesn't exist.\n");
  MSG_Add("PROGRAM_CONFIG_VALUE_ERROR", "\"%s\" is not a valid value for property %s.\n");
  MSG_Add("PROGRAM_CONFIG_PROPERTY_ERROR", "No such section or property.\n");
  MSG_Add("PROGRAM_CONFIG_NO_PROPERTY", "There is no property %s in section %s.\n");
  MSG_Add("PROGRAM_CONFIG_SET_SYNTAX", "Correct syntax: config -set \"section property\".\n");
  MSG_Add("PROGRAM_CONFIG_GET_SYNTAX", "Correct syntax: config -get \"section property\".\n");
  MSG_Add("PROGRAM_CONFIG_PRINT_STARTUP", "\nVorlen was started with the following command line parameters:\n%s");
  MSG_Add("PROGRAM_CONFIG_MISSINGPARAM", "Missing parameter.");
}
