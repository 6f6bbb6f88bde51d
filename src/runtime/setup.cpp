// The configuration model: Value parsing, the property kinds, sections with
// their init and destroy chains, and Config. The configuration file itself
// is in setup_file.cpp.
#include "runtime/setup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

#include "runtime/cmdline.h"
#include "runtime/cross.h"
#include "runtime/host.h"
#include "runtime/messages.h"
#include "runtime/support.h"
#include "runtime/vorlen.h"

// Turns configuration text into typed settings and runs the init and destroy functions attached to
// groups of them. A line enters through a section's HandleInputline, which picks the property by
// name; the property parses the text into a Value and stores it, a substitute, or nothing,
// depending on its kind. Properties and sections must be registered before lines are read, because
// a name that matches no property is refused. Sections own their properties and Config owns the
// sections, so pointers handed out by the Add functions last until that owner is deleted.
Config* control = nullptr;
std::string current_config_dir;

namespace {

bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The element at that position (0 first), null past the end.
template <typename T>
T* nth(std::list<T*> const& items, int index) {
  // The index counts down along the list, so a lookup costs one step per item. Callers use the
  // null result to end their loops over sub-properties.
  for (T* item : items)
    if (index-- == 0) return item;
  return nullptr;
}

// Parsing starts from this sentinel; a result equal to it counts as failure.
constexpr long long kIntSentinel = -2147483648LL;

// Length of the decimal floating-point number at the start of `s` (sign,
// digits, fraction, exponent); 0 when no number starts there.
size_t decimal_prefix(const char* s) {
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') i++;
  size_t digits = 0;
  while (is_digit(s[i])) i++, digits++;
  if (s[i] == '.') {
    i++;
    while (is_digit(s[i])) i++, digits++;
  }
  // A lone sign or point is no number: "-" and "." both give 0, while ".5" and "5." count because
  // one digit on either side is enough.
  if (digits == 0) return 0;
  if (s[i] == 'e' || s[i] == 'E') {
    // The exponent is scanned with its own index and taken over only when a digit follows.
    // "2.5e3x" gives 5, but "3e+" gives 1, leaving the "e+" outside the number.
    size_t e = i + 1;
    if (s[e] == '+' || s[e] == '-') e++;
    if (is_digit(s[e])) {
      while (is_digit(s[e])) e++;
      i = e;
    }
  }
  return i;
}

}  // namespace

// ---------------------------------------------------------------- Value

void Value::destroy() {
  delete string_value;
  string_value = nullptr;
}

// Overwrites string_value without freeing it, so the target must hold no string: either a Value
// under construction or one on which destroy() has just run. The string is duplicated, so two
// Values never share one.
void Value::plaincopy(Value const& in) {
  type = in.type;
  hex = in.hex;
  bool_value = in.bool_value;
  int_value = in.int_value;
  double_value = in.double_value;
  string_value = in.string_value ? new std::string(*in.string_value) : nullptr;
}

Value& Value::copy(Value const& in) {
  // Without this test a self-assignment would delete the string in destroy() and then read it
  // again in plaincopy().
  if (this == &in) return *this;
  // The first assignment fixes the type and later ones must match it. The check comes before
  // destroy(), so a refused assignment leaves the old content whole.
  if (type != TypeNone && type != in.type) throw WrongType();
  destroy();
  plaincopy(in);
  return *this;
}

// Each of these wraps its argument in a temporary Value and goes through copy(), so the type rule
// and the string ownership are handled in one place.
Value& Value::operator=(Hex in) { return copy(Value(in)); }
Value& Value::operator=(int in) { return copy(Value(in)); }
Value& Value::operator=(bool in) { return copy(Value(in)); }
Value& Value::operator=(double in) { return copy(Value(in)); }
Value& Value::operator=(std::string const& in) { return copy(Value(in)); }
Value& Value::operator=(char const* in) { return copy(Value(in)); }
Value& Value::operator=(Value const& in) { return copy(in); }

bool Value::operator==(Value const& other) const {
  if (this == &other) return true;
  if (type != other.type) return false;
  switch (type) {
    case TypeBool: return bool_value == other.bool_value;
    case TypeInt: return int_value == other.int_value;
    case TypeHex: return hex == other.hex;
    case TypeDouble: return double_value == other.double_value;
    // Both pointers can be followed because every path that sets TypeString also allocates the
    // string. Two distinct Values that were never given a type end in the default branch, which is
    // E_Exit and not a result of false.
    case TypeString: return *string_value == *other.string_value;
    default: E_Exit("comparing stuff that doesn't make sense");
  }
}

