// Stack dumps with glibc's backtrace.
#include <execinfo.h>

#include <cstdlib>

#include "log/stack.h"

namespace tamsel {

std::string stackDump() {
  void* frames[64];
  int n = backtrace(frames, 64);
  // The result is one allocated block holding both pointers and strings, so one free releases it;
  // null yields "?" per frame.
  char** names = backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "  ";
    out += names ? names[i] : "?";
    out += "\n";
  }
  std::free(names);
  return out;
}

}  // namespace tamsel
