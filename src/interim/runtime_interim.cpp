// Stand-ins for the configuration model, command line, messages, strings and
// host files until their real code lands.
#include <cstring>

#include "runtime/cross.h"
#include "runtime/messages.h"
#include "runtime/setup.h"

Config* control = nullptr;
std::string current_config_dir;

// Value
void Value::destroy() { delete string_value; string_value = nullptr; }
Value& Value::copy(Value const& in) { if (this != &in) { destroy(); plaincopy(in); } return *this; }
void Value::plaincopy(Value const& in) {
  type = in.type; hex = in.hex; bool_value = in.bool_value; int_value = in.int_value;
  double_value = in.double_value;
  string_value = in.string_value ? new std::string(*in.string_value) : nullptr;
}
Value& Value::operator=(Hex in) { return copy(Value(in)); }
Value& Value::operator=(int in) { return copy(Value(in)); }
Value& Value::operator=(bool in) { return copy(Value(in)); }
Value& Value::operator=(double in) { return copy(Value(in)); }
Value& Value::operator=(std::string const& in) { return copy(Value(in)); }
Value& Value::operator=(char const* in) { return copy(Value(in)); }
Value& Value::operator=(Value const& in) { return copy(in); }
bool Value::operator==(Value const&) const { return false; }
Value::operator bool() const { return bool_value; }
Value::operator Hex() const { return hex; }
Value::operator int() const { return int_value; }
Value::operator double() const { return double_value; }
Value::operator char const*() const { return string_value ? string_value->c_str() : ""; }
bool Value::SetValue(std::string const&, Etype) { return false; }
std::string Value::ToString() const { return {}; }

// Property kinds
bool Property::CheckValue(Value const&, bool) { return true; }
const std::vector<Value>& Property::GetValues() const { return suggested_values; }
bool Property::SetVal(Value const& in, bool, bool) { value = in; return true; }
void Property::Set_values(const char* const*) {}
void Property::Set_help(std::string const&) {}
char const* Property::Get_help() { return ""; }
Prop_int::Prop_int(std::string const& n, Changeable::Value w, int v) : Property(n, w) { default_value = value = v; min_value = max_value = -1; }
bool Prop_int::SetValue(std::string const&) { return false; }
bool Prop_int::CheckValue(Value const&, bool) { return true; }
bool Prop_int::SetVal(Value const& in, bool, bool) { value = in; return true; }
Prop_double::Prop_double(std::string const& n, Changeable::Value w, double v) : Property(n, w) { default_value = value = v; }
bool Prop_double::SetValue(std::string const&) { return false; }
Prop_bool::Prop_bool(std::string const& n, Changeable::Value w, bool v) : Property(n, w) { default_value = value = v; }
bool Prop_bool::SetValue(std::string const&) { return false; }
Prop_string::Prop_string(std::string const& n, Changeable::Value w, char const* v) : Property(n, w) { default_value = value = v ? v : ""; }
bool Prop_string::SetValue(std::string const&) { return false; }
bool Prop_string::CheckValue(Value const&, bool) { return true; }
Prop_path::Prop_path(std::string const& n, Changeable::Value w, char const* v) : Prop_string(n, w, v) { resolved_path = v ? v : ""; }
bool Prop_path::SetValue(std::string const&) { return false; }
Prop_hex::Prop_hex(std::string const& n, Changeable::Value w, Hex v) : Property(n, w) { default_value = value = v; }
bool Prop_hex::SetValue(std::string const&) { return false; }
Prop_multival::Prop_multival(std::string const& n, Changeable::Value w, char const* s)
    : Property(n, w), section(new Section_prop("")), separator(s) { default_value = value = ""; }
Prop_multival::~Prop_multival() { delete section; }
bool Prop_multival::SetValue(std::string const&) { return false; }
const std::vector<Value>& Prop_multival::GetValues() const { return suggested_values; }
void Prop_multival::make_default_value() {}
bool Prop_multival_remain::SetValue(std::string const&) { return false; }