Value::operator bool() const {
  if (type != TypeBool) throw WrongType();
  return bool_value;
}
Value::operator Hex() const {
  if (type != TypeHex) throw WrongType();
  return hex;
}
Value::operator int() const {
  if (type != TypeInt) throw WrongType();
  return int_value;
}
Value::operator double() const {
  if (type != TypeDouble) throw WrongType();
  return double_value;
}
Value::operator char const*() const {
  if (type != TypeString) throw WrongType();
  return string_value->c_str();
}

bool Value::SetValue(std::string const& in, Etype t) {
  // TypeCurrent is replaced by the present type before anything else is tested. On a Value that
  // has no type yet this yields TypeNone, which throws below.
  if (t == TypeCurrent) {
    t = type;
  } else if (type != TypeNone && type != t) {
    throw WrongType();
  }
  if (t == TypeNone || t == TypeCurrent) throw WrongType();
  // The type is set before parsing, so it stays even when the text is refused. Prop_hex::SetValue
  // depends on this: it passes the Value on after a failed parse, and it must already be a hex
  // value.
  type = t;
  switch (t) {
    case TypeHex: return set_hex(in);
    case TypeInt: return set_int(in);
    case TypeBool: return set_bool(in);
    case TypeString: set_string(in); return true;
    case TypeDouble: return set_double(in);
    default: throw WrongType();
  }
}

bool Value::set_int(std::string const& in) {
  const char* s = in.c_str();
  while (is_space(*s)) s++;
  if (!*s) return false;
  long long result = strtoll(s, nullptr, 10);  // no digits: 0
  if (result == kIntSentinel) return false;
  // Only the low 32 bits are kept, so "4294967301" is stored as 5. Parsing ends at the first
  // character that is no digit: "12abc" gives 12.
  int_value = int(uint32_t(result));
  return true;
}

bool Value::set_hex(std::string const& in) {
  // No white-space skipping: a leading blank reads as 0.
  long long result = is_space(in.c_str()[0]) ? 0 : strtoll(in.c_str(), nullptr, 16);
  if (result == kIntSentinel) return false;
  // The digits are base 16 with or without a "0x" prefix, so "220" is stored as 544. Going through
  // uint32_t lets "ffffffff" become -1, which ToString prints as ffffffff again.
  hex = int(uint32_t(result));
  return true;
}

bool Value::set_double(std::string const& in) {
  const char* s = in.c_str();
  while (is_space(*s)) s++;
  if (!*s) return false;
  // strtod sees only the decimal prefix, because on its own it would also take hexadecimal
  // numbers, "inf" and "nan". "0x1F" therefore reads as 0, and so does "inf", whose prefix is
  // empty; both count as accepted.
  size_t len = decimal_prefix(s);
  double result = len ? strtod(std::string(s, len).c_str(), nullptr) : 0.0;
  if (result == HUGE_VAL) return false;
  double_value = result;
  return true;
}

bool Value::set_bool(std::string const& in) {
  const char* s = in.c_str();
  while (is_space(*s)) s++;
  const char* end = s;
  while (*end && !is_space(*end)) end++;
  std::string word(s, end);
  lowcase(word);
  // Set before the word is examined, so an empty or unknown word returns false but leaves true
  // behind. Prop_bool parses directly into its stored value, so this is what the setting then
  // holds.
  bool_value = true;
  if (word.empty()) return false;
  if (word == "0" || word == "disabled" || word == "false" || word == "off") {
    bool_value = false;
  } else if (!(word == "1" || word == "enabled" || word == "true" || word == "on")) {
    return false;
  }
  return true;
}

void Value::set_string(std::string const& in) {
  if (string_value) *string_value = in;
  else string_value = new std::string(in);
}

std::string Value::ToString() const {
  char buf[400];  // "%.2f" of the largest double takes 313 characters
  switch (type) {
    // The cast to unsigned prints negative values as their 32-bit pattern, -1 as ffffffff, without
    // a sign.
    case TypeHex: snprintf(buf, sizeof(buf), "%x", unsigned(int(hex))); return buf;
    case TypeBool: return bool_value ? "true" : "false";
    case TypeInt: snprintf(buf, sizeof(buf), "%d", int_value); return buf;
    case TypeString: return *string_value;
    case TypeDouble: snprintf(buf, sizeof(buf), "%.2f", double_value); return buf;
    default: E_Exit("ToString messed up ?");
  }
}

