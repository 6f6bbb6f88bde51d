// gen_full_tables: writes the full decoder's tables as C++ source.
//   gen_full_tables > src/cpu/core_full_tables.cpp
#include <cstdio>

#include "full_table_print.h"

int main() {
  const fullgen::FullTables t = fullgen::BuildFullTables();
  std::string error = t.error;
  const std::string text = fullgen::PrintFullTables(t, error);
  if (!error.empty()) {
    std::fprintf(stderr, "gen_full_tables: %s\n", error.c_str());
    return 1;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}
