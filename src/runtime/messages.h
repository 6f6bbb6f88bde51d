// User-visible texts by key, replaceable from a language file.
//
// Language file: a line ":KEY" starts a message, the following lines are its
// text, a line starting "." ends it. MSG_Write writes exactly this format.
#pragma once

#include <cstddef>

class Section;

// The largest language file read.
constexpr size_t MSG_FILE_MAX_SIZE = size_t(4) << 20;

// Registers a text; the first text registered under a key stays.
void MSG_Add(const char* key, const char* text);
// Replaces (or adds) the text of a key; the entry moves to the end.
void MSG_Replace(const char* key, const char* text);
// The text of a key, "Message not Found!\n" when there is none.
const char* MSG_Get(char const* key);
// Writes every text as a language file; false when it cannot be created.
// Creates or empties a regular file at whatever path it is given (without
// waiting: anything else is refused, and a final link unless follow_link):
// callers must refuse guest-chosen paths in secure mode and keep them
// inside their folder.
bool MSG_Write(const char* location, bool follow_link = true);
// Loads the language file named by "-lang" on the emulator's command line,
// else by the section's "language" path.
void MSG_Init(Section* section);
// Reads one language file. One that cannot be opened or is no regular file
// of at most MSG_FILE_MAX_SIZE bytes is a logged warning: the texts stay.
void LoadMessageFile(const char* fname);