// ---------------------------------------------------------------- Property

namespace {

void warn_not_suggested(Property const& p, Value const& in) {
  GFX_ShowMsg("\"%s\" is not a valid value for variable: %s.\nIt might now be reset to the default value: %s",
              in.ToString().c_str(), p.propname.c_str(), p.Get_Default_Value().ToString().c_str());
}

// Parses the text as `type`; a failed parse leaves the property unchanged.
bool set_parsed(Property& p, std::string const& in, Value::Etype type) {
  // Parsing goes into a temporary, so the property is touched only after the text has proved
  // readable. SetVal is virtual, which is how an integer reaches the clamping in Prop_int.
  Value val;
  if (!val.SetValue(in, type)) return false;
  return p.SetVal(val, false, true);
}

}  // namespace

// CheckValue is virtual, so Prop_string gets its "%u" rule here without a SetVal of its own. The
// return value tells whether the given value was taken; after false the property holds its
// default, not its previous value.
bool Property::SetVal(Value const& in, bool forced, bool warn) {
  if (forced || CheckValue(in, warn)) {
    value = in;
    return true;
  }
  value = default_value;
  return false;
}

bool Property::CheckValue(Value const& in, bool warn) {
  if (suggested_values.empty()) return true;
  for (auto const& v : suggested_values)
    if (v == in) return true;
  if (warn) warn_not_suggested(*this, in);
  return false;
}

const std::vector<Value>& Property::GetValues() const { return suggested_values; }

void Property::Set_values(const char* const* in) {
  // The default value must already have a type, since parsing as TypeNone throws. The constructors
  // of the concrete kinds see to that by assigning the default first.
  Value::Etype type = default_value.getType();
  for (; *in; ++in) suggested_values.emplace_back(std::string(*in), type);
}

namespace {
std::string help_key(std::string const& name) {
  // The key holds only the property name, not the section. Properties of the same name in
  // different sections share one text, and as MSG_Add keeps the first one registered, a later
  // Set_help for that name changes nothing.
  std::string key = "CONFIG_" + name;
  upcase(key);
  return key;
}
}  // namespace

void Property::Set_help(std::string const& in) { MSG_Add(help_key(propname).c_str(), in.c_str()); }

// The pointer leads into the message table and becomes invalid when MSG_Replace runs for the same
// key, for instance while a language file is loaded.
char const* Property::Get_help() { return MSG_Get(help_key(propname).c_str()); }

// ---------------------------------------------------------------- Prop_int

namespace {
// Limits of -1 and -1 mean no range.
bool in_range(Value const& min, Value const& max, Value const& in) {
  int mi = min, ma = max, va = in;
  // Only the pair -1 and -1 switches the check off. A range such as -1 to 5 is applied as written,
  // with both ends included.
  return (mi == -1 && ma == -1) || (va >= mi && va <= ma);
}
}  // namespace

Prop_int::Prop_int(std::string const& name, Changeable::Value when, int val) : Property(name, when) {
  // Assigning an int gives both Values TypeInt for good, so a later SetVal with another type
  // throws WrongType.
  default_value = value = val;
  min_value = max_value = -1;
}

bool Prop_int::SetVal(Value const& in, bool forced, bool warn) {
  if (forced) {
    value = in;
    return true;
  }
  // A suggested list takes precedence over the range: when there is one, min and max are not
  // looked at, and a value outside the list becomes the default instead of being clamped.
  if (!suggested_values.empty()) {
    if (Property::CheckValue(in, warn)) {
      value = in;
      return true;
    }
    value = default_value;
    return false;
  }
  if (in_range(min_value, max_value, in)) {
    value = in;
    return true;
  }
  // Reached only when the value lies outside the range, so anything not above the maximum must be
  // below the minimum. With a range of 8 to 64, 100 becomes 64 and 3 becomes 8.
  int limit = int(in) > int(max_value) ? int(max_value) : int(min_value);
  if (warn)
    GFX_ShowMsg("%s is outside the allowed range %s-%s for variable: %s.\nIt has been set to the closest boundary: %d.",
                in.ToString().c_str(), min_value.ToString().c_str(), max_value.ToString().c_str(), propname.c_str(),
                limit);
  value = limit;
  return true;
}

