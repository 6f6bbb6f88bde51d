// The configuration model: typed properties in named sections, the one
// Config object (reached through `control`), and Module_base, the base of
// every module built from a section.
//
// Values arrive as text and are parsed by the property's kind: a refused
// string or hex value falls back to the default, an out-of-range integer is
// clamped, an unparsable integer or double leaves the value unchanged, an
// unrecognised boolean word leaves it true.
#pragma once

#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "runtime/types.h"

class CommandLine;

class Hex {
  int value_;

public:
  Hex(int in = 0) : value_(in) {}
  bool operator==(Hex const& other) const { return value_ == other.value_; }
  operator int() const { return value_; }
};

// One setting value: every payload exists side by side, `type` says which
// one counts. Reading or assigning it as another type throws WrongType.
class Value {
public:
  class WrongType {};
  // TypeCurrent is only an argument of SetValue: parse as the present type.
  enum Etype { TypeNone = 0, TypeHex, TypeBool, TypeInt, TypeString, TypeDouble, TypeCurrent };

  Hex hex = 0;
  bool bool_value = false;
  int int_value = 0;
  std::string* string_value = nullptr;  // owned; null until first set
  double double_value = 0.0;

  Value() = default;
  Value(Hex in) : hex(in), type(TypeHex) {}
  Value(int in) : int_value(in), type(TypeInt) {}
  Value(bool in) : bool_value(in), type(TypeBool) {}
  Value(double in) : double_value(in), type(TypeDouble) {}
  Value(std::string const& in) : string_value(new std::string(in)), type(TypeString) {}
  Value(char const* in) : string_value(new std::string(in)), type(TypeString) {}
  Value(Value const& in) { plaincopy(in); }
  // Parses `in` as type `t`; the value has that type even when parsing fails.
  Value(std::string const& in, Etype t) { SetValue(in, t); }
  ~Value() { destroy(); }

  Value& operator=(Hex in);
  Value& operator=(int in);
  Value& operator=(bool in);
  Value& operator=(double in);
  Value& operator=(std::string const& in);
  Value& operator=(char const* in);
  Value& operator=(Value const& in);

  bool operator==(Value const& other) const;
  operator bool() const;
  operator Hex() const;
  operator int() const;
  operator double() const;
  operator char const*() const;

  // Parses the text into the payload of type `t` (TypeCurrent: the present
  // type); true when the text was accepted.
  bool SetValue(std::string const& in, Etype t = TypeCurrent);
  // Hex in lower-case digits, "true"/"false", decimal, the string, or a
  // double with two decimals.
  std::string ToString() const;
  Etype getType() const { return type; }

private:
  Etype type = TypeNone;

  void destroy();
  Value& copy(Value const& in);
  void plaincopy(Value const& in);
  bool set_hex(std::string const& in);
  bool set_int(std::string const& in);
  bool set_bool(std::string const& in);
  void set_string(std::string const& in);
  bool set_double(std::string const& in);
};

// One named, typed setting. Its type is the type of its default value.
class Property {
public:
  struct Changeable {
    enum Value { Anytime = 0, Idle = 1, StartOnly = 2 };
  };

  const std::string propname;

  Property(std::string const& name, Changeable::Value when) : propname(name), change(when) {}
  // Parses the text by the property's kind and stores it; true when accepted.
  virtual bool SetValue(std::string const& in) = 0;
  // True when the value is allowed (suggested list, range).
  virtual bool CheckValue(Value const& in, bool warn);
  virtual ~Property() = default;
  virtual const std::vector<Value>& GetValues() const;
  // Stores the value when forced or allowed, else the default.
  virtual bool SetVal(Value const& in, bool forced, bool warn = true);

  // Appends the null-ended list, parsed as the property's type, to the
  // suggested values.
  void Set_values(const char* const* in);
  // The help text lives in the message table as "CONFIG_" + upper-cased name.
  void Set_help(std::string const& str);
  char const* Get_help();

  Value const& GetValue() const { return value; }
  Value const& Get_Default_Value() const { return default_value; }
  Value::Etype Get_type() const { return default_value.getType(); }
  Changeable::Value getChange() const { return change; }

protected:
  Value value;
  std::vector<Value> suggested_values;
  Value default_value;
  const Changeable::Value change;
};