// Sections
Section::~Section() = default;
void Section::AddInitFunction(SectionFunction f, bool c) { initfunctions.push_back({f, c}); }
void Section::AddDestroyFunction(SectionFunction f, bool c) { destroyfunctions.push_front({f, c}); }
void Section::ExecuteInit(bool initall) { for (auto& f : initfunctions) if (initall || f.canchange) f.function(this); }
void Section::ExecuteDestroy(bool) { while (!destroyfunctions.empty()) { auto f = destroyfunctions.front(); destroyfunctions.pop_front(); f.function(this); } }
void Section::RunAllDestroyFunctions() { ExecuteDestroy(true); }
Section_prop::~Section_prop() { RunAllDestroyFunctions(); for (auto* p : properties) delete p; }
Prop_int* Section_prop::Add_int(std::string const& n, Property::Changeable::Value w, int v) { auto* p = new Prop_int(n, w, v); properties.push_back(p); return p; }
Prop_string* Section_prop::Add_string(std::string const& n, Property::Changeable::Value w, char const* v) { auto* p = new Prop_string(n, w, v); properties.push_back(p); return p; }
Prop_path* Section_prop::Add_path(std::string const& n, Property::Changeable::Value w, char const* v) { auto* p = new Prop_path(n, w, v); properties.push_back(p); return p; }
Prop_bool* Section_prop::Add_bool(std::string const& n, Property::Changeable::Value w, bool v) { auto* p = new Prop_bool(n, w, v); properties.push_back(p); return p; }
Prop_hex* Section_prop::Add_hex(std::string const& n, Property::Changeable::Value w, Hex v) { auto* p = new Prop_hex(n, w, v); properties.push_back(p); return p; }
Prop_double* Section_prop::Add_double(std::string const& n, Property::Changeable::Value w, double v) { auto* p = new Prop_double(n, w, v); properties.push_back(p); return p; }
Prop_multival* Section_prop::Add_multi(std::string const& n, Property::Changeable::Value w, std::string const& s) { auto* p = new Prop_multival(n, w, s.c_str()); properties.push_back(p); return p; }
Prop_multival_remain* Section_prop::Add_multiremain(std::string const& n, Property::Changeable::Value w, std::string const& s) { auto* p = new Prop_multival_remain(n, w, s.c_str()); properties.push_back(p); return p; }
Property* Section_prop::Get_prop(int) { return nullptr; }
static Property* find_prop(std::list<Property*> const& l, std::string const& n) { for (auto* p : l) if (p->propname == n) return p; return nullptr; }
int Section_prop::Get_int(std::string const& n) const { auto* p = find_prop(properties, n); return p ? int(p->GetValue()) : 0; }
const char* Section_prop::Get_string(std::string const& n) const { auto* p = find_prop(properties, n); return p ? (char const*)p->GetValue() : ""; }
bool Section_prop::Get_bool(std::string const& n) const { auto* p = find_prop(properties, n); return p ? bool(p->GetValue()) : false; }
Hex Section_prop::Get_hex(std::string const& n) const { auto* p = find_prop(properties, n); return p ? Hex(p->GetValue()) : Hex(0); }
double Section_prop::Get_double(std::string const& n) const { auto* p = find_prop(properties, n); return p ? double(p->GetValue()) : 0.0; }
Prop_path* Section_prop::Get_path(std::string const& n) const { return dynamic_cast<Prop_path*>(find_prop(properties, n)); }
Prop_multival* Section_prop::Get_multival(std::string const& n) const { return dynamic_cast<Prop_multival*>(find_prop(properties, n)); }
Prop_multival_remain* Section_prop::Get_multivalremain(std::string const& n) const { return dynamic_cast<Prop_multival_remain*>(find_prop(properties, n)); }
bool Section_prop::HandleInputline(std::string const&) { return false; }
void Section_prop::PrintData(FILE*) const {}
std::string Section_prop::GetPropValue(std::string const&) const { return "PROP_NOT_EXIST"; }
Section_line::~Section_line() { RunAllDestroyFunctions(); }
bool Section_line::HandleInputline(std::string const& l) { if (!data.empty()) data += "\n"; data += l; return true; }
void Section_line::PrintData(FILE*) const {}
std::string Section_line::GetPropValue(std::string const&) const { return "PROP_NOT_EXIST"; }

// Config
Config::Config(CommandLine* cmd) : cmdline(cmd) {}
Config::~Config() { while (!sectionlist.empty()) { delete sectionlist.back(); sectionlist.pop_back(); } }
Section_line* Config::AddSection_line(char const* n, Section::SectionFunction f) { auto* s = new Section_line(n); s->AddInitFunction(f); sectionlist.push_back(s); return s; }
Section_prop* Config::AddSection_prop(char const* n, Section::SectionFunction f, bool c) { auto* s = new Section_prop(n); s->AddInitFunction(f, c); sectionlist.push_back(s); return s; }
Section* Config::GetSection(int i) { for (auto* s : sectionlist) if (i-- == 0) return s; return nullptr; }
Section* Config::GetSection(std::string const& n) const { for (auto* s : sectionlist) if (strcasecmp(s->GetName(), n.c_str()) == 0) return s; return nullptr; }
Section* Config::GetSectionFromProperty(char const*) const { return nullptr; }
void Config::SetStartUp(void (*f)(void)) { _start_function = f; }
void Config::Init() { for (auto* s : sectionlist) s->ExecuteInit(); }
void Config::StartUp() { initialised = true; if (_start_function) _start_function(); }
bool Config::PrintConfig(char const*) const { return false; }
bool Config::ParseConfigFile(char const*) { return false; }
void Config::ParseEnv(char**) {}

// Messages
void MSG_Add(const char*, const char*) {}
void MSG_Replace(const char*, const char*) {}
const char* MSG_Get(char const*) { return "Message not Found!\n"; }
bool MSG_Write(const char*) { return false; }
void MSG_Init(Section*) {}
void LoadMessageFile(const char*) {}

// Host files
void host_set_vfs_interface(const retro_vfs_interface*, unsigned) {}
bool host_is_vfs_path(const char*) { return false; }
int host_stat(const char* p, struct stat* b) { return stat(p, b); }
int host_access(const char*) { return -1; }
int host_mkdir(const char*) { return -1; }
int host_rmdir(const char*) { return -1; }
int host_unlink(const char*) { return -1; }
int host_rename(const char*, const char*) { return -1; }
int host_ftruncate(FILE*, long) { return -1; }
FILE* fopen_wrap(const char* p, const char* m) { return fopen(p, m); }
dir_information* open_directory(const char*) { return nullptr; }
bool read_directory_first(dir_information*, char*, bool&) { return false; }
bool read_directory_next(dir_information*, char*, bool&) { return false; }
int close_directory(dir_information*) { return 0; }
namespace Cross {
void GetPlatformConfigDir(std::string& in) { in = retro_save_directory + "/"; }
void GetPlatformConfigName(std::string& in) { in = "Vorlen-ZUV.conf"; }
void CreatePlatformConfigDir(std::string&) {}
void ResolveHomedir(std::string&) {}
void CreateDir(std::string const&) {}
bool IsPathAbsolute(std::string const& in) { return in.size() > 1 && in[0] == '/'; }
}  // namespace Cross