bool Prop_int::CheckValue(Value const& in, bool warn) {
  if (!suggested_values.empty()) return Property::CheckValue(in, warn);
  GFX_ShowMsg("still used ?");
  if (in_range(min_value, max_value, in)) return true;
  if (warn)
    GFX_ShowMsg("%s lies outside the range %s-%s for variable: %s.\nIt might now be reset to the default value: %s",
                in.ToString().c_str(), min_value.ToString().c_str(), max_value.ToString().c_str(), propname.c_str(),
                default_value.ToString().c_str());
  return false;
}

bool Prop_int::SetValue(std::string const& in) { return set_parsed(*this, in, Value::TypeInt); }

// ---------------------------------------------------------------- other kinds

Prop_double::Prop_double(std::string const& name, Changeable::Value when, double val) : Property(name, when) {
  default_value = value = val;
}

bool Prop_double::SetValue(std::string const& in) { return set_parsed(*this, in, Value::TypeDouble); }

Prop_bool::Prop_bool(std::string const& name, Changeable::Value when, bool val) : Property(name, when) {
  default_value = value = val;
}

// Parsed straight into the value: no list check, no default fallback.
bool Prop_bool::SetValue(std::string const& in) { return value.SetValue(in, Value::TypeBool); }

Prop_hex::Prop_hex(std::string const& name, Changeable::Value when, Hex val) : Property(name, when) {
  default_value = value = val;
}

bool Prop_hex::SetValue(std::string const& in) {
  Value val;
  val.SetValue(in, Value::TypeHex);  // a failed parse leaves 0
  return SetVal(val, false, true);
}

Prop_string::Prop_string(std::string const& name, Changeable::Value when, char const* val) : Property(name, when) {
  // A null default is stored as "", so the property has a string from the start and Get_string can
  // return it at once.
  default_value = value = val ? val : "";
}

bool Prop_string::SetValue(std::string const& in) {
  std::string text(in);
  // The comparison in CheckValue is case-sensitive, so suggested values have to be written in
  // lower case to match.
  if (!suggested_values.empty()) lowcase(text);
  return SetVal(Value(text), false, true);
}

bool Prop_string::CheckValue(Value const& in, bool warn) {
  if (suggested_values.empty()) return true;
  for (auto const& v : suggested_values) {
    if (v == in) return true;
    if (v.ToString() == "%u") {
      unsigned int number;
      // sscanf needs only a number at the start, so "42" and "42abc" both pass while "abc" does
      // not. The text itself is stored, not the number.
      if (sscanf(in.ToString().c_str(), "%u", &number) == 1) return true;
    }
  }
  if (warn) warn_not_suggested(*this, in);
  return false;
}

Prop_path::Prop_path(std::string const& name, Changeable::Value when, char const* val)
    : Prop_string(name, when, val), resolved_path(val ? val : "") {}

bool Prop_path::SetValue(std::string const& in) {
  // Calls SetVal directly and so bypasses the lower-casing in Prop_string::SetValue, which would
  // damage case-sensitive paths. The stored value stays as written; only resolved_path gets the
  // expanded form.
  bool accepted = SetVal(Value(in), false, true);
  if (in.empty()) {
    resolved_path.clear();
    return false;
  }
  std::string path(in);
  Cross::ResolveHomedir(path);
  // The directory is read at this moment, so current_config_dir must be set before the line is
  // handled; changing it later does not move paths already resolved. With "/home/cfg" as the
  // directory, "de.lng" becomes "/home/cfg/de.lng".
  if (Cross::IsPathAbsolute(path) || current_config_dir.empty()) resolved_path = path;
  else resolved_path = current_config_dir + "/" + path;
  return accepted;
}

// ---------------------------------------------------------------- multival

Prop_multival::Prop_multival(std::string const& name, Changeable::Value when, char const* sep)
    : Property(name, when), section(new Section_prop("")), separator(sep) {
  default_value = value = "";
}

Prop_multival::~Prop_multival() { delete section; }

