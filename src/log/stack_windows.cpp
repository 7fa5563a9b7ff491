// Stack dumps on Windows: return addresses, enough to resolve against the map file.
#include <windows.h>

#include <cstdio>

#include "log/stack.h"

namespace tamsel {

std::string stackDump() {
  void* frames[62];
  USHORT n = CaptureStackBackTrace(0, 62, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < n; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "  %p\n", frames[i]);
    out += line;
  }
  return out;
}

}  // namespace tamsel
