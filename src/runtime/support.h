// String helpers.
#pragma once

#include <string>

#include "runtime/types.h"

void upcase(std::string& str);
void lowcase(std::string& str);
// A string of nothing but white space is left unchanged, not emptied.
void trim(std::string& str);
char* upcase(char* str);
char* lowcase(char* str);
char* ltrim(char* str);
char* rtrim(char* str);
char* trim(char* str);
void strreplace(char* str, char o, char n);
// Cuts the first matching switch out of cmd in place, slash included.
bool ScanCMDBool(char* cmd, char const* check);
char* ScanCMDRemain(char* cmd);
char* StripWord(char*& cmd);
Bits ConvDecWord(char* word);
// Upcases word in place; a non-hex character counts as digit 0, so "1G" gives 16.
Bitu ConvHexWord(char* word);
double ConvDblWord(char* word);