// Joins the defaults of the sub-properties with the separator, leaving out empty ones after the
// first, and stores the result as the combined text. The sub-properties themselves are only read.
void Prop_multival::make_default_value() {
  Property* p = section->Get_prop(0);
  if (!p) return;
  std::string result = p->Get_Default_Value().ToString();
  for (int i = 1; (p = section->Get_prop(i)) != nullptr; i++) {
    std::string text = p->Get_Default_Value().ToString();
    if (text.empty()) continue;
    result += separator;
    result += text;
  }
  SetVal(Value(result), false, true);
}

namespace {

// Drops the leading separators of `local`, then cuts the next argument off
// it: up to the first separator, or (whole_rest) everything that is left.
std::string next_argument(std::string& local, std::string const& separator, bool whole_rest) {
  std::string::size_type start = local.find_first_not_of(separator);
  // Dropping leading separators makes a run of them count as one. With " ," as separators, "a, b"
  // first yields "a" and leaves " b"; the next call removes the blank and yields "b". When nothing
  // is left the argument is empty.
  local.erase(0, start == std::string::npos ? local.size() : start);
  std::string::size_type end = whole_rest ? std::string::npos : local.find_first_of(separator);
  std::string arg;
  if (end == std::string::npos) {
    arg.swap(local);
  } else {
    arg = local.substr(0, end);
    local.erase(0, end + 1);
  }
  return arg;
}

}  // namespace

bool Prop_multival::SetValue(std::string const& in) {
  // The combined text is stored first and then dealt out to the sub-properties in the order they
  // were added. make_default_value() replaces that stored text when a part is refused.
  bool result = SetVal(Value(in), false, true);
  if (!section->Get_prop(0)) return false;
  std::string local(in);
  Value::Etype prevtype = Value::TypeNone;
  std::string prevargument;
  Property* p;
  for (int i = 0; (p = section->Get_prop(i)) != nullptr; i++) {
    std::string arg = next_argument(local, separator, false);
    // A string is checked beforehand so that a refusal ends the whole split. Other kinds report a
    // refusal through SetValue, and the loop goes on. With two integer sub-properties, "10" sets
    // both to 10: the second argument is empty, fails to parse and takes the first one's text.
    if (p->Get_type() == Value::TypeString) {
      if (!p->CheckValue(Value(arg), true)) {
        make_default_value();
        return false;
      }
      p->SetValue(arg);
    } else if (!p->SetValue(arg)) {
      // A missing number repeats the one before.
      if (arg.empty() && p->Get_type() == prevtype) p->SetValue(prevargument);
      else make_default_value();
    }
    prevtype = p->Get_type();
    prevargument = arg;
  }
  return result;
}

// The reference leads into the sub-property's own list, so it must not be kept beyond the life of
// this property or across a Set_values call there.
const std::vector<Value>& Prop_multival::GetValues() const {
  Property* p;
  for (int i = 0; (p = section->Get_prop(i)) != nullptr; i++) {
    auto const& values = p->GetValues();
    if (!values.empty()) return values;
  }
  return suggested_values;
}

bool Prop_multival_remain::SetValue(std::string const& in) {
  bool result = SetVal(Value(in), false, true);
  if (!section->Get_prop(0)) return false;
  // The number of sub-properties must be known before splitting, since the last one is cut
  // differently. With a blank as separator and two sub-properties, "run a b c" is split into "run"
  // and "a b c".
  int count = 0;
  while (section->Get_prop(count)) count++;
  std::string local(in);
  for (int i = 0; i < count; i++) {
    Property* p = section->Get_prop(i);
    std::string arg = next_argument(local, separator, i == count - 1);
    if (!p->CheckValue(Value(arg, p->Get_type()), true)) {
      make_default_value();
      return false;
    }
    p->SetValue(arg);
  }
  return result;
}

// ---------------------------------------------------------------- sections

void Section::AddInitFunction(SectionFunction func, bool canchange) { init_functions.push_back({func, canchange}); }

void Section::AddDestroyFunction(SectionFunction func, bool canchange) {
  // Added at the front while init functions go to the back, so that teardown runs in the reverse
  // order of registration.
  destroy_functions.push_front({func, canchange});
}

void Section::ExecuteInit(bool initall) {
  for (auto const& f : init_functions)
    if (initall || f.canchange) f.function(this);
}

