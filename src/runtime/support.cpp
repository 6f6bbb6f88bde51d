// String helpers: case conversion, trimming, command-line switch scanning and
// word splitting. Letters convert as in the C locale (only A-Z and a-z).
#include "runtime/support.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// The characters trim(std::string&) removes; the C-string helpers also
// treat a vertical tab as white space (isspace).
constexpr char kTrimChars[] = " \t\n\f\r";

bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

void upcase(std::string& str) {
  for (char& c : str) c = char(toupper(static_cast<unsigned char>(c)));
}

void lowcase(std::string& str) {
  for (char& c : str) c = char(tolower(static_cast<unsigned char>(c)));
}

void trim(std::string& str) {
  std::string::size_type first = str.find_first_not_of(kTrimChars);
  if (first == std::string::npos) return;  // nothing but white space: left as it is
  str.erase(str.find_last_not_of(kTrimChars) + 1);
  str.erase(0, first);
}

char* upcase(char* str) {
  for (char* p = str; *p; ++p) *p = char(toupper(static_cast<unsigned char>(*p)));
  return str;
}

char* lowcase(char* str) {
  for (char* p = str; *p; ++p) *p = char(tolower(static_cast<unsigned char>(*p)));
  return str;
}

char* ltrim(char* str) {
  while (*str && is_space(*str)) ++str;
  return str;
}

char* rtrim(char* str) {
  char* end = str + strlen(str);
  while (end > str && is_space(end[-1])) --end;
  *end = 0;
  return str;
}

char* trim(char* str) { return ltrim(rtrim(str)); }

void strreplace(char* str, char o, char n) {
  for (; *str; ++str)
    if (*str == o) *str = n;
}

bool ScanCMDBool(char* cmd, char const* check) {
  size_t len = strlen(check);
  for (char* scan = cmd; (scan = strchr(scan, '/')) != nullptr;) {
    ++scan;
    if (strncasecmp(scan, check, len) != 0) continue;
    char after = scan[len];
    if (after == 0 || after == ' ' || after == '\t' || after == '/') {
      char* rest = scan + len;
      memmove(scan - 1, rest, strlen(rest) + 1);
      rtrim(cmd);
      return true;
    }
  }
  return false;
}

char* ScanCMDRemain(char* cmd) {
  char* found = strchr(cmd, '/');
  if (!found) return nullptr;
  char* scan = found;
  while (*scan && !is_space(*scan)) ++scan;
  *scan = 0;
  return found;
}

char* StripWord(char*& line) {
  char* scan = ltrim(line);
  if (*scan == '"') {
    char* end_quote = strchr(scan + 1, '"');
    if (end_quote) {
      *end_quote = 0;
      line = ltrim(end_quote + 1);
      return scan + 1;
    }
  }
  char* begin = scan;
  while (*scan && !is_space(*scan)) ++scan;
  if (*scan) {
    *scan = 0;
    line = scan + 1;
  } else {
    line = scan;
  }
  return begin;
}

Bits ConvDecWord(char* word) {
  bool negative = false;
  if (*word == '-') {
    negative = true;
    ++word;
  }
  // Unsigned arithmetic: a long run of digits wraps instead of overflowing.
  Bitu value = 0;
  for (; *word; ++word) value = value * 10 + Bitu(*word - '0');
  return Bits(negative ? Bitu(0) - value : value);
}

Bitu ConvHexWord(char* word) {
  Bitu value = 0;
  for (char* p = upcase(word); *p; ++p) {
    Bitu digit = 0;
    if (*p >= '0' && *p <= '9') digit = Bitu(*p - '0');
    else if (*p >= 'A' && *p <= 'F') digit = Bitu(*p - 'A' + 10);
    value = value * 16 + digit;
  }
  return value;
}

double ConvDblWord(char* /*word*/) { return 0.0; }
