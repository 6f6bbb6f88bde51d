// The message table and the language file reader and writer. Both files use
// plain stdio, never the host VFS. Only a regular file of at most
// MSG_FILE_MAX_SIZE bytes is read as a language file.
//
// Departure: a language file that cannot be read is a logged warning and
// the texts already in the table stay, instead of the end of the
// emulation (a configuration naming a missing file stopped every start).
#include "runtime/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

#include "runtime/cmdline.h"
#include "runtime/cross.h"
#include "runtime/host.h"
#include "runtime/setup.h"

namespace {

struct MessageBlock {
  std::string message_name;
  std::string message_text;
};

// The table in insertion order. Keys are unique, so the index finds the
// same entry as a walk from the front would.
std::list<MessageBlock> Lang;
std::unordered_map<std::string, std::list<MessageBlock>::iterator> lang_index;

void append(const char* key, const char* text) {
  Lang.push_back({key, text});
  lang_index[key] = std::prev(Lang.end());
}

}  // namespace

void MSG_Add(const char* key, const char* text) {
  if (lang_index.count(key)) return;
  append(key, text);
}

void MSG_Replace(const char* key, const char* text) {
  auto found = lang_index.find(key);
  if (found != lang_index.end()) {
    Lang.erase(found->second);
    lang_index.erase(found);
  }
  append(key, text);
}

const char* MSG_Get(char const* key) {
  auto found = lang_index.find(key);
  return found == lang_index.end() ? "Message not Found!\n" : found->second->message_text.c_str();
}

bool MSG_Write(const char* location, bool follow_link) {
  FILE* out = host_fopen_create(location, follow_link);
  if (!out) return false;
  for (auto const& block : Lang) fprintf(out, ":%s\n%s\n.\n", block.message_name.c_str(), block.message_text.c_str());
  fclose(out);
  return true;
}

void LoadMessageFile(const char* fname) {
  if (!fname || !*fname) return;
  FILE* in = host_fopen_regular(fname, MSG_FILE_MAX_SIZE);
  if (!in) {
    // A missing language file must not stop every later start.
    const char* why = errno == ENOENT               ? "it does not exist"
                      : errno == EINVAL || errno == EFBIG ? "it is no regular file of at most 4 MB"
                                                          : "it cannot be read";
    HOST_LogWarning((std::string("the language file ") + fname + " is not loaded: " + why +
                     "; the built-in messages stay")
                        .c_str());
    return;
  }

  // A long line arrives in pieces of at most 2047 characters, each handled
  // as a line of its own. The collected text has no fixed limit.
  char piece[2048];
  std::string key;
  std::string text;
  size_t total = 0;  // bytes read, never more than the cap should the file grow
  while (total < MSG_FILE_MAX_SIZE && fgets(piece, sizeof(piece), in)) {
    total += std::strlen(piece) + 1;
    std::string line;
    for (const char* p = piece; *p; ++p)
      if (*p != '\r' && *p != '\n') line += *p;
    if (!line.empty() && line[0] == ':') {
      text.clear();
      key = line.substr(1);
    } else if (!line.empty() && line[0] == '.') {
      // The text is not emptied: lines before the next ":" add to it.
      if (!text.empty() && text.back() == '\n') text.pop_back();
      MSG_Replace(key.c_str(), text.c_str());
    } else {
      text += line;
      text += '\n';
    }
  }
  fclose(in);
}

void MSG_Init(Section* section) {
  std::string file_name;
  if (control && control->cmdline && control->cmdline->FindString("-lang", file_name, true)) {
    LoadMessageFile(file_name.c_str());
    return;
  }
  auto* props = dynamic_cast<Section_prop*>(section);
  if (!props) return;
  if (Prop_path* language = props->Get_path("language")) LoadMessageFile(language->resolved_path.c_str());
}