void Section::ExecuteDestroy(bool destroyall) {
  for (auto it = destroy_functions.begin(); it != destroy_functions.end();) {
    if (!destroyall && !it->canchange) {
      ++it;
      continue;
    }
    // The pointer is copied out and the entry erased before the call, so the function is no longer
    // registered while it runs. A destroy function that it adds goes to the front of the list and
    // is not visited in this pass.
    SectionFunction function = it->function;
    it = destroy_functions.erase(it);
    function(this);
  }
}

Section_prop::~Section_prop() {
  // The destroy functions receive this section and may read its settings, so they must run while
  // the properties exist. The base class destructor would be too late, as the derived part is gone
  // by then.
  ExecuteDestroy(true);
  for (Property* p : properties) delete p;
}

namespace {
template <typename P, typename... Args>
P* add_property(std::list<Property*>& properties, Args&&... args) {
  // The list takes ownership and the returned pointer is only borrowed. The order of the Add calls
  // is the order Get_prop counts in, and thus the order in which a multival hands out its
  // arguments.
  P* p = new P(std::forward<Args>(args)...);
  properties.push_back(p);
  return p;
}
}  // namespace

Prop_int* Section_prop::Add_int(std::string const& name, Property::Changeable::Value when, int value) {
  return add_property<Prop_int>(properties, name, when, value);
}
Prop_string* Section_prop::Add_string(std::string const& name, Property::Changeable::Value when, char const* value) {
  return add_property<Prop_string>(properties, name, when, value);
}
Prop_path* Section_prop::Add_path(std::string const& name, Property::Changeable::Value when, char const* value) {
  return add_property<Prop_path>(properties, name, when, value);
}
Prop_bool* Section_prop::Add_bool(std::string const& name, Property::Changeable::Value when, bool value) {
  return add_property<Prop_bool>(properties, name, when, value);
}
Prop_hex* Section_prop::Add_hex(std::string const& name, Property::Changeable::Value when, Hex value) {
  return add_property<Prop_hex>(properties, name, when, value);
}
Prop_double* Section_prop::Add_double(std::string const& name, Property::Changeable::Value when, double value) {
  return add_property<Prop_double>(properties, name, when, value);
}
Prop_multival* Section_prop::Add_multi(std::string const& name, Property::Changeable::Value when,
                                       std::string const& sep) {
  return add_property<Prop_multival>(properties, name, when, sep.c_str());
}
Prop_multival_remain* Section_prop::Add_multiremain(std::string const& name, Property::Changeable::Value when,
                                                    std::string const& sep) {
  return add_property<Prop_multival_remain>(properties, name, when, sep.c_str());
}

Property* Section_prop::Get_prop(int index) { return nth(properties, index); }

Property* Section_prop::find_exact(std::string const& name) const {
  // This comparison is case-sensitive, unlike the one in HandleInputline and GetPropValue, so code
  // must ask for a name exactly as it was registered.
  for (Property* p : properties)
    if (p->propname == name) return p;
  return nullptr;
}

int Section_prop::Get_int(std::string const& name) const {
  Property* p = find_exact(name);
  return p ? p->GetValue().operator int() : 0;
}
const char* Section_prop::Get_string(std::string const& name) const {
  Property* p = find_exact(name);
  // The pointer leads into the property's stored string, which is freed when the property is next
  // assigned through SetVal. Copy the text if it has to outlast that.
  return p ? p->GetValue().operator char const*() : "";
}
bool Section_prop::Get_bool(std::string const& name) const {
  Property* p = find_exact(name);
  return p ? p->GetValue().operator bool() : false;
}
Hex Section_prop::Get_hex(std::string const& name) const {
  Property* p = find_exact(name);
  return p ? p->GetValue().operator Hex() : Hex(0);
}
double Section_prop::Get_double(std::string const& name) const {
  Property* p = find_exact(name);
  return p ? p->GetValue().operator double() : 0.0;
}
Prop_path* Section_prop::Get_path(std::string const& name) const {
  return dynamic_cast<Prop_path*>(find_exact(name));
}
Prop_multival* Section_prop::Get_multival(std::string const& name) const {
  return dynamic_cast<Prop_multival*>(find_exact(name));
}
Prop_multival_remain* Section_prop::Get_multivalremain(std::string const& name) const {
  return dynamic_cast<Prop_multival_remain*>(find_exact(name));
}