class Prop_int : public Property {
public:
  Prop_int(std::string const& name, Changeable::Value when, int val);
  // Both -1: no range.
  void SetMinMax(Value const& min, Value const& max) { min_value = min; max_value = max; }
  Value const& getMin() const { return min_value; }
  Value const& getMax() const { return max_value; }
  bool SetValue(std::string const& in) override;
  bool CheckValue(Value const& in, bool warn) override;
  // Without suggested values an out-of-range value is clamped to the nearer
  // limit (and accepted).
  bool SetVal(Value const& in, bool forced, bool warn = true) override;

private:
  Value min_value;
  Value max_value;
};

class Prop_double : public Property {
public:
  Prop_double(std::string const& name, Changeable::Value when, double val);
  bool SetValue(std::string const& in) override;
};

class Prop_bool : public Property {
public:
  Prop_bool(std::string const& name, Changeable::Value when, bool val);
  bool SetValue(std::string const& in) override;
};

class Prop_string : public Property {
public:
  Prop_string(std::string const& name, Changeable::Value when, char const* val);
  // Lower-cases the text when there are suggested values.
  bool SetValue(std::string const& in) override;
  // A suggested value "%u" admits any text that starts with a number.
  bool CheckValue(Value const& in, bool warn) override;
};

class Prop_path : public Prop_string {
public:
  // The text after home expansion, relative to the directory of the
  // configuration file being read (absolute paths stand alone).
  std::string resolved_path;
  Prop_path(std::string const& name, Changeable::Value when, char const* val);
  bool SetValue(std::string const& in) override;
};

class Prop_hex : public Property {
public:
  Prop_hex(std::string const& name, Changeable::Value when, Hex val);
  bool SetValue(std::string const& in) override;
};

class Section_prop;

// A property whose text splits into the sub-properties of its own inner
// section; every character of `separator` separates.
class Prop_multival : public Property {
public:
  Prop_multival(std::string const& name, Changeable::Value when, char const* sep);
  ~Prop_multival() override;
  Prop_multival(Prop_multival const&) = delete;
  Prop_multival& operator=(Prop_multival const&) = delete;
  Section_prop* GetSection() { return section; }
  const Section_prop* GetSection() const { return section; }
  bool SetValue(std::string const& in) override;
  // The suggested values of the first sub-property that has any.
  const std::vector<Value>& GetValues() const override;

protected:
  Section_prop* section;
  std::string separator;
  void make_default_value();
};

// Like Prop_multival, but the last sub-property takes the whole rest of the
// text, separators included.
class Prop_multival_remain : public Prop_multival {
public:
  Prop_multival_remain(std::string const& name, Changeable::Value when, char const* sep)
      : Prop_multival(name, when, sep) {}
  bool SetValue(std::string const& in) override;
};

class Section {
public:
  using SectionFunction = void (*)(Section*);

  Section(std::string const& name) : section_name(name) {}
  // Text of the named property (case-insensitive), "PROP_NOT_EXIST" if none.
  virtual std::string GetPropValue(std::string const& property) const = 0;
  virtual bool HandleInputline(std::string const& line) = 0;
  virtual void PrintData(FILE* outfile) const = 0;
  virtual ~Section() = default;
  Section(Section const&) = delete;
  Section& operator=(Section const&) = delete;

  // Init functions run in registration order; destroy functions newest
  // first. Only those registered with `canchange` run on a rebuild at run
  // time (ExecuteDestroy(false), ExecuteInit(false)).
  void AddInitFunction(SectionFunction func, bool canchange = false);
  void AddDestroyFunction(SectionFunction func, bool canchange = false);
  void ExecuteInit(bool initall = true);
  // Runs and removes the destroy functions (only the changeable ones unless
  // destroyall); the others stay registered.
  void ExecuteDestroy(bool destroyall = true);
  const char* GetName() const { return section_name.c_str(); }

private:
  struct Function_wrapper {
    SectionFunction function;
    bool canchange;
  };
  std::list<Function_wrapper> init_functions;
  std::list<Function_wrapper> destroy_functions;
  std::string section_name;
};

class Section_prop : public Section {
public:
  Section_prop(std::string const& name) : Section(name) {}
  // Runs the remaining destroy functions first, then deletes the properties.
  ~Section_prop() override;

