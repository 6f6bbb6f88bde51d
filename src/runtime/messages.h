// User-visible texts by key, replaceable from a language file.
#pragma once

class Section;

void MSG_Add(const char* key, const char* text);
void MSG_Replace(const char* key, const char* text);
const char* MSG_Get(char const* key);
bool MSG_Write(const char* location);
void MSG_Init(Section* section);
void LoadMessageFile(const char* fname);