bool Section_prop::HandleInputline(std::string const& line) {
  // Only the first "=" splits the line, so the value may contain more of them: opts="a=b" gives
  // the name opts and the value a=b.
  std::string::size_type eq = line.find('=');
  if (eq == std::string::npos) return false;
  std::string name = line.substr(0, eq);
  std::string val = line.substr(eq + 1);
  trim(val);
  // The value is trimmed before this test so that the quotes stand at its ends, and what was
  // inside them is trimmed again below. The size check keeps a single quote character from
  // counting as both ends.
  if (val.size() >= 2 && ((val.front() == '"' && val.back() == '"') || (val.front() == '\'' && val.back() == '\'')))
    val = val.substr(1, val.size() - 2);
  trim(name);
  trim(val);
  for (Property* p : properties)
    if (strcasecmp(p->propname.c_str(), name.c_str()) == 0) return p->SetValue(val);
  return false;
}

void Section_prop::PrintData(FILE* outfile) const {
  size_t width = 0;
  // A first pass finds the longest name so that the second can pad every name to it. A path is
  // printed as it was written, not in its resolved form, and a multival as its combined text.
  for (Property const* p : properties) width = std::max(width, p->propname.size());
  for (Property const* p : properties)
    fprintf(outfile, "%-*s = %s\n", int(width), p->propname.c_str(), p->GetValue().ToString().c_str());
}

std::string Section_prop::GetPropValue(std::string const& property) const {
  for (Property const* p : properties)
    if (strcasecmp(p->propname.c_str(), property.c_str()) == 0) return p->GetValue().ToString();
  return "PROP_NOT_EXIST";
}

// Repeated here and in Section_prop because the functions must run before the derived part, here
// the text in data, is destroyed.
Section_line::~Section_line() { ExecuteDestroy(true); }

bool Section_line::HandleInputline(std::string const& line) {
  // The newline goes in front of a line, and only when there is text already. Empty lines at the
  // very start therefore leave no trace: "", "a", "b" are stored as "a\nb".
  if (!data.empty()) data += "\n";
  data += line;
  return true;
}

void Section_line::PrintData(FILE* outfile) const { fputs(data.c_str(), outfile); }

std::string Section_line::GetPropValue(std::string const& /*property*/) const { return "PROP_NOT_EXIST"; }

// ---------------------------------------------------------------- Config

Config::Config(CommandLine* cmd) : cmdline(cmd) {
  // A null command line is allowed and leaves startup_params empty; users of cmdline have to test
  // it, as MSG_Init does.
  if (!cmd) return;
  startup_params.emplace_back(cmd->GetFileName());
  cmd->FillVector(startup_params);
}

Config::~Config() {
  // The section stays listed while its destroy functions run.
  while (!sections.empty()) {
    delete sections.back();
    sections.pop_back();
  }
}

Section_line* Config::AddSection_line(char const* name, Section::SectionFunction func) {
  auto* section = new Section_line(name);
  // Registered without canchange, so the function runs in ExecuteInit(true) but not in
  // ExecuteInit(false). It must not be null, since ExecuteInit calls it without a test.
  section->AddInitFunction(func);
  sections.push_back(section);
  return section;
}

Section_prop* Config::AddSection_prop(char const* name, Section::SectionFunction func, bool canchange) {
  auto* section = new Section_prop(name);
  section->AddInitFunction(func, canchange);
  sections.push_back(section);
  return section;
}

Section* Config::GetSection(int index) { return nth(sections, index); }

Section* Config::GetSection(std::string const& section_name) const {
  for (Section* s : sections)
    if (strcasecmp(s->GetName(), section_name.c_str()) == 0) return s;
  return nullptr;
}

Section* Config::GetSectionFromProperty(char const* prop) const {
  // Relies on every kind of section returning exactly this marker text for an unknown name.
  // Section_line returns it for all names and is thus passed over.
  for (Section* s : sections)
    if (s->GetPropValue(prop) != "PROP_NOT_EXIST") return s;
  return nullptr;
}

void Config::SetStartUp(void (*function)(void)) { start_function = function; }

void Config::Init() {
  core_autoexec();
  // Sections are initialised in the order they were added, so one that needs another to be ready
  // must be added after it.
  for (Section* s : sections) s->ExecuteInit(true);
}

void Config::StartUp() {
  // Set before the call, so code run by the start function already sees the configuration as
  // initialised.
  initialised = true;
  if (start_function) start_function();
}