  Prop_int* Add_int(std::string const& name, Property::Changeable::Value when, int value = 0);
  Prop_string* Add_string(std::string const& name, Property::Changeable::Value when, char const* value = nullptr);
  Prop_path* Add_path(std::string const& name, Property::Changeable::Value when, char const* value = nullptr);
  Prop_bool* Add_bool(std::string const& name, Property::Changeable::Value when, bool value = false);
  Prop_hex* Add_hex(std::string const& name, Property::Changeable::Value when, Hex value = 0);
  Prop_double* Add_double(std::string const& name, Property::Changeable::Value when, double value = 0.0);
  Prop_multival* Add_multi(std::string const& name, Property::Changeable::Value when, std::string const& sep);
  Prop_multival_remain* Add_multiremain(std::string const& name, Property::Changeable::Value when,
                                        std::string const& sep);

  // The property at that position, null past the end.
  Property* Get_prop(int index);
  // Current values by exact name; another type throws Value::WrongType, a
  // missing name gives 0, "", false, 0 or 0.0.
  int Get_int(std::string const& name) const;
  const char* Get_string(std::string const& name) const;
  bool Get_bool(std::string const& name) const;
  Hex Get_hex(std::string const& name) const;
  double Get_double(std::string const& name) const;
  // The property by exact name when it is of that kind, else null.
  Prop_path* Get_path(std::string const& name) const;
  Prop_multival* Get_multival(std::string const& name) const;
  Prop_multival_remain* Get_multivalremain(std::string const& name) const;

  // name=value (quotes around the value dropped) for the property of that
  // name, compared case-insensitively; false when nothing took it.
  bool HandleInputline(std::string const& line) override;
  // "name = value" lines, names padded to the longest one.
  void PrintData(FILE* outfile) const override;
  std::string GetPropValue(std::string const& property) const override;

private:
  std::list<Property*> properties;
  Property* find_exact(std::string const& name) const;
};

// Raw text lines (the autoexec section).
class Section_line : public Section {
public:
  Section_line(std::string const& name) : Section(name) {}
  ~Section_line() override;
  bool HandleInputline(std::string const& line) override;
  void PrintData(FILE* outfile) const override;
  std::string GetPropValue(std::string const& property) const override;
  std::string data;  // lines joined by "\n", no trailing newline
};

// The largest configuration file read.
constexpr size_t CONFIG_FILE_MAX_SIZE = size_t(1) << 20;

class Config {
public:
  CommandLine* cmdline;  // not owned

  // Takes the program name and every argument into startup_params.
  Config(CommandLine* cmd);
  // Deletes the sections newest first.
  ~Config();
  Config(Config const&) = delete;
  Config& operator=(Config const&) = delete;

  Section_line* AddSection_line(char const* name, Section::SectionFunction func);
  Section_prop* AddSection_prop(char const* name, Section::SectionFunction func, bool canchange = false);

  Section* GetSection(int index);
  Section* GetSection(std::string const& section_name) const;  // case-insensitive
  // The first property section that has a property of that name.
  Section* GetSectionFromProperty(char const* prop) const;

  void SetStartUp(void (*function)(void));
  // Power-on: the sound-card core options, then every init function of every
  // section in registration order.
  void Init();
  void StartUp();

  // The configuration file (setup_file.cpp): plain stdio, never the host VFS.
  // PrintConfig creates or empties a regular file at the path it is given
  // (without waiting: anything else is refused, and a final link unless
  // follow_link): callers must refuse guest-chosen paths in secure mode and
  // keep them inside their folder.
  bool PrintConfig(char const* configfilename, bool follow_link = true) const;
  bool ParseConfigFile(char const* configfilename);
  void ParseEnv(char** envp);

  bool initialised = false;
  // Set by "-securemode"; callers that write host files or mount images
  // must refuse while it is set.
  bool secure_mode = false;
  std::vector<std::string> startup_params;
  std::vector<std::string> configfiles;

private:
  std::list<Section*> sections;
  void (*start_function)(void) = nullptr;
};

// The one configuration of the running emulator.
extern Config* control;

// Directory of the configuration file being parsed (empty when none);
// Prop_path resolves relative paths against it.
extern std::string current_config_dir;

class Module_base {
public:
  explicit Module_base(Section* config_section) : m_configuration(config_section) {}
  virtual ~Module_base() = default;
  // True when the module took the changed section itself.
  virtual bool Change_Config(Section* /*newconfig*/) { return false; }

  Module_base(Module_base const&) = delete;
  Module_base& operator=(Module_base const&) = delete;

protected:
  Section* m_configuration;
};
